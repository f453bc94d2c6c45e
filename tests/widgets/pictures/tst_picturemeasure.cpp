// What a body is by its first bytes: the picture format by signature and the
// size its main header announces, as QImageReader reads it where it reads
// one. A part of the bytes never measures more than the whole, garbage and
// hostile lengths measure safely, and nothing past the first 64 KiB is read.
// A picture document's check by those bytes, as its three readers want it.
#include "tests/support/hostilepictures.h"
#include "widgets/pictures/picturebounds.h"
#include "widgets/pictures/pictureheadercheck.h"
#include "widgets/pictures/picturemeasure.h"

#include <QBuffer>
#include <QDebug>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCodec>
#include <QtEndian>

#include <climits>
#include <utility>

namespace {

// --- Bytes ----------------------------------------------------------------

QByteArray be32(quint32 value)
{
    // The first byte is made a QByteArray so that each + appends a byte; two bare chars would be
    // added as integers. The cast to char keeps the low eight bits of each shift: be32(16000) is
    // 00 00 3e 80.
    return QByteArray(1, char(value >> 24)) + char(value >> 16) + char(value >> 8) + char(value);
}

// Keeps the low 16 bits and drops the rest without a word, so callers pass values up to 65535. A
// JPEG's sides and segment lengths are written with it.
QByteArray be16(quint32 value)
{
    return QByteArray(1, char(value >> 8)) + char(value);
}

QByteArray le16(quint32 value)
{
    return QByteArray(1, char(value)) + char(value >> 8);
}

// Holds 24 bits at most: what lies above them is lost. WebP stores its canvas and frame sides in
// this form, less one.
QByteArray le24(quint32 value)
{
    return le16(value) + char(value >> 16);
}

QByteArray le32(quint32 value)
{
    return le24(value) + char(value >> 24);
}

// A gradient rather than one colour, so that an encoder has something to store. qRgba masks each
// channel to eight bits, so a picture wider than 64 pixels repeats its reds: x of 64 gives 256,
// which becomes 0. With alpha, all pixels are half transparent, which makes an encoder keep the
// channel.
QImage picture(int width, int height, bool alpha = false)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgba(x * 4, y * 4, 90, alpha ? 128 : 255));
        }
    }
    return image;
}

// Gives an empty array where the writer fails, for instance without a plugin for the format, and
// not the bytes written so far. A row built on it then fails by its format instead of measuring
// half a file. A quality of -1 leaves the choice to the writer.
QByteArray encoded(const QImage &image, const char *format, int quality = -1, bool progressive = false)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image) ? buffer.data() : QByteArray();
}

// --- PNG ------------------------------------------------------------------

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // Through uchar because char may be signed: the signature's 0x89 would otherwise widen to
        // 0xffffff89 and flip the upper 24 bits of the sum.
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction makes a mask without a branch: 0 - 1 is all ones and lets the
            // polynomial through, 0 - 0 is zero and leaves just the shift.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// The length counts the data alone while the checksum covers the type and the data, so the two are
// taken from different arrays. A chunk of no data takes 12 bytes: four each for length, type and
// checksum.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type) + data;
    return be32(quint32(data.size())) + body + be32(crc32(body));
}

const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);

// After the sides: eight bits a channel, colour type 6 (RGBA), and zeros for compression, filter
// and interlacing. The literal holds NULs, so its length of 5 is given; without it the array would
// end after the second byte.
QByteArray ihdr(quint32 width, quint32 height)
{
    return pngChunk("IHDR", be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5));
}

// The chunk's order is sides before place, the reverse of a QRect's. The delay is the fraction
// 1/10 of a second, and the two closing zeros are the dispose and blend operations.
QByteArray fctl(quint32 sequence, const QRect &frame)
{
    return pngChunk("fcTL", be32(sequence) + be32(quint32(frame.width())) + be32(quint32(frame.height())) +
                                be32(quint32(frame.x())) + be32(quint32(frame.y())) + be16(1) + be16(10) +
                                QByteArray(2, '\0'));
}

// An APNG whose header says `size` and whose frames cover `frames` (the first
// is the default image); the picture data is filler.
QByteArray apng(const QSize &size, const QList<QRect> &frames, bool controlsAfterData = false)
{
    QByteArray bytes = PngSignature + ihdr(quint32(size.width()), quint32(size.height())) +
                       pngChunk("acTL", be32(quint32(frames.size())) + be32(0));
    // One count runs through the fcTL and fdAT chunks together, as APNG numbers them. Two frames
    // give fcTL 0, IDAT without a number, fcTL 1, fdAT 2. The control is built before its fdAT so
    // that it takes the lower number.
    quint32 sequence = 0;
    for (int index = 0; index < frames.size(); ++index) {
        const QByteArray control = fctl(sequence++, frames.at(index));
        if (index == 0) {
            bytes += controlsAfterData ? pngChunk("IDAT", QByteArray(16, 'x')) + control
                                       : control + pngChunk("IDAT", QByteArray(16, 'x'));
        } else {
            bytes += control + pngChunk("fdAT", be32(sequence++) + QByteArray(16, 'x'));
        }
    }
    return bytes + pngChunk("IEND", {});
}

// --- GIF ------------------------------------------------------------------

