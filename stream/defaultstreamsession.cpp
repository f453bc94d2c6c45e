/*
 * Turns calls about streams into JSON messages for the other members of a class. A typical call
 * checks that the IM session is open, builds its message, updates the shared StreamMessageCache
 * and passes the text to send, which lets it out while publishing is set. The map ownStreams in
 * that cache decides whether a stream counts as added, and adding, changing and removing work
 * against it. enterStreamRoom sets the publishing flag and resetStreams clears it, after the
 * removals have been announced.
 */
#include "stream/defaultstreamsession.h"

#include "foundation/clock.h"
#include "im/defaultimsession.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/streammessagecache.h"
#include "model/user.h"
#include "model/usermanager.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

// The instance is dereferenced without a check, so the cache must exist before the session's first
// use of it.
StreamMessageCache &cache()
{
    return *StreamMessageCache::instance();
}

DefaultImSession *im()
{
    return DefaultImSession::instance();
}

// Gives an empty id when there is no IM session, so that a message can be built without one.
QString ownActorId()
{
    return im() ? im()->actorId() : QString();
}

} // namespace

DefaultStreamSession::DefaultStreamSession(QObject *parent)
    : StreamSession(parent)
{}

DefaultStreamSession::~DefaultStreamSession() = default;

// The gate at the head of the sending operations. Once it has returned true, im() is not null, and
// the code after it calls through im() directly.
bool DefaultStreamSession::imOpened() const
{
    return im() && im()->isOpened();
}

// The log line comes before the checks, so its presence does not prove that the message left.
// pingStreamTalker and streamTalkerAck call the IM session themselves and therefore do not pass
// the publishing check made here.
void DefaultStreamSession::send(const char *logText, const QString &message, const QString &target, bool reliable)
{
    qDebug().noquote() << QLatin1String(logText) + message;
    if (publishing && im()) {
        im()->sendToUser(message, target, reliable);
    }
}

// Missing context or IM session yields empty fields rather than a failure. The text serves twice
// in addStream: it is cached under the stream's address and sent.
QString DefaultStreamSession::addStreamMessage(const QString &streamUrl, int streamType, int playMode) const
{
    ClientContext *context = ClientContext::instance();
    const QString service = context ? context->streamService() : QString();
    OrderedJsonWriter message = apiMessage("addStream");
    message.string("appId", im() ? im()->appId() : QString())
        .string("roomId", roomId)
        .string("actorId", ownActorId())
        .string("streamUrl", streamUrl)
        .numberString("streamType", streamType)
        .numberString("playMode", playMode)
        .string("actorType", im() ? im()->actorType() : QString())
        .string("actorName", im() ? im()->actorName() : QString())
        .string("streamService", service);
    return withVersion1(message);
}

QString DefaultStreamSession::playerStreamMessage(const QString &streamUrl, int streamType, int playMode,
                                                  const QString &actorId, const QString &actorName,
                                                  const QString &actorType) const
{
    return buildOwnStreamMessage(actorId, actorName, actorType, roomId, streamUrl, streamType, playMode);
}

// Carries just what can change about a stream. The owner and the room are left out, which is why
// changeStream caches a fuller text than it sends.
QString DefaultStreamSession::changeStreamMessage(const QString &streamUrl, int streamType, int playMode)
{
    return apiMessage("changeStream")
        .string("streamUrl", streamUrl)
        .numberString("streamType", streamType)
        .numberString("playMode", playMode)
        .object();
}

// The actor is a parameter because the status may concern this client's stream or one that it
// announced for another actor; the two callers differ in the id they pass.
QString DefaultStreamSession::deviceStatusMessage(const QString &actorId, const QString &streamUrl, int streamType,
                                                  int status) const
{
    OrderedJsonWriter message = apiMessage("updateStreamDeviceStatus");
    message.string("appId", im() ? im()->appId() : QString())
        .string("roomId", roomId)
        .string("actorId", actorId)
        .string("streamUrl", streamUrl)
        .numberString("streamType", streamType)
        .numberString("status", status);
    return withVersion1(message);
}

void DefaultStreamSession::resetStreams()
{
    // With an open IM session each pass announces and drops one stream, so two entries take the
    // size from 2 to 1 to 0. The pass compares sizes because a closed session would otherwise
    // leave the map unchanged and the loop endless.
    while (!cache().ownStreams.isEmpty()) {
        // A copy, since removeStream erases the entry that holds this key and goes on using the
        // address afterwards.
        const QString url = cache().ownStreams.cbegin().key();
        const int before = cache().ownStreams.size();
        removeStream(url);
        if (cache().ownStreams.size() == before) {
            // removeStream does nothing while the IM session is closed.
            cache().ownStreams.remove(url);
        }
    }
    // The state is cleared after the loop: with publishing already false, send would hold back the
    // removal messages.
    cache().clear();
    inStreamRoom = false;
    publishing = false;
    roomId.clear();
    if (currentContextClassMode(0) == 3) {
        emit signal_enableSendStream(false);
    }
}

