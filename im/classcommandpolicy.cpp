#include "im/classcommandpolicy.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "foundation/textutils.h"
#include "model/streammessagecache.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject parsedObject(const QString &text, bool *ok = nullptr)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (ok) {
        *ok = error.error == QJsonParseError::NoError && document.isObject();
    }
    return document.object();
}

QString textOf(const QJsonValue &value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        return QString::number(qint64(value.toDouble()));
    }
    return QString();
}

// The command inside a "userState" message: its states are an object, or
// the object as JSON text.
QString userStateCommand(const QJsonObject &message)
{
    const QJsonValue states = message.value(QStringLiteral("states"));
    const QJsonObject object = states.isObject() ? states.toObject() : parsedObject(states.toString());
    return object.value(QStringLiteral("cmd")).toString();
}

// The inner command of a tool's message: an object, or the object as JSON text.
QJsonObject toolCommand(const QJsonObject &message)
{
    const QJsonValue command = message.value(QStringLiteral("command"));
    return command.isObject() ? command.toObject() : parsedObject(command.toString());
}

// Whether the command of the tool (api) is a student's answer to the teacher:
// the responder's answer, the online test's report, the online test's
// message without a command, which goes to the teacher's test page as data,
// and a student's speaking time. The roll call, the dice and the timer have
// none (a student's request for the timer's state is "reqsyncstate"), nor
// has the star count, which only the teacher gives.
bool isToolAnswer(const QString &api, const QString &cmd)
{
    if (api == QLatin1String("responder")) {
        return cmd == QLatin1String("answer");
    }
    if (api == QLatin1String("onlineTest")) {
        return cmd == QLatin1String("report") || cmd.isEmpty();
    }
    if (api == QLatin1String("learningPerformance")) {
        return cmd == QLatin1String("setStudentTalkTime");
    }
    return false;
}

// The member an answer of the tool is given in, when it names one.
QString answeringMember(const QString &api, const QJsonObject &command)
{
    return textOf(
        command.value(api == QLatin1String("learningPerformance") ? QStringLiteral("whos") : QStringLiteral("userid")));
}

// The member a message of the member's own is about.
QString subjectOf(const QString &api, const QJsonObject &message)
{
    if (api == QLatin1String("notifyChangeStreamServiceAck")) {
        return textOf(message.value(QStringLiteral("fromActorId")));
    }
    if (api == QLatin1String("requestStreamGeometry")) {
        return textOf(message.value(QStringLiteral("from")));
    }
    return textOf(message.value(QStringLiteral("actorId")));
}

// The member a stream belongs to: the actor of the "addStream" that
// announced it, as this client kept it (received, or announced by this
// client, on its own or a member's behalf). Empty for a stream never announced.
QString streamOwner(const QString &url)
{
    const StreamMessageCache *cache = StreamMessageCache::instance();
    if (!cache || url.isEmpty()) {
        return QString();
    }
    QString announced = cache->receivedStreams.value(url);
    if (announced.isEmpty()) {
        announced = cache->ownStreams.value(url);
    }
    return announced.isEmpty() ? QString() : textOf(parsedObject(announced).value(QStringLiteral("actorId")));
}

} // namespace

ChannelSender ChannelSender::fromStamp(const QString &stampJson)
{
    if (stampJson.isEmpty()) {
        return {};
    }
    const QJsonObject stamp = parsedObject(stampJson);
    return {textOf(stamp.value(QStringLiteral("userid"))), textOf(stamp.value(QStringLiteral("role")))};
}

bool ChannelSender::hasRole(Role wanted) const
{
    // The page joins with the role's name; other clients with its number.
    switch (wanted) {
    case TeacherRole:
        return role == QLatin1String("teacher") || role == QLatin1String("1");
    case AssistantRole:
        return role == QLatin1String("assistant") || role == QLatin1String("3");
    }
    return false;
}

ClassCommandPolicy::ClassCommandPolicy(QObject *parent)
    : QObject(parent)
{}

