#include "widgets/picturemeasure.h"

#include <QString>
#include <QTextCodec>

#include <cmath>
#include <cstring>
#include <limits>

// Every reader here walks its format's structure forwards by the lengths it
// gives, touching each byte at most once (an ICO's entries read a fixed
// header at each offset they name), so a hostile picture costs no more than
// its bytes. Reads past the end answer "not there yet" instead of reading.

namespace {

constexpr qint64 Largest = std::numeric_limits<int>::max();

// The bytes, read only where they are.
class Bytes
{
public:
    explicit Bytes(const QByteArray &bytes)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData()))
        , m_size(bytes.size())
    {}

    qint64 size() const { return m_size; }
    bool has(qint64 at, qint64 count) const { return at >= 0 && count >= 0 && at <= m_size && count <= m_size - at; }
    uchar at(qint64 at) const { return m_data[at]; }
    bool matches(qint64 at, const char *text, qint64 count) const
    {
        return has(at, count) && memcmp(m_data + at, text, size_t(count)) == 0;
    }
    quint32 le16(qint64 at) const { return quint32(m_data[at]) | quint32(m_data[at + 1]) << 8; }
    quint32 le24(qint64 at) const { return le16(at) | quint32(m_data[at + 2]) << 16; }
    quint32 le32(qint64 at) const { return le24(at) | quint32(m_data[at + 3]) << 24; }
    quint32 be16(qint64 at) const { return quint32(m_data[at]) << 8 | quint32(m_data[at + 1]); }
    quint32 be32(qint64 at) const { return be16(at) << 16 | be16(at + 2); }

private:
    const uchar *m_data;
    qint64 m_size;
};

// The largest width and height seen so far, each on its own: what the
// engine's canvas grows to.
class Extent
{
public:
    void include(qint64 width, qint64 height)
    {
        m_width = qMax(m_width, width);
        m_height = qMax(m_height, height);
    }
    qint64 width() const { return m_width; }
    qint64 height() const { return m_height; }
    // A side of nothing is no picture the engine decodes.
    QSize size() const
    {
        if (m_width <= 0 || m_height <= 0) {
            return {};
        }
        return QSize(int(qMin(m_width, Largest)), int(qMin(m_height, Largest)));
    }

private:
    qint64 m_width = 0;
    qint64 m_height = 0;
};

const char PngSignature[] = "\x89PNG\r\n\x1a\n";

// --- PNG and APNG ---------------------------------------------------------

void measurePng(const Bytes &bytes, PictureMeasure &measure)
{
    Extent extent;
    qint64 at = 8;
    bool first = true;
    while (bytes.has(at, 8)) {
        const quint32 length = bytes.be32(at);
        // libpng refuses a length beyond 2^31 - 1, and a PNG that does not
        // open with its header.
        if (length > 0x7fffffffu) {
            break;
        }
        const qint64 data = at + 8;
        if (first && !bytes.matches(at + 4, "IHDR", 4)) {
            break;
        }
        if (first) {
            if (!bytes.has(data, 8)) {
                break;
            }
            extent.include(bytes.be32(data), bytes.be32(data + 4));
        } else if (bytes.matches(at + 4, "acTL", 4)) {
            if (bytes.has(data, 4) && bytes.be32(data) > 1) {
                measure.animated = true;
            }
        } else if (bytes.matches(at + 4, "fcTL", 4)) {
            // Sequence, width, height, x offset, y offset. Frame controls
            // may follow the image data too, so the walk goes on to the end.
            if (bytes.has(data, 20)) {
                extent.include(qint64(bytes.be32(data + 12)) + bytes.be32(data + 4),
                               qint64(bytes.be32(data + 16)) + bytes.be32(data + 8));
            }
        } else if (bytes.matches(at + 4, "IEND", 4)) {
            break;
        }
        first = false;
        at = data + length + 4;
    }
    measure.size = extent.size();
}

// --- JPEG -----------------------------------------------------------------

