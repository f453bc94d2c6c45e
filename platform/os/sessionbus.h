#pragma once

// The D-Bus session bus of a process started where no session bus runs (a
// plain X server, a remote or container session).
namespace platform::os {

// When no session bus is named (DBUS_SESSION_BUS_ADDRESS unset and no bus
// socket of this user in XDG_RUNTIME_DIR), makes the process's one
// session-bus connection now and as absent, so that nothing in the process
// starts one: libdbus otherwise runs "dbus-launch --autolaunch" the first
// time the bus is asked for (a fork and exec of the grown process, and a new
// bus daemon for the display where dbus-launch is installed). The environment
// is left as found, so that programs started later look for a bus
// themselves. True when the bus was settled as absent; false when one is
// named, which is then connected to whenever first asked for.
// Call once, after the application object exists and before any window.
bool settleMissingSessionBus();

} // namespace platform::os
