/*
 * Lets the user draw and resize a rectangle on a mask, then send, save or cancel it. startDrag()
 * chooses the drag state from the press point, and dragSelection() later applies that state to the
 * selection. Edge and corner drags start from the rectangle as it was at the press, so each step
 * is computed afresh and no error adds up. Sending, saving, cancelling and resetting also start a
 * delayed notice that shows the small-class chat again.
 */
#include "tools/snapshot/snapmaskframe.h"

#include "model/notificationcenter.h"
#include "report/reportcatalogue.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int ButtonFrameHeight = 36;
// A new selection starts only beyond twice the border width each way.
constexpr int NewSelectionSlop = 12;

QLabel *separator(QWidget *parent)
{
    auto *line = new QLabel(parent);
    line->setFixedSize(1, 17);
    line->setStyleSheet(QStringLiteral("background:white;"));
    return line;
}

} // namespace

SnapMaskFrame::SnapMaskFrame(QWidget *parent)
    : MaskFrameBase(parent)
{
    // The base's constructor reached only its own, empty hook.
    setupButtons();
}

void SnapMaskFrame::setupButtons()
{
    // An existing frame ends the call, so the buttons and their connections are made once per
    // mask.
    if (buttonFrame()) {
        return;
    }
    const int height = ButtonFrameHeight;
    // Three cells as wide as the frame is high: 108x36.
    const int width = 3 * height;
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("tstbtnframe"));
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frame->setFixedSize(width, height);
    frame->setStyleSheet(QStringLiteral("QFrame#tstbtnframe{border:none;background:#5fa2ee;}"));
    setButtonFrame(frame, width, height);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);
    // The buttons' pictures come from the application style sheet by name.
    const auto makeButton = [this, layout](const char *name) {
        QToolButton *button = createToolButton(QLatin1String(name), QString());
        button->setMouseTracking(true);
        layout->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    m_save = makeButton("snapsavebtn");
    layout->addWidget(separator(frame), 0, Qt::AlignVCenter);
    m_cancel = makeButton("snapcancelbtn");
    layout->addWidget(separator(frame), 0, Qt::AlignVCenter);
    m_send = makeButton("snapsendbtn");
    connect(m_save, &QToolButton::clicked, this, &SnapMaskFrame::savesnap);
    connect(m_cancel, &QToolButton::clicked, this, &SnapMaskFrame::cancelsnap);
    connect(m_send, &QToolButton::clicked, this, &SnapMaskFrame::sendsnap);
    frame->hide();
}

// The order sets the priority: what the base recognises wins, then a corner, and a press anywhere
// else begins a new selection. That last case returns false although the state is already set.
bool SnapMaskFrame::startDrag(const QPoint &p)
{
    if (MaskFrameBase::startDrag(p)) {
        return true;
    }
    if (hitTestCorners(p)) {
        return true;
    }
    setState(NewSelection);
    setCursor(Qt::CrossCursor);
    return false;
}

bool SnapMaskFrame::dragSelection()
{
    if (MaskFrameBase::dragSelection()) {
        return true;
    }
    switch (state()) {
    case NewSelection: {
        const QPoint d = currentPoint() - pressPoint();
        // Both axes must pass the limit, so a nearly straight stroke selects nothing: from (100,
        // 100), the pointer at (112, 140) is too close and (113, 113) is enough. Coming back
        // within the limit leaves the last rectangle as it was.
        if (qAbs(d.x()) > NewSelectionSlop && qAbs(d.y()) > NewSelectionSlop) {
            setSelection(pressPoint(), currentPoint());
            return true;
        }
        return false;
    }
    case EdgeResize:
        if (!isSelectionValid()) {
            return false;
        }
        resizeEdge();
        return true;
    case CornerResize:
        resizeFromCorner();
        return true;
    default:
        return false;
    }
}

