#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

// Display and window helpers of the classroom client. GUI thread only.

// Index, in the screens' order, of the first monitor whose rectangle contains
// the point (edges included); 0 when none does.
int monitorIndexAt(const QPoint &point);
// Size of the monitor with that index; (0, 0) when there is no such monitor.
QSize monitorSize(int index);
// Size of the monitor holding most of the widget's window; (0, 0) when the
// window is on no monitor.
QSize monitorSizeOfWindow(const QWidget *widget);

// Session change notifications (lock, unlock, remote connect) for a window.
// This desktop offers no per-window session notification service, so both
// give 0, the result for a missing service, and no notification arrives.
int registerSessionNotification(const QWidget *widget, int flags);
int unregisterSessionNotification(const QWidget *widget);

// Puts the widget's window into, or takes it out of, the band of windows that
// stay above all others, without moving, resizing or hiding it.
void setWindowTopmost(QWidget *widget);
void clearWindowTopmost(QWidget *widget);
