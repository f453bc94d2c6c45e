/*
 * Follows the teacher's contests on the student's side. processResponderCmd turns the start,
 * result and close commands into actions of the view and into a toast, while slot_onAnswer sends
 * the student's click back under the id of the latest start. That id is the shared state: it
 * decides whether a result is announced and whether a click may be sent. The view is created when
 * a command first needs it, and again if it has been deleted since.
 */
#include "tools/responder/studentrespondercontroller.h"

#include "foundation/jsonreader.h"
#include "im/respondersession.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "tools/responder/studentresponderview.h"
#include "widgets/mainwindowbase.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QtDebug>

namespace {

constexpr int ResultToastMs = 5000;

QString ui(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

// Without a main window the answer is false, so the contest is shown.
bool isMainWindowMinimized()
{
    const MainWindowBase *window = MainWindowBase::instance();
    return window && window->isMinimized();
}

} // namespace

StudentResponderController::StudentResponderController(QObject *parent)
    : QObject(parent)
{}

StudentResponderController::~StudentResponderController()
{
    if (m_view) {
        m_view->closeView();
    }
}

void StudentResponderController::setAnchorWidget(QWidget *widget)
{
    m_anchor = widget;
}

void StudentResponderController::processResponderCmd(const QString &command)
{
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    // Assistants take no part; the return comes before the view is made, so no window is created
    // for them.
    if (!user || user->isAssistant()) {
        qInfo() << "StudentResponderController::processResponderCmd:user is null,just return";
        return;
    }
    if (!m_anchor) {
        m_anchor = MainWindowBase::instance();
    }
    // Made for whatever command comes first, even a result, because the branches below use m_view
    // without testing it again.
    if (!m_view) {
        auto *view = new StudentResponderView(m_anchor);
        m_view = view;
        view->setupUi();
        // Queued, so the answer is sent after the view has finished handling the click.
        connect(view, &StudentResponderView::signal_clickAnswer, this, &StudentResponderController::slot_onAnswer,
                Qt::QueuedConnection);
    }
    JsonReader reader(command);
    const QString cmd = reader.getString(QStringLiteral("cmd"));
    const int id = reader.getInt(QStringLiteral("id"), 0);
    if (cmd == QLatin1String("start")) {
        // Stored even when the window is minimized: the student then sees no countdown, but the
        // later result still matches the id and brings its toast.
        m_contestId = id;
        m_timeout = reader.getInt(QStringLiteral("timeout"), 0);
        // A minimized student takes no part in the contest.
        if (!isMainWindowMinimized()) {
            m_view->startCountdown();
            m_view->startTimeoutTimer(m_timeout);
        }
    } else if (cmd == QLatin1String("result")) {
        const QString winnerId = reader.getString(QStringLiteral("winuserid"));
        const QString winnerName = reader.getString(QStringLiteral("winusername"));
        // Only the result of the latest start is announced: after a start with id 7, a result for
        // 6 shows no toast. The view is closed in either case.
        if (id == m_contestId) {
            // The toast shows its text as plain text: the name is the
            // winner's own.
            QString text;
            // An empty winner id is what the teacher's side sends after a time-out.
            if (winnerId.isEmpty()) {
                text = ui("respondernoackhint");
            } else if (winnerId == user->id()) {
                text = ui("responderselfsuccess");
            } else {
                text = ui("responderothersuccess").arg(winnerName);
            }
            showToast(0, text, ResultToastMs);
        }
        m_view->closeView();
    } else if (cmd == QLatin1String("close")) {
        m_view->closeView();
    }
}

void StudentResponderController::closeResponder()
{
    if (m_view) {
        m_view->closeView();
    }
    // Unlike a close command, this also clears the id, so a click still waiting in the event queue
    // sends nothing.
    m_contestId = 0;
}

void StudentResponderController::slot_onAnswer()
{
    qInfo() << "StudentResponderController::slot_onAnswer";
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (!entry) {
        qInfo() << "StudentResponderController::slot_onAnswer:class is empty,just return";
        return;
    }
    // Holds before the first start and after closeResponder, when there is no contest to answer.
    if (m_contestId < 1) {
        return;
    }
    if (ResponderSession *session = ResponderSession::instance()) {
        session->sendAnswer(m_contestId, entry->teacherId());
    }
}
