/*
 * Darkens a surface except for a selected rectangle and lets the pointer move that rectangle. Five
 * mouse-transparent child frames tile the surface, so pointer events land on the mask itself.
 * Moves without the left button choose a state and a cursor; a press saves the corners, and moves
 * with the button held work from those saved corners and the chosen state. Corners are kept in
 * mask coordinates, and updateMask() derives the child geometry from them, so a change to the
 * corners shows only after it runs. Letting go brings a button frame, if one is set, back beside
 * the selection.
 */
#include "preview/maskframebase.h"

#include "preview/snappopupview.h"
#include "widgets/uiresourcemanager.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace {

const int Unit = 1;
const int HandleSize = 6 * Unit;
const int HandleMargin = 1 * Unit;
const int ToolButtonSize = 34 * Unit;
const int SizeFrameWidth = 80 * Unit;
const int SizeFrameHeight = 24 * Unit;
// A release this close to the press is a click, not a drag.
const int ClickSlop = 6;
const char MaskColour[] = "rgba(0, 0, 0 ,178)";

// A handle rectangle from two corner points, inclusive; one at most a pixel
// wide or high never hits.
bool hits(int ax, int ay, int bx, int by, const QPoint &p)
{
    return bx - ax > 1 && by - ay > 1 && p.x() >= ax && p.x() <= bx && p.y() >= ay && p.y() <= by;
}

} // namespace

MaskFrameBase::MaskFrameBase(QWidget *parent)
    : QFrame(parent)
{
    buildMaskFrames();
}

MaskFrameBase::~MaskFrameBase() = default;

QFrame *MaskFrameBase::addMaskPart(const char *name, const QString &style)
{
    auto *part = new QFrame(this);
    part->setObjectName(QLatin1String(name));
    part->setMouseTracking(true);
    part->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    part->setStyleSheet(style);
    // The mask handles the pointer over every part.
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    return part;
}

void MaskFrameBase::buildMaskFrames()
{
    setMouseTracking(true);
    setObjectName(QStringLiteral("shtcenterframe"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setStyleSheet(QStringLiteral("QFrame#shtcenterframe{background:rgba(100, 100, 100 ,0);}"));
    const QString colour = QString::fromLatin1(MaskColour);
    m_top = addMaskPart("topmaskframe", QStringLiteral("QFrame#topmaskframe{background:%1;}").arg(colour));
    m_left = addMaskPart("leftmaskframe", QStringLiteral("QFrame#leftmaskframe{background:%1;}").arg(colour));
    m_captureArea =
        addMaskPart("captureareaframe", QStringLiteral("QFrame#captureareaframe{%1;background:rgba(100, 100, 100 ,2);}")
                                            .arg(QStringLiteral("border:%1px solid #5fa2ee").arg(HandleSize)));
    m_right = addMaskPart("rightmaskframe", QStringLiteral("QFrame#rightmaskframe{background:%1;}").arg(colour));
    m_bottom = addMaskPart("bottommaskframe", QStringLiteral("QFrame#bottommaskframe{background:%1;}").arg(colour));
    m_popup = new SnapPopupView(this);
    m_popup->setup();
    setupButtons();
    buildSizeFrame();
    // updateMask() returns early until this is set, so a resize during construction cannot reach
    // parts that do not exist yet.
    m_masksBuilt = true;
    updateMask();
}

void MaskFrameBase::buildSizeFrame()
{
    m_sizeFrame = new QFrame(this);
    m_sizeFrame->setObjectName(QStringLiteral("sharebtnframe"));
    m_sizeFrame->setFixedSize(SizeFrameWidth, SizeFrameHeight);
    m_sizeFrame->setMouseTracking(true);
    auto *layout = new QHBoxLayout(m_sizeFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_sizeLabel = new QLabel(m_sizeFrame);
    m_sizeLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_sizeLabel->setAlignment(Qt::AlignCenter);
    m_sizeLabel->setStyleSheet(QStringLiteral("color:rgb(255,255,255);background:rgba(255, 255, 255, 65);;padding:0px "
                                              "0px 0px 0px;font-size: 12px;"));
    layout->addWidget(m_sizeLabel);
    m_sizeFrame->hide();
}

void MaskFrameBase::setupButtons() {}

void MaskFrameBase::onReset() {}

QToolButton *MaskFrameBase::createToolButton(const QString &objectName, const QString &tooltipKey)
{
    auto *button = new QToolButton(m_buttonFrame ? m_buttonFrame : static_cast<QWidget *>(this));
    button->setObjectName(objectName);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedSize(ToolButtonSize, ToolButtonSize);
    button->setToolTip(UiResourceManager::instance()->getString(tooltipKey));
    button->setStyleSheet(QStringLiteral("QToolTip{background-color:white;color:black;}"));
    return button;
}

// The given size, not the frame's own, is used for placement and hit testing. The frame stays
// hidden until placeButtons() finds a selection large enough.
void MaskFrameBase::setButtonFrame(QFrame *frame, int width, int height)
{
    m_buttonFrame = frame;
    m_buttonWidth = width;
    m_buttonHeight = height;
    if (m_buttonFrame) {
        // Moves over the frame reach the mask, whose hit test sees the buttons.
        m_buttonFrame->setMouseTracking(true);
        m_buttonFrame->hide();
    }
}

void MaskFrameBase::startSelecting()
{
    setCursor(Qt::CrossCursor);
    show();
    raise();
    m_popup->show();
    m_popup->moveToCursor(mapFromGlobal(QCursor::pos()));
    m_popup->raise();
}

void MaskFrameBase::resetSelection()
{
    // With both corners at 0 the bottom part covers the whole mask and the other four are empty,
    // so the next selection starts on an evenly dark surface.
    m_pressPoint = m_currentPoint = m_topLeft = m_bottomRight = m_pressTopLeft = m_pressBottomRight = QPoint(0, 0);
    m_state = NewSelection;
    m_edgeIndex = 0;
    m_cornerIndex = 0;
    m_leftButtonDown = false;
    if (m_buttonFrame) {
        m_buttonFrame->hide();
    }
    m_sizeFrame->hide();
    m_popup->hide();
    updateMask();
    hide();
}

// The points may be any two opposite corners: (50, 80) and (20, 100) give (20, 80) and (50, 100).
void MaskFrameBase::setSelection(const QPoint &a, const QPoint &b)
{
    m_topLeft = QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y()));
    m_bottomRight = QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y()));
}

