/*
 * Looks at and acts on an X display from a test: finds a process's windows, reads the screen's
 * pixels, sends window messages and runs a window manager. The queries connect afresh through
 * openDisplay() and drop the connection on return, while Cover and Pinger keep theirs for as long
 * as they live. shownWindowsOf() gives the ids from which the searches by size start, with
 * frameGeometry() measuring them; the button searches then turn grabbed pixels into a point for
 * click(). X errors are swallowed by a handler that holds for the whole process, so a window that
 * has gone shows only in return values and empty results.
 */
#include "xwindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QElapsedTimer>
#include <QProcess>

#include <poll.h>

#include <algorithm>
#include <memory>

namespace {

// The unique_ptr calls this only for a display that was opened, so a failed XOpenDisplay never
// reaches XCloseDisplay. Closing also makes the server destroy the windows created over that
// connection.
struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Windows of other processes come and go while they are looked at: a request
// about one that has just gone fails, which Xlib's default handler would
// turn into the end of the test.
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

DisplayPtr openDisplay()
{
    // The handler belongs to the process, not to a connection, and stays in place after the
    // display is closed. It is set before connecting so that no request on the new connection runs
    // under the default one.
    XSetErrorHandler(ignoreError);
    return DisplayPtr(XOpenDisplay(nullptr));
}

// A 32-bit property of one item; -1 when the window has none.
long cardinalProperty(Display *display, Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    long value = -1;
    // Success alone does not mean that there is a value: a property that is absent or of another
    // type also returns Success, with no items. Hence the checks of format and count before the
    // data is read.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) == Success &&
        data && format == 32 && count == 1) {
        // Xlib stores a 32-bit item in a long, which takes 8 bytes on 64-bit Linux, so the data
        // must be read as long and not as a 32-bit integer.
        value = *reinterpret_cast<long *>(data);
    }
    // Xlib allocates a spare byte even for a property without items, so there can be something to
    // free although no value was taken.
    if (data) {
        XFree(data);
    }
    return value;
}

// The window's title as its owner set it: _NET_WM_NAME (UTF-8) where the
// owner set one, else WM_NAME.
QString title(Display *display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    // The length counts 32-bit units: 4096 of them let through at most 16384 bytes of title, and
    // the rest of a longer one is left out. A _NET_WM_NAME that is set but empty is returned as it
    // is, without a look at WM_NAME.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 4096, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &remaining,
                           &data) == Success &&
        data && format == 8) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
        XFree(data);
        return name;
    }
    if (data) {
        XFree(data);
    }
    XTextProperty text;
    QString result;
    // The value belongs to the caller once XGetWMName has filled it in, so it is freed after the
    // copy into the QString.
    if (XGetWMName(display, window, &text) && text.value) {
        result = QString::fromUtf8(reinterpret_cast<const char *>(text.value), int(text.nitems));
        XFree(text.value);
    }
    return result;
}

} // namespace

