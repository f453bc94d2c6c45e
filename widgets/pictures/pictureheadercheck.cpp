#include "widgets/pictures/pictureheadercheck.h"

#include "widgets/pictures/picturebounds.h"

#include <zlib.h>

namespace {

bool isGzip(const QByteArray &bytes)
{
    return bytes.size() >= 2 && bytes.at(0) == '\x1f' && bytes.at(1) == '\x8b';
}

// The first PictureMeasure::PrefixBytes (at most) that a gzip stream's
// bytes inflate to: however far the stream inflates, no more is made.
struct InflatedStart
{
    QByteArray bytes;
    // Whether more may follow: neither the stream's end, nor an error, nor
    // the prefix's bound came.
    bool more = false;
};

InflatedStart inflatedStart(const QByteArray &compressed)
{
    InflatedStart start;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        return start;
    }
    start.bytes.resize(PictureMeasure::PrefixBytes);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef *>(start.bytes.data());
    stream.avail_out = uInt(start.bytes.size());
    const int status = inflate(&stream, Z_SYNC_FLUSH);
    start.bytes.resize(int(start.bytes.size() - stream.avail_out));
    start.more = (status == Z_OK || status == Z_BUF_ERROR) && stream.avail_out > 0;
    inflateEnd(&stream);
    return start;
}

// A compressed document as the picture program takes it: an SVG where the
// start of what it inflates to is one (a compressed one within is not),
// else no picture.
PictureMeasure measuredCompressed(const QByteArray &first)
{
    const InflatedStart start = inflatedStart(first);
    const PictureMeasure inner = PictureMeasure::of(start.bytes);
    PictureMeasure measured;
    if (inner.isSvg()) {
        measured.format = inner.format;
    }
    measured.rootPending = inner.rootPending && start.more;
    return measured;
}

} // namespace

PictureHeaderCheck PictureHeaderCheck::of(const QByteArray &first, qint64 totalBytes, Wanted wanted)
{
    PictureHeaderCheck check;
    check.measured = isGzip(first) ? measuredCompressed(first) : PictureMeasure::of(first);
    check.refusal = picturebounds::excess(totalBytes, check.measured.size);
    if (!check.refusal.isEmpty() || wanted == Wanted::AnyBytes) {
        return check;
    }
    const PictureMeasure &measured = check.measured;
    if (wanted == Wanted::Thumbnail && measured.isPicture() && measured.format != "jpeg" && measured.format != "png") {
        check.refusal =
            QStringLiteral("a picture in %1, not a thumbnail's JPEG or PNG").arg(QString::fromLatin1(measured.format));
        return check;
    }
    // Markup whose root element lies beyond the first bytes (or beyond what
    // they inflate to) may still be an SVG; a thumbnail never is one.
    const bool mayBeSvg = wanted == Wanted::Picture && measured.rootPending && totalBytes > first.size();
    if (!measured.isPicture() && !mayBeSvg) {
        check.refusal = QStringLiteral("no picture by its first bytes");
        check.noPicture = true;
    }
    return check;
}
