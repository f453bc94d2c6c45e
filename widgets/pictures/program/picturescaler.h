#pragma once

#include <QByteArray>
#include <QSize>

class QImageReader;

// Scales a raster picture down to a number of pixels and encodes it again,
// for the picture program (PictureRenderer): it takes seconds and a decoded
// copy of the picture's size, within that program's bounds; where an
// allocation of its own fails it ends the program (outofmemory.h). An
// animation gives its first frame.
namespace picturescaler {

struct Scaled
{
    QByteArray bytes;  // empty: the picture could not be decoded
    QByteArray format; // "png" or "jpeg"
    QSize size;
    // The picture's own size as decoded (an icon's entry may hold a picture
    // of another size than its directory says).
    QSize sourceSize;
};

// reader: the picture's, of the format its bytes tell, not yet read; size:
// the picture's size as reader read it from the header (invalid where not
// known). A JPEG stays a JPEG; anything else becomes a PNG.
Scaled scaled(QImageReader &reader, const QSize &size, qint64 maximumPixels);

// The longest side a scaled picture has: PNG's encoder takes no wider one.
constexpr int MaximumSide = 32767;

// The largest size of size's proportions within maximumPixels and
// MaximumSide (each side at least 1 pixel).
QSize fitted(const QSize &size, qint64 maximumPixels);
// The same for a size of any real numbers (an SVG's); an empty or invalid
// one gives an invalid size.
QSize fitted(double width, double height, qint64 maximumPixels);

} // namespace picturescaler
