/*
 * Gives the platform layer one lazily opened X connection and turns asynchronous xcb requests into
 * blocking calls.
 */
#include "platform/os/xcbdisplay.h"

#include <cstring>

namespace platform::os::xcb {

xcb_connection_t *display()
{
    // The static runs once, so a failed first attempt is also remembered and never retried.
    static xcb_connection_t *const connection = []() -> xcb_connection_t * {
        if (!std::getenv("DISPLAY")) {
            return nullptr;
        }
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return nullptr;
        }
        return c;
    }();
    return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool sync(xcb_connection_t *c)
{
    // The server answers requests in order, so this otherwise unused reply proves the earlier ones
    // were processed.
    Owned<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
    return done != nullptr;
}

} // namespace platform::os::xcb
