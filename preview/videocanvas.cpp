#include "preview/videocanvas.h"

#include <QPainter>
#include <QVariant>

VideoCanvas::VideoCanvas(QWidget *parent)
    : QWidget(parent)
{
    setProperty("painted", false);
    setAttribute(Qt::WA_NativeWindow);
}

void VideoCanvas::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!property("painted").toBool()) {
        setProperty("painted", true);
    }
}
