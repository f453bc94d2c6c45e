/*
 * Carries the messages of a class between the client and the channel. open connects the channel's
 * signals, join announces the member or saves the announcement, startSession and enableSend
 * release what was held back, and leave clears the state before close disconnects. Commands are
 * built as JSON text and go out through sendToChannel, at once or later from pendingMessages.
 * Incoming text is parsed once the session has started, turned into a signal by its api and then
 * handed to the stream hooks; award notices arrive separately as control messages and are checked
 * before they are announced.
 */
#include "im/defaultimsession.h"

#include "foundation/jsonreader.h"
#include "foundation/jsonwriter.h"
#include "foundation/textutils.h"
#include "im/imstreamhooks.h"
#include "im/msgchannelmanager.h"
#include "im/onlinedocsession.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "report/reportcatalogue.h"

#include <QDebug>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

// The session constructed last, not owned; null when that one is gone.
DefaultImSession *s_session = nullptr;

MsgChannelManager *channel()
{
    return MsgChannelManager::instance();
}

} // namespace

DefaultImSession::DefaultImSession()
{
    s_session = this;
}

DefaultImSession::~DefaultImSession()
{
    // A newer session may already have taken the pointer, and destroying the older one must not
    // clear it.
    if (s_session == this) {
        s_session = nullptr;
    }
}

DefaultImSession *DefaultImSession::instance()
{
    return s_session;
}

// Chooses the addressee of presence messages. A member who is not the teacher gets the teacher's
// id in mode 3, and in mode 4 only when smallClassMode is "partial". Otherwise, and for the
// teacher in any mode, the target is empty and names no single member.
QString DefaultImSession::joinTarget() const
{
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (!entry) {
        return QString();
    }
    const User *user = context->currentUser();
    if (user && user->isTeacher()) {
        return QString();
    }
    const int mode = context->classMode();
    if (mode == 3 || (mode == 4 && currentContextConfig("smallClassMode") == QLatin1String("partial"))) {
        return entry->teacherId();
    }
    return QString();
}

// Builds three messages from the joined member's fields: the full join (service and canTalk), the
// joinAck (service without canTalk) and the rejoin, which carries "for" instead of the services.
// withCanTalk has no effect unless withService is set.
QString DefaultImSession::buildPresence(const char *api, bool withService, bool withCanTalk) const
{
    OrderedJsonWriter message;
    message.string("api", QLatin1String(api))
        .string("actorId", m_actorId)
        .string("actorName", m_actorName)
        .string("actorType", m_actorType)
        .string("appId", m_appId)
        .string("roomId", m_roomId);
    if (withService) {
        ClientContext *context = ClientContext::instance();
        message.string("streamService", context ? context->streamService() : QString())
            .string("supportStreamServices", context ? context->supportedStreamServices() : QString());
        if (withCanTalk) {
            message.number("canTalk", 1);
        }
        message.string("clientType", QStringLiteral("windows"));
    } else {
        message.string("for", QStringLiteral("rejoin"));
    }
    return message.number("version", 1).object();
}

void DefaultImSession::open(const QString &configJson)
{
    // A second open would connect the same slots again, and each channel message would then be
    // handled twice.
    if (opened) {
        qDebug() << "--session has opened";
        return;
    }
    qDebug().noquote() << "DefaultImSession::open:" + configJson;
    connect(channel(), &MsgChannelManager::streamComming, this, &DefaultImSession::messageReceived);
    connect(channel(), &MsgChannelManager::controlMessageReceived, this, &DefaultImSession::onControlMessageReceived);
    opened = true;
    // Read once here, so a changed setting takes effect with the next open.
    debugLogEnabled = currentContextConfig("enableDebugLog") == QLatin1String("true");
}

void DefaultImSession::close()
{
    // Has to come while opened is still true, because sendToChannel drops messages of a closed
    // session and the goodbye would be lost.
    leave();
    disconnect(channel(), &MsgChannelManager::streamComming, this, &DefaultImSession::messageReceived);
    disconnect(channel(), &MsgChannelManager::controlMessageReceived, this,
               &DefaultImSession::onControlMessageReceived);
    opened = false;
}

