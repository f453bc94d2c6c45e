#pragma once

#include "widgets/pictures/program/framepalette.h"

#include <QByteArray>
#include <QSize>

#include <vector>

class QImage;
struct GifFileType;

// Writes an animation as a GIF of one layout of ours, with giflib, a frame
// at a time, so that only the encoded bytes are held: the header GIF89a; a
// logical screen of the animation's size without a global table, colour
// resolution 8, background 0; the NETSCAPE2.0 extension where it plays
// other than once; then for each frame a graphic control extension
// (disposal to the background, index TransparentIndex transparent, its
// delay) and an image descriptor of the whole screen with a table of 256
// colours of its own (FramePalette) and without interlacing, its LZW data
// of 8-bit codes; and the trailer. pictureanimationcheck.h checks the
// client side of exactly this layout.
class GifWriter final
{
public:
    // After a frame's own colours, the last index of its table.
    static constexpr int TransparentIndex = 255;

    // plays: how many times it plays through, 0 for ever. maximumBytes: the
    // most the GIF may take; a frame beyond it fails.
    GifWriter(const QSize &size, int plays, qint64 maximumBytes);
    ~GifWriter();
    GifWriter(const GifWriter &) = delete;
    GifWriter &operator=(const GifWriter &) = delete;

    // frame: of the writer's size, ARGB32 (premultiplied or not) or RGB32.
    // Its colours are mapped to its own palette with an error diffusion
    // (Floyd-Steinberg), and so is its alpha to transparent or opaque where
    // a pixel is partly transparent: a soft shadow or an outline's edge
    // shows over any background in the proportion it covers, rather than
    // vanishing or stair-stepping at a threshold. false: giflib failed or
    // the bytes went beyond the maximum; the writer takes nothing more.
    // delayCs: how long it shows, in hundredths of a second (0 to 65535;
    // AnimationTimeline says how the engine shows each).
    bool addFrame(const QImage &frame, int delayCs);
    // The whole GIF; empty where anything failed.
    QByteArray finish();

private:
    static int write(GifFileType *file, const unsigned char *bytes, int length);
    bool start();
    // The frame's pixels as indices of palette, a row at a time, to giflib.
    template<bool premultiplied> bool writePixels(const QImage &frame);
    // A frame whose palette holds its colours exactly: each pixel its own.
    bool writeExactPixels(const QImage &frame);

    const QSize m_size;
    const int m_plays;
    const qint64 m_maximumBytes;
    QByteArray m_bytes;
    GifFileType *m_file = nullptr;
    bool m_failed = false;
    FramePalette m_palette;
    // The error carried to this row and the next, in sixteenths, four a
    // pixel (red, green, blue, alpha), with a pixel of margin either side.
    std::vector<int> m_errors[2];
};
