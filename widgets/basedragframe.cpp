#include "basedragframe.h"

#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

constexpr int DragStripHeight = 35;
// Between a frame and the one it opens beside.
constexpr int FrameGap = 8;

// The nearest top-left point to the centred one, within the area, where a
// frame of that size overlaps none of the others; the centred point moved
// diagonally past them all when there is none.
QPoint clearPlace(const QRect &area, const QSize &size, const QPoint &centred, const QList<QRect> &others)
{
    const auto overlapsNone = [&](const QPoint &topLeft) {
        const QRect candidate(topLeft, size);
        for (const QRect &other : others) {
            if (candidate.intersects(other)) {
                return false;
            }
        }
        return true;
    };
    const auto inside = [&](const QPoint &topLeft) {
        if (area.isEmpty()) {
            return topLeft;
        }
        return QPoint(qBound(area.left(), topLeft.x(), qMax(area.left(), area.left() + area.width() - size.width())),
                      qBound(area.top(), topLeft.y(), qMax(area.top(), area.top() + area.height() - size.height())));
    };
    if (overlapsNone(centred)) {
        return centred;
    }
    // Beside each other frame: right, left, below and above it, level with
    // the centred place and with the other frame.
    QList<QPoint> candidates;
    for (const QRect &other : others) {
        const int right = other.left() + other.width() + FrameGap;
        const int left = other.left() - FrameGap - size.width();
        const int below = other.top() + other.height() + FrameGap;
        const int above = other.top() - FrameGap - size.height();
        candidates << QPoint(right, centred.y()) << QPoint(left, centred.y()) << QPoint(centred.x(), below)
                   << QPoint(centred.x(), above) << QPoint(right, other.top()) << QPoint(left, other.top())
                   << QPoint(other.left(), below) << QPoint(other.left(), above);
    }
    QPoint best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const QPoint &candidate : qAsConst(candidates)) {
        const QPoint placed = inside(candidate);
        if (!overlapsNone(placed)) {
            continue;
        }
        const QPoint d = placed - centred;
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = placed;
        }
    }
    if (bestDistance != std::numeric_limits<qint64>::max()) {
        return best;
    }
    // No room beside them: a step down and right per frame, so that each
    // keeps its title strip in sight.
    const int step = DragStripHeight + FrameGap;
    return inside(centred + QPoint(step, step) * others.size());
}

} // namespace

BaseDragFrame::BaseDragFrame(QWidget *parent)
    : QWidget(parent)
{}