QByteArray gifScreen(const QSize &screen)
{
    // Two colours in a global table.
    return QByteArray("GIF89a") + le16(quint32(screen.width())) + le16(quint32(screen.height())) + '\x80' +
           QByteArray(2, '\0') + QByteArray("\0\0\0\xff\xff\xff", 6);
}

// The descriptor's flag byte is zero: no colour table of its own, so the global one of gifScreen
// serves. The LZW bytes 44 01 are read three bits at a time from the low end: 4 (clear), 0 (the
// pixel), 5 (end). One pixel is less than most frames here cover; what matters is the place and
// size the descriptor announces.
QByteArray gifFrame(const QRect &frame)
{
    // A graphic control block, the image descriptor, then LZW data of one
    // pixel (clear, 0, end) in its sub-block.
    return QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8) + ',' + le16(quint32(frame.x())) +
           le16(quint32(frame.y())) + le16(quint32(frame.width())) + le16(quint32(frame.height())) + '\0' +
           QByteArray("\x02\x02\x44\x01\x00", 5);
}

QByteArray gif(const QSize &screen, const QList<QRect> &frames)
{
    QByteArray bytes = gifScreen(screen);
    if (frames.size() > 1) {
        bytes += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    }
    for (const QRect &frame : frames) {
        bytes += gifFrame(frame);
    }
    return bytes + ';';
}

// --- JPEG -----------------------------------------------------------------

