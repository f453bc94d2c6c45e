#pragma once

#include "widgets/ninepatchbackground.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QFrame;

// A frameless window with a content frame, a transparent drag strip along its
// top edge and an optional small close button. Dragged by the strip, it stays
// inside its anchor widget; without an anchor it moves freely. It opens over
// the middle of its anchor unless another open frame is there: then beside
// it, so that no tool window hides another. Escape does what the close
// button does while the button shows.
//
// Use: construct, set width, height, closable and anchor, initFrame(), then
// showCentered().
class BaseDragFrame : public QWidget
{
    Q_OBJECT

public:
    explicit BaseDragFrame(QWidget *parent = nullptr);

    void setFrameWidth(int w) { m_frameWidth = w; }
    void setFrameHeight(int h) { m_frameHeight = h; }
    void setClosable(bool closable) { m_closable = closable; }
    void setAnchorWidget(QWidget *anchor) { m_anchor = anchor; }

    // Builds the window; subclasses that override it call the base first.
    virtual void initFrame();
    // Shows the frame; a frame that was hidden is first centred over the
    // anchor (or the screen), or placed beside the other open frames there.
    // Returns whether it was visible already.
    bool showCentered();
    void closeFrame();
    void setCloseButtonVisible(bool visible);

    QFrame *contentFrame() const { return m_contentFrame; }
    QFrame *dragStrip() const { return m_dragStrip; }
    QFrame *closeButtonFrame() const { return m_closeFrame; }

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void slot_onCloseBtnClicked(bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    // Fills the content frame; the base puts a placeholder label in it.
    virtual void initContentLayout(QFrame *frame);
    // Runs when the close button is clicked, before the frame closes.
    virtual void beforeClose() {}

private:
    // The proposed top-left point (screen coordinates) kept inside the anchor.
    void moveInsideAnchor(const QPoint &proposed);
    // Moves a centred, hidden frame clear of the other open frames.
    void moveClearOfOtherFrames();

    QFrame *m_contentFrame = nullptr;
    QPointer<QWidget> m_anchor;
    int m_frameWidth = 300;
    int m_frameHeight = 200;
    bool m_closable = false;
    NinePatchBackground m_background;
    QFrame *m_dragStrip = nullptr;
    QFrame *m_closeFrame = nullptr;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
