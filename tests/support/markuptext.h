#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QString>

#include <memory>

// A name or message a server or a member may send that a label taking rich
// text would draw as markup: bold text and a red 24 x 24 picture from a data:
// address (which a label draws without asking the network). Shown as text,
// none of the picture's red is on the screen.
namespace markuptext {

constexpr QRgb PictureRed = 0xffff0000;

inline QString text()
{
    QImage picture(24, 24, QImage::Format_RGB32);
    picture.fill(PictureRed);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QStringLiteral("<b>Unit</b> <img src=\"data:image/png;base64,%1\">")
        .arg(QString::fromLatin1(png.toBase64()));
}

// The pixels of the picture's red in an image (a grab of the widget).
inline int redPixels(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            count += rgb.pixel(x, y) == PictureRed ? 1 : 0;
        }
    }
    return count;
}

// Whether the label draws its text as a label of plain text with its
// settings, in its place, draws it: a label that took the text as markup
// draws the markup's effect instead (bold text, a picture, or what is left
// of them where the text was cut to the label's width).
inline bool drawnAsPlainText(QLabel *label)
{
    if (!label || !label->parentWidget()) {
        return false;
    }
    // Grabbed first: a grab lays the label out, which may still size it.
    const QImage drawn = label->grab().toImage();
    const auto reference = std::make_unique<QLabel>(label->parentWidget());
    reference->setTextFormat(Qt::PlainText);
    reference->setObjectName(label->objectName());
    reference->setFont(label->font());
    reference->setStyleSheet(label->styleSheet());
    reference->setMargin(label->margin());
    reference->setIndent(label->indent());
    reference->setAlignment(label->alignment());
    reference->setWordWrap(label->wordWrap());
    reference->move(label->pos());
    reference->setFixedSize(label->size());
    reference->setText(label->text());
    reference->show();
    return drawn == reference->grab().toImage();
}

} // namespace markuptext
