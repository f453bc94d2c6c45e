#include "foundation/windowhelpers.h"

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
    QWindow *handle = window->windowHandle();
    if (handle && window->isVisible()) {
        // QWidget::setWindowFlag would hide the window; the native window
        // takes the hint in place and the widget's flags are kept in step.
        handle->setFlag(Qt::WindowStaysOnTopHint, on);
        window->overrideWindowFlags(handle->flags());
        return;
    }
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
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen->geometry().size();
        }
    }
    return best;
}

int registerSessionNotification(const QWidget *, int)
{
    return 0;
}

int unregisterSessionNotification(const QWidget *)
{
    return 0;
}

void setWindowTopmost(QWidget *widget)
{
    applyTopmost(widget, true);
}

void clearWindowTopmost(QWidget *widget)
{
    applyTopmost(widget, false);
}
