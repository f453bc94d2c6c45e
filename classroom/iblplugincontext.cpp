/*
 * Links the messaging and plugin events of an interactive class to the teacher's lesson board.
 * Room events come from the "OnlineMember" communicator, connected in the constructor, and text
 * messages from the IM session, connected once a stream session attaches; both end in slots here.
 * What is meant for the board goes through m_teacherBoard, which stays null until a teacher board
 * is set, so the forwarding methods test it and drop the call otherwise. Received lesson commands
 * leave as a signal instead, and outgoing ones are wrapped as JSON text by sendInteractiveCmd.
 */
#include "classroom/iblplugincontext.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/notificationcenter.h"
#include "classboard/teacher/teacherclassboard.h"
#include "model/user.h"
#include "classroom/ibl/iblovdocjssdk.h"
#include "classroom/ibl/iblteacherclassboard.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace {

// Gives one text form for a field that may hold any JSON type: {"a": 1} becomes {"a":1}, the
// string "x" becomes x without quotes, the number 12 becomes 12, and a missing field becomes an
// empty string.
QString jsonText(const QJsonValue &value)
{
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    return value.toVariant().toString();
}

// The cast gives null when the channel manager has no such communicator or one of another type, so
// callers test the result each time.
std::shared_ptr<OnlineListCommunicator> onlineMembers()
{
    return std::dynamic_pointer_cast<OnlineListCommunicator>(
        MsgChannelManager::instance()->communicator(QStringLiteral("OnlineMember")));
}

} // namespace

IBLPluginContext::IBLPluginContext()
{
    if (const auto communicator = onlineMembers()) {
        connect(communicator.get(), &OnlineListCommunicator::recvOnlineMembers, this,
                &IBLPluginContext::onRecvOnlineMembers);
        connect(communicator.get(), &OnlineListCommunicator::signal_StudentEnterRoom, this,
                &IBLPluginContext::onMemberEnterRoom);
        connect(communicator.get(), &OnlineListCommunicator::signal_StudentOffline, this,
                &IBLPluginContext::onMemberOffline);
    }
}

IBLPluginContext::~IBLPluginContext()
{
    // reset clears the pointer before it deletes the board, so a call to teacherClassBoard()
    // during the board's destruction gets null.
    m_teacherBoard.reset();
}

void IBLPluginContext::attachClassBoard(ClassBoard *board)
{
    PluginContext::attachClassBoard(board);
    // The cast also fails for a null board, so attaching null or another kind of board leaves an
    // existing IBL board in place.
    if (qobject_cast<TeacherClassBoard *>(board)) {
        setTeacherClassBoard(board);
    }
}

void IBLPluginContext::setTeacherClassBoard(ClassBoard *board)
{
    // The old board is destroyed before the new one is built, so two never listen to this context
    // at once.
    m_teacherBoard.reset();
    if (board) {
        m_teacherBoard = std::make_unique<IBLTeacherClassBoard>(this, board);
    }
}

IBLTeacherClassBoard *IBLPluginContext::teacherClassBoard() const
{
    return m_teacherBoard.get();
}

void IBLPluginContext::attachStreamSession(StreamSession *session)
{
    PluginContext::attachStreamSession(session);
    // A second connection would deliver each message twice. The flag is set only after a
    // connection was made, so a later session tries again when no IM session existed yet.
    if (!session || m_messagesConnected) {
        return;
    }
    if (DefaultImSession *im = DefaultImSession::instance()) {
        connect(im, &ImSession::signal_messageReceived, this, &IBLPluginContext::onMessageReceived);
        m_messagesConnected = true;
    }
}

void IBLPluginContext::onMessageReceived(const QString &message)
{
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    // Text that isn't a JSON object parses to an empty object, whose "api" is empty, so it is
    // dropped here too.
    if (object.value(QLatin1String("api")).toString() != QLatin1String("interactiveCmd")) {
        return;
    }
    emit signal_onRecivedInteractiveCmd(jsonText(object.value(QLatin1String("command"))),
                                        jsonText(object.value(QLatin1String("version"))));
}

