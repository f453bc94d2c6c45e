/*
 * Builds a GIF in memory, with giflib doing the encoding and handing its bytes back through a
 * callback that enforces the size limit. Construction writes the header and loop count, each added
 * frame then brings its own palette, control block and pixels, and finishing closes the stream and
 * gives up the bytes, so it must be the last call. Pixels take one of two paths: a plain index
 * lookup where the palette holds the frame's colours exactly, otherwise error diffusion. One
 * failure flag is shared by all steps: once set, further frames are refused and the result is
 * empty.
 */
#include "widgets/pictures/program/gifwriter.h"

#include <QImage>

#include <gif_lib.h>

#include <algorithm>
#include <array>

GifWriter::GifWriter(const QSize &size, int plays, qint64 maximumBytes)
    : m_size(size)
    , m_plays(plays)
    , m_maximumBytes(maximumBytes)
{
    m_failed = !start();
}

GifWriter::~GifWriter()
{
    // finish() clears m_file, so this closes only a writer that was never finished. Closing may
    // still call write(), which works because m_bytes outlives the destructor's body.
    if (m_file) {
        EGifCloseFile(m_file, nullptr);
    }
}

int GifWriter::write(GifFileType *file, const unsigned char *bytes, int length)
{
    GifWriter *writer = static_cast<GifWriter *>(file->UserData);
    // Bytes that would pass the maximum are refused whole, never cut short; a returned count below
    // length tells giflib that the write failed.
    if (length < 0 || writer->m_bytes.size() + qint64(length) > writer->m_maximumBytes) {
        return 0;
    }
    writer->m_bytes.append(reinterpret_cast<const char *>(bytes), length);
    return length;
}

