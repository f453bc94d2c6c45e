/*
 * Tests that a PNG's or a JPEG's structure follows one narrow form, without decoding its pixels.
 * Both functions walk the picture from its start, bound each chunk or segment by the bytes left
 * before looking inside it, compare its rank with that of the one before, then test its contents.
 * Values met early, such as the PNG's colour type and palette size or the JPEG's component count,
 * serve later tests, which therefore rely on the order test. An empty string means the picture
 * passed; otherwise the first departure is returned as text.
 */
#include "widgets/pictures/pictureanswercheck.h"

#include <QtEndian>

#include <cstring>

#include <zlib.h>

namespace pictureanswercheck {

namespace {

quint32 bigEndian32(const char *at)
{
    return qFromBigEndian<quint32>(at);
}

quint16 bigEndian16(const char *at)
{
    return qFromBigEndian<quint16>(at);
}

// Made unsigned, since a plain char may be negative and would then never equal 0xff.
quint8 byteAt(const QByteArray &bytes, qint64 at)
{
    return quint8(bytes.at(int(at)));
}

// Whether a PNG's colour type and bit depth are a pair the format knows.
bool knownPngPixels(quint8 colourType, quint8 depth)
{
    switch (colourType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// "an acTL chunk", "a tEXt chunk": the chunk's type as a log line names it.
QString chunkName(const char *type)
{
    QString name;
    for (int i = 0; i < 4; ++i) {
        const char c = type[i];
        // Bytes outside printable ASCII become question marks, so that the answer puts no control
        // characters into the log.
        name += (c >= 0x21 && c <= 0x7e) ? QLatin1Char(c) : QLatin1Char('?');
    }
    const bool vowel = QStringLiteral("aeiouAEIOU").contains(name.at(0));
    return (vowel ? QStringLiteral("an ") : QStringLiteral("a ")) + name + QStringLiteral(" chunk");
}

} // namespace

QString png(const QByteArray &bytes, const QSize &size)
{
    static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    if (bytes.size() < 8 || memcmp(bytes.constData(), signature, 8) != 0) {
        return QStringLiteral("no PNG signature");
    }
    // Each chunk our writer writes, in the order it writes them; only IDAT
    // comes more than once, in one run.
    enum Rank { None, Header, Palette, Transparency, Resolution, Data, End };
    Rank last = None;
    quint8 colourType = 0;
    qint64 paletteEntries = 0;
    qint64 at = 8;
    const qint64 total = bytes.size();
    while (at < total) {
        if (last == End) {
            return QStringLiteral("bytes after IEND");
        }
        if (total - at < 12) {
            return QStringLiteral("a chunk cut short");
        }
        const char *const chunk = bytes.constData() + at;
        const quint32 length = bigEndian32(chunk);
        // Compared in 64 bits with what is left, so that a length such as 0xffffffff neither turns
        // negative nor wraps.
        if (qint64(length) > total - at - 12) {
            return QStringLiteral("a chunk longer than the picture");
        }
        const char *const type = chunk + 4;
        const char *const data = chunk + 8;
        const QString name = chunkName(type);
        // The CRC covers the type and the data but not the length, hence the 4 added bytes and the
        // start at type.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(type), uInt(length + 4));
        if (crc != bigEndian32(data + length)) {
            return QStringLiteral("%1 whose CRC does not hold").arg(name);
        }
        at += 12 + qint64(length);
        Rank rank = None;
        if (memcmp(type, "IHDR", 4) == 0) {
            rank = Header;
        } else if (memcmp(type, "PLTE", 4) == 0) {
            rank = Palette;
        } else if (memcmp(type, "tRNS", 4) == 0) {
            rank = Transparency;
        } else if (memcmp(type, "pHYs", 4) == 0) {
            rank = Resolution;
        } else if (memcmp(type, "IDAT", 4) == 0) {
            rank = Data;
        } else if (memcmp(type, "IEND", 4) == 0) {
            rank = End;
        }
        if (rank == None) {
            return name;
        }
        // Ranks may be skipped but not go back: pHYs (4) after IDAT (5) is refused. As only IEND
        // ranks above IDAT, nothing can come between two IDAT chunks.
        if (rank < last || (rank == last && rank != Data)) {
            return QStringLiteral("%1 out of its place").arg(name);
        }
        // Can fail only on the first chunk: a later IHDR has already been refused by its rank.
        if ((last == None) != (rank == Header)) {
            return QStringLiteral("no IHDR first");
        }
        switch (rank) {
        case Header: {
            if (length != 13) {
                return QStringLiteral("an IHDR chunk of %1 bytes").arg(length);
            }
            // Capped before the conversion, so that 0x80000000 becomes 2147483647 rather than a
            // negative side.
            const QSize declared(int(qMin<quint32>(bigEndian32(data), 0x7fffffffu)),
                                 int(qMin<quint32>(bigEndian32(data + 4), 0x7fffffffu)));
            if (declared != size) {
                return QStringLiteral("a size of %1 x %2 px").arg(declared.width()).arg(declared.height());
            }
            colourType = quint8(data[9]);
            // Bytes 10 and 11 are the compression and filter methods, of which PNG defines only 0.
            if (!knownPngPixels(colourType, quint8(data[8])) || data[10] != 0 || data[11] != 0) {
                return QStringLiteral("pixels of no kind the format knows");
            }
            if (data[12] != 0) {
                return QStringLiteral("interlacing");
            }
            break;
        }
        case Palette:
            paletteEntries = length / 3;
            if (colourType != 3 || length % 3 != 0 || paletteEntries == 0 || paletteEntries > 256) {
                return QStringLiteral("a PLTE chunk our writer does not write");
            }
            break;
        case Transparency:
            // One alpha byte for each palette entry, from the first; there may be fewer than the
            // palette has entries, not more.
            if (colourType != 3 || paletteEntries == 0 || qint64(length) > paletteEntries) {
                return QStringLiteral("a tRNS chunk our writer does not write");
            }
            break;
        case Resolution:
            if (length != 9 || quint8(data[8]) > 1) {
                return QStringLiteral("a pHYs chunk our writer does not write");
            }
            break;
        case Data:
            // The rank test lets PLTE be left out, so its absence where the pixels need it shows
            // only here.
            if (colourType == 3 && paletteEntries == 0) {
                return QStringLiteral("a picture of a palette without one");
            }
            break;
        case End:
            if (length != 0) {
                return QStringLiteral("an IEND chunk holding data");
            }
            if (last != Data) {
                return QStringLiteral("no IDAT");
            }
            break;
        case None:
            break;
        }
        last = rank;
    }
    return last == End ? QString() : QStringLiteral("no IEND");
}

QString jpeg(const QByteArray &bytes, const QSize &size)
{
    const qint64 total = bytes.size();
    if (total < 4 || byteAt(bytes, 0) != 0xff || byteAt(bytes, 1) != 0xd8) {
        return QStringLiteral("no JPEG start (SOI)");
    }
    // The segments our writer writes, in its order: only the tables come
    // more than once, each kind in one run.
    enum Rank { Start, Application, Quantisation, Frame, Huffman, Scan };
    Rank last = Start;
    int components = 0;
    qint64 at = 2;
    // Ends on the scan's header, with at on the first byte of entropy-coded data, which has no
    // length of its own.
    while (last != Scan) {
        if (total - at < 4) {
            return QStringLiteral("a segment cut short");
        }
        if (byteAt(bytes, at) != 0xff) {
            return QStringLiteral("bytes between segments");
        }
        const quint8 marker = byteAt(bytes, at + 1);
        // The length counts its own 2 bytes but not the marker's: 16 for APP0 means 14 bytes of
        // content.
        const qint64 length = bigEndian16(bytes.constData() + at + 2);
        if (length < 2 || length > total - at - 2) {
            return QStringLiteral("a segment longer than the picture");
        }
        const char *const data = bytes.constData() + at + 4;
        const qint64 bytesIn = length - 2;
        at += 2 + length;
        Rank rank = Start;
        switch (marker) {
        case 0xe0:
            rank = Application;
            break;
        case 0xdb:
            rank = Quantisation;
            break;
        case 0xc0:
            rank = Frame;
            break;
        case 0xc4:
            rank = Huffman;
            break;
        case 0xda:
            rank = Scan;
            break;
        default:
            return QStringLiteral("a marker 0x%1").arg(marker, 2, 16, QLatin1Char('0'));
        }
        const bool repeated = rank == last && (rank == Quantisation || rank == Huffman);
        // Unlike the PNG's, no rank may be skipped: a DHT (4) right after a DQT (2) is refused. So
        // a frame has set components before a scan is tested.
        if (!repeated && rank != last + 1) {
            return QStringLiteral("a marker 0x%1 out of its place").arg(marker, 2, 16, QLatin1Char('0'));
        }
        switch (rank) {
        case Application:
            if (bytesIn != 14 || memcmp(data, "JFIF\0", 5) != 0 || data[5] != 1) {
                return QStringLiteral("an APP0 segment our writer does not write");
            }
            break;
        case Quantisation:
            // Tables of 8-bit values: an id, 64 values.
            if (bytesIn == 0 || bytesIn % 65 != 0) {
                return QStringLiteral("a DQT segment our writer does not write");
            }
            for (qint64 table = 0; table < bytesIn; table += 65) {
                // The high half of this byte is the precision, the low half the id: 0x10, a table
                // of 16-bit values, fails as an id above 3 does.
                if (quint8(data[table]) > 3) {
                    return QStringLiteral("a DQT segment our writer does not write");
                }
            }
            break;
        case Frame: {
            // Read before the length is known to fit, hence the guard; a frame too short gets 0,
            // which the next test refuses.
            components = bytesIn >= 6 ? quint8(data[5]) : 0;
            if ((components != 1 && components != 3) || bytesIn != 6 + 3 * components || data[0] != 8) {
                return QStringLiteral("a frame our writer does not write");
            }
            // A frame header gives the height before the width.
            const QSize declared(bigEndian16(data + 3), bigEndian16(data + 1));
            if (declared != size) {
                return QStringLiteral("a size of %1 x %2 px").arg(declared.width()).arg(declared.height());
            }
            break;
        }
        case Huffman: {
            // Tables of a class and id byte, 16 counts and their values.
            qint64 table = 0;
            while (table < bytesIn) {
                // 0xee lets through only the bit of the class (DC or AC) and the lowest bit of the
                // id: 0x00, 0x01, 0x10 and 0x11.
                if (bytesIn - table < 17 || (quint8(data[table]) & 0xee) != 0) {
                    return QStringLiteral("a DHT segment our writer does not write");
                }
                int values = 0;
                for (int k = 1; k <= 16; ++k) {
                    values += quint8(data[table + k]);
                }
                if (values > 256) {
                    return QStringLiteral("a DHT segment our writer does not write");
                }
                table += 17 + values;
            }
            // The values themselves are not read, so counts that promise too many show here:
            // counts adding up to 12 take table to 29, which a segment of 25 bytes does not match.
            if (table != bytesIn) {
                return QStringLiteral("a DHT segment our writer does not write");
            }
            break;
        }
        // The length is tested first, so that the last three bytes, read from the end, lie inside
        // the segment: with three components it holds 10 bytes, and they are at 7, 8 and 9.
        case Scan:
            // Every component in one scan of the whole spectrum.
            if (bytesIn != 4 + 2 * components || quint8(data[0]) != components || data[bytesIn - 3] != 0 ||
                quint8(data[bytesIn - 2]) != 63 || data[bytesIn - 1] != 0) {
                return QStringLiteral("a scan our writer does not write");
            }
            break;
        case Start:
            break;
        }
        last = rank;
    }
    // The entropy-coded data: a 0xFF byte is followed by a stuffed zero,
    // except in the EOI that ends the picture.
    const char *const begin = bytes.constData();
    const char *const end = begin + total;
    const char *next = begin + at;
    while (next < end) {
        const char *const mark = static_cast<const char *>(memchr(next, 0xff, size_t(end - next)));
        if (!mark || end - mark < 2) {
            return QStringLiteral("no JPEG end (EOI)");
        }
        const quint8 following = quint8(mark[1]);
        if (following == 0x00) {
            next = mark + 2;
            continue;
        }
        if (following == 0xd9) {
            return mark + 2 == end ? QString() : QStringLiteral("bytes after EOI");
        }
        // Restart markers, 0xd0 to 0xd7, end here too, as does a 0xFF repeated as fill.
        return QStringLiteral("a marker 0x%1 in the scan").arg(following, 2, 16, QLatin1Char('0'));
    }
    // Reached where the data ends right after a stuffed pair, or where nothing follows the scan's
    // header.
    return QStringLiteral("no JPEG end (EOI)");
}

} // namespace pictureanswercheck