// A JPEG that declares its size and holds nothing else.
QByteArray declaredJpeg(quint32 width, quint32 height)
{
    // The frame header stores height before width, the reverse of the parameters. Its length
    // 0x0011 is 17: two for the length itself, one for the precision, four for the sides, one for
    // the count of components and three for each of the three components.
    return QByteArray("\xff\xd8\xff\xc0\x00\x11\x08", 7) + be16(height) + be16(width) +
           QByteArray("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
}

// A comment segment of `length` bytes.
QByteArray comment(int length)
{
    // A segment's length includes its own two bytes, hence the + 2, and must fit 16 bits: 65533 is
    // the longest comment. Two of 40000 bytes take 80008 with their markers, which pushes what
    // follows beyond 64 KiB.
    return QByteArray("\xff\xfe", 2) + be16(quint32(length + 2)) + QByteArray(length, 'c');
}

// `main` with an EXIF segment before its frame header whose thumbnail is a
// JPEG of its own.
QByteArray withExifThumbnail(const QByteArray &main, const QByteArray &thumbnail)
{
    // Twenty bytes: the EXIF name, a big-endian TIFF header and a directory of no entries. The
    // thumbnail follows with start and frame markers of its own, so a reader that searched for a
    // frame header instead of stepping over the segment by its length would find the thumbnail's
    // 160 x 120.
    const QByteArray exif = QByteArray("Exif\0\0MM\0\x2a\0\0\0\x08\0\0\0\0\0\0", 20) + thumbnail;
    return main.left(2) + "\xff\xe1" + be16(quint32(exif.size() + 2)) + exif + main.mid(2);
}

// --- BMP and ICO ----------------------------------------------------------

QByteArray withLittleEndian32(QByteArray bytes, int at, quint32 value)
{
    // Four bytes replace four in the copy passed by value, so the length and every later offset
    // stay. In a BMP with the usual 40-byte header the callers aim at 14 (header size), 18 (width)
    // and 22 (height).
    bytes.replace(at, 4, le32(value));
    return bytes;
}

// An OS/2 bitmap: a 12-byte core header with 16-bit sides, 24 bits a pixel.
QByteArray coreBitmap(int width, int height)
{
    // Rows of a bitmap are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16,
    // a width of 40 needs 120 and takes just that. The data offset of 26 below is the 14-byte file
    // header and the 12-byte core header.
    const int row = (width * 3 + 3) / 4 * 4;
    const QByteArray pixels(row * height, '\x40');
    return QByteArray("BM") + le32(quint32(26 + pixels.size())) + le32(0) + le32(26) + le32(12) + le16(quint32(width)) +
           le16(quint32(height)) + le16(1) + le16(24) + pixels;
}

// One picture of an icon. The directory's sides are written as given and never compared with the
// data, so a row can make them disagree: a directory of 0 x 0 over a 16 x 16 bitmap is expected to
// measure 256 x 256.
struct IconEntry
{
    int directoryWidth; // 0 for 256 and more
    int directoryHeight;
    QByteArray data;
};

// Type 1 is an icon and 2 a cursor. In a cursor the two words written as 1 and 32 stand where the
// hotspot is kept, not planes and depth.
QByteArray icon(const QList<IconEntry> &entries, int type = 1)
{
    QByteArray bytes = le16(0) + le16(quint32(type)) + le16(quint32(entries.size()));
    // The data starts behind the 6-byte header and 16 bytes for each entry: at 22 for one icon, at
    // 38 for two. It then moves on by each entry's size, in the order the data is appended.
    quint32 offset = quint32(6 + 16 * entries.size());
    QByteArray data;
    for (const IconEntry &entry : entries) {
        bytes += char(entry.directoryWidth) + QByteArray(1, char(entry.directoryHeight)) + QByteArray(2, '\0') +
                 le16(1) + le16(32) + le32(quint32(entry.data.size())) + le32(offset);
        offset += quint32(entry.data.size());
        data += entry.data;
    }
    return bytes + data;
}

// The bitmap (header, colours, mask) of the one entry of an ICO Qt wrote.
QByteArray iconBitmap(const QSize &size)
{
    // The picture's offset is the last field of the first directory entry: 6 bytes of header and
    // 12 into the entry make 18. Everything from there on belongs to the one entry.
    const QByteArray ico = encoded(picture(size.width(), size.height()), "ICO");
    return ico.mid(int(qFromLittleEndian<quint32>(ico.constData() + 18)));
}

// --- WebP -----------------------------------------------------------------

QByteArray riffChunk(const char *fourCc, const QByteArray &data)
{
    // Chunks start at even offsets: data of odd length gets a zero byte behind it which the length
    // does not count. Five bytes are announced as 5 and take 6.
    return QByteArray(fourCc, 4) + le32(quint32(data.size())) + data + (data.size() % 2 ? QByteArray(1, '\0') : "");
}

QByteArray riffWebp(const QByteArray &chunks)
{
    // The length covers the four letters WEBP and the chunks, but not the RIFF tag and the length
    // field before them: the total less 8.
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WEBP" + chunks;
}

// The bitstream chunk (VP8 or VP8L) of a still WebP Qt wrote.
QByteArray webpBitstream(const QByteArray &webp)
{
    // Skips RIFF, the length and WEBP, four bytes each. All that follows is returned, which is one
    // chunk as long as the picture was written in the simple form.
    return webp.mid(12);
}

QByteArray vp8x(quint8 flags, quint32 canvasWidth, quint32 canvasHeight)
{
    // The sides are stored less one, so a canvas of 2^24 becomes 0xffffff and just fits the 24
    // bits.
    return riffChunk("VP8X",
                     QByteArray(1, char(flags)) + QByteArray(3, '\0') + le24(canvasWidth - 1) + le24(canvasHeight - 1));
}

QByteArray anmf(const QPoint &offset, const QSize &size, const QByteArray &bitstream)
{
    // Offsets are stored halved, so an odd one would be rounded down to the even one before it.
    // The sides are stored less one, the duration is 100 ms, and the single zero is the frame's
    // flag byte.
    return riffChunk("ANMF", le24(quint32(offset.x() / 2)) + le24(quint32(offset.y() / 2)) +
                                 le24(quint32(size.width() - 1)) + le24(quint32(size.height() - 1)) + le24(100) + '\0' +
                                 bitstream);
}

// --- SVG ------------------------------------------------------------------

QByteArray svg(const QByteArray &attributes, const QByteArray &prolog = {},
               const QByteArray &content = "<rect width=\"4\" height=\"4\"/>")
{
    return prolog + "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attributes + ">" + content + "</svg>";
}

QSize readerSize(const QByteArray &bytes)
{
    // QBuffer takes a pointer to an array it may write, so the const argument is copied. The
    // reader is given no format and finds it by the content; where it can read no size it returns
    // an invalid one.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.size();
}

// One input and what is expected of it. An empty size means an invalid one: with a format beside
// it, the kind is recognised but no size can be told. readerAgrees counts for nothing in a row of
// invalid size, since measures() then skips the reader.
struct Row
{
    const char *name;
    QByteArray bytes;
    QByteArray format;
    QSize size;
    // QImageReader reads the same size.
    bool readerAgrees;
};

// Used three times over: a row added here is compared in measures(), cut at its lengths by
// partsNeverExceedTheWhole() and changed at random by garbageIsSafe(). It has to hold in all
// three.
QList<Row> rows()
{
    const QByteArray png = encoded(picture(64, 48), "PNG");
    const QByteArray jpeg = encoded(picture(64, 48), "JPEG", 80);
    const QByteArray progressive = encoded(picture(64, 48), "JPEG", 80, true);
    const QByteArray bmp = encoded(picture(64, 48), "BMP");
    const QByteArray lossy = encoded(picture(64, 48), "WEBP", 80);
    // Qt's WebP writer turns lossless at a quality of 100, so this gives the VP8L form and the 80
    // above it the VP8 form.
    const QByteArray lossless = encoded(picture(64, 48), "WEBP", 100);
    const QByteArray alpha = encoded(picture(64, 48, true), "WEBP", 80);
    // A size announced with no pixels behind it. Its mid(2), without the start marker, is spliced
    // after other segments below to place a frame header where a row needs one.
    const QByteArray sof = declaredJpeg(16000, 16000);

    // Some expected sizes follow from arithmetic. A BMP height of -2^31 has no positive int, so it
    // measures INT_MAX. A WebP chunk length of 2^32 - 1 must not wrap round when added to a
    // position, or the bitstream after it would be found. A JPEG height of 0 announces no size, as
    // the height may come after the scan.
    return {
        // PNG
        {"png", png, "png", {64, 48}, true},
        {"apng of one frame", apng({100, 80}, {{0, 0, 100, 80}}), "png", {100, 80}, true},
        {"png: header only", PngSignature + ihdr(16000, 16000), "png", {16000, 16000}, false},
        {"png: not opening with its header", PngSignature + pngChunk("tEXt", "a") + ihdr(10, 10), "png", {}, false},
        {"png: zero width", PngSignature + ihdr(0, 10), "png", {}, true},

        // JPEG
        {"jpeg", jpeg, "jpeg", {64, 48}, true},
        {"jpeg: progressive", progressive, "jpeg", {64, 48}, true},
        {"jpeg: an EXIF thumbnail before the frame header",
         withExifThumbnail(jpeg, encoded(picture(160, 120), "JPEG")),
         "jpeg",
         {64, 48},
         true},
        {"jpeg: a declared size and no data", sof, "jpeg", {16000, 16000}, false},
        {"jpeg: bytes before the first marker (Qt's reader)",
         jpeg.left(2) + "junkjunk" + jpeg.mid(2),
         "jpeg",
         {64, 48},
         true},
        {"jpeg: fill bytes and restart markers",
         sof.left(2) + "\xff\xff\xff\xd0\xff\x01" + sof.mid(2),
         "jpeg",
         {16000, 16000},
         false},
        {"jpeg: a height given later", declaredJpeg(100, 0), "jpeg", {}, true},
        {"jpeg: the scan before any frame header",
         QByteArray("\xff\xd8\xff\xda\x00\x02", 6) + sof.mid(2),
         "jpeg",
         {},
         true},
        {"jpeg: a segment length below 2", QByteArray("\xff\xd8\xff\xe0\x00\x01", 6) + sof.mid(2), "jpeg", {}, true},
        {"jpeg: a second frame header (libjpeg refuses it)",
         declaredJpeg(64, 48) + sof.mid(2),
         "jpeg",
         {64, 48},
         false},
        {"jpeg: a second picture after the first", jpeg + sof, "jpeg", {64, 48}, true},
        {"jpeg: signature only", "\xff\xd8", "jpeg", {}, true},
        {"jpeg: a frame header beyond the first 64 KiB",
         jpeg.left(2) + comment(40000) + comment(40000) + jpeg.mid(2),
         "jpeg",
         {},
         false},

        // GIF
        {"gif", gif({40, 30}, {{0, 0, 40, 30}}), "gif", {40, 30}, true},
        {"gif: a colour table beyond the bytes",
         QByteArray("GIF87a\x10\x00\x10\x00\x87\x00\x00", 13),
         "gif",
         {16, 16},
         false},
        {"gif: screen only", QByteArray("GIF89a\x00\x00\x00\x00\x00\x00\x00", 13), "gif", {}, false},

        // BMP
        {"bmp", bmp, "bmp", {64, 48}, true},
        {"bmp: top-down", withLittleEndian32(bmp, 22, quint32(-48)), "bmp", {64, 48}, false},
        {"bmp: core header", coreBitmap(40, 30), "bmp", {40, 30}, true},
        {"bmp: negative width", withLittleEndian32(bmp, 18, quint32(-64)), "bmp", {}, false},
        {"bmp: height of INT_MIN", withLittleEndian32(bmp, 22, 0x80000000u), "bmp", {64, INT_MAX}, false},
        {"bmp: zero height", withLittleEndian32(bmp, 22, 0), "bmp", {}, false},
        {"bmp: header size 8", withLittleEndian32(bmp, 14, 8), "bmp", {}, false},

        // ICO and CUR
        {"ico", encoded(picture(32, 32), "ICO"), "ico", {32, 32}, true},
        {"cur", icon({{48, 16, iconBitmap({48, 16})}}, 2), "cur", {48, 16}, false},
        {"ico: 0 in the directory is 256", icon({{0, 0, iconBitmap({16, 16})}}), "ico", {256, 256}, false},
        {"ico: data beyond the bytes", icon({{24, 24, {}}}).replace(18, 4, le32(0xfffffff0u)), "ico", {24, 24}, false},
        {"ico: no entries", le16(0) + le16(1) + le16(0), "ico", {}, false},

        // WebP
        {"webp: lossy", lossy, "webp", {64, 48}, true},
        {"webp: lossless", lossless, "webp", {64, 48}, true},
        {"webp: extended, with alpha", alpha, "webp", {64, 48}, true},
        {"webp: canvas at its maximum", riffWebp(vp8x(0, 1u << 24, 1u << 24)), "webp", {1 << 24, 1 << 24}, false},
        {"webp: a RIFF length that lies", lossless.left(4) + le32(4) + lossless.mid(8), "webp", {64, 48}, false},
        {"webp: a chunk length of 2^32 - 1",
         riffWebp(QByteArray("JUNK") + le32(0xffffffffu) + webpBitstream(lossless)),
         "webp",
         {},
         false},

        // SVG
        {"svg: px sizes", svg("width=\"300px\" height=\"200\""), "svg", {}, true},
        {"svg: viewBox only", svg("viewBox=\"0 0 640 480\""), "svg", {}, true},
        {"svg: after a BOM, declaration, comment and DOCTYPE",
         svg("width=\"120\" height=\"80\"",
             "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n"
             "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
             "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"),
         "svg",
         {},
         true},
        {"svg: a DOCTYPE whose subset holds '>' and ']'",
         svg("width=\"12\" height=\"8\"", "<!DOCTYPE svg [ <!ENTITY a \"]>\"> <!-- ]> --> ]>"),
         "svg",
         {},
         true},
        {"svg: a prefixed root",
         "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"/>",
         "svg",
         {},
         false},
        {"svg: UTF-16 with its byte order mark",
         QTextCodec::codecForName("UTF-16LE")
             ->fromUnicode(QStringLiteral("\xfeff") + QString::fromLatin1(svg("width=\"70\" height=\"50\""))),
         "svg",
         {},
         false},
        {"svg: start tag cut", "<svg width=\"10\" height=\"10\"", "svg", {}, false},
        {"svg: inside HTML", "<html><body>" + svg("width=\"10\" height=\"10\"") + "</body></html>", "", {}, false},
        {"svg: not the root's name", "<svgx width=\"10\" height=\"10\"/>", "", {}, false},

        // Not pictures the engine decodes
        {"nothing", "", "", {}, false},
        {"signature cut", "GIF8", "", {}, false},
        {"tiff", QByteArray("II*\0\x08\0\0\0", 8), "", {}, false},
        {"ppm", "P6\n4 4\n255\n", "", {}, false},
        {"text", "hello, picture", "", {}, false},
        {"json", "{\"width\": 16000}", "", {}, false},
        {"gzip", QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8), "", {}, false},
    };
}

