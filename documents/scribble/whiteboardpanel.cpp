/*
 * Chooses which document's drawing lies over the board and at which page, and links that drawing
 * to the scroll bar. A room notice or message first waits in the notified fields until the class
 * is ongoing, and a document waits in the pending fields until the room has entered.
 * setScribbleStatus empties both: it moves a notified document to pending and hands the pending
 * one to setCurrentDoc, which swaps the drawing contexts. It runs when the panel is shown or
 * hidden and again after a successful enter, so a held-back document appears without a new
 * request.
 */
#include "documents/scribble/whiteboardpanel.h"

#include "documents/bars/scrollbarframe.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "model/classentry.h"
#include "model/clientcontext.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// No current class counts as not ongoing, so document notices are then kept for later instead of
// shown.
bool isClassOngoing()
{
    const ClassEntry *entry = currentContextClass();
    return entry && entry->status() == ClassEntry::StatusOngoing;
}

} // namespace

WhiteBoardOverlayFrame::WhiteBoardOverlayFrame(QWidget *parent)
    : QFrame(parent)
{}

// The signals are extra: each event still goes on to QFrame, so its normal handling is unchanged.
bool WhiteBoardOverlayFrame::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            emit signal_clicked(mouse->pos());
            qInfo().noquote() << "WhiteBoardOverlayFrame::event:x=" << mouse->pos().x() << ",y=" << mouse->pos().y();
        }
        // Any button's release takes the focus, so that later key presses arrive here and are
        // reported.
        setFocus();
        break;
    }
    case QEvent::Wheel:
        // One wheel notch is an angle delta of 120: 120 / 8 / 15 = 1 step, and -240 gives -2. The
        // integer division drops partial notches, so 60 gives 7 / 15 = 0.
        emit signal_wheelScrolled(static_cast<QWheelEvent *>(event)->angleDelta().y() / 8 / 15);
        break;
    case QEvent::KeyPress:
        emit signal_keyed(static_cast<QKeyEvent *>(event)->key());
        break;
    default:
        break;
    }
    return QFrame::event(event);
}

WhiteBoardPanel::WhiteBoardPanel(QWidget *parent)
    : QFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Until scribble mode or an authorization changes this, clicks pass through the panel and its
    // overlay to the widgets below.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setFocusPolicy(Qt::StrongFocus);
    // Called from the constructor, so this class's setupUi runs even when a derived panel is being
    // built.
    setupUi();
}

WhiteBoardPanel::~WhiteBoardPanel() = default;

void WhiteBoardPanel::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_overlay = new WhiteBoardOverlayFrame(this);
    m_overlay->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_overlay->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0)"));
    layout->addWidget(m_overlay);
    connect(m_overlay, &WhiteBoardOverlayFrame::signal_wheelScrolled, this, &WhiteBoardPanel::overlayWheelScrolled);
    connect(m_overlay, &WhiteBoardOverlayFrame::signal_keyed, this, &WhiteBoardPanel::overlayKeyed);
}

void WhiteBoardPanel::setScribbleRoom(ScribbleRoom *room)
{
    // Without this the former room would go on switching documents on this panel.
    if (m_room)
        disconnect(m_room, nullptr, this, nullptr);
    m_room = room;
    if (!room)
        return;
    connect(room, &ScribbleRoom::EnterRoomResult, this, &WhiteBoardPanel::onScribbleRoomEnterComplete);
    connect(room, &ScribbleRoom::NotifyShowDoc, this, &WhiteBoardPanel::onScribbleNotifyShowDoc);
}

void WhiteBoardPanel::setScrollBarFrame(ScrollBarFrame *frame)
{
    if (m_scrollBarFrame)
        disconnect(m_scrollBarFrame, nullptr, this, nullptr);
    m_scrollBarFrame = frame;
    if (!frame)
        return;
    // Direct, so the drawing's canvas and offset are already updated when the scroll bar's emit
    // returns.
    connect(frame, &ScrollBarFrame::signal_updateScribbleCanvasArea, this, &WhiteBoardPanel::updateScribbleCanvasArea,
            Qt::DirectConnection);
    connect(frame, &ScrollBarFrame::signal_updateScribbleScrollOffset, this,
            &WhiteBoardPanel::updateScribbleScrollOffset, Qt::DirectConnection);
}

ScrollBarFrame *WhiteBoardPanel::scrollBarFrame() const
{
    return m_scrollBarFrame;
}

