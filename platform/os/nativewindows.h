#pragma once

#include <QRect>
#include <QtGlobal>

class QWidget;

// The window calls of the design on windows of the window bus that live in
// this process: re-parenting a window into one of ours, moving it and
// showing or hiding it. A window takes part once its owner attaches its
// widget to its bus handle. GUI thread only.
namespace platform::os {

// The widget stays the owner's; a deleted widget detaches itself.
void attachWindow(quintptr handle, QWidget *widget);
void detachWindow(quintptr handle);

// Makes the window a native child of parent (SetParent); false when the
// window or the parent is unknown.
bool setWindowParent(quintptr handle, QWidget *parent);
// Moves and sizes the window in its parent's coordinates (MoveWindow).
bool moveWindow(quintptr handle, const QRect &geometry, bool repaint);
// Shows or hides the window later from the event loop, never activating it
// (ShowWindowAsync with SW_SHOWNOACTIVATE or SW_HIDE).
bool showWindowAsync(quintptr handle, bool show);
// Whether the window is shown (IsWindowVisible).
bool isWindowVisible(quintptr handle);

} // namespace platform::os
