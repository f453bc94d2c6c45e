// What the web engine decodes from a picture's bytes, read from its headers:
// the format by signature and the largest size any frame, entry or
// declaration makes it decode, where QImageReader tells only the header's.
// A part of the bytes never measures more than the whole, garbage and
// hostile lengths measure safely, and the cost stays linear in the bytes.
#include "widgets/picturemeasure.h"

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

namespace {

// --- Bytes ----------------------------------------------------------------

QByteArray be32(quint32 value)
{
    // Highest byte first: 0x01020304 becomes 01 02 03 04. Starting from a QByteArray matters,
    // because adding plain chars would be integer arithmetic rather than joining bytes.
    return QByteArray(1, char(value >> 24)) + char(value >> 16) + char(value >> 8) + char(value);
}

// Keeps the low 16 bits and drops the rest, so 0x1234 becomes 12 34. Callers keep their values
// within 65535.
QByteArray be16(quint32 value)
{
    return QByteArray(1, char(value >> 8)) + char(value);
}

QByteArray le16(quint32 value)
{
    return QByteArray(1, char(value)) + char(value >> 8);
}

// WebP stores canvas and frame sides in three bytes. The helper extends le16(), so 0x010203
// becomes 03 02 01, and bits above the 24th are dropped.
QByteArray le24(quint32 value)
{
    return le16(value) + char(value >> 16);
}

QByteArray le32(quint32 value)
{
    return le24(value) + char(value >> 24);
}

QImage picture(int width, int height, bool alpha = false)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A gradient rather than one flat colour. qRgba() masks each channel to 8 bits, so
            // widths above 64 simply wrap round. Alpha is 128 when asked for, so the picture is
            // truly translucent and an encoder has to keep the channel.
            image.setPixel(x, y, qRgba(x * 4, y * 4, 90, alpha ? 128 : 255));
        }
    }
    return image;
}

// Returns an empty array when writing fails, for instance when no plugin writes the format.
// Quality -1 leaves the choice to the plugin.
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
    // The CRC-32 that PNG chunks end with, worked out bit by bit without a table: it starts from
    // all ones and is inverted at the end.
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// The length counts the data alone while the checksum covers type and data. A chunk with no data
// is therefore 12 bytes: length, type and checksum, four each.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type) + data;
    return be32(quint32(data.size())) + body + be32(crc32(body));
}

const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);

QByteArray ihdr(quint32 width, quint32 height)
{
    // After the two sides come bit depth 8, colour type 6 (RGBA), then compression, filter and
    // interlace, all 0. The length is given explicitly because the literal contains zero bytes.
    return pngChunk("IHDR", be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5));
}

