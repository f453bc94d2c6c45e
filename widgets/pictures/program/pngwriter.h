#pragma once

#include <QByteArray>

class QImage;

// The picture program's PNG encoder: the pixels alone (IHDR, one IDAT,
// IEND), 8 bits a channel, RGB where the picture is opaque and RGBA
// otherwise, every row unfiltered and zlib at its fastest level. A drawing
// or a picture scaled for a page is mostly flat colour, which that level
// compresses nearly as well as libpng's search of filters does, at a fraction
// of its time (most of a small SVG's answer was Qt's encoding). The layout is
// one the client's check (pictureanswercheck) passes.
namespace pngwriter {

// The PNG of image; empty where it is null or memory ran out.
QByteArray encoded(const QImage &image);

} // namespace pngwriter
