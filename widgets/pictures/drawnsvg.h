#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSize>

#include <optional>

// The SVG a page is handed in place of one a member or a server wrote: the
// picture program's PNG drawing of it (AnswerKind::SvgDrawing) as the one
// data: <image> of a root that has the original's sizing, so that the engine
// places it as it would the original (a viewBox alone takes its container's
// width, no size at all 300 x 150, lengths with units and percentages) and
// draws nothing but our PNG, scaled smoothly to the size shown. Also the
// SVG that lays out a picture the program answered smaller than its own
// size at its own size (atOwnSize). Every byte of the document is written
// here, from numbers read back strictly.
class DrawnSvg final
{
public:
    // The sizing as the program writes it (pictureprotocol.h); nothing
    // where any part of it breaks that grammar or its bounds.
    static std::optional<DrawnSvg> fromSizing(const QByteArray &sizing);
    // A picture of its own size own (in CSS pixels) answered at drawn: a
    // root of own's pixels whose viewBox, drawn's, is stretched into any box
    // as a picture is, so that a page lays it out and places it as the
    // original picture; nothing where a size is empty.
    static std::optional<DrawnSvg> atOwnSize(const QSize &own, const QSize &drawn);

    // Whether a page places a PNG of size as it places the original in
    // any box a page's style may give it, so that the page may be handed
    // the PNG itself, which the engine decodes as any picture, rather than
    // a document holding it: its root is that many CSS pixels wide and high
    // (the PNG drawn at one device pixel to a CSS pixel, all of its own
    // size shown), and its viewBox is stretched into a box of other
    // proportions as a picture is ("none"). An original the engine fits
    // into such a box by its alignment, or does not scale at all (no
    // viewBox), goes in our document, which the engine places alike.
    bool placedAsPng(const QSize &size) const;

    // The document, picture (a PNG, a JPEG or a GIF of the program's,
    // already checked, of that media type) covering the region.
    QByteArray document(const QByteArray &picture, const QByteArray &type = QByteArrayLiteral("image/png")) const;

    // The user-space rectangle the PNG covers.
    QRectF region() const { return m_region; }

private:
    DrawnSvg() = default;

    // A number and its unit, as written back.
    QByteArray m_width;
    QByteArray m_height;
    std::optional<QRectF> m_viewBox;
    // Alignment and "meet" or "slice".
    QByteArray m_aspect;
    QRectF m_region;
    // The <view> the page's address names, given again where the program
    // fitted it to the root's proportions, so that the engine fits it into
    // a box of other proportions as it would the original's; empty id:
    // none.
    QByteArray m_viewId;
    QRectF m_viewViewBox;
    QByteArray m_viewAspect;
};
