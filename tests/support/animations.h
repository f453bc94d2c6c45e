#pragma once

#include "hostilepictures.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>

#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <vector>

// Animations as a member posts them, made on the spot: GIFs by giflib,
// animated WebPs by libwebp's animation encoder and APNGs chunk by chunk
// (Qt writes none of them). A test that includes this links GIF::GIF and
// libwebpmux.
namespace animations {

// A GIF of frames (all of one size; at most 255 colours among them, a
// pixel of alpha 0 transparent), each shown delaysMs[i], every frame the
// whole screen and disposed to the background. loops: the NETSCAPE2.0
// extension's count (0 for ever), or -1 for no extension (it plays once).
inline QByteArray gif(const QList<QImage> &frames, const QList<int> &delaysMs, int loops = 0)
{
    const QSize size = frames.first().size();
    QHash<QRgb, int> indices;
    std::vector<GifColorType> colours;
    const int transparent = 255;
    for (const QImage &frame : frames) {
        const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb pixel = argb.pixel(x, y);
                if (qAlpha(pixel) != 0 && !indices.contains(pixel) && colours.size() < 255) {
                    indices.insert(pixel, int(colours.size()));
                    colours.push_back(
                        {GifByteType(qRed(pixel)), GifByteType(qGreen(pixel)), GifByteType(qBlue(pixel))});
                }
            }
        }
    }
    colours.resize(256);
    QByteArray bytes;
    int error = 0;
    GifFileType *file = EGifOpen(
        &bytes,
        [](GifFileType *gif, const GifByteType *data, int length) {
            static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
            return length;
        },
        &error);
    EGifSetGifVersion(file, true);
    ColorMapObject *map = GifMakeMapObject(256, colours.data());
    EGifPutScreenDesc(file, size.width(), size.height(), 8, 0, map);
    GifFreeMapObject(map);
    if (loops >= 0) {
        const GifByteType loop[3] = {1, GifByteType(loops & 0xff), GifByteType(loops >> 8)};
        EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(file, 11, "NETSCAPE2.0");
        EGifPutExtensionBlock(file, 3, loop);
        EGifPutExtensionTrailer(file);
    }
    std::vector<GifPixelType> row(size_t(size.width()));
    for (int i = 0; i < frames.size(); ++i) {
        const int delay = delaysMs.value(i) / 10;
        const GifByteType control[4] = {GifByteType(2 << 2 | 1), GifByteType(delay & 0xff), GifByteType(delay >> 8),
                                        GifByteType(transparent)};
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control);
        EGifPutImageDesc(file, 0, 0, size.width(), size.height(), false, nullptr);
        const QImage argb = frames.at(i).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb pixel = argb.pixel(x, y);
                row[size_t(x)] = GifPixelType(qAlpha(pixel) == 0 ? transparent : indices.value(pixel, 0));
            }
            EGifPutLine(file, row.data(), size.width());
        }
    }
    EGifCloseFile(file, &error);
    return bytes;
}

// A GIF of opaque frames (all of one size), each with a palette of its own
// of 256 colours by giflib's median cut (GifQuantizeBuffer), no dither:
// what a tool that gives every frame its own colours writes.
inline QByteArray gifOwnPalettes(const QList<QImage> &frames, const QList<int> &delaysMs)
{
    const QSize size = frames.first().size();
    QByteArray bytes;
    int error = 0;
    GifFileType *file = EGifOpen(
        &bytes,
        [](GifFileType *gif, const GifByteType *data, int length) {
            static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
            return length;
        },
        &error);
    EGifSetGifVersion(file, true);
    EGifPutScreenDesc(file, size.width(), size.height(), 8, 0, nullptr);
    const GifByteType loop[3] = {1, 0, 0};
    EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(file, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(file, 3, loop);
    EGifPutExtensionTrailer(file);
    const size_t pixels = size_t(size.width()) * size_t(size.height());
    for (int i = 0; i < frames.size(); ++i) {
        const QImage argb = frames.at(i).convertToFormat(QImage::Format_ARGB32);
        std::vector<GifByteType> red(pixels), green(pixels), blue(pixels), indices(pixels);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb pixel = argb.pixel(x, y);
                const size_t at = size_t(y) * size_t(size.width()) + size_t(x);
                red[at] = GifByteType(qRed(pixel));
                green[at] = GifByteType(qGreen(pixel));
                blue[at] = GifByteType(qBlue(pixel));
            }
        }
        std::vector<GifColorType> colours(256);
        int count = 256;
        GifQuantizeBuffer(unsigned(size.width()), unsigned(size.height()), &count, red.data(), green.data(),
                          blue.data(), indices.data(), colours.data());
        const int delay = delaysMs.value(i) / 10;
        const GifByteType control[4] = {GifByteType(2 << 2), GifByteType(delay & 0xff), GifByteType(delay >> 8), 0};
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control);
        ColorMapObject *map = GifMakeMapObject(256, colours.data());
        EGifPutImageDesc(file, 0, 0, size.width(), size.height(), false, map);
        GifFreeMapObject(map);
        for (int y = 0; y < size.height(); ++y) {
            EGifPutLine(file, indices.data() + size_t(y) * size_t(size.width()), size.width());
        }
    }
    EGifCloseFile(file, &error);
    return bytes;
}

