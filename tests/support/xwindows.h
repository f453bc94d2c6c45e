#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <initializer_list>
#include <memory>

class QProcess;

// The test's view of the X display the programs under test draw on (the one
// DISPLAY names): their top-level windows as a user would see them, and the
// window manager's close request. Xlib stays inside xwindows.cpp, since its
// macros clash with Qt's names.
namespace xwindows {

struct TopLevel
{
    quint64 id = 0;
    QString title; // as its owner set it (UTF-8 _NET_WM_NAME, else WM_NAME)
};

// The mapped top-level windows whose owner announced the process id pid
// (_NET_WM_PID), bottom to top; with a window manager, the windows inside its
// frames. Empty without a display.
QList<TopLevel> shownWindowsOf(qint64 pid);

// The mapped top-level windows of the display, bottom to top (with a window
// manager, its frames); empty without a display.
QList<quint64> stackingOrder();

// The programs' mapped top-level windows, bottom to top, named by their own
// ids: with a window manager, as it stacks them (_NET_CLIENT_LIST_STACKING;
// its frames and whatever it does not manage left out); without, the same as
// stackingOrder().
QList<quint64> clientStackingOrder();

// Asks the window manager to raise the window without activating it, as a
// pager or a taskbar may (_NET_RESTACK_WINDOW); false without a display.
bool raiseThroughWindowManager(quint64 id);

// Asks the window to close as a window manager's close button does
// (WM_DELETE_WINDOW); false without a display.
bool requestClose(quint64 id);

// What the screen shows now: the root window's pixels, as a user sees them;
// a null image without a display.
QImage grabScreen();

// True once a window manager announces itself on the display
// (_NET_SUPPORTING_WM_CHECK on the root window).
bool windowManagerRunning();

// The window's frame on the screen (with a window manager, the window is
// inside a frame of the manager's); empty when it is not there.
QRect frameGeometry(quint64 id);

// Whether a shown window of the process covers the whole 1920 x 1080 screen:
// the main window in its full-screen classroom state.
bool coversTheScreen(qint64 pid);

// The first shown top-level window of the process with one of the sizes; 0
// when none shows.
quint64 windowSized(qint64 pid, std::initializer_list<QSize> sizes);

// The client's device test window, known by its size (580 x 530, or 620
// wide in English); 0 when none shows.
quint64 deviceTestWindow(qint64 pid);

// The first of the blue buttons ("OK", or what the question names it) of
// the client's confirmation dialog (360 x 214, or 400 with a third button);
// a null point while none shows.
QPoint confirmDialogButton(qint64 pid);

// The class page's header bar's exit button on the screen: the last of its
// grey icons (minimise, exit) at the top right; a null point while none
// shows.
QPoint headerExitButton(const QImage &screen);

// Moves the pointer there and clicks, as a user does (xdotool); false when
// that could not be done.
bool click(const QPoint &point);

// Whether the pixel is within tolerance of the colour in each channel.
bool near(QRgb pixel, QRgb colour, int tolerance);

// The region's pixels that match, row by row.
template<typename Matches> QList<QPoint> pixelsWhere(const QImage &screen, const QRect &region, Matches matches)
{
    QList<QPoint> points;
    const QRect area = region.intersected(screen.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (matches(screen.pixel(x, y))) {
                points.append(QPoint(x, y));
            }
        }
    }
    return points;
}

// The centre of the region's pixels near that colour (an icon's disc, a
// button); null when fewer than minimum show.
QPoint centreOf(const QImage &screen, const QRect &region, QRgb colour, int minimum, int tolerance);

// Another program's window of one colour over the whole screen but its bottom
// row (a window manager would take a frameless window of the screen's size
// for a full-screen one, in a layer of its own), mapped on top of the others and given the keyboard focus while the
// object lives: what a second client on the same display puts over the first one's windows.
class Cover
{
public:
    explicit Cover(QRgb colour);
    ~Cover();
    Cover(const Cover &) = delete;
    Cover &operator=(const Cover &) = delete;

    // 0 without a display.
    quint64 id() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A window manager's ping (_NET_WM_PING) of a program's window, as a window
// manager sends it to learn whether the program still answers: the program
// answers from its interface thread's event loop. One X connection of its
// own, watching the root window, for the pinger's life.
class Pinger
{
public:
    Pinger();
    ~Pinger();
    Pinger(const Pinger &) = delete;
    Pinger &operator=(const Pinger &) = delete;

    // False without a display.
    bool isValid() const;
    // Pings the window and waits up to timeoutMs for the answer: the time
    // it took in ms, -1 when none came.
    qint64 ping(quint64 window, int timeoutMs);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A window manager (openbox) on the display, as a desktop has it: from
// start() until the object ends. The whole-program tests that click the
// class's windows run once on the bare display and once under it; the run
// asks for it with LUMORA_TEST_WINDOW_MANAGER=openbox.
class WindowManager
{
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // Whether this run asked for a window manager.
    static bool asked();
    // Starts openbox and waits until it announces itself on the display;
    // false when it is missing or did not in waitMs.
    bool start(int waitMs);
    void stop();
    // 0 while none runs.
    qint64 processId() const;

private:
    std::unique_ptr<QProcess> m_process;
};

} // namespace xwindows
