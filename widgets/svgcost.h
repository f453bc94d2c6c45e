#pragma once

#include <QByteArray>
#include <QString>

// What an SVG costs the web engine to draw, judged from its content before
// the engine gets it: an SVG of a few KiB may expand to millions of shapes
// through <use>, draw one shape at thousands of vertices through a marker,
// ask for off-screen buffers of 4096 x 4096 px, or hold pictures of its own.
// The bounds are stated here; an SVG beyond them is refused as a picture
// beyond picturebounds is. An SVG just within them loads and draws in 0.1 to
// 0.35 s in a QWebView of 800 x 600 px (figures in svgcost.cpp).
//
// What is not judged: how many pixels each shape covers, which depends on
// its geometry and on how large the page shows the picture. A fill the size
// of the picture, a glyph of 400 px, an opacity group: the engine pays for
// what it paints, SVG or not. Paths whose edges cross the whole picture cost
// far more than their vertices say (1000 paths of 50 such edges: 9 s; one
// stroked path of 5000: 15 s): a bound on those needs the geometry.
class SvgCost
{
public:
    // The elements the engine builds and draws, once <use> is expanded: an
    // element shown through a <use> counts once for every <use> that shows
    // it (a clone costs the engine no more than a parsed element). Some
    // elements weigh more than one: text, an animation, an opacity group, a
    // clipped element, every few path vertices or characters, a marker at
    // each vertex it is drawn at, an embedded SVG's own elements.
    static constexpr int MaximumElements = 10000;
    // The same for an animated SVG (SMIL animation elements, CSS
    // animations, animated pictures inside): the engine draws the whole
    // picture again at every frame, for as long as it is shown.
    static constexpr int MaximumAnimatedElements = 2500;
    // How deep elements nest, through <use>.
    static constexpr int MaximumDepth = 64;
    // How deep opacity groups nest, through <use>: each is drawn off screen
    // and composed into the one around it.
    static constexpr int MaximumOpacityDepth = 6;
    // The pixels of the pictures an SVG holds (data: addresses in its
    // attributes and style sheets), in all, each different address once (the
    // engine decodes one address once, however often it is shown): the
    // engine decodes them as it draws the SVG, at their full size.
    static constexpr qint64 MaximumEmbeddedPixels = 4'000'000;
    // How deep SVGs embedded in SVGs nest (a data: SVG inside an SVG is 1).
    static constexpr int MaximumNesting = 4;

    // Refused whatever their size: a <filter>, <mask> or <pattern> that an
    // element refers to, and a <clipPath> of more than one plain shape. The
    // engine draws each into an off-screen buffer as large as the element
    // it applies to, not the picture (up to 4096 x 4096 px, a filter once
    // for each primitive): a picture of any size may ask for it, and one
    // such buffer costs from 0.4 s and 64 MB (a pattern tile) to 2.5 s and
    // 450 MB (a blur).

    // What of the SVG goes beyond the bounds, for a log line ("1111110
    // elements after <use> expansion, more than 10000"); empty when it may
    // be drawn. An SVG that does not parse as XML, or whose root is not
    // <svg>, is refused too, as is a data: address in it that is not a
    // picture of a readable size. nesting: how deep inside other SVGs this
    // one is embedded (for a data: SVG inside an SVG). Linear in the bytes.
    static QString excess(const QByteArray &svg, int nesting = 0);
};
