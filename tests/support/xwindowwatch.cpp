/*
 * Keeps a timed record of top-level windows being mapped, unmapped and placed, from the events the
 * X server reports for the root window's children. The constructor subscribes and starts the
 * clock; events then queue on the connection until read() takes them in and appends those of the
 * watched process to m_events. State remembers the owner and geometry of the windows met so far,
 * because the map and unmap events carry neither. Times are taken when an event is read, not when
 * it happened, so read() has to be called often for them to mean much.
 */
#include "xwindowwatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

namespace {

// Windows come and go while they are looked at: a request about one that
// has just gone fails, which Xlib's default handler would turn into the end
// of the test.
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

long pidOf(Display *display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &remaining, &data) == Success &&
        data && format == 32 && count == 1) {
        // Format 32 items arrive as longs, whatever the size of a long. -1 stays the answer for a
        // window that announces no process id or has gone.
        pid = *reinterpret_cast<long *>(data);
    }
    if (data) {
        XFree(data);
    }
    return pid;
}

QString titleOf(Display *display, Window window)
{
    XTextProperty text;
    QString result;
    if (XGetWMName(display, window, &text) && text.value) {
        result = QString::fromUtf8(reinterpret_cast<const char *>(text.value), int(text.nitems));
        XFree(text.value);
    }
    return result;
}

} // namespace

// Owns the connection, and with it the subscription, which ends when the display is closed.
struct XWindowWatch::State
{
    Display *display = nullptr;
    qint64 pid = 0;
    QElapsedTimer clock;
    // What is known of each top-level window: whose it is and where it is.
    struct Known
    {
        long pid = -1;
        QRect geometry;
    };
    QHash<quint64, Known> windows;

    ~State()
    {
        if (display) {
            XCloseDisplay(display);
        }
    }

    // The reference points into the hash, so it should be used before the next window is added or
    // removed. A window older than the watch gets its geometry from the server at first sight; if
    // it has gone already, the geometry stays null.
    Known &known(Window window)
    {
        auto found = windows.find(quint64(window));
        if (found == windows.end()) {
            Known fresh;
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, window, &attributes)) {
                fresh.geometry = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
            }
            found = windows.insert(quint64(window), fresh);
        }
        // The owner may announce its process id only after it made the window.
        if (found->pid < 0) {
            // Asked again at each event while the id is still -1, and kept once found. A window
            // without an id at CreateNotify can so be recognised at MapNotify.
            found->pid = pidOf(display, window);
        }
        return *found;
    }

    // A pid of 0 watches every process, but windows whose owner is not known are left out even
    // then.
    bool watched(const Known &window) const { return window.pid >= 0 && (pid == 0 || window.pid == pid); }
};

XWindowWatch::XWindowWatch(qint64 pid)
    : m_state(std::make_unique<State>())
{
    XSetErrorHandler(ignoreError);
    m_state->pid = pid;
    m_state->display = XOpenDisplay(nullptr);
    m_state->clock.start();
    if (m_state->display) {
        // Reports creation, mapping, moves and destruction of the root window's direct children,
        // from this point on.
        XSelectInput(m_state->display, DefaultRootWindow(m_state->display), SubstructureNotifyMask);
        // Makes sure that the subscription is in force before the constructor returns, so a window
        // created right afterwards is not missed.
        XSync(m_state->display, False);
    }
}

XWindowWatch::~XWindowWatch() = default;

bool XWindowWatch::isWatching() const
{
    return m_state->display != nullptr;
}

// Takes effect at the next read(), also for events already waiting on the connection. Events
// recorded before keep their place, and those passed over are not brought back.
void XWindowWatch::setPid(qint64 pid)
{
    m_state->pid = pid;
}

void XWindowWatch::read()
{
    Display *display = m_state->display;
    if (!display) {
        return;
    }
    const Window root = DefaultRootWindow(display);
    // Takes only what has arrived and returns without waiting for more.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        const qint64 ms = m_state->clock.elapsed();
        switch (event.type) {
        case CreateNotify:
            if (event.xcreatewindow.parent == root) {
                State::Known &window = m_state->known(event.xcreatewindow.window);
                // By the time this is read the window may have moved on, and known() would have
                // fetched its newer place. The geometry from the event puts the entry back to the
                // moment of creation, so the moves queued behind it still count as changes.
                window.geometry = QRect(event.xcreatewindow.x, event.xcreatewindow.y, event.xcreatewindow.width,
                                        event.xcreatewindow.height);
            }
            break;
        case MapNotify:
            if (event.xmap.event == root) {
                State::Known &window = m_state->known(event.xmap.window);
                if (m_state->watched(window)) {
                    m_events.append({ms, quint64(event.xmap.window), window.pid, Event::Mapped, window.geometry,
                                     titleOf(display, event.xmap.window)});
                }
            }
            break;
        case UnmapNotify:
            if (event.xunmap.event == root) {
                State::Known &window = m_state->known(event.xunmap.window);
                if (m_state->watched(window)) {
                    // The title is left empty, as the window may be gone by now. The geometry is
                    // the last one seen.
                    m_events.append(
                        {ms, quint64(event.xunmap.window), window.pid, Event::Unmapped, window.geometry, QString()});
                }
            }
            break;
        case ConfigureNotify:
            if (event.xconfigure.event == root) {
                State::Known &window = m_state->known(event.xconfigure.window);
                const QRect geometry(event.xconfigure.x, event.xconfigure.y, event.xconfigure.width,
                                     event.xconfigure.height);
                // The server sends this event for changes of stacking order too; those leave the
                // geometry as it was and are not recorded. The new geometry is stored for
                // unwatched windows as well, so it is right if setPid() selects them later.
                if (geometry != window.geometry) {
                    window.geometry = geometry;
                    if (m_state->watched(window)) {
                        m_events.append(
                            {ms, quint64(event.xconfigure.window), window.pid, Event::Placed, geometry, QString()});
                    }
                }
            }
            break;
        case DestroyNotify:
            if (event.xdestroywindow.event == root) {
                // X can give the id to a new window later, which must not inherit this one's
                // process id and geometry. No event is recorded for the destruction.
                m_state->windows.remove(quint64(event.xdestroywindow.window));
            }
            break;
        default:
            break;
        }
    }
}

QString XWindowWatch::describe(const QList<Event> &events)
{
    // Indexed by the event's kind, so the words must stay in the order of that enumeration's
    // values.
    static const char *const kinds[] = {"mapped", "unmapped", "placed"};
    QStringList lines;
    for (const Event &event : events) {
        // Only coordinates from 0 up get a plus sign, since a negative number brings its own
        // minus: 580 x 530 at (100, -20) is written 580x530+100-20. The title is filled in last,
        // so a percent sign in it is not taken for a place to fill.
        lines << QStringLiteral("%1 ms 0x%2 %3 %4x%5%6%7%8%9 %10")
                     .arg(event.ms)
                     .arg(event.window, 0, 16)
                     .arg(QLatin1String(kinds[event.kind]))
                     .arg(event.geometry.width())
                     .arg(event.geometry.height())
                     .arg(event.geometry.x() >= 0 ? QStringLiteral("+") : QString())
                     .arg(event.geometry.x())
                     .arg(event.geometry.y() >= 0 ? QStringLiteral("+") : QString())
                     .arg(event.geometry.y())
                     .arg(event.title);
    }
    return lines.join(QLatin1Char('\n'));
}