bool isStartOfFrame(uchar marker)
{
    // SOF0..SOF15, of which C4 (DHT), C8 (JPG) and CC (DAC) are not frames.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

void measureJpeg(const Bytes &bytes, PictureMeasure &measure)
{
    // As libjpeg reads the header: bytes between segments are skipped up to
    // the next 0xFF, fill bytes and stuffed zeros too, and the first frame
    // header before the scan is the picture's. A thumbnail inside an APPn
    // segment is passed over with its segment.
    qint64 at = 2;
    const qint64 end = bytes.size();
    for (;;) {
        while (at < end && bytes.at(at) != 0xff) {
            ++at;
        }
        while (at < end && bytes.at(at) == 0xff) {
            ++at;
        }
        if (at >= end) {
            return;
        }
        const uchar marker = bytes.at(at++);
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            continue; // no segment follows
        }
        if (marker == 0xd8 || marker == 0xd9 || marker == 0xda) {
            return; // a second start, the end, or the scan: no frame header came
        }
        if (!bytes.has(at, 2)) {
            return;
        }
        const quint32 length = bytes.be16(at);
        if (length < 2) {
            return;
        }
        if (isStartOfFrame(marker)) {
            // Length, precision, height, width. A height of 0 (announced
            // later) is one libjpeg refuses.
            if (bytes.has(at, 7)) {
                Extent extent;
                extent.include(bytes.be16(at + 5), bytes.be16(at + 3));
                measure.size = extent.size();
            }
            return;
        }
        at += length;
    }
}

// --- GIF ------------------------------------------------------------------

// Past the sub-blocks that start at `at` (each a length byte and its data, a
// length of 0 ending them); -1 if they have not all come.
qint64 skipSubBlocks(const Bytes &bytes, qint64 at)
{
    while (bytes.has(at, 1)) {
        const uchar length = bytes.at(at++);
        if (length == 0) {
            return at;
        }
        at += length;
    }
    return -1;
}

void measureGif(const Bytes &bytes, PictureMeasure &measure)
{
    // The block structure as the engine's GIF reader walks it, with its
    // leniencies: a graphic control block read as 4 bytes whatever its
    // length byte says, a looping block as at least 3, and any byte that
    // opens no block taken as the end.
    if (!bytes.has(6, 7)) {
        return;
    }
    Extent extent;
    extent.include(bytes.le16(6), bytes.le16(8));
    const uchar screenFlags = bytes.at(10);
    qint64 at = 13;
    if (screenFlags & 0x80) {
        at += 3 * (2 << (screenFlags & 7));
    }
    int frames = 0;
    while (bytes.has(at, 1)) {
        const uchar introducer = bytes.at(at++);
        if (introducer == ',') {
            if (!bytes.has(at, 9)) {
                break;
            }
            const qint64 left = bytes.le16(at);
            const qint64 top = bytes.le16(at + 2);
            qint64 width = bytes.le16(at + 4);
            qint64 height = bytes.le16(at + 6);
            const uchar flags = bytes.at(at + 8);
            if (width == 0 || height == 0) {
                // The engine draws such a frame at the screen's size.
                width = extent.width();
                height = extent.height();
                if (width == 0 || height == 0) {
                    break;
                }
            }
            extent.include(left + width, top + height);
            ++frames;
            at += 9;
            if (flags & 0x80) {
                at += 3 * (2 << (flags & 7));
            }
            at += 1; // the LZW code size
            at = skipSubBlocks(bytes, at);
        } else if (introducer == '!') {
            if (!bytes.has(at, 2)) {
                break;
            }
            const uchar label = bytes.at(at);
            qint64 first = bytes.at(at + 1);
            at += 2;
            if (label == 0xf9) {
                first = qMax<qint64>(first, 4);
            }
            if (first == 0) {
                continue;
            }
            const bool looping = label == 0xff && first == 11 &&
                                 (bytes.matches(at, "NETSCAPE2.0", 11) || bytes.matches(at, "ANIMEXTS1.0", 11));
            at += first;
            if (!looping) {
                at = skipSubBlocks(bytes, at);
                continue;
            }
            bool failed = false;
            for (;;) {
                if (!bytes.has(at, 1)) {
                    at = -1;
                    break;
                }
                const qint64 length = bytes.at(at++);
                if (length == 0) {
                    break;
                }
                const qint64 read = qMax<qint64>(length, 3);
                if (!bytes.has(at, read)) {
                    at = -1;
                    break;
                }
                const int kind = bytes.at(at) & 7;
                if (kind != 1 && kind != 2) {
                    failed = true; // the engine stops decoding here
                    break;
                }
                at += read;
            }
            if (failed) {
                break;
            }
        } else {
            break; // the trailer, or bytes the engine takes for the end
        }
        if (at < 0) {
            break;
        }
    }
    measure.size = extent.size();
    measure.animated = frames > 1;
}

