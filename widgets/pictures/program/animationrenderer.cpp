/*
 * Turns an animation into a GIF in one pass. The headers' figures are held against the budget
 * first; then a loop reads every frame in order, scales the kept ones and gives them to the
 * timeline, which calls back into the GIF writer once a frame's delay is settled. The timeline has
 * to be finished before the writer, since it still holds frames. Every early return leaves
 * animated false, with stillBecause filled in unless no reader opened.
 */
#include "widgets/pictures/program/animationrenderer.h"

#include "widgets/pictures/pictureprotocol.h"
#include "widgets/pictures/program/animationreader.h"
#include "widgets/pictures/program/animationtimeline.h"
#include "widgets/pictures/program/gifwriter.h"
#include "widgets/pictures/program/outofmemory.h"
#include "widgets/pictures/program/picturescaler.h"
#include "widgets/pictures/program/processlimits.h"

#include <ctime>

namespace {

// The processor time the program has used, all its threads (what its
// bound counts), in ms.
qint64 processorMs()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    // The clock runs from the program's start, so a picture's own use is the difference of two
    // readings.
    return qint64(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

} // namespace

bool AnimationRenderer::AnsweredFrames::keeps(qint64 index) const
{
    // The kept frames spread evenly over the animation, its first among them.
    return index == 0 || (index * count) / total != ((index - 1) * count) / total;
}

AnimationRenderer::AnsweredFrames AnimationRenderer::answeredFrames(const QSize &canvas, qint64 frames,
                                                                    qint64 maximumPixels)
{
    using namespace pictureprotocol;
    AnsweredFrames answered;
    answered.size = picturescaler::fitted(canvas, qMin(maximumPixels, MaximumAnimationFramePixels));
    // At least 1, so that an empty size cannot make the division below divide by zero.
    const qint64 framePixels = qMax<qint64>(1, qint64(answered.size.width()) * answered.size.height());
    answered.total = qMax<qint64>(1, frames);
    answered.count = qBound<qint64>(1, MaximumAnimationAnsweredPixels / framePixels, answered.total);
    return answered;
}

AnimationRenderer::Outcome AnimationRenderer::render(const QByteArray &bytes, const QByteArray &format,
                                                     qint64 maximumPixels)
{
    Outcome outcome;
    const std::unique_ptr<AnimationReader> reader = AnimationReader::open(bytes, format);
    if (!reader) {
        return outcome;
    }
    const QSize canvas = reader->canvasSize();
    const qint64 frames = reader->frameCount();
    const qint64 canvasPixels = qint64(canvas.width()) * canvas.height();
    const QByteArray described = "an animation (" + format + ") of " + QByteArray::number(frames) + " frames of " +
                                 QByteArray::number(canvas.width()) + " x " + QByteArray::number(canvas.height());
    // The order matters: the product of pixels and frames is formed after both factors have passed
    // their own bounds, which keeps it from overflowing on huge announced figures.
    if (frames > pictureprotocol::MaximumAnimationFrames || canvasPixels > MaximumCanvasPixels ||
        canvasPixels * frames > pictureprotocol::MaximumAnimationPixels) {
        outcome.stillBecause =
            described + ", beyond the budget of " + QByteArray::number(pictureprotocol::MaximumAnimationFrames) +
            " frames, " + QByteArray::number(pictureprotocol::MaximumAnimationPixels) +
            " pixels of frames and a canvas of " + QByteArray::number(MaximumCanvasPixels) + " pixels";
        return outcome;
    }
    const qint64 startedMs = processorMs();
    const qint64 allowanceMs = qint64(processlimits::processorSecondsPerPicture() * 1000 * ProcessorShare);
    const AnsweredFrames answered = answeredFrames(canvas, frames, maximumPixels);
    const QSize size = answered.size;
    GifWriter writer(size, reader->plays(), pictureprotocol::MaximumAnimationBytes);
    // A frame longer than a GIF's delay holds is written more than once:
    // the frames written stay within the bounds the client checks.
    const qint64 framePixels = qint64(size.width()) * size.height();
    qint64 written = 0;
    // Counts writes rather than source frames, because the timeline may repeat one frame for a
    // long delay. A false from here makes the timeline refuse everything after it, which ends the
    // loop below.
    AnimationTimeline timeline([&](const QImage &frame, int delayCs) {
        ++written;
        return written <= pictureprotocol::MaximumAnimationFrames &&
               written * framePixels <= pictureprotocol::MaximumAnimationAnsweredPixels &&
               writer.addFrame(frame, delayCs);
    });
    const QByteArray tooLarge = described + " whose GIF would take more than " +
                                QByteArray::number(pictureprotocol::MaximumAnimationBytes) + " bytes or " +
                                QByteArray::number(pictureprotocol::MaximumAnimationAnsweredPixels) +
                                " pixels of frames";
    for (qint64 index = 0; index < frames; ++index) {
        // Tested before each frame, not during one, so a slow frame can run past the allowance by
        // its own cost.
        if (processorMs() - startedMs > allowanceMs) {
            outcome.stillBecause = described + " that took more than " + QByteArray::number(allowanceMs) +
                                   " ms of processor time by its frame " + QByteArray::number(index + 1);
            return outcome;
        }
        QImage frame;
        int delayMs = 0;
        // Frames that will be left out are read too: a later frame may be composed over what they
        // drew.
        if (!reader->readFrame(&frame, &delayMs)) {
            outcome.stillBecause =
                described + " whose frame " + QByteArray::number(index + 1) + " does not decode as its headers say";
            return outcome;
        }
        // The null image still carries its delay into the timeline, so dropping frames does not
        // shorten the animation.
        if (!answered.keeps(index)) {
            // The frame kept before it shows for its time.
            frame = QImage();
        } else {
            if (frame.size() != size) {
                frame = frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                if (frame.isNull()) {
                    outofmemory::end("an animation's scaling");
                }
            }
            // Frames already in one of these three formats pass without a conversion; whatever
            // else reading or scaling gives is brought to premultiplied ARGB32.
            if (frame.format() != QImage::Format_ARGB32_Premultiplied && frame.format() != QImage::Format_ARGB32 &&
                frame.format() != QImage::Format_RGB32) {
                frame = std::move(frame).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            }
        }
        if (!timeline.add(std::move(frame), delayMs)) {
            outcome.stillBecause = tooLarge;
            return outcome;
        }
    }
    // Up to two frames are still waiting in the timeline, so the bounds can be exceeded as late as
    // here.
    if (!timeline.finish()) {
        outcome.stillBecause = tooLarge;
        return outcome;
    }
    QByteArray gif = writer.finish();
    if (gif.isEmpty()) {
        outcome.stillBecause = described + " whose GIF could not be written";
        return outcome;
    }
    outcome.animated = true;
    outcome.rendering.kind = pictureprotocol::AnswerKind::Gif;
    // sourceSize stays the original canvas even where the frames were scaled down to size.
    outcome.rendering.sourceSize = canvas;
    outcome.rendering.size = size;
    outcome.rendering.bytes = std::move(gif);
    return outcome;
}