namespace xwindows {

namespace {

// The program's own window that a top-level window is: itself, or, for a
// window manager's frame, the window the manager put inside it (up to depth
// levels down); 0 for a window of no program that announced its id.
Window programWindowIn(Display *display, Window window, Atom pidAtom, int depth)
{
    // The window is tested before its children, so a program's top-level window is returned itself
    // even when windows inside it carry a process id too.
    if (cardinalProperty(display, window, pidAtom) >= 0) {
        return window;
    }
    // The test above has already run at this depth; only the descent stops. Called with 2, the
    // search covers the window, its children and its grandchildren.
    if (depth == 0) {
        return 0;
    }
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        // The search goes down one child's branch before the next and ends at the first match, so
        // one frame yields at most one window.
        for (unsigned int i = 0; i < count && !found; ++i) {
            found = programWindowIn(display, children[i], pidAtom, depth - 1);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

} // namespace

// XQueryTree lists children from the bottom of the stack to the top, and the loop keeps that
// order. Callers that take the first match therefore get the lowest window.
QList<TopLevel> shownWindowsOf(qint64 pid)
{
    QList<TopLevel> found;
    DisplayPtr display = openDisplay();
    if (!display) {
        return found;
    }
    const Atom pidAtom = XInternAtom(display.get(), "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count)) {
        return found;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // IsViewable asks that the window and its ancestors are all mapped. A window destroyed
        // since the tree was read makes the call return 0 and is passed over in the same way.
        if (!XGetWindowAttributes(display.get(), children[i], &attributes) || attributes.map_state != IsViewable) {
            continue;
        }
        // The id recorded is that of the program's own window and not of the frame around it,
        // because the process id, the title and close requests go with the program's window. The
        // process id is compared only after the search, so a frame that holds another program's
        // window is dropped here.
        const Window window = programWindowIn(display.get(), children[i], pidAtom, 2);
        if (window && cardinalProperty(display.get(), window, pidAtom) == pid) {
            found.append({quint64(window), title(display.get(), window)});
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

QList<quint64> stackingOrder()
{
    QList<quint64> order;
    DisplayPtr display = openDisplay();
    if (!display) {
        return order;
    }
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count)) {
        return order;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // Windows that are unmapped, or that went away after the tree was read, are left out
        // without disturbing the order of the rest.
        if (XGetWindowAttributes(display.get(), children[i], &attributes) && attributes.map_state == IsViewable) {
            order.append(children[i]);
        }
    }
    if (children) {
        XFree(children);
    }
    return order;
}

QList<quint64> clientStackingOrder()
{
    // This check opens and closes a connection of its own before the one below is opened.
    if (!windowManagerRunning()) {
        return stackingOrder();
    }
    QList<quint64> order;
    DisplayPtr display = openDisplay();
    if (!display) {
        return order;
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    // The list is read from the root window, where the window manager keeps it, up to 65536 ids.
    // If the manager has not set it, the result is empty; there is no return to stackingOrder() at
    // this point.
    if (XGetWindowProperty(display.get(), DefaultRootWindow(display.get()),
                           XInternAtom(display.get(), "_NET_CLIENT_LIST_STACKING", False), 0, 65536, False, XA_WINDOW,
                           &type, &format, &count, &remaining, &data) == Success &&
        data && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto *windows = reinterpret_cast<const long *>(data);
        for (unsigned long i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            // The manager's list may hold minimised windows, and ids of windows that have just
            // closed. Both fail this test.
            if (XGetWindowAttributes(display.get(), Window(windows[i]), &attributes) &&
                attributes.map_state == IsViewable) {
                order.append(quint64(windows[i]));
            }
        }
    }
    if (data) {
        XFree(data);
    }
    return order;
}

bool raiseThroughWindowManager(quint64 id)
{
    DisplayPtr display = openDisplay();
    if (!display) {
        return false;
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    // The message names the window to raise, but it is sent to the root window below, since that
    // is where a window manager listens for such requests.
    event.xclient.window = Window(id);
    event.xclient.message_type = XInternAtom(display.get(), "_NET_RESTACK_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager
    event.xclient.data.l[1] = 0; // no sibling
    event.xclient.data.l[2] = Above;
    // With these two masks the event reaches the clients that selected either on the root window,
    // the window manager among them.
    XSendEvent(display.get(), DefaultRootWindow(display.get()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Waits until the server has handled the event before the connection closes. The manager may
    // still have to act on it, so true means that the request was sent, not that the window is on
    // top.
    XSync(display.get(), False);
    return true;
}

bool requestClose(quint64 id)
{
    DisplayPtr display = openDisplay();
    if (!display) {
        return false;
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(id);
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask makes the server deliver the event to the client that created the
    // window, whatever events that client selected. The result tells only that the event could be
    // sent; the program decides for itself whether and when it closes.
    const bool sent = XSendEvent(display.get(), Window(id), False, NoEventMask, &event) != 0;
    XSync(display.get(), False);
    return sent;
}

} // namespace xwindows

namespace xwindows {

QImage grabScreen()
{
    DisplayPtr display = openDisplay();
    if (!display) {
        return QImage();
    }
    const Window root = DefaultRootWindow(display.get());
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display.get(), root, &attributes)) {
        return QImage();
    }
    // Copies the root window's whole area in one request, so the pixels all come from the same
    // moment.
    XImage *image = XGetImage(display.get(), root, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) {
        return QImage();
    }
    QImage result(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The shifts fit a visual with red in bits 16 to 23, green in 8 to 15 and blue in 0 to
            // 7. Pixel 0x5fa2ee gives red 0x5f, green 0xa2 and blue 0xee; a visual with another
            // layout would need other shifts.
            line[x] = qRgb(int((pixel & image->red_mask) >> 16), int((pixel & image->green_mask) >> 8),
                           int(pixel & image->blue_mask));
        }
    }
    // Frees the pixel data along with the structure, so it has to come after the copying loop.
    XDestroyImage(image);
    return result;
}

namespace {

// The window a _NET_SUPPORTING_WM_CHECK property names; 0 when there is none
// or the window is gone. A window manager's check window names itself.
Window supportingWindow(Display *display, Window window, Atom check)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining, &data) ==
            Success &&
        data && count == 1) {
        named = *reinterpret_cast<Window *>(data);
    }
    if (data) {
        XFree(data);
    }
    return named;
}

int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

// The root window keeps the property after its window manager has ended (the
// display outlives its clients), so the check window itself must still be there.
bool windowManagerRunning()
{
    DisplayPtr display = openDisplay();
    if (!display) {
        return false;
    }
    const Atom check = XInternAtom(display.get(), "_NET_SUPPORTING_WM_CHECK", False);
    // The test takes two steps: the root window names a check window, and that window must in turn
    // name itself.
    const Window named = supportingWindow(display.get(), DefaultRootWindow(display.get()), check);
    if (!named) {
        return false;
    }
    XErrorHandler previous = XSetErrorHandler(ignoreXErrors);
    // When the manager has ended, the root may still name its old window, say 0x400003. Reading
    // that window then fails, supportingWindow() returns 0, and 0 is not 0x400003, so the answer
    // is false.
    const bool alive = supportingWindow(display.get(), named, check) == named;
    // Errors reach the handler only as the connection is read. Syncing first lets any that are
    // outstanding arrive while they are still ignored.
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return alive;
}

QRect frameGeometry(quint64 id)
{
    DisplayPtr display = openDisplay();
    if (!display) {
        return QRect();
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display.get(), Window(id), &attributes)) {
        return QRect();
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which under a window manager is the
    // frame. Translating the window's own corner (0, 0) to the root window gives its place on the
    // screen. The size stays that of the window itself, without the manager's title bar and
    // borders.
    XTranslateCoordinates(display.get(), Window(id), DefaultRootWindow(display.get()), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

bool coversTheScreen(qint64 pid)
{
    const QRect screen(0, 0, 1920, 1080);
    for (const TopLevel &window : shownWindowsOf(pid)) {
        // The match is exact in position and size: a window of 1920 x 1079, or one shifted by a
        // pixel, does not count.
        if (frameGeometry(window.id) == screen) {
            return true;
        }
    }
    return false;
}

// Sizes are compared without the window manager's decoration, so the same list serves with and
// without a manager. When several windows fit, the lowest in the stack is returned, and the order
// of the sizes does not matter.
quint64 windowSized(qint64 pid, std::initializer_list<QSize> sizes)
{
    for (const TopLevel &window : shownWindowsOf(pid)) {
        const QSize size = frameGeometry(window.id).size();
        if (std::find(sizes.begin(), sizes.end(), size) != sizes.end()) {
            return window.id;
        }
    }
    return 0;
}

quint64 deviceTestWindow(qint64 pid)
{
    return windowSized(pid, {QSize(580, 530), QSize(620, 530)});
}

QPoint confirmDialogButton(qint64 pid)
{
    const quint64 dialog = windowSized(pid, {QSize(360, 214), QSize(400, 214)});
    const QImage screen = dialog ? grabScreen() : QImage();
    // Cutting the dialog's area to the screen keeps the pixel reads below inside the image when
    // the dialog hangs over an edge. Without a dialog the area is empty, the loops do not run, and
    // the count of 0 ends in a null point.
    const QRect area = dialog ? frameGeometry(dialog).intersected(screen.rect()) : QRect();
    // The dialog's blue buttons (#5fa2ee), the leftmost first.
    int left = area.right() + 1;
    // The bounds start just outside the opposite edges, so the first matching pixel replaces them
    // all.
    int top = area.bottom() + 1;
    int bottom = area.top() - 1;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            // Each channel may differ by up to 6 either way, so red passes from 0x59 to 0x65.
            if (qAbs(qRed(pixel) - 0x5f) <= 6 && qAbs(qGreen(pixel) - 0xa2) <= 6 && qAbs(qBlue(pixel) - 0xee) <= 6) {
                left = qMin(left, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
                ++count;
            }
        }
    }
    // Fewer than 400 matching pixels are too few for a button and count as none. The point lies 30
    // pixels in from the leftmost blue pixel and halfway down the blue rows: left 500, top 600 and
    // bottom 631 give (530, 615).
    return count < 400 ? QPoint() : QPoint(left + 30, (top + bottom) / 2);
}

QPoint headerExitButton(const QImage &screen)
{
    constexpr QRgb kHeaderIcon = 0xff606670;
    const QRect corner(screen.width() - 200, 0, 200, 80);
    // The greatest x of a grey pixel is the right edge of the last icon. With 1890, the region
    // searched next runs from x 1873 to 1890, which keeps the icon to its left out of the average.
    // -1 means that no grey pixel was found in the corner.
    int right = -1;
    for (const QPoint &point : pixelsWhere(screen, corner, [](QRgb pixel) { return near(pixel, kHeaderIcon, 4); })) {
        right = qMax(right, point.x());
    }
    // The icon is 18 pixels wide: its own pixels only.
    return right < 0 ? QPoint() : centreOf(screen, QRect(right - 17, 0, 18, 80), kHeaderIcon, 20, 4);
}

// Blocks until xdotool has ended. One run does both steps, so the pointer is in place before the
// button is pressed. A tool that cannot be started or that crashes gives a negative result, and so
// false, like any exit code but 0.
bool click(const QPoint &point)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                              QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

bool near(QRgb pixel, QRgb colour, int tolerance)
{
    // The limits are included and alpha is not compared: around 0x60, a tolerance of 4 accepts
    // 0x5c to 0x64.
    return qAbs(qRed(pixel) - qRed(colour)) <= tolerance && qAbs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           qAbs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

QPoint centreOf(const QImage &screen, const QRect &region, QRgb colour, int minimum, int tolerance)
{
    const QList<QPoint> points =
        pixelsWhere(screen, region, [colour, tolerance](QRgb pixel) { return near(pixel, colour, tolerance); });
    // The test for an empty list stands on its own because a minimum of 0 would otherwise let a
    // division by zero through.
    if (points.isEmpty() || points.size() < minimum) {
        return QPoint();
    }
    QPoint sum;
    for (const QPoint &point : points) {
        sum += point;
    }
    // This is the average position of the matching pixels, not the middle of their bounding box:
    // three points that add up to (33, 60) give (11, 20). A lopsided shape pulls the result
    // towards its fuller side.
    return sum / points.size();
}

// Holding the connection holds the window: it is destroyed by the server when the display closes,
// which is why no code destroys it by hand.
struct Cover::Private
{
    DisplayPtr display;
    Window window = 0;
};

// Without a display the constructor returns early and the window stays 0, which is what id() then
// reports. Only the low 24 bits of the colour are used, so 0xff606670 is drawn as 0x606670.
Cover::Cover(QRgb colour)
    : d(std::make_unique<Private>())
{
    d->display = openDisplay();
    Display *display = d->display.get();
    if (!display) {
        return;
    }
    const int screen = DefaultScreen(display);
    // The display's 24-bit true colour visual takes the RGB value as its pixel.
    // A row short of the screen: a window manager (openbox) takes a frameless
    // window of the screen's size for a full-screen one, and keeps it, with
    // the focus, in a layer above every other program's windows.
    d->window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                    static_cast<unsigned>(DisplayWidth(display, screen)),
                                    static_cast<unsigned>(DisplayHeight(display, screen) - 1), 0, 0, colour & 0xffffff);
    XStoreName(display, d->window, "cover");
    // A window manager leaves it where it is and as large, with no frame of
    // its own to show: a program's window that covers the screen.
    XSizeHints place = {};
    place.flags = USPosition | USSize;
    place.width = DisplayWidth(display, screen);
    place.height = DisplayHeight(display, screen) - 1;
    // The size hints and the decoration hint are set before the window is mapped, because a window
    // manager reads them when it takes the window over.
    XSetWMNormalHints(display, d->window, &place);
    const long noDecorations[5] = {2, 0, 0, 0, 0}; // _MOTIF_WM_HINTS: decorations given, none
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, d->window, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(noDecorations), 5);
    XMapRaised(display, d->window);
    // The server refuses the focus to a window that is not viewable, so the mapping is sent and
    // handled before the focus is asked for.
    XSync(display, False);
    // The other program has the keyboard, as the program a user works in:
    // the focus does not follow the pointer to a window raised under it.
    XSetInputFocus(display, d->window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

// Defined here because the unique_ptr can delete Private only where its full definition is known.
Cover::~Cover() = default;

quint64 Cover::id() const
{
    return d->window;
}

struct Pinger::Private
{
    DisplayPtr display;
    Atom protocols = 0;
    Atom ping = 0;
    // Number of the last ping sent, by which ping() tells its answer from earlier ones.
    long serial = 0;
};

Pinger::Pinger()
    : d(std::make_unique<Private>())
{
    d->display = openDisplay();
    if (d->display) {
        d->protocols = XInternAtom(d->display.get(), "WM_PROTOCOLS", False);
        d->ping = XInternAtom(d->display.get(), "_NET_WM_PING", False);
        // The answer goes to the root window, for those who watch its
        // structure (or, as a window manager, redirect its children's).
        XSelectInput(d->display.get(), DefaultRootWindow(d->display.get()), StructureNotifyMask);
        XFlush(d->display.get());
    }
}

Pinger::~Pinger() = default;

bool Pinger::isValid() const
{
    return d->display != nullptr;
}

qint64 Pinger::ping(quint64 window, int timeoutMs)
{
    Display *display = d->display.get();
    if (!display) {
        return -1;
    }
    // A new number for each ping: if ping 1 times out and its answer arrives while ping 2 waits,
    // the numbers differ and the late answer is thrown away.
    const long serial = ++d->serial;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = d->protocols;
    event.xclient.format = 32;
    // A program answers _NET_WM_PING by sending the same message back to the root window. The
    // serial travels in the field meant for a timestamp, which comes back unchanged.
    event.xclient.data.l[0] = long(d->ping);
    event.xclient.data.l[1] = serial;
    event.xclient.data.l[2] = long(window);
    QElapsedTimer clock;
    clock.start();
    XSendEvent(display, Window(window), False, NoEventMask, &event);
    XFlush(display);
    const Window root = DefaultRootWindow(display);
    while (true) {
        // The queue is emptied before waiting, because Xlib may already have read the answer from
        // the socket, and poll() would then wait for data that has come in. Other events of the
        // root window are dropped here.
        while (XPending(display) > 0) {
            XEvent answer;
            XNextEvent(display, &answer);
            if (answer.type == ClientMessage && answer.xclient.window == root &&
                answer.xclient.message_type == d->protocols && answer.xclient.data.l[0] == long(d->ping) &&
                answer.xclient.data.l[1] == serial) {
                return clock.elapsed();
            }
        }
        // Worked out anew on each round, so unrelated events do not stretch the wait: with a
        // timeout of 1000 and 300 ms gone, the next poll lasts at most 700.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            return -1;
        }
        pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        // The result is not needed: whether data came, the time ran out or a signal broke in, the
        // loop looks at the queue and the clock again.
        poll(&connection, 1, int(left));
    }
}

WindowManager::WindowManager() = default;

WindowManager::~WindowManager()
{
    stop();
}

bool WindowManager::asked()
{
    return qEnvironmentVariable("LUMORA_TEST_WINDOW_MANAGER") == QLatin1String("openbox");
}

bool WindowManager::start(int waitMs)
{
    // Ends the window manager of an earlier start() first, so the object never runs two.
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(QStringLiteral("openbox"), QStringList());
    // waitMs limits this wait and, counted afresh, the one for the announcement, so the call can
    // take about twice as long.
    if (!m_process->waitForStarted(waitMs)) {
        m_process.reset();
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (!windowManagerRunning()) {
        // A process that has ended can no longer announce itself, so the wait stops without using
        // up its time.
        if (waited.hasExpired(waitMs) || m_process->state() != QProcess::Running) {
            stop();
            return false;
        }
        // Serves as the pause between checks and also lets QProcess notice that the child has
        // ended. A plain sleep would leave state() at Running, since no event loop runs here.
        m_process->waitForFinished(50);
    }
    return true;
}

qint64 WindowManager::processId() const
{
    return m_process ? m_process->processId() : 0;
}

// Does nothing when no process is held, so start() and the destructor can call it at any time. It
// asks the process to end, waits up to 10 seconds, then kills it and waits up to 10 more; the
// QProcess is dropped last.
void WindowManager::stop()
{
    if (!m_process) {
        return;
    }
    m_process->terminate();
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
    m_process.reset();
}

} // namespace xwindows
