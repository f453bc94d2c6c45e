// The teacher board's received class commands (pointer, document sync,
// playback feedback, courseware messages, timer sync and responder
// requests) and its own pointer broadcast.
#include "classboard/teacher/teacherclassboard.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "im/classboardcommands.h"
#include "model/user.h"
#include "model/plugincontext.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/model/slideadapter.h"
#include "documents/web/webpptadapter.h"
#include "foundation/jsonreader.h"
#include "im/timersession.h"
#include "preview/videoholder.h"
#include "widgets/confirmdialog.h"

#include <QLabel>
#include <QPointer>
#include <QtDebug>

namespace {

// Every family of received class commands speaks this version.
const QLatin1String commandVersion("1.0");

const User *currentUser()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->currentUser() : nullptr;
}

// A one-button tip whose text is shown as it is: names come from peers and
// must never be rendered as markup.
void popPlainTip(const QString &text)
{
    qInfo().noquote() << "popTipDialog:" << text;
    QPointer<ConfirmDialog> dialog = ConfirmDialog::create(nullptr, 1, true);
    if (!dialog) {
        return;
    }
    dialog->setText(text);
    if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("text"))) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    }
    dialog->exec();
    if (dialog) {
        dialog->deleteLater();
    }
}

} // namespace

void TeacherClassBoard::onRecivedOnlineDocCmd(const QString &command, const QString &version)
{
    if (version != commandVersion) {
        qInfo() << "online document command protocal version not match";
        return;
    }
    JsonReader reader(command);
    qInfo().noquote() << "on recived online document command, msg=" + command;
    const QString cmd = reader.getString(QStringLiteral("cmd"));
    if (cmd == QLatin1String("mouseEvent")) {
        const QString name = reader.getString(QStringLiteral("name"));
        const QString uid = reader.getString(QStringLiteral("uid"));
        const int h = reader.getInt(QStringLiteral("h"), 0);
        const int w = reader.getInt(QStringLiteral("w"), 0);
        const int y = reader.getInt(QStringLiteral("y"), 0);
        const int x = reader.getInt(QStringLiteral("x"), 0);
        const int type = reader.getInt(QStringLiteral("type"), 0);
        showDocumentCursor(type, x, y, w, h, uid, name, false);
    } else if (cmd == QLatin1String("authorizeDocOperationAck")) {
        const int result = reader.getInt(QStringLiteral("result"), 0);
        emit signal_authorizeDocOperationResult(reader.getString(QStringLiteral("uid")), 0, result != 0);
    } else if (cmd == QLatin1String("feedbackAVDocProgress")) {
        handleAVDocProgressFeedbackCommand(command);
    } else if (cmd == QLatin1String("requestDocSync")) {
        handleRequestDocSyncCommand(command);
    } else if (cmd == QLatin1String("docSendMessage")) {
        handleDocSendMessageCommand(command);
    }
    // The board may be gone after a modal tip; the plugin context is not.
    if (ClientContext *context = ClientContext::instance()) {
        if (PluginContext *plugin = context->pluginContext()) {
            plugin->sendDocMessage(command, version);
        }
    }
}

void TeacherClassBoard::handleRequestDocSyncCommand(const QString &msg)
{
    qInfo().noquote() << "TeacherClassBoard::handleRequestDocSyncCommand: " + msg;
    JsonReader reader(msg);
    DocContainer *container =
        m_docManager ? m_docManager->findDocContainer(reader.getString(QStringLiteral("docID"))) : nullptr;
    if (!container || !container->docItem()) {
        qInfo() << " -- doc has removed";
        return;
    }
    const QString from = reader.getString(QStringLiteral("from"));
    if (from.isEmpty()) {
        return;
    }
    const QString aspects = reader.getString(QStringLiteral("aspects"));
    qInfo().noquote() << " -- synchronize " + aspects + " to: " + from;
    container->docItem()->sync(aspects, from);
}

