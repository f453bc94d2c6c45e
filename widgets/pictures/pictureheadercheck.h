#pragma once

#include "widgets/pictures/picturemeasure.h"

#include <QByteArray>
#include <QString>

// The check of a picture document by its first bytes, before the picture
// program is asked: what its header announces beyond picturebounds refuses
// it, and so, where a picture or a thumbnail is wanted, do bytes that are
// none. The one check of a slide's picture, of a window's picture and of a
// courseware card's thumbnail. A compressed SVG (SVGZ) is one by the start
// of what its first bytes inflate to (at most PictureMeasure::PrefixBytes
// of it), as the picture program draws it.
struct PictureHeaderCheck
{
    enum class Wanted {
        AnyBytes,  // whatever they are: the program judges
        Picture,   // a picture, or markup whose root lies beyond the first bytes
        Thumbnail, // a JPEG or a PNG
    };

    // first: the document's first bytes (the whole of it, or at least
    // PictureMeasure::PrefixBytes); totalBytes: the whole document's size.
    static PictureHeaderCheck of(const QByteArray &first, qint64 totalBytes, Wanted wanted);

    PictureMeasure measured;
    // Why the document is refused, for a log line; empty where it goes to
    // the program.
    QString refusal;
    // Refused as no picture at all, rather than one beyond the bounds or
    // of a format not wanted.
    bool noPicture = false;
};