// An invalid part fits in anything, since a cut file may tell nothing yet. A part with a size
// needs a whole with one: a prefix that measures 64 x 48 fails against a whole that is refused.
bool within(const QSize &part, const QSize &whole)
{
    return !part.isValid() || (whole.isValid() && part.width() <= whole.width() && part.height() <= whole.height());
}

// What every measure must be, whatever the bytes.
void checkSane(const PictureMeasure &measure)
{
    // A format the measure learns to name has to be added here too, or each check of it fails. The
    // empty name stands for no picture. The list is static because this runs for many thousands of
    // prefixes.
    static const QList<QByteArray> formats = {"", "png", "jpeg", "gif", "bmp", "ico", "cur", "webp", "svg"};
    QVERIFY2(formats.contains(measure.format), measure.format.constData());
    // QSize calls a side of 0 valid, so the sides are compared with 0 as well: a valid size here
    // is one with pixels in it.
    QVERIFY(!measure.size.isValid() || (measure.size.width() > 0 && measure.size.height() > 0));
    QVERIFY(!measure.size.isValid() || measure.isPicture());
    // A pending root is the state before a format is known, so the two exclude each other.
    QVERIFY(!measure.rootPending || !measure.isPicture());
}

// The measure of parts of `bytes` (every length up to `everyByteUpTo`, then
// spaced out) against the whole's.
void checkParts(const QByteArray &bytes, int everyByteUpTo = 1024)
{
    const PictureMeasure whole = PictureMeasure::of(bytes);
    // With the default, lengths 0 to 1024 are measured one by one, then 1061, 1098 and so on.
    // Headers mostly lie in the dense part; the wide steps keep an input of 80 KB to a few
    // thousand measures.
    for (int length = 0; length <= bytes.size(); length += length < everyByteUpTo ? 1 : 37) {
        const PictureMeasure part = PictureMeasure::of(bytes.left(length));
        checkSane(part);
        // A failed QVERIFY leaves the function it stands in, here checkSane(), and not its caller.
        // Without this the loop would go on and report the same failure for length after length.
        if (QTest::currentTestFailed()) {
            return;
        }
        // Too few bytes may name no format yet, but they must not name a different one from the
        // whole: what was told at the first bytes is never taken back.
        QVERIFY2(part.format.isEmpty() || part.format == whole.format, qPrintable(QString::number(length)));
        QVERIFY2(within(part.size, whole.size), qPrintable(QString::number(length)));
    }
}

} // namespace

