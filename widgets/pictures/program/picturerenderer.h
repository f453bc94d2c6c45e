#pragma once

#include "widgets/pictures/pictureprotocol.h"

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
        // A PNG, JPEG or GIF, an SvgDrawing's sizing and PNG, or a refusal's
        // reason.
        QByteArray bytes;
    };

    // A JPEG stays a JPEG (quality 90); an animation (AnimationRenderer)
    // becomes a GIF, or where it goes beyond that one's budget gives its
    // first frame; an SVG becomes an SvgDrawing (SvgRenderer), drawn at
    // pixelRatio device pixels to its CSS pixel; any other raster picture
    // becomes a PNG with its transparency. maximumPixels: at least 1.
    Rendering render(const QByteArray &picture, qint64 maximumPixels, double pixelRatio = 1) const;

    // A refusal, its reason for the client's log line.
    static Rendering refusal(const QByteArray &reason, const QSize &sourceSize = QSize());
};
