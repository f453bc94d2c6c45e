/*
 * Stacks a grey shade and a message label inside a transparent frame. The outer layout stretches
 * the shade to the mask's size, and the shade's own layout keeps the label in the middle.
 */
#include "preview/screenmask.h"

#include <QLabel>
#include <QVBoxLayout>

ScreenMask::ScreenMask(QWidget *parent)
    : QFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *shade = new QWidget(this);
    shade->setAttribute(Qt::WA_StyledBackground);
    shade->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    shade->setStyleSheet(QStringLiteral("background: rgba(100, 100, 100, 200);"));
    auto *shadeLayout = new QVBoxLayout(shade);
    shadeLayout->setContentsMargins(0, 0, 0, 0);
    shadeLayout->setSpacing(0);
    layout->addWidget(shade);

    m_label = new QLabel(this);
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_label->setStyleSheet(QStringLiteral("color: white; font-size: 18px; background: transparent;"));
    // Adding the label to this layout makes it a child of the shade, so it is drawn above the grey
    // and goes with it.
    shadeLayout->addWidget(m_label, 0, Qt::AlignHCenter | Qt::AlignVCenter);
}

void ScreenMask::setText(const QString &text)
{
    m_label->setText(text);
}

QString ScreenMask::text() const
{
    return m_label->text();
}
