#pragma once

#include "preview/maskframebase.h"

#include <QPoint>

class QToolButton;

// A full-screen mask on which the teacher marks a share area of a fixed 4:3
// shape: a new selection follows the pointer, edge resizes keep the shape
// and a minimum inner height of 32 pixels, and no corner leaves the mask.
// Sending reports the inner area (inside the 6-pixel border) as its
// top-left and bottom-right corners, unless it is lower than 32 pixels,
// which shows the tip "shareareatoosmall" instead. Points are in the mask's
// coordinates. GUI thread only.
class ShareMaskFrame : public MaskFrameBase
{
    Q_OBJECT

public:
    explicit ShareMaskFrame(QWidget *parent = nullptr);

    static constexpr int BorderWidth = 6;
    static constexpr int MinimumInnerHeight = 32;

    // Fits the corners to 4:3 inside a w x h mask: driven by the width, the
    // inner width is cut down to a multiple of 4 and the height follows;
    // driven by the height, the inner height is cut down to a multiple of 3
    // and the width follows. p2 moves, away from p1 in the direction it lies.
    // A corner outside the mask is pulled back to its edge and the shape
    // fitted again. True when a corner had to be pulled back.
    static bool fitToShape(QPoint &p1, QPoint &p2, bool widthDriven, int w, int h);

    bool isCancelled() const { return m_cancelled; }
    QToolButton *sendButton() const { return m_send; }
    QToolButton *cancelButton() const { return m_cancel; }

signals:
    void selectedShare(QPoint start, QPoint end);
    void selectedCanceled();

public slots:
    void cancel(bool checked = false);
    void selected(bool checked = false);

protected:
    void setupButtons() override;
    bool startDrag(const QPoint &p) override;
    bool dragSelection() override;
    void onReset() override;

private:
    bool resizeEdge();

    QToolButton *m_send = nullptr;
    QToolButton *m_cancel = nullptr;
    // The previous edge-resize step had to be pulled back from a mask edge.
    bool m_clamped = false;
    bool m_cancelled = false;
};
