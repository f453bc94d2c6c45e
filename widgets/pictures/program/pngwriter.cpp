/*
 * Turns an image into a complete PNG in memory. encoded() converts the pixels to a packed 8-bit
 * layout and feeds them row by row through a single zlib stream. Only when that stream has ended
 * properly does it assemble the file, with appendChunk() framing each part. A failure it detects
 * on the way gives an empty array, not a partial picture.
 */
#include "widgets/pictures/program/pngwriter.h"

#include <QImage>
#include <QtEndian>

#include <zlib.h>

#include <cstring>
#include <vector>

namespace pngwriter {

namespace {

void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    char number[4];
    qToBigEndian<quint32>(quint32(data.size()), number);
    png.append(number, 4);
    const int at = png.size();
    png.append(type, 4);
    png.append(data);
    // The checksum covers type and data but not the length, hence the start at the type's offset
    // and the 4 extra bytes.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(png.constData() + at),
                            uInt(data.size() + 4));
    qToBigEndian<quint32>(quint32(crc), number);
    png.append(number, 4);
}

} // namespace

QByteArray encoded(const QImage &image)
{
    if (image.isNull()) {
        return QByteArray();
    }
    // Goes by the pixel format: an image with an alpha channel becomes RGBA even if each pixel is
    // opaque.
    const bool alpha = image.hasAlphaChannel();
    const QImage pixels = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (pixels.isNull()) {
        return QByteArray();
    }
    const int width = pixels.width();
    const int height = pixels.height();
    const int rowBytes = width * (alpha ? 4 : 3);

    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8;                  // bits a channel
    header[9] = char(alpha ? 6 : 2); // RGBA or RGB
    // Compression, filtering and interlacing: deflate, adaptive, none.

    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK) {
        return QByteArray();
    }
    QByteArray data;
    data.resize(int(qMin<qint64>(deflateBound(&stream, uLong(qint64(height) * (rowBytes + 1))), 0x7fffffff)));
    stream.next_out = reinterpret_cast<Bytef *>(data.data());
    stream.avail_out = uInt(data.size());
    // One byte longer than the pixels: byte 0 stays 0 as the filter type. Scan lines may be padded
    // (3 RGB pixels: 9 bytes in a 12-byte line), so only rowBytes are copied.
    std::vector<Bytef> row(size_t(rowBytes) + 1, 0);
    // The output has room for all of it: each row goes in one call.
    int status = Z_OK;
    for (int y = 0; y < height && status == Z_OK; ++y) {
        // Filter type 0, then the row.
        memcpy(row.data() + 1, pixels.constScanLine(y), size_t(rowBytes));
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        status = deflate(&stream, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_OK && stream.avail_in != 0) {
            status = Z_BUF_ERROR;
        }
    }
    // Z_OK after the last row means the output filled up before the stream ended.
    const bool whole = status == Z_STREAM_END;
    data.resize(int(stream.total_out));
    deflateEnd(&stream);
    if (!whole) {
        return QByteArray();
    }

    QByteArray png;
    // Signature 8, IHDR 12 + 13 = 25, then 12 bytes of framing each for IDAT and IEND.
    png.reserve(8 + 25 + 12 + data.size() + 12);
    png.append("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", data);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace pngwriter