void TeacherClassBoard::handleAVDocProgressFeedbackCommand(const QString &msg)
{
    qInfo().noquote() << "TeacherClassBoard::handleAVDocProgressFeedbackCommand: " + msg;
    JsonReader reader(msg);
    DocContainer *container =
        m_docManager ? m_docManager->findDocContainer(reader.getString(QStringLiteral("docID"))) : nullptr;
    if (!container) {
        qInfo() << " -- doc has removed";
        return;
    }
    const QString from = reader.getString(QStringLiteral("from"));
    const int position = reader.getInt(QStringLiteral("position"), 0);
    qInfo().noquote() << "-- fromUserId=" + from + ", position=" + QString::number(position);
    VideoHolder *holder = findSeat(from, 3);
    if (!holder) {
        holder = findFloatVideoHolder(from, 3);
    }
    if (!holder) {
        return;
    }
    const User *user = holder->user();
    const QString time = QString::asprintf("%02d : %02d", position / 60, position % 60);
    popPlainTip(QStringLiteral("%1: %2").arg(user ? user->name() : QString(), time));
}

void TeacherClassBoard::handleDocSendMessageCommand(const QString &msg)
{
    qInfo().noquote() << "TeacherClassBoard::handleDocSendMessageCommand:" + msg;
    JsonReader reader(msg);
    const QString contentText = reader.getObjectText(QStringLiteral("content"));
    const QString docId = reader.getString(QStringLiteral("docID"));
    JsonReader content(contentText);
    if (!content.contains(QStringLiteral("msg")) || !content.contains(QStringLiteral("body")) || docId.isEmpty()) {
        return;
    }
    const QString message = content.getString(QStringLiteral("msg"));
    const QString body = content.getObjectText(QStringLiteral("body"));
    DocContainer *container = m_docManager ? m_docManager->findDocContainer(docId) : nullptr;
    const std::shared_ptr<DocItem> item = container ? container->docItem() : nullptr;
    if (!item || item->docType() != 5) {
        return;
    }
    if (auto *web = qobject_cast<WebPPTAdapter *>(item->adapter())) {
        web->forwardDocSendMessage(message, body);
    }
}

void TeacherClassBoard::showDocumentCursor(int type, int x, int y, int w, int h, const QString &uid,
                                           const QString &name, bool local)
{
    if (!m_activeSlideAdapter) {
        return;
    }
    m_applyingMouseEvent = true;
    m_activeSlideAdapter->dispatchMouseEvent(uid, name, type, x, y, w, h, local);
    m_applyingMouseEvent = false;
}

void TeacherClassBoard::onSlideMouseMove(int type, QPoint point, QSize rect)
{
    // A teacher's documents are always synchronised; a replayed pointer is not
    // sent out again.
    if (!mClassController || m_applyingMouseEvent) {
        return;
    }
    const User *user = currentUser();
    const QString id = user ? user->id() : QString();
    const QString name = user ? user->name() : QString();
    if (!mClassController->isLargeClassTeacher()) {
        ClassBoardCommands::sendMouseEvent(type, point.x(), point.y(), rect.width(), rect.height(), name, id,
                                           QString());
    }
    showDocumentCursor(type, point.x(), point.y(), rect.width(), rect.height(), id, name, true);
}

void TeacherClassBoard::onRecievedSyncStateRequest(const QString &request, const QString &version)
{
    // Another version is only noted: whoever asks still gets the timer's state.
    if (version != commandVersion) {
        qInfo() << "timer command protocal version not match";
    }
    JsonReader reader(request);
    qInfo().noquote() << "on recived sync state request, msg=" + request;
    if (reader.getString(QStringLiteral("cmd")) == QLatin1String("sync")) {
        handleSyncStateCommand(request);
    }
}

void TeacherClassBoard::handleSyncStateCommand(const QString &msg)
{
    qInfo().noquote() << "TeacherClassBoard::handleSyncStateCommand: " + msg;
    JsonReader reader(msg);
    QString requester = reader.getString(QStringLiteral("from"));
    if (requester.isEmpty()) {
        requester = reader.getString(QStringLiteral("userid"));
    }
    if (!mTimerDialog) {
        if (TimerSession *timers = TimerSession::instance()) {
            timers->sendClose(0, requester);
        }
        qInfo() << "TeacherClassBoard::handleSyncStateCommand: no timer is running!";
        return;
    }
    if (!requester.isEmpty()) {
        syncTimerToUser(requester);
    }
}

void TeacherClassBoard::onRecievedResponderCmd(const QString &command, const QString &version)
{
    qInfo().noquote() << "TeacherClassBoard::onRecievedResponderCmd:" + command;
    if (version != commandVersion) {
        qInfo() << "--responder command protocal version not match";
        return;
    }
    if (!m_responder) {
        return;
    }
    m_responder->processMessage(command);
}
