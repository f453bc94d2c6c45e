/*
 * Ties one engine drawing area to a Qt host frame and carries traffic both ways. Calls go down to
 * the area, several of them only after initArea has created it; engine events come back through a
 * counted callback object that turns them into signals, toasts or a save request. A teacher's
 * stroke change is saved from the event loop, and a page move is kept from looking like such a
 * change.
 */
#include "documents/scribble/scribblecontext.h"

#include "model/notificationcenter.h"
#include "documents/scribble/scribbleroom.h"
#include "foundation/clock.h"
#include "store/serializationcenter.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QDebug>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <atomic>

namespace {

std::atomic<int> s_liveAreaCallBacks{0};

constexpr qint64 kActivationToastIntervalMs = 5000;
constexpr int kSmartPenToastMs = 3000;

// A key without a text is shown as the key itself. A null argument means that there is no
// placeholder to fill.
void toastKey(const QString &key, const QString &argument = QString())
{
    QString text = UiResourceManager::instance()->getString(key);
    if (text.isEmpty())
        text = key;
    if (!argument.isNull())
        text = text.arg(argument);
    showToast(0, text, kSmartPenToastMs);
}

} // namespace

ScribbleContext::ScribbleContext(const QString &docId, ScribbleRoom *room, ScribbleHandle<Scribble::IArea> area)
    : m_docId(docId), m_teacher(room && room->isTeacherRole()), m_area(std::move(area)), m_room(room)
{
    // The engine counts the callback object; this handle is the context's
    // own reference.
    m_areaCallBack.reset(new ScribbleAreaCallBack(this));
}

ScribbleContext::~ScribbleContext()
{
    // close() clears the flag, so a context closed by hand is not closed a second time.
    if (m_areaCreated)
        close();
}

void ScribbleContext::close()
{
    // The pointer is guarded, because the frame may already have been deleted along with the panel
    // it was placed in.
    if (m_hostFrame) {
        m_hostFrame->hide();
        m_hostFrame->deleteLater();
        m_hostFrame = nullptr;
    }
    if (m_area) {
        // Closing has to come before Destroy, and goes only to an area that was really created.
        if (m_teacher && m_areaCreated)
            m_area->Closing();
        m_area->Destroy();
        m_area.reset();
    }
    m_areaCreated = false;
    m_areaCallBack.reset();
}

void ScribbleContext::initArea()
{
    if (!m_hostFrame) {
        auto *frame = new QFrame();
        // The frame has no parent yet and stays hidden, or it would appear as a window of its own.
        frame->setAttribute(Qt::WA_TranslucentBackground);
        frame->hide();
        m_hostFrame = frame;
    }
    if (!m_area)
        return;
    if (m_areaCreated) {
        m_area->Reattach();
        if (!m_area->ReconnectSmartPen())
            qInfo("reconnect smart pen failed.");
        return;
    }
    m_area->Create(m_areaCallBack.get(), reinterpret_cast<const char16_t *>(m_docId.utf16()),
                   m_room ? m_room->engineRoom() : nullptr, m_hostFrame);
    // From here on gotoPage, doCommand, canDo and insertImage reach the engine.
    m_areaCreated = true;
}

void ScribbleContext::show(QWidget *parent)
{
    if (!parent) {
        if (m_hostFrame)
            m_hostFrame->hide();
        return;
    }
    initArea();
    // setParent hides a widget, so show() has to follow it.
    m_hostFrame->setParent(parent);
    m_hostFrame->show();
    if (m_area)
        m_area->Show();
}

void ScribbleContext::setShowRect(int x, int y, int w, int h)
{
    if (!m_hostFrame || !m_hostFrame->parentWidget() || !m_area || w < 1 || h < 1)
        return;
    QWidget *parent = m_hostFrame->parentWidget();
    // The frame covers the whole parent; only the drawing rectangle within it follows the
    // arguments.
    m_hostFrame->setGeometry(0, 0, parent->width(), parent->height());
    m_area->SetShowRect(x, y, w, h);
    qInfo().noquote() << "\nScribbleContext whiteBoardPanel x,y,w,h " << parent->x() << parent->y() << parent->width()
                      << parent->height();
    qInfo().noquote() << "ScribbleContext showArea w,h " << m_hostFrame->width() << m_hostFrame->height();
    qInfo().noquote() << "ScribbleContext scribbleArea w,y,w,h " << x << y << w << h;
}

void ScribbleContext::setCanvasSize(int w, int h)
{
    if (m_area)
        m_area->SetCanvasSize(w, h);
}

void ScribbleContext::setScrollOffset(int offset)
{
    if (m_area)
        m_area->SetScrollOffset(offset);
}

int ScribbleContext::canvasHeight()
{
    return m_area ? m_area->CanvasHeight() : 0;
}

void ScribbleContext::gotoPage(int page)
{
    if (!m_areaCreated || !m_area)
        return;
    // An undo callback raised during GotoPage is then not taken for a stroke change by
    // onOwnStrokesChanged.
    m_movingPage = true;
    m_area->GotoPage(page);
    m_movingPage = false;
    serializationCenter::instance()->setPageId(QString::number(page));
}

