#include "widgets/pictureprogram/picturerenderer.h"

#include "widgets/pictureprogram/animationrenderer.h"
#include "widgets/pictureprogram/outofmemory.h"
#include "widgets/pictureprogram/picturescaler.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using Rendering = PictureRenderer::Rendering;
using pictureprotocol::AnswerKind;

Rendering refused(const QByteArray &reason, const QSize &sourceSize = QSize())
{
    Rendering rendering;
    rendering.kind = AnswerKind::Refused;
    rendering.sourceSize = sourceSize;
    rendering.bytes = reason;
    return rendering;
}

bool startsWith(const QByteArray &bytes, const char *prefix, int length, int at = 0)
{
    return bytes.size() >= at + length && std::memcmp(bytes.constData() + at, prefix, size_t(length)) == 0;
}

// The raster formats a web page shows, told by their first bytes. Qt's own
// guess would ask every reader it has, and some (WBMP, TGA) take almost any
// bytes for theirs.
QByteArray rasterFormatOf(const QByteArray &bytes)
{
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) {
        return "png";
    }
    if (startsWith(bytes, "\xff\xd8\xff", 3)) {
        return "jpeg";
    }
    if (startsWith(bytes, "GIF87a", 6) || startsWith(bytes, "GIF89a", 6)) {
        return "gif";
    }
    if (startsWith(bytes, "BM", 2)) {
        return "bmp";
    }
    if (startsWith(bytes, "\0\0\1\0", 4)) {
        return "ico";
    }
    if (startsWith(bytes, "\0\0\2\0", 4)) {
        return "cur";
    }
    if (startsWith(bytes, "RIFF", 4) && startsWith(bytes, "WEBP", 4, 8)) {
        return "webp";
    }
    return QByteArray();
}

bool isGzip(const QByteArray &bytes)
{
    return startsWith(bytes, "\x1f\x8b", 2);
}

// Markup: what may be an SVG, which QtSvg then reads or refuses. A byte-order
// mark and white space may come first.
bool looksLikeMarkup(const QByteArray &bytes)
{
    if (startsWith(bytes, "\xfe\xff", 2) || startsWith(bytes, "\xff\xfe", 2)) {
        return true;
    }
    int at = startsWith(bytes, "\xef\xbb\xbf", 3) ? 3 : 0;
    while (at < bytes.size() &&
           (bytes.at(at) == ' ' || bytes.at(at) == '\t' || bytes.at(at) == '\r' || bytes.at(at) == '\n')) {
        ++at;
    }
    return at < bytes.size() && bytes.at(at) == '<';
}

// An SVGZ's markup, at most pictureprotocol::MaximumRequestBytes of it (no
// SVG the client would send plain is larger). Inflated here rather than by
// QtSvg, so that its markup can be looked through first.
enum class Inflated { Whole, Broken, TooLarge };

Inflated inflatedGzip(const QByteArray &bytes, QByteArray *markup)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        return Inflated::Broken;
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    Inflated result = Inflated::Broken;
    char chunk[64 * 1024];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_MEM_ERROR) {
            outofmemory::end("zlib's inflate");
        }
        if (status != Z_OK && status != Z_STREAM_END) {
            break;
        }
        const int produced = int(sizeof chunk - stream.avail_out);
        if (qint64(markup->size()) + produced > qint64(pictureprotocol::MaximumRequestBytes)) {
            result = Inflated::TooLarge;
            break;
        }
        markup->append(chunk, produced);
        if (status == Z_STREAM_END) {
            result = Inflated::Whole;
            break;
        }
        if (stream.avail_in == 0 && produced == 0) {
            break; // cut short
        }
    }
    inflateEnd(&stream);
    return result;
}

// Whether an SVG's <image> names a file or an address rather than carrying
// its picture (data:). QtSvg would read a named file from this machine's
// disk into the picture the page is handed; a browser draws an SVG picture
// without anything outside it.
bool namesOutsidePicture(const QByteArray &markup)
{
    QXmlStreamReader reader(markup);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("image")) {
            continue;
        }
        for (const QXmlStreamAttribute &attribute : reader.attributes()) {
            if (attribute.name() == QLatin1String("href") &&
                !attribute.value().trimmed().startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
                return true;
            }
        }
    }
    return false;
}