ClassCommandPolicy::Rule ClassCommandPolicy::kindRule(const QString &kind)
{
    // Every command kind the client acts on, and who may give it. A kind not
    // listed carries nothing the client obeys.
    static const QHash<QString, Rule> table = {
        // The class notices: start and end of the class.
        {QStringLiteral("class"), Teacher},
        // Commands on another member's devices, streams, board and rights.
        {QStringLiteral("muteAudio"), Teacher},
        {QStringLiteral("muteVideo"), Teacher},
        {QStringLiteral("authorizeStream"), Teacher},
        {QStringLiteral("enableTalk"), Teacher},
        {QStringLiteral("pingStreamTalker"), Teacher},
        // The assistant asks the teacher for another stream service this way.
        {QStringLiteral("notifyChangeStreamService"), TeacherOrAssistant},
        {QStringLiteral("setScribbleColor"), Teacher},
        {QStringLiteral("setSlideVisible"), Teacher},
        {QStringLiteral("workingspace"), Teacher},
        {QStringLiteral("userState:authorize"), Teacher},
        {QStringLiteral("userState:sync"), Teacher},
        {QStringLiteral("userState:"), Teacher},
        // The room's award notices: only the teacher rewards.
        {QStringLiteral("award"), Teacher},
        {QStringLiteral("award_new"), Teacher},
        // Documents and pointer of the class board; a student's request for
        // the timer's state.
        {QStringLiteral("onlineDoc"), BoardCommand},
        {QStringLiteral("reqsyncstate"), BoardCommand},
        // The classroom tools, and the one-to-one lesson's stars and speaking
        // times: the teacher's, answered by the students.
        {QStringLiteral("learningPerformance"), ToolCommand},
        {QStringLiteral("onlineTest"), ToolCommand},
        {QStringLiteral("timer"), ToolCommand},
        {QStringLiteral("responder"), ToolCommand},
        {QStringLiteral("signIn"), ToolCommand},
        {QStringLiteral("dice"), ToolCommand},
        // A member's own presence, streams, devices and states.
        {QStringLiteral("join"), OwnMember},
        {QStringLiteral("joinAck"), OwnMember},
        {QStringLiteral("leave"), OwnMember},
        {QStringLiteral("addStream"), OwnMember},
        {QStringLiteral("updateStreamDeviceStatus"), OwnMember},
        {QStringLiteral("volumeIndication"), OwnMember},
        {QStringLiteral("rejectTalk"), OwnMember},
        {QStringLiteral("streamTalkerAck"), OwnMember},
        {QStringLiteral("checkDevices"), OwnMember},
        {QStringLiteral("notifyChangeStreamServiceAck"), OwnMember},
        {QStringLiteral("requestStreamGeometry"), OwnMember},
        {QStringLiteral("userState:handup"), OwnMember},
        {QStringLiteral("userState:authorizeAck"), OwnMember},
        // Commands on one stream, named by its url.
        {QStringLiteral("removeStream"), StreamOwner},
        {QStringLiteral("changeStream"), StreamOwner},
        {QStringLiteral("repushStream"), StreamOwner},
    };
    if (kind.startsWith(QLatin1String("userState:"))) {
        return table.value(kind, Teacher);
    }
    return table.value(kind, AnyMember);
}

