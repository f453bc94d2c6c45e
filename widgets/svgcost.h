#pragma once

#include <QByteArray>
#include <QString>

// What an SVG costs the web engine to draw, judged from its content before
// the engine gets it: an SVG of a few KiB may expand to millions of shapes
// through <use>, or hold pictures of its own. The bounds are stated here; an
// SVG beyond them is refused as a picture beyond picturebounds is.
class SvgCost
{
public:
    // The shapes and other elements drawn, once <use> is expanded: an
    // element shown through a <use> counts once for every <use> that shows
    // it, and twice (the engine clones it).
    static constexpr int MaximumElements = 10000;
    // How deep elements nest, through <use>.
    static constexpr int MaximumDepth = 64;
    // The pixels of the pictures an SVG holds (data: addresses in its
    // attributes and style sheets), in all: the engine decodes them as it
    // draws the SVG, at their full size and on its own thread.
    static constexpr qint64 MaximumEmbeddedPixels = 4'000'000;

    // What of the SVG goes beyond the bounds, for a log line ("1111110
    // elements after <use> expansion, more than 10000"); empty when it may
    // be drawn. An SVG that does not parse is refused too. nesting: how
    // deep inside other SVGs this one is embedded (for a data: SVG inside
    // an SVG).
    static QString excess(const QByteArray &svg, int nesting = 0);
};