// --- BMP and ICO ----------------------------------------------------------

// The size a bitmap's info header at `at` gives, or an empty extent where the
// engine takes none from it (yet). A negative height is a top-down bitmap.
Extent bitmapHeaderSize(const Bytes &bytes, qint64 at)
{
    Extent extent;
    if (!bytes.has(at, 4)) {
        return extent;
    }
    const quint32 headerSize = bytes.le32(at);
    if (headerSize == 12) { // BITMAPCOREHEADER: 16-bit sides
        if (bytes.has(at, 8)) {
            extent.include(bytes.le16(at + 4), bytes.le16(at + 6));
        }
    } else if (headerSize >= 16 && bytes.has(at, 12)) {
        const qint64 width = qint32(bytes.le32(at + 4));
        const qint64 height = qint32(bytes.le32(at + 8));
        extent.include(width, height < 0 ? -height : height);
    }
    return extent;
}

void measureBmp(const Bytes &bytes, PictureMeasure &measure)
{
    measure.size = bitmapHeaderSize(bytes, 14).size();
}

void measureIco(const Bytes &bytes, PictureMeasure &measure)
{
    if (!bytes.has(4, 2)) {
        return;
    }
    // The engine may decode any entry; each counts by its directory sides (0
    // meaning 256) and by what its data says: a PNG's header, or a bitmap's
    // (whose height covers the mask as well).
    Extent extent;
    const qint64 count = bytes.le16(4);
    for (qint64 index = 0; index < count; ++index) {
        const qint64 entry = 6 + 16 * index;
        if (!bytes.has(entry, 16)) {
            break;
        }
        extent.include(bytes.at(entry) ? bytes.at(entry) : 256, bytes.at(entry + 1) ? bytes.at(entry + 1) : 256);
        const qint64 data = bytes.le32(entry + 12);
        if (bytes.matches(data, PngSignature, 8)) {
            if (bytes.matches(data + 12, "IHDR", 4) && bytes.has(data + 16, 8)) {
                extent.include(bytes.be32(data + 16), bytes.be32(data + 20));
            }
        } else {
            const Extent bitmap = bitmapHeaderSize(bytes, data);
            extent.include(bitmap.width(), bitmap.height() / 2);
        }
    }
    measure.size = extent.size();
}

// --- WebP -----------------------------------------------------------------

