// GLib's headers name members "slots" and "signals": they come before Qt's
// macros of those names.
#include <librsvg/rsvg.h>

#include "widgets/pictures/program/svgrenderer.h"

#include "widgets/pictures/picturesizing.h"
#include "widgets/pictures/program/outofmemory.h"
#include "widgets/pictures/program/pictureframes.h"
#include "widgets/pictures/program/picturescaler.h"
#include "widgets/pictures/program/pngwriter.h"
#include "widgets/pictures/program/svgpreprocess.h"

#include <QImage>
#include <QRectF>
#include <QXmlStreamReader>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using Rendering = PictureRenderer::Rendering;
using pictureprotocol::AnswerKind;

// An SVGZ's markup, at most pictureprotocol::MaximumRequestBytes of it (no
// SVG the client would send plain is larger). librsvg would inflate it
// without a bound.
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

struct HandleDeleter
{
    void operator()(RsvgHandle *handle) const { g_object_unref(handle); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;

struct ErrorDeleter
{
    void operator()(GError *error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorDeleter>;

QByteArray message(const Error &error)
{
    return error ? QByteArray(error->message).left(200) : QByteArray("no reason given");
}

const QByteArray DefaultAspect = "xMidYMid meet";

// preserveAspectRatio's keywords as a page reads them ("defer" is for
// <image> alone); the default where they are absent or broken.
QByteArray aspectKeywords(const QString &written)
{
    const QStringList words = written.simplified().split(QLatin1Char(' '));
    static const QStringList aligns = {
        QStringLiteral("none"),     QStringLiteral("xMinYMin"), QStringLiteral("xMidYMin"), QStringLiteral("xMaxYMin"),
        QStringLiteral("xMinYMid"), QStringLiteral("xMidYMid"), QStringLiteral("xMaxYMid"), QStringLiteral("xMinYMax"),
        QStringLiteral("xMidYMax"), QStringLiteral("xMaxYMax")};
    int at = words.value(0) == QLatin1String("defer") ? 1 : 0;
    const QString align = words.value(at);
    const QString fit = words.value(at + 1, QStringLiteral("meet"));
    if (!aligns.contains(align) || (fit != QLatin1String("meet") && fit != QLatin1String("slice")) ||
        words.size() > at + 2) {
        return DefaultAspect;
    }
    return align.toLatin1() + ' ' + fit.toLatin1();
}

// The preserveAspectRatio keywords of the root element; the default where
// the root cannot be read without librsvg.
QByteArray rootAspectKeywords(const QByteArray &markup)
{
    QXmlStreamReader reader(markup);
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) {
    }
    if (reader.tokenType() != QXmlStreamReader::StartElement) {
        return DefaultAspect;
    }
    return aspectKeywords(reader.attributes().value(QLatin1String("preserveAspectRatio")).toString());
}

bool withinSizing(double value)
{
    return std::isfinite(value) && std::fabs(value) <= pictureprotocol::MaximumSizingNumber;
}

// A root length as the sizing writes it; a percentage where the root gives
// none (librsvg's 100%, which a page takes as it takes none).
QByteArray length(gboolean given, const RsvgLength &length)
{
    const double value = length.unit == RSVG_UNIT_PERCENT ? length.length * 100 : length.length;
    if (!given || !withinSizing(value) || value < 0) {
        return "100%";
    }
    switch (length.unit) {
    case RSVG_UNIT_PERCENT:
        return pictureprotocol::sizingNumber(value) + '%';
    case RSVG_UNIT_PX:
        return pictureprotocol::sizingNumber(length.length) + "px";
    case RSVG_UNIT_EM:
        return pictureprotocol::sizingNumber(length.length) + "em";
    case RSVG_UNIT_EX:
        return pictureprotocol::sizingNumber(length.length) + "ex";
    case RSVG_UNIT_IN:
        return pictureprotocol::sizingNumber(length.length) + "in";
    case RSVG_UNIT_CM:
        return pictureprotocol::sizingNumber(length.length) + "cm";
    case RSVG_UNIT_MM:
        return pictureprotocol::sizingNumber(length.length) + "mm";
    case RSVG_UNIT_PT:
        return pictureprotocol::sizingNumber(length.length) + "pt";
    case RSVG_UNIT_PC:
        return pictureprotocol::sizingNumber(length.length) + "pc";
    }
    return "100%";
}

// A root length in CSS pixels, as a page turns it (96 to the inch, 16 to
// the em); 0 where it is a percentage or none, which the page's layout
// decides.
double pixels(gboolean given, const RsvgLength &length)
{
    if (!given || !(length.length >= 0)) {
        return 0;
    }
    switch (length.unit) {
    case RSVG_UNIT_PERCENT:
        return 0;
    case RSVG_UNIT_PX:
        return length.length;
    case RSVG_UNIT_EM:
        return length.length * 16;
    case RSVG_UNIT_EX:
        return length.length * 8;
    case RSVG_UNIT_IN:
        return length.length * 96;
    case RSVG_UNIT_CM:
        return length.length * 96 / 2.54;
    case RSVG_UNIT_MM:
        return length.length * 96 / 25.4;
    case RSVG_UNIT_PT:
        return length.length * 96 / 72;
    case RSVG_UNIT_PC:
        return length.length * 16;
    }
    return 0;
}

QByteArray rectangle(const QRectF &rectangle)
{
    return pictureprotocol::sizingNumber(rectangle.x()) + ',' + pictureprotocol::sizingNumber(rectangle.y()) + ',' +
           pictureprotocol::sizingNumber(rectangle.width()) + ',' + pictureprotocol::sizingNumber(rectangle.height());
}

bool withinSizing(const QRectF &rectangle)
{
    return withinSizing(rectangle.x()) && withinSizing(rectangle.y()) && withinSizing(rectangle.width()) &&
           withinSizing(rectangle.height()) && rectangle.width() > 0 && rectangle.height() > 0;
}

// What of the user space a viewport of size shows where the viewBox box is
// fitted into it by the preserveAspectRatio keywords aspect (as
// rootAspectKeywords gives them).
QRectF shownOfViewBox(const QRectF &box, const QSizeF &size, const QByteArray &aspect)
{
    if (aspect.startsWith("none")) {
        return box;
    }
    const double across = size.width() / box.width();
    const double down = size.height() / box.height();
    const double scale = aspect.endsWith("slice") ? qMax(across, down) : qMin(across, down);
    const double width = size.width() / scale;
    const double height = size.height() / scale;
    const auto start = [](double from, double boxSide, double shownSide, const QByteArray &align) {
        if (align == "Min") {
            return from;
        }
        return align == "Max" ? from + boxSide - shownSide : from + (boxSide - shownSide) / 2;
    };
    return QRectF(start(box.x(), box.width(), width, aspect.mid(1, 3)),
                  start(box.y(), box.height(), height, aspect.mid(5, 3)), width, height);
}

// Whether no pixel of the drawing shows (premultiplied ARGB32: alpha 0).
bool isTransparent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 0) {
                return false;
            }
        }
    }
    return true;
}

