#include "preview/screenmask.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ScreenMask::ScreenMask(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("color:white;font-size:18px;background:transparent;"));
    layout->addWidget(m_label);
}

void ScreenMask::setText(const QString &text)
{
    m_label->setText(text);
}

QString ScreenMask::text() const
{
    return m_label->text();
}

void ScreenMask::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
}