// Width and height come before x and y in this chunk. The delay is 1/10 of a second, and the last
// two bytes are the dispose and blend modes, both 0.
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
    // Frame controls and later frames' data draw on one sequence. With two frames the numbers run
    // 0 for the first control, 1 for the second and 2 for its fdAT; the IDAT has none.
    quint32 sequence = 0;
    for (int index = 0; index < frames.size(); ++index) {
        const QByteArray control = fctl(sequence++, frames.at(index));
        // The first frame's pixels are the ordinary IDAT, which a reader without APNG support
        // shows too. controlsAfterData puts the control behind it, so a walk that stops at the
        // image data would miss it.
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

// The result is 23 bytes: 8 of control block, 10 of image descriptor and 5 of data. rows() cuts
// one after 18 bytes, where the descriptor is complete and the picture data has not begun.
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
    // The looping extension is added when there is something to loop; its count of 0 means for
    // ever.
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
    // A start marker and a baseline frame header, in which height comes before width. The stated
    // length 0x11 is 17: 2 for itself, 1 for precision, 4 for the sides and 10 for the three
    // components.
    return QByteArray("\xff\xd8\xff\xc0\x00\x11\x08", 7) + be16(height) + be16(width) +
           QByteArray("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
}

// `main` with an EXIF segment before its frame header whose thumbnail is a
// JPEG of its own.
QByteArray withExifThumbnail(const QByteArray &main, const QByteArray &thumbnail)
{
    // The TIFF header is big-endian and its directory has no entries, so the thumbnail simply
    // follows as loose bytes. A search for frame headers that ignored segment lengths would find
    // the thumbnail's first.
    const QByteArray exif = QByteArray("Exif\0\0MM\0\x2a\0\0\0\x08\0\0\0\0\0\0", 20) + thumbnail;
    // The segment goes right behind the two-byte start marker. Its length includes the length
    // field itself, hence the + 2, and must fit 16 bits, so the thumbnail has to stay below 64
    // KiB.
    return main.left(2) + "\xff\xe1" + be16(quint32(exif.size() + 2)) + exif + main.mid(2);
}

// --- BMP and ICO ----------------------------------------------------------

QByteArray withLittleEndian32(QByteArray bytes, int at, quint32 value)
{
    // Overwrites four bytes in place and keeps the size. The array is taken by value, so one
    // encoded picture can serve several altered rows.
    bytes.replace(at, 4, le32(value));
    return bytes;
}

// An OS/2 bitmap: a 12-byte core header with 16-bit sides, 24 bits a pixel.
QByteArray coreBitmap(int width, int height)
{
    // Bitmap rows are padded to a multiple of four bytes: 40 pixels need 120 bytes and stay at
    // 120, while 3 pixels would need 9 and take 12.
    const int row = (width * 3 + 3) / 4 * 4;
    const QByteArray pixels(row * height, '\x40');
    return QByteArray("BM") + le32(quint32(26 + pixels.size())) + le32(0) + le32(26) + le32(12) + le16(quint32(width)) +
           le16(quint32(height)) + le16(1) + le16(24) + pixels;
}

// The directory's sides are kept apart from the data, so that a row can make the two disagree.
struct IconEntry
{
    int directoryWidth; // 0 for 256 and more
    int directoryHeight;
    QByteArray data;
};

// Type 1 makes an icon and 2 a cursor. The directory entries come first, then the data blocks in
// the same order.
QByteArray icon(const QList<IconEntry> &entries, int type = 1)
{
    QByteArray bytes = le16(0) + le16(quint32(type)) + le16(quint32(entries.size()));
    // The first data block follows the 6-byte header and 16 bytes for each entry, so with two
    // entries it starts at 38. Each entry then moves the offset on by its own size.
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
    const QByteArray ico = encoded(picture(size.width(), size.height()), "ICO");
    // The data offset is the last field of a directory entry: 6 bytes of header plus 12 into the
    // entry is 18. With a single entry, all that follows that offset is its bitmap.
    return ico.mid(int(qFromLittleEndian<quint32>(ico.constData() + 18)));
}

// --- WebP -----------------------------------------------------------------

QByteArray riffChunk(const char *fourCc, const QByteArray &data)
{
    // The length field states the size without padding, and odd data gets one zero byte behind it.
    // A chunk holding just "x" says 1 and takes 10 bytes in all.
    return QByteArray(fourCc, 4) + le32(quint32(data.size())) + data + (data.size() % 2 ? QByteArray(1, '\0') : "");
}

// The length covers "WEBP" and the chunks but not the 8 bytes before them, so an empty container
// is 12 bytes long and says 4.
QByteArray riffWebp(const QByteArray &chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WEBP" + chunks;
}

// The bitstream chunk (VP8 or VP8L) of a still WebP Qt wrote.
QByteArray webpBitstream(const QByteArray &webp)
{
    // Skips the 12-byte container header. The rest is a lone bitstream chunk when the picture is
    // opaque, as it is for the callers here.
    return webp.mid(12);
}

// Sides are stored less one, which is how a canvas of 2^24 fits three bytes, as 0xffffff. A side
// of 0 cannot be expressed.
QByteArray vp8x(quint8 flags, quint32 canvasWidth, quint32 canvasHeight)
{
    return riffChunk("VP8X",
                     QByteArray(1, char(flags)) + QByteArray(3, '\0') + le24(canvasWidth - 1) + le24(canvasHeight - 1));
}

// Offsets are stored halved, so they must be even: (50, 60) is written as (25, 30). The frame's
// size is stated apart from its bitstream, and rows() uses that to make either one the larger.
QByteArray anmf(const QPoint &offset, const QSize &size, const QByteArray &bitstream)
{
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

// What Qt itself reports, as the yardstick for rows() and the SVG comparison. The size is invalid
// when the reader does not know the format or cannot tell.
QSize readerSize(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.size();
}

// Expected for an SVG whose markup may mean something other than it says, such as an entity in its
// width: the measure then assumes the worst instead of guessing.
const QSize Largest(INT_MAX, INT_MAX);

// One table entry: the bytes and what PictureMeasure has to say about them. An empty format means
// not a picture the engine decodes, and a size left as {} means that none is told.
struct Row
{
    const char *name;
    QByteArray bytes;
    QByteArray format;
    QSize size;
    bool animated;
    // QImageReader reads the same size (it misses frames and entries).
    bool readerAgrees;
};

// Builds the whole table anew on each call. It feeds measures(), the check of cut-off parts and
// the mutations in garbageIsSafe(), so a new row is covered by all three.
QList<Row> rows()
{
    // The sides differ on purpose: a measure that swapped width and height would show.
    const QByteArray png = encoded(picture(64, 48), "PNG");
    const QByteArray jpeg = encoded(picture(64, 48), "JPEG", 80);
    const QByteArray progressive = encoded(picture(64, 48), "JPEG", 80, true);
    const QByteArray bmp = encoded(picture(64, 48), "BMP");
    const QByteArray lossy = encoded(picture(64, 48), "WEBP", 80);
    // Qt's WebP writer turns lossless at quality 100, which gives the other kind of bitstream
    // chunk.
    const QByteArray lossless = encoded(picture(64, 48), "WEBP", 100);
    // Alpha in a lossy WebP makes the writer use the extended layout, with a canvas header ahead
    // of the bitstream.
    const QByteArray alpha = encoded(picture(64, 48, true), "WEBP", 80);
    // Larger than the canvases it is placed on. At (50, 60) it reaches 350 x 260. At (2, 4), in a
    // frame that claims 10 x 10, its bitstream still reaches 302 x 204.
    const QByteArray frame = encoded(picture(300, 200), "WEBP", 100);
    // Both sides exceed what a one-byte directory field can hold, so the true size has to come
    // from the PNG inside the icon.
    const QByteArray bigPng = encoded(picture(512, 300), "PNG");
    // Twenty-one bytes that declare 256 million pixels. Rows splice sof.mid(2), which leaves out
    // the start marker, into other streams.
    const QByteArray sof = declaredJpeg(16000, 16000);

    // Width and height are maximised separately, so the result need not be the size of any one
    // part: icon entries of 20 x 10 and 30 x 5 give 30 x 10. A frame counts with its offset: 300 x
    // 200 at (50, 40) reaches 350 x 240. A GIF frame of no size at (5, 6) takes the 40 x 30 screen
    // and reaches 45 x 36. An icon bitmap's height covers picture and mask, so 1000 means 500. SVG
    // units use 90 dots an inch: 10cm is 354 and 2in is 180.
    return {
        // PNG
        {"png", png, "png", {64, 48}, false, true},
        {"apng: a frame control beyond the header",
         apng({100, 80}, {{0, 0, 100, 80}, {50, 40, 300, 200}}),
         "png",
         {350, 240},
         true,
         false},
        {"apng: frame controls after the image data",
         apng({100, 80}, {{0, 0, 100, 80}, {0, 0, 20, 900}}, true),
         "png",
         {100, 900},
         true,
         false},
        {"apng of one frame", apng({100, 80}, {{0, 0, 100, 80}}), "png", {100, 80}, false, true},
        {"png: header only", PngSignature + ihdr(16000, 16000), "png", {16000, 16000}, false, false},
        {"png: offset and side of 2^32 - 1 clamp",
         PngSignature + ihdr(10, 10) +
             pngChunk("fcTL",
                      be32(0) + be32(0xffffffffu) + be32(5) + be32(0xffffffffu) + be32(0) + QByteArray(6, '\0')),
         "png",
         {INT_MAX, 10},
         false,
         false},
        {"png: not opening with its header",
         PngSignature + pngChunk("tEXt", "a") + ihdr(10, 10),
         "png",
         {},
         false,
         false},
        {"png: a lying length stops the walk",
         PngSignature + ihdr(10, 10) + be32(0xfffffff0u) + "tEXt" + fctl(0, {0, 0, 5000, 5000}),
         "png",
         {10, 10},
         false,
         false},
        {"png: zero width", PngSignature + ihdr(0, 10), "png", {}, false, true},

        // JPEG
        {"jpeg", jpeg, "jpeg", {64, 48}, false, true},
        {"jpeg: progressive", progressive, "jpeg", {64, 48}, false, true},
        {"jpeg: an EXIF thumbnail before the frame header",
         withExifThumbnail(jpeg, encoded(picture(160, 120), "JPEG")),
         "jpeg",
         {64, 48},
         false,
         true},
        {"jpeg: a declared size and no data", sof, "jpeg", {16000, 16000}, false, false},
        {"jpeg: bytes before the first marker (Qt's reader)",
         jpeg.left(2) + "junkjunk" + jpeg.mid(2),
         "jpeg",
         {64, 48},
         false,
         true},
        {"jpeg: fill bytes and restart markers",
         sof.left(2) + "\xff\xff\xff\xd0\xff\x01" + sof.mid(2),
         "jpeg",
         {16000, 16000},
         false,
         false},
        {"jpeg: a height given later", declaredJpeg(100, 0), "jpeg", {}, false, true},
        {"jpeg: the scan before any frame header",
         QByteArray("\xff\xd8\xff\xda\x00\x02", 6) + sof.mid(2),
         "jpeg",
         {},
         false,
         true},
        {"jpeg: a segment length below 2",
         QByteArray("\xff\xd8\xff\xe0\x00\x01", 6) + sof.mid(2),
         "jpeg",
         {},
         false,
         true},
        {"jpeg: a second frame header (libjpeg refuses it)",
         declaredJpeg(64, 48) + sof.mid(2),
         "jpeg",
         {64, 48},
         false,
         false},
        {"jpeg: a second picture after the first", jpeg + sof, "jpeg", {64, 48}, false, true},
        {"jpeg: signature only", "\xff\xd8", "jpeg", {}, false, true},

        // GIF
        {"gif", gif({40, 30}, {{0, 0, 40, 30}}), "gif", {40, 30}, false, true},
        {"gif: a 1 x 1 screen and a 16000 x 16000 frame",
         gif({1, 1}, {{0, 0, 16000, 16000}}),
         "gif",
         {16000, 16000},
         false,
         false},
        {"gif: the same frame at (100, 200)",
         gif({1, 1}, {{100, 200, 16000, 16000}}),
         "gif",
         {16100, 16200},
         false,
         false},
        {"gif: two frames", gif({40, 30}, {{0, 0, 40, 30}, {10, 20, 40, 30}}), "gif", {50, 50}, true, false},
        {"gif: frame header only, picture cut",
         gifScreen({1, 1}) + gifFrame({0, 0, 16000, 16000}).left(18),
         "gif",
         {16000, 16000},
         false,
         false},
        {"gif: sides at their maximum",
         gif({1, 1}, {{65535, 65535, 65535, 65535}}),
         "gif",
         {131070, 131070},
         false,
         false},
        {"gif: a frame of no size is drawn at the screen's",
         gif({40, 30}, {{5, 6, 0, 0}}),
         "gif",
         {45, 36},
         false,
         false},
        {"gif: a control block read as four bytes whatever its length says",
         gifScreen({10, 10}) +
             QByteArray("\x21\xf9\x00"
                        ",\x00\x00\x00"
                        "\x00",
                        8) +
             gifFrame({0, 0, 500, 400}) + ';',
         "gif",
         {500, 400},
         false,
         false},
        {"gif: frames after the trailer are not drawn",
         gif({40, 30}, {{0, 0, 40, 30}}) + gifFrame({0, 0, 900, 900}),
         "gif",
         {40, 30},
         false,
         true},
        {"gif: a colour table beyond the bytes",
         QByteArray("GIF87a\x10\x00\x10\x00\x87\x00\x00", 13),
         "gif",
         {16, 16},
         false,
         false},
        {"gif: screen only", QByteArray("GIF89a\x00\x00\x00\x00\x00\x00\x00", 13), "gif", {}, false, false},

        // BMP
        {"bmp", bmp, "bmp", {64, 48}, false, true},
        {"bmp: top-down", withLittleEndian32(bmp, 22, quint32(-48)), "bmp", {64, 48}, false, false},
        {"bmp: core header", coreBitmap(40, 30), "bmp", {40, 30}, false, true},
        {"bmp: negative width", withLittleEndian32(bmp, 18, quint32(-64)), "bmp", {}, false, false},
        {"bmp: height of INT_MIN", withLittleEndian32(bmp, 22, 0x80000000u), "bmp", {64, INT_MAX}, false, false},
        {"bmp: zero height", withLittleEndian32(bmp, 22, 0), "bmp", {}, false, false},
        {"bmp: header size 8", withLittleEndian32(bmp, 14, 8), "bmp", {}, false, false},

        // ICO and CUR
        {"ico", encoded(picture(32, 32), "ICO"), "ico", {32, 32}, false, true},
        {"ico: a bitmap entry and a PNG of 512 x 300",
         icon({{32, 32, iconBitmap({32, 32})}, {0, 0, bigPng}}),
         "ico",
         {512, 300},
         false,
         false},
        {"cur", icon({{48, 16, iconBitmap({48, 16})}}, 2), "cur", {48, 16}, false, false},
        {"ico: 0 in the directory is 256", icon({{0, 0, iconBitmap({16, 16})}}), "ico", {256, 256}, false, false},
        {"ico: a bitmap larger than its entry (height covers the mask)",
         icon({{16, 16, withLittleEndian32(withLittleEndian32(iconBitmap({16, 16}), 4, 700), 8, 1000)}}),
         "ico",
         {700, 500},
         false,
         false},
        {"ico: 65535 entries announced, two there",
         le16(0) + le16(1) + le16(65535) + QByteArray("\x14\x0a\0\0\1\0\x20\0\x10\0\0\0\xf0\xff\xff\xff", 16) +
             QByteArray("\x1e\x05\0\0\1\0\x20\0\x10\0\0\0\x00\x10\0\0", 16),
         "ico",
         {30, 10},
         false,
         false},
        {"ico: data beyond the bytes",
         icon({{24, 24, {}}}).replace(18, 4, le32(0xfffffff0u)),
         "ico",
         {24, 24},
         false,
         false},
        {"ico: no entries", le16(0) + le16(1) + le16(0), "ico", {}, false, false},

        // WebP
        {"webp: lossy", lossy, "webp", {64, 48}, false, true},
        {"webp: lossless", lossless, "webp", {64, 48}, false, true},
        {"webp: extended, with alpha", alpha, "webp", {64, 48}, false, true},
        {"webp: animated, a frame beyond the canvas",
         riffWebp(vp8x(0x12, 100, 100) + riffChunk("ANIM", QByteArray(6, '\0')) +
                  anmf({0, 0}, {100, 100}, webpBitstream(encoded(picture(100, 100), "WEBP", 100))) +
                  anmf({50, 60}, {300, 200}, webpBitstream(frame))),
         "webp",
         {350, 260},
         true,
         false},
        {"webp: a frame beyond its bitstream",
         riffWebp(vp8x(0x02, 100, 100) + anmf({40, 20}, {500, 300}, webpBitstream(lossless))),
         "webp",
         {540, 320},
         true,
         false},
        {"webp: a frame's bitstream beyond its frame",
         riffWebp(vp8x(0x02, 100, 100) + anmf({2, 4}, {10, 10}, webpBitstream(frame))),
         "webp",
         {302, 204},
         true,
         false},
        {"webp: canvas at its maximum",
         riffWebp(vp8x(0, 1u << 24, 1u << 24)),
         "webp",
         {1 << 24, 1 << 24},
         false,
         false},
        {"webp: a first chunk that is no bitstream (Qt's reader)",
         riffWebp(riffChunk("ALPH", "x") + webpBitstream(lossless)),
         "webp",
         {64, 48},
         false,
         false},
        {"webp: a RIFF length that lies", lossless.left(4) + le32(4) + lossless.mid(8), "webp", {64, 48}, false, false},
        {"webp: a chunk length of 2^32 - 1",
         riffWebp(QByteArray("JUNK") + le32(0xffffffffu) + webpBitstream(lossless)),
         "webp",
         {},
         false,
         false},

        // SVG
        {"svg: px sizes", svg("width=\"300px\" height=\"200\""), "svg", {300, 200}, false, true},
        {"svg: viewBox only", svg("viewBox=\"0 0 640 480\""), "svg", {640, 480}, false, true},
        {"svg: after a BOM, declaration, comment and DOCTYPE",
         svg("width=\"120\" height=\"80\"",
             "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n"
             "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
             "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"),
         "svg",
         {120, 80},
         false,
         true},
        {"svg: a DOCTYPE whose subset holds '>' and ']'",
         svg("width=\"12\" height=\"8\"", "<!DOCTYPE svg [ <!ENTITY a \"]>\"> <!-- ]> --> ]>"),
         "svg",
         {12, 8},
         false,
         true},
        {"svg: a prefixed root",
         "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"/>",
         "svg",
         {30, 20},
         false,
         false},
        {"svg: absolute units", svg("width=\"10cm\" height=\"2in\""), "svg", {354, 180}, false, true},
        {"svg: percentages of the viewBox",
         svg("width=\"10000%\" height=\"50%\" viewBox=\"0 0 300 400\""),
         "svg",
         {30000, 200},
         false,
         true},
        {"svg: one side and a viewBox", svg("width=\"100\" viewBox=\"0 0 300 400\""), "svg", {300, 400}, false, true},
        {"svg: sized by what it draws",
         svg("", {}, "<rect width=\"100000\" height=\"100000\"/>"),
         "svg",
         {},
         false,
         false},
        {"svg: 100000 x 100000", svg("width=\"100000\" height=\"100000\""), "svg", {100000, 100000}, false, true},
        {"svg: UTF-16 with its byte order mark",
         QTextCodec::codecForName("UTF-16LE")
             ->fromUnicode(QStringLiteral("\xfeff") + QString::fromLatin1(svg("width=\"70\" height=\"50\""))),
         "svg",
         {70, 50},
         false,
         false},
        {"svg: an entity in its width", svg("width=\"&w;\" height=\"10\"", "<!DOCTYPE svg [<!ENTITY w \"50000\">]>"),
         "svg", Largest, false, false},
        {"svg: sizes a DOCTYPE adds",
         svg("", "<!DOCTYPE svg [<!ATTLIST svg width CDATA \"3000\" height CDATA \"4000\">]>"), "svg", Largest, false,
         false},
        {"svg: an encoding whose markup may read otherwise",
         svg("width=\"10\" height=\"10\"", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>"), "svg", Largest, false, false},
        {"svg: start tag cut", "<svg width=\"10\" height=\"10\"", "svg", {}, false, false},
        {"svg: inside HTML",
         "<html><body>" + svg("width=\"10\" height=\"10\"") + "</body></html>",
         "",
         {},
         false,
         false},
        {"svg: not the root's name", "<svgx width=\"10\" height=\"10\"/>", "", {}, false, false},

        // Not pictures the engine decodes
        {"nothing", "", "", {}, false, false},
        {"signature cut", "GIF8", "", {}, false, false},
        {"tiff", QByteArray("II*\0\x08\0\0\0", 8), "", {}, false, false},
        {"ppm", "P6\n4 4\n255\n", "", {}, false, false},
        {"text", "hello, picture", "", {}, false, false},
        {"json", "{\"width\": 16000}", "", {}, false, false},
        {"gzip", QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8), "", {}, false, false},
    };
}

bool within(const QSize &part, const QSize &whole)
{
    // A part that tells no size fits anything, while one that does needs a whole that tells a size
    // at least as large on both axes.
    return !part.isValid() || (whole.isValid() && part.width() <= whole.width() && part.height() <= whole.height());
}

// What every measure must be, whatever the bytes.
void checkSane(const PictureMeasure &measure)
{
    // Every format name the measure may give; the empty one stands for no picture.
    static const QList<QByteArray> formats = {"", "png", "jpeg", "gif", "bmp", "ico", "cur", "webp", "svg"};
    QVERIFY2(formats.contains(measure.format), measure.format.constData());
    // QSize counts a side of 0 as valid, hence the extra test that both are positive. Zero sides
    // have to come out as no size at all.
    QVERIFY(!measure.size.isValid() || (measure.size.width() > 0 && measure.size.height() > 0));
    QVERIFY(!measure.size.isValid() || measure.isPicture());
    QVERIFY(!measure.animated || measure.isPicture());
}

// The measure of parts of `bytes` (every length up to `everyByteUpTo`, then
// spaced out) against the whole's.
void checkParts(const QByteArray &bytes, int everyByteUpTo = 1024)
{
    // The flag is true for complete bytes and false below for a prefix.
    const PictureMeasure whole = PictureMeasure::of(bytes, true);
    // Short lengths are where headers get cut, so they are tried one by one. With a limit of 64
    // the lengths run 0 to 64, then 101, 138 and so on, which keeps large pictures affordable.
    for (int length = 0; length <= bytes.size(); length += length < everyByteUpTo ? 1 : 37) {
        const PictureMeasure part = PictureMeasure::of(bytes.left(length), false);
        checkSane(part);
        // A failed QVERIFY returns from checkSane() alone, so the loop has to ask whether to stop.
        if (QTest::currentTestFailed()) {
            return;
        }
        // A prefix may be too short to recognise, but it must not be taken for another format.
        QVERIFY2(part.format.isEmpty() || part.format == whole.format, qPrintable(QString::number(length)));
        QVERIFY2(within(part.size, whole.size), qPrintable(QString::number(length)));
        QVERIFY2(!part.animated || whole.animated, qPrintable(QString::number(length)));
    }
}

} // namespace

class Tst_picturemeasure : public QObject
{
    Q_OBJECT

private slots:
    void measures_data();
    void measures();
    void partsNeverExceedTheWhole_data();
    void partsNeverExceedTheWhole();
    void svgIsQtsRasterSize();
    void garbageIsSafe();
    void linearInTheBytes_data();
    void linearInTheBytes();
};

void Tst_picturemeasure::measures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("animated");
    QTest::addColumn<bool>("readerAgrees");
    for (const Row &row : rows()) {
        QTest::newRow(row.name) << row.bytes << row.format << row.size << row.animated << row.readerAgrees;
    }
}

void Tst_picturemeasure::measures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(bool, animated);
    QFETCH(bool, readerAgrees);

    const PictureMeasure measure = PictureMeasure::of(bytes, true);
    QCOMPARE(measure.format, format);
    // An expected {} is QSize(-1, -1), so a row without a size demands exactly that and not merely
    // some invalid value.
    QCOMPARE(measure.size, size);
    QCOMPARE(measure.animated, animated);
    QCOMPARE(measure.isSvg(), format == "svg");
    // Where no size is expected, Qt's answer is not consulted, whatever the row's flag says.
    if (readerAgrees && size.isValid()) {
        QCOMPARE(readerSize(bytes), size);
    }
}

