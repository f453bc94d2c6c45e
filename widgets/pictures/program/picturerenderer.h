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
    // fragment: of the picture's address (pictureprotocol::isFragment) or
    // empty; an SVG honours it, any other picture ignores it.
    Rendering render(const QByteArray &picture, qint64 maximumPixels, const QByteArray &fragment = QByteArray(),
                     double pixelRatio = 1) const;
    // The same on a thread of Qt's global pool, made at the first call and
    // kept: Qt converts and scales a large picture in tasks it hands new
    // threads of that pool and waits for, but on one of its threads does
    // that work itself, so that near the address-space bound, where no new
    // thread's stack can be mapped, no task is left waiting for one. Only
    // once the sandbox has closed: it confines the thread that closes it and
    // those made after.
    Rendering renderOnPoolThread(const QByteArray &picture, qint64 maximumPixels,
                                 const QByteArray &fragment = QByteArray(), double pixelRatio = 1) const;

    // A refusal, its reason for the client's log line.
    static Rendering refusal(const QByteArray &reason, const QSize &sourceSize = QSize());
};
