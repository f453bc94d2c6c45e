#include "platform/os/resizefill.h"

#include "platform/os/xcbdisplay.h"

namespace platform::os {

namespace {

using xcb::Owned;

// The lowest set bit's place and the count of set bits of a mask.
int shiftOf(uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int bitsOf(uint32_t mask)
{
    int bits = 0;
    for (; mask; mask >>= 1) {
        bits += int(mask & 1u);
    }
    return bits;
}

// One 8-bit channel placed in the visual's mask for it.
uint32_t channel(uint32_t value8, uint32_t mask)
{
    const int bits = bitsOf(mask);
    const uint32_t scaled = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
    return (scaled << shiftOf(mask)) & mask;
}

// The pixel value of the opaque colour in a window of that visual and depth:
// a true-colour visual's masks place red, green and blue, and in a visual
// deeper than they fill (the 32-bit visual of a translucent window) the bits
// left over are its alpha, full. None for another kind of visual.
bool pixelOf(const xcb_setup_t *setup, xcb_visualid_t visual, uint8_t depth, quint32 rgb, uint32_t &pixel)
{
    for (xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t *type = visuals.data;
                if (type->visual_id != visual) {
                    continue;
                }
                if (type->_class != XCB_VISUAL_CLASS_TRUE_COLOR && type->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
                    return false;
                }
                const uint32_t all = depth >= 32 ? 0xffffffffu : (1u << depth) - 1u;
                const uint32_t colours = type->red_mask | type->green_mask | type->blue_mask;
                pixel = channel((rgb >> 16) & 0xff, type->red_mask) | channel((rgb >> 8) & 0xff, type->green_mask) |
                        channel(rgb & 0xff, type->blue_mask) | (all & ~colours);
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool fillOnResize(quintptr window, quint32 rgb)
{
    xcb_connection_t *c = xcb::display();
    if (!c || !window) {
        return false;
    }
    const auto id = xcb_window_t(window);
    const xcb_get_window_attributes_cookie_t attributesAsked = xcb_get_window_attributes(c, id);
    const xcb_get_geometry_cookie_t geometryAsked = xcb_get_geometry(c, id);
    Owned<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributesAsked, nullptr),
                                                        &std::free);
    Owned<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryAsked, nullptr), &std::free);
    uint32_t pixel = 0;
    if (!attributes || !geometry || !pixelOf(xcb_get_setup(c), attributes->visual, geometry->depth, rgb, pixel)) {
        return false;
    }
    // In the order of the value list: the background pixel's bit is below
    // the bit gravity's.
    const uint32_t values[] = {pixel, XCB_GRAVITY_BIT_FORGET};
    xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY, values);
    // Handled before the size request the caller sends next, on the
    // toolkit's own connection.
    return xcb::sync(c);
}

} // namespace platform::os