void Tst_picturemeasure::partsNeverExceedTheWhole_data()
{
    // Runs on the same table as measures(); the columns that checkParts() does not need are simply
    // not fetched.
    measures_data();
}

void Tst_picturemeasure::partsNeverExceedTheWhole()
{
    QFETCH(QByteArray, bytes);
    checkParts(bytes);
}

void Tst_picturemeasure::svgIsQtsRasterSize()
{
    // The size Qt's SVG reader rasterises at, for lengths in every unit and
    // form it reads, with and without a viewBox: measured exactly, or not
    // told where Qt's reader goes by the bounds of what the document draws
    // (two documents that differ only there differ in its size).
    const QList<QByteArray> lengths = {"",     "100",  "100px", "10.7", "0",           "-5",   "0.5",  "50%",
                                       "200%", "10cm", "2in",   "10mm", "10pt",        "10pc", "10em", "1e3",
                                       "abc",  " 20 ", "1e40",  "3e9",  "12345678901", "50 %", "+7",   ".5e1"};
    // No box, a plain one, commas with fractions, zero sides, a negative side, a missing number,
    // and numbers followed by units.
    const QList<QByteArray> boxes = {"",         "0 0 300 400", "0,0,30.6,40.4", "0 0 0 0",
                                     "0 0 -7 8", "0 0 7",       "1 2 1e3px 20%"};
    // Two drawings that differ in their bounds and in nothing else. If Qt's size changes from one
    // to the other, it came from the drawing and not from the attributes.
    const QByteArray small = "<rect width=\"7\" height=\"3\"/>";
    const QByteArray large = "<rect width=\"11000\" height=\"13000\"/>";
    // Counts of the cases really compared. There are 24 x 24 x 7 = 4032 combinations, and many
    // could drop out as empty sizes, so the minimums at the end keep the loop from passing without
    // testing much.
    int exact = 0;
    int bounded = 0;
    for (const QByteArray &width : lengths) {
        for (const QByteArray &height : lengths) {
            for (const QByteArray &box : boxes) {
                QByteArray attributes;
                // An empty string leaves the attribute out altogether, rather than writing it with
                // an empty value.
                if (!width.isEmpty()) {
                    attributes += "width=\"" + width + "\" ";
                }
                if (!height.isEmpty()) {
                    attributes += "height=\"" + height + "\" ";
                }
                if (!box.isEmpty()) {
                    attributes += "viewBox=\"" + box + "\"";
                }
                const QByteArray bytes = svg(attributes, {}, small);
                const QSize qt = readerSize(bytes);
                const QSize measured = PictureMeasure::of(bytes, true).size;
                const QString row = QStringLiteral("%1: %2 x %3, Qt's %4 x %5")
                                        .arg(QString::fromLatin1(attributes))
                                        .arg(measured.width())
                                        .arg(measured.height())
                                        .arg(qt.width())
                                        .arg(qt.height());
                // Declining to tell a size is right only where Qt's size depends on the drawing,
                // which the larger rectangle brings out. Where Qt's own size is empty there is
                // nothing to compare.
                if (!measured.isValid()) {
                    if (!qt.isEmpty()) {
                        QVERIFY2(readerSize(svg(attributes, {}, large)) != qt, qPrintable(row));
                        ++bounded;
                    }
                } else if (!qt.isEmpty()) {
                    // Equal, except where Qt's own arithmetic overflows an
                    // int (and the measure is the largest).
                    const bool overflow = measured.width() == INT_MAX || measured.height() == INT_MAX;
                    // Once a side has reached INT_MAX the two need not be equal, but the measure
                    // may still not be the smaller one.
                    QVERIFY2(measured == qt ||
                                 (overflow && measured.width() >= qt.width() && measured.height() >= qt.height()),
                             qPrintable(row));
                    ++exact;
                }
            }
        }
    }
    QVERIFY(exact > 1000);
    QVERIFY(bounded > 100);
}

