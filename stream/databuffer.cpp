/*
 * Manages a packed pixel block and copies rectangles between blocks. Both allocation and release
 * go through one pair of helpers, with an ownership flag deciding whether the memory is deleted. A
 * region copy clips to the source, grows the target if needed, fills with white where required and
 * then copies row by row.
 */
#include "stream/databuffer.h"

#include <QDebug>

#include <cstring>
#include <new>

DataBuffer::DataBuffer(int width, int height, int bitsPerPixel)
{
    allocate(width, height, bitsPerPixel);
}

// The ownership flag keeps its false default, so destruction leaves the caller's pixels alone.
DataBuffer::DataBuffer(void *data, int width, int height, int bitsPerPixel)
    : m_data(static_cast<unsigned char *>(data))
    , m_width(width)
    , m_height(height)
    , m_bitsPerPixel(bitsPerPixel)
    , m_bytesPerPixel(bitsPerPixel / 8)
    , m_length(qint64(width) * height * (bitsPerPixel / 8))
{}

DataBuffer::~DataBuffer()
{
    freeOwned();
}

void DataBuffer::allocate(int width, int height, int bitsPerPixel)
{
    m_width = width;
    m_height = height;
    m_bitsPerPixel = bitsPerPixel;
    m_bytesPerPixel = bitsPerPixel / 8;
    // Widened before multiplying: 40000 × 40000 at 4 bytes is 6.4 billion, beyond a 32-bit int.
    m_length = qint64(width) * height * m_bytesPerPixel;
    m_data = nullptr;
    m_ownsData = false;
    m_failed = false;
    // The signs are tested separately because two negative sides would give a positive length.
    if (width < 0 || height < 0 || m_length <= 0) {
        m_failed = true;
        return;
    }
    m_data = new (std::nothrow) unsigned char[size_t(m_length)];
    m_failed = m_data == nullptr;
    m_ownsData = !m_failed;
}

void DataBuffer::freeOwned()
{
    if (m_ownsData) {
        delete[] m_data;
    }
    m_data = nullptr;
    m_ownsData = false;
}

bool DataBuffer::copyRegion(const DataBuffer &source, QRect rect)
{
    if (!m_data || !source.m_data) {
        return false;
    }
    if (m_bytesPerPixel != source.m_bytesPerPixel || m_bytesPerPixel <= 0) {
        qWarning() << "DataBuffer::copyRegion: pixel sizes differ" << m_bytesPerPixel << source.m_bytesPerPixel;
        return false;
    }
    // The source may be smaller than the area asked for (a window shrinking
    // between two captures): only what lies inside it is read.
    const QRect visible = rect.intersected(QRect(0, 0, source.m_width, source.m_height));
    if (visible.isEmpty()) {
        return false;
    }
    const qint64 needed = qint64(rect.width()) * rect.height() * m_bytesPerPixel;
    if (m_length < needed) {
        // For a wrapper this only drops the pointer, and the buffer then owns the new block. If
        // allocation fails, the old pixels are already gone.
        freeOwned();
        allocate(rect.width(), rect.height(), m_bitsPerPixel);
        if (m_failed) {
            return false;
        }
    }
    // Only what the source cannot provide needs the white fill; a rectangle
    // wholly inside the source, as a recorder's is, overwrites every row.
    if (visible != rect || m_width != rect.width() || m_height != rect.height()) {
        std::memset(m_data, 255, size_t(m_length));
    }

    // Offset of the visible part inside rect. With rect at x = -10, 100 wide, and a source 200
    // wide, visible starts at 0 and is 90 wide, so dx is 10 and the first ten columns stay white.
    const int dx = visible.x() - rect.x();
    const int dy = visible.y() - rect.y();
    // A kept buffer can have enough bytes but another shape: a 50 × 200 target for a 100 × 100
    // rect receives only 50 columns, which keeps each row within its stride.
    const int columns = qMin(visible.width(), m_width - dx);
    const int rows = qMin(visible.height(), m_height - dy);
    if (columns <= 0 || rows <= 0) {
        return true;
    }
    const qint64 srcStride = qint64(source.m_width) * m_bytesPerPixel;
    const qint64 dstStride = qint64(m_width) * m_bytesPerPixel;
    for (int i = 0; i < rows; ++i) {
        const unsigned char *from =
            source.m_data + (visible.y() + i) * srcStride + qint64(visible.x()) * m_bytesPerPixel;
        unsigned char *to = m_data + (dy + i) * dstStride + qint64(dx) * m_bytesPerPixel;
        std::memcpy(to, from, size_t(columns) * m_bytesPerPixel);
    }
    return true;
}
