/*
 * Builds a one-line hint in a fixed-size window and places it under another widget. setup() must
 * run before popupBelow(), which aligns by the width fixed there, and only once, as each call adds
 * another frame and label. Losing activation ends the pop-up.
 */
#include "devices/test/devicechangepopupview.h"

#include "devices/test/uitext.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

using devicetest::uiText;

DeviceChangePopupView::DeviceChangePopupView(QWidget *parent)
    : QDialog(parent)
{}

void DeviceChangePopupView::setup(const QString &kind, int count)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The object must live on the heap, and callers must not use their pointer after it has
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(452, 45);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("deviceChangePopFrame"));
    frame->setGeometry(0, 0, 452, 45);
    UiResourceManager *resources = UiResourceManager::instance();
    frame->setStyleSheet(resources ? resources->getBackground(frame->objectName()) : QString());
    frame->show();

    auto *label = new QLabel(frame);
    label->setObjectName(QStringLiteral("deviceChangePopHintLabel"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    label->setWordWrap(true);
    label->setText(uiText("deviceChangePopHint").arg(uiText(kind), QString::number(count)));

    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(16, 9, 16, 4);
    layout->setSpacing(0);
    layout->addWidget(label);
}

void DeviceChangePopupView::popupBelow(QWidget *anchor)
{
    if (!anchor) {
        return;
    }
    const QPoint p = anchor->mapToGlobal(QPoint(0, 0));
    // With an anchor from x 500 to 800, the left edge is 500 + 300 - 452 + 6 = 354 and the right
    // edge 806.
    move(p.x() + anchor->width() - width() + 6, p.y() + anchor->height());
    show();
}

bool DeviceChangePopupView::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        // Deletion on close is deferred to the event loop, so returning from this handler is still
        // valid.
        close();
        return true;
    }
    return QDialog::event(event);
}

void DeviceChangePopupView::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
}
