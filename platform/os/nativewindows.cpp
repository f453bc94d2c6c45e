/*
 * Keeps one table from handles to widgets, through which the other calls find their window; they
 * return false for a handle that is not attached. The table holds guarded pointers, so a deleted
 * widget reads as null, while its entry stays until the handle is detached or attached again.
 */
#include "platform/os/nativewindows.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace platform::os {

namespace {

QHash<quintptr, QPointer<QWidget>> &windows()
{
    static QHash<quintptr, QPointer<QWidget>> attached;
    return attached;
}

QWidget *windowOf(quintptr handle)
{
    return handle ? windows().value(handle).data() : nullptr;
}

} // namespace

void attachWindow(quintptr handle, QWidget *widget)
{
    windows().insert(handle, widget);
}

void detachWindow(quintptr handle)
{
    windows().remove(handle);
}

bool setWindowParent(quintptr handle, QWidget *parent)
{
    QWidget *window = windowOf(handle);
    if (!window || !parent) {
        return false;
    }
    // Both sides native, so that the X server re-parents the window itself
    // as Windows does, rather than Qt painting it into the parent.
    parent->winId();
    window->setAttribute(Qt::WA_NativeWindow);
    // setParent hides the widget, so its visibility is read first and put back afterwards;
    // otherwise a shown window would vanish on re-parenting.
    const bool visible = window->isVisible();
    window->setParent(parent, Qt::Widget);
    window->setVisible(visible);
    return true;
}

bool moveWindow(quintptr handle, const QRect &geometry, bool repaint)
{
    QWidget *window = windowOf(handle);
    if (!window) {
        return false;
    }
    window->setGeometry(geometry);
    if (repaint) {
        window->update();
    }
    return true;
}

bool showWindowAsync(quintptr handle, bool show)
{
    QWidget *window = windowOf(handle);
    if (!window) {
        return false;
    }
    QPointer<QWidget> guard(window);
    // The caller gets true before the change happens, so isWindowVisible keeps giving the old
    // state until the event loop runs this.
    QTimer::singleShot(0, window, [guard, show] {
        if (guard) {
            guard->setAttribute(Qt::WA_ShowWithoutActivating);
            guard->setVisible(show);
        }
    });
    return true;
}

bool isWindowVisible(quintptr handle)
{
    QWidget *window = windowOf(handle);
    return window && window->isVisible();
}

} // namespace platform::os
