#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

// Pictures a hostile member posts, made on the spot (Qt only), for every
// test of the client's picture handling: small files whose decoding or
// drawing costs far more than their size, and files that crashed decoders.
// Each says what it asks of a decoder.
namespace hostilepictures {

inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

inline QByteArray littleEndian16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian<quint16>(value, bytes.data());
    return bytes;
}

inline QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// A gzip stream of bytes, as an .svgz file is.
inline QByteArray gzipped(const QByteArray &bytes)
{
    const QByteArray zlib = qCompress(bytes).mid(4);
    const QByteArray deflate = zlib.mid(2, zlib.size() - 6);
    QByteArray trailer(8, '\0');
    qToLittleEndian<quint32>(crc32(bytes), trailer.data());
    qToLittleEndian<quint32>(quint32(bytes.size()), trailer.data() + 4);
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + deflate + trailer;
}

inline QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
}

inline QByteArray pngSignature()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

// colourType: 0 grey, 2 RGB, 4 grey and alpha, 6 RGBA.
inline QByteArray pngHeader(quint32 width, quint32 height, quint8 colourType, quint8 depth = 8)
{
    return pngChunk("IHDR", bigEndian(width) + bigEndian(height) + QByteArray(1, char(depth)) +
                                QByteArray(1, char(colourType)) + QByteArray(3, '\0'));
}

