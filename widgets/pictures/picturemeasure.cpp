#include "widgets/pictures/picturemeasure.h"

#include <QString>
#include <QTextCodec>

#include <cstring>
#include <limits>

// Every reader here looks at fixed places of the main header, or walks a
// JPEG's segments forwards by the lengths they give, within the prefix only.
// Reads past the end answer "not there" instead of reading.

namespace {

constexpr qint64 Largest = std::numeric_limits<int>::max();

// The bytes of the prefix, read only where they are.
class Bytes
{
public:
    explicit Bytes(const QByteArray &bytes)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData()))
        , m_size(qMin<qint64>(bytes.size(), PictureMeasure::PrefixBytes))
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

// A side of nothing is no picture's size.
QSize sizeOf(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0) {
        return {};
    }
    return QSize(int(qMin(width, Largest)), int(qMin(height, Largest)));
}

const char PngSignature[] = "\x89PNG\r\n\x1a\n";

QSize pngSize(const Bytes &bytes)
{
    // The header is the first chunk, or the PNG is none.
    if (!bytes.matches(12, "IHDR", 4) || !bytes.has(16, 8)) {
        return {};
    }
    return sizeOf(bytes.be32(16), bytes.be32(20));
}

bool isStartOfFrame(uchar marker)
{
    // SOF0..SOF15, of which C4 (DHT), C8 (JPG) and CC (DAC) are not frames.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

QSize jpegSize(const Bytes &bytes)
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
            return {};
        }
        const uchar marker = bytes.at(at++);
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            continue; // no segment follows
        }
        if (marker == 0xd8 || marker == 0xd9 || marker == 0xda) {
            return {}; // a second start, the end, or the scan: no frame header came
        }
        if (!bytes.has(at, 2)) {
            return {};
        }
        const quint32 length = bytes.be16(at);
        if (length < 2) {
            return {};
        }
        if (isStartOfFrame(marker)) {
            // Length, precision, height, width.
            return bytes.has(at, 7) ? sizeOf(bytes.be16(at + 5), bytes.be16(at + 3)) : QSize();
        }
        at += length;
    }
}

QSize bitmapSize(const Bytes &bytes)
{
    // The info header after the file header; a negative height is a
    // top-down bitmap.
    const qint64 at = 14;
    if (!bytes.has(at, 4)) {
        return {};
    }
    const quint32 headerSize = bytes.le32(at);
    if (headerSize == 12) { // BITMAPCOREHEADER: 16-bit sides
        return bytes.has(at, 8) ? sizeOf(bytes.le16(at + 4), bytes.le16(at + 6)) : QSize();
    }
    if (headerSize >= 16 && bytes.has(at, 12)) {
        const qint64 height = qint32(bytes.le32(at + 8));
        return sizeOf(qint32(bytes.le32(at + 4)), height < 0 ? -height : height);
    }
    return {};
}

QSize iconSize(const Bytes &bytes)
{
    // The first directory entry's sides; 0 means 256.
    if (!bytes.has(4, 2) || bytes.le16(4) == 0 || !bytes.has(6, 2)) {
        return {};
    }
    return sizeOf(bytes.at(6) ? bytes.at(6) : 256, bytes.at(7) ? bytes.at(7) : 256);
}

