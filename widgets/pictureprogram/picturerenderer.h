#pragma once

#include "widgets/pictureprotocol.h"

#include <QByteArray>
#include <QSize>

// Turns the bytes a member or a server wrote into a picture this program
// encoded: decoded (the format told by the bytes themselves, never by a
// name), scaled down to at most a number of pixels and, for an SVG, drawn.
// Runs in the picture program only: its cost is bounded by that process's
// limits, not here.
class PictureRenderer final
{
public:
    struct Rendering
    {
        pictureprotocol::AnswerKind kind = pictureprotocol::AnswerKind::Refused;
        QSize sourceSize; // the picture's own; invalid where not known
        QSize size;       // of bytes' picture
        QByteArray bytes; // a PNG, JPEG or GIF, or a refusal's reason
    };

    // A JPEG stays a JPEG (quality 90); an animation (AnimationRenderer)
    // becomes a GIF, or where it goes beyond that one's budget gives its
    // first frame; any other raster picture, an SVG included, becomes a PNG
    // with its transparency. maximumPixels: at least 1.
    Rendering render(const QByteArray &picture, qint64 maximumPixels) const;

    // The size an SVG is drawn at when it gives none (a browser's).
    static constexpr int DefaultSvgWidth = 300;
    static constexpr int DefaultSvgHeight = 150;
};
