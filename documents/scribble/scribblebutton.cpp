/*
 * Draws a tool button in layers: the style sheet's hover and checked background first, then an
 * icon or a colour disc, then the corner marker. Setters only store what paintEvent reads, so a
 * caller that changes the swatch or the icons of a visible button has to call update().
 */
#include "documents/scribble/scribblebutton.h"

#include <QPainter>

namespace {

// %1 stands for the property that carries the image; one arg() call fills every place.
const char kBackgroundStyle[] =
    "QPushButton:hover{%1: url(':/icon/images/icon_bg_rect_hover.png');background-repeat:no-repeat;border:0px "
    "solid;}QPushButton{background-color:#00ffffff; border:0px solid;}QPushButton:checked{%1: "
    "url(':/icon/images/icon_bg_rect_press.png');background-repeat:no-repeat;border:0px "
    "solid;}QPushButton:press{%1: url(':/icon/images/icon_bg_rect_press.png');background-repeat:no-repeat;border:0px "
    "solid;}QToolTip { color: #000000; background-color: #ffffff; border: 1px solid gray; }QPushButton { "
    "background-position:center;}";

} // namespace

ScribbleButton::ScribbleButton(QWidget *parent)
    : QPushButton(parent),
      m_markerImage(QStringLiteral(":/icon/images/icon_scribble_more.png")),
      m_markerPressedImage(QStringLiteral(":/icon/images/icon_scribble_more.png"))
{
    setStyleSheet(backgroundStyle(false));
}

QString ScribbleButton::backgroundStyle(bool smallScreen)
{
    // border-image stretches the picture to the button's size, while background-image draws it at
    // its own size.
    return QString::fromLatin1(kBackgroundStyle)
        .arg(smallScreen ? QStringLiteral("border-image") : QStringLiteral("background-image"));
}

void ScribbleButton::setIcons(const QString &normalPath, const QString &alternatePath, const QString &disabledPath)
{
    m_normalImage.load(normalPath);
    m_alternateImage.load(alternatePath);
    m_disabledImage.load(disabledPath);
}

void ScribbleButton::setSmallScreen(bool small)
{
    m_smallScreen = small;
    setStyleSheet(backgroundStyle(small));
}

void ScribbleButton::paintEvent(QPaintEvent *event)
{
    // The base class has to paint first, or its background would cover the icon.
    QPushButton::paintEvent(event);
    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (m_kind == SwatchKind) {
        painter.setRenderHint(QPainter::Antialiasing);
        // White gets a grey ring, as a white one would not set it off.
        const bool white = m_swatchColor == QColor(255, 255, 255, 255);
        painter.setPen(QPen(white ? QColor(Qt::gray) : QColor(Qt::white), 2, Qt::SolidLine));
        painter.setBrush(m_swatchColor);
        const int d = m_swatchDiameter;
        // Centred by integer halves: a width of 45 and a diameter of 18 give x = 13.
        painter.drawEllipse((w - d) / 2, (h - d) / 2, d, d);
    } else {
        const QImage &image = isEnabled() ? m_normalImage : m_disabledImage;
        if (!image.isNull())
            painter.drawImage(w / 2 - image.width() / 2, h / 2 - image.height() / 2, image);
    }
    if (m_hasMarker) {
        // The marker keeps 5 pixels from the right and bottom edges, whatever the button's kind.
        const QImage &marker = isDown() ? m_markerPressedImage : m_markerImage;
        if (!marker.isNull())
            painter.drawImage(w - marker.width() - 5, h - marker.height() - 5, marker);
    }
}