// Does nothing when already in a room, so changing rooms takes a leaveStreamRoom or resetStreams
// first. The id goes to the log and the signal alone; the messages take their room from the roomId
// member, which is not set here.
void DefaultStreamSession::enterStreamRoom(const QString &id)
{
    if (inStreamRoom) {
        return;
    }
    qDebug().noquote() << "DefaultStreamSession::enterStreamRoom:" + id;
    // The flag and the publishing state are set before the signals, so a slot that runs directly
    // sees the new state, and a nested call to this method returns at once.
    inStreamRoom = true;
    // Both values back at zero let the first quality report in the new room leave without waiting
    // for an earlier window to end.
    qualityCallCount = 0;
    qualityWindowStart = 0;
    publishing = im() && im()->isPartialMode();
    emit signal_joinRoom(id);
    if (publishing) {
        emit signal_enableSendStream(true);
    }
}

void DefaultStreamSession::leaveStreamRoom(const QString &id)
{
    if (!inStreamRoom) {
        return;
    }
    // Emitted before the flag falls, so directly connected slots still find the session in its
    // room. The own streams and the publishing flag stay as they are; resetStreams deals with
    // those.
    emit signal_leaveRoom(id);
    inStreamRoom = false;
    qDebug().noquote() << "DefaultStreamSession::leaveStreamRoom:" + id;
}

void DefaultStreamSession::addStream(const QString &streamUrl, int streamType, int playMode)
{
    if (!imOpened()) {
        return;
    }
    // A second add for the same address is dropped even if its type or play mode differs;
    // changeStream is the way to alter them.
    if (cache().ownStreams.contains(streamUrl)) {
        qDebug().noquote() << "DefaultStreamSession::addStream: stream has added" + streamUrl;
        return;
    }
    const QString message = addStreamMessage(streamUrl, streamType, playMode);
    // The entry is stored whether or not send lets the message out, so a later change or removal
    // finds the stream.
    cache().ownStreams.insert(streamUrl, message);
    send("DefaultStreamSession::addStream: ", message, imTarget());
}

// Unlike addStream it has no duplicate check: a repeated call replaces the cached text and sends
// the message again. Type and play mode are fixed, and the addresses of the screen, teacher and
// mixed streams travel in the same message.
void DefaultStreamSession::addLargeClassStream(const QString &streamUrl, const QString &screenStreamUrl,
                                               const QString &teacherStreamUrl, const QString &h5MixStreamUrl)
{
    if (!imOpened()) {
        return;
    }
    OrderedJsonWriter writer = apiMessage("addStream");
    writer.string("appId", im()->appId())
        .string("roomId", roomId)
        .string("actorId", im()->actorId())
        .string("streamUrl", streamUrl)
        .numberString("streamType", 7)
        .numberString("playMode", 1)
        .string("actorType", im()->actorType())
        .string("actorName", im()->actorName())
        .string("screenStreamUrl", screenStreamUrl)
        .string("teacherStreamUrl", teacherStreamUrl)
        .string("h5MixStreamUrl", h5MixStreamUrl);
    const QString message = withVersion1(writer);
    cache().ownStreams.insert(streamUrl, message);
    send("DefaultStreamSession::addLargeClassStream: ", message, imTarget());
}

// Sends without looking at the cache, so the address need not belong to an announced stream, and
// no cached state changes.
void DefaultStreamSession::repushStream(const QString &streamUrl)
{
    if (!imOpened()) {
        return;
    }
    send("DefaultStreamSession::repushStream: ",
         withVersion1(apiMessage("repushStream").string("streamUrl", streamUrl)), imTarget());
}

void DefaultStreamSession::removeStream(const QString &streamUrl)
{
    if (!imOpened()) {
        return;
    }
    if (!cache().ownStreams.contains(streamUrl)) {
        qDebug().noquote() << "DefaultStreamSession::removeStream: stream has removed" + streamUrl;
        return;
    }
    // The entry goes first, so a second removal of the same address ends at the check above and
    // sends nothing. The address is needed twice more below, hence a caller must not pass a
    // reference into the map.
    cache().ownStreams.remove(streamUrl);
    send("DefaultStreamSession::removeStream: ", buildRemoveStreamMessage(streamUrl), imTarget());
    cache().removeStream(streamUrl);
}

