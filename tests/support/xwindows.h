#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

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
// (_NET_WM_PID); empty without a display.
QList<TopLevel> shownWindowsOf(qint64 pid);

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

} // namespace xwindows
