#pragma once

#include <QList>
#include <QRect>

// The native child windows inside a process's shown top-level windows, where
// the stream stand-ins draw video (a tile's canvas is a native window of its
// own). Xlib stays in xcanvases.cpp, since its macros clash with Qt's names.
namespace xcanvases {

// The viewable descendants, at least minSize large, of the mapped top-level
// windows the process announced (_NET_WM_PID), in screen coordinates; empty
// without a display.
QList<QRect> childWindowsOf(qint64 pid, const QSize &minSize);

} // namespace xcanvases
