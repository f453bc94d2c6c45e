/*
 * Chooses a frame reader by the picture's format name and hands it over only if it finds an
 * animation to play; otherwise the caller gets null.
 */
#include "widgets/pictureprogram/animationreader.h"

#include "widgets/pictureprogram/apngreader.h"
#include "widgets/pictureprogram/gifframereader.h"
#include "widgets/pictureprogram/webpframereader.h"

std::unique_ptr<AnimationReader> AnimationReader::open(const QByteArray &bytes, const QByteArray &format)
{
    std::unique_ptr<AnimationReader> reader;
    if (format == "gif") {
        reader = std::make_unique<GifFrameReader>(bytes);
    } else if (format == "png") {
        reader = std::make_unique<ApngReader>(bytes);
    } else if (format == "webp") {
        reader = std::make_unique<WebpFrameReader>(bytes);
    }
    // A one-frame GIF does get a reader above, but is dropped here, as is an empty canvas.
    if (!reader || reader->frameCount() <= 1 || reader->canvasSize().isEmpty()) {
        return nullptr;
    }
    return reader;
}