void ScribbleContext::onOwnStrokesChanged()
{
    // A pending save covers every change until it runs, so a burst of callbacks gives one write.
    if (!m_teacher || m_movingPage || m_savePending)
        return;
    m_savePending = true;
    // With this context as receiver, the timer's call is dropped if the context is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        m_savePending = false;
        // The store writes the page of its own current document only.
        if (serializationCenter::instance()->docKey() == m_docId)
            emit NotificationCenter::instance()->signal_saveSerializedScribbleData();
    });
}

bool ScribbleContext::capture(QPixmap *pixmap)
{
    if (!m_area || !pixmap) {
        qInfo("scribblecontext::capture failed, m_pScribbleArea or outPixmap is NULL");
        return false;
    }
    return m_area->Capture(pixmap);
}

bool ScribbleContext::haveStoke()
{
    if (!m_area) {
        qInfo("scribblecontext::haveStoke failed, m_pScribbleArea is NULL");
        return false;
    }
    return m_area->HaveStroke();
}

void ScribbleContext::doCommand(int command)
{
    if (m_areaCreated && m_area)
        m_area->DoCommand(command);
}

bool ScribbleContext::canDo(int command)
{
    return m_areaCreated && m_area && m_area->CanDo(command);
}

void ScribbleContext::insertImage(const QString &source, bool isLocal)
{
    if (m_areaCreated && m_area)
        m_area->InsertImage(reinterpret_cast<const char16_t *>(source.utf16()), isLocal);
}

void ScribbleContext::onActivateFailedAgain()
{
    const qint64 now = Clock::nowMs();
    // Failures at 1000, 5000 and 6001 ms give toasts at 1000 and 6001. The one at 5000 is dropped
    // and does not restart the interval. -1 means no failure so far.
    if (m_lastActivationFailure >= 0 && now - m_lastActivationFailure <= kActivationToastIntervalMs)
        return;
    m_lastActivationFailure = now;
    toastKey(QStringLiteral("T8SActivateFailed"));
}

// --- area callback -------------------------------------------------------------

ScribbleAreaCallBack::ScribbleAreaCallBack(ScribbleContext *context) : m_context(context)
{
    ++s_liveAreaCallBacks;
}

ScribbleAreaCallBack::~ScribbleAreaCallBack()
{
    --s_liveAreaCallBacks;
}

int ScribbleAreaCallBack::liveCount()
{
    return s_liveAreaCallBacks.load();
}

bool ScribbleAreaCallBack::QueryInterface(int id, void **out)
{
    if (id != Scribble::IdAreaCallBack)
        return false;
    // The interface is the second base class, so the cast may shift the address; passing plain
    // this through void* would lose that shift.
    if (out)
        *out = static_cast<Scribble::IAreaCallBack *>(this);
    return true;
}

int ScribbleAreaCallBack::AddRef()
{
    return ++m_refCount;
}

int ScribbleAreaCallBack::Release()
{
    // The count starts at 0, so the holder's first AddRef makes it 1 and the matching Release
    // deletes the object.
    if (--m_refCount < 1) {
        delete this;
        // The count cannot be read any more, since the object is gone.
        return 0;
    }
    return m_refCount;
}

void ScribbleAreaCallBack::OnRedoState(bool possible)
{
    if (m_context)
        emit m_context->signals_RedoStateChanged(possible);
}

void ScribbleAreaCallBack::OnUndoState(bool possible)
{
    // A changed undo state is the only sign of a changed stroke here, so it also starts the
    // teacher's save.
    if (m_context) {
        emit m_context->signals_UndoStateChanged(possible);
        m_context->onOwnStrokesChanged();
    }
}

void ScribbleAreaCallBack::OnEnterTextEdit()
{
    if (m_context)
        emit m_context->signals_EnterTextEdit();
}

void ScribbleAreaCallBack::OnSmartPenConnected(const char16_t *name)
{
    // A null name from the engine becomes an empty text.
    if (m_context)
        toastKey(QStringLiteral("smartpenConnected"), QString::fromUtf16(name ? name : u""));
}

void ScribbleAreaCallBack::OnSmartPenConnectFailed()
{
    if (m_context)
        toastKey(QStringLiteral("smartpenConnectFailed"));
}

void ScribbleAreaCallBack::OnSmartPenDisconnected(const char16_t *name)
{
    if (m_context)
        toastKey(QStringLiteral("smartpenDisconnected"), QString::fromUtf16(name ? name : u""));
}

void ScribbleAreaCallBack::OnActivateSucceeded()
{
    if (m_context)
        toastKey(QStringLiteral("T8SActivateSucceed"));
}

void ScribbleAreaCallBack::OnActivateFailed()
{
    if (m_context)
        toastKey(QStringLiteral("T8SActivateFailed"));
}

void ScribbleAreaCallBack::OnActivateFailedAgain()
{
    if (m_context)
        m_context->onActivateFailedAgain();
}