void BaseDragFrame::initFrame()
{
    // A window of its own that its owner's window owns, as a dialog: a
    // window manager keeps it above the class page (on X11 it is transient
    // for the owner's window, as Windows keeps owned windows above their
    // owner) and gives it no taskbar entry of its own.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(m_frameWidth, m_frameHeight);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);

    m_background.load(QStringLiteral(":/bkg/images/backup_smallclass_chat.9.png"), "BaseDragFrame::initFrame:");

    if (!m_contentFrame) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_contentFrame = new QFrame(this);
        m_contentFrame->setObjectName(QStringLiteral("contentWindow"));
        m_contentFrame->setAttribute(Qt::WA_TranslucentBackground, false);
        m_contentFrame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_contentFrame->setFixedSize(m_frameWidth - 2, m_frameHeight - 2);
        layout->addWidget(m_contentFrame, 0, Qt::AlignCenter);
    }

    if (!m_dragStrip) {
        m_dragStrip = new QFrame(this);
        m_dragStrip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_dragStrip->setFixedHeight(DragStripHeight);
        m_dragStrip->setStyleSheet(QStringLiteral("background-color:rgba(0, 0, 0, 2);"));
        m_dragStrip->move(0, 0);
        m_dragStrip->installEventFilter(this);
    }

    if (m_closable && !m_closeFrame) {
        m_closeFrame = new QFrame(this);
        m_closeFrame->setFixedSize(15, 15);
        auto *layout = new QVBoxLayout(m_closeFrame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *button = new QToolButton(m_closeFrame);
        button->setObjectName(QStringLiteral("closeWebUIButton"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setToolTip(UiResourceManager::instance()->getString(QStringLiteral("close")));
        button->setStyleSheet(QStringLiteral("QToolTip{background-color:white;color:black;}"));
        layout->addWidget(button);
        connect(button, &QToolButton::clicked, this, &BaseDragFrame::slot_onCloseBtnClicked);
        m_closeFrame->show();
    }

    initContentLayout(m_contentFrame);
    // Built after the content, the strip and the button lie above it.
    m_dragStrip->raise();
    if (m_closeFrame) {
        m_closeFrame->raise();
    }
}

void BaseDragFrame::initContentLayout(QFrame *frame)
{
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(frame));
}

bool BaseDragFrame::showCentered()
{
    const bool wasVisible = isVisible();
    if (!wasVisible) {
        if (m_anchor) {
            centerOnParent(this, m_anchor);
        } else {
            centerOnScreen(this);
        }
        moveClearOfOtherFrames();
    }
    show();
    if (!wasVisible && isWindow()) {
        // Opened now, it comes to the front, above the windows opened before.
        raise();
    }
    return wasVisible;
}

void BaseDragFrame::moveClearOfOtherFrames()
{
    if (!isWindow()) {
        return;
    }
    QList<QRect> others;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *frame = qobject_cast<BaseDragFrame *>(window);
        if (frame && frame != this && frame->isVisible() && !frame->isMinimized()) {
            others << frame->frameGeometry();
        }
    }
    if (others.isEmpty()) {
        return;
    }
    QRect area;
    if (m_anchor) {
        area = QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    move(clearPlace(area, size(), pos(), others));
}

void BaseDragFrame::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_closeFrame && !m_closeFrame->isHidden()) {
        event->accept();
        slot_onCloseBtnClicked(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

void BaseDragFrame::closeFrame()
{
    close();
}

void BaseDragFrame::setCloseButtonVisible(bool visible)
{
    if (m_closeFrame) {
        m_closeFrame->setVisible(visible);
    }
}

void BaseDragFrame::slot_onCloseBtnClicked(bool checked)
{
    Q_UNUSED(checked)
    beforeClose();
    close();
}

bool BaseDragFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dragStrip) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_dragging = true;
                m_dragOffset = mouse->pos();
            }
            break;
        }
        case QEvent::MouseMove:
            if (!m_dragging) {
                return true;
            }
            moveInsideAnchor(static_cast<QMouseEvent *>(event)->globalPos() - m_dragOffset);
            break;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BaseDragFrame::moveInsideAnchor(const QPoint &proposed)
{
    if (!m_anchor) {
        move(isWindow() ? proposed : parentWidget()->mapFromGlobal(proposed));
        return;
    }
    const QRect a(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    // The right and bottom rules come last and win for a frame larger than the anchor.
    int x = qMax(a.left(), proposed.x());
    if (a.left() + a.width() < m_frameWidth + x) {
        x = a.left() + a.width() - m_frameWidth;
    }
    int y = qMax(a.top(), proposed.y());
    if (a.top() + a.height() < m_frameHeight + y) {
        y = a.top() + a.height() - m_frameHeight;
    }
    if (isWindow()) {
        move(x, y);
    } else {
        move(parentWidget()->mapFromGlobal(QPoint(x, y)));
    }
}

void BaseDragFrame::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    m_background.paint(this, "BaseDragFrame::paintEvent:");
}

void BaseDragFrame::resizeEvent(QResizeEvent *event)
{
    if (m_dragStrip) {
        m_dragStrip->setGeometry(0, 0, width(), DragStripHeight);
    }
    if (m_closeFrame) {
        m_closeFrame->move(m_frameWidth - m_closeFrame->width() - 18, 18);
    }
    QWidget::resizeEvent(event);
}