// Qt Test runs each private slot by name, calling the slot with the same name and _data first and
// then the test once for each of its rows. A table slot renamed alone would leave its test without
// data.
class Tst_picturemeasure : public QObject
{
    Q_OBJECT

private slots:
    void measures_data();
    void measures();
    void partsNeverExceedTheWhole_data();
    void partsNeverExceedTheWhole();
    void garbageIsSafe();
    void readsOnlyItsFirstBytes_data();
    void readsOnlyItsFirstBytes();
    void aDocumentIsCheckedByItsHeader_data();
    void aDocumentIsCheckedByItsHeader();
};

void Tst_picturemeasure::measures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("readerAgrees");
    for (const Row &row : rows()) {
        QTest::newRow(row.name) << row.bytes << row.format << row.size << row.readerAgrees;
    }
}

void Tst_picturemeasure::measures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(bool, readerAgrees);

    const PictureMeasure measure = PictureMeasure::of(bytes);
    QCOMPARE(measure.format, format);
    QCOMPARE(measure.size, size);
    QCOMPARE(measure.isSvg(), format == "svg");
    // A row of invalid size has nothing to compare: the reader may well measure there what this
    // measure leaves untold, as with the sizes of an SVG.
    if (readerAgrees && size.isValid()) {
        QCOMPARE(readerSize(bytes), size);
    }
}

void Tst_picturemeasure::partsNeverExceedTheWhole_data()
{
    // The same table and columns; this test fetches the bytes and ignores the expected values,
    // comparing each input with itself.
    measures_data();
}

void Tst_picturemeasure::partsNeverExceedTheWhole()
{
    QFETCH(QByteArray, bytes);
    checkParts(bytes);
}