// Both attributes are the inverse of the mode: on makes the panel take the mouse, off lets it
// through to the document.
void WhiteBoardPanel::setScribbleMode(bool on)
{
    qInfo().noquote() << "WhiteBoardPanel::setScribbleMode:" << on;
    setAttribute(Qt::WA_TranslucentBackground, !on);
    setAttribute(Qt::WA_TransparentForMouseEvents, !on);
    m_scribbleMode = on;
}

void WhiteBoardPanel::setScribbleAuthorized(bool authorized)
{
    if (m_room) {
        if (authorized) {
            m_room->setDrawEnabled(true);
            const int mode = m_room->drawMode();
            // Sends the room's own mode to it again after drawing is enabled; mode 0 is not sent.
            if (mode != 0)
                m_room->setDrawMode(mode);
        } else {
            m_room->setDrawEnabled(false);
        }
    }
    // Applies to both outcomes: the panel takes the mouse even when drawing is disabled, and only
    // the room's draw switch differs.
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void WhiteBoardPanel::hidePanel()
{
    // Must precede setScribbleStatus, which sets the visibility from m_shown and not from its
    // argument.
    m_shown = false;
    setScribbleStatus(false);
}

void WhiteBoardPanel::showPanel()
{
    m_shown = true;
    setScribbleStatus(true);
}

bool WhiteBoardPanel::isRoomReady()
{
    if (!m_room || !m_room->isEntered())
        return false;
    // A teacher may use a room of any type; everyone else needs one whose type is not 0.
    return m_room->isTeacherRole() || m_room->roomType() != 0;
}

// Hides the former document's context, then creates or fetches the new one, shows it in this panel
// and gives it the draw area, the wheel filter and the page.
void WhiteBoardPanel::setCurrentDoc(const QString &docId, int page)
{
    qInfo().noquote() << "WhiteBoardPanel::setCurrentDoc: docId=" << docId << ",pageIndex=" << page;
    if (!m_room || !m_room->isEntered()) {
        qInfo("-- pending: ");
        // Only the latest request is kept; a later one overwrites it. setScribbleStatus replays it
        // after the room has entered.
        m_pendingDocId = docId;
        m_pendingPage = page;
        return;
    }
    // For the same document the context stays up and only the steps below run again. Installing
    // the same event filter twice is harmless, as Qt keeps a single entry for it.
    if (docId != m_currentDocId) {
        if (ScribbleContext *old = m_room->contextByDocId(m_currentDocId)) {
            qInfo().noquote() << "--hide old doc " << m_currentDocId;
            old->show(nullptr);
            if (m_scrollBarFrame && old->hostFrame())
                old->hostFrame()->removeEventFilter(this);
        }
    }
    // This request replaces any waiting one, which would otherwise come back at the next
    // setScribbleStatus.
    m_pendingDocId.clear();
    m_pendingPage = -1;
    m_currentDocId = docId;
    m_currentPage = page;
    ScribbleContext *context = m_room->createOrGetContextByDocId(m_currentDocId);
    // Sent on each call that gets this far, even if the document is the same or no context could
    // be had.
    emit onScribbleCurrentDocIdChanged(m_currentDocId);
    if (!context)
        return;
    context->show(this);
    // resize() ignores an unchanged area, so a context shown later learns the area only here.
    context->setShowRect(m_drawArea.x(), m_drawArea.y(), m_drawArea.width(), m_drawArea.height());
    if (m_scrollBarFrame && context->hostFrame())
        context->hostFrame()->installEventFilter(this);
    // Page -1 means that no page was named; the context then stays on the page it has.
    if (page != -1)
        context->gotoPage(page);
    if (m_scrollBarFrame)
        m_scrollBarFrame->adjustSingleStepLen();
}

void WhiteBoardPanel::showPage(const QString &docId, int page)
{
    if (!m_room || !m_room->isEntered()) {
        qInfo().noquote() << "WhiteBoardPanel::showPage [" << docId << "," << page << "] failed";
        m_pendingDocId = docId;
        m_pendingPage = page;
        return;
    }
    // Turns pages only within the document on show; switching documents is left to setCurrentDoc.
    if (docId != m_currentDocId)
        return;
    m_currentPage = page;
    if (ScribbleContext *context = m_room->contextByDocId(docId))
        context->gotoPage(page);
}

void WhiteBoardPanel::onScribbleNotifyShowDoc(const QString &docId, int page)
{
    qInfo().noquote() << "WhiteBoardPanel::onScribbleNotifyShowDoc: docId=" << docId << ", pageIndex=" << page;
    if (!followsShownDoc(docId)) {
        qInfo().noquote() << "-- not the document on this board, kept" << ownDocId();
        return;
    }
    if (isClassOngoing()) {
        // Drops an older held-back notice, which setScribbleStatus would otherwise show later in
        // place of this document.
        m_notifiedDocId.clear();
        m_notifiedPage = -1;
        setCurrentDoc(docId, page);
    } else {
        m_notifiedDocId = docId;
        m_notifiedPage = page;
    }
}

QString WhiteBoardPanel::ownDocId() const
{
    // A waiting document comes first because it will replace the current one as soon as the room
    // is ready.
    return m_pendingDocId.isEmpty() ? m_currentDocId : m_pendingDocId;
}

bool WhiteBoardPanel::followsShownDoc(const QString &docId) const
{
    // The teacher's board shows what its document manager shows. The room
    // names the area shown last by anyone under this user's id: after a
    // restart that is an area of the run before, which this board has no
    // document for, and its empty drawing would hide the restored one.
    return docId == ownDocId();
}

// Holds back like onScribbleNotifyShowDoc but does not ask followsShownDoc, so a message can
// switch any panel to another document.
void WhiteBoardPanel::setCurrentDocOnRecvMsg(const QString &docId, int page)
{
    qInfo().noquote() << "WhiteBoardPanel::setCurrentDocOnRecvMsg: docId=" << docId << ", pageIndex=" << page;
    if (isClassOngoing()) {
        m_notifiedDocId.clear();
        m_notifiedPage = -1;
        setCurrentDoc(docId, page);
    } else {
        m_notifiedDocId = docId;
        m_notifiedPage = page;
    }
}

void WhiteBoardPanel::setScribbleStatus(bool enabled)
{
    m_scribbleStatus = enabled;
    emit onScribbleStatusChanged(enabled);
    // A status of false alone does not hide the panel; hidePanel clears m_shown for that.
    setVisible(m_shown);
    if (!isRoomReady())
        return;
    // The notified document overrides a pending one: with "A" page 2 pending and "B" page 5
    // notified, setCurrentDoc gets "B" and 5. While the class is not ongoing the notice stays
    // where it is and "A" is shown.
    if (isClassOngoing() && !m_notifiedDocId.isEmpty()) {
        m_pendingDocId = m_notifiedDocId;
        m_pendingPage = m_notifiedPage;
        m_notifiedDocId.clear();
        m_notifiedPage = -1;
    }
    if (!m_pendingDocId.isEmpty()) {
        // Copies: setCurrentDoc clears the pending document it is given.
        const QString docId = m_pendingDocId;
        const int page = m_pendingPage;
        setCurrentDoc(docId, page);
    }
}

void WhiteBoardPanel::onScribbleRoomEnterComplete(int code)
{
    qInfo().noquote() << "WhiteBoardPanel::onScribbleRoomEnterComplete:" << code << "(0 表示成功)";
    // The status keeps its value; the call is made for its side effect of showing the document
    // that waited for the room.
    if (code == 0)
        setScribbleStatus(m_scribbleStatus);
}

void WhiteBoardPanel::resize(int width, int height, const QRect &drawArea)
{
    qInfo().noquote() << "WhiteboardPanel::resize: width=" << width << ",height=" << height
                      << ";drawArea: x=" << drawArea.x() << ",y=" << drawArea.y() << ",width=" << drawArea.width()
                      << ",height=" << drawArea.height();
    if (drawArea == m_drawArea)
        return;
    // Stored even when no context exists yet, so that setCurrentDoc can apply it later.
    m_drawArea = drawArea;
    setGeometry(0, 0, width, height);
    if (!m_currentDocId.isEmpty() && m_room) {
        if (ScribbleContext *context = m_room->contextByDocId(m_currentDocId))
            context->setShowRect(drawArea.x(), drawArea.y(), drawArea.width(), drawArea.height());
    }
    if (m_scrollBarFrame) {
        // A strip 12 pixels wide along the right edge of the draw area: for x = 100 and width 800
        // it starts at 888 and ends at 900.
        m_scrollBarFrame->setGeometry(drawArea.x() + drawArea.width() - 12, drawArea.y(), 12, drawArea.height());
        m_scrollBarFrame->adjustSingleStepLen();
    }
}

void WhiteBoardPanel::updateScribbleCanvasArea(const QString &docId, int width, int height)
{
    if (!m_room) {
        qInfo("update scribble canvas area error, scribble room is NULL.");
        return;
    }
    if (ScribbleContext *context = m_room->contextByDocId(docId)) {
        // The canvas only grows: at a height of 1000 a request for 800 changes nothing, while one
        // for 1500 sets the new width and height.
        if (context->canvasHeight() < height)
            context->setCanvasSize(width, height);
    }
    if (m_scrollBarFrame)
        m_scrollBarFrame->adjustSingleStepLen();
}

void WhiteBoardPanel::updateScribbleScrollOffset(const QString &docId, int offset)
{
    if (!m_room) {
        qInfo("update scribble scroll offset error, scribble room is NULL.");
        return;
    }
    if (ScribbleContext *context = m_room->contextByDocId(docId))
        context->setScrollOffset(offset);
}

void WhiteBoardPanel::removeScribbleWithDocId(const QString &docId)
{
    qInfo().noquote() << "WhiteBoardPanel::removeScribbleWithDocId: docId=" << docId;
    if (!m_room)
        return;
    ScribbleContext *context = m_room->contextByDocId(docId);
    if (!context)
        return;
    qInfo().noquote() << "--hide old doc " << m_currentDocId;
    // Hidden and closed while the pointer is still known to be good; it is not used after the room
    // has dropped the context.
    context->show(nullptr);
    context->close();
    m_room->closeContextByDocId(docId);
}

void WhiteBoardPanel::closeAllContexts()
{
    if (m_room)
        m_room->closeAllContexts();
}

void WhiteBoardPanel::reset()
{
    // Hiding runs setScribbleStatus, which may still open a held-back document, so the contexts
    // are closed after it and not before.
    hidePanel();
    if (m_room) {
        m_room->closeAllContexts();
        disconnect(m_room, nullptr, this, nullptr);
        m_room = nullptr;
    }
    m_pendingPage = -1;
    m_currentPage = -1;
    m_notifiedPage = -1;
    m_scribbleStatus = false;
    m_scribbleMode = false;
    m_shown = false;
}

void WhiteBoardPanel::overlayWheelScrolled(int steps)
{
    // Only logged; scrolling the document is done by eventFilter and keyPressEvent.
    qInfo().noquote() << "WhiteBoardPanel::overlayWheelScrolled: " << steps << " steps";
}

void WhiteBoardPanel::overlayKeyed(int key)
{
    qInfo().noquote() << "WhiteBoardPanel::overlyKeyed:" << key;
}

void WhiteBoardPanel::overlayClicked()
{
    qInfo("WhiteBoardPanel::overlayClicked");
}

bool WhiteBoardPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && m_scrollBarFrame && m_room) {
        ScribbleContext *context = m_room->contextByDocId(m_currentDocId);
        // Only the host frame of the current document's context is served; wheel events of other
        // watched objects take the normal path.
        if (context && watched == context->hostFrame()) {
            const QPoint delta = static_cast<QWheelEvent *>(event)->angleDelta();
            // A half notch still moves one step, as the nearest whole notch.
            const int vertical = qRound(delta.y() / 120.0);
            const int horizontal = qRound(delta.x() / 120.0);
            // Only the vertical steps are passed on, so a purely horizontal turn calls scroll(0).
            if (vertical != 0 || horizontal != 0)
                m_scrollBarFrame->scroll(vertical);
            // Consumed even when it rounds to no step, so the host frame does not handle the same
            // wheel event as well.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void WhiteBoardPanel::keyPressEvent(QKeyEvent *event)
{
    if (m_scrollBarFrame) {
        // Up is +1 and Down -1, the same signs as turning the wheel up or down one notch. Without
        // a scroll bar both keys get QFrame's default handling.
        if (event->key() == Qt::Key_Up) {
            m_scrollBarFrame->scroll(1);
            return;
        }
        if (event->key() == Qt::Key_Down) {
            m_scrollBarFrame->scroll(-1);
            return;
        }
    }
    QFrame::keyPressEvent(event);
}

SlaveWhiteboardPanel::SlaveWhiteboardPanel(QWidget *parent)
    : WhiteBoardPanel(parent)
{}

bool SlaveWhiteboardPanel::followsShownDoc(const QString &) const
{
    // Opens only the document check in onScribbleNotifyShowDoc; the wait for an ongoing class
    // still applies.
    return true;
}

void SlaveWhiteboardPanel::setCurrentDoc(const QString &docId, int page)
{
    WhiteBoardPanel::setCurrentDoc(docId, page);
}

void SlaveWhiteboardPanel::showPage(const QString &docId, int page)
{
    WhiteBoardPanel::showPage(docId, page);
}

void SlaveWhiteboardPanel::reset()
{
    WhiteBoardPanel::reset();
}
