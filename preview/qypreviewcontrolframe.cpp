/*
 * Keeps one QyPreviewControlBar in a frameless tool window and lends it to one tile at a time, for
 * teachers. attach hands the bar to the tile's SimplePreviewControlBar, then places and shows the
 * window; detach takes it back and hides the window. requestDetach waits 50 ms, so that the
 * pointer can cross from the tile to this window, whose enterEvent cancels the wait. m_attached is
 * the holder being served, m_pendingDetach the one waiting to be let go, and dismiss clears both.
 */
#include "preview/qypreviewcontrolframe.h"

#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "preview/qypreviewcontrolbar.h"
#include "preview/controlbarvariants.h"
#include "preview/floatpreviewautoadjustmgr.h"
#include "preview/floatpreviewframe.h"
#include "preview/previewframe.h"
#include "preview/videoholder.h"

#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// Searches the tile's descendants by type and object name. The result is null without a holder,
// without a tile, or for a tile that carries another kind of bar, so callers test it.
SimplePreviewControlBar *tileBar(PreviewVideoHolder *holder)
{
    PreviewFrame *tile = holder ? holder->previewFrame() : nullptr;
    return tile ? tile->findChild<SimplePreviewControlBar *>(QStringLiteral("simplePreviewControlBar")) : nullptr;
}

} // namespace

QyPreviewControlFrame::QyPreviewControlFrame(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("qyPreviewControlFrame"));
    setupUi();
}

// A holder still attached belongs to a tile being torn down too.
QyPreviewControlFrame::~QyPreviewControlFrame() = default;

void QyPreviewControlFrame::setupUi()
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The window is shown without being activated, and Qt shows tool tips just in active windows
    // unless this attribute is set.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *inner = new QFrame(this);
    inner->setObjectName(QStringLiteral("qyPreviewControlInner"));
    // Almost transparent, so that the frame still takes the pointer.
    inner->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 2);"));
    inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    outer->addWidget(inner);
    auto *column = new QVBoxLayout(inner);
    if (currentContextClassMode(0) == 3) {
        column->setContentsMargins(0, 4, 0, 0);
    } else {
        column->setContentsMargins(0, 0, 0, 0);
    }
    column->setSpacing(0);
    column->addSpacing(5);
    // Starts without a holder; the bar is handed to a tile's own bar in attach.
    m_controlBar = new QyPreviewControlBar(inner, nullptr);
    m_controlBar->setupUi();
    m_controlBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(m_controlBar, 0, Qt::AlignCenter);
    column->addSpacing(5);
    connect(m_controlBar, &QyPreviewControlBar::signal_widthChanged, this,
            &QyPreviewControlFrame::onControlBarWidthChanged);
}

void QyPreviewControlFrame::setVisible(bool visible)
{
    QFrame::setVisible(visible);
}

void QyPreviewControlFrame::attach(PreviewVideoHolder *holder)
{
    if (!m_enabled) {
        qInfo() << "QyPreviewControlFrame::attach: disabled";
        return;
    }
    if (!holder || holder == m_attached) {
        return;
    }
    const ClientContext *context = ClientContext::instance();
    const User *me = context ? context->currentUser() : nullptr;
    // The controls are for teachers; for others, or with no current user, no holder is kept.
    if (!me || !me->isTeacher()) {
        m_attached = nullptr;
        return;
    }
    if (holder == m_pendingDetach) {
        // The pointer came back before the delay ran out.
        m_pendingDetach = nullptr;
        return;
    }
    // Another tile is still waiting to be let go. It is released now, because the single control
    // bar must be free before the next tile takes it. Clearing the field first means that the
    // tile's timer no longer finds it.
    if (m_pendingDetach) {
        PreviewVideoHolder *pending = m_pendingDetach;
        m_pendingDetach = nullptr;
        detach(pending);
    }
    m_attached = holder;
    if (SimplePreviewControlBar *bar = tileBar(holder)) {
        bar->attachControlBar(m_controlBar);
    }
    // Placed before it is shown, so that the window does not appear at the previous tile first.
    reposition();
    show();
}

void QyPreviewControlFrame::detach(PreviewVideoHolder *holder)
{
    // A late request for a tile that has already been replaced must not take the bar from its
    // successor. A holder without a user is left as it is, too.
    if (!holder || holder != m_attached || !holder->user()) {
        return;
    }
    if (SimplePreviewControlBar *bar = tileBar(holder)) {
        bar->detachControlBar();
    }
    dismiss();
}

void QyPreviewControlFrame::dismiss()
{
    m_attached = nullptr;
    m_pendingDetach = nullptr;
    hide();
}

// Unlike detach, this does not ask whether the holder still has a user, so it also clears up after
// a member who has gone.
void QyPreviewControlFrame::reset()
{
    if (m_attached) {
        if (SimplePreviewControlBar *bar = tileBar(m_attached)) {
            bar->detachControlBar();
        }
    }
    dismiss();
}

void QyPreviewControlFrame::setAttachEnabled(bool enabled)
{
    m_enabled = enabled;
    // Switching off lets go of the current tile at once; switching on waits for the next attach.
    if (!enabled && m_attached) {
        detach(m_attached);
    }
}

