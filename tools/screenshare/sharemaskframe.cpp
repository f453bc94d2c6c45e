/*
 * Lets the user draw or resize a 4:3 selection and reports its inner area. The base class is
 * offered each press and drag step first; what it declines can become a new selection or an edge
 * resize here. Both work out two outer corners from the values at the press, pass them through
 * fitToShape and hand the result to setSelection. The shape is fitted on the inner area, so the
 * border is taken off both sides and added back.
 */
#include "tools/screenshare/sharemaskframe.h"

#include "widgets/confirmdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

constexpr int B = ShareMaskFrame::BorderWidth;
constexpr int ButtonFrameWidth = 72;
constexpr int ButtonFrameHeight = 36;
// The smallest outer size an edge resize leaves: the inner height of the
// next multiple of 3 above the minimum, so that the cut of a height-driven fit
// keeps it, and the width of that in 4:3.
constexpr int MinimumShapeHeight = ShareMaskFrame::MinimumInnerHeight - ShareMaskFrame::MinimumInnerHeight % 3 + 3;
// With a minimum of 32 the shape height is 32 - 2 + 3 = 33, so the outer minimum is 45 high and 44
// + 12 = 56 wide. An inner 44 x 33 passes both fits uncut.
constexpr int MinimumOuterHeight = MinimumShapeHeight + 2 * B;
constexpr int MinimumOuterWidth = MinimumShapeHeight * 4 / 3 + 2 * B;
// Each pull moves a corner onto the mask; a few rounds settle any shape.
constexpr int MaxFitRounds = 8;

// Equal coordinates count as forward: a 0 here would put both corners on one line.
int directionOf(int from, int to)
{
    return to >= from ? 1 : -1;
}

// Keeps p1 and moves p2. Driven by width from (100, 100) to (215, 150): inner 115 - 12 = 103 is
// cut to 100, the height becomes 75, and p2 lands on (212, 187). The cut makes the division exact.
void fitOnce(QPoint &p1, QPoint &p2, bool widthDriven)
{
    const int sx = directionOf(p1.x(), p2.x());
    const int sy = directionOf(p1.y(), p2.y());
    if (widthDriven) {
        int inner = qAbs(p2.x() - p1.x()) - 2 * B;
        inner -= inner % 4;
        p2.setX(p1.x() + sx * (2 * B + inner));
        p2.setY(p1.y() + sy * (2 * B + inner * 3 / 4));
    } else {
        int inner = qAbs(p2.y() - p1.y()) - 2 * B;
        inner -= inner % 3;
        p2.setY(p1.y() + sy * (2 * B + inner));
        p2.setX(p1.x() + sx * (2 * B + inner * 4 / 3));
    }
}

enum class Pull { None, Horizontal, Vertical };

// Puts the first corner found outside the mask on its edge, looking at the
// left edge first, then the right, the top and the bottom.
Pull pullOntoMask(QPoint &p1, QPoint &p2, int w, int h)
{
    struct Edge
    {
        bool horizontal;
        int limit;
        bool isLowerBound;
    };
    const Edge edges[] = {{true, 0, true}, {true, w, false}, {false, 0, true}, {false, h, false}};
    // Stops after one correction, because the refit that follows moves p2 and outdates any further
    // finding.
    for (const Edge &edge : edges) {
        for (QPoint *corner : {&p1, &p2}) {
            int &value = edge.horizontal ? corner->rx() : corner->ry();
            if (edge.isLowerBound ? value < edge.limit : value > edge.limit) {
                value = edge.limit;
                return edge.horizontal ? Pull::Horizontal : Pull::Vertical;
            }
        }
    }
    return Pull::None;
}

} // namespace

ShareMaskFrame::ShareMaskFrame(QWidget *parent)
    : MaskFrameBase(parent)
{
    // The base's constructor reached only its own, empty hook.
    setupButtons();
}

bool ShareMaskFrame::fitToShape(QPoint &p1, QPoint &p2, bool widthDriven, int w, int h)
{
    fitOnce(p1, p2, widthDriven);
    bool pulled = false;
    for (int round = 0; round < MaxFitRounds; ++round) {
        const Pull pull = pullOntoMask(p1, p2, w, h);
        if (pull == Pull::None) {
            break;
        }
        pulled = true;
        // The pulled axis drives the refit, so the shape shrinks to the edge. In a mask 600 high,
        // a p2 pulled from y 620 to 600 with p1 at y 500 gives inner 88, cut to 87, and p2.y 599.
        fitOnce(p1, p2, pull == Pull::Horizontal);
    }
    return pulled;
}

