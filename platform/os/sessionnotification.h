#pragma once

#include <QtGlobal>

// The system's power and session notifications for a window of the window
// bus: the stand-in for a session-notification registration. They come from
// the login manager's signals on the system bus: PrepareForSleep of
// org.freedesktop.login1.Manager (true before a suspend, false after the
// resume) and Lock and Unlock of org.freedesktop.login1.Session. Each is
// posted to the window as the message a Windows window receives for it: 536
// (power broadcast) with 4 (suspend) or 18 (automatic resume), and 689
// (session change) with 7 (lock) or 8 (unlock).
//
// Signals are taken by interface and member from any sender and any object.
// GUI thread only.
namespace platform::os {

// 1 when the window is subscribed (again), 0 without a system bus or for the
// null handle.
int registerSessionNotification(quintptr windowHandle);
// 1 when a subscription ended, 0 when there was none.
int unregisterSessionNotification(quintptr windowHandle);

} // namespace platform::os
