/*
 * Lets a frameless window be resized from its border with the mouse. Until the left button is
 * pressed, mouse moves go to updateEdges(), which records the edges in m_edges and shows the
 * matching cursor. The press notes the far sides of the frame, later moves reuse the recorded
 * edges in resizeTo(), and the release emits signal_resize_finished() if the last move took
 * effect.
 */
#include "adjustsizeableframelessbasewidget.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace {

// Counts matches of corner and screen, so with screens that do not overlap, 4 means that no corner
// is off screen, even if the window spans two. QRect corners are inclusive: on a screen 1920 wide
// starting at 0, a rect at x 1720 with width 200 has its right corners at 1919 and still counts.
int cornersOnScreens(const QRect &rect)
{
    const QPoint corners[] = {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()};
    int hits = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        for (const QPoint &corner : corners) {
            if (screen->geometry().contains(corner)) {
                ++hits;
            }
        }
    }
    return hits;
}

} // namespace

AdjustSizeAbleFramelessBaseWidget::AdjustSizeAbleFramelessBaseWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Moves must arrive with no button held, or the edges would not be known at the press.
    setMouseTracking(true);
    setMinimumSize(10, 10);
}

bool AdjustSizeAbleFramelessBaseWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != this && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_edges = NoEdge;
        setCursor(Qt::ArrowCursor);
    }
    return QWidget::eventFilter(watched, event);
}

void AdjustSizeAbleFramelessBaseWidget::updateEdges(const QPoint &globalPos)
{
    if (isFullScreen()) {
        m_edges = NoEdge;
        return;
    }
    // With a border of 4, a frame at x 100 and 200 wide has its left edge active from 97 to 103
    // and its right edge from 297 to 303. Where these zones overlap on a tiny window, top wins
    // over bottom and left over right.
    const QRect frame = frameGeometry();
    const int dl = qAbs(globalPos.x() - frame.x());
    const int dr = qAbs(globalPos.x() - (frame.x() + frame.width()));
    const int dt = qAbs(globalPos.y() - frame.y());
    const int db = qAbs(globalPos.y() - (frame.y() + frame.height()));
    const int b = m_borderWidth;

    int edges = NoEdge;
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (dt < b) {
        if (dl < b) {
            edges = TopEdge | LeftEdge;
            shape = Qt::SizeFDiagCursor;
        } else if (dr < b) {
            edges = TopEdge | RightEdge;
            shape = Qt::SizeBDiagCursor;
        } else {
            edges = TopEdge;
            shape = Qt::SizeVerCursor;
        }
    } else if (db < b) {
        if (dl < b) {
            edges = BottomEdge | LeftEdge;
            shape = Qt::SizeBDiagCursor;
        } else if (dr < b) {
            edges = BottomEdge | RightEdge;
            shape = Qt::SizeFDiagCursor;
        } else {
            edges = BottomEdge;
            shape = Qt::SizeVerCursor;
        }
    } else if (dl < b) {
        edges = LeftEdge;
        shape = Qt::SizeHorCursor;
    } else if (dr < b) {
        edges = RightEdge;
        shape = Qt::SizeHorCursor;
    }
    m_edges = edges;
    setCursor(shape);
}

void AdjustSizeAbleFramelessBaseWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        const QRect frame = frameGeometry();
        m_pressRight = frame.x() + frame.width();
        m_pressBottom = frame.y() + frame.height();
    }
    QWidget::mousePressEvent(event);
}

void AdjustSizeAbleFramelessBaseWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed) {
        if (m_edges != NoEdge) {
            resizeTo(event->globalPos());
        }
    } else {
        updateEdges(event->globalPos());
    }
    QWidget::mouseMoveEvent(event);
}

void AdjustSizeAbleFramelessBaseWidget::resizeTo(const QPoint &globalPos)
{
    const QRect frame = frameGeometry();
    int top = frame.y();
    int bottom = frame.y() + frame.height();
    int left = frame.x();
    int right = frame.x() + frame.width();
    const int x = globalPos.x();
    const int y = globalPos.y();
    // At the minimum size a dragged edge may only move outwards, at the maximum only inwards.
    const bool minHeight = frame.height() <= minimumHeight();
    const bool maxHeight = frame.height() >= maximumHeight();
    const bool minWidth = frame.width() <= minimumWidth();
    const bool maxWidth = frame.width() >= maximumWidth();

    if (m_edges & TopEdge) {
        if (minHeight) {
            top = qMin(y, top);
        } else if (maxHeight) {
            top = qMax(y, top);
        } else {
            // Measured from the bottom noted at the press: with that at 500 and a minimum height
            // of 10, top stops at 490 instead of pushing the window down.
            top = qMin(y, m_pressBottom - minimumHeight());
        }
    } else if (m_edges & BottomEdge) {
        if (minHeight) {
            bottom = qMax(y, bottom);
        } else if (maxHeight) {
            bottom = qMin(y, bottom);
        } else {
            bottom = y;
        }
    }
    if (m_edges & LeftEdge) {
        if (minWidth) {
            left = qMin(x, left);
        } else if (maxWidth) {
            left = qMax(x, left);
        } else {
            left = qMin(x, m_pressRight - minimumWidth());
        }
    } else if (m_edges & RightEdge) {
        if (minWidth) {
            right = qMax(x, right);
        } else if (maxWidth) {
            right = qMin(x, right);
        } else {
            // No limit is needed here: the left side stays put and setGeometry() holds the width
            // within the minimum and maximum.
            right = x;
        }
    }

    const QRect wanted(left, top, right - left, bottom - top);
    if (cornersOnScreens(wanted) == 4) {
        setGeometry(wanted);
        m_resized = true;
    } else {
        m_resized = false;
    }
}

void AdjustSizeAbleFramelessBaseWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // The cursor may have ended away from the border after a limited or refused move, so the edges
    // are looked up again.
    if (m_edges != NoEdge) {
        updateEdges(event->globalPos());
    }
    if (m_resized) {
        emit signal_resize_finished();
        m_resized = false;
    }
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
}

void AdjustSizeAbleFramelessBaseWidget::leaveEvent(QEvent *event)
{
    // A plain QEvent carries no position, so the cursor is asked for it.
    if (m_edges != NoEdge) {
        updateEdges(QCursor::pos());
    }
    QWidget::leaveEvent(event);
}
