#include "nativewindowpainter.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform::video {

namespace {

using Reply = std::unique_ptr<void, decltype(&std::free)>;

// True when the display is reached through a local socket, so that a memory
// file can be handed to the server.
bool isLocalSocket(xcb_connection_t *c)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    return getsockname(xcb_get_file_descriptor(c), reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

// The process's one connection to the display, opened on first use; xcb
// connections are safe to share between threads. Nothing reads its events:
// the only ones it gets are errors of requests for windows that went away,
// which each painter drops.
struct Display
{
    xcb_connection_t *connection = nullptr;
    // The server takes images from memory files we share with it (MIT-SHM
    // 1.2), which spares the copy of every picture through the socket.
    bool sharedMemory = false;
};

const Display &display()
{
    static const Display shared = [] {
        Display d;
        if (!std::getenv("DISPLAY")) {
            return d;
        }
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return d;
        }
        d.connection = c;
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_shm_id);
        if (extension && extension->present && isLocalSocket(c)) {
            std::unique_ptr<xcb_shm_query_version_reply_t, decltype(&std::free)> version(
                xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr), &std::free);
            d.sharedMemory =
                version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2));
        }
        return d;
    }();
    return shared;
}

// A new memory file of `size` bytes, mapped here and attached to the server
// as `segment`; null when the server refused it.
void *attachMemoryFile(xcb_connection_t *c, size_t size, xcb_shm_seg_t *segment)
{
    // An unnamed file in the shared-memory folder where the system has one,
    // else a memory file. Both live in no name space; ThreadSanitizer only
    // sees the first made (it has no interceptor for memfd_create, and takes
    // a reused descriptor number for the previous file's).
    int fd = open("/dev/shm", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        fd = memfd_create("lumora-video-frame", MFD_CLOEXEC);
    }
    if (fd < 0) {
        return nullptr;
    }
    void *data =
        ftruncate(fd, off_t(size)) == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (data == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    *segment = xcb_generate_id(c);
    // xcb closes the descriptor once it is sent.
    if (xcb_generic_error_t *error = xcb_request_check(c, xcb_shm_attach_fd_checked(c, *segment, fd, 1))) {
        std::free(error);
        munmap(data, size);
        return nullptr;
    }
    return data;
}

// One memory file mapped here and attached to the server as a segment. It
// lives in no name space, so nothing of it outlives the process.
class SharedImage
{
public:
    SharedImage() = default;
    SharedImage(const SharedImage &) = delete;
    SharedImage &operator=(const SharedImage &) = delete;
    ~SharedImage() { reset(nullptr); }

    // A segment of at least `size` bytes, kept while it is large enough;
    // false when the server refused one.
    bool reserve(xcb_connection_t *c, size_t size)
    {
        if (m_segment && m_size >= size) {
            return true;
        }
        reset(c);
        xcb_shm_seg_t segment = 0;
        void *data = attachMemoryFile(c, size, &segment);
        if (!data) {
            return false;
        }
        m_connection = c;
        m_segment = segment;
        m_data = static_cast<uint8_t *>(data);
        m_size = size;
        return true;
    }

    // Detaches and unmaps; the server keeps its own mapping until it has
    // handled the detach.
    void reset(xcb_connection_t *c)
    {
        if (!m_segment) {
            return;
        }
        if (xcb_connection_t *owner = c ? c : m_connection) {
            xcb_shm_detach(owner, m_segment);
            xcb_flush(owner);
        }
        munmap(m_data, m_size);
        m_segment = 0;
        m_data = nullptr;
        m_size = 0;
    }

    xcb_shm_seg_t segment() const { return m_segment; }
    uint8_t *data() const { return m_data; }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_shm_seg_t m_segment = 0;
    uint8_t *m_data = nullptr;
    size_t m_size = 0;
};

} // namespace

struct NativeWindowPainter::Private
{
    mutable std::mutex mutex;
    uintptr_t window = 0;
    xcb_gcontext_t gc = 0;
    uintptr_t gcWindow = 0;
    // Set once a segment was refused: this painter then sends its pictures
    // through the socket.
    bool sharedMemoryRefused = false;
    SharedImage shared;
    // Kept between frames: the picture scaled to the window, and the
    // converted picture when no segment is used.
    std::vector<uint8_t> scaledY, scaledU, scaledV, argb;
};

NativeWindowPainter::NativeWindowPainter()
    : d(new Private)
{}

NativeWindowPainter::~NativeWindowPainter()
{
    if (xcb_connection_t *c = display().connection) {
        d->shared.reset(c);
        if (d->gc) {
            xcb_free_gc(c, d->gc);
        }
        xcb_flush(c);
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
    xcb_connection_t *c = display().connection;
    if (!c || !y || !u || !v || width <= 0 || height <= 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->window) {
        return false;
    }
    const auto window = xcb_window_t(d->window);
    // The window's size and whether it is on screen now, asked together (one
    // round trip); an error means that it is gone. The replies also tell that
    // the server has handled every earlier request of ours, the previous
    // picture taken from the shared segment included, so the segment may be
    // written again.
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, window);
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(c, window);
    xcb_generic_error_t *error = nullptr;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c, geometryCookie, &error), &std::free);
    std::free(error);
    error = nullptr;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, &error), &std::free);
    std::free(error);
    // Errors of pictures sent to windows that went away meanwhile.
    while (xcb_generic_event_t *stale = xcb_poll_for_queued_event(c)) {
        std::free(stale);
    }
    if (!geometry || geometry->width == 0 || geometry->height == 0 || geometry->depth < 24) {
        return false;
    }
    // A window that is not viewable (hidden, or inside a hidden or minimized
    // window) shows nothing of what it is given: its frames cost no
    // conversion. The next frame after it shows again is drawn.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        return false;
    }
    const int w = geometry->width;
    const int h = geometry->height;
    if (w != width || h != height) {
        const int cw = (w + 1) / 2;
        const int ch = (h + 1) / 2;
        d->scaledY.resize(size_t(w) * h);
        d->scaledU.resize(size_t(cw) * ch);
        d->scaledV.resize(size_t(cw) * ch);
        libyuv::I420Scale(y, strideY, u, strideU, v, strideV, width, height, d->scaledY.data(), w, d->scaledU.data(),
                          cw, d->scaledV.data(), cw, w, h, libyuv::kFilterBilinear);
        y = d->scaledY.data();
        u = d->scaledU.data();
        v = d->scaledV.data();
        strideY = w;
        strideU = strideV = cw;
    }
    if (d->gcWindow != d->window) {
        if (d->gc) {
            xcb_free_gc(c, d->gc);
        }
        d->gc = xcb_generate_id(c);
        xcb_create_gc(c, d->gc, window, 0, nullptr);
        d->gcWindow = d->window;
    }
    const size_t bytes = size_t(w) * h * 4;
    if (display().sharedMemory && !d->sharedMemoryRefused) {
        if (d->shared.reserve(c, bytes)) {
            libyuv::I420ToARGB(y, strideY, u, strideU, v, strideV, d->shared.data(), w * 4, w, h);
            xcb_shm_put_image(c, window, d->gc, uint16_t(w), uint16_t(h), 0, 0, uint16_t(w), uint16_t(h), 0, 0,
                              geometry->depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, d->shared.segment(), 0);
            xcb_flush(c);
            return true;
        }
        d->sharedMemoryRefused = true;
    }
    d->argb.resize(bytes);
    libyuv::I420ToARGB(y, strideY, u, strideU, v, strideV, d->argb.data(), w * 4, w, h);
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
