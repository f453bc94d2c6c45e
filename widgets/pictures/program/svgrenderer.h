#pragma once

#include "widgets/pictures/program/picturerenderer.h"

#include <QByteArray>

// Draws an SVG a member or a server wrote, with librsvg, into a PNG of our
// own, and tells how a page places it: the answer is an
// AnswerKind::SvgDrawing, whose sizing (see pictureprotocol.h) is the
// original root's width, height, viewBox and preserveAspectRatio, and the
// region of its user space the PNG covers. The client wraps the PNG in an SVG
// of its own with that sizing, so that the engine gives it the place it
// would give the original, and draws only our pixels.
//
// The PNG is drawn at the SVG's own size in the screen's device pixels (the
// request's pixel ratio), at most the request's maximum: as sharp as the
// engine's own drawing where the page shows it at its size, the usual case
// (an icon the page enlarges is as blurred as a PNG of its size would be).
// More would cost every drawing: librsvg's filters work on surfaces of the
// whole drawing's size (a diagram of 800 x 600 units with nine shadows takes
// 250 ms at its size, a second at four times its pixels), its encoding grows
// with its pixels, and the engine decodes the PNG on the GUI thread.
//
// librsvg is given the markup alone, with no base file or address: it then
// loads nothing but what the markup carries as data: addresses (an <image>,
// an XInclude or a style sheet naming a file or an address is left out of
// the drawing, the rest drawn). An SVGZ is inflated here, once, within
// pictureprotocol::MaximumRequestBytes; librsvg never sees compressed bytes.
class SvgRenderer final
{
public:
    // The size of an SVG without a viewBox whose root gives none (or only
    // a percentage), as a page lays it out.
    static constexpr int DefaultWidth = 300;
    static constexpr int DefaultHeight = 150;

    // Whether bytes are gzip-compressed, as an SVGZ is.
    static bool isCompressed(const QByteArray &bytes);

    // picture: markup, or gzip-compressed markup. maximumPixels: at least 1.
    // fragment: of its address, or empty (SvgPreprocess, which also takes
    // the markup nearer to what a page's engine draws). pixelRatio: device
    // pixels to a CSS pixel, at least 1.
    PictureRenderer::Rendering render(const QByteArray &picture, qint64 maximumPixels,
                                      const QByteArray &fragment = QByteArray(), double pixelRatio = 1) const;
};