void DefaultStreamSession::changeStream(const QString &streamUrl, int streamType, int playMode)
{
    if (!imOpened()) {
        return;
    }
    // A change to a stream that was not announced becomes an add, so receivers get the full
    // description instead of a change to something they do not know.
    if (!cache().ownStreams.contains(streamUrl)) {
        addStream(streamUrl, streamType, playMode);
        return;
    }
    // The cache receives the full description with the new values, while the room is sent only the
    // address, the type and the play mode.
    cache().ownStreams.insert(streamUrl, buildOwnStreamMessage(im()->actorId(), im()->actorName(), im()->actorType(),
                                                               roomId, streamUrl, streamType, playMode));
    send("DefaultStreamSession::changeStream: ", changeStreamMessage(streamUrl, streamType, playMode), imTarget());
}

// The counterpart of addStream for a stream credited to another actor. It shares the map
// ownStreams, so one address cannot be announced once as the client's own and once as a player's.
void DefaultStreamSession::addPlayerStream(const QString &streamUrl, int streamType, int playMode,
                                           const QString &actorId, const QString &actorName, const QString &actorType)
{
    if (!imOpened()) {
        return;
    }
    if (cache().ownStreams.contains(streamUrl)) {
        qDebug().noquote() << "DefaultStreamSession::addPlayerStream: stream has added" + streamUrl;
        return;
    }
    const QString message = playerStreamMessage(streamUrl, streamType, playMode, actorId, actorName, actorType);
    cache().ownStreams.insert(streamUrl, message);
    send("DefaultStreamSession::addPlayerStream: ", message, imTarget());
}

void DefaultStreamSession::changePlayerStream(const QString &streamUrl, int streamType, int playMode,
                                              const QString &actorId, const QString &actorName,
                                              const QString &actorType, bool addIfMissing)
{
    if (!imOpened()) {
        return;
    }
    // There are three outcomes. A known stream gets its cached text replaced and the change sent;
    // an unknown one with addIfMissing is announced as new and the change message is skipped; an
    // unknown one without it sends the change and caches nothing.
    if (cache().ownStreams.contains(streamUrl)) {
        cache().ownStreams.insert(streamUrl,
                                  playerStreamMessage(streamUrl, streamType, playMode, actorId, actorName, actorType));
    } else if (addIfMissing) {
        addPlayerStream(streamUrl, streamType, playMode, actorId, actorName, actorType);
        return;
    }
    send("DefaultStreamSession::changePlayerStream: ", changeStreamMessage(streamUrl, streamType, playMode),
         imTarget());
}

void DefaultStreamSession::cacheDeviceStatus(const QString &message, const QString &streamUrl, int streamType,
                                             int status)
{
    const QString key = StreamMessageCache::deviceStatusKey(streamUrl, streamType);
    // Status 1 is kept as the absence of an entry. A stored status 0 for one address and type is
    // erased by a later 1, so the map holds just the devices whose status differs from 1.
    if (status == 1) {
        cache().deviceStatus.remove(key);
    } else {
        cache().deviceStatus.insert(key, message);
    }
}

void DefaultStreamSession::updateStreamDeviceStatus(const QString &streamUrl, int streamType, int status)
{
    if (!imOpened()) {
        return;
    }
    // In class mode 3 the status goes out even for a stream that is not in ownStreams; in other
    // modes an unknown address is ignored.
    if (currentContextClassMode(0) != 3 && !cache().ownStreams.contains(streamUrl)) {
        return;
    }
    const QString message = deviceStatusMessage(im()->actorId(), streamUrl, streamType, status);
    cacheDeviceStatus(message, streamUrl, streamType, status);
    send("DefaultStreamSession::updateStreamDeviceStatus: ", message, imTarget());
}

void DefaultStreamSession::updatePlayerStreamDeviceStatus(const QString &actorId, const QString &streamUrl,
                                                          int streamType, int status)
{
    if (!imOpened()) {
        return;
    }
    // There is no exception for class mode 3 here: the player's stream must have been announced
    // first.
    if (!cache().ownStreams.contains(streamUrl)) {
        qDebug() << "DefaultStreamSession::updatePlayerStreamDeviceStatus: stream has removed";
        return;
    }
    const QString message = deviceStatusMessage(actorId, streamUrl, streamType, status);
    cacheDeviceStatus(message, streamUrl, streamType, status);
    send("DefaultStreamSession::updateStreamDeviceStatus: ", message, imTarget());
}

