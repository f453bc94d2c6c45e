#include "nativewindowpainter.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform::video {

namespace {

// The process's one connection to the display, opened on first use; xcb
// connections are safe to share between threads.
xcb_connection_t *connection()
{
    static xcb_connection_t *shared = [] {
        if (!std::getenv("DISPLAY")) {
            return static_cast<xcb_connection_t *>(nullptr);
        }
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return static_cast<xcb_connection_t *>(nullptr);
        }
        return c;
    }();
    return shared;
}

} // namespace

struct NativeWindowPainter::Private
{
    mutable std::mutex mutex;
    uintptr_t window = 0;
    xcb_gcontext_t gc = 0;
    uintptr_t gcWindow = 0;
    std::vector<uint8_t> scaledY, scaledU, scaledV, argb;
};

NativeWindowPainter::NativeWindowPainter()
    : d(new Private)
{}

NativeWindowPainter::~NativeWindowPainter()
{
    if (d->gc && connection()) {
        xcb_free_gc(connection(), d->gc);
        xcb_flush(connection());
    }
    delete d;
}

void NativeWindowPainter::setWindow(uintptr_t window)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->window = window;
}

uintptr_t NativeWindowPainter::window() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->window;
}

bool NativeWindowPainter::drawI420(const uint8_t *y, int strideY, const uint8_t *u, int strideU, const uint8_t *v,
                                   int strideV, int width, int height)
{
    xcb_connection_t *c = connection();
    if (!c || !y || !u || !v || width <= 0 || height <= 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->window) {
        return false;
    }
    const auto window = xcb_window_t(d->window);
    // The window's size now; an error means that it is gone.
    xcb_generic_error_t *error = nullptr;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error), &std::free);
    std::free(error);
    if (!geometry || geometry->width == 0 || geometry->height == 0 || geometry->depth < 24) {
        return false;
    }
    const int w = geometry->width;
    const int h = geometry->height;
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    d->scaledY.resize(size_t(w) * h);
    d->scaledU.resize(size_t(cw) * ch);
    d->scaledV.resize(size_t(cw) * ch);
    d->argb.resize(size_t(w) * h * 4);
    libyuv::I420Scale(y, strideY, u, strideU, v, strideV, width, height, d->scaledY.data(), w, d->scaledU.data(), cw,
                      d->scaledV.data(), cw, w, h, libyuv::kFilterBilinear);
    libyuv::I420ToARGB(d->scaledY.data(), w, d->scaledU.data(), cw, d->scaledV.data(), cw, d->argb.data(), w * 4, w, h);
    if (d->gcWindow != d->window) {
        if (d->gc) {
            xcb_free_gc(c, d->gc);
        }
        d->gc = xcb_generate_id(c);
        xcb_create_gc(c, d->gc, window, 0, nullptr);
        d->gcWindow = d->window;
    }
    // Each request stays below the server's request size.
    const uint32_t maxBytes = xcb_get_maximum_request_length(c) * 4 - 64;
    const int rowsPerRequest = std::max(1, int(maxBytes / uint32_t(w * 4)));
    for (int row = 0; row < h; row += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, h - row);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, d->gc, uint16_t(w), uint16_t(rows), 0, int16_t(row), 0,
                      geometry->depth, uint32_t(w * 4 * rows), d->argb.data() + size_t(row) * w * 4);
    }
    xcb_flush(c);
    return true;
}

void fillSyntheticFrame(std::vector<uint8_t> &frame, int width, int height, uint64_t number)
{
    const size_t lumaSize = size_t(width) * height;
    frame.assign(lumaSize + 2 * (size_t((width + 1) / 2) * ((height + 1) / 2)), 128);
    uint8_t *luma = frame.data();
    for (int x = 0; x < width; ++x) {
        luma[x] = ((x + int(number) * 8) / 32) % 2 ? 200 : 40;
    }
    for (int y = 1; y < height; ++y) {
        std::memcpy(luma + size_t(y) * width, luma, size_t(width));
    }
    std::memcpy(luma, &number, std::min(sizeof(number), lumaSize));
}

} // namespace platform::video
