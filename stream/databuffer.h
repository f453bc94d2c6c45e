#pragma once

#include <QRect>

// A block of pixels, rows packed (stride = width × bytes per pixel). Either
// owns its pixels or wraps someone else's; never copyable, because a frame is
// handed around by pointer between the capture, a pool and its consumers.
class DataBuffer
{
public:
    // Allocates width × height × bitsPerPixel/8 bytes, uninitialised. On
    // failure data() is null and allocationFailed() is true.
    DataBuffer(int width, int height, int bitsPerPixel);
    // Wraps pixels the caller keeps alive for the wrapper's life.
    DataBuffer(void *data, int width, int height, int bitsPerPixel);
    ~DataBuffer();

    DataBuffer(const DataBuffer &) = delete;
    DataBuffer &operator=(const DataBuffer &) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    unsigned char *data() const { return m_data; }
    qint64 length() const { return m_length; }
    int bitsPerPixel() const { return m_bitsPerPixel; }
    int bytesPerPixel() const { return m_bytesPerPixel; }
    bool allocationFailed() const { return m_failed; }

    // Copies rect out of source into this buffer, which is re-allocated at
    // rect's size when too small. The part of rect outside source is clipped
    // away: this buffer is first filled with bytes 255, so what source cannot
    // provide stays white. False when a buffer has no pixels, the pixel sizes
    // differ, rect does not overlap source, or re-allocation fails.
    bool copyRegion(const DataBuffer &source, QRect rect);

private:
    void allocate(int width, int height, int bitsPerPixel);
    void freeOwned();

    bool m_failed = false;
    bool m_ownsData = false;
    unsigned char *m_data = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 0;
    int m_bytesPerPixel = 0;
    qint64 m_length = 0;
};
