#include "widgets/picturescaler.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace picturescaler {

QSize fitted(const QSize &size, qint64 maximumPixels)
{
    const double pixels = double(size.width()) * size.height();
    if (size.isEmpty() || pixels <= double(maximumPixels)) {
        return size;
    }
    const double factor = std::sqrt(double(maximumPixels) / pixels);
    return QSize(qMax(1, int(size.width() * factor)), qMax(1, int(size.height() * factor)));
}

Scaled scaled(const QByteArray &picture, const QByteArray &format, const QSize &size, qint64 maximumPixels)
{
    Scaled result;
    const QSize target = fitted(size, maximumPixels);
    QByteArray bytes(picture);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format == "ico" ? QByteArray("ico") : QByteArray());
    // JPEG and WebP decode straight to the smaller size; the other readers
    // decode whole and scale.
    if (reader.supportsOption(QImageIOHandler::ScaledSize) && (format == "jpeg" || format == "webp")) {
        reader.setScaledSize(target);
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return result;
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
        }
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    result.format = format == "jpeg" ? QByteArray("jpeg") : QByteArray("png");
    QBuffer out(&result.bytes);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, result.format);
    if (result.format == "jpeg") {
        writer.setQuality(90);
    }
    if (!writer.write(image)) {
        result.bytes.clear();
        return result;
    }
    result.size = image.size();
    return result;
}

} // namespace picturescaler
