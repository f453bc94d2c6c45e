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

} // namespace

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
    const QSize size = picturescaler::fitted(canvas, qMin(maximumPixels, pictureprotocol::MaximumAnimationFramePixels));
    GifWriter writer(size, reader->plays(), pictureprotocol::MaximumAnimationBytes);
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
        if (!writer.addFrame(frame, delayMs)) {
            outcome.stillBecause = described + " whose GIF would take more than " +
                                   QByteArray::number(pictureprotocol::MaximumAnimationBytes) + " bytes";
            return outcome;
        }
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
