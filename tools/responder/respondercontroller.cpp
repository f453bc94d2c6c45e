/*
 * Runs a contest from the teacher's side by linking the window's signals to the messages that
 * ResponderSession sends. A start stores a new contest id and announces it; then either an answer
 * passed to processMessage or the window's time-out leads to a result message. The id decides
 * which answers belong to the contest, and m_answered lets only the first of them through. The
 * window keeps its own running state and timer, and is held here by a guarded pointer because it
 * can be deleted on its own.
 */
#include "tools/responder/respondercontroller.h"

#include "foundation/jsonreader.h"
#include "foundation/textutils.h"
#include "im/respondersession.h"
#include "tools/responder/responderview.h"
#include "widgets/classboardview.h"
#include "widgets/mainwindowbase.h"

#include <QWidget>
#include <QtDebug>

namespace {

constexpr int WindowWidth = 300;
constexpr int WindowHeight = 200;

// The slide area of the board the main window shows, or of the anchor when
// that is a board, else the anchor itself.
QWidget *slideAreaOr(QWidget *anchor)
{
    MainWindowBase *window = MainWindowBase::instance();
    ClassBoardView *board = window ? window->classBoardView() : nullptr;
    if (!board) {
        board = dynamic_cast<ClassBoardView *>(anchor);
    }
    QWidget *slides = board ? board->slideArea() : nullptr;
    return slides ? slides : anchor;
}

} // namespace

ResponderController::ResponderController(QObject *parent)
    : QObject(parent)
{}

// Closes the window only; the room is told of an ending contest by closeResponder.
ResponderController::~ResponderController()
{
    if (m_view) {
        m_view->close();
    }
}

void ResponderController::setAnchorWidget(QWidget *widget)
{
    m_anchor = widget;
}

void ResponderController::onClickResponder()
{
    if (!m_anchor) {
        m_anchor = MainWindowBase::instance();
    }
    if (m_view) {
        ResponderView *old = m_view.data();
        // Cleared before close, so that nothing triggered by the closing still finds the old
        // window through m_view.
        m_view = nullptr;
        old->close();
    }
    auto *view = new ResponderView(m_anchor);
    m_view = view;
    connect(view, &ResponderView::signal_startResponder, this, &ResponderController::slot_onStartResponder);
    connect(view, &ResponderView::signal_responderTimeOut, this, &ResponderController::slot_onResponerTimeout);
    // Parent and anchor differ: the window belongs to m_anchor but is placed relative to the
    // board's slide area when there is one.
    view->setAnchorWidget(slideAreaOr(m_anchor));
    view->setClosable(true);
    view->setFrameWidth(WindowWidth);
    view->setFrameHeight(WindowHeight);
    view->initFrame();
    view->showCentered();
    // The teacher's own click opened it: it takes the keyboard (Escape closes it).
    view->activateWindow();
}

void ResponderController::slot_onStartResponder()
{
    m_answered = false;
    ResponderSession *session = ResponderSession::instance();
    if (!session) {
        return;
    }
    // The id is stored before the start is sent, so even a very early answer is compared with the
    // new contest. The time limit sent is the constant that also drives the window's timer.
    m_contestId = session->nextRequestId();
    session->sendStart(m_contestId, ResponderTimeoutSeconds, QString());
}

void ResponderController::slot_onResponerTimeout()
{
    if (ResponderSession *session = ResponderSession::instance()) {
        // The empty user id stands for no winner. Clearing the contest id afterwards makes late
        // answers fail the check in processMessage.
        session->sendResult(m_contestId, QString(), QString(), QStringLiteral("0"), QString());
    }
    m_contestId = 0;
}

void ResponderController::processMessage(const QString &command)
{
    if (command.isEmpty()) {
        qInfo() << "ResponderController::processMessage:cmd is empty";
    }
    JsonReader reader(command);
    if (reader.getString(QStringLiteral("cmd")) != QLatin1String("answer") || m_answered) {
        return;
    }
    // A missing id reads as 0, which would equal m_contestId after a time-out; the test for values
    // below 1 turns that case away.
    const int id = reader.getInt(QStringLiteral("id"), 0);
    // No open contest takes no answer, whatever id it names.
    if (id != m_contestId || m_contestId < 1) {
        qInfo() << "ResponderController::processMessage:id is not right,current id is:" << m_contestId;
        return;
    }
    m_answered = true;
    const QString userId = reader.getString(QStringLiteral("userid"));
    const QString userName = reader.getString(QStringLiteral("username"));
    // Taken before the window ends the contest, which clears its start.
    const qint64 useTime = m_view ? m_view->elapsedMs() : 0;
    if (m_view) {
        // Puts the window back to idle and stops its timer, so no time-out follows a win.
        m_view->firstStudentAck(userName);
    }
    if (ResponderSession *session = ResponderSession::instance()) {
        // An answer 2350 ms after the start is reported as "2350". If the window has gone, the
        // result is still sent, with a time of "0".
        session->sendResult(m_contestId, userId, userName, QString::number(useTime), QString());
    }
}

void ResponderController::closeResponder()
{
    if (m_view) {
        ResponderView *view = m_view.data();
        m_view = nullptr;
        view->close();
    }
    m_answered = false;
    // A won contest keeps its id, so the close message goes out after a win as well. After a
    // time-out, or on a second call, the id is 0 and nothing is sent.
    if (m_contestId > 0) {
        if (ResponderSession *session = ResponderSession::instance()) {
            session->sendClose(m_contestId, QString());
        }
        m_contestId = 0;
    }
}