void ShareMaskFrame::setupButtons()
{
    if (buttonFrame()) {
        return;
    }
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("sharebtnframe"));
    frame->setStyleSheet(QStringLiteral("QFrame#sharebtnframe{border:none;background:#56c8b4;}"));
    frame->setFixedSize(ButtonFrameWidth, ButtonFrameHeight);
    setButtonFrame(frame, ButtonFrameWidth, ButtonFrameHeight);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);
    m_send = createToolButton(QStringLiteral("sharesendbtn"), QString());
    auto *line = new QLabel(frame);
    line->setFixedSize(1, 17);
    line->setStyleSheet(QStringLiteral("background:white;"));
    m_cancel = createToolButton(QStringLiteral("sharecancelbtn"), QString());
    layout->addWidget(m_send, 0, Qt::AlignVCenter);
    layout->addWidget(line, 0, Qt::AlignVCenter);
    layout->addWidget(m_cancel, 0, Qt::AlignVCenter);
    connect(m_send, &QToolButton::clicked, this, &ShareMaskFrame::selected);
    connect(m_cancel, &QToolButton::clicked, this, &ShareMaskFrame::cancel);
    frame->hide();
}

bool ShareMaskFrame::startDrag(const QPoint &p)
{
    if (MaskFrameBase::startDrag(p)) {
        return true;
    }
    // A press the base does not take starts a new selection; dragSelection picks its branch by
    // this state.
    setState(NewSelection);
    setCursor(Qt::CrossCursor);
    return false;
}

bool ShareMaskFrame::dragSelection()
{
    if (MaskFrameBase::dragSelection()) {
        return true;
    }
    switch (state()) {
    case NewSelection: {
        const QPoint d = currentPoint() - pressPoint();
        // Up to 12 pixels the border would leave no inner width. The vertical distance only has to
        // pass this test and give a direction; the width decides the size.
        if (qAbs(d.x()) <= 2 * B || qAbs(d.y()) <= 2 * B) {
            return false;
        }
        QPoint p1 = pressPoint();
        QPoint p2 = currentPoint();
        fitToShape(p1, p2, true, width(), height());
        setSelection(p1, p2);
        return true;
    }
    case EdgeResize:
        return resizeEdge();
    default:
        return false;
    }
}

bool ShareMaskFrame::resizeEdge()
{
    // Starts from the corners at the press, not at the last step, so the cuts to multiples of 4 or
    // 3 do not add up over a drag.
    QPoint p1 = pressTopLeft();
    QPoint p2 = pressBottomRight();
    const QPoint d = currentPoint() - pressPoint();
    bool widthDriven = true;
    switch (edgeIndex()) {
    case 0:
        p1.setX(qMin(p1.x() + d.x(), p2.x() - MinimumOuterWidth));
        break;
    case 2:
        p2.setX(qMax(p2.x() + d.x(), p1.x() + MinimumOuterWidth));
        break;
    case 1:
        p1.setY(qMin(p1.y() + d.y(), p2.y() - MinimumOuterHeight));
        widthDriven = false;
        break;
    case 3:
        p2.setY(qMax(p2.y() + d.y(), p1.y() + MinimumOuterHeight));
        widthDriven = false;
        break;
    default:
        return false;
    }
    const bool pulled = fitToShape(p1, p2, widthDriven, width(), height());
    // Against a mask edge the shape would flicker between two fits: a step
    // pulled back right after another is left out.
    const bool skip = pulled && m_clamped;
    // Stored for a skipped step too, so of a run of pulled steps only the first is shown.
    m_clamped = pulled;
    if (skip) {
        return false;
    }
    setSelection(p1, p2);
    return true;
}

void ShareMaskFrame::selected(bool)
{
    const QPoint inset(B, B);
    const QPoint start = selectionStart() + inset;
    const QPoint end = selectionEnd() - inset;
    // A new selection can be this low: 30 pixels wide gives inner 18, cut to 16, and a height of
    // 12.
    if (end.y() - start.y() < MinimumInnerHeight) {
        popTipDialogWithKey(QStringLiteral("shareareatoosmall"), false, this);
        return;
    }
    emit selectedShare(start, end);
}

void ShareMaskFrame::cancel(bool)
{
    m_cancelled = true;
    emit selectedCanceled();
}

void ShareMaskFrame::onReset()
{
    emit selectedCanceled();
}
