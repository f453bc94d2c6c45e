#include "widgets/pictures/drawnsvg.h"

#include "widgets/pictures/pictureprotocol.h"

#include <QList>

#include <cmath>

namespace {

// A number of the sizing: an optional "-" where negative, 1 to 10 digits,
// and a "." with 1 to 4 more; at most pictureprotocol::MaximumSizingNumber.
std::optional<double> sizingNumber(const QByteArray &text, bool negative)
{
    int at = 0;
    if (negative && text.startsWith('-')) {
        at = 1;
    }
    const auto digits = [&text](int from) {
        int end = from;
        while (end < text.size() && text.at(end) >= '0' && text.at(end) <= '9') {
            ++end;
        }
        return end - from;
    };
    const int whole = digits(at);
    if (whole < 1 || whole > 10) {
        return std::nullopt;
    }
    at += whole;
    if (at < text.size()) {
        if (text.at(at) != '.') {
            return std::nullopt;
        }
        const int fraction = digits(at + 1);
        if (fraction < 1 || fraction > 4 || at + 1 + fraction != text.size()) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > pictureprotocol::MaximumSizingNumber) {
        return std::nullopt;
    }
    return value;
}

// A root length: a number of at least 0 and a unit of the list.
QByteArray sizingLength(const QByteArray &text)
{
    static const QList<QByteArray> units = {"px", "in", "cm", "mm", "pt", "pc", "em", "ex", "%"};
    for (const QByteArray &unit : units) {
        if (!text.endsWith(unit)) {
            continue;
        }
        const std::optional<double> value = sizingNumber(text.left(text.size() - unit.size()), false);
        return value ? pictureprotocol::sizingNumber(*value) + unit : QByteArray();
    }
    return QByteArray();
}

// x,y,width,height: width and height above 0.
std::optional<QRectF> sizingRectangle(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split(',');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    const std::optional<double> x = sizingNumber(parts.at(0), true);
    const std::optional<double> y = sizingNumber(parts.at(1), true);
    const std::optional<double> width = sizingNumber(parts.at(2), false);
    const std::optional<double> height = sizingNumber(parts.at(3), false);
    if (!x || !y || !width || !height || !(*width > 0) || !(*height > 0)) {
        return std::nullopt;
    }
    return QRectF(*x, *y, *width, *height);
}

QByteArray aspectKeywords(const QByteArray &text)
{
    static const QList<QByteArray> aligns = {"none",     "xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid",
                                             "xMidYMid", "xMaxYMid", "xMinYMax", "xMidYMax", "xMaxYMax"};
    const QList<QByteArray> words = text.split(' ');
    if (words.size() != 2 || !aligns.contains(words.at(0)) || (words.at(1) != "meet" && words.at(1) != "slice")) {
        return QByteArray();
    }
    return words.at(0) + ' ' + words.at(1);
}

QByteArray rectangleText(const QRectF &rectangle, char separator)
{
    return pictureprotocol::sizingNumber(rectangle.x()) + separator + pictureprotocol::sizingNumber(rectangle.y()) +
           separator + pictureprotocol::sizingNumber(rectangle.width()) + separator +
           pictureprotocol::sizingNumber(rectangle.height());
}

} // namespace

std::optional<DrawnSvg> DrawnSvg::fromSizing(const QByteArray &sizing)
{
    if (sizing.size() > pictureprotocol::MaximumSizingBytes) {
        return std::nullopt;
    }
    const QList<QByteArray> parts = sizing.split(';');
    if (parts.size() != 5) {
        return std::nullopt;
    }
    DrawnSvg drawn;
    drawn.m_width = sizingLength(parts.at(0));
    drawn.m_height = sizingLength(parts.at(1));
    if (parts.at(2) != "none") {
        drawn.m_viewBox = sizingRectangle(parts.at(2));
        if (!drawn.m_viewBox) {
            return std::nullopt;
        }
    }
    drawn.m_aspect = aspectKeywords(parts.at(3));
    const std::optional<QRectF> region = sizingRectangle(parts.at(4));
    if (drawn.m_width.isEmpty() || drawn.m_height.isEmpty() || drawn.m_aspect.isEmpty() || !region) {
        return std::nullopt;
    }
    drawn.m_region = *region;
    return drawn;
}

bool DrawnSvg::placedAsPng(const QSize &size) const
{
    const auto pixels = [](const QByteArray &length, int expected) {
        return length.endsWith("px") && length.chopped(2) == QByteArray::number(expected);
    };
    return pixels(m_width, size.width()) && pixels(m_height, size.height());
}

QByteArray DrawnSvg::document(const QByteArray &png) const
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
                     m_width + "\" height=\"" + m_height + '"';
    if (m_viewBox) {
        svg += " viewBox=\"" + rectangleText(*m_viewBox, ' ') + '"';
    }
    svg += " preserveAspectRatio=\"" + m_aspect + "\"><image x=\"" + pictureprotocol::sizingNumber(m_region.x()) +
           "\" y=\"" + pictureprotocol::sizingNumber(m_region.y()) + "\" width=\"" +
           pictureprotocol::sizingNumber(m_region.width()) + "\" height=\"" +
           pictureprotocol::sizingNumber(m_region.height()) +
           "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
    svg += png.toBase64();
    svg += "\"/></svg>";
    return svg;
}