// True means the member was registered here, not that the announcement went out. It may be waiting
// in savedJoin, and for an experience lesson or without a current class it is neither sent nor
// saved, though signal_joined is emitted all the same.
bool DefaultImSession::join(const QString &actorId, const QString &actorName, const QString &actorType,
                            const QString &appId, const QString &roomId)
{
    if (!opened) {
        qDebug() << "DefaultImSession::join: session is not open";
        return false;
    }
    if (hasSavedJoin()) {
        qDebug() << "DefaultImSession::join: session have joined";
        return false;
    }
    streamSessionEnabled = currentContextConfig("streamSessionEnabledAfterJoinClass") == QLatin1String("true");
    // buildPresence reads the member from the session's fields and not from these arguments, so
    // the base's join has to run first.
    ImSession::join(actorId, actorName, actorType, appId, roomId);
    const QString message = buildPresence("join", true, true);
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (entry && !entry->isExperienceLesson()) {
        // Both conditions are needed to send at once. If the session has not started, or the
        // setting holds the stream session back, the text waits for the next flushPendingMessages.
        if (started && streamSessionEnabled) {
            const QString target = joinTarget();
            sendToChannel(message, target, true);
            qDebug().noquote() << "DefaultImSession::join:" + message;
        } else {
            savedJoin = message;
        }
    }
    emit signal_joined(roomId);
    return true;
}

bool DefaultImSession::rejoin(const QString &targetUserId)
{
    if (!opened) {
        qDebug() << "DefaultImSession::rejoin: session is not open";
        return false;
    }
    if (!hasSavedJoin()) {
        qDebug() << "DefaultImSession::rejoin: session have not joined";
        return false;
    }
    if (!isPartialMode()) {
        return false;
    }
    // The "for" value of this message is "rejoin". onJoinMessage singles out only "reset", so a
    // client running this code handles it as an ordinary join.
    const QString message = buildPresence("join", false, false);
    sendToChannel(message, targetUserId, true);
    qDebug().noquote() << "DefaultImSession::rejoin:" + message + ", target:" + targetUserId;
    return true;
}

