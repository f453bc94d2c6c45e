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

// Session change and power notifications for a window that registered on the
// window bus (its dynamic property "windowBusHandle" holds the handle): the
// login manager's lock, unlock, suspend and resume reach it as posted window
// messages. Both give 0 without a system bus or without a handle.
int registerSessionNotification(const QWidget *widget, int flags);
int unregisterSessionNotification(const QWidget *widget);

// Puts the widget's window into, or takes it out of, the band of windows that
// stay above all others, without moving, resizing or hiding it.
void setWindowTopmost(QWidget *widget);
void clearWindowTopmost(QWidget *widget);
