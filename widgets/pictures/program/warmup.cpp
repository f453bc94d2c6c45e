#include "widgets/pictures/program/warmup.h"

#include "widgets/pictures/program/gifwriter.h"
#include "widgets/pictures/program/picturerenderer.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace warmup {

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

// A GIF of one pixel: Qt writes none.
const char OnePixelGif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                           "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
                           "D\x01\x00;";

// An animated WebP of two frames of 4 x 4: Qt writes none.
const char TwoFrameWebp[] =
    "UklGRogAAABXRUJQVlA4WAoAAAASAAAAAwAAAwAAQU5JTQYAAAD/////AABBTk1GKgAAAAAAAAAAAAMAAAMAAGQAAAJWUDhM"
    "EQAAAC8DwAAQB1CeIpeitIGI6H8AAEFOTUYqAAAAAAAAAAAAAwAAAwAAZAAAAlZQOEwRAAAALwPAAAAHUKhSFLn/gYjofwAA";

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray typed = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(crc32(0L, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))),
                          crc.data());
    return chunk + typed + crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

// The image data of a PNG Qt wrote, whole.
QByteArray imageDataOf(const QByteArray &png)
{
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

// An APNG of the frames' PNGs (all of one size, as Qt wrote them), the
// second blended over the first: Qt writes none.
QByteArray apngOf(const QImage &first, const QImage &second)
{
    const QByteArray firstPng = encoded(first, "png");
    const int headerEnd = 8 + 25;
    const auto control = [&](quint32 sequence, char blend) {
        return pngChunk("fcTL", bigEndian(sequence) + bigEndian(quint32(first.width())) +
                                    bigEndian(quint32(first.height())) + bigEndian(0) + bigEndian(0) +
                                    QByteArray("\x00\x01\x00\x0a\x00", 5) + QByteArray(1, blend));
    };
    return firstPng.left(headerEnd) + pngChunk("acTL", bigEndian(2) + bigEndian(0)) + control(0, 0) +
           pngChunk("IDAT", imageDataOf(firstPng)) + control(1, 1) +
           pngChunk("fdAT", bigEndian(2) + imageDataOf(encoded(second, "png"))) + pngChunk("IEND", QByteArray());
}

// A GIF of two frames, through the program's own writer.
QByteArray twoFrameGif(const QImage &first, const QImage &second)
{
    GifWriter writer(first.size(), 0, 1 << 20);
    writer.addFrame(first.convertToFormat(QImage::Format_ARGB32_Premultiplied), 10);
    writer.addFrame(second.convertToFormat(QImage::Format_ARGB32_Premultiplied), 10);
    return writer.finish();
}

QByteArray svgImage(const QByteArray &type, const QByteArray &picture)
{
    return "<image x='4' width='2' height='2' xlink:href='data:image/" + type + ";base64," + picture.toBase64() + "'/>";
}

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

bool renderSamples()
{
    QImage sample(4, 4, QImage::Format_ARGB32);
    sample.fill(QColor(200, 60, 20, 180));
    {
        // The font database and a font's glyphs, as an SVG's text needs them.
        QPainter painter(&sample);
        painter.drawText(QRect(0, 0, 4, 4), QStringLiteral("Aa"));
    }
    const QByteArray png = encoded(sample, "png");
    const QByteArray jpeg = encoded(sample.convertToFormat(QImage::Format_RGB32), "jpeg");
    const QByteArray gif(OnePixelGif, int(sizeof OnePixelGif - 1));
    // librsvg's text (Pango, fontconfig), its decoders of the kinds of
    // picture a page shows in an SVG's <image> (gdk-pixbuf's loaders) and
    // its filters.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                           "width='8' height='4'><linearGradient id='g'><stop offset='0' stop-color='red'/>"
                           "<stop offset='1' stop-color='blue'/></linearGradient><filter id='f'>"
                           "<feGaussianBlur stdDeviation='1'/></filter>"
                           "<rect width='8' height='4' fill='url(#g)' filter='url(#f)'/>"
                           "<text x='0' y='4' font-size='4'>Aa</text>"
                           "<image width='2' height='2' xlink:href='data:image/png;base64," +
                           png.toBase64() + "'/><image x='2' width='2' height='2' xlink:href='data:image/jpeg;base64," +
                           jpeg.toBase64() + "'/>" + svgImage("gif", gif) + svgImage("bmp", encoded(sample, "bmp")) +
                           svgImage("x-icon", encoded(sample, "ico")) + "</svg>";
    QImage other = sample;
    other.fill(QColor(20, 80, 200, 255));
    const QList<QByteArray> samples = {
        png,
        jpeg,
        encoded(sample, "bmp"),
        encoded(sample, "ico"),
        encoded(sample, "webp"),
        gif,
        // Animations: each frame read, composed, scaled, mapped to the
        // palette and written by giflib.
        twoFrameGif(sample, other),
        apngOf(sample, other),
        QByteArray::fromBase64(TwoFrameWebp),
        svg,
        // The same SVG compressed, as an .svgz is.
        QByteArray::fromBase64(
            "H4sIAAAAAAACAyWLuw6AIAwAf6VbN0rQyQA/"
            "g4aS4CNALP69Eqe74c7WO0Lf81EdcmvXQiQiSiZ1lkhGa01fgSBpbexwRuAtRW5DvQ2phLxBcWgQQv/xDJC3Y/QvUxL1ymAAAAA="),
    };
    PictureRenderer renderer;
    bool ok = true;
    for (const QByteArray &picture : samples) {
        // At its size, then scaled down. Small enough that librsvg's filters
        // start no pool of threads, which would outlive the warm-up: the
        // sandbox confines the one thread that runs, and a pool started
        // later inherits its confinement.
        for (const qint64 pixels : {qint64(64), qint64(4)}) {
            const PictureRenderer::Rendering rendering = renderer.render(picture, pixels);
            if (rendering.kind == pictureprotocol::AnswerKind::Refused) {
                std::fprintf(stderr, "LumoraPictures::warmup: a sample of %d bytes does not render: %s\n",
                             picture.size(), rendering.bytes.constData());
                ok = false;
            }
        }
    }
    // Pango starts a thread to load fontconfig's configuration for each
    // font map, which ends once it has: awaited here, briefly, so that only
    // this thread runs when the sandbox closes.
    for (int round = 0; round < 200 && threadCount() > 1; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ok;
}

} // namespace warmup