void Tst_picturemeasure::garbageIsSafe()
{
    // Random bytes, alone and after each signature, and the table's pictures
    // with bytes changed, cut or repeated: a sane measure, and no part of
    // them measuring more than they do.
    QRandomGenerator random(20240611);
    // Takes the generator by reference, so that these draws and those below come from one sequence
    // with a fixed seed and a failure comes back on the next run. A draw added anywhere changes
    // the inputs after it.
    const auto randomBytes = [&random](int count) {
        QByteArray bytes(count, '\0');
        for (char &byte : bytes) {
            byte = char(random.bounded(256));
        }
        return bytes;
    };
    // Openings that lead a reader past its first test into the code behind it, the last two into
    // an open start tag and an open DOCTYPE subset. Those holding NULs are given their length, or
    // they would end at the first one.
    const QList<QByteArray> signatures = {PngSignature,
                                          "GIF89a",
                                          QByteArray("\0\0\1\0", 4),
                                          QByteArray("\0\0\2\0", 4),
                                          "\xff\xd8\xff",
                                          QByteArray("RIFF\0\0\0\0WEBP", 12),
                                          "BM",
                                          "<svg ",
                                          "<?xml version=\"1.0\"?><!DOCTYPE svg ["};
    QList<QByteArray> inputs;
    // Each round gives ten inputs, one without a signature and nine with, so 2000 in all, with 0
    // to 299 random bytes.
    for (int round = 0; round < 200; ++round) {
        inputs << randomBytes(int(random.bounded(300)));
        for (const QByteArray &signature : signatures) {
            inputs << signature + randomBytes(int(random.bounded(300)));
        }
    }
    for (const Row &row : rows()) {
        // An empty row is passed over: there is no byte in it to change, and the draws below need
        // a size above 0. Each other row gives 120 inputs, three a round.
        for (int round = 0; round < 40 && !row.bytes.isEmpty(); ++round) {
            QByteArray bytes = row.bytes;
            const int changes = 1 + int(random.bounded(8));
            for (int change = 0; change < changes; ++change) {
                bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
            }
            // Small values where lengths and sides are read.
            const int at = int(random.bounded(bytes.size()));
            // Either any 32-bit value in little-endian order or 0 to 39 in big-endian order, so
            // both kinds of format meet huge and tiny fields. Within the last three bytes the
            // replacement reaches past the end and the input grows by up to three.
            bytes.replace(at, 4, random.bounded(2) ? le32(random.generate()) : be32(random.bounded(40)));
            // Whole, cut at a random length, and followed by its own bytes from the ninth on. For
            // a PNG that is a second run of chunks without the signature between.
            inputs << bytes << bytes.left(int(random.bounded(bytes.size()))) << bytes + bytes.mid(8);
        }
    }
    for (const QByteArray &bytes : qAsConst(inputs)) {
        checkSane(PictureMeasure::of(bytes));
        // Bounded on both sides to keep the run short: 65 prefixes one by one and 14 wider steps
        // make at most 79 measures an input.
        checkParts(bytes.left(600), 64);
        if (QTest::currentTestFailed()) {
            // The inputs exist only in memory, so the failing one is printed in hex to be tried
            // alone.
            qWarning().noquote() << "input:" << bytes.toHex();
            return;
        }
    }
}

void Tst_picturemeasure::readsOnlyItsFirstBytes_data()
{
    // Structures of several MiB made of the smallest units each format
    // has: what lies past the first 64 KiB is never read, so each measures
    // as its first 64 KiB do, at once.
    constexpr int Bytes = 8 << 20;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("format");

    QByteArray png = PngSignature + ihdr(10, 10);
    const QByteArray emptyChunk = pngChunk("tEXt", {});
    // Twelve bytes a chunk make some 700,000 of them, so a reader that walked the whole would show
    // in the time measured.
    while (png.size() < Bytes) {
        png += emptyChunk;
    }
    QTest::newRow("png: empty chunks") << png << QByteArray("png");

    // An image descriptor of 10 x 10 at the origin with its code size, left open: the loop then
    // adds sub-blocks of a single byte, the shortest that do not end the data.
    QByteArray frameBlocks = gifScreen({10, 10}) + QByteArray(",\0\0\0\0\x0a\0\x0a\0\0\x02", 11);
    while (frameBlocks.size() < Bytes) {
        frameBlocks += "\x01z";
    }
    QTest::newRow("gif: one-byte sub-blocks")
        << QByteArray(frameBlocks + QByteArray(1, '\0') + ';') << QByteArray("gif");

    QByteArray extensions = gifScreen({10, 10});
    while (extensions.size() < Bytes) {
        extensions += QByteArray("\x21\xfe\x01z\x00", 5);
    }
    QTest::newRow("gif: comments") << QByteArray(extensions + ';') << QByteArray("gif");

    QByteArray segments("\xff\xd8", 2);
    while (segments.size() < Bytes) {
        // A length of 2 counts only itself: the smallest step a reader can take from marker to
        // marker.
        segments += QByteArray("\xff\xfe\x00\x02", 4);
    }
    // The start marker is dropped from the declared JPEG, as the array has one already. Its size
    // lies beyond 8 MiB, so the test expects the format and no more than the prefix tells.
    QTest::newRow("jpeg: empty segments") << QByteArray(segments + declaredJpeg(10, 10).mid(2)) << QByteArray("jpeg");
    QTest::newRow("jpeg: no marker before the frame header")
        << QByteArray(QByteArray("\xff\xd8", 2) + QByteArray(Bytes, 'z') + declaredJpeg(10, 10).mid(2))
        << QByteArray("jpeg");

    const QByteArray icoPng = encoded(picture(8, 8), "PNG");
    // (Appended whole: a QStringBuilder appended reserves the exact size,
    // copying the array every time.)
    const QByteArray entry =
        QByteArray("\x08\x08\0\0", 4) + le16(1) + le16(32) + le32(quint32(icoPng.size())) + le32(6 + 16 * 65535);
    // 65535 is the most the 16-bit count can hold. The directory then takes 1,048,566 bytes, which
    // is the offset every entry names, so the picture itself lies far past the first 64 KiB and
    // about 4,095 entries lie within them.
    QByteArray ico = le16(0) + le16(1) + le16(65535);
    for (int index = 0; index < 65535; ++index) {
        ico += entry;
    }
    QTest::newRow("ico: every entry at one picture") << QByteArray(ico + icoPng) << QByteArray("ico");

    // The RIFF length is written for no chunks and stays 4 while chunks are appended. This relies
    // on the measure not stopping at that length, which the row of a length that lies checks as
    // well.
    QByteArray junk = riffWebp({});
    while (junk.size() < Bytes) {
        junk += riffChunk("JUNK", {});
    }
    junk += webpBitstream(encoded(picture(8, 8), "WEBP", 100));
    QTest::newRow("webp: empty chunks") << junk << QByteArray("webp");

    QByteArray frames = riffWebp(vp8x(0x02, 10, 10));
    const QByteArray smallFrame = anmf({0, 0}, {10, 10}, riffChunk("JUNK", {}));
    while (frames.size() < Bytes) {
        frames += smallFrame;
    }
    QTest::newRow("webp: empty frames") << frames << QByteArray("webp");

    // Each unit holds ]> inside a quoted value and inside a comment, so a search for the first ]>
    // would end the subset too early and take the markup after it for the root.
    QByteArray subset("<!DOCTYPE svg [");
    while (subset.size() < Bytes) {
        subset += "<!ENTITY a \"]>\"><!-- ]> --><?p ?>";
    }
    // The root comes past the first 64 KiB: no SVG by its first bytes.
    QTest::newRow("svg: a DOCTYPE's subset") << svg("width=\"1\" height=\"1\"", subset + "]>") << QByteArray();

    QByteArray comments;
    while (comments.size() < Bytes) {
        comments += "<!-- - -->\n";
    }
    QTest::newRow("svg: comments") << svg("width=\"1\" height=\"1\"", comments) << QByteArray();

    // Unlike the two rows before it, the root's name stands in the first bytes, so this is an SVG
    // although its start tag does not end within the prefix.
    QByteArray attributes;
    while (attributes.size() < Bytes) {
        attributes += "a='' ";
    }
    QTest::newRow("svg: attributes") << svg(attributes + "width=\"1\" height=\"1\"") << QByteArray("svg");
}