// The message carries the client's own actor id as "from", so the receiver can tell who asked. The
// actor and the stream in it name what the question is about, and targetUserId names who gets it.
void DefaultStreamSession::requestStreamGeometry(const QString &actorId, int streamType, const QString &streamUrl,
                                                 const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    qDebug().noquote().nospace() << "DefaultStreamSession:requestStreamGeometry: actorId=" << actorId
                                 << ", streamType=" << streamType << ", streamUrl=" << streamUrl
                                 << ", targetUserId=" << targetUserId;
    const QString message = withVersion10(apiMessage("requestStreamGeometry")
                                              .string("actorId", actorId)
                                              .number("streamType", streamType)
                                              .string("streamUrl", streamUrl)
                                              .string("from", im()->actorId()));
    send("", message, targetUserId);
}

void DefaultStreamSession::updateStreamQuality(const QString &streamUrl, int quality, const QString &qosJson)
{
    if (!imOpened() || !cache().ownStreams.contains(streamUrl) || !publishing) {
        return;
    }
    // The call counter works as the gate: 0 means that this call may send. With calls every 2 s
    // from second 100, the report leaves at 100, the call at 130 only resets the counter, and the
    // one at 132 sends again.
    if (qualityCallCount == 0) {
        ClientContext *context = ClientContext::instance();
        const User *user = context ? context->currentUser() : nullptr;
        const ClassEntry *entry = context ? context->currentClass() : nullptr;
        // Without a user or a class nothing is sent, yet the call is counted below and uses up the
        // window's turn. A user who is neither teacher nor student sends nothing either.
        if (user && entry) {
            // The statistics object goes in as it came from the service.
            const QString message = withVersion1(apiMessage("updateStreamQuality")
                                                     .string("streamUrl", streamUrl)
                                                     .numberString("quality", quality)
                                                     .raw("qos", qosJson.isEmpty() ? QStringLiteral("{}") : qosJson));
            if (user->isTeacher()) {
                im()->sendToUser(message, QString(), false);
            } else if (user->isStudent()) {
                im()->sendToUser(message, entry->teacherId(), false);
                // The assistants are addressed one by one, after the teacher. These sends bypass
                // send, which is why publishing is tested at the top of this method.
                for (const QString &assistant : UserManager::instance()->assistantIds()) {
                    im()->sendToUser(message, assistant, false);
                }
            }
        }
    }
    const qint64 now = Clock::nowMs() / 1000;
    // Zero stands for no window yet. The time is in whole seconds, so the limit of 30 below is in
    // seconds too.
    if (qualityWindowStart == 0) {
        qualityWindowStart = now;
    }
    ++qualityCallCount;
    if (now - qualityWindowStart >= 30) {
        qualityCallCount = 0;
        qualityWindowStart = now;
    }
}

void DefaultStreamSession::sendRemoteAudio(const QString &actorId, bool muted)
{
    if (!imOpened() || actorId.isEmpty()) {
        return;
    }
    // A reference is needed, as the insert at the end must reach the shared cache. Testing
    // contains as well as the value lets a first "unmuted" through: value alone gives false for an
    // unknown actor and would look like a repeat.
    auto &record = cache().audioMutedUsers;
    if (record.contains(actorId) && record.value(actorId) == muted) {
        return;
    }
    qDebug().noquote().nospace() << "DefaultStreamSession::sendRemoteAudio:actorId=" << actorId << ", muted=" << muted;
    send("", buildMuteMessage(QStringLiteral("muteAudio"), actorId, muted), actorId);
    record.insert(actorId, muted);
}

void DefaultStreamSession::sendRemoteVideo(const QString &actorId, bool muted)
{
    if (!imOpened() || actorId.isEmpty()) {
        return;
    }
    // Video has its own map, so muting an actor's audio does not suppress a later video command to
    // the same actor.
    auto &record = cache().videoMutedUsers;
    if (record.contains(actorId) && record.value(actorId) == muted) {
        return;
    }
    qDebug().noquote().nospace() << "DefaultStreamSession::sendRemoteVideo:actorId=" << actorId << ", muted=" << muted;
    send("", buildMuteMessage(QStringLiteral("muteVideo"), actorId, muted), actorId);
    record.insert(actorId, muted);
}

void DefaultStreamSession::authorizeStream(const QString &actorId, int streamType, bool prompt,
                                           const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    qDebug().noquote().nospace() << "DefaultStreamSession:authorizeStream: actorId=" << actorId
                                 << ", streamType=" << streamType << ", targetUserId=" << targetUserId;
    const QString message = withVersion10(apiMessage("authorizeStream")
                                              .string("actorId", actorId)
                                              .number("streamType", streamType)
                                              .number("prompt", prompt ? 1 : 0));
    // An empty target means that the actor whose stream is authorized gets the message itself.
    send("", message, targetUserId.isEmpty() ? actorId : targetUserId);
}

