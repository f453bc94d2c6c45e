#pragma once

#include <QByteArray>
#include <QSize>

// What a body is by its first bytes, without decoding it: its picture format
// by signature (whatever type a server names), and the size its main header
// announces. Read from the first PrefixBytes only, whatever follows: cheap
// enough for the GUI thread at every part of a body that comes.
//
// It serves two judgements made before the picture program (PictureQueue)
// is asked: whether a body is a picture at all, to be held whole and handed
// to the program; and refusing, before the rest is transferred, a picture
// whose header alone plainly announces more than picturebounds allows. What
// a picture really costs (its frames, entries, an SVG's drawing) is the
// program's to find out, within its own bounds.
struct PictureMeasure
{
    static constexpr int PrefixBytes = 64 * 1024;

    // "png", "jpeg", "gif", "bmp", "ico", "cur", "webp", or "svg" (markup
    // whose root element is an svg one). Empty: no picture by its first
    // bytes, or not yet told (a signature not all there, markup whose root
    // element has not come).
    QByteArray format;
    // The size the main header announces: a PNG's header, a JPEG's first
    // frame header, a GIF's logical screen, a bitmap's info header, an
    // icon's first directory entry, a WebP's first chunk. Invalid where the
    // prefix does not tell it (an SVG's never is).
    QSize size;
    // Markup whose root element has not come yet (a byte-order mark, white
    // space, an XML declaration, comments, a DOCTYPE): it may still turn out
    // an SVG.
    bool rootPending = false;

    bool isPicture() const { return !format.isEmpty(); }
    bool isSvg() const { return format == "svg"; }

    // Measures the first PrefixBytes of bytes (all there is so far, or the
    // whole). Safe on any input (truncated, hostile, lying lengths); sizes
    // are clamped to INT_MAX, never wrapped.
    static PictureMeasure of(const QByteArray &bytes);
};
