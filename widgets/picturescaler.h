#pragma once

#include <QByteArray>
#include <QSize>

// Scales a picture down to a number of pixels, for a page that is handed it
// in place of a larger one: decoded and encoded again on whatever thread
// calls it (a worker: it takes seconds and a decoded copy of the picture's
// size), never the GUI thread. An animation gives its first frame.
namespace picturescaler {

struct Scaled
{
    QByteArray bytes;  // empty: the picture could not be decoded
    QByteArray format; // "png" or "jpeg"
    QSize size;
};

// format: the picture's format as PictureMeasure gives it; size: its size.
// A JPEG stays a JPEG; anything else becomes a PNG.
Scaled scaled(const QByteArray &picture, const QByteArray &format, const QSize &size, qint64 maximumPixels);

// The largest size of size's proportions within maximumPixels.
QSize fitted(const QSize &size, qint64 maximumPixels);

} // namespace picturescaler
