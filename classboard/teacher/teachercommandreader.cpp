/*
 * Takes the texts that arrive for the teacher's board and turns them into calls on the board or on
 * objects it holds. The three receive methods are the entry points: document and sync texts are
 * parsed there and matched by "cmd", while responder texts are passed on unparsed. A handler reads
 * its fields from the reader its caller made, and those that need a document or a seat drop the
 * command when it cannot be found. The class keeps no state beyond the reference to the board.
 * Document commands reach the plugin context after their handler has run.
 */
#include "classboard/teacher/teachercommandreader.h"

#include "classboard/teacher/teacherclassboard.h"

#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/web/webpptadapter.h"
#include "foundation/jsonreader.h"
#include "im/timersession.h"
#include "model/clientcontext.h"
#include "model/plugincontext.h"
#include "model/user.h"
#include "preview/videoholder.h"
#include "widgets/confirmdialog.h"

#include <QLabel>
#include <QPointer>
#include <QtDebug>

namespace {

// Every family of received class commands speaks this version.
const QLatin1String commandVersion("1.0");

// A one-button tip whose text is shown as it is: names come from peers and
// must never be rendered as markup.
void popPlainTip(const QString &text)
{
    qInfo().noquote() << "popTipDialog:" << text;
    // exec() runs an event loop of its own in which the dialog can be deleted. The QPointer then
    // turns null, and the check after exec() skips deleteLater().
    QPointer<ConfirmDialog> dialog = ConfirmDialog::create(nullptr, 1, true);
    if (!dialog) {
        return;
    }
    dialog->setText(text);
    // The label is switched to plain text and given the text again, so a name such as "<b>Ann</b>"
    // shows its tags as typed. A dialog without a QLabel named "text" keeps what setText() made of
    // it.
    if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("text"))) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    }
    dialog->exec();
    if (dialog) {
        dialog->deleteLater();
    }
}

using Handler = void (TeacherCommandReader::*)(const QString &, JsonReader &);

} // namespace

TeacherCommandReader::TeacherCommandReader(TeacherClassBoard &board)
    : m_board(board)
{
}

void TeacherCommandReader::receiveDocCommand(const QString &command, const QString &version)
{
    // The comparison is exact: a version of "1.1" or an empty one ends here, before the handlers
    // and the plugin context.
    if (version != commandVersion) {
        qInfo() << "online document command protocal version not match";
        return;
    }
    // Maps each "cmd" to its method. A new command needs one row here and a method with the
    // Handler signature.
    static const struct
    {
        const char *cmd;
        Handler handler;
    } handlers[] = {
        {"mouseEvent", &TeacherCommandReader::replayPointer},
        {"authorizeDocOperationAck", &TeacherCommandReader::readDocOperationAck},
        {"feedbackAVDocProgress", &TeacherCommandReader::showPlayerProgress},
        {"requestDocSync", &TeacherCommandReader::syncDocument},
        {"docSendMessage", &TeacherCommandReader::forwardPageMessage},
    };
    JsonReader reader(command);
    qInfo().noquote() << "on recived online document command, msg=" + command;
    const QString cmd = reader.getString(QStringLiteral("cmd"));
    for (const auto &entry : handlers) {
        if (cmd == QLatin1String(entry.cmd)) {
            (this->*entry.handler)(command, reader);
            break;
        }
    }
    // The board, and this reader with it, may be gone after a modal tip; the
    // plugin context is not.
    if (ClientContext *context = ClientContext::instance()) {
        if (PluginContext *plugin = context->pluginContext()) {
            plugin->sendDocMessage(command, version);
        }
    }
}

void TeacherCommandReader::replayPointer(const QString &, JsonReader &reader)
{
    const QString name = reader.getString(QStringLiteral("name"));
    const QString uid = reader.getString(QStringLiteral("uid"));
    // A number missing from the command counts as 0. The position is passed on together with w and
    // h and is not scaled here.
    const int h = reader.getInt(QStringLiteral("h"), 0);
    const int w = reader.getInt(QStringLiteral("w"), 0);
    const int y = reader.getInt(QStringLiteral("y"), 0);
    const int x = reader.getInt(QStringLiteral("x"), 0);
    const int type = reader.getInt(QStringLiteral("type"), 0);
    m_board.showDocumentCursor(type, x, y, w, h, uid, name, false);
}

void TeacherCommandReader::readDocOperationAck(const QString &, JsonReader &reader)
{
    const int result = reader.getInt(QStringLiteral("result"), 0);
    // Any result but 0 is signalled as true; a missing one reads as 0 and so as false.
    emit m_board.signal_authorizeDocOperationResult(reader.getString(QStringLiteral("uid")), 0, result != 0);
}

void TeacherCommandReader::syncDocument(const QString &command, JsonReader &reader)
{
    qInfo().noquote() << "TeacherClassBoard::handleRequestDocSyncCommand: " + command;
    MutiDocManager *documents = m_board.docManager();
    // Without a document manager the container stays null, so both cases end in the same early
    // return below.
    DocContainer *container =
        documents ? documents->findDocContainer(reader.getString(QStringLiteral("docID"))) : nullptr;
    if (!container || !container->docItem()) {
        qInfo() << " -- doc has removed";
        return;
    }
    const QString from = reader.getString(QStringLiteral("from"));
    // The answer goes to the asking user, so a request without a sender has nobody to go to.
    if (from.isEmpty()) {
        return;
    }
    const QString aspects = reader.getString(QStringLiteral("aspects"));
    qInfo().noquote() << " -- synchronize " + aspects + " to: " + from;
    container->docItem()->sync(aspects, from);
}

