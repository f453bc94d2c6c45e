#include "widgets/pictureprogram/warmup.h"

#include "widgets/pictureprogram/picturerenderer.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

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
    const QList<QByteArray> samples = {
        png,
        jpeg,
        encoded(sample, "bmp"),
        encoded(sample, "ico"),
        encoded(sample, "webp"),
        gif,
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