// Walks the chunks in [at, end): a still picture's bitstream and canvas, and
// an animation's frames with the bitstreams inside them (placed at the
// frame's offset).
void walkWebp(const Bytes &bytes, qint64 at, qint64 end, qint64 left, qint64 top, bool topLevel, Extent &extent,
              PictureMeasure &measure)
{
    end = qMin(end, bytes.size());
    while (at + 8 <= end) {
        const qint64 size = bytes.le32(at + 4);
        const qint64 data = at + 8;
        const qint64 held = qMin(size, end - data);
        if (bytes.matches(at, "VP8 ", 4)) {
            // Frame tag, start code, then 14-bit sides (2 bits of scale).
            if (held >= 10 && bytes.matches(data + 3, "\x9d\x01\x2a", 3)) {
                const qint64 width = bytes.le16(data + 6) & 0x3fff;
                const qint64 height = bytes.le16(data + 8) & 0x3fff;
                if (width > 0 && height > 0) {
                    extent.include(left + width, top + height);
                }
            }
        } else if (bytes.matches(at, "VP8L", 4)) {
            // Signature, then 14-bit sides less one.
            if (held >= 5 && bytes.at(data) == 0x2f) {
                const quint32 bits = bytes.le32(data + 1);
                extent.include(left + (bits & 0x3fff) + 1, top + ((bits >> 14) & 0x3fff) + 1);
            }
        } else if (topLevel && bytes.matches(at, "VP8X", 4)) {
            // Flags, reserved, 24-bit canvas sides less one.
            if (held >= 10) {
                if (bytes.at(data) & 0x02) {
                    measure.animated = true;
                }
                extent.include(qint64(bytes.le24(data + 4)) + 1, qint64(bytes.le24(data + 7)) + 1);
            }
        } else if (topLevel && bytes.matches(at, "ANMF", 4)) {
            // Offsets in units of two, sides less one, then the frame's own
            // chunks.
            measure.animated = true;
            if (held >= 12) {
                const qint64 frameLeft = 2 * qint64(bytes.le24(data));
                const qint64 frameTop = 2 * qint64(bytes.le24(data + 3));
                extent.include(frameLeft + bytes.le24(data + 6) + 1, frameTop + bytes.le24(data + 9) + 1);
                if (held > 16) {
                    walkWebp(bytes, data + 16, data + held, frameLeft, frameTop, false, extent, measure);
                }
            }
        }
        at = data + size + (size & 1);
    }
}

void measureWebp(const Bytes &bytes, PictureMeasure &measure)
{
    // The whole file is walked whatever the RIFF header claims its length
    // is: a lying length may only make the engine read less.
    Extent extent;
    walkWebp(bytes, 12, bytes.size(), 0, 0, true, extent, measure);
    measure.size = extent.size();
}

// --- SVG ------------------------------------------------------------------

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether `literal` is at `at` in the text (nothing copied).
template<int N> bool isAt(const QByteArray &text, int at, const char (&literal)[N])
{
    return at >= 0 && N - 1 <= text.size() - at && memcmp(text.constData() + at, literal, N - 1) == 0;
}

// The start of an XML document: whether its root element is an svg one, and
// that element's size attributes.
struct SvgStart
{
    enum class Root { Unknown, Other, Svg };
    Root root = Root::Unknown;
    // The root's start tag ended (its attributes are all there), well formed.
    bool tagRead = false;
    // The size cannot be read cheaply: Qt's reader may find another.
    bool hidden = false;
    // The declared encoding, where the document declares one.
    QByteArray encoding;
    QByteArray width, height, viewBox;
    bool hasWidth = false, hasHeight = false, hasViewBox = false;
};

bool isReadableEncoding(QByteArray name, bool fromByteOrderMark)
{
    // Encodings in which the markup's characters are the ASCII bytes, so
    // that the start reads the same bytes Qt's reader does. Others (UTF-7,
    // EBCDIC, ISO-2022) may spell the markup otherwise.
    name = name.toLower();
    static const char *const exact[] = {"utf-8",  "utf8",    "us-ascii", "ascii",      "latin1",    "gbk",
                                        "gb2312", "gb18030", "big5",     "big5-hkscs", "shift_jis", "sjis",
                                        "euc-jp", "euc-kr",  "koi8-r",   "koi8-u",     "tis-620"};
    for (const char *known : exact) {
        if (name == known) {
            return true;
        }
    }
    static const char *const families[] = {"iso-8859-", "iso8859-", "windows-125", "cp125"};
    for (const char *family : families) {
        if (name.startsWith(family)) {
            return true;
        }
    }
    return fromByteOrderMark && (name.startsWith("utf-16") || name.startsWith("utf-32") || name.startsWith("ucs-"));
}

// The value of the pseudo-attribute `name` in an XML declaration's text.
QByteArray declarationValue(const QByteArray &declaration, const char *name)
{
    int at = declaration.indexOf(name);
    if (at < 0) {
        return {};
    }
    at += int(strlen(name));
    while (at < declaration.size() && isXmlSpace(declaration.at(at))) {
        ++at;
    }
    if (at >= declaration.size() || declaration.at(at) != '=') {
        return {};
    }
    ++at;
    while (at < declaration.size() && isXmlSpace(declaration.at(at))) {
        ++at;
    }
    if (at >= declaration.size() || (declaration.at(at) != '"' && declaration.at(at) != '\'')) {
        return {};
    }
    const int close = declaration.indexOf(declaration.at(at), at + 1);
    return close < 0 ? QByteArray() : declaration.mid(at + 1, close - at - 1);
}

