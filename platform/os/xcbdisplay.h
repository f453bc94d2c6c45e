#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// The platform layer's own connection to the display the program's windows
// live on, for what it asks of the X server and the window manager beside
// the toolkit: properties and the root window's lists are the server's, so
// any connection may read and write them. Internal to platform/os.
namespace platform::os::xcb {

// Opened on first use and kept for the process's life; null without a
// display or after the connection broke. GUI thread only.
xcb_connection_t *display();

template<typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// XCB_ATOM_NONE when the server could not name it.
xcb_atom_t atom(xcb_connection_t *c, const char *name);

// A round trip: the server has handled every request sent before.
bool sync(xcb_connection_t *c);

} // namespace platform::os::xcb
