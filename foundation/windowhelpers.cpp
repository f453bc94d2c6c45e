/*
 * Finds monitors and their sizes, keeps windows on top and subscribes them to session events. A
 * monitor index is a position in Qt's screen list, which is read anew on each call, so an index
 * holds only while the set of screens stays the same. Functions taking a widget accept null; the
 * topmost and monitor functions work on its top-level window, whereas the session functions read
 * the bus handle from the very widget passed in.
 */
#include "foundation/windowhelpers.h"

#include "platform/os/sessionnotification.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

void applyTopmost(QWidget *widget, bool on)
{
    if (!widget) {
        return;
    }
    QWidget *window = widget->window();
    // Null until the native window has been created.
    QWindow *handle = window->windowHandle();
    if (handle && window->isVisible()) {
        // QWidget::setWindowFlag would hide the window; the native window
        // takes the hint in place and the widget's flags are kept in step.
        handle->setFlag(Qt::WindowStaysOnTopHint, on);
        window->overrideWindowFlags(handle->flags());
        return;
    }
    // A window that is hidden or not yet created has nothing to lose from the ordinary setter, and
    // the hint applies once it is shown.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

} // namespace

int monitorIndexAt(const QPoint &point)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        if (screens.at(i)->geometry().contains(point)) {
            return i;
        }
    }
    // The same value as for the first monitor, so a caller cannot tell from it that the point lies
    // outside all screens.
    return 0;
}

QSize monitorSize(int index)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (index < 0 || index >= screens.size()) {
        return QSize(0, 0);
    }
    return screens.at(index)->geometry().size();
}

QSize monitorSizeOfWindow(const QWidget *widget)
{
    if (!widget) {
        return QSize(0, 0);
    }
    const QRect frame = widget->window()->frameGeometry();
    QSize best(0, 0);
    qint64 bestArea = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect overlap = screen->geometry().intersected(frame);
        // Widened before multiplying. With 300 by 800 pixels on one screen and 700 by 800 on the
        // next, 240000 loses to 560000 and the second screen's size is returned.
        const qint64 area = qint64(overlap.width()) * overlap.height();
        // Strictly greater, so the earlier screen wins a tie and a screen without overlap, at area
        // 0, is never chosen.
        if (area > bestArea) {
            bestArea = area;
            best = screen->geometry().size();
        }
    }
    return best;
}

namespace {

// The window-bus handle a window announced as its dynamic property.
quintptr busHandleOf(const QWidget *widget)
{
    // A window that never set the property reads as 0, the same as a null widget.
    return widget ? quintptr(widget->property("windowBusHandle").toULongLong()) : 0;
}

} // namespace

int registerSessionNotification(const QWidget *widget, int)
{
    // The flags argument is ignored; the platform layer receives the handle alone.
    return platform::os::registerSessionNotification(busHandleOf(widget));
}

int unregisterSessionNotification(const QWidget *widget)
{
    return platform::os::unregisterSessionNotification(busHandleOf(widget));
}

void setWindowTopmost(QWidget *widget)
{
    applyTopmost(widget, true);
}

void clearWindowTopmost(QWidget *widget)
{
    applyTopmost(widget, false);
}
