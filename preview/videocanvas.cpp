/*
 * Gives a video a native window of its own, notes its first paint in a property and passes a left
 * double-click on to its tile.
 */
#include "preview/videocanvas.h"

#include "preview/previewframe.h"

#include <QMouseEvent>
#include <QVariant>

VideoCanvas::VideoCanvas(PreviewFrame *buddy, QWidget *parent)
    : QFrame(parent)
    , m_buddy(buddy)
{
    setProperty("painted", false);
    setAttribute(Qt::WA_NativeWindow);
}

VideoCanvas::~VideoCanvas() = default;

PreviewFrame *VideoCanvas::buddy() const
{
    return m_buddy.data();
}

void VideoCanvas::clearBuddy()
{
    m_buddy = nullptr;
}

void VideoCanvas::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
}

void VideoCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
}

void VideoCanvas::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
}

void VideoCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The tile itself emits the signal, so its listeners need not know the canvas; after
    // clearBuddy or the tile's deletion nothing is sent.
    if (event->button() == Qt::LeftButton && m_buddy) {
        emit m_buddy->signal_doubleClicked(m_buddy);
    }
}

void VideoCanvas::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!property("painted").toBool()) {
        setProperty("painted", true);
    }
}
