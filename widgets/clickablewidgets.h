#pragma once

#include <QFrame>
#include <QLabel>
#include <QPoint>

// Labels and frames that report mouse gestures to their owner instead of
// acting themselves.

// Reports drags and hover; the owner moves whatever it wants.
class DragBaseLabel : public QLabel
{
    Q_OBJECT

public:
    enum MousePosition { MouseEnter = 0, MouseLeave = 1 };
    Q_ENUM(MousePosition)

    explicit DragBaseLabel(QWidget *parent = nullptr);

signals:
    void signal_move_start();
    // The top-left point the label's parent-relative position should follow.
    void signal_move(int x, int y);
    void signal_mouse_position_changed(DragBaseLabel::MousePosition position);
    // Only after at least one move since the press.
    void signal_move_finished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_pressed = false;
    QPoint m_pressPosition;
    bool m_moved = false;
};

// Reports a left-button press as a click (on press, not on release).
class ClickableQLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickableQLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    bool event(QEvent *event) override;
};

// Reports a left-button double click.
class DoubleClickableFrame : public QFrame
{
    Q_OBJECT

public:
    explicit DoubleClickableFrame(QWidget *parent = nullptr);

signals:
    void signal_doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
