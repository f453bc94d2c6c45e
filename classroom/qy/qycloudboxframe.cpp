/*
 * Lets the base class paint, then draws a rounded rectangle into a one-bit bitmap and sets it as
 * the widget's mask.
 */
#include "classroom/qy/qycloudboxframe.h"

#include <QBitmap>
#include <QPainter>

QyCloudBoxFrame::QyCloudBoxFrame(QWidget *parent)
    : CloudBoxFrame(parent)
{}

void QyCloudBoxFrame::paintEvent(QPaintEvent *event)
{
    CloudBoxFrame::paintEvent(event);
    QBitmap shape(size());
    // Clears all bits, so whatever the rectangle leaves uncovered is cut away.
    shape.clear();
    QPainter painter(&shape);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(shape.rect(), 4, 4, Qt::AbsoluteSize);
    painter.end();
    setMask(shape);
}