void QyPreviewControlFrame::requestDetach(PreviewVideoHolder *holder)
{
    // A repeated request for the same holder keeps the running timer instead of starting another.
    if (holder && holder == m_pendingDetach) {
        return;
    }
    // A null holder means that there is nothing to wait for: the waiting tile is let go
    // immediately.
    if (!holder) {
        if (m_pendingDetach) {
            PreviewVideoHolder *pending = m_pendingDetach;
            m_pendingDetach = nullptr;
            detach(pending);
        }
        return;
    }
    m_pendingDetach = holder;
    // With this frame as the timer's context, the call is dropped if the frame is destroyed within
    // the 50 ms.
    QTimer::singleShot(50, this, &QyPreviewControlFrame::pendingDetach);
}

void QyPreviewControlFrame::pendingDetach()
{
    // The field is null if the pointer reached this window in time, and then the bar stays.
    if (m_pendingDetach) {
        PreviewVideoHolder *pending = m_pendingDetach;
        m_pendingDetach = nullptr;
        detach(pending);
    }
}

void QyPreviewControlFrame::enterEvent(QEvent *event)
{
    QFrame::enterEvent(event);
    // The pointer moved from the tile onto the bar: the bar stays.
    m_pendingDetach = nullptr;
}

void QyPreviewControlFrame::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    if (m_attached) {
        detach(m_attached);
    }
    // detach returns early for a holder without a user, so the window is hidden here in either
    // case.
    dismiss();
}

void QyPreviewControlFrame::mousePressEvent(QMouseEvent *event)
{
    // Qt's event does not outlive this handler, so a copy is kept for mouseMoveEvent to measure
    // from.
    m_lastPress =
        std::make_shared<QMouseEvent>(event->type(), event->localPos(), event->windowPos(), event->screenPos(),
                                      event->button(), event->buttons(), event->modifiers());
    QFrame::mousePressEvent(event);
}

void QyPreviewControlFrame::mouseReleaseEvent(QMouseEvent *event)
{
    m_lastPress.reset();
    QFrame::mouseReleaseEvent(event);
}

void QyPreviewControlFrame::mouseMoveEvent(QMouseEvent *event)
{
    QFrame::mouseMoveEvent(event);
    if (!m_lastPress || !m_attached) {
        return;
    }
    const QPoint moved = event->globalPos() - m_lastPress->globalPos();
    // A drag needs more than 5 pixels along one axis: a move of (5, 5) is still a click, (6, 0)
    // starts dragging the tile.
    if (qAbs(moved.x()) > 5 || qAbs(moved.y()) > 5) {
        if (PreviewFrame *tile = m_attached->previewFrame()) {
            emit tile->signal_onDragingStart(tile);
        }
    }
}

void QyPreviewControlFrame::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_attached) {
        return;
    }
    // detach clears m_attached, so the holder is remembered first. The guarded pointer turns null
    // if the holder is destroyed meanwhile, hence the second test.
    const QPointer<PreviewVideoHolder> holder = m_attached;
    detach(holder);
    if (holder) {
        if (PreviewFrame *tile = holder->previewFrame()) {
            emit tile->signal_doubleClicked(tile);
        }
    }
}

void QyPreviewControlFrame::onAttacherRepositioned()
{
    reposition();
}

void QyPreviewControlFrame::onControlBarWidthChanged(int width)
{
    // The window is aligned to the tile's right edge, so a new width also means a new left
    // position. An unchanged width is ignored, since the bar reports its width even then.
    if (width != this->width()) {
        setFixedWidth(width);
        reposition();
    }
}

void QyPreviewControlFrame::onMoving()
{
    PreviewFrame *tile = m_attached ? m_attached->previewFrame() : nullptr;
    if (!tile) {
        return;
    }
    QPoint topLeft = tile->mapToGlobal(QPoint(0, 0));
    if (parentWidget()) {
        topLeft = parentWidget()->mapFromGlobal(topLeft);
    }
    move(topLeft);
}

// Puts the window at the tile's top right corner. For a tile at (100, 200), 320 wide, with a bar
// of 112, the default case gives x = 100 + 320 - 112 - 2 = 306 and y = 195; mode 3 gives (307,
// 198).
void QyPreviewControlFrame::reposition()
{
    PreviewFrame *tile = m_attached ? m_attached->previewFrame() : nullptr;
    if (!tile) {
        return;
    }
    const QPoint p = tile->mapToGlobal(QPoint(0, 0));
    const int W = tile->width();
    const int w = m_controlBar->width();
    switch (currentContextClassMode(0)) {
    case 1:
        move(p.x() + W - w - 6, p.y() + 4);
        break;
    case 3:
        move(p.x() + W - w - 1, p.y() - 2);
        break;
    default:
        move(p.x() + W - w - 2, p.y() - 5);
        break;
    }
    if (FloatPreviewAutoAdjustMgr::instance()->isAutoAdjustOn()) {
        return;
    }
    // The floating window owns the windows that carry its video and its
    // tile; X11 keeps no owned window above its owner, so they are raised
    // after it, owner first.
    QList<QWidget *> windows;
    // Climbs from the tile and collects windows until it meets a FloatPreviewFrame, which is
    // included if it is a window itself. Prepending puts the outermost first. For a tile with no
    // such ancestor the loop ends without raising anything.
    for (QWidget *ancestor = tile->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (ancestor->isWindow()) {
            windows.prepend(ancestor);
        }
        if (qobject_cast<FloatPreviewFrame *>(ancestor)) {
            for (QWidget *window : qAsConst(windows)) {
                window->raise();
            }
            break;
        }
    }
}