void Tst_picturemeasure::readsOnlyItsFirstBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, format);

    QElapsedTimer timer;
    timer.start();
    const PictureMeasure measure = PictureMeasure::of(bytes);
    // Read before the prefix is measured, so that the bound covers the large input alone.
    const qint64 elapsed = timer.elapsed();
    const PictureMeasure prefix = PictureMeasure::of(bytes.left(PictureMeasure::PrefixBytes));
    QCOMPARE(measure.format, format);
    QCOMPARE(measure.format, prefix.format);
    // The table gives no size: whatever the prefix measures is what the whole must, which shows
    // that nothing beyond it was used.
    QCOMPARE(measure.size, prefix.size);
    QCOMPARE(measure.rootPending, prefix.rootPending);
    // A millisecond on a desktop; the bound leaves room for a sanitizer
    // build on a busy machine.
    QVERIFY2(elapsed < 500, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

// A document's first bytes, as a slide, a window and a courseware card
// check them: what they announce beyond the bounds is refused whatever is
// wanted; bytes that are no picture are the program's to judge where any
// bytes go, refused where a picture or a thumbnail is wanted, except markup
// whose root element comes later, which may be an SVG's (never a
// thumbnail's); a thumbnail is a JPEG or a PNG. A compressed document is
// judged by what its first bytes inflate to, as the picture program draws it.
void Tst_picturemeasure::aDocumentIsCheckedByItsHeader_data()
{
    QTest::addColumn<QByteArray>("first");
    // The length of the whole document, of which the column before holds the start. The check can
    // tell from it whether more bytes are to come.
    QTest::addColumn<qint64>("totalBytes");
    // The enum travels as an int, as a test column needs a type Qt's meta-type system knows; the
    // test casts it back.
    QTest::addColumn<int>("wanted");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("noPicture");
    using Wanted = PictureHeaderCheck::Wanted;
    const QByteArray png = encoded(picture(8, 8), "png");
    const QByteArray hugePng = PngSignature + ihdr(20000, 20000);
    // Made by the function that words the refusal, so the rows keep up when its text or the bounds
    // change.
    const QString hugeExcess = picturebounds::excess(hugePng.size(), QSize(20000, 20000));
    const QByteArray text("a note, not a picture");
    const QByteArray prolog("<?xml version=\"1.0\"?>\n<!-- a comment whose end comes later");
    const QByteArray gifBytes = gif(QSize(8, 8), {QRect(0, 0, 8, 8)});
    const QString noPicture = QStringLiteral("no picture by its first bytes");
    // A compressed SVG is one by what its first bytes inflate to, as
    // the program draws it; a compressed PNG, a compressed SVGZ or a
    // bomb of zeros is none (and inflates no further than the prefix).
    const QByteArray svgMarkup = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>";
    const QByteArray svgz = hostilepictures::gzipped(svgMarkup);
    const QString svgForThumbnail = QStringLiteral("a picture in svg, not a thumbnail's JPEG or PNG");
    // Random letters barely compress: 200,000 of 26 kinds keep well over 100 KB. The first 4096
    // compressed bytes therefore inflate to part of the comment, with the root still to come.
    // Letters alone cannot form the -- that would end it.
    QRandomGenerator noise(3);
    QByteArray comment;
    for (int i = 0; i < 200000; ++i) {
        comment += char('a' + noise.bounded(26));
    }
    const QByteArray longProlog = hostilepictures::gzipped("<!--" + comment + "-->" + svgMarkup);
    const QByteArray compressedPng = hostilepictures::gzipped(png);
    const QByteArray twice = hostilepictures::gzipped(svgz);
    const QByteArray bomb = hostilepictures::svgzInflatingTo(16 * 1024 * 1024).left(PictureMeasure::PrefixBytes);
    for (const auto &[name, wanted] :
         {std::pair{"any bytes", Wanted::AnyBytes}, std::pair{"a picture", Wanted::Picture},
          std::pair{"a thumbnail", Wanted::Thumbnail}}) {
        // A structured binding cannot be captured by name in C++17, hence the copy into a variable
        // of the same name. The return type is spelt out so that a finished array comes back and
        // not an expression pointing at temporaries.
        const auto rowName = [name = name](const char *what) -> QByteArray { return QByteArray(what) + ", " + name; };
        const bool any = wanted == Wanted::AnyBytes;
        QTest::newRow(rowName("a PNG").constData()) << png << qint64(png.size()) << int(wanted) << QString() << false;
        QTest::newRow(rowName("a PNG beyond the pixels").constData())
            << hugePng << qint64(hugePng.size()) << int(wanted) << hugeExcess << false;
        // The PNG of the first row again, with just the announced total raised to one byte over
        // the maximum: the bound is judged by the total and not by the bytes at hand.
        QTest::newRow(rowName("a PNG beyond the bytes").constData())
            << png << picturebounds::MaximumBytes + 1 << int(wanted)
            << picturebounds::excess(picturebounds::MaximumBytes + 1, QSize(8, 8)) << false;
        // noPicture goes with a refusal. Where any bytes will do, the text passes and the flag
        // stays false, though it is no picture there either.
        QTest::newRow(rowName("text").constData())
            << text << qint64(text.size()) << int(wanted) << (any ? QString() : noPicture) << !any;
        // This row and the next give the same bytes and differ in the total. With 1000 bytes to
        // come the root may still follow, so a picture is not refused; with nothing to come it is.
        QTest::newRow(rowName("markup, its root later").constData())
            << prolog << qint64(prolog.size() + 1000) << int(wanted)
            << (wanted == Wanted::Thumbnail ? noPicture : QString()) << (wanted == Wanted::Thumbnail);
        QTest::newRow(rowName("markup, all of it rootless").constData())
            << prolog << qint64(prolog.size()) << int(wanted) << (any ? QString() : noPicture) << !any;
        // Recognised as a picture, so a thumbnail is refused for its kind and noPicture stays
        // false, unlike the row below whose root is not yet seen.
        QTest::newRow(rowName("an SVGZ").constData())
            << svgz << qint64(svgz.size()) << int(wanted) << (wanted == Wanted::Thumbnail ? svgForThumbnail : QString())
            << false;
        QTest::newRow(rowName("an SVGZ's first bytes, its root later").constData())
            << longProlog.left(4096) << qint64(longProlog.size()) << int(wanted)
            << (wanted == Wanted::Thumbnail ? noPicture : QString()) << (wanted == Wanted::Thumbnail);
        // Each is gzip whose first inflation gives no SVG: a PNG, another gzip, or zeros. They are
        // expected to fare just as the plain text does.
        for (const auto &[what, bytes] :
             {std::pair{"a compressed PNG", compressedPng}, std::pair{"an SVGZ compressed twice", twice},
              std::pair{"a bomb of 300 MB of zeros", bomb}}) {
            QTest::newRow(rowName(what).constData())
                << bytes << qint64(bytes.size()) << int(wanted) << (any ? QString() : noPicture) << !any;
        }
        QTest::newRow(rowName("a GIF").constData())
            << gifBytes << qint64(gifBytes.size()) << int(wanted)
            << (wanted == Wanted::Thumbnail ? QStringLiteral("a picture in gif, not a thumbnail's JPEG or PNG")
                                            : QString())
            << false;
    }
}

void Tst_picturemeasure::aDocumentIsCheckedByItsHeader()
{
    QFETCH(QByteArray, first);
    QFETCH(qint64, totalBytes);
    QFETCH(int, wanted);
    QFETCH(QString, refusal);
    QFETCH(bool, noPicture);
    const PictureHeaderCheck check =
        PictureHeaderCheck::of(first, totalBytes, static_cast<PictureHeaderCheck::Wanted>(wanted));
    // Compared word for word, empty where the document passes, so that a refusal for the wrong
    // reason fails too.
    QCOMPARE(check.refusal, refusal);
    QCOMPARE(check.noPicture, noPicture);
}

// Runs under a QCoreApplication: QImage and its readers need no display, so the test runs on a
// machine without one.
QTEST_GUILESS_MAIN(Tst_picturemeasure)
#include "tst_picturemeasure.moc"