void MaskFrameBase::normalizePoints(QPoint &a, QPoint &b)
{
    const QPoint topLeft(qMin(a.x(), b.x()), qMin(a.y(), b.y()));
    const QPoint bottomRight(qMax(a.x(), b.x()), qMax(a.y(), b.y()));
    a = topLeft;
    b = bottomRight;
}

bool MaskFrameBase::isSelectionValid() const
{
    // Both sides need at least 12 pixels, room for two 6-pixel borders: 12 by 12 is valid, 11 by
    // 40 is not.
    return m_bottomRight.x() - m_topLeft.x() >= 2 * HandleSize && m_bottomRight.y() - m_topLeft.y() >= 2 * HandleSize;
}

QString MaskFrameBase::sizeText() const
{
    return m_sizeLabel->text();
}

void MaskFrameBase::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        resetSelection();
        onReset();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_pressPoint = event->pos();
        m_leftButtonDown = true;
        // Moves are worked out from the corners as they were at the press, so offsets do not add
        // up from one event to the next.
        m_pressTopLeft = m_topLeft;
        m_pressBottomRight = m_bottomRight;
    }
}

void MaskFrameBase::mouseMoveEvent(QMouseEvent *event)
{
    m_currentPoint = event->pos();
    m_popup->moveToCursor(m_currentPoint);
    // The pointer stays on the mask: at or past an edge it is put back on it.
    QPoint kept = m_currentPoint;
    bool corrected = false;
    if (kept.x() <= 0) {
        kept.setX(0);
        corrected = true;
    } else if (kept.x() >= width()) {
        // width() is one past the last pixel, because the bottom-right corner is exclusive: 0 to
        // 800 covers a mask 800 wide.
        kept.setX(width());
        corrected = true;
    }
    if (kept.y() <= 0) {
        kept.setY(0);
        corrected = true;
    } else if (kept.y() >= height()) {
        kept.setY(height());
        corrected = true;
    }
    if (corrected) {
        m_currentPoint = kept;
        QCursor::setPos(mapToGlobal(kept));
    }
    if (m_leftButtonDown) {
        if (m_buttonFrame) {
            m_buttonFrame->hide();
        }
        if (dragSelection()) {
            updateMask();
        }
    } else {
        startDrag(m_currentPoint);
    }
}

void MaskFrameBase::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_leftButtonDown = false;
    m_currentPoint = event->pos();
    // A movement of (6, 4) is still a click and (7, 0) is not. Such a click skips the mask update
    // and just places the buttons; in the Move and resize states even a short drag counts.
    const QPoint moved = m_currentPoint - m_pressPoint;
    if (qAbs(moved.x()) <= ClickSlop && qAbs(moved.y()) <= ClickSlop &&
        (m_state == NewSelection || m_state == OverButtons)) {
        placeButtons();
        return;
    }
    // updateMask() raises the five parts, so the buttons must be placed after it or they would lie
    // underneath.
    updateMask();
    placeButtons();
    m_popup->hide();
}

void MaskFrameBase::enterEvent(QEvent *)
{
    m_popup->show();
}

