/*
 * Shows one centred label that fills the bar. There is no layout, so resizeEvent keeps the label
 * at the bar's size, and showTip sets text and visibility together.
 */
#include "preview/reconnecttipbar.h"

#include "widgets/uiresourcemanager.h"

#include <QLabel>

ReconnectTipBar::ReconnectTipBar(QWidget *parent)
    : QWidget(parent)
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("ReconnectTipBar"));
    }
    resize(390, 63);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setWindowTitle(QStringLiteral("Form"));
    m_label = new QLabel(this);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_label->setText(UiResourceManager::instance()->getString(QStringLiteral("reconnecting")));
    // Set on the bar, the style also reaches the child label.
    setStyleSheet(QStringLiteral("border:none;color:white;background-color: rgba(86,200,180, 230);font-size:12px"));
}

void ReconnectTipBar::showTip(bool visible, const QString &key)
{
    const QString text = UiResourceManager::instance()->getString(key);
    // The text changes even when the call hides the bar.
    m_label->setText(text.isEmpty() ? QStringLiteral("tip content is empty") : text);
    setVisible(visible);
}

QString ReconnectTipBar::text() const
{
    return m_label->text();
}

void ReconnectTipBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Without this the label would keep its old size and the text would leave the centre.
    m_label->resize(size());
}
