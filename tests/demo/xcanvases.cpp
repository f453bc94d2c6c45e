/*
 * Walks the X window tree below each of a process's shown top-level windows, depth first, and
 * gathers the screen rectangles of the viewable, large enough descendants in one list; the
 * top-level windows themselves are not added.
 */
#include "xcanvases.h"

#include "xwindows.h"

#include <X11/Xlib.h>

#include <memory>

namespace {

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};

// Windows of another process come and go while they are looked at.
int ignoreError(Display *, XErrorEvent *)
{
    // Xlib's default handler would end the process; returning lets the failed call report 0
    // instead.
    return 0;
}

void collect(Display *display, Window window, const QSize &minSize, QList<QRect> *found)
{
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // Nothing below an unmapped window is viewable, so its whole branch is skipped.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) {
            continue;
        }
        if (attributes.width >= minSize.width() && attributes.height >= minSize.height()) {
            int x = 0;
            int y = 0;
            Window child = 0;
            // The attributes' x and y are relative to the parent, so the window's own origin is
            // translated to the root.
            XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
            found->append(QRect(x, y, attributes.width, attributes.height));
        }
        // Windows below minSize are searched too, since a child may be larger than its parent.
        collect(display, children[i], minSize, found);
    }
    if (children) {
        XFree(children);
    }
}

} // namespace

QList<QRect> xcanvases::childWindowsOf(qint64 pid, const QSize &minSize)
{
    QList<QRect> found;
    XSetErrorHandler(ignoreError);
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        return found;
    }
    for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(pid)) {
        collect(display.get(), Window(window.id), minSize, &found);
    }
    return found;
}