// Emits signal_left on each path, so a caller waiting for it is answered even when the session was
// closed or had no join; the room id is empty in those cases.
void DefaultImSession::leave()
{
    qDebug() << "DefaultImSession::leave";
    if (!opened) {
        qDebug() << "--session is not open";
        emit signal_left(QString());
        return;
    }
    if (!hasSavedJoin()) {
        qDebug() << "--session has left";
        emit signal_left(QString());
        return;
    }
    if (ImStreamHooks *stream = ImStreamHooks::current()) {
        stream->resetStreams();
    }
    bool leaveSent = false;
    // The goodbye takes its ids from the join's fields, so it must be built and sent before they
    // are cleared below.
    if (isPartialMode()) {
        const QString message = OrderedJsonWriter()
                                    .string("api", QStringLiteral("leave"))
                                    .string("actorId", m_actorId)
                                    .string("appId", m_appId)
                                    .string("roomId", m_roomId)
                                    .number("version", 1)
                                    .string("actorType", m_actorType)
                                    .object();
        const QString target = joinTarget();
        sendToChannel(message, target, true);
        qDebug().noquote() << "DefaultImSession::send leave msg: " + message + ",targetid:" + target;
        leaveSent = true;
    }
    // The state is reset ahead of the nested event loop further down. Messages delivered while
    // that loop runs find started false, so they are not processed as class commands or awards.
    savedJoin.clear();
    started = false;
    streamSessionEnabled = false;
    sendEnabled = false;
    receivingStopped = false;
    // Copied before clearJoinTexts so that signal_left can still name the room.
    const QString roomId = m_roomId;
    clearJoinTexts();
    savedStates.clear();
    pendingMessages.clear();
    if (leaveSent) {
        // The channel page needs the event loop to hand the goodbye over
        // before the caller goes on (and perhaps closes the page).
        QEventLoop loop;
        QTimer::singleShot(leaveDrainMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    emit signal_left(roomId);
}

// Switches both sending and the answers to other members' joins, replacing the value join read
// from the settings. In partial mode the flush runs for false too: a saved join still goes out
// then, but the queued messages stay.
void DefaultImSession::enableSend(bool on)
{
    qDebug() << "DefaultImSession::enableSend:" << on;
    if (!opened) {
        qDebug() << "--session is not open";
        return;
    }
    if (!hasSavedJoin()) {
        return;
    }
    streamSessionEnabled = on;
    sendEnabled = on;
    if (isPartialMode()) {
        flushPendingMessages();
    }
    if (ImStreamHooks *stream = ImStreamHooks::current()) {
        stream->resendStreamState(isPartialMode());
    }
}

void DefaultImSession::startSession()
{
    qDebug() << "DefaultImSession::startSession";
    if (!opened || started) {
        return;
    }
    started = true;
    if (isPartialMode()) {
        flushPendingMessages();
        // onJoinMessage sends no saved states to a joining member in mode 3, so they are sent here
        // when the session starts.
        if (currentContextClassMode(0) == 3) {
            sendToAllTargets(QString());
        }
    }
    if (ImStreamHooks *stream = ImStreamHooks::current()) {
        stream->resendStreamState(isPartialMode());
    }
    emit signal_sessionStarted();
}

// Sends what was held back in a fixed order: the member's own join, the document session's
// commands, then the queued messages in the order they were added. Receivers thus hear of the
// member before its commands.
void DefaultImSession::flushPendingMessages()
{
    if (!opened) {
        return;
    }
    const QString target = joinTarget();
    // The join does not depend on sendEnabled. Clearing it after sending keeps the next flush from
    // announcing the member again.
    if (!savedJoin.isEmpty()) {
        sendToChannel(savedJoin, target, true);
        qDebug().noquote() << "join:" + savedJoin;
        savedJoin.clear();
    }
    if (!sendEnabled) {
        return;
    }
    if (OnlineDocSession *docs = OnlineDocSession::instance()) {
        docs->flushPendingCommands();
    }
    // The queue is copied and emptied first, so a message queued while these are being sent goes
    // into the fresh list and waits for the next flush instead of changing the list under the
    // loop.
    const QList<ImMessage> pending = pendingMessages;
    pendingMessages.clear();
    for (const ImMessage &message : pending) {
        sendToChannel(message.first, message.second, true);
    }
}

// Keeps the target beside the text, since messages to different members share one queue. Callers
// check opened first, because the queue itself accepts text in any state and would carry it over
// to a later flush.
void DefaultImSession::sendOrQueue(const QString &message, const QString &target)
{
    if (canSend()) {
        sendToChannel(message, target, true);
    } else {
        pendingMessages.append(ImMessage(message, target));
    }
}

void DefaultImSession::setScribbleColor(const QString &target, QRgb color)
{
    if (!opened) {
        return;
    }
    sendOrQueue(OrderedJsonWriter()
                    .string("api", QStringLiteral("setScribbleColor"))
                    .number("color", quint32(color))
                    .number("version", 1)
                    .object(),
                target);
}

void DefaultImSession::setSlideVisible(bool visible)
{
    if (!opened) {
        return;
    }
    // The flag travels as a number, so hiding the slide gives
    // {"api":"setSlideVisible","visible":0}; the receiver takes anything but 0 as visible.
    sendOrQueue(QStringLiteral("{\"api\":\"setSlideVisible\",\"visible\":") + QString::number(visible ? 1 : 0) +
                    QLatin1Char('}'),
                QString());
}

void DefaultImSession::sendOnlineDocCmd(const QString &command, const QString &target)
{
    if (!opened) {
        return;
    }
    qDebug().noquote() << QStringLiteral("send online document command, cmd=%1, targetUserId=%2").arg(command, target);
    sendOrQueue(utility::makeApiCommand(QStringLiteral("onlineDoc"), command, QStringLiteral("1.0")), target);
}

void DefaultImSession::sendOnlineTestCmd(const QString &command, const QString &target)
{
    if (!opened) {
        return;
    }
    qDebug().noquote() << QStringLiteral("send online test command, cmd=%1, targetUserId=%2").arg(command, target);
    sendOrQueue(utility::makeApiCommand(QStringLiteral("onlineTest"), command, QStringLiteral("1.0")), target);
}

// Drops the message when the member has not joined or the session has not started; nothing is
// queued. With reliable false it goes out as a low-quality message of type "netquality".
void DefaultImSession::sendToUser(const QString &message, const QString &target, bool reliable)
{
    if (hasSavedJoin() && started) {
        sendToChannel(message, target, reliable);
    }
}

void DefaultImSession::sendMessage(const QString &message, const QString &target)
{
    if (!opened) {
        return;
    }
    if (canSend()) {
        sendToChannel(message, target, true);
    } else {
        queueMessage(ImMessage(message, target));
    }
}

void DefaultImSession::queueMessage(const ImMessage &message)
{
    pendingMessages.append(message);
}

void DefaultImSession::sendUserState(const QString &actorId, const QString &states, const QString &target)
{
    if (!opened || !isPartialMode()) {
        return;
    }
    const QString message = OrderedJsonWriter()
                                .string("api", QStringLiteral("userState"))
                                .string("actorId", actorId)
                                .raw("states", states)
                                .string("version", QStringLiteral("1.0"))
                                .object();
    qDebug().noquote() << "DefaultImSession::sendUserState:" + message;
    // In mode 3 an empty target is replaced by joinTarget, so a student's state goes to the
    // teacher, while the teacher's own stays without a single addressee. A target given by the
    // caller is kept.
    sendToChannel(message, target.isEmpty() && currentContextClassMode(0) == 3 ? joinTarget() : target, true);
}

void DefaultImSession::sendWorkingsapce(int width, int height)
{
    if (!opened) {
        return;
    }
    const QString message = OrderedJsonWriter()
                                .string("api", QStringLiteral("workingspace"))
                                .number("width", width)
                                .number("height", height)
                                .string("version", QStringLiteral("1.0"))
                                .object();
    // The fixed key keeps just the latest size: after 800 by 600 and then 1024 by 768, a member
    // who joins later is sent 1024 by 768. sendToAllTargets reads this copy, so it is stored even
    // when the message itself can be sent at once.
    savedStates.insert(QStringLiteral("workingspace"), message);
    if (isPartialMode()) {
        sendToChannel(message, QString(), true);
    } else {
        // Several sizes may wait in the queue; they go out in order, so the newest arrives last.
        queueMessage(ImMessage(message, QString()));
    }
}

// Consults neither opened nor started and never queues: the message goes straight to the channel
// in any state of the session.
void DefaultImSession::sendLowQualityMsg(const QString &type, const QString &message, const QString &target)
{
    channel()->sendLowQualityMsg(type, message, target);
}

void DefaultImSession::sendTimerCmd(const QString &command, const QString &target)
{
    // A timer command is dropped outside partial mode, unlike document and test commands, which
    // wait in the queue. Responder commands and state requests follow the same rule.
    if (!opened || !isPartialMode()) {
        return;
    }
    qDebug().noquote()
        << QStringLiteral("DefaultImSession::sendTimerCmd: cmd=%1, targetUserId=%2").arg(command, target);
    sendToChannel(utility::makeApiCommand(QStringLiteral("timer"), command, QStringLiteral("1.0")), target, true);
}

void DefaultImSession::sendResponderCmd(const QString &command, const QString &target)
{
    if (!opened || !isPartialMode()) {
        return;
    }
    qDebug().noquote()
        << QStringLiteral("DefaultImSession::sendResponderCmd: cmd=%1, targetUserId=%2").arg(command, target);
    sendToChannel(utility::makeApiCommand(QStringLiteral("responder"), command, QStringLiteral("1.0")), target, true);
}

void DefaultImSession::sendSyncStateRequest(const QString &command, const QString &target)
{
    if (!opened || !isPartialMode()) {
        return;
    }
    qDebug().noquote()
        << QStringLiteral("DefaultImSession::sendSyncStateRequest: cmd=%1, targetUserId=%2").arg(command, target);
    sendToChannel(utility::makeApiCommand(QStringLiteral("reqsyncstate"), command, QStringLiteral("1.0")), target,
                  true);
}

void DefaultImSession::sendLargeClassSignIn(const QString &teacherId, const QString &id, int duration)
{
    // Asks for a started session, not for partial mode as the timer and responder commands do.
    // Before the start the sign-in is dropped, not queued.
    if (!opened || !started) {
        return;
    }
    const QString command = OrderedJsonWriter()
                                .string("cmd", QStringLiteral("start"))
                                .string("id", id)
                                .string("teacherId", teacherId)
                                .number("duration", duration)
                                .object();
    const QString message = utility::makeApiCommand(QStringLiteral("signIn"), command, QStringLiteral("1.0"));
    qDebug().noquote() << "DefaultImSession::sendLargeClassSignIn: msg=" + message;
    sendToChannel(message, QString(), true);
}

// Sends each saved state to the one target given; the loop runs over the states, not over members.
void DefaultImSession::sendToAllTargets(const QString &target)
{
    for (const QString &message : qAsConst(savedStates)) {
        sendToChannel(message, target, true);
    }
}

// The last gate before the channel: whatever a caller has checked, nothing passes here while the
// session is closed.
void DefaultImSession::sendToChannel(const QString &message, const QString &target, bool reliable)
{
    if (!opened) {
        return;
    }
    if (reliable) {
        channel()->sendStreamMessage(message, target);
    } else {
        channel()->sendLowQualityMsg(QStringLiteral("netquality"), message, target);
    }
}

// Brings one member up to date: first the mute state from the stream hooks, which also learn
// whether the join was a reset, then the saved states.
void DefaultImSession::resendStatesTo(const QString &target, bool reset)
{
    if (ImStreamHooks *stream = ImStreamHooks::current()) {
        stream->resendMuteState(target, reset);
    }
    sendToAllTargets(target);
}

// Before the session starts, one kind of message counts: a teacher's join that names both an id
// and a stream service, so the client can adopt the service early. Everything else that arrives
// then is discarded, not kept for later.
void DefaultImSession::messageReceived(const QString &message)
{
    if (started) {
        // Processing comes first, so receivers of signal_messageReceived find the session and the
        // stream hooks already updated. The signal follows even when receivingStopped makes the
        // processing return early.
        processReceivedMessage(message);
        emit signal_messageReceived(message);
        return;
    }
    JsonReader reader(message);
    if (reader.getString(QStringLiteral("api")) != QLatin1String("join")) {
        return;
    }
    const QString actorType = reader.getString(QStringLiteral("actorType"));
    const QString actorId = reader.getString(QStringLiteral("actorId"));
    const QString service = reader.getString(QStringLiteral("streamService"));
    if (actorType == QLatin1String("teacher") && !actorId.isEmpty() && !service.isEmpty()) {
        emit signal_streamServiceSync(actorId, service);
    }
}

void DefaultImSession::processReceivedMessage(const QString &message)
{
    if (receivingStopped || !started) {
        return;
    }
    // Parsed once for this session and the stream session.
    const QJsonObject object = JsonReader::parse(message);
    JsonReader reader(object);
    const QString api = reader.getString(QStringLiteral("api"));
    // Quality messages are logged only when enableDebugLog was "true" at open.
    if (api != QLatin1String("updateStreamQuality") || debugLogEnabled) {
        qDebug().noquote() << "DefaultImSession::processReceivedMessage:" + message;
    }
    const QString kCommand = QStringLiteral("command");
    const QString kVersion = QStringLiteral("version");
    if (api == QLatin1String("join")) {
        onJoinMessage(message);
    } else if (api == QLatin1String("leave")) {
        onLeaveMessage(message);
    } else if (api == QLatin1String("joinAck")) {
        emit signal_userJoinedAck(message);
    } else if (api == QLatin1String("setScribbleColor")) {
        emit signal_onSetScribbleColor(reader.getUInt(QStringLiteral("color")));
    } else if (api == QLatin1String("setSlideVisible")) {
        emit signal_onSetSlideVisible(reader.getInt(QStringLiteral("visible"), 0) != 0);
    } else if (api == QLatin1String("workingspace")) {
        const int width = reader.getInt(QStringLiteral("width"), 0);
        emit signal_workingSpace(width, reader.getInt(QStringLiteral("height"), 0));
    } else if (api == QLatin1String("userState")) {
        const QString actorId = reader.getString(QStringLiteral("actorId"));
        emit signal_onReceivedUserState(actorId, reader.getString(QStringLiteral("states")));
    } else {
        using CommandSignal = void (ImSession::*)(const QString &, const QString &);
        // Apis that carry just a command and a version share this table, built once on first use.
        // A further api of that shape needs a signal and one entry: "dice", for example, leads to
        // signal_onRecievedDiceCmd.
        static const QHash<QString, CommandSignal> commands = {
            {QStringLiteral("onlineDoc"), &ImSession::signal_onRecivedOnlineDocCmd},
            {QStringLiteral("onlineTest"), &ImSession::signal_onRecivedOnlineTestCmd},
            {QStringLiteral("timer"), &ImSession::signal_onRecievedTimerCmd},
            {QStringLiteral("reqsyncstate"), &ImSession::signal_onRecievedSyncStateRequest},
            {QStringLiteral("responder"), &ImSession::signal_onRecievedResponderCmd},
            {QStringLiteral("signIn"), &ImSession::signal_largeClassSignIn},
            {QStringLiteral("dice"), &ImSession::signal_onRecievedDiceCmd},
        };
        const auto it = commands.constFind(api);
        if (it != commands.constEnd()) {
            const QString command = reader.getString(kCommand);
            emit(this->*it.value())(command, reader.getString(kVersion));
        }
    }
    // The hooks receive every message that gets this far, including those handled above and apis
    // unknown to the table. For a join or leave their userJoined or userLeft call has therefore
    // come before this one.
    if (ImStreamHooks *stream = ImStreamHooks::current()) {
        stream->onParsedMessage(message, object);
    }
}

// Records a teacher as online, answers the newcomer while the stream session is enabled, and then
// announces the join. The announcement and the report do not depend on that setting.
void DefaultImSession::onJoinMessage(const QString &message)
{
    JsonReader reader(message);
    const QString senderId = reader.getString(QStringLiteral("actorId"));
    const QString senderType = reader.getString(QStringLiteral("actorType"));
    const bool reset = reader.getString(QStringLiteral("for")) == QLatin1String("reset");
    const bool teacher = senderType == QLatin1String("teacher");
    ClientContext *context = ClientContext::instance();
    if (teacher && context) {
        context->setTeacherOnline(true, QString());
    }
    if (streamSessionEnabled) {
        const int mode = currentContextClassMode(0);
        // A teacher's join is not acknowledged in modes 3 and 1000. Together with the next
        // condition, a student joining in mode 3 gets a joinAck but no states, while a teacher
        // joining in mode 4 gets both.
        if (!(teacher && (mode == 3 || mode == 1000))) {
            sendToChannel(buildPresence("joinAck", true, false), senderId, true);
        }
        if (mode != 3) {
            resendStatesTo(senderId, reset);
        }
        if (ImStreamHooks *stream = ImStreamHooks::current()) {
            stream->userJoined(senderId, senderType);
        }
    }
    emit signal_userJoined(message);
    reportChannelMsgRecv(QStringLiteral("join"), senderId,
                         QStringLiteral("user-") + senderId + (reset ? QStringLiteral(",reset") : QString()));
}

// Not tied to streamSessionEnabled, unlike the answers to a join: a member's departure reaches the
// stream hooks even while joins go unanswered.
void DefaultImSession::onLeaveMessage(const QString &message)
{
    JsonReader reader(message);
    const QString actorId = reader.getString(QStringLiteral("actorId"));
    const QString actorType = reader.getString(QStringLiteral("actorType"));
    ClientContext *context = ClientContext::instance();
    if (actorType == QLatin1String("teacher") && context) {
        context->setTeacherOnline(false, QStringLiteral("logout"));
    }
    if (ImStreamHooks *stream = ImStreamHooks::current()) {
        stream->userLeft(actorId);
    }
    emit signal_userLeft(message);
    reportChannelMsgRecv(QStringLiteral("leave"), actorId, QStringLiteral("user-") + actorId);
}

namespace {

// What one award notice of the room may hold. A reward gives a few stars at
// a time (the teacher's choice goes up to 5), a student's and the class's
// counts grow by those over a lesson, and the notice names the students of
// one small class: anything beyond is no award of this class.
constexpr int kMostStarsAtOnce = 100;
constexpr int kMostStarsInClass = 100000;
constexpr int kMostRewardedAtOnce = 1000;

// currentcnt is the number of stars given now and rcnt the student's count, which feeds the table
// and the score. allrcnt is checked and logged but not passed on.
struct AwardEntry
{
    QString targetId;
    int rcnt = 0;
    int allrcnt = 0;
    int currentcnt = 0;
};

// The entries of an award notice ({"data": [{targetid, rcnt, allrcnt,
// currentcnt}]}); false with the reason when a count is negative or beyond
// what a class gives.
bool readAward(const QString &message, QList<AwardEntry> *entries, QString *reason)
{
    JsonReader reader(message);
    const QVariantList data = reader.getVariantList(QStringLiteral("data"));
    if (data.size() > kMostRewardedAtOnce) {
        *reason = QStringLiteral("%1 students in one award").arg(data.size());
        return false;
    }
    for (const QVariant &element : data) {
        // An element that is not an object is skipped and does not refuse the notice.
        if (element.type() != QVariant::Map) {
            continue;
        }
        const QJsonObject object = QJsonObject::fromVariantMap(element.toMap());
        JsonReader item(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        AwardEntry entry;
        entry.targetId = item.getString(QStringLiteral("targetid"));
        entry.rcnt = item.getInt(QStringLiteral("rcnt"), 0);
        entry.allrcnt = item.getInt(QStringLiteral("allrcnt"), 0);
        entry.currentcnt = item.getInt(QStringLiteral("currentcnt"), 0);
        // The limits themselves still pass: 100 stars at once are accepted, 101 are not. Counts of
        // 5 now, 40 for the student and 900 for the class go through, while a single negative
        // count refuses the whole notice.
        if (entry.rcnt < 0 || entry.allrcnt < 0 || entry.currentcnt < 0 || entry.currentcnt > kMostStarsAtOnce ||
            entry.rcnt > kMostStarsInClass || entry.allrcnt > kMostStarsInClass) {
            *reason = QStringLiteral("counts %1, %2, %3 for %4")
                          .arg(entry.currentcnt)
                          .arg(entry.rcnt)
                          .arg(entry.allrcnt)
                          .arg(utility::cutForLog(entry.targetId));
            return false;
        }
        // Entries ahead of a bad one are already in the list when the function returns false, so
        // the caller must not use the list then.
        entries->append(entry);
    }
    return true;
}

} // namespace

void DefaultImSession::onControlMessageReceived(int type, const QString &message)
{
    if (!started) {
        return;
    }
    qDebug().noquote() << "DefaultImSession::onControlMessageReceived:" + message;
    if (ImStreamHooks *stream = ImStreamHooks::current()) {
        stream->onControlMessage(type, message);
    }
    // The stream hooks get each control type; from here on only type 2, the award notice, is
    // handled.
    if (type != 2) {
        return;
    }
    QList<AwardEntry> entries;
    QString reason;
    // The whole notice is read before the first signal, so a bad entry in the middle cannot leave
    // some students updated and others not.
    if (!readAward(message, &entries, &reason)) {
        qWarning().noquote() << QStringLiteral("DefaultImSession::onControlMessageReceived: refused an award notice "
                                               "with ") +
                                    reason;
        return;
    }
    QHash<QString, int> table;
    QList<QString> ids;
    int award = 0;
    for (const AwardEntry &entry : qAsConst(entries)) {
        qDebug().noquote().nospace() << "DefaultImSession::Reward,targetid=" << entry.targetId
                                     << ",allcnt=" << entry.allrcnt << ",rcnt=" << entry.rcnt;
        ids.append(entry.targetId);
        // If a student appears twice, the table keeps the later count while ids lists the student
        // both times.
        table.insert(entry.targetId, entry.rcnt);
        emit signal_rewardCountChanged(entry.targetId, entry.currentcnt, entry.rcnt);
        // An entry without an id still goes into the table and the list, but there is no student
        // whose score could be updated.
        if (!entry.targetId.isEmpty()) {
            emit NotificationCenter::instance()->signal_studentRankUpdatedScore(entry.targetId, entry.rcnt);
        }
        // One number stands for the whole notice, and the last entry decides it: entries with 3
        // and then 5 stars give 5.
        award = entry.currentcnt;
    }
    // Sent once after the single students' signals. A notice without usable entries still gets
    // here, with an empty table and an award of 0.
    emit signal_classRewardCountChanged(table, ids, award);
}
