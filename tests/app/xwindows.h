#pragma once

#include <QList>
#include <QString>

// The test's view of the X display the programs under test draw on (the one
// DISPLAY names): their top-level windows as a user would see them, and the
// window manager's close request. Xlib stays inside xwindows.cpp, since its
// macros clash with Qt's names.
namespace xwindows {

struct TopLevel
{
    quint64 id = 0;
    QString title;
};

// The mapped top-level windows whose owner announced the process id pid
// (_NET_WM_PID); empty without a display.
QList<TopLevel> shownWindowsOf(qint64 pid);

// Asks the window to close as a window manager's close button does
// (WM_DELETE_WINDOW); false without a display.
bool requestClose(quint64 id);

} // namespace xwindows
