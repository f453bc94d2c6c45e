#pragma once

#include <QVector>
#include <QtGlobal>

// What the desktop's window manager keeps of the program's windows beyond
// what the toolkit tells it. Windows keeps an owned window above its owner by
// itself. An X11 window manager keeps a window above another only once told
// that it belongs to it (WM_TRANSIENT_FOR), and then raises both together, on
// a click, a focus change or a raise from outside, without the program
// hearing of it; any other window of the program it may stack anywhere.
namespace platform::os {

// Tells the window manager that the window belongs to owner, so that it
// stays above the owner whatever the manager does to the owner. For a
// mapped window: the toolkit clears the mark at each show of a window it
// takes for a normal one, so again after each show. Cheap when the mark is
// there already. False without an X11 display, or when the window is unknown
// to it.
bool keepAboveOwner(quintptr window, quintptr owner);

// The windows the window manager manages, bottom to top, as it stacks them
// (_NET_CLIENT_LIST_STACKING; with their frames, but named by the program's
// own windows); empty without a window manager that keeps the list.
QVector<quintptr> managedStackingOrder();

// The name under which the window manager announces, on the root window, a
// change of that order; 0 without an X11 display.
quint32 managedStackingChangeAtom();

} // namespace platform::os
