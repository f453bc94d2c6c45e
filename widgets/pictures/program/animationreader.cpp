/*
 * Picks the decoder by exact format name and hands it on once its headers have been read.
 */
#include "widgets/pictures/program/animationreader.h"

#include "widgets/pictures/program/apngreader.h"
#include "widgets/pictures/program/gifframereader.h"
#include "widgets/pictures/program/webpframereader.h"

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
    // These figures are announcements: an ApngReader whose chunks broke after its control still
    // passes here, and its first readFrame() then returns false.
    if (!reader || reader->frameCount() <= 1 || reader->canvasSize().isEmpty()) {
        return nullptr;
    }
    return reader;
}
