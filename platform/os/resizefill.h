#pragma once

#include <QtGlobal>

// What the display server shows of a window between a change of its size and
// the program's next drawing. Windows redraws a resized window before it
// shows. An X server keeps the window's drawing for the old size at its top
// left (the toolkit asks for north-west bit gravity and no background), and
// a compositing manager, or the screen itself without one, shows that drawing
// and, where the window grew, what lay behind it (the desktop), until the
// program draws again: on a busy machine, seconds later.
namespace platform::os {

// Makes the server drop the window's drawing whenever it changes size and fill
// the whole window with the colour (0xRRGGBB, opaque) instead, at once, until
// the program draws it again. For a created window: the toolkit makes a new
// native window with its own attributes when it recreates one, so again
// before each change of size; cheap. False without an X11 display, or when
// the window is unknown to it.
bool fillOnResize(quintptr window, quint32 rgb);

} // namespace platform::os
