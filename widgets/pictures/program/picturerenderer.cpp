/*
 * Picks a decoder by a picture's first bytes and hands back either an encoded picture or a refusal
 * with its reason. Bytes of no known raster format go to the SVG renderer if they are compressed
 * or look like markup. GIF, PNG and WebP are tried as animations first, and what is not animated
 * falls through to the scaler with the other raster formats. The pool variant runs this same path
 * on another thread while its caller waits.
 */
#include "widgets/pictures/program/picturerenderer.h"

#include "widgets/pictures/program/animationrenderer.h"
#include "widgets/pictures/program/outofmemory.h"
#include "widgets/pictures/program/picturescaler.h"
#include "widgets/pictures/program/svgrenderer.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSemaphore>
#include <QThreadPool>

#include <cstdio>
#include <cstring>

namespace {

using Rendering = PictureRenderer::Rendering;
using pictureprotocol::AnswerKind;

bool startsWith(const QByteArray &bytes, const char *prefix, int length, int at = 0)
{
    // The length is passed in because some signatures hold NUL bytes, where strlen would stop. The
    // size is checked first, so short input is never read past its end.
    return bytes.size() >= at + length && std::memcmp(bytes.constData() + at, prefix, size_t(length)) == 0;
}

// The raster formats a web page shows, told by their first bytes. Qt's own
// guess would ask every reader it has, and some (WBMP, TGA) take almost any
// bytes for theirs.
QByteArray rasterFormatOf(const QByteArray &bytes)
{
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) {
        return "png";
    }
    if (startsWith(bytes, "\xff\xd8\xff", 3)) {
        return "jpeg";
    }
    if (startsWith(bytes, "GIF87a", 6) || startsWith(bytes, "GIF89a", 6)) {
        return "gif";
    }
    // Two letters are a weak sign: text that begins with BM is also taken for a bitmap, and is
    // then left to the decoder to reject.
    if (startsWith(bytes, "BM", 2)) {
        return "bmp";
    }
    if (startsWith(bytes, "\0\0\1\0", 4)) {
        return "ico";
    }
    if (startsWith(bytes, "\0\0\2\0", 4)) {
        return "cur";
    }
    // RIFF is a container other formats share, so the name at offset 8 decides; the four bytes
    // between hold a length and are skipped.
    if (startsWith(bytes, "RIFF", 4) && startsWith(bytes, "WEBP", 4, 8)) {
        return "webp";
    }
    return QByteArray();
}

// Markup: what may be an SVG, which librsvg then reads or refuses. A byte-order
// mark and white space may come first.
bool looksLikeMarkup(const QByteArray &bytes)
{
    // In UTF-16 the opening bracket takes two bytes, so the byte test below would not fit; the
    // mark alone is enough.
    if (startsWith(bytes, "\xfe\xff", 2) || startsWith(bytes, "\xff\xfe", 2)) {
        return true;
    }
    int at = startsWith(bytes, "\xef\xbb\xbf", 3) ? 3 : 0;
    while (at < bytes.size() &&
           (bytes.at(at) == ' ' || bytes.at(at) == '\t' || bytes.at(at) == '\r' || bytes.at(at) == '\n')) {
        ++at;
    }
    // Input of white space alone ends with at equal to the size and is no markup.
    return at < bytes.size() && bytes.at(at) == '<';
}

} // namespace

PictureRenderer::Rendering PictureRenderer::refusal(const QByteArray &reason, const QSize &sourceSize)
{
    Rendering rendering;
    rendering.kind = AnswerKind::Refused;
    rendering.sourceSize = sourceSize;
    rendering.bytes = reason;
    return rendering;
}

PictureRenderer::Rendering PictureRenderer::render(const QByteArray &picture, qint64 maximumPixels,
                                                  const QByteArray &fragment, double pixelRatio) const
{
    if (maximumPixels < 1) {
        return PictureRenderer::refusal("no pixels to draw in");
    }
    if (picture.isEmpty()) {
        return PictureRenderer::refusal("no bytes");
    }
    const QByteArray format = rasterFormatOf(picture);
    if (format.isEmpty()) {
        // Compressed bytes do not begin with a bracket, so they need their own test beside the
        // markup one.
        if (SvgRenderer::isCompressed(picture) || looksLikeMarkup(picture)) {
            return SvgRenderer().render(picture, maximumPixels, fragment, pixelRatio);
        }
        return PictureRenderer::refusal("not a picture of a format a page shows");
    }
    // These formats can hold several frames. A still one comes back with animated false and takes
    // the path below.
    if (format == "gif" || format == "png" || format == "webp") {
        AnimationRenderer::Outcome animation = AnimationRenderer::render(picture, format, maximumPixels);
        if (animation.animated) {
            return animation.rendering;
        }
        // A reason here means an animation was given up: it is logged, and the reader below
        // decodes the first frame instead.
        if (!animation.stillBecause.isEmpty()) {
            std::fprintf(stderr, "LumoraPictures::render: %s: its first frame\n", animation.stillBecause.constData());
        }
    }
    // One reader for the header's size and the decoding.
    QByteArray bytes(picture);
    // The buffer points at bytes and the reader at the buffer, so they are declared in this order
    // and destroyed in reverse.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize headerSize = reader.size();
    // A valid size with an empty side, such as 0 x 20, is refused before decoding. An invalid one
    // means the header did not tell, and the scaler then measures the decoded picture.
    if (headerSize.isValid() && headerSize.isEmpty()) {
        return PictureRenderer::refusal("a picture of no pixels (" + format + ")", headerSize);
    }
    const picturescaler::Scaled scaled = picturescaler::scaled(reader, headerSize, maximumPixels);
    // Empty bytes stand for a failed encoding as well as a failed decoding.
    if (scaled.bytes.isEmpty()) {
        return PictureRenderer::refusal("a picture that does not decode (" + format + ")", headerSize);
    }
    Rendering rendering;
    rendering.kind = scaled.format == "jpeg" ? AnswerKind::Jpeg : AnswerKind::Png;
    // The scaler's size is used, not the header's: a photo stored as 4000 x 3000 and turned by its
    // orientation counts as 3000 x 4000.
    rendering.sourceSize = scaled.sourceSize;
    rendering.size = scaled.size;
    rendering.bytes = scaled.bytes;
    return rendering;
}

PictureRenderer::Rendering PictureRenderer::renderOnPoolThread(const QByteArray &picture, qint64 maximumPixels,
                                                               const QByteArray &fragment, double pixelRatio) const
{
    // Set up once, at the first call. An expiry of -1 keeps idle threads alive, so later pictures
    // find one without a new stack being mapped.
    static QThreadPool *const pool = [] {
        QThreadPool *global = QThreadPool::globalInstance();
        global->setExpiryTimeout(-1);
        return global;
    }();
    // Must come before the work starts, or an earlier picture's failed allocation would be blamed
    // for an abort in this one.
    outofmemory::startPicture();
    Rendering rendering;
    QSemaphore done;
    pool->start([&] {
        rendering = render(picture, maximumPixels, fragment, pixelRatio);
        done.release();
    });
    // The task holds references to this call's arguments and locals, so the call may not return
    // before the release, which comes after rendering is written.
    done.acquire();
    return rendering;
}