// Reads the prolog (declaration, comments, processing instructions, a
// DOCTYPE with its internal subset) and the root element's start tag.
SvgStart readSvgStart(const QByteArray &text, bool fromByteOrderMark)
{
    SvgStart start;
    const int end = text.size();
    const char *const c = text.constData();
    int at = 0;
    if (text.startsWith("\xef\xbb\xbf")) {
        at = 3;
    }
    bool subsetMayAddAttributes = false;
    for (;;) {
        while (at < end && isXmlSpace(c[at])) {
            ++at;
        }
        if (at >= end) {
            return start;
        }
        if (c[at] != '<') {
            start.root = SvgStart::Root::Other;
            return start;
        }
        if (isAt(text, at, "<?xml") && at + 5 < end && (isXmlSpace(c[at + 5]) || c[at + 5] == '?')) {
            const int close = text.indexOf("?>", at + 5);
            if (close < 0) {
                return start;
            }
            start.encoding = declarationValue(text.mid(at + 5, close - at - 5), "encoding");
            at = close + 2;
            continue;
        }
        if (at + 1 < end && c[at + 1] == '?') {
            const int close = text.indexOf("?>", at + 2);
            if (close < 0) {
                return start;
            }
            at = close + 2;
            continue;
        }
        if (at + 1 >= end || (c[at + 1] == '!' && at + 9 > end && QByteArray("<!DOCTYPE").startsWith(text.mid(at)))) {
            return start;
        }
        if (isAt(text, at, "<!--")) {
            const int close = text.indexOf("-->", at + 4);
            if (close < 0) {
                return start;
            }
            at = close + 3;
            continue;
        }
        if (isAt(text, at, "<!DOCTYPE")) {
            // To its closing '>', past quoted strings and an internal subset
            // (whose declarations and comments may hold '>' and ']').
            at += 9;
            bool closed = false;
            while (at < end && !closed) {
                const char here = c[at];
                if (here == '"' || here == '\'') {
                    const int close = text.indexOf(here, at + 1);
                    if (close < 0) {
                        return start;
                    }
                    at = close + 1;
                } else if (here == '[') {
                    ++at;
                    for (;;) {
                        if (at >= end) {
                            return start;
                        }
                        const char inside = c[at];
                        if (inside == ']') {
                            ++at;
                            break;
                        }
                        int close = -1;
                        if (inside == '"' || inside == '\'') {
                            close = text.indexOf(inside, at + 1);
                            if (close >= 0) {
                                close += 1;
                            }
                        } else if (isAt(text, at, "<!--")) {
                            close = text.indexOf("-->", at + 4);
                            if (close >= 0) {
                                close += 3;
                            }
                        } else if (isAt(text, at, "<?")) {
                            close = text.indexOf("?>", at + 2);
                            if (close >= 0) {
                                close += 2;
                            }
                        } else {
                            // Attribute defaults, and parameter entities that
                            // may declare them.
                            if (inside == '%' || isAt(text, at, "<!ATTLIST")) {
                                subsetMayAddAttributes = true;
                            }
                            close = at + 1;
                        }
                        if (close < 0 || close > end) {
                            return start;
                        }
                        at = close;
                    }
                } else {
                    closed = here == '>';
                    ++at;
                }
            }
            if (!closed) {
                return start;
            }
            continue;
        }
        break;
    }

    // The root element's name, with or without a prefix.
    int nameEnd = at + 1;
    while (nameEnd < end && !isXmlSpace(c[nameEnd]) && c[nameEnd] != '/' && c[nameEnd] != '>') {
        ++nameEnd;
    }
    if (nameEnd >= end) {
        return start;
    }
    const QByteArray name = text.mid(at + 1, nameEnd - at - 1);
    const int colon = name.lastIndexOf(':');
    if (name.mid(colon + 1) != "svg") {
        start.root = SvgStart::Root::Other;
        return start;
    }
    start.root = SvgStart::Root::Svg;
    start.hidden = !start.encoding.isEmpty() && !isReadableEncoding(start.encoding, fromByteOrderMark);

    // Its attributes, to the end of the start tag.
    at = nameEnd;
    for (;;) {
        while (at < end && isXmlSpace(c[at])) {
            ++at;
        }
        if (at >= end) {
            return start;
        }
        if (c[at] == '>' || c[at] == '/') {
            start.tagRead = c[at] == '>' || (at + 1 < end && c[at + 1] == '>');
            break;
        }
        const int attributeStart = at;
        while (at < end && !isXmlSpace(c[at]) && c[at] != '=' && c[at] != '>' && c[at] != '/') {
            ++at;
        }
        const QByteArray attribute = text.mid(attributeStart, at - attributeStart);
        while (at < end && isXmlSpace(c[at])) {
            ++at;
        }
        if (at >= end) {
            return start;
        }
        if (c[at] != '=' || attribute.isEmpty()) {
            return start; // not well formed: no reader draws it
        }
        ++at;
        while (at < end && isXmlSpace(c[at])) {
            ++at;
        }
        if (at >= end) {
            return start;
        }
        if (c[at] != '"' && c[at] != '\'') {
            return start;
        }
        const int close = text.indexOf(c[at], at + 1);
        if (close < 0) {
            return start;
        }
        const QByteArray value = text.mid(at + 1, close - at - 1);
        at = close + 1;
        QByteArray *target = nullptr;
        bool *present = nullptr;
        if (attribute == "width") {
            target = &start.width;
            present = &start.hasWidth;
        } else if (attribute == "height") {
            target = &start.height;
            present = &start.hasHeight;
        } else if (attribute == "viewBox") {
            target = &start.viewBox;
            present = &start.hasViewBox;
        }
        if (target && !*present) {
            *target = value;
            *present = true;
            if (value.contains('&')) {
                start.hidden = true; // an entity or character reference
            }
        }
    }
    if (subsetMayAddAttributes && !(start.hasWidth && start.hasHeight && start.hasViewBox)) {
        start.hidden = true;
    }
    return start;
}