QSize webpSize(const Bytes &bytes)
{
    // The first chunk: an extended file's canvas, or a still picture's
    // bitstream.
    const qint64 data = 20;
    if (bytes.matches(12, "VP8X", 4)) {
        // Flags, reserved, 24-bit canvas sides less one.
        return bytes.has(data, 10) ? sizeOf(qint64(bytes.le24(data + 4)) + 1, qint64(bytes.le24(data + 7)) + 1)
                                   : QSize();
    }
    if (bytes.matches(12, "VP8 ", 4)) {
        // Frame tag, start code, then 14-bit sides (2 bits of scale).
        if (bytes.has(data, 10) && bytes.matches(data + 3, "\x9d\x01\x2a", 3)) {
            return sizeOf(bytes.le16(data + 6) & 0x3fff, bytes.le16(data + 8) & 0x3fff);
        }
        return {};
    }
    if (bytes.matches(12, "VP8L", 4)) {
        // Signature, then 14-bit sides less one.
        if (bytes.has(data, 5) && bytes.at(data) == 0x2f) {
            const quint32 bits = bytes.le32(data + 1);
            return sizeOf((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
        }
    }
    return {};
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

enum class Root { Unknown, Other, Svg };

// Reads the prolog (declaration, comments, processing instructions, a
// DOCTYPE with its internal subset) up to the root element's name.
Root rootOf(const QByteArray &text)
{
    const int end = text.size();
    const char *const c = text.constData();
    int at = 0;
    if (text.startsWith("\xef\xbb\xbf")) {
        at = 3;
    }
    for (;;) {
        while (at < end && isXmlSpace(c[at])) {
            ++at;
        }
        if (at >= end) {
            return Root::Unknown;
        }
        if (c[at] != '<') {
            return Root::Other;
        }
        if (at + 1 < end && c[at + 1] == '?') {
            const int close = text.indexOf("?>", at + 2);
            if (close < 0) {
                return Root::Unknown;
            }
            at = close + 2;
            continue;
        }
        if (at + 1 >= end || (c[at + 1] == '!' && at + 9 > end && QByteArray("<!DOCTYPE").startsWith(text.mid(at)))) {
            return Root::Unknown;
        }
        if (isAt(text, at, "<!--")) {
            const int close = text.indexOf("-->", at + 4);
            if (close < 0) {
                return Root::Unknown;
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
                        return Root::Unknown;
                    }
                    at = close + 1;
                } else if (here == '[') {
                    ++at;
                    for (;;) {
                        if (at >= end) {
                            return Root::Unknown;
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
                            close = at + 1;
                        }
                        if (close < 0 || close > end) {
                            return Root::Unknown;
                        }
                        at = close;
                    }
                } else {
                    closed = here == '>';
                    ++at;
                }
            }
            if (!closed) {
                return Root::Unknown;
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
        return Root::Unknown;
    }
    const QByteArray name = text.mid(at + 1, nameEnd - at - 1);
    const int colon = name.lastIndexOf(':');
    return name.mid(colon + 1) == "svg" ? Root::Svg : Root::Other;
}

void measureSvg(const QByteArray &prefix, PictureMeasure &measure)
{
    // A document in UTF-16 or UTF-32 with its byte order mark is read here
    // in UTF-8.
    QByteArray text = prefix;
    if (prefix.startsWith("\xff\xfe") || prefix.startsWith("\xfe\xff") ||
        prefix.startsWith(QByteArray("\0\0\xfe\xff", 4))) {
        QTextCodec *const unicode = QTextCodec::codecForUtfText(prefix, nullptr);
        if (unicode && unicode->mibEnum() != 106) {
            text = unicode->toUnicode(prefix).toUtf8();
        }
    }
    const Root root = rootOf(text);
    measure.rootPending = root == Root::Unknown && prefix.size() < PictureMeasure::PrefixBytes;
    if (root == Root::Svg) {
        measure.format = "svg";
    }
}

} // namespace

PictureMeasure PictureMeasure::of(const QByteArray &bytes)
{
    PictureMeasure measure;
    const Bytes view(bytes);
    if (view.matches(0, PngSignature, 8)) {
        measure.format = "png";
        measure.size = pngSize(view);
    } else if (view.matches(0, "GIF87a", 6) || view.matches(0, "GIF89a", 6)) {
        measure.format = "gif";
        measure.size = view.has(6, 4) ? sizeOf(view.le16(6), view.le16(8)) : QSize();
    } else if (view.matches(0, "\0\0\1\0", 4) || view.matches(0, "\0\0\2\0", 4)) {
        measure.format = view.at(2) == 1 ? "ico" : "cur";
        measure.size = iconSize(view);
    } else if (view.matches(0, "\xff\xd8", 2)) {
        measure.format = "jpeg";
        measure.size = jpegSize(view);
    } else if (view.matches(0, "RIFF", 4) && view.matches(8, "WEBP", 4)) {
        measure.format = "webp";
        measure.size = webpSize(view);
    } else if (view.matches(0, "BM", 2)) {
        measure.format = "bmp";
        measure.size = bitmapSize(view);
    } else {
        measureSvg(bytes.left(PrefixBytes), measure);
    }
    return measure;
}
