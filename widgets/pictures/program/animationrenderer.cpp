#include "widgets/pictures/program/animationrenderer.h"

#include "widgets/pictures/pictureprotocol.h"
#include "widgets/pictures/program/animationreader.h"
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
    return qint64(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

// How long the engine shows a frame of a GIF's delay.
int shownDelayMs(int delayMs)
{
    return delayMs <= 10 ? 100 : delayMs;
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
    const qint64 shownFrames = qBound<qint64>(1, frames, MinimumAnimationFrames);
    AnsweredFrames answered;
    answered.size = picturescaler::fitted(
        canvas, qMin(qMin(maximumPixels, MaximumAnimationFramePixels), MaximumAnimationShownPixels / shownFrames));
    const qint64 framePixels = qMax<qint64>(1, qint64(answered.size.width()) * answered.size.height());
    answered.total = qMax<qint64>(1, frames);
    answered.count = qBound<qint64>(1, MaximumAnimationShownPixels / framePixels, answered.total);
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
    // A kept frame waits for the frames dropped after it, whose time it
    // shows for.
    QImage kept;
    int keptDelayMs = 0;
    for (qint64 index = 0; index < frames; ++index) {
        if (processorMs() - startedMs > allowanceMs) {
            outcome.stillBecause = described + " that took more than " + QByteArray::number(allowanceMs) +
                                   " ms of processor time by its frame " + QByteArray::number(index + 1);
            return outcome;
        }
        QImage frame;
        int delayMs = 0;
        if (!reader->readFrame(&frame, &delayMs)) {
            outcome.stillBecause =
                described + " whose frame " + QByteArray::number(index + 1) + " does not decode as its headers say";
            return outcome;
        }
        if (!answered.keeps(index)) {
            // Summed as the engine shows each: a delay of 10 ms or less for
            // a tenth of a second.
            keptDelayMs = int(qMin<qint64>(qint64(shownDelayMs(keptDelayMs)) + shownDelayMs(delayMs), MaximumDelayMs));
            continue;
        }
        if (!kept.isNull() && !writer.addFrame(kept, keptDelayMs)) {
            outcome.stillBecause = described + " whose GIF would take more than " +
                                   QByteArray::number(pictureprotocol::MaximumAnimationBytes) + " bytes";
            return outcome;
        }
        if (frame.size() != size) {
            frame = frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (frame.isNull()) {
                outofmemory::end("an animation's scaling");
            }
        }
        if (frame.format() != QImage::Format_ARGB32_Premultiplied && frame.format() != QImage::Format_ARGB32 &&
            frame.format() != QImage::Format_RGB32) {
            frame = std::move(frame).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        kept = std::move(frame);
        keptDelayMs = delayMs;
    }
    if (!writer.addFrame(kept, keptDelayMs)) {
        outcome.stillBecause = described + " whose GIF would take more than " +
                               QByteArray::number(pictureprotocol::MaximumAnimationBytes) + " bytes";
        return outcome;
    }
    QByteArray gif = writer.finish();
    if (gif.isEmpty()) {
        outcome.stillBecause = described + " whose GIF could not be written";
        return outcome;
    }
    outcome.animated = true;
    outcome.rendering.kind = pictureprotocol::AnswerKind::Gif;
    outcome.rendering.sourceSize = canvas;
    outcome.rendering.size = size;
    outcome.rendering.bytes = std::move(gif);
    return outcome;
}