// A number as Qt's SVG reader reads the start of a length: an optional sign,
// digits, a fraction, an exponent; nothing readable is 0, and so is what a
// float cannot hold.
double svgNumber(const QString &text)
{
    constexpr int MaximumLength = 255;
    QByteArray number;
    int at = 0;
    const int end = text.size();
    const auto isDigit = [&](int i) {
        return i < end && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
    };
    if (at < end && text.at(at) == QLatin1Char('-')) {
        number += '-';
        ++at;
    } else if (at < end && text.at(at) == QLatin1Char('+')) {
        ++at;
    }
    while (isDigit(at) && number.size() < MaximumLength) {
        number += char(text.at(at++).unicode());
    }
    if (at < end && text.at(at) == QLatin1Char('.') && number.size() < MaximumLength) {
        number += '.';
        ++at;
    }
    while (isDigit(at) && number.size() < MaximumLength) {
        number += char(text.at(at++).unicode());
    }
    bool exponent = false;
    if (at < end && (text.at(at) == QLatin1Char('e') || text.at(at) == QLatin1Char('E')) &&
        number.size() < MaximumLength) {
        exponent = true;
        number += 'e';
        ++at;
        if (at < end && (text.at(at) == QLatin1Char('-') || text.at(at) == QLatin1Char('+')) &&
            number.size() < MaximumLength) {
            number += char(text.at(at++).unicode());
        }
        while (isDigit(at) && number.size() < MaximumLength) {
            number += char(text.at(at++).unicode());
        }
    }
    if (!exponent && number.size() < 10) {
        double value = 0;
        double scale = 1;
        bool fraction = false;
        for (const char digit : number) {
            if (digit == '.') {
                fraction = true;
            } else if (digit != '-') {
                value = value * 10 + (digit - '0');
                if (fraction) {
                    scale *= 10;
                }
            }
        }
        value /= scale;
        return number.startsWith('-') ? -value : value;
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    const double magnitude = std::fabs(value);
    if (!ok || !(magnitude >= double(std::numeric_limits<float>::min()) &&
                 magnitude <= double(std::numeric_limits<float>::max()))) {
        return 0;
    }
    return value;
}

enum class SvgUnit { Pixel, Percent, Point, Millimetre, Centimetre, Inch };

struct SvgLength
{
    double value = 0;
    SvgUnit unit = SvgUnit::Pixel;
};

SvgLength svgLength(const QString &text)
{
    SvgLength length;
    QString number = text.trimmed();
    static const struct
    {
        const char *suffix;
        SvgUnit unit;
    } suffixes[] = {{"%", SvgUnit::Percent}, {"px", SvgUnit::Pixel},      {"pc", SvgUnit::Pixel},
                    {"pt", SvgUnit::Point},  {"mm", SvgUnit::Millimetre}, {"cm", SvgUnit::Centimetre},
                    {"in", SvgUnit::Inch}};
    for (const auto &suffix : suffixes) {
        if (number.endsWith(QLatin1String(suffix.suffix))) {
            number.chop(int(strlen(suffix.suffix)));
            length.unit = suffix.unit;
            break;
        }
    }
    length.value = svgNumber(number);
    return length;
}

// Qt's reader keeps the width and height as ints.
qint64 truncated(double value)
{
    if (!(value == value)) {
        return 0;
    }
    return qint64(qBound<double>(-Largest - 1.0, std::trunc(value), double(Largest)));
}

qint64 rounded(double value)
{
    if (!(value == value)) {
        return 0;
    }
    return qint64(qBound<double>(-Largest - 1.0, std::floor(value + 0.5), double(Largest)));
}

// The size Qt's SVG reader gives the document and rasterises it at: the
// width and height (in px, or converted from absolute units; points read as
// pixels), scaled by the viewBox where they are percentages; the viewBox
// alone where either is missing or not positive. Invalid where that is
// empty, or where there is no viewBox to go by (the reader then takes the
// bounds of what the document draws).
QSize svgSize(const SvgStart &start, QTextCodec *codec)
{
    const auto decode = [codec](const QByteArray &bytes) { return codec->toUnicode(bytes); };
    SvgUnit lastUnit = SvgUnit::Pixel;
    double width = 0;
    double height = 0;
    bool widthPercent = false;
    bool heightPercent = false;
    const auto pixels = [](const SvgLength &length) {
        switch (length.unit) {
        case SvgUnit::Millimetre:
            return length.value * 3.543307;
        case SvgUnit::Centimetre:
            return length.value * 35.43307;
        case SvgUnit::Inch:
            return length.value * 90;
        default:
            return length.value;
        }
    };
    if (!start.width.isEmpty()) {
        const SvgLength length = svgLength(decode(start.width));
        width = pixels(length);
        widthPercent = length.unit == SvgUnit::Percent;
        lastUnit = length.unit;
    }
    if (!start.height.isEmpty()) {
        const SvgLength length = svgLength(decode(start.height));
        height = pixels(length);
        heightPercent = length.unit == SvgUnit::Percent;
        lastUnit = length.unit;
    }
    const qint64 sizeWidth = truncated(width);
    const qint64 sizeHeight = truncated(height);
    if (qAbs(sizeWidth) >= Largest || qAbs(sizeHeight) >= Largest) {
        // Beyond Qt's int, whose conversion is undefined.
        return QSize(int(Largest), int(Largest));
    }

    double boxWidth = 0;
    double boxHeight = 0;
    QString box = decode(start.viewBox);
    for (const char separator : {'\r', '\n', '\t', ','}) {
        box.replace(QLatin1Char(separator), QLatin1Char(' '));
    }
    const QStringList values = box.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (values.size() == 4) {
        boxWidth = svgLength(values.at(2)).value;
        boxHeight = svgLength(values.at(3)).value;
    } else if (width != 0 && height != 0) {
        const double scale = lastUnit == SvgUnit::Point ? 1.25 : 1;
        boxWidth = width * scale;
        boxHeight = height * scale;
    }
    const bool sizeEmpty = sizeWidth <= 0 || sizeHeight <= 0;
    if ((sizeEmpty || widthPercent || heightPercent) && boxWidth == 0 && boxHeight == 0) {
        // Without a viewBox to go by, Qt's reader takes its content's bounds:
        // not told by the start of the document.
        return {};
    }

    qint64 resultWidth;
    qint64 resultHeight;
    if (sizeEmpty) {
        resultWidth = rounded(boxWidth);
        resultHeight = rounded(boxHeight);
    } else {
        resultWidth = widthPercent ? rounded(0.01 * double(sizeWidth) * boxWidth) : sizeWidth;
        resultHeight = heightPercent ? rounded(0.01 * double(sizeHeight) * boxHeight) : sizeHeight;
    }
    if (resultWidth <= 0 || resultHeight <= 0) {
        return {};
    }
    return QSize(int(resultWidth), int(resultHeight));
}

bool measureSvg(const QByteArray &bytes, PictureMeasure &measure)
{
    // A document in UTF-16 or UTF-32 with its byte order mark is an SVG to
    // the engine's own SVG renderer (not to Qt's reader): its start is read
    // here in UTF-8.
    QByteArray text = bytes;
    bool fromByteOrderMark = false;
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff") ||
        bytes.startsWith(QByteArray("\0\0\xfe\xff", 4))) {
        QTextCodec *const unicode = QTextCodec::codecForUtfText(bytes, nullptr);
        if (unicode && unicode->mibEnum() != 106) {
            text = unicode->toUnicode(bytes).toUtf8();
            fromByteOrderMark = true;
        }
    }
    const SvgStart start = readSvgStart(text, fromByteOrderMark);
    measure.rootPending = start.root == SvgStart::Root::Unknown;
    if (start.root != SvgStart::Root::Svg) {
        return false;
    }
    measure.format = "svg";
    if (start.hidden) {
        measure.size = QSize(int(Largest), int(Largest));
    } else if (start.tagRead) {
        QTextCodec *codec = nullptr;
        if (!fromByteOrderMark && !start.encoding.isEmpty()) {
            codec = QTextCodec::codecForName(start.encoding);
        }
        if (!codec) {
            codec = QTextCodec::codecForMib(106); // UTF-8
        }
        measure.size = svgSize(start, codec);
    }
    return true;
}

} // namespace

