/*
 * Marks one window as belonging to another and reads the window manager's stacking list, both over
 * the connection that xcb::display() gives. Both rest on one property reader that waits for the
 * server's answer, so such a read costs a round trip. Without a connection the calls return false,
 * an empty list or 0.
 */
#include "platform/os/managedwindows.h"

#include "platform/os/xcbdisplay.h"

namespace platform::os {

namespace {

using xcb::Owned;

// The property's 32-bit values of the type, at most limit of them; false when
// the window is unknown.
bool readValues(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t limit,
                QVector<quintptr> &values)
{
    // The length is counted in 32-bit units, so limit is a number of values, not of bytes.
    Owned<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, limit), nullptr), &std::free);
    if (!reply) {
        return false;
    }
    values.clear();
    // A property that is absent or of another type leaves the list empty yet counts as success;
    // only a missing reply gives false.
    if (reply->format == 32 && reply->type == type) {
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(uint32_t));
        values.reserve(count);
        for (int i = 0; i < count; ++i) {
            values.append(data[i]);
        }
    }
    return true;
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

bool keepAboveOwner(quintptr window, quintptr owner)
{
    xcb_connection_t *c = xcb::display();
    if (!c || !window || !owner) {
        return false;
    }
    QVector<quintptr> marked;
    if (!readValues(c, xcb_window_t(window), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1, marked)) {
        return false;
    }
    if (marked.size() == 1 && marked.constFirst() == owner) {
        return true;
    }
    // With format 32 xcb reads a 4-byte item, so the handle is narrowed from quintptr first.
    const auto value = uint32_t(owner);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                        1, &value);
    // xcb buffers requests; unflushed, the mark could wait in the buffer until some later call.
    xcb_flush(c);
    return true;
}

QVector<quintptr> managedStackingOrder()
{
    QVector<quintptr> order;
    xcb_connection_t *c = xcb::display();
    if (!c) {
        return order;
    }
    const xcb_atom_t property = xcb::atom(c, "_NET_CLIENT_LIST_STACKING");
    const xcb_window_t root = rootOf(c);
    if (property == XCB_ATOM_NONE || root == XCB_WINDOW_NONE ||
        !readValues(c, root, property, XCB_ATOM_WINDOW, 65536, order)) {
        order.clear();
    }
    return order;
}

quint32 managedStackingChangeAtom()
{
    xcb_connection_t *c = xcb::display();
    return c ? xcb::atom(c, "_NET_CLIENT_LIST_STACKING") : 0;
}

} // namespace platform::os
