#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <optional>

// What of an SVG the fragment of its address asks a page to show
// ("icons.svg#star", "#svgView(viewBox(0,0,24,24))"), as the SVG rewrite
// (SvgPreprocess) applies it.
namespace svgfragment {

struct Wanted
{
    // The element a page takes as :target; empty: none.
    QString targetId;
    // The root's viewBox and preserveAspectRatio in place of its own, from
    // svgView(...) or the <view> of targetId; empty: its own.
    QString viewBox;
    QString aspect;
};

// A <view> as written: its id, viewBox and preserveAspectRatio.
struct View
{
    QString id;
    QString viewBox;
    QString aspect;
};

// A viewBox's four numbers (spaces or commas between them), its width and
// height above 0; nothing where it is not one.
std::optional<QRectF> rectangleOf(const QString &text);

// fragment: checked (pictureprotocol::isFragment) or empty. An id is the
// target (whose <view>, where it is one, the rewrite finds); svgView()'s
// viewBox(...) and preserveAspectRatio(...) are taken, the rest of it not.
Wanted wantedOf(const QByteArray &fragment);

// Whether a root's width or height sizes the picture itself: not a
// percentage, not none.
bool sizes(const QString &length);

// Where the root gives no width or height, a page lays the picture out by
// its own viewBox's proportions and shows the wanted view fitted inside
// them: the wanted viewBox becomes what that fitting shows, of the root's
// proportions, and true is returned. A view stretched to them ("none")
// stays as it is.
bool fitToRoot(const QString &rootViewBox, Wanted *wanted);

} // namespace svgfragment