bool ClassCommandPolicy::permits(const QString &mtype, const QString &message, const ChannelSender &sender)
{
    if (!sender.isStamped()) {
        if (!unauthenticatedLogged) {
            unauthenticatedLogged = true;
            qWarning("ClassCommandPolicy::permits: the channel is unauthenticated (messages without the "
                     "server's sender), every command is obeyed as it claims");
        }
        return true;
    }
    // The class notices and the room's award notices (also as held awards
    // sent in order) are the teacher's whatever they hold.
    if (mtype == QLatin1String("class") || mtype == QLatin1String("award") || mtype == QLatin1String("award_new")) {
        return isClassTeacher(sender) || refuse(sender, mtype, message);
    }
    if (!message.trimmed().startsWith(QLatin1Char('{'))) {
        // Plain text: no command of the client.
        return true;
    }
    bool ok = false;
    const QJsonObject object = parsedObject(message, &ok);
    if (!ok) {
        return refuse(sender, QStringLiteral("malformed"), message);
    }
    const QString api = object.value(QStringLiteral("api")).toString();
    const QString kind = api == QLatin1String("userState") ? api + QLatin1Char(':') + userStateCommand(object) : api;
    switch (kindRule(kind)) {
    case AnyMember:
        return true;
    case Teacher:
        return isClassTeacher(sender) || refuse(sender, kind, message);
    case TeacherOrAssistant:
        return isClassTeacher(sender) || sender.hasRole(ChannelSender::AssistantRole) || refuse(sender, kind, message);
    case BoardCommand: {
        const User *user = currentContextUser();
        const bool ownBoardIsTeachers = user && user->isTeacher();
        return ownBoardIsTeachers || isClassTeacher(sender) || sender.hasRole(ChannelSender::AssistantRole) ||
               refuse(sender, kind, message);
    }
    case OwnMember: {
        // Who claims to be the teacher must be the teacher; the teacher also
        // relays members' streams and states in their names (partial class).
        const bool claimsTeacher = object.value(QStringLiteral("actorType")).toString() == QLatin1String("teacher");
        return (subjectOf(api, object) == sender.userId && (!claimsTeacher || isClassTeacher(sender))) ||
               isClassTeacher(sender) || refuse(sender, kind, message);
    }
    case StreamOwner: {
        const QString owner = streamOwner(textOf(object.value(QStringLiteral("streamUrl"))));
        return (!owner.isEmpty() && owner == sender.userId) || isClassTeacher(sender) ||
               refuse(sender, kind, message);
    }
    case ToolCommand: {
        if (isClassTeacher(sender) || sender.hasRole(ChannelSender::AssistantRole)) {
            return true;
        }
        const QJsonObject command = toolCommand(object);
        const QString cmd = textOf(command.value(QStringLiteral("cmd")));
        const QString toolKind = api + QLatin1Char(':') + cmd;
        const User *user = currentContextUser();
        if (!user || !user->isTeacher() || !isToolAnswer(api, cmd)) {
            return refuse(sender, toolKind, message);
        }
        // An answer names its member, when it names one, as the sender.
        const QString answering = answeringMember(api, command);
        return answering.isEmpty() || answering == sender.userId || refuse(sender, toolKind, message);
    }
    }
    return true;
}

void ClassCommandPolicy::reset()
{
    loggedRefusals.clear();
    unauthenticatedLogged = false;
}

bool ClassCommandPolicy::isClassTeacher(const ChannelSender &sender) const
{
    const ClassEntry *entry = currentContextClass();
    const QString teacherId = entry ? entry->teacherId() : QString();
    return teacherId.isEmpty() ? sender.hasRole(ChannelSender::TeacherRole) : sender.userId == teacherId;
}

bool ClassCommandPolicy::refuse(const ChannelSender &sender, const QString &claimedKind, const QString &message)
{
    // The kind may be the sender's own text ("userState:<anything>").
    const QString kind = claimedKind.left(64);
    const QString key = sender.userId + QLatin1Char('\n') + kind;
    // Bounded: a sender has no more than a few dozen kinds to be refused.
    if (!loggedRefusals.contains(key) && loggedRefusals.size() < 4096) {
        loggedRefusals.insert(key);
        qWarning().noquote() << QStringLiteral("ClassCommandPolicy::permits: refused \"%1\" from %2 (role %3), "
                                               "further ones of this sender and kind unlogged: %4")
                                    .arg(kind, utility::cutForLog(sender.userId), sender.role.left(8),
                                         utility::cutForLog(message));
        emit commandRefused(sender.userId, kind);
    }
    return false;
}