bool GifWriter::start()
{
    // The screen descriptor stores each side in 16 bits.
    if (m_size.isEmpty() || m_size.width() > 0xffff || m_size.height() > 0xffff) {
        return false;
    }
    int error = 0;
    // giflib keeps this pointer as UserData, which write() casts back, so the writer must stay at
    // one address.
    m_file = EGifOpen(this, &GifWriter::write, &error);
    if (!m_file) {
        return false;
    }
    // Has to come before the screen descriptor, because giflib writes the version along with it.
    EGifSetGifVersion(m_file, true);
    // Every frame brings its own table.
    if (EGifPutScreenDesc(m_file, m_size.width(), m_size.height(), 8, 0, nullptr) != GIF_OK) {
        return false;
    }
    if (m_plays == 1) {
        return true;
    }
    // The extension counts the plays after the first; 0 for ever.
    const int loops = m_plays == 0 ? 0 : qMin(m_plays - 1, 0xffff);
    // Sub-block id 1, then the count with its low byte first: 301 plays give 300 loops, stored as
    // 1, 0x2c, 0x01.
    const GifByteType loop[3] = {1, GifByteType(loops & 0xff), GifByteType(loops >> 8)};
    return EGifPutExtensionLeader(m_file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(m_file, 11, "NETSCAPE2.0") == GIF_OK &&
           EGifPutExtensionBlock(m_file, 3, loop) == GIF_OK && EGifPutExtensionTrailer(m_file) == GIF_OK;
}

bool GifWriter::addFrame(const QImage &frame, int delayCs)
{
    const QImage::Format format = frame.format();
    // A mismatched frame ends the whole animation, not just itself. The pixel loops rely on this
    // check: they read m_size pixels of 32 bits each.
    if (m_failed || frame.size() != m_size ||
        (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32 &&
         format != QImage::Format_RGB32)) {
        m_failed = true;
        return false;
    }
    const int delay = qBound(0, delayCs, 0xffff);
    // Disposal to the background (2), so that a transparent pixel shows
    // what is behind the picture, never the frame before; the transparent
    // flag.
    const GifByteType control[4] = {GifByteType(2 << 2 | 1), GifByteType(delay & 0xff), GifByteType(delay >> 8),
                                    GifByteType(TransparentIndex)};
    // Must run before the table is read and the pixel path is chosen. It fills at most 255
    // colours, which leaves TransparentIndex free.
    m_palette.build(frame);
    std::array<GifColorType, 256> colours{};
    for (size_t i = 0; i < colours.size(); ++i) {
        colours[i] = {m_palette.table()[i * 3], m_palette.table()[i * 3 + 1], m_palette.table()[i * 3 + 2]};
    }
    ColorMapObject *map = GifMakeMapObject(256, colours.data());
    if (!map) {
        m_failed = true;
        return false;
    }
    // The descriptor takes a copy of the table.
    const bool described = EGifPutExtension(m_file, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
                           EGifPutImageDesc(m_file, 0, 0, m_size.width(), m_size.height(), false, map) == GIF_OK;
    GifFreeMapObject(map);
    const bool written = described && (m_palette.isExact()                             ? writeExactPixels(frame)
                                       : format == QImage::Format_ARGB32_Premultiplied ? writePixels<true>(frame)
                                                                                       : writePixels<false>(frame));
    m_failed = !written;
    return written;
}

bool GifWriter::writeExactPixels(const QImage &frame)
{
    const int width = m_size.width();
    const bool opaque = frame.format() == QImage::Format_RGB32;
    std::vector<GifPixelType> row(static_cast<size_t>(width));
    // Compared colours always have alpha set, so 0 matches none and the first visible pixel is
    // always looked up.
    QRgb last = 0;
    GifPixelType lastIndex = 0;
    for (int y = 0; y < m_size.height(); ++y) {
        const QRgb *pixels = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = pixels[x];
            if (!opaque && qAlpha(pixel) == 0) {
                row[size_t(x)] = GifPixelType(TransparentIndex);
                continue;
            }
            if ((pixel | 0xff000000u) != last) {
                last = pixel | 0xff000000u;
                lastIndex = GifPixelType(m_palette.indexOf(last));
            }
            row[size_t(x)] = lastIndex;
        }
        if (EGifPutLine(m_file, row.data(), width) != GIF_OK) {
            return false;
        }
    }
    return true;
}

template<bool premultiplied> bool GifWriter::writePixels(const QImage &frame)
{
    const int width = m_size.width();
    const bool opaque = frame.format() == QImage::Format_RGB32;
    // Starts each frame without error left over from the one before.
    for (std::vector<int> &errors : m_errors) {
        errors.assign(size_t(width + 2) * 4, 0);
    }
    std::vector<GifPixelType> row(static_cast<size_t>(width));
    for (int y = 0; y < m_size.height(); ++y) {
        // Indexed from the margin's pixel: pixel x at x + 1.
        int *const here = m_errors[y & 1].data();
        int *const below = m_errors[(y + 1) & 1].data();
        // This buffer served the previous row and its errors are spent; the two swap roles by the
        // row's parity.
        std::fill(below, below + size_t(width + 2) * 4, 0);
        const QRgb *pixels = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        // The last opaque pixel whose colour its palette has exactly, and
        // its index: a run of it with no error carried in costs a compare.
        QRgb exact = 0;
        int exactIndex = -1;
        for (int x = 0; x < width; ++x) {
            QRgb pixel = pixels[x];
            const int alpha = opaque ? 255 : qAlpha(pixel);
            int *const carried = here + (x + 1) * 4;
            if (alpha == 0) {
                row[size_t(x)] = GifPixelType(TransparentIndex);
                continue;
            }
            // Alpha is tested separately because the comparison forces it to 255, so a partly
            // transparent pixel of the same colour would match too.
            if (exactIndex >= 0 && (pixel | 0xff000000u) == exact && alpha == 255 && carried[0] == 0 &&
                carried[1] == 0 && carried[2] == 0) {
                row[size_t(x)] = GifPixelType(exactIndex);
                continue;
            }
            if (premultiplied && alpha != 255) {
                pixel = qUnpremultiply(pixel);
            }
            int error[4] = {0, 0, 0, 0};
            // Only a partly transparent pixel takes and passes on alpha's
            // error: a shape's opaque inside and the clear space around it
            // stay as they are.
            bool shown = true;
            if (alpha != 255) {
                // Two neighbours of alpha 100, with nothing else carried in: the first stays below
                // 128, turns transparent and passes 700 sixteenths to the right; the second
                // reaches 100 + 43 = 143, is shown and passes on an error of -112.
                const int wanted = alpha + carried[3] / 16;
                shown = wanted >= 128;
                error[3] = wanted - (shown ? 255 : 0);
            }
            if (shown) {
                // nearest() needs values of 0 to 255. The error is then measured from the clamped
                // value, so whatever overshot the range is dropped instead of building up along
                // the row.
                const int red = qBound(0, qRed(pixel) + carried[0] / 16, 255);
                const int green = qBound(0, qGreen(pixel) + carried[1] / 16, 255);
                const int blue = qBound(0, qBlue(pixel) + carried[2] / 16, 255);
                const int index = m_palette.nearest(red, green, blue);
                const quint8 *colour = m_palette.table().data() + index * 3;
                error[0] = red - colour[0];
                error[1] = green - colour[1];
                error[2] = blue - colour[2];
                row[size_t(x)] = GifPixelType(index);
                // nearest() answers for a cell of similar colours, so the match has to be
                // confirmed here before the shortcut may reuse it. With no error left there is
                // nothing to spread.
                if (alpha == 255 && (error[0] | error[1] | error[2]) == 0 && carried[0] == 0 && carried[1] == 0 &&
                    carried[2] == 0) {
                    exact = pixel | 0xff000000u;
                    exactIndex = index;
                    continue;
                }
            } else {
                row[size_t(x)] = GifPixelType(TransparentIndex);
            }
            int *const right = carried + 4;
            int *const under = below + (x + 1) * 4;
            for (int c = 0; c < 4; ++c) {
                // The weights 7, 3, 5 and 1 add up to 16, and the division waits until a pixel
                // reads its total, so small shares add up first. An error of 10 adds 70, 30, 50
                // and 10. The margin takes what falls outside the row's ends.
                right[c] += error[c] * 7;
                under[c - 4] += error[c] * 3;
                under[c] += error[c] * 5;
                under[c + 4] += error[c];
            }
        }
        if (EGifPutLine(m_file, row.data(), width) != GIF_OK) {
            return false;
        }
    }
    return true;
}

QByteArray GifWriter::finish()
{
    if (!m_file) {
        return QByteArray();
    }
    int error = 0;
    // Closing can still write through write() and so exceed the maximum, which is why its result
    // counts before the bytes are handed over.
    const bool closed = EGifCloseFile(m_file, &error) == GIF_OK;
    // Keeps the destructor from closing the file again, and makes a second finish() return an
    // empty array.
    m_file = nullptr;
    if (m_failed || !closed) {
        m_bytes.clear();
    }
    return std::move(m_bytes);
}
