#pragma once

#include <QByteArray>
#include <QSize>

// What the web engine will decode from a picture's bytes, read from its
// headers without decoding it: its format by signature (whatever type a
// server names) and the largest size it will decode from it. For a
// multi-frame picture that is every frame's extent, not only the size the
// header announces: a GIF's frames (left + width, top + height) beside its
// logical screen, an APNG's frame controls beside its header, every entry of
// an ICO or CUR (and the PNG or bitmap inside it), a WebP's canvas and every
// frame or bitstream it holds. A JPEG's or WebP's declared size counts
// however little data follows it: the engine allocates by the declaration.
//
// Where the engine's reading and a strict one differ, the larger size is
// taken: a frame the engine might skip still counts.
struct PictureMeasure
{
    // The formats the engine decodes into pixels by their signature ("png",
    // "jpeg", "gif", "bmp", "ico", "cur", "webp"), and "svg" (drawn by the
    // engine's SVG renderer, or rasterised at its own size by Qt's SVG reader
    // where the server names another type). Empty: not a picture the engine
    // decodes, or not yet told (a signature not all there, an SVG whose root
    // element has not come).
    QByteArray format;
    // The largest size decoded from it; invalid while the bytes do not tell
    // yet (or, once whole, never do: a picture the engine may still decode
    // at whatever size it finds). A size read from part of the bytes is a
    // lower bound of the whole's: a caller may refuse on it, and measures
    // again once the bytes are whole.
    // An SVG's is the size Qt's SVG reader rasterises it at (its width and
    // height, scaled by its viewBox where they are percentages, or its
    // viewBox alone). Invalid where that is empty, and where there is no
    // viewBox to go by: Qt's reader then sizes it by the bounds of what it
    // draws, which only drawing tells. An SVG whose size a cheap read cannot
    // see (an entity reference in it, attributes its DOCTYPE may add, an
    // encoding the start is not read in) counts as INT_MAX x INT_MAX.
    QSize size;
    // More than one frame (an animated GIF, APNG or WebP).
    bool animated = false;
    // Markup whose root element has not come yet (a byte-order mark, white
    // space, an XML declaration, comments, a DOCTYPE): it may still turn
    // out an SVG.
    bool rootPending = false;

    bool isPicture() const { return !format.isEmpty(); }
    bool isSvg() const { return format == "svg"; }

    // Measures the bytes held so far; whole: they are all there will be.
    // Linear in the bytes, and safe on any input (truncated, hostile,
    // lying lengths); sizes are clamped to INT_MAX, never wrapped.
    static PictureMeasure of(const QByteArray &bytes, bool whole);
};
