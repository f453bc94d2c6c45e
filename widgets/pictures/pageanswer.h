#pragma once

#include <QByteArray>

struct PictureOutcome;

// What a web page is handed of the picture program's answer, so that the
// page lays the picture out as a plain view lays out the original, whatever
// size the program drew it at: an SVG's drawing in our SVG of the original's
// sizing (DrawnSvg), or the PNG itself where the page places it alike; a
// picture answered at its own size as the program encoded it; one the
// program answered smaller (a photo beyond the page's pixels, an animation
// beyond its frame bound) in our SVG of its own size holding the answer, no
// larger than it was drawn.
struct PageAnswer
{
    QByteArray bytes;
    // Its media type, for the page's Content-Type.
    QByteArray type;

    // outcome: an Answered one.
    static PageAnswer of(const PictureOutcome &outcome);
};