void DefaultStreamSession::sendVolumeIndication(const QString &actorId, int volume, const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    qDebug().noquote().nospace() << "DefaultStreamSession:sendVolumeIndication: actorId=" << actorId
                                 << ", volumeIndication=" << volume << ", targetUserId=" << targetUserId;
    const QString message =
        withVersion10(apiMessage("volumeIndication").string("actorId", actorId).number("volume", volume));
    // Passes false for reliable, unlike most messages here, which take the default of true.
    send("", message, targetUserId, false);
}

void DefaultStreamSession::sendVideoAspectRatio(const QString &streamId, int width, int height)
{
    if (!imOpened()) {
        return;
    }
    // The api name goes out exactly as spelled here and is part of the message format, so it
    // cannot be altered on the sending side alone.
    const QString message = withVersion10(
        apiMessage("videoApsectRatio").string("streamId", streamId).number("width", width).number("height", height));
    send(" DefaultStreamSession::sendVideoAspectRatio:", message, QString());
}

void DefaultStreamSession::enableTalk(bool enabled, const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    send(" DefaultStreamSession::enableTalk:",
         withVersion10(apiMessage("enableTalk").number("enabled", enabled ? 1 : 0)), targetUserId);
}

// The reason is passed through as the caller gave it. The client's own id and name go along, so
// the receiver can show who declined.
void DefaultStreamSession::rejectTalk(const QString &reason)
{
    if (!imOpened()) {
        return;
    }
    const QString message = withVersion10(apiMessage("rejectTalk")
                                              .string("reason", reason)
                                              .string("actorId", im()->actorId())
                                              .string("actorName", im()->actorName()));
    send(" DefaultStreamSession::rejectTalk:", message, imTarget());
}

// Asks one actor; streamTalkerAck is the answering side. Both use the same "streamtalker" topic
// through sendLowQualityMsg, and the two have to stay on one topic to meet.
void DefaultStreamSession::pingStreamTalker(const QString &actorId)
{
    if (!imOpened()) {
        return;
    }
    const QString message = withVersion10(apiMessage("pingStreamTalker").string("actorId", actorId));
    qDebug().noquote() << " DefaultStreamSession::pingStreamTalker:" + message;
    im()->sendLowQualityMsg(QStringLiteral("streamtalker"), message, actorId);
}

void DefaultStreamSession::streamTalkerAck(const QString &actorId, bool talking)
{
    if (!imOpened()) {
        return;
    }
    const QString message =
        withVersion10(apiMessage("streamTalkerAck").string("actorId", actorId).number("talking", talking ? 1 : 0));
    qDebug().noquote() << " DefaultStreamSession::streamTalkerAck:" + message;
    im()->sendLowQualityMsg(QStringLiteral("streamtalker"), message, imTarget());
}

void DefaultStreamSession::notifyChangeStreamService(const QString &serviceName, const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    const QString message = withVersion10(apiMessage("notifyChangeStreamService")
                                              .string("serviceName", serviceName)
                                              .string("fromActorId", im()->actorId()));
    send(" DefaultStreamSession::notifyChangeStreamService:", message, targetUserId);
}

// Answers notifyChangeStreamService with the same fields under another api name, so the asking
// side can match the answer by service name and sender.
void DefaultStreamSession::notifyChangeStreamServiceAck(const QString &serviceName, const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    const QString message = withVersion10(apiMessage("notifyChangeStreamServiceAck")
                                              .string("serviceName", serviceName)
                                              .string("fromActorId", im()->actorId()));
    send(" DefaultStreamSession::notifyChangeStreamServiceAck:", message, targetUserId);
}

void DefaultStreamSession::sendDeviceCheckCommand(const QString &command, const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    // The command is a JSON object of the device check's own; anything else
    // would break the envelope, so it goes in as an escaped string then.
    const QString trimmed = command.trimmed();
    // An object such as {"a":1} goes in raw and stays nested JSON. A plain word, an array or an
    // empty text is not an object and becomes a string, with its outer spaces kept because the
    // untrimmed command is used.
    const bool isObject = QJsonDocument::fromJson(trimmed.toUtf8()).isObject();
    OrderedJsonWriter writer = apiMessage("checkDevices");
    if (isObject) {
        writer.raw("command", trimmed);
    } else {
        writer.string("command", command);
    }
    const QString message =
        withVersion10(writer.string("actorId", im()->actorId()).string("actorType", im()->actorType()));
    send(" DefaultStreamSession::sendDeviceCheckCommand:", message, targetUserId);
}
