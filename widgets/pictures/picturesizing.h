#pragma once

#include "widgets/pictures/pictureprotocol.h"

#include <QByteArray>
#include <QList>
#include <QRectF>

#include <cmath>
#include <optional>

// The grammar of an SvgDrawing's sizing (pictureprotocol.h), one reading for
// both ends: the client reads what a program hands it with it and takes
// nothing else, and the program checks what it is about to write with it, so
// that a sizing the client would refuse (a side too small for four decimals,
// written "0") is the program's refusal of the picture, never an answer that
// ends the program as garbled.
namespace pictureprotocol {

struct Sizing
{
    // Each a number and its unit, written back as the grammar writes it.
    QByteArray width;
    QByteArray height;
    std::optional<QRectF> viewBox;
    // An alignment, a space, "meet" or "slice".
    QByteArray aspect;
    // The user space the PNG covers.
    QRectF region;
    // Where the root was given a <view> fitted to its own proportions:
    // that view's id, viewBox and alignment, which a page fits into a box
    // of other proportions; viewId empty where none.
    QByteArray viewId;
    QRectF viewViewBox;
    QByteArray viewAspect;
};

namespace sizinggrammar {

// A number: an optional "-" where negative is allowed, 1 to 10 digits, and
// a "." with 1 to 4 more; at most MaximumSizingNumber.
inline std::optional<double> number(const QByteArray &text, bool negative)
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
    if (!ok || !std::isfinite(value) || std::fabs(value) > MaximumSizingNumber) {
        return std::nullopt;
    }
    return value;
}

// A root length: a number of at least 0 and a unit of the list; empty where
// it is none.
inline QByteArray length(const QByteArray &text)
{
    static const QList<QByteArray> units = {"px", "in", "cm", "mm", "pt", "pc", "em", "ex", "%"};
    for (const QByteArray &unit : units) {
        if (!text.endsWith(unit)) {
            continue;
        }
        const std::optional<double> value = number(text.left(text.size() - unit.size()), false);
        return value ? sizingNumber(*value) + unit : QByteArray();
    }
    return QByteArray();
}

// x,y,width,height: width and height above 0.
inline std::optional<QRectF> rectangle(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split(',');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    const std::optional<double> x = number(parts.at(0), true);
    const std::optional<double> y = number(parts.at(1), true);
    const std::optional<double> width = number(parts.at(2), false);
    const std::optional<double> height = number(parts.at(3), false);
    if (!x || !y || !width || !height || !(*width > 0) || !(*height > 0)) {
        return std::nullopt;
    }
    return QRectF(*x, *y, *width, *height);
}

inline QByteArray aspectKeywords(const QByteArray &text)
{
    static const QList<QByteArray> aligns = {"none",     "xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid",
                                             "xMidYMid", "xMaxYMid", "xMinYMax", "xMidYMax", "xMaxYMax"};
    const QList<QByteArray> words = text.split(' ');
    if (words.size() != 2 || !aligns.contains(words.at(0)) || (words.at(1) != "meet" && words.at(1) != "slice")) {
        return QByteArray();
    }
    return words.at(0) + ' ' + words.at(1);
}

// A view's id: 1 to MaximumViewIdBytes of ASCII letters, digits, "-", "_"
// and ".", which the fragment of a page's address names.
constexpr int MaximumViewIdBytes = 32;

inline bool viewId(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > MaximumViewIdBytes) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.')) {
            return false;
        }
    }
    return true;
}

} // namespace sizinggrammar

// The sizing read strictly; nothing where any part of it breaks the grammar
// or its bounds.
inline std::optional<Sizing> readSizing(const QByteArray &text)
{
    if (text.size() > MaximumSizingBytes) {
        return std::nullopt;
    }
    // Five parts, and a sixth where a view was fitted: id:x,y,w,h:aspect.
    const QList<QByteArray> parts = text.split(';');
    if (parts.size() != 5 && parts.size() != 6) {
        return std::nullopt;
    }
    Sizing sizing;
    sizing.width = sizinggrammar::length(parts.at(0));
    sizing.height = sizinggrammar::length(parts.at(1));
    if (parts.at(2) != "none") {
        sizing.viewBox = sizinggrammar::rectangle(parts.at(2));
        if (!sizing.viewBox) {
            return std::nullopt;
        }
    }
    sizing.aspect = sizinggrammar::aspectKeywords(parts.at(3));
    const std::optional<QRectF> region = sizinggrammar::rectangle(parts.at(4));
    if (sizing.width.isEmpty() || sizing.height.isEmpty() || sizing.aspect.isEmpty() || !region) {
        return std::nullopt;
    }
    sizing.region = *region;
    if (parts.size() == 6) {
        const QList<QByteArray> view = parts.at(5).split(':');
        const std::optional<QRectF> viewBox =
            view.size() == 3 ? sizinggrammar::rectangle(view.at(1)) : std::optional<QRectF>();
        const QByteArray aspect = view.size() == 3 ? sizinggrammar::aspectKeywords(view.at(2)) : QByteArray();
        if (!viewBox || aspect.isEmpty() || !sizinggrammar::viewId(view.at(0))) {
            return std::nullopt;
        }
        sizing.viewId = view.at(0);
        sizing.viewViewBox = *viewBox;
        sizing.viewAspect = aspect;
    }
    return sizing;
}

} // namespace pictureprotocol