// Shows the teacher where a student's player stands, in a modal tip. The tip must stay the last
// step: other events run while it is open, and the holder, the user or the board may be gone when
// it closes.
void TeacherCommandReader::showPlayerProgress(const QString &command, JsonReader &reader)
{
    qInfo().noquote() << "TeacherClassBoard::handleAVDocProgressFeedbackCommand: " + command;
    MutiDocManager *documents = m_board.docManager();
    DocContainer *container =
        documents ? documents->findDocContainer(reader.getString(QStringLiteral("docID"))) : nullptr;
    // The container only serves to drop reports about a document the manager no longer has;
    // nothing is read from it.
    if (!container) {
        qInfo() << " -- doc has removed";
        return;
    }
    const QString from = reader.getString(QStringLiteral("from"));
    const int position = reader.getInt(QStringLiteral("position"), 0);
    qInfo().noquote() << "-- fromUserId=" + from + ", position=" + QString::number(position);
    // Seats are searched first and floating holders only when no seat matches. With neither there
    // is no tip.
    VideoHolder *holder = m_board.findSeat(from, 3);
    if (!holder) {
        holder = m_board.findFloatVideoHolder(from, 3);
    }
    if (!holder) {
        return;
    }
    const User *user = holder->user();
    // The position is split as seconds: 125 gives 125 / 60 = 2 and 125 % 60 = 5, shown as "02 :
    // 05". There are no hours, so from 6000 on the minutes take three digits.
    const QString time = QString::asprintf("%02d : %02d", position / 60, position % 60);
    // One arg() call fills both places in a single pass, so a "%2" inside a name stays as it is. A
    // holder without a user gives an empty name.
    popPlainTip(QStringLiteral("%1: %2").arg(user ? user->name() : QString(), time));
}

void TeacherCommandReader::forwardPageMessage(const QString &command, JsonReader &reader)
{
    qInfo().noquote() << "TeacherClassBoard::handleDocSendMessageCommand:" + command;
    const QString contentText = reader.getObjectText(QStringLiteral("content"));
    const QString docId = reader.getString(QStringLiteral("docID"));
    // The content is an object nested in the command, so it is taken out as text and parsed by a
    // second reader. Both of its keys must be present, even if their values are empty.
    JsonReader content(contentText);
    if (!content.contains(QStringLiteral("msg")) || !content.contains(QStringLiteral("body")) || docId.isEmpty()) {
        return;
    }
    const QString message = content.getString(QStringLiteral("msg"));
    const QString body = content.getObjectText(QStringLiteral("body"));
    MutiDocManager *documents = m_board.docManager();
    DocContainer *container = documents ? documents->findDocContainer(docId) : nullptr;
    // This local shared_ptr keeps the item alive while its adapter is in use below.
    const std::shared_ptr<DocItem> item = container ? container->docItem() : nullptr;
    if (!item || item->docType() != 5) {
        return;
    }
    // qobject_cast gives null for a missing adapter or one of another class, and the message is
    // then dropped.
    if (auto *web = qobject_cast<WebPPTAdapter *>(item->adapter())) {
        web->forwardDocSendMessage(message, body);
    }
}

void TeacherCommandReader::receiveSyncStateRequest(const QString &request, const QString &version)
{
    if (version != commandVersion) {
        qInfo() << "timer command protocal version not match";
    }
    JsonReader reader(request);
    qInfo().noquote() << "on recived sync state request, msg=" + request;
    // Any other "cmd" is logged above and otherwise ignored.
    if (reader.getString(QStringLiteral("cmd")) == QLatin1String("sync")) {
        syncTimer(request, reader);
    }
}

void TeacherCommandReader::syncTimer(const QString &command, JsonReader &reader)
{
    qInfo().noquote() << "TeacherClassBoard::handleSyncStateCommand: " + command;
    QString requester = reader.getString(QStringLiteral("from"));
    // "userid" is read only when "from" is missing or empty.
    if (requester.isEmpty()) {
        requester = reader.getString(QStringLiteral("userid"));
    }
    // The board's dialog stands for a running timer; without it the reply is a close and
    // syncTimerToUser() is not reached.
    if (!m_board.mTimerDialog) {
        if (TimerSession *timers = TimerSession::instance()) {
            timers->sendClose(0, requester);
        }
        qInfo() << "TeacherClassBoard::handleSyncStateCommand: no timer is running!";
        return;
    }
    if (!requester.isEmpty()) {
        m_board.syncTimerToUser(requester);
    }
}

void TeacherCommandReader::receiveResponderCommand(const QString &command, const QString &version)
{
    qInfo().noquote() << "TeacherClassBoard::onRecievedResponderCmd:" + command;
    if (version != commandVersion) {
        qInfo() << "--responder command protocal version not match";
        return;
    }
    // Without a responder the answer is dropped, not kept for a later one.
    if (!m_board.m_responder) {
        return;
    }
    m_board.m_responder->processMessage(command);
}
