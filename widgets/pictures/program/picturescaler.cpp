#include "widgets/pictures/program/picturescaler.h"

#include "widgets/pictures/program/outofmemory.h"
#include "widgets/pictures/program/pngwriter.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace picturescaler {

namespace {

// A picture of 32 bits a pixel at half its width and height, each pixel the
// mean of the four it stands for: one pass over the picture, where the
// smooth scaling of a picture many times its target's size takes seconds.
// image: Format_RGB32 or Format_ARGB32_Premultiplied.
QImage halvedByMeans(const QImage &image)
{
    QImage half(image.width() / 2, image.height() / 2, image.format());
    if (half.isNull()) {
        return half;
    }
    for (int y = 0; y < half.height(); ++y) {
        const QRgb *upper = reinterpret_cast<const QRgb *>(image.constScanLine(2 * y));
        const QRgb *lower = reinterpret_cast<const QRgb *>(image.constScanLine(2 * y + 1));
        QRgb *out = reinterpret_cast<QRgb *>(half.scanLine(y));
        for (int x = 0; x < half.width(); ++x) {
            const QRgb a = upper[2 * x];
            const QRgb b = upper[2 * x + 1];
            const QRgb c = lower[2 * x];
            const QRgb d = lower[2 * x + 1];
            // Each channel's sum of four fits in 10 bits: the even and the
            // odd channels are summed in two words side by side.
            const quint64 evens = quint64(a & 0x00ff00ffu) + (b & 0x00ff00ffu) + (c & 0x00ff00ffu) + (d & 0x00ff00ffu);
            const quint64 odds = quint64((a >> 8) & 0x00ff00ffu) + ((b >> 8) & 0x00ff00ffu) + ((c >> 8) & 0x00ff00ffu) +
                                 ((d >> 8) & 0x00ff00ffu);
            out[x] = QRgb(((evens + 0x00020002u) >> 2) & 0x00ff00ffu) |
                     QRgb((((odds + 0x00020002u) >> 2) & 0x00ff00ffu) << 8);
        }
    }
    return half;
}

} // namespace

QSize fitted(const QSize &size, qint64 maximumPixels)
{
    if (size.isEmpty() || maximumPixels <= 0 ||
        (qint64(size.width()) * size.height() <= maximumPixels && qMax(size.width(), size.height()) <= MaximumSide)) {
        return size;
    }
    return fitted(double(size.width()), double(size.height()), maximumPixels);
}

QSize fitted(double width, double height, qint64 maximumPixels)
{
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height) || maximumPixels <= 0) {
        return QSize();
    }
    const double factor = std::min(
        {1.0, std::sqrt(double(maximumPixels) / (width * height)), double(MaximumSide) / std::max(width, height)});
    qint64 fittedWidth = qMax(qint64(1), qint64(width * factor));
    qint64 fittedHeight = qMax(qint64(1), qint64(height * factor));
    // A side held at its one pixel leaves the other fewer than the factor
    // gives it.
    if (fittedWidth * fittedHeight > maximumPixels) {
        if (fittedWidth == 1) {
            fittedHeight = maximumPixels;
        } else {
            fittedWidth = qMax(qint64(1), maximumPixels / fittedHeight);
        }
    }
    return QSize(int(qMin<qint64>(fittedWidth, MaximumSide)), int(qMin<qint64>(fittedHeight, MaximumSide)));
}

Scaled scaled(QImageReader &reader, const QSize &size, qint64 maximumPixels)
{
    Scaled result;
    const QByteArray format = reader.format();
    // JPEG, WebP and PNG decode straight to the smaller size (JPEG and WebP
    // in their decoders, PNG a row at a time), without the whole picture
    // ever decoded; the other readers decode whole and scale.
    const bool decodesScaled = size.isValid() && !size.isEmpty() &&
                               (format == "jpeg" || format == "webp" || format == "png") &&
                               reader.supportsOption(QImageIOHandler::ScaledSize);
    QSize target = fitted(size, maximumPixels);
    if (decodesScaled && target != size) {
        reader.setScaledSize(target);
    }
    // A photo stands as its orientation says: the answer carries none of
    // the picture's metadata (see below) for a viewer to turn it by.
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return result;
    }
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (decodesScaled) {
        // Scaled at the header's size, then turned.
        result.sourceSize = turned ? size.transposed() : size;
        if (turned) {
            target.transpose();
        }
    } else {
        // The header's size is the reader's word; the decoded picture is
        // what there is to scale.
        result.sourceSize = image.size();
        target = fitted(image.size(), maximumPixels);
    }
    if (image.size() != target) {
        // A picture of one bit or a palette is halved cheaply in its own
        // format first, so that the smooth step never holds the whole
        // picture at four bytes a pixel.
        if (image.depth() <= 8) {
            while (image.width() >= 2 * target.width() && image.height() >= 2 * target.height()) {
                image =
                    image.scaled(image.width() / 2, image.height() / 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            }
        } else if (image.width() >= 4 * target.width() && image.height() >= 4 * target.height()) {
            // A colour picture many times its target's size is halved by
            // the means of its pixels, within the processor bound.
            // Converted in place where the format has four bytes a pixel.
            const QImage::Format format =
                image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
            image = std::move(image).convertToFormat(format);
            while (!image.isNull() && image.width() >= 2 * target.width() && image.height() >= 2 * target.height()) {
                image = halvedByMeans(image);
            }
            if (image.isNull()) {
                outofmemory::end("the picture's halving");
            }
        }
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull()) {
            outofmemory::end("the picture's scaling");
        }
    }
    result.format = format == "jpeg" ? QByteArray("jpeg") : QByteArray("png");
    // Qt's writers copy a picture's text, offset and colour profile into
    // what they write (tEXt, oFFs, iCCP; COM, APP2): the member's bytes, for
    // the web engine to read. The answer holds the pixels alone, in sRGB's
    // colours, over the same memory; the client lets nothing else through.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace::SRgb) {
        image.convertToColorSpace(QColorSpace::SRgb);
    }
    if (result.format == "png") {
        result.bytes = pngwriter::encoded(image);
        if (result.bytes.isEmpty()) {
            return result;
        }
    } else {
        QImage pixels(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
        pixels.setColorTable(image.colorTable());
        QBuffer out(&result.bytes);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, result.format);
        writer.setQuality(90);
        if (!writer.write(pixels)) {
            result.bytes.clear();
            return result;
        }
    }
    result.size = image.size();
    return result;
}

} // namespace picturescaler
