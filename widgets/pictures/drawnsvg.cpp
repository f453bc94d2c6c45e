/*
 * Writes a small SVG document around one picture, in two steps: a factory fills a DrawnSvg, either
 * from a sizing string or from two pixel sizes, and document() turns its members into text. A
 * factory returns nothing rather than a half-filled object, so document() writes the members
 * without validating them. placedAsPng() tells from the same members whether the picture can go to
 * the page without the wrapper.
 */
#include "widgets/pictures/drawnsvg.h"

#include "widgets/pictures/pictureprotocol.h"
#include "widgets/pictures/picturesizing.h"

#include <QList>
#include <QPair>

namespace {

QByteArray rectangleText(const QRectF &rectangle, char separator)
{
    return pictureprotocol::sizingNumber(rectangle.x()) + separator + pictureprotocol::sizingNumber(rectangle.y()) +
           separator + pictureprotocol::sizingNumber(rectangle.width()) + separator +
           pictureprotocol::sizingNumber(rectangle.height());
}

} // namespace

std::optional<DrawnSvg> DrawnSvg::fromSizing(const QByteArray &sizing)
{
    const std::optional<pictureprotocol::Sizing> read = pictureprotocol::readSizing(sizing);
    if (!read) {
        return std::nullopt;
    }
    DrawnSvg drawn;
    drawn.m_width = read->width;
    drawn.m_height = read->height;
    drawn.m_viewBox = read->viewBox;
    drawn.m_aspect = read->aspect;
    drawn.m_region = read->region;
    drawn.m_viewId = read->viewId;
    drawn.m_viewViewBox = read->viewViewBox;
    drawn.m_viewAspect = read->viewAspect;
    return drawn;
}

std::optional<DrawnSvg> DrawnSvg::atOwnSize(const QSize &own, const QSize &drawn)
{
    if (own.isEmpty() || drawn.isEmpty()) {
        return std::nullopt;
    }
    DrawnSvg placed;
    placed.m_width = QByteArray::number(own.width()) + "px";
    placed.m_height = QByteArray::number(own.height()) + "px";
    placed.m_region = QRectF(QPointF(0, 0), QSizeF(drawn));
    // A picture of 4000 x 3000 answered at 1000 x 750 gets width "4000px", height "3000px" and
    // viewBox "0 0 1000 750", so the image fills the viewBox and shows four times enlarged.
    placed.m_viewBox = placed.m_region;
    placed.m_aspect = "none meet";
    return placed;
}

bool DrawnSvg::placedAsPng(const QSize &size) const
{
    // A length in an absolute unit is that many CSS pixels (96 to the inch),
    // as the engine takes it; one it would not make exactly expected pixels
    // (a relative unit, a fraction) is no PNG's place.
    const auto pixels = [](const QByteArray &length, int expected) {
        static const QList<QPair<QByteArray, double>> units = {
            {"px", 1.0}, {"in", 96.0}, {"pc", 16.0}, {"pt", 96.0 / 72.0}, {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4}};
        for (const auto &unit : units) {
            if (length.endsWith(unit.first)) {
                bool ok = false;
                // "72pt" gives 72 * 96 / 72 = 96 pixels; the tolerance below absorbs the rounding
                // of such factors. "50%" matches no unit and ends in false.
                const double value = length.chopped(unit.first.size()).toDouble(&ok) * unit.second;
                return ok && qAbs(value - expected) < 1e-6;
            }
        }
        return false;
    };
    // A <view> has a viewBox and alignment of its own, which a bare PNG cannot carry, so an id
    // rules the PNG out.
    return m_viewBox && m_aspect.startsWith("none ") && m_viewId.isEmpty() && pixels(m_width, size.width()) &&
           pixels(m_height, size.height());
}

QByteArray DrawnSvg::document(const QByteArray &picture, const QByteArray &type) const
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
                     m_width + "\" height=\"" + m_height + '"';
    if (m_viewBox) {
        svg += " viewBox=\"" + rectangleText(*m_viewBox, ' ') + '"';
    }
    svg += " preserveAspectRatio=\"" + m_aspect + "\">";
    if (!m_viewId.isEmpty()) {
        svg += "<view id=\"" + m_viewId + "\" viewBox=\"" + rectangleText(m_viewViewBox, ' ') +
               "\" preserveAspectRatio=\"" + m_viewAspect + "\"/>";
    }
    // "none" here stretches the picture over exactly the region; fitting to the page's box is left
    // to the root's own preserveAspectRatio.
    svg += "<image x=\"" + pictureprotocol::sizingNumber(m_region.x()) + "\" y=\"" +
           pictureprotocol::sizingNumber(m_region.y()) + "\" width=\"" +
           pictureprotocol::sizingNumber(m_region.width()) + "\" height=\"" +
           pictureprotocol::sizingNumber(m_region.height()) +
           "\" preserveAspectRatio=\"none\" xlink:href=\"data:" + type + ";base64,";
    // Base64 has no quote or angle bracket, so the picture's bytes cannot end the attribute.
    svg += picture.toBase64();
    svg += "\"/></svg>";
    return svg;
}