// The sizing's part that gives a view fitted to the root's proportions
// again; empty where the view is none or its id or viewBox is not one the
// sizing can hold.
QByteArray viewPart(const std::optional<svgfragment::View> &view)
{
    if (!view) {
        return QByteArray();
    }
    const QByteArray id = view->id.toLatin1();
    const std::optional<QRectF> viewBox = svgfragment::rectangleOf(view->viewBox);
    if (view->id.size() != id.size() || !pictureprotocol::sizinggrammar::viewId(id) || !viewBox) {
        return QByteArray();
    }
    return ';' + id + ':' + rectangle(*viewBox) + ':' + aspectKeywords(view->aspect);
}

} // namespace

bool SvgRenderer::isCompressed(const QByteArray &bytes)
{
    return bytes.size() >= 2 && std::memcmp(bytes.constData(), "\x1f\x8b", 2) == 0;
}

PictureRenderer::Rendering SvgRenderer::render(const QByteArray &picture, qint64 maximumPixels,
                                               const QByteArray &fragment, double pixelRatio) const
{
    QByteArray markup;
    if (SvgRenderer::isCompressed(picture)) {
        const Inflated inflated = inflatedGzip(picture, &markup);
        if (inflated == Inflated::TooLarge) {
            return PictureRenderer::refusal("a compressed SVG of more than 64 MiB of markup");
        }
        if (inflated != Inflated::Whole) {
            return PictureRenderer::refusal("a compressed SVG cut short or broken");
        }
        if (SvgRenderer::isCompressed(markup)) {
            return PictureRenderer::refusal("an SVG compressed twice");
        }
    } else {
        markup = picture;
    }
    std::optional<svgfragment::View> fittedView;
    markup = SvgPreprocess::prepared(markup, fragment, &fittedView);
    GError *loadError = nullptr;
    const Handle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(markup.constData()),
                                                  gsize(markup.size()), &loadError));
    const Error loadFailure(loadError);
    if (!handle) {
        return PictureRenderer::refusal("markup librsvg does not read as an SVG: " + message(loadFailure));
    }
    // A page's: 96 to the inch.
    rsvg_handle_set_dpi(handle.get(), 96);
    const QByteArray aspect = rootAspectKeywords(markup);
    // librsvg draws no text along a path: a drawing of nothing else would
    // show as an empty box, where the reader should be told it cannot show.
    const bool hasTextAlongAPath = markup.contains("textPath");
    markup.clear();

    gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
    RsvgLength width{}, height{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasWidth, &width, &hasHeight, &height, &hasViewBox, &viewBox);
    const QRectF box(viewBox.x, viewBox.y, viewBox.width, viewBox.height);
    const bool boxed = hasViewBox && withinSizing(box);
    // Its own size in CSS pixels, as far as the root tells it without a
    // page: where only one side is given, the viewBox's proportions give
    // the other; where none, the viewBox's units stand for pixels.
    double ownWidth = pixels(hasWidth, width);
    double ownHeight = pixels(hasHeight, height);
    if (boxed) {
        if (ownWidth > 0 && ownHeight <= 0) {
            ownHeight = ownWidth * box.height() / box.width();
        } else if (ownHeight > 0 && ownWidth <= 0) {
            ownWidth = ownHeight * box.width() / box.height();
        } else if (ownWidth <= 0 && ownHeight <= 0) {
            ownWidth = box.width();
            ownHeight = box.height();
        }
    } else {
        ownWidth = ownWidth > 0 ? ownWidth : DefaultWidth;
        ownHeight = ownHeight > 0 ? ownHeight : DefaultHeight;
    }
    if (!withinSizing(ownWidth) || !withinSizing(ownHeight) || !(ownWidth > 0) || !(ownHeight > 0)) {
        return PictureRenderer::refusal("an SVG of a size beyond a page's");
    }
    // The user space the PNG covers: what the root's own size shows of it
    // (the viewBox and, where its proportions differ, what its alignment
    // shows beside it or cuts), else the root's own size at one unit a
    // pixel.
    const bool sized = pixels(hasWidth, width) > 0 && pixels(hasHeight, height) > 0;
    const QRectF region = !boxed  ? QRectF(0, 0, ownWidth, ownHeight)
                          : sized ? shownOfViewBox(box, QSizeF(ownWidth, ownHeight), aspect)
                                  : box;
    if (!withinSizing(region)) {
        return PictureRenderer::refusal("an SVG of a size beyond a page's");
    }
    // Written as the client reads it, or not at all: a side below the
    // sizing's four decimals would be written "0".
    QByteArray sizing = length(hasWidth, width) + ';' + length(hasHeight, height) + ';' +
                        (boxed ? rectangle(box) : QByteArray("none")) + ';' + aspect + ';' + rectangle(region);
    // Given only where the whole still reads: without it, the view shows
    // as fitted to the root's proportions in any box.
    const QByteArray withView = sizing + viewPart(fittedView);
    if (withView.size() > sizing.size() && pictureprotocol::readSizing(withView)) {
        sizing = withView;
    }
    if (!pictureprotocol::readSizing(sizing)) {
        return PictureRenderer::refusal("an SVG whose sizing the answer's numbers cannot hold (" + sizing + ")");
    }
    // Its own size in device pixels (of the proportions of the region it
    // covers), fitted within the pixels asked for and the PNG's longest
    // side.
    const QSize size = picturescaler::fitted(ownWidth * pixelRatio, ownHeight * pixelRatio, maximumPixels);
    if (!size.isValid()) {
        return PictureRenderer::refusal("an SVG of no size");
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        outofmemory::end("the SVG's drawing");
    }
    image.fill(Qt::transparent);
    cairo_surface_t *surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, size.width(),
                                                                   size.height(), int(image.bytesPerLine()));
    cairo_t *cairo = cairo_create(surface);
    bool drawn = cairo_status(cairo) == CAIRO_STATUS_SUCCESS;
    Error renderFailure;
    if (drawn) {
        // With a viewBox, librsvg fits it to the viewport, of the same
        // proportions; without one it draws the root's own size at one unit
        // a pixel, which the scale takes to the PNG's.
        RsvgRectangle viewport{0, 0, double(size.width()), double(size.height())};
        if (!boxed) {
            cairo_scale(cairo, size.width() / region.width(), size.height() / region.height());
            viewport = RsvgRectangle{0, 0, region.width(), region.height()};
        }
        GError *error = nullptr;
        drawn = rsvg_handle_render_document(handle.get(), cairo, &viewport, &error);
        renderFailure.reset(error);
    }
    const bool cairoFailed = cairo_status(cairo) == CAIRO_STATUS_NO_MEMORY;
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    if (cairoFailed) {
        outofmemory::end("cairo's drawing");
    }
    if (!drawn) {
        return PictureRenderer::refusal("an SVG librsvg does not draw: " + message(renderFailure));
    }
    if (hasTextAlongAPath && isTransparent(image)) {
        return PictureRenderer::refusal("an SVG whose only drawing is text along a path (<textPath>), which librsvg "
                                        "does not draw");
    }

    Rendering rendering;
    const auto ownSide = [](double side) { return int(side + 0.5); };
    rendering.sourceSize = QSize(ownSide(ownWidth), ownSide(ownHeight));
    rendering.size = size;
    rendering.kind = AnswerKind::SvgDrawing;
    const QByteArray png = pngwriter::encoded(image);
    if (png.isEmpty()) {
        return PictureRenderer::refusal("the drawn SVG could not be encoded");
    }
    rendering.bytes = pictureframes::svgDrawingBody(sizing, png);
    return rendering;
}