PictureMeasure PictureMeasure::of(const QByteArray &bytes, bool whole)
{
    // What a part of the bytes tells is never more than the whole tells, so
    // a part is measured as the whole is: `whole` only says that no more
    // will come.
    Q_UNUSED(whole)
    PictureMeasure measure;
    const Bytes view(bytes);
    // The engine's own decoders by their signatures, in its order; then what
    // it hands Qt's readers (a JPEG's two-byte start, a WebP whose first
    // chunk is not a bitstream, SVG).
    if (view.matches(0, PngSignature, 8)) {
        measure.format = "png";
        measurePng(view, measure);
    } else if (view.matches(0, "GIF87a", 6) || view.matches(0, "GIF89a", 6)) {
        measure.format = "gif";
        measureGif(view, measure);
    } else if (view.matches(0, "\0\0\1\0", 4) || view.matches(0, "\0\0\2\0", 4)) {
        measure.format = view.at(2) == 1 ? "ico" : "cur";
        measureIco(view, measure);
    } else if (view.matches(0, "\xff\xd8", 2)) {
        measure.format = "jpeg";
        measureJpeg(view, measure);
    } else if (view.matches(0, "RIFF", 4) && view.matches(8, "WEBP", 4)) {
        measure.format = "webp";
        measureWebp(view, measure);
    } else if (view.matches(0, "BM", 2)) {
        measure.format = "bmp";
        measureBmp(view, measure);
    } else {
        measureSvg(bytes, measure);
    }
    return measure;
}
