/*
 * A push button that reports hovering and mouse releases through one NotificationCenter signal,
 * passing itself along, and a shared event filter, installed by the constructor, that stops
 * space-bar presses before the button handles them.
 */
#include "csnapshotbutton.h"

#include "model/notificationcenter.h"

#include <QKeyEvent>
#include <QTimer>

namespace {

constexpr int ReleaseAnnounceDelayMs = 200;

} // namespace

ClickFilter *ClickFilter::instance()
{
    static ClickFilter *const filter = new ClickFilter;
    return filter;
}

bool ClickFilter::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the delivery here. Only the press is taken; a release that follows finds
    // the button not held down and so clicks nothing.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

CSnapshotButton::CSnapshotButton(QWidget *parent)
    : QPushButton(parent)
{
    installEventFilter(ClickFilter::instance());
}

void CSnapshotButton::enterEvent(QEvent *event)
{
    Q_UNUSED(event)
    emit NotificationCenter::instance()->signal_showSmallClassChatViewHideAndSnapshot(true, this);
}

void CSnapshotButton::leaveEvent(QEvent *event)
{
    Q_UNUSED(event)
}

void CSnapshotButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The button is the timer's context object: if it is deleted within the 200 ms, the call is
    // dropped and the captured pointer is never used.
    QTimer::singleShot(ReleaseAnnounceDelayMs, this, [this] {
        emit NotificationCenter::instance()->signal_showSmallClassChatViewHideAndSnapshot(true, this);
    });
    QPushButton::mouseReleaseEvent(event);
}

void CSnapshotButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
}
