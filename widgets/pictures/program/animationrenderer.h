#pragma once

#include "widgets/pictures/program/picturerenderer.h"

#include <QByteArray>

// Answers an animation (a GIF, an APNG or an animated WebP of more than one
// frame) as a GIF our code encoded (GifWriter): every frame composed at its
// canvas, at its own size where that is within the pixels asked for and
// pictureprotocol::MaximumAnimationFramePixels, else scaled to them, timed
// as the engine plays the original (AnimationTimeline) and its plays kept;
// its frames' pixels together within
// pictureprotocol::MaximumAnimationAnsweredPixels (answeredFrames()). An
// animation beyond the budget (pictureprotocol::
// MaximumAnimationFrames, its frames' pixels at the canvas beyond
// MaximumAnimationPixels, a canvas beyond MaximumCanvasPixels), one that
// does not decode as an animation, or whose GIF would go beyond
// pictureprotocol::MaximumAnimationBytes, or that takes more than
// ProcessorShare of the program's processor time for a picture, is left to
// be drawn as a still picture, its first frame. Runs in the picture program
// only, within its bounds.
class AnimationRenderer final
{
public:
    // The largest canvas an animation moves at: a decoder holds two or three
    // canvases at four bytes a pixel (a 4K screen's: 33 MB each).
    static constexpr qint64 MaximumCanvasPixels = 3840 * 2160;

    // The part of a picture's processor time (processlimits.h) an animation
    // may take before it gives up for its first frame, so that the still
    // picture is drawn within the bound: within the budget a GIF of flat
    // frames takes about 1.5 s here on a busy machine, 50 M pixels of noise
    // in a lossy WebP over 3 s.
    static constexpr double ProcessorShare = 0.6;

    struct Outcome
    {
        // Whether rendering holds the animation's GIF.
        bool animated = false;
        PictureRenderer::Rendering rendering;
        // Why an animation is left to be drawn as a still picture, for one
        // line of the program's; empty for a picture of one frame.
        QByteArray stillBecause;
    };

    // bytes: of format ("gif", "png" or "webp", as their first bytes tell).
    static Outcome render(const QByteArray &bytes, const QByteArray &format, qint64 maximumPixels);

    // Which of an animation's frames are answered, and at what size.
    struct AnsweredFrames
    {
        QSize size;
        // count of the animation's total frames, spread evenly over it.
        qint64 count = 1;
        qint64 total = 1;
        // Whether the frame at index is one of them; a frame left out is
        // shown as the one kept before it, for as long as both together.
        bool keeps(qint64 index) const;
    };
    // An animation of frames at canvas, asked for at most maximumPixels a
    // frame: its frames at its canvas, or scaled within maximumPixels and
    // MaximumAnimationFramePixels, and as many of them as fit within
    // MaximumAnimationAnsweredPixels.
    static AnsweredFrames answeredFrames(const QSize &canvas, qint64 frames, qint64 maximumPixels);
};
