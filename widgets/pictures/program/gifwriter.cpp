#include "widgets/pictures/program/gifwriter.h"

#include <QImage>

#include <gif_lib.h>

#include <array>
#include <vector>

namespace {

constexpr int redLevels = 6;
constexpr int greenLevels = 7;
constexpr int blueLevels = 6;

// A 4 x 4 ordered dither's thresholds, in sixteenths.
constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// For each threshold and value, the level a channel of levels levels takes:
// the nearest levels below and above in proportion, so that a flat colour
// averages right; 0 and 255 stay exact.
struct DitherTable
{
    std::array<std::array<quint8, 256>, 16> level;

    explicit DitherTable(int levels)
    {
        for (int threshold = 0; threshold < 16; ++threshold) {
            for (int value = 0; value < 256; ++value) {
                // floor(value * (levels - 1) / 255 + (threshold + 0.5) / 16)
                const int scaled = (value * (levels - 1) * 32 + 255 * (2 * threshold + 1)) / (255 * 32);
                level[size_t(threshold)][size_t(value)] = quint8(qMin(scaled, levels - 1));
            }
        }
    }
};

const DitherTable &redTable()
{
    static const DitherTable table(redLevels);
    return table;
}

const DitherTable &greenTable()
{
    static const DitherTable table(greenLevels);
    return table;
}

const DitherTable &blueTable()
{
    static const DitherTable table(blueLevels);
    return table;
}

int channel(int level, int levels)
{
    return (level * 255 + (levels - 1) / 2) / (levels - 1);
}

// pixels: ARGB32, premultiplied or not.
template<bool premultiplied> void quantizedRow(const QRgb *pixels, int y, int width, GifPixelType *out)
{
    const auto &red = redTable().level;
    const auto &green = greenTable().level;
    const auto &blue = blueTable().level;
    const int *thresholds = bayer[y & 3];
    for (int x = 0; x < width; ++x) {
        QRgb pixel = pixels[x];
        const int alpha = qAlpha(pixel);
        if (alpha < 128) {
            out[x] = GifPixelType(GifWriter::TransparentIndex);
            continue;
        }
        if (premultiplied && alpha != 255) {
            pixel = qUnpremultiply(pixel);
        }
        const size_t threshold = size_t(thresholds[x & 3]);
        out[x] =
            GifPixelType(red[threshold][size_t(qRed(pixel))] * greenLevels * blueLevels +
                         green[threshold][size_t(qGreen(pixel))] * blueLevels + blue[threshold][size_t(qBlue(pixel))]);
    }
}

} // namespace

GifWriter::GifWriter(const QSize &size, int plays, qint64 maximumBytes)
    : m_size(size)
    , m_plays(plays)
    , m_maximumBytes(maximumBytes)
{
    m_failed = !start();
}

GifWriter::~GifWriter()
{
    if (m_file) {
        EGifCloseFile(m_file, nullptr);
    }
}

int GifWriter::write(GifFileType *file, const unsigned char *bytes, int length)
{
    GifWriter *writer = static_cast<GifWriter *>(file->UserData);
    if (length < 0 || writer->m_bytes.size() + qint64(length) > writer->m_maximumBytes) {
        return 0;
    }
    writer->m_bytes.append(reinterpret_cast<const char *>(bytes), length);
    return length;
}

bool GifWriter::start()
{
    if (m_size.isEmpty() || m_size.width() > 0xffff || m_size.height() > 0xffff) {
        return false;
    }
    int error = 0;
    m_file = EGifOpen(this, &GifWriter::write, &error);
    if (!m_file) {
        return false;
    }
    EGifSetGifVersion(m_file, true);
    std::array<GifColorType, 256> colours{};
    for (int r = 0; r < redLevels; ++r) {
        for (int g = 0; g < greenLevels; ++g) {
            for (int b = 0; b < blueLevels; ++b) {
                GifColorType &colour = colours[size_t((r * greenLevels + g) * blueLevels + b)];
                colour.Red = GifByteType(channel(r, redLevels));
                colour.Green = GifByteType(channel(g, greenLevels));
                colour.Blue = GifByteType(channel(b, blueLevels));
            }
        }
    }
    ColorMapObject *map = GifMakeMapObject(256, colours.data());
    if (!map) {
        return false;
    }
    // The logical screen takes a copy of the table.
    const bool screen = EGifPutScreenDesc(m_file, m_size.width(), m_size.height(), 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    if (!screen) {
        return false;
    }
    if (m_plays == 1) {
        return true;
    }
    // The extension counts the plays after the first; 0 for ever.
    const int loops = m_plays == 0 ? 0 : qMin(m_plays - 1, 0xffff);
    const GifByteType loop[3] = {1, GifByteType(loops & 0xff), GifByteType(loops >> 8)};
    return EGifPutExtensionLeader(m_file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(m_file, 11, "NETSCAPE2.0") == GIF_OK &&
           EGifPutExtensionBlock(m_file, 3, loop) == GIF_OK && EGifPutExtensionTrailer(m_file) == GIF_OK;
}

bool GifWriter::addFrame(const QImage &frame, int delayMs)
{
    const QImage::Format format = frame.format();
    if (m_failed || frame.size() != m_size ||
        (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32 &&
         format != QImage::Format_RGB32)) {
        m_failed = true;
        return false;
    }
    const int delay = qBound(0, (delayMs + 5) / 10, 0xffff);
    // Disposal to the background (2), so that a transparent pixel shows
    // what is behind the picture, never the frame before; the transparent
    // flag.
    const GifByteType control[4] = {GifByteType(2 << 2 | 1), GifByteType(delay & 0xff), GifByteType(delay >> 8),
                                    GifByteType(TransparentIndex)};
    if (EGifPutExtension(m_file, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_OK ||
        EGifPutImageDesc(m_file, 0, 0, m_size.width(), m_size.height(), false, nullptr) != GIF_OK) {
        m_failed = true;
        return false;
    }
    std::vector<GifPixelType> row(size_t(m_size.width()));
    for (int y = 0; y < m_size.height(); ++y) {
        const QRgb *pixels = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        if (format == QImage::Format_ARGB32_Premultiplied) {
            quantizedRow<true>(pixels, y, m_size.width(), row.data());
        } else {
            quantizedRow<false>(pixels, y, m_size.width(), row.data());
        }
        if (EGifPutLine(m_file, row.data(), m_size.width()) != GIF_OK) {
            m_failed = true;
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
    const bool closed = EGifCloseFile(m_file, &error) == GIF_OK;
    m_file = nullptr;
    if (m_failed || !closed) {
        m_bytes.clear();
    }
    return std::move(m_bytes);
}
