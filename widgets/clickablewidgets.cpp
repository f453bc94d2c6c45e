/*
 * Turns raw mouse events into signals and moves or changes nothing itself. The drag label carries
 * its state from press through move to release, while the other two classes keep none.
 */
#include "widgets/clickablewidgets.h"

#include <QMouseEvent>

DragBaseLabel::DragBaseLabel(QWidget *parent)
    : QLabel(parent)
{}

void DragBaseLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPosition = event->pos();
        emit signal_move_start();
    }
    QLabel::mousePressEvent(event);
}

void DragBaseLabel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed) {
        // For a child label this is the parent's screen origin plus the drag distance: parent at
        // (100,100), label at (10,10), pressed at (5,5), cursor now at (125,115) gives (110,100).
        const QPoint target = event->globalPos() - m_pressPosition - pos();
        emit signal_move(target.x(), target.y());
        m_moved = true;
    }
    QLabel::mouseMoveEvent(event);
}

void DragBaseLabel::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    // A press and release without a move emits no finish signal.
    if (m_moved) {
        m_moved = false;
        emit signal_move_finished();
    }
    QLabel::mouseReleaseEvent(event);
}

void DragBaseLabel::enterEvent(QEvent *event)
{
    emit signal_mouse_position_changed(MouseEnter);
    QLabel::enterEvent(event);
}

void DragBaseLabel::leaveEvent(QEvent *event)
{
    emit signal_mouse_position_changed(MouseLeave);
    QLabel::leaveEvent(event);
}

ClickableQLabel::ClickableQLabel(QWidget *parent)
    : QLabel(parent)
{}

bool ClickableQLabel::event(QEvent *event)
{
    // QLabel does not see this press. The second press of a double click arrives as another event
    // type, so it emits nothing.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        emit clicked();
        return true;
    }
    return QLabel::event(event);
}

DoubleClickableFrame::DoubleClickableFrame(QWidget *parent)
    : QFrame(parent)
{}

void DoubleClickableFrame::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        emit signal_doubleClicked();
    }
}
