#pragma once

#include <QFrame>
#include <QString>
#include <memory>

class SlideScrollBar;

// The one holder per teacher class board into which the active document's
// scroll bar is placed; relays the canvas signals to the whiteboard panel.
class ScrollBarFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ScrollBarFrame(QWidget *parent);

    // Holds the bar (shared with its container) and adjusts it.
    void setScrollBar(const std::shared_ptr<SlideScrollBar> &bar);
    void clearScrollBar();
    std::shared_ptr<SlideScrollBar> scrollBar() const { return m_bar; }
    // Wheel notches or key presses; positive towards the top.
    void scroll(int steps);
    void adjustSingleStepLen();

signals:
    // width is always 0.
    void signal_updateScribbleCanvasArea(const QString &docId, int width, int height);
    void signal_updateScribbleScrollOffset(const QString &docId, int value);

private:
    std::shared_ptr<SlideScrollBar> m_bar;
};
