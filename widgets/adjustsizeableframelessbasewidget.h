#pragma once

#include <QWidget>

// Base of frameless windows that the user resizes by dragging any edge or
// corner. A resize that would put a corner outside every screen is refused.
// Subclasses may install the object as event filter on child widgets, so that
// entering a child ends the edge cursor.
class AdjustSizeAbleFramelessBaseWidget : public QWidget
{
    Q_OBJECT

public:
    enum Edge { NoEdge = 0, TopEdge = 1, BottomEdge = 2, LeftEdge = 4, RightEdge = 8 };

    explicit AdjustSizeAbleFramelessBaseWidget(QWidget *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

    int edges() const { return m_edges; }

signals:
    // A press whose last move resized the window was released.
    void signal_resize_finished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

    // Finds the edges under the cursor (screen coordinates) and sets the cursor.
    void updateEdges(const QPoint &globalPos);

    int m_borderWidth = 4;
    int m_edges = NoEdge;
    bool m_resized = false;
    bool m_pressed = false;
    // Right and bottom edge of the frame at the press, exclusive.
    int m_pressRight = 0;
    int m_pressBottom = 0;

private:
    void resizeTo(const QPoint &globalPos);
};