void MaskFrameBase::leaveEvent(QEvent *)
{
    m_popup->hide();
}

void MaskFrameBase::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    updateMask();
}

// The four dark parts surround the capture area without overlap. On an 800 by 600 mask with a
// selection from (100, 50) to (300, 200), top is 800 by 50, left 100 by 150, the area 200 by 150,
// right 500 by 150 and bottom 800 by 400.
void MaskFrameBase::updateMask()
{
    const int w = width();
    const int h = height();
    if (!m_masksBuilt || w == 0 || h == 0) {
        return;
    }
    const int x1 = m_topLeft.x();
    const int y1 = m_topLeft.y();
    const int x2 = m_bottomRight.x();
    const int y2 = m_bottomRight.y();
    const auto place = [](QFrame *part, int x, int y, int pw, int ph) {
        part->setGeometry(x, y, pw, ph);
        if (part->isHidden()) {
            part->show();
        }
        part->raise();
    };
    place(m_top, 0, 0, w, y1);
    place(m_left, 0, y1, x1, y2 - y1);
    place(m_captureArea, x1, y1, x2 - x1, y2 - y1);
    place(m_right, x2, y1, w - x2, y2 - y1);
    place(m_bottom, 0, y2, w, h - y2);
    if (x2 - x1 > 20 && y2 - y1 > 20) {
        updateSizeFrame();
    }
}

// The label normally starts 27 pixels above the selection. With a top at 20 that would be -7, so
// on a mask 600 high a bottom at 500 puts it at y 500, while a bottom at 580 leaves no room (580 +
// 25 > 600) and moves it inside, to y 29.
void MaskFrameBase::updateSizeFrame()
{
    const int x1 = m_topLeft.x();
    const int y1 = m_topLeft.y();
    const int y2 = m_bottomRight.y();
    int x = x1;
    int y = y1 - (SizeFrameHeight + 3);
    if (y <= 1) {
        if (y2 + SizeFrameHeight + 1 < height()) {
            y = y2;
        } else {
            // No room above or below: inside the selection's top-left corner.
            y = y1 + HandleSize + 3;
            x = x1 + HandleSize + 3;
        }
    }
    m_sizeLabel->setText(QStringLiteral("%1X%2").arg(m_bottomRight.x() - x1).arg(y2 - y1));
    m_sizeFrame->setGeometry(x, y, SizeFrameWidth, SizeFrameHeight);
    m_sizeFrame->show();
    m_sizeFrame->raise();
}

void MaskFrameBase::placeButtons()
{
    if (!m_buttonFrame || !isSelectionValid()) {
        return;
    }
    const int x1 = m_topLeft.x();
    const int y1 = m_topLeft.y();
    const int x2 = m_bottomRight.x();
    const int y2 = m_bottomRight.y();
    int x = x2 - m_buttonWidth;
    if (x <= 0) {
        x = x1;
    }
    int y = y1 - m_buttonHeight;
    if (y <= 1) {
        y = y2 + m_buttonHeight + 1 < height() ? y2 : y1 + 1;
    }
    m_buttonFrame->setGeometry(x, y, m_buttonWidth, m_buttonHeight);
    m_buttonFrame->show();
    m_buttonFrame->raise();
    // The size label starts at the left edge and the buttons end at the right one, so above a
    // selection narrower than both together they would overlap. With buttons 120 wide the limit is
    // 200.
    if (x2 - x1 < m_buttonWidth + SizeFrameWidth) {
        m_sizeFrame->hide();
    }
}

bool MaskFrameBase::isOverButtons(const QPoint &p) const
{
    return m_buttonFrame && m_buttonFrame->isVisible() &&
           QRect(m_buttonFrame->pos(), QSize(m_buttonWidth, m_buttonHeight)).contains(p);
}

// Decides what the next press will do; nothing moves yet. After an inset of 7 on each side the
// inner area must still be 12 pixels each way, so a selection can be moved from 26 by 26 up: 26 -
// 14 = 12. With a smaller one the state becomes NewSelection.
bool MaskFrameBase::startDrag(const QPoint &p)
{
    if (m_leftButtonDown) {
        return false;
    }
    const int inset = HandleSize + HandleMargin;
    const int left = m_topLeft.x() + inset;
    const int top = m_topLeft.y() + inset;
    const int right = m_bottomRight.x() - inset;
    const int bottom = m_bottomRight.y() - inset;
    if (right - left >= 2 * HandleSize && bottom - top >= 2 * HandleSize) {
        // Tested first, because the button frame may lie inside the selection, where the point
        // would otherwise mean a move.
        if (isOverButtons(p)) {
            m_state = OverButtons;
            setCursor(Qt::ArrowCursor);
            return true;
        }
        if (p.x() < left || p.x() > right || p.y() < top || p.y() > bottom) {
            return hitTestEdges(p);
        }
        m_state = Move;
        setCursor(Qt::SizeAllCursor);
        return true;
    }
    m_state = NewSelection;
    setCursor(Qt::CrossCursor);
    return true;
}