// A zlib stream of count zero bytes, without ever holding them: a zero, then
// matches of 258 bytes at distance 1 in one block of fixed Huffman codes (13
// bits each).
inline QByteArray zlibOfZeros(qint64 count)
{
    QByteArray out("\x78\x01", 2);
    quint32 bits = 0;
    int held = 0;
    const auto put = [&](quint32 value, int length) { // least significant bit first
        bits |= value << held;
        held += length;
        while (held >= 8) {
            out.append(char(bits & 0xff));
            bits >>= 8;
            held -= 8;
        }
    };
    const auto putCode = [&](quint32 code, int length) { // Huffman codes go most significant bit first
        quint32 reversed = 0;
        for (int i = 0; i < length; ++i) {
            reversed |= ((code >> i) & 1u) << (length - 1 - i);
        }
        put(reversed, length);
    };
    put(1, 1); // the last block
    put(1, 2); // fixed codes
    qint64 left = count;
    if (left > 0) {
        putCode(0x30, 8); // the literal 0
        --left;
    }
    while (left > 0) {
        // A match of 3 to 258 bytes; one of 1 or 2 bytes is literals.
        if (left < 3) {
            putCode(0x30, 8);
            --left;
            continue;
        }
        qint64 length = qMin<qint64>(left, 258);
        if (left - length > 0 && left - length < 3) {
            length = left - 3; // leaves a whole match after this one
        }
        if (length == 258) {
            putCode(0xc5, 8); // code 285
        } else {
            // Codes 257..284 with their extra bits.
            static const int bases[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13,  15,  17,  19,  23,
                                        27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
            static const int extras[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                         2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
            int index = 27;
            while (bases[index] > length) {
                --index;
            }
            const int code = 257 + index;
            if (code <= 279) {
                putCode(quint32(code - 256), 7);
            } else {
                putCode(quint32(0xc0 + code - 280), 8);
            }
            put(quint32(length - bases[index]), extras[index]);
        }
        putCode(0, 5); // distance 1
        left -= length;
    }
    putCode(0, 7); // end of block
    if (held > 0) {
        out.append(char(bits & 0xff));
    }
    // Adler-32 of zeros: a stays 1, b adds it once a byte.
    const quint32 b = quint32(count % 65521);
    return out + bigEndian((b << 16) | 1u);
}

// An icon file of one entry: the directory says width x height (1 to 256),
// the entry holds image.
inline QByteArray icon(const QByteArray &image, int width = 16, int height = 16)
{
    return littleEndian16(0) + littleEndian16(1) + littleEndian16(1) + QByteArray(1, char(width & 0xff)) +
           QByteArray(1, char(height & 0xff)) + QByteArray(2, '\0') + littleEndian16(1) + littleEndian16(32) +
           littleEndian32(quint32(image.size())) + littleEndian32(22) + image;
}

// 30 bytes: an icon whose entry holds a PNG cut short after its signature
// (it crashed the web engine's icon reader).
inline QByteArray iconWithCutPng()
{
    return QByteArray::fromBase64("AAABAAEAEBAAAAEAIAAIAAAAFgAAAIlQTkcNChoK");
}

// 55 bytes: an icon whose entry holds a PNG signature and a whole IHDR, and
// nothing more.
inline QByteArray iconWithWholeHeader()
{
    return icon(pngSignature() + pngHeader(16, 16, 6));
}

// 55 bytes: an icon whose entry holds a PNG header and says it holds
// claimed bytes (2 GB): Qt's icon reader asks for that much at once to read
// it.
inline QByteArray iconClaimingBytes(quint32 claimed = 0x7ff00000u)
{
    QByteArray icon = hostilepictures::icon(pngSignature() + pngHeader(16, 16, 6));
    qToLittleEndian<quint32>(claimed, icon.data() + 14);
    return icon;
}

// A valid PNG of side x side pixels, grey and alpha, all transparent: a
// little over side * side / 500 bytes that a decoder holds at four bytes a
// pixel (576 MB for 12000).
inline QByteArray transparentPng(quint32 side)
{
    const qint64 raw = qint64(side) * (1 + 2 * qint64(side));
    return pngSignature() + pngHeader(side, side, 4) + pngChunk("IDAT", zlibOfZeros(raw)) + pngChunk("IEND", {});
}

// An icon whose directory says 16 x 16 and whose entry holds a valid PNG of
// side x side: the icon reader decodes the PNG at its own size.
inline QByteArray iconHoldingLargePng(quint32 side = 12000)
{
    return icon(transparentPng(side));
}

// A compressed SVG (SVGZ) that inflates to bytes zero bytes, about bytes /
// 1000 of them: a decompression bomb (made by zlib, whose codes for it are
// the shortest, so that it also inflates fast). Its checksum is not that of
// the inflated bytes: a reader that holds them all runs out of memory before
// it could tell.
inline QByteArray svgzInflatingTo(int bytes = 300 * 1024 * 1024)
{
    const QByteArray zlib = qCompress(QByteArray(bytes, '\0'), 9).mid(4); // Qt's length prefix off
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + zlib.mid(2, zlib.size() - 6) +
           QByteArray(8, '\0');
}

// An animated PNG of 16 x 16 whose acTL announces announcedFrames frames,
// three present (about 300 bytes).
inline QByteArray apngAnnouncingFrames(quint32 announcedFrames = 805306371u)
{
    const quint32 side = 16;
    const auto frameControl = [&](quint32 sequence) -> QByteArray {
        return pngChunk("fcTL", bigEndian(sequence) + bigEndian(side) + bigEndian(side) + bigEndian(0) + bigEndian(0) +
                                    QByteArray("\x00\x01\x00\x0a\x00\x00", 6));
    };
    // Rows of RGBA in one colour each frame.
    const auto frameData = [&](char shade) -> QByteArray {
        QByteArray rows;
        for (quint32 y = 0; y < side; ++y) {
            rows += QByteArray(1, '\0') + QByteArray(int(side) * 4, shade);
        }
        return qCompress(rows).mid(4); // Qt's length prefix off: a zlib stream
    };
    QByteArray png = pngSignature() + pngHeader(side, side, 6) +
                     pngChunk("acTL", bigEndian(announcedFrames) + bigEndian(0)) + frameControl(0) +
                     pngChunk("IDAT", frameData('\x40'));
    quint32 sequence = 1;
    for (const char shade : {'\x80', '\xc0'}) {
        png += frameControl(sequence++);
        png += pngChunk("fdAT", bigEndian(sequence++) + frameData(shade));
    }
    return png + pngChunk("IEND", {});
}

// A GIF whose logical screen is 16 x 16 and whose one frame says 30000 x
// 30000.
inline QByteArray gifFrameBeyondScreen()
{
    return QByteArray("GIF89a", 6) + littleEndian16(16) + littleEndian16(16) + QByteArray(3, '\0') + ',' +
           littleEndian16(0) + littleEndian16(0) + littleEndian16(30000) + littleEndian16(30000) + QByteArray(1, '\0') +
           QByteArray("\x02\x02\x44\x01\x00;", 6);
}

inline QByteArray svgOpening(const QByteArray &size = "width='320' height='240'")
{
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " + size + ">";
}

// One element carrying count attributes (1.6 MB for 100,000).
inline QByteArray svgWithAttributes(int count = 100000)
{
    QByteArray svg = svgOpening() + "<rect width='10' height='10'";
    for (int i = 0; i < count; ++i) {
        svg += " data-a" + QByteArray::number(i) + "='" + QByteArray::number(i % 10) + "'";
    }
    return svg + "/></svg>";
}

// One gradient of stops stops filling rects rectangles (about 525 KB).
inline QByteArray svgGradientOverRects(int stops = 5000, int rects = 4900)
{
    QByteArray svg = svgOpening("width='1400' height='1400'") + "<defs><linearGradient id='g'>";
    for (int i = 0; i < stops; ++i) {
        svg += "<stop offset='" + QByteArray::number(double(i) / stops, 'f', 5) + "' stop-color='#" +
               QByteArray::number(0x100000 + (i * 7919) % 0xefffff, 16) + "'/>";
    }
    svg += "</linearGradient></defs>";
    const int perRow = 70;
    for (int i = 0; i < rects; ++i) {
        svg += "<rect x='" + QByteArray::number((i % perRow) * 20) + "' y='" + QByteArray::number((i / perRow) * 20) +
               "' width='20' height='20' fill='url(#g)'/>";
    }
    return svg + "</svg>";
}

// Text of letters letters along a path of curves curves (140 KB).
inline QByteArray svgTextAlongPath(int letters = 64000, int curves = 6500)
{
    QByteArray path = "M0,100";
    for (int i = 0; i < curves; ++i) {
        path += " q" + QByteArray::number(5) + "," + QByteArray::number(i % 2 ? 40 : -40) + " 10,0";
    }
    QByteArray text;
    for (int i = 0; i < letters; ++i) {
        text += char('a' + i % 26);
    }
    return svgOpening("width='1600' height='200'") + "<defs><path id='p' d='" + path +
           "'/></defs><text font-size='12'><textPath xlink:href='#p'>" + text + "</textPath></text></svg>";
}

// A text of bytes bytes of preserved white space (8 MB).
inline QByteArray svgPreservedWhiteSpace(int bytes = 8 * 1024 * 1024)
{
    return svgOpening() + "<text x='0' y='20' xml:space='preserve'>a" + QByteArray(bytes, ' ') + "b</text></svg>";
}

// Circles drawn in dashes of a fiftieth of a pixel, each dash stroked 300 px
// wide (62,832 dashes a circle, 0.5 to 2 s of cairo's processor time), the
// circles drawn copies times over by <use>: under 2 KB whose 300 drawings
// take minutes on any machine, tens of times a picture's processor bound.
inline QByteArray svgDenseDashes(int circles = 10, int copies = 30)
{
    QByteArray svg = svgOpening("width='400' height='400'") + "<defs><g id='dashes'>";
    for (int i = 0; i < circles; ++i) {
        svg += "<circle cx='200' cy='200' r='" + QByteArray::number(200 - i * 5) +
               "' fill='none' stroke='red' stroke-width='300' stroke-dasharray='0.02'/>";
    }
    svg += "</g></defs>";
    for (int i = 0; i < copies; ++i) {
        svg += "<use xlink:href='#dashes'/>";
    }
    return svg + "</svg>";
}

} // namespace hostilepictures