// An animated WebP of frames (all of one size), lossless, each shown
// delaysMs[i]; loops: 0 for ever, else the times it plays.
inline QByteArray webp(const QList<QImage> &frames, const QList<int> &delaysMs, int loops = 0)
{
    const QSize size = frames.first().size();
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = loops;
    WebPAnimEncoder *encoder = WebPAnimEncoderNew(size.width(), size.height(), &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (int i = 0; i < frames.size(); ++i) {
        const QImage rgba = frames.at(i).convertToFormat(QImage::Format_RGBA8888);
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = size.width();
        picture.height = size.height();
        picture.use_argb = 1;
        WebPPictureImportRGBA(&picture, rgba.constBits(), rgba.bytesPerLine());
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += delaysMs.value(i);
    }
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    const QByteArray bytes(reinterpret_cast<const char *>(data.bytes), int(data.size));
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

// One frame of an APNG.
struct ApngFrame
{
    QImage image;
    QPoint at;
    int delayMs = 100;
    quint8 dispose = 0; // 0 none, 1 background, 2 previous
    quint8 blend = 0;   // 0 source, 1 over
};

// The image data of a PNG Qt wrote.
inline QByteArray pngImageData(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
    const QByteArray png = buffer.data();
    QByteArray data;
    for (int at = 8; at + 12 <= png.size();) {
        const int length = int(qFromBigEndian<quint32>(png.constData() + at));
        if (png.mid(at + 4, 4) == "IDAT") {
            data += png.mid(at + 8, length);
        }
        at += 12 + length;
    }
    return data;
}

// An APNG of canvas, RGBA, its first frame its default image (the canvas's
// size), plays: 0 for ever. announced: the frame count its control says
// (-1: as many as there are).
inline QByteArray apng(const QSize &canvas, const QList<ApngFrame> &frames, int plays = 0, qint64 announced = -1)
{
    using hostilepictures::bigEndian;
    using hostilepictures::pngChunk;
    QByteArray png =
        hostilepictures::pngSignature() +
        hostilepictures::pngHeader(quint32(canvas.width()), quint32(canvas.height()), 6) +
        pngChunk("acTL", bigEndian(quint32(announced < 0 ? frames.size() : announced)) + bigEndian(quint32(plays)));
    quint32 sequence = 0;
    for (int i = 0; i < frames.size(); ++i) {
        const ApngFrame &frame = frames.at(i);
        png += pngChunk("fcTL", bigEndian(sequence++) + bigEndian(quint32(frame.image.width())) +
                                    bigEndian(quint32(frame.image.height())) + bigEndian(quint32(frame.at.x())) +
                                    bigEndian(quint32(frame.at.y())) + QByteArray(1, char(frame.delayMs >> 8)) +
                                    QByteArray(1, char(frame.delayMs & 0xff)) + QByteArray("\x03\xe8", 2) +
                                    QByteArray(1, char(frame.dispose)) + QByteArray(1, char(frame.blend)));
        const QByteArray data = pngImageData(frame.image);
        if (i == 0) {
            png += pngChunk("IDAT", data);
        } else {
            png += pngChunk("fdAT", bigEndian(sequence++) + data);
        }
    }
    return png + pngChunk("IEND", {});
}

inline QImage filled(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace animations