// For a selection from (100, 100) to (300, 200) the left strip spans x 99 to 107 and y 107 to 193,
// which leaves the corners out. Index 0 is left, 1 top, 2 right and 3 bottom. On a miss the
// earlier state and cursor stay.
bool MaskFrameBase::hitTestEdges(const QPoint &p)
{
    const int h = HandleSize;
    const int u = HandleMargin;
    const int x1 = m_topLeft.x();
    const int y1 = m_topLeft.y();
    const int x2 = m_bottomRight.x();
    const int y2 = m_bottomRight.y();
    struct Edge
    {
        int ax, ay, bx, by, index;
        Qt::CursorShape cursor;
    };
    const Edge edges[] = {
        {x1 - u, y1 + h + u, x1 + h + u, y2 - h - u, 0, Qt::SizeHorCursor},
        {x2 - h - u, y1 + h + u, x2 + h + u, y2 - u, 2, Qt::SizeHorCursor},
        {x1 + h + u, y1 - u, x2 - h - u, y1 + h + u, 1, Qt::SizeVerCursor},
        {x1 + h + u, y2 - h - u, x2 - h - u, y2 + u, 3, Qt::SizeVerCursor},
    };
    for (const Edge &edge : edges) {
        if (hits(edge.ax, edge.ay, edge.bx, edge.by, p)) {
            m_state = EdgeResize;
            m_edgeIndex = edge.index;
            setCursor(edge.cursor);
            return true;
        }
    }
    return false;
}

bool MaskFrameBase::hitTestCorners(const QPoint &p)
{
    if (m_leftButtonDown) {
        return false;
    }
    const int h = HandleSize;
    const int u = HandleMargin;
    const int x1 = m_topLeft.x();
    const int y1 = m_topLeft.y();
    const int x2 = m_bottomRight.x();
    const int y2 = m_bottomRight.y();
    struct Corner
    {
        int ax, ay, bx, by, index;
        Qt::CursorShape cursor;
    };
    // Each square runs from 1 pixel outside the corner to 7 inside, so a top-left corner at (100,
    // 100) is hit from 99 to 107 on both axes. Index 0 is top left, 1 bottom left, 2 top right and
    // 3 bottom right.
    const Corner corners[] = {
        {x1 - u, y1 - u, x1 + h + u, y1 + h + u, 0, Qt::SizeFDiagCursor},
        {x2 - h - u, y1 - u, x2 + u, y1 + h + u, 2, Qt::SizeBDiagCursor},
        {x1 - u, y2 - h - u, x1 + h + u, y2 + u, 1, Qt::SizeBDiagCursor},
        {x2 - h - u, y2 - h - u, x2 + u, y2 + u, 3, Qt::SizeFDiagCursor},
    };
    for (const Corner &corner : corners) {
        if (hits(corner.ax, corner.ay, corner.bx, corner.by, p)) {
            m_state = CornerResize;
            m_cornerIndex = corner.index;
            setCursor(corner.cursor);
            return true;
        }
    }
    return false;
}

bool MaskFrameBase::dragSelection()
{
    return moveSelection();
}

// Both corners shift by the same offset, so the size is kept, and the offset is cut at the mask's
// edges. On a mask 800 wide a selection from 600 to 750 dragged by 100 would end at 850, so dx
// becomes 50 and it stops at 650 to 800.
bool MaskFrameBase::moveSelection()
{
    if (m_state != Move || !isSelectionValid()) {
        return false;
    }
    int dx = m_currentPoint.x() - m_pressPoint.x();
    int dy = m_currentPoint.y() - m_pressPoint.y();
    bool limited = false;
    if (dx <= 0 && m_pressTopLeft.x() + dx < 0) {
        dx = -m_pressTopLeft.x();
        limited = true;
    } else if (dx > 0 && m_pressBottomRight.x() + dx > width()) {
        dx = width() - m_pressBottomRight.x();
        limited = true;
    }
    if (dy <= 0 && m_pressTopLeft.y() + dy < 0) {
        dy = -m_pressTopLeft.y();
        limited = true;
    } else if (dy > 0 && m_pressBottomRight.y() + dy > height()) {
        dy = height() - m_pressBottomRight.y();
        limited = true;
    }
    if (limited) {
        // The pointer goes back to the spot it grabbed, so dragging the other way takes effect at
        // once.
        QCursor::setPos(mapToGlobal(m_pressPoint + QPoint(dx, dy)));
    }
    m_topLeft = m_pressTopLeft + QPoint(dx, dy);
    m_bottomRight = m_pressBottomRight + QPoint(dx, dy);
    return true;
}
