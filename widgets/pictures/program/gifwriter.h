#pragma once

#include <QByteArray>
#include <QSize>

class QImage;
struct GifFileType;

// Writes an animation as a GIF of one layout of ours, with giflib, a frame
// at a time, so that only the encoded bytes are held: the header GIF89a; a
// logical screen of the animation's size with a global table of 256
// colours (Palette) and background 0; the NETSCAPE2.0 extension where it
// plays other than once; then for each frame a graphic control extension
// (disposal to the background, index TransparentIndex transparent, its
// delay) and an image descriptor of the whole screen without a table of
// its own or interlacing, its LZW data of 8-bit codes; and the trailer.
// pictureanimationcheck.h checks the client side of exactly this layout.
class GifWriter final
{
public:
    // The fixed palette: six levels of red, seven of green and six of blue
    // (index r * 42 + g * 6 + b), then the transparent index; the rest
    // black.
    static constexpr int PaletteColours = 6 * 7 * 6;
    static constexpr int TransparentIndex = PaletteColours;

    // plays: how many times it plays through, 0 for ever. maximumBytes: the
    // most the GIF may take; a frame beyond it fails.
    GifWriter(const QSize &size, int plays, qint64 maximumBytes);
    ~GifWriter();
    GifWriter(const GifWriter &) = delete;
    GifWriter &operator=(const GifWriter &) = delete;

    // frame: of the writer's size, ARGB32 (premultiplied or not) or RGB32.
    // Its colours are
    // mapped to the palette with an ordered dither; a pixel less than half
    // opaque becomes transparent. false: giflib failed or the bytes went
    // beyond the maximum; the writer takes nothing more.
    bool addFrame(const QImage &frame, int delayMs);
    // The whole GIF; empty where anything failed.
    QByteArray finish();

private:
    static int write(GifFileType *file, const unsigned char *bytes, int length);
    bool start();

    const QSize m_size;
    const int m_plays;
    const qint64 m_maximumBytes;
    QByteArray m_bytes;
    GifFileType *m_file = nullptr;
    bool m_failed = false;
};