void Tst_picturemeasure::garbageIsSafe()
{
    // Random bytes, alone and after each signature, and the table's pictures
    // with bytes changed, cut or repeated: a sane measure, and no part of
    // them measuring more than they do.
    QRandomGenerator random(20240611);
    // The generator is captured by reference, so successive calls continue one sequence. Its seed
    // is fixed, which makes a failing input come back on the next run.
    const auto randomBytes = [&random](int count) {
        QByteArray bytes(count, '\0');
        for (char &byte : bytes) {
            byte = char(random.bounded(256));
        }
        return bytes;
    };
    // Random bytes alone would seldom get past the format check. A genuine opening takes them into
    // the code that walks each format's structure.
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
    // Each round adds ten inputs, one bare and one behind each of the nine signatures, so 2000 in
    // all.
    for (int round = 0; round < 200; ++round) {
        inputs << randomBytes(int(random.bounded(300)));
        for (const QByteArray &signature : signatures) {
            inputs << signature + randomBytes(int(random.bounded(300)));
        }
    }
    for (const Row &row : rows()) {
        // An empty row has no byte to change, and picking a random position needs a non-empty
        // array.
        for (int round = 0; round < 40 && !row.bytes.isEmpty(); ++round) {
            QByteArray bytes = row.bytes;
            const int changes = 1 + int(random.bounded(8));
            for (int change = 0; change < changes; ++change) {
                bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
            }
            // Small values where lengths and sides are read.
            const int at = int(random.bounded(bytes.size()));
            // Either any 32-bit value in little-endian order or one below 40 in big-endian order.
            // Near the end fewer than four bytes are replaced, so the array grows: at the last of
            // 10 bytes it becomes 13.
            bytes.replace(at, 4, random.bounded(2) ? le32(random.generate()) : be32(random.bounded(40)));
            // Three inputs come from each mutation: the bytes themselves, a strictly shorter cut,
            // and the bytes followed by a copy of themselves without the first 8.
            inputs << bytes << bytes.left(int(random.bounded(bytes.size()))) << bytes + bytes.mid(8);
        }
    }
    for (const QByteArray &bytes : qAsConst(inputs)) {
        checkSane(PictureMeasure::of(bytes, true));
        // Each prefix is measured from its beginning, so cost grows with length times count. At
        // most 600 bytes, taken one by one up to 64, come to 79 prefixes an input.
        checkParts(bytes.left(600), 64);
        // Stops at the first bad input and prints it in hex, so that it can be turned into a row
        // of its own.
        if (QTest::currentTestFailed()) {
            qWarning().noquote() << "input:" << bytes.toHex();
            return;
        }
    }
}