// The size an SVG of its own size (width x height, any real numbers) is
// drawn at within maximumPixels, its proportions kept; a browser's default
// where it has none.
QSize svgDrawingSize(double width, double height, qint64 maximumPixels)
{
    const QSize size = picturescaler::fitted(width, height, maximumPixels);
    if (size.isValid()) {
        return size;
    }
    return picturescaler::fitted(PictureRenderer::DefaultSvgWidth, PictureRenderer::DefaultSvgHeight, maximumPixels);
}

Rendering renderedSvg(const QByteArray &picture, qint64 maximumPixels)
{
    QByteArray markup;
    if (isGzip(picture)) {
        const Inflated inflated = inflatedGzip(picture, &markup);
        if (inflated == Inflated::TooLarge) {
            return refused("a compressed SVG of more than 64 MiB of markup");
        }
        if (inflated != Inflated::Whole) {
            return refused("a compressed SVG cut short or broken");
        }
    } else {
        markup = picture;
    }
    if (namesOutsidePicture(markup)) {
        return refused("an SVG whose image names a file or an address");
    }
    QSvgRenderer renderer;
    if (!renderer.load(markup) || !renderer.isValid()) {
        return refused("markup QtSvg does not read as an SVG");
    }
    markup.clear();
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    // Its own size: width and height, else its view box's, else a browser's
    // default.
    QSizeF own = renderer.defaultSize();
    if (own.isEmpty()) {
        own = renderer.viewBoxF().size();
    }
    const QSize size = svgDrawingSize(own.width(), own.height(), maximumPixels);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        outofmemory::end("the SVG's drawing");
    }
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    Rendering rendering;
    // Its own size as the answer tells it: whole pixels, within an int.
    const auto ownSide = [](double side) { return std::isfinite(side) && side > 0 ? int(qMin(side, 1e9) + 0.5) : 0; };
    rendering.sourceSize = QSize(ownSide(own.width()), ownSide(own.height()));
    rendering.size = size;
    rendering.kind = AnswerKind::Png;
    QBuffer out(&rendering.bytes);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "png")) {
        return refused("the drawn SVG could not be encoded");
    }
    return rendering;
}

} // namespace

PictureRenderer::Rendering PictureRenderer::render(const QByteArray &picture, qint64 maximumPixels) const
{
    if (maximumPixels < 1) {
        return refused("no pixels to draw in");
    }
    if (picture.isEmpty()) {
        return refused("no bytes");
    }
    const QByteArray format = rasterFormatOf(picture);
    if (format.isEmpty()) {
        if (isGzip(picture) || looksLikeMarkup(picture)) {
            return renderedSvg(picture, maximumPixels);
        }
        return refused("not a picture of a format a page shows");
    }
    if (format == "gif" || format == "png" || format == "webp") {
        AnimationRenderer::Outcome animation = AnimationRenderer::render(picture, format, maximumPixels);
        if (animation.animated) {
            return animation.rendering;
        }
        if (!animation.stillBecause.isEmpty()) {
            std::fprintf(stderr, "LumoraPictures::render: %s: its first frame\n", animation.stillBecause.constData());
        }
    }
    // One reader for the header's size and the decoding.
    QByteArray bytes(picture);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize headerSize = reader.size();
    if (headerSize.isValid() && headerSize.isEmpty()) {
        return refused("a picture of no pixels (" + format + ")", headerSize);
    }
    const picturescaler::Scaled scaled = picturescaler::scaled(reader, headerSize, maximumPixels);
    if (scaled.bytes.isEmpty()) {
        return refused("a picture that does not decode (" + format + ")", headerSize);
    }
    Rendering rendering;
    rendering.kind = scaled.format == "jpeg" ? AnswerKind::Jpeg : AnswerKind::Png;
    rendering.sourceSize = scaled.sourceSize;
    rendering.size = scaled.size;
    rendering.bytes = scaled.bytes;
    return rendering;
}
