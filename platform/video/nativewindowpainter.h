#pragma once

#include <cstdint>
#include <vector>

// Draws decoded video frames into a native window of the display the process
// runs on (DISPLAY), as a media library draws into the window handle it was
// given. Frames are scaled to the window's current size on each call; a
// window that no longer exists is skipped without an error. Used by the media
// library stand-ins from their own threads: every call is safe from any
// thread. Without a display nothing is drawn.
namespace platform::video {

class NativeWindowPainter
{
public:
    NativeWindowPainter();
    ~NativeWindowPainter();
    NativeWindowPainter(const NativeWindowPainter &) = delete;
    NativeWindowPainter &operator=(const NativeWindowPainter &) = delete;

    // 0 stops drawing.
    void setWindow(uintptr_t window);
    uintptr_t window() const;

    // One planar I420 frame; false when nothing was drawn (no window, no
    // display, a window that went away or is not viewable, or a malformed
    // frame). Nothing is converted when nothing is drawn.
    bool drawI420(const uint8_t *y, int strideY, const uint8_t *u, int strideU, const uint8_t *v, int strideV,
                  int width, int height);

private:
    struct Private;
    Private *d;
};

// A synthetic I420 picture of the stand-ins' publishers and cameras: moving
// vertical bars, the frame number in the first 8 bytes of the Y plane.
void fillSyntheticFrame(std::vector<uint8_t> &frame, int width, int height, uint64_t number);

} // namespace platform::video
