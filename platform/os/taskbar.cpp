/*
 * Adds the two skip atoms to a window's _NET_WM_STATE list by reading the list, appending what is
 * missing and writing it back whole. It works over the connection from xcb::display(), and ends
 * with a sync whose result is the caller's answer.
 */
#include "platform/os/taskbar.h"

#include "platform/os/xcbdisplay.h"

#include <vector>

namespace platform::os {

namespace {

using xcb::atom;
using xcb::Owned;

// The window's _NET_WM_STATE atoms; false when the window is unknown.
bool readStates(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, std::vector<xcb_atom_t> &states)
{
    Owned<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr),
        &std::free);
    // No reply means the request failed, as for an unknown window. A window without the property
    // does reply, with another type, and counts as having no states.
    if (!reply) {
        return false;
    }
    states.clear();
    if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        // The length is in bytes: 8 bytes make 2 atoms.
        states.assign(values, values + xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t)));
    }
    return true;
}

bool contains(const std::vector<xcb_atom_t> &states, xcb_atom_t state)
{
    for (const xcb_atom_t present : states) {
        if (present == state) {
            return true;
        }
    }
    return false;
}

} // namespace

bool keepOffTaskbar(quintptr window)
{
    xcb_connection_t *c = xcb::display();
    if (!c || !window) {
        return false;
    }
    const xcb_atom_t property = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skips[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    std::vector<xcb_atom_t> states;
    if (property == XCB_ATOM_NONE || !readStates(c, xcb_window_t(window), property, states)) {
        return false;
    }
    for (const xcb_atom_t skip : skips) {
        // An atom already present is not added again, so repeated calls do not grow the list.
        if (skip != XCB_ATOM_NONE && !contains(states, skip)) {
            states.push_back(skip);
        }
    }
    // Replacing keeps the other states only because they were read into the list first.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), property, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
    // The server has the states before the caller's own connection maps the
    // window.
    return xcb::sync(c);
}

} // namespace platform::os