// Moves one edge by the distance the pointer has gone since the press: 0 is left, 1 top, 2 right
// and 3 bottom. The edge stops MinimumSide short of the opposite one and at the border of the
// mask.
void SnapMaskFrame::resizeEdge()
{
    const int x1 = pressTopLeft().x();
    const int y1 = pressTopLeft().y();
    const int x2 = pressBottomRight().x();
    const int y2 = pressBottomRight().y();
    int dx = currentPoint().x() - pressPoint().x();
    int dy = currentPoint().y() - pressPoint().y();
    QPoint topLeft = pressTopLeft();
    QPoint bottomRight = pressBottomRight();
    bool clamped = false;
    // Replaces the travel by the largest one allowed and notes it, so that the pointer can be set
    // back afterwards.
    const auto clamp = [&clamped](int &delta, int limit) {
        delta = limit;
        clamped = true;
    };
    switch (edgeIndex()) {
    case 0:
        if (dx > 0 && x1 + dx > x2 - MinimumSide) {
            clamp(dx, x2 - MinimumSide - x1);
        } else if (dx <= 0 && x1 + dx < 0) {
            // With the left edge at 100 and a travel of -150, the edge would land at -50; the
            // travel becomes -100 and the edge stops at 0.
            clamp(dx, -x1);
        }
        topLeft.setX(x1 + dx);
        break;
    case 2:
        if (dx < 0 && x2 + dx < x1 + MinimumSide) {
            clamp(dx, x1 + MinimumSide - x2);
        } else if (dx >= 0 && x2 + dx > width()) {
            // In a mask 800 wide, an edge at 700 moved by 150 would reach 850; the travel becomes
            // 100.
            clamp(dx, width() - x2);
        }
        bottomRight.setX(x2 + dx);
        break;
    case 1:
        if (dy <= 0 && y1 + dy < 0) {
            clamp(dy, -y1);
        } else if (dy > 0 && y1 + dy > y2 - MinimumSide) {
            clamp(dy, y2 - MinimumSide - y1);
        }
        topLeft.setY(y1 + dy);
        break;
    case 3:
        if (dy < 0 && y2 + dy < y1 + MinimumSide) {
            clamp(dy, y1 + MinimumSide - y2);
        } else if (dy >= 0 && y2 + dy > height()) {
            clamp(dy, height() - y2);
        }
        bottomRight.setY(y2 + dy);
        break;
    default:
        return;
    }
    setSelection(topLeft, bottomRight);
    if (clamped) {
        // The pointer stays on the edge it holds.
        const bool horizontal = edgeIndex() == 0 || edgeIndex() == 2;
        // Only the clamped axis is corrected, and the gap between press point and edge is kept.
        // For a left edge at 100 pressed at (102, 200), with the pointer now at (-48, 230), the
        // travel of -100 gives (2, 230).
        const QPoint kept = horizontal ? QPoint(pressPoint().x() + dx, currentPoint().y())
                                       : QPoint(currentPoint().x(), pressPoint().y() + dy);
        // A move event caused by this lands exactly on the limit, which the strict comparisons
        // above let pass, so it does not clamp and set the pointer again.
        QCursor::setPos(mapToGlobal(kept));
    }
}

// Spans the selection from the corner opposite the held one, which stays fixed, to the pointer.
// Index 0 is the top-left corner, 1 the bottom-left, 2 the top-right, and other values mean the
// bottom-right.
void SnapMaskFrame::resizeFromCorner()
{
    QPoint anchor;
    switch (cornerIndex()) {
    case 0:
        anchor = pressBottomRight();
        break;
    case 1:
        // For a rectangle from (100, 100) to (300, 200) the anchor is (300, 100); a pointer at
        // (80, 240) then spans 80 to 300 across and 100 to 240 down.
        anchor = QPoint(pressBottomRight().x(), pressTopLeft().y());
        break;
    case 2:
        anchor = QPoint(pressTopLeft().x(), pressBottomRight().y());
        break;
    default:
        anchor = pressTopLeft();
        break;
    }
    // The pointer may cross the anchor, so the two points can arrive in either order.
    setSelection(anchor, currentPoint());
}

void SnapMaskFrame::sendsnap()
{
    emit selectedSnap(selectionStart(), selectionEnd());
    report(QStringLiteral("send_pic"));
}

void SnapMaskFrame::savesnap()
{
    emit savepicture(selectionStart(), selectionEnd());
    report(QStringLiteral("save_pic"));
}

void SnapMaskFrame::cancelsnap()
{
    startChatTimer();
    emit selectedSnap(QPoint(0, 0), QPoint(0, 0));
}

// Ends like the cancel button, with both corners at (0, 0) for no selection, and is not reported
// as a click.
void SnapMaskFrame::onReset()
{
    emit selectedSnap(QPoint(0, 0), QPoint(0, 0));
    startChatTimer();
}

void SnapMaskFrame::report(const QString &buttonName)
{
    // Started here for sendsnap() and savesnap(), which do not call it themselves; cancelling and
    // resetting report nothing and start it directly.
    startChatTimer();
    reportUserOperation(QStringLiteral("common"), QStringLiteral("51"), QStringLiteral("printscreen"),
                        ReportParams{{QStringLiteral("btn_name"), buttonName}}, QStringLiteral("snapshot_frame_btn_click"),
                        0);
}

void SnapMaskFrame::startChatTimer()
{
    // The timer is bound to this mask: if the mask is deleted before the delay ends, the chat
    // notice is not sent.
    QTimer::singleShot(ChatReturnDelayMs, this, &SnapMaskFrame::slot_delayShowSmallClassChat);
}

void SnapMaskFrame::slot_delayShowSmallClassChat()
{
    emit NotificationCenter::instance()->signal_showSmallClassChatView(true);
}