void Tst_picturemeasure::linearInTheBytes_data()
{
    // Structures of several MiB made of the smallest units each format
    // walks: a walk that went back over what it read would take hours here.
    constexpr int Bytes = 8 << 20;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("format");

    QByteArray png = PngSignature + ihdr(10, 10);
    // Built once, so its checksum is not worked out again for each of the roughly 700,000 copies
    // of 12 bytes.
    const QByteArray emptyChunk = pngChunk("tEXt", {});
    while (png.size() < Bytes) {
        png += emptyChunk;
    }
    QTest::newRow("png: empty chunks") << png << QByteArray("png");

    // One 10 x 10 frame whose data is cut into blocks of a single byte, each behind its own
    // length. The zero block and the trailer that close it are added in the row below.
    QByteArray frameBlocks = gifScreen({10, 10}) + QByteArray(",\0\0\0\0\x0a\0\x0a\0\0\x02", 11);
    while (frameBlocks.size() < Bytes) {
        frameBlocks += "\x01z";
    }
    QTest::newRow("gif: one-byte sub-blocks")
        << QByteArray(frameBlocks + QByteArray(1, '\0') + ';') << QByteArray("gif");

    // No frame at all, so the size has to come from the 10 x 10 screen. Each comment is 5 bytes:
    // introducer, label, a one-byte block and the terminator.
    QByteArray extensions = gifScreen({10, 10});
    while (extensions.size() < Bytes) {
        extensions += QByteArray("\x21\xfe\x01z\x00", 5);
    }
    QTest::newRow("gif: comments") << QByteArray(extensions + ';') << QByteArray("gif");

    // A segment length of 2 covers just the length field, so these comment segments are the
    // smallest that are valid. The frame header comes last and the walk has to cross them all to
    // find it.
    QByteArray segments("\xff\xd8", 2);
    while (segments.size() < Bytes) {
        segments += QByteArray("\xff\xfe\x00\x02", 4);
    }
    QTest::newRow("jpeg: empty segments") << QByteArray(segments + declaredJpeg(10, 10).mid(2)) << QByteArray("jpeg");
    // Here nothing can be skipped by length: the search for a marker has to pass over 8 MiB byte
    // by byte.
    QTest::newRow("jpeg: no marker before the frame header")
        << QByteArray(QByteArray("\xff\xd8", 2) + QByteArray(Bytes, 'z') + declaredJpeg(10, 10).mid(2))
        << QByteArray("jpeg");

    const QByteArray icoPng = encoded(picture(8, 8), "PNG");
    // (Appended whole: a QStringBuilder appended reserves the exact size,
    // copying the array every time.)
    const QByteArray entry =
        QByteArray("\x08\x08\0\0", 4) + le16(1) + le16(32) + le32(quint32(icoPng.size())) + le32(6 + 16 * 65535);
    // 65535 is the most entries the 16-bit count can state. They all point at the same picture
    // right behind the directory, at 6 + 16 * 65535 = 1048566, so each entry invites another look
    // at it.
    QByteArray ico = le16(0) + le16(1) + le16(65535);
    for (int index = 0; index < 65535; ++index) {
        ico += entry;
    }
    QTest::newRow("ico: every entry at one picture") << QByteArray(ico + icoPng) << QByteArray("ico");

    // The container's length field keeps saying 4 while chunks are appended, so the walk must go
    // by the bytes there are. The one real bitstream comes last.
    QByteArray junk = riffWebp({});
    while (junk.size() < Bytes) {
        junk += riffChunk("JUNK", {});
    }
    junk += webpBitstream(encoded(picture(8, 8), "WEBP", 100));
    QTest::newRow("webp: empty chunks") << junk << QByteArray("webp");

    QByteArray frames = riffWebp(vp8x(0x02, 10, 10));
    // A frame that holds an empty unknown chunk in place of a bitstream: looking inside it finds
    // nothing, and its size is the frame's own.
    const QByteArray smallFrame = anmf({0, 0}, {10, 10}, riffChunk("JUNK", {}));
    while (frames.size() < Bytes) {
        frames += smallFrame;
    }
    QTest::newRow("webp: empty frames") << frames << QByteArray("webp");

    QByteArray subset("<!DOCTYPE svg [");
    while (subset.size() < Bytes) {
        // The entity value and the comment both contain "]>", which must not be taken for the end
        // of the subset. That end is appended once, in the row below.
        subset += "<!ENTITY a \"]>\"><!-- ]> --><?p ?>";
    }
    QTest::newRow("svg: a DOCTYPE's subset") << svg("width=\"1\" height=\"1\"", subset + "]>") << QByteArray("svg");

    QByteArray comments;
    while (comments.size() < Bytes) {
        // The lone hyphen inside must not be mistaken for the start of the closing mark.
        comments += "<!-- - -->\n";
    }
    QTest::newRow("svg: comments") << svg("width=\"1\" height=\"1\"", comments) << QByteArray("svg");

    QByteArray attributes;
    while (attributes.size() < Bytes) {
        // The same five bytes about 1.7 million times, with the width and height behind them. A
        // strict XML parser would refuse the repeated name, but the measure has to read on to the
        // sizes.
        attributes += "a='' ";
    }
    QTest::newRow("svg: attributes") << svg(attributes + "width=\"1\" height=\"1\"") << QByteArray("svg");
}

void Tst_picturemeasure::linearInTheBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, format);

    QElapsedTimer timer;
    // Just the measuring is timed; the input was built beforehand in the data function.
    timer.start();
    const PictureMeasure measure = PictureMeasure::of(bytes, true);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(measure.format, format);
    // In the JPEG, junk-chunk WebP and SVG rows the size stands behind the filler, so a valid one
    // shows that the walk got through and did not give up early.
    QVERIFY(measure.size.isValid());
    // Tens of milliseconds on a desktop; the bound leaves room for a
    // sanitizer build on a busy machine.
    QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

// Runs without a GUI application: QImage and the image plugins need no display.
QTEST_GUILESS_MAIN(Tst_picturemeasure)
#include "tst_picturemeasure.moc"
