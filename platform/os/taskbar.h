#pragma once

#include <QtGlobal>

// Which of a program's windows the desktop's taskbar and pager list. Windows
// lists a window that no other window owns and that is no tool window; an X11
// panel lists every normal window it is not told to skip, owned or not, so a
// program that keeps several windows stacked shows several entries there.
namespace platform::os {

// Asks the desktop to keep the window off its taskbar and pager
// (_NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER). For a window
// about to be mapped: call it after the native window exists and before it
// is shown (a window manager drops the state when the window is hidden, so
// again before each show). The window's other states are kept. False when
// there is no X11 display or the window is unknown to it.
bool keepOffTaskbar(quintptr window);

} // namespace platform::os