void IBLPluginContext::sendInteractiveCmd(const QString &command, const QString &targetUserId)
{
    // The command goes in as it is, without quoting, so it must already be valid JSON text:
    // {"a":1} fits, a bare word would make the whole message unreadable to the receiver.
    const QString text =
        QStringLiteral("{\"api\":\"interactiveCmd\", \"command\": %1, \"version\": \"1.0\"}").arg(command);
    qInfo().noquote() << QStringLiteral("send interactive lesson command, cmd=%1, targetUserId=%2")
                             .arg(utility::cutForLog(command), targetUserId);
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendMessage(text, targetUserId);
    }
}

void IBLPluginContext::requestOnlineMembers()
{
    if (const auto communicator = onlineMembers()) {
        communicator->sendMemberListReq();
    }
}

void IBLPluginContext::onClassCommand(const QString &cmd, const QString &body)
{
    if (!m_teacherBoard) {
        return;
    }
    // A missing tid, or one sent as a string such as "5", becomes 0, because toInt converts only
    // numbers.
    const int tid = QJsonDocument::fromJson(body.toUtf8()).object().value(QLatin1String("tid")).toInt(0);
    if (cmd == QLatin1String("start.test")) {
        m_teacherBoard->startTest(tid);
    } else if (cmd == QLatin1String("stop.test")) {
        m_teacherBoard->stopTest(tid);
    }
}

void IBLPluginContext::joinClassRoom(const ClassEntry *currentClass)
{
    if (m_teacherBoard && currentClass) {
        m_teacherBoard->joinClassRoom(currentClass);
    }
}

void IBLPluginContext::checkRoomStatus(const ClassEntry *classEntry)
{
    if (!classEntry) {
        return;
    }
    if (classEntry->status() == ClassEntry::StatusOngoing) {
        emit NotificationCenter::instance()->signal_startClassReq(classEntry);
    } else {
        emit NotificationCenter::instance()->signal_classStatusUpdated(classEntry);
    }
}

void IBLPluginContext::onUserJoined(User *user)
{
    if (m_teacherBoard && user) {
        m_teacherBoard->onStudentJoined(user->id());
    }
}

void IBLPluginContext::classStarted(const ClassEntry *classEntry)
{
    if (m_teacherBoard) {
        m_teacherBoard->onClassStarted(classEntry);
    }
}

void IBLPluginContext::classStatusUpdated(const ClassEntry *) {}

void IBLPluginContext::sendDocMessage(const QString &command, const QString &)
{
    const QJsonObject object = QJsonDocument::fromJson(command.toUtf8()).object();
    if (object.value(QLatin1String("cmd")).toString() != QLatin1String("docSendMessage")) {
        return;
    }
    // jsonText lets the id be a number or a string: 12 and "12" both give 12.
    const QString docId = jsonText(object.value(QLatin1String("docID")));
    const QJsonValue contentValue = object.value(QLatin1String("content"));
    // The content may come as a nested object or as a string holding JSON, and both end as the
    // same object. Anything else gives an empty one, which the next check rejects.
    const QJsonObject content = contentValue.isObject()
                                    ? contentValue.toObject()
                                    : QJsonDocument::fromJson(contentValue.toString().toUtf8()).object();
    if (!content.contains(QLatin1String("msg")) || !content.contains(QLatin1String("body")) || docId.isEmpty() ||
        !m_teacherBoard) {
        return;
    }
    m_teacherBoard->onDocSendMessage(docId, jsonText(content.value(QLatin1String("msg"))),
                                     jsonText(content.value(QLatin1String("body"))));
}

OvDocJSSDK *IBLPluginContext::createDocJSSDK(QWebView *view, SlideAdapter *adapter)
{
    return new IBLOvDocJSSDK(this, view, adapter);
}

void IBLPluginContext::onRecvOnlineMembers(const QVector<OnlineMemberItem> &members)
{
    // The communicator is connected from construction on, so member events can arrive before a
    // teacher board exists.
    if (m_teacherBoard) {
        m_teacherBoard->onRecivedMemberList(members);
    }
}

void IBLPluginContext::onMemberEnterRoom(const OnlineMemberItem &member)
{
    if (m_teacherBoard) {
        m_teacherBoard->onMemberEnterRoom(member);
    }
}

void IBLPluginContext::onMemberOffline(const QString &uid, bool isLogout)
{
    if (m_teacherBoard) {
        m_teacherBoard->onMemberOffline(uid, isLogout);
    }
}
