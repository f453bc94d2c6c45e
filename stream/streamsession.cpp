/*
 * Keeps the client's picture of the class's streams in step with incoming messages and sends its
 * own state out again on request. A message is parsed, its "api" field selects a branch, and the
 * branch updates the shared StreamMessageCache where needed before it emits a signal. Streams are
 * cached as whole JSON messages keyed by address, so own ones can be resent as they stand and
 * received ones recognised when they are announced again. Outgoing messages go through the default
 * IM session; without one nothing is sent.
 */
#include "stream/streamsession.h"

#include "foundation/jsonreader.h"
#include "im/defaultimsession.h"
#include "model/streammessagecache.h"
#include "report/reportcatalogue.h"
#include "stream/streamcontext.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace {

StreamMessageCache &cache()
{
    return *StreamMessageCache::instance();
}

// Reads the owner back out of a cached message, since the cache is keyed by stream address and not
// by user.
QString actorIdOf(const QString &message)
{
    JsonReader reader(message);
    return reader.getString(QStringLiteral("actorId"));
}

} // namespace

StreamSession::StreamSession(QObject *parent)
    : QObject(parent)
{
    // The session listens to its own signals, so roomId follows whoever emits them. Connected in
    // the constructor, these slots run before directly connected listeners that attach later,
    // which therefore see the updated room id.
    connect(this, &StreamSession::signal_enteredStreamRoom, this, &StreamSession::onEnteredStreamRoom);
    connect(this, &StreamSession::signal_leftStreamRoom, this, &StreamSession::onLeftStreamRoom);
}

StreamSession::~StreamSession() = default;

StreamSession *StreamSession::current()
{
    // Only setCurrent makes hooks current, always a stream session.
    return static_cast<StreamSession *>(ImStreamHooks::current());
}

void StreamSession::setCurrent(StreamSession *session)
{
    ImStreamHooks::setCurrent(session, session);
}

// Empty when there is no IM session.
QString StreamSession::imTarget()
{
    DefaultImSession *im = DefaultImSession::instance();
    return im ? im->joinTarget() : QString();
}

// A user without an entry counts as not muted.
bool StreamSession::isAudioMuted(const QString &actorId)
{
    return cache().audioMutedUsers.value(actorId, false);
}

bool StreamSession::isVideoMuted(const QString &actorId)
{
    return cache().videoMutedUsers.value(actorId, false);
}

// Builds the announcement that is cached for an own stream and resent later. Stream type and play
// mode are written as strings, the same form the changeStream branch gives them in a received
// message. Without an IM session the appId is empty.
QString StreamSession::buildOwnStreamMessage(const QString &actorId, const QString &actorName, const QString &actorType,
                                             const QString &roomId, const QString &streamUrl, int streamType,
                                             int playMode)
{
    DefaultImSession *im = DefaultImSession::instance();
    OrderedJsonWriter message = apiMessage("addStream");
    message.string("appId", im ? im->appId() : QString())
        .string("roomId", roomId)
        .string("actorId", actorId)
        .string("streamUrl", streamUrl)
        .numberString("streamType", streamType)
        .numberString("playMode", playMode)
        .string("actorType", actorType)
        .string("actorName", actorName);
    return withVersion1(message);
}

QString StreamSession::buildRemoveStreamMessage(const QString &streamUrl)
{
    return apiMessage("removeStream").string("streamUrl", streamUrl).object();
}

// The flag travels as the number 1 or 0, which the mute branch of onParsedMessage compares with 1.
QString StreamSession::buildMuteMessage(const QString &api, const QString &actorId, bool muted)
{
    OrderedJsonWriter message;
    message.string("api", api).string("actorId", actorId).number("muted", muted ? 1 : 0);
    return withVersion10(message);
}

OrderedJsonWriter StreamSession::apiMessage(const char *api)
{
    OrderedJsonWriter message;
    message.string("api", QLatin1String(api));
    return message;
}

// Closes a message with the number 1 as its version; withVersion10 writes the string "1.0"
// instead. The two forms belong to different messages, stream announcements and mute commands, and
// are not interchangeable as JSON.
QString StreamSession::withVersion1(OrderedJsonWriter &message)
{
    return message.number("version", 1).object();
}

QString StreamSession::withVersion10(OrderedJsonWriter &message)
{
    return message.string("version", QStringLiteral("1.0")).object();
}

// A joining teacher resets this client's own mute flags, so a mute set earlier does not outlast
// the teacher's return. Only the cache changes, with no signal; the result tells the caller
// whether the user was a teacher.
bool StreamSession::userJoined(const QString &actorId, const QString &actorType)
{
    Q_UNUSED(actorId)
    const bool teacher = actorType == QLatin1String("teacher");
    if (teacher) {
        cache().selfAudioMuted = false;
        cache().selfVideoMuted = false;
    }
    return teacher;
}

// Forgets each received stream the user owned. No signal_streamRemoved is emitted here, and a
// later addStream for such an address counts as new, not resumed.
void StreamSession::userLeft(const QString &actorId)
{
    auto &received = cache().receivedStreams;
    for (auto it = received.begin(); it != received.end();) {
        if (actorIdOf(it.value()) == actorId) {
            // erase returns the next valid iterator; advancing the erased one would be undefined.
            it = received.erase(it);
        } else {
            ++it;
        }
    }
}

void StreamSession::resendStreamState(bool on)
{
    // Repeating the current state sends nothing and emits nothing.
    if (on == publishing) {
        return;
    }
    publishing = on;
    const QString target = imTarget();
    DefaultImSession *im = DefaultImSession::instance();
    if (im) {
        if (on) {
            for (const QString &message : qAsConst(cache().ownStreams)) {
                qDebug().noquote() << "addStream:" + message;
                im->sendToUser(message, target, true);
            }
            for (const QString &message : qAsConst(cache().deviceStatus)) {
                qDebug().noquote() << "updateStreamDeviceStatus:" + message;
                im->sendToUser(message, target, true);
            }
        } else {
            // Only the removals go out; the own streams stay cached, so that switching on again
            // can announce them from the same entries.
            for (auto it = cache().ownStreams.cbegin(); it != cache().ownStreams.cend(); ++it) {
                im->sendToUser(buildRemoveStreamMessage(it.key()), target, true);
            }
        }
    }
    // Emitted on each real change of state, even when there was no IM session to send through.
    emit signal_enableSendStream(on);
}

// Brings one user up to date: own streams, device status, and then any mute the cache holds for
// that same user. Unlike resendStreamState it neither reads nor changes the publishing flag.
void StreamSession::resendMuteState(const QString &userId, bool reset)
{
    DefaultImSession *im = DefaultImSession::instance();
    if (!im) {
        return;
    }
    for (const QString &message : qAsConst(cache().ownStreams)) {
        // The marker goes into a copy, so the cached announcement stays free of it. With reset,
        // {"api":"addStream","version":1} is sent as {"api":"addStream","version":1, "for":
        // "reset"}.
        QString copy = message;
        if (reset) {
            // The closing brace of the object is its last character.
            const int close = copy.lastIndexOf(QLatin1Char('}'));
            if (close >= 0) {
                copy.replace(close, 1, QStringLiteral(", \"for\": \"reset\"}"));
            }
        }
        im->sendToUser(copy, userId, true);
    }
    for (const QString &message : qAsConst(cache().deviceStatus)) {
        im->sendToUser(message, userId, true);
    }
    // The actor id is quoted here too: unquoted, any non-numeric id made the
    // message invalid JSON.
    if (cache().audioMutedUsers.value(userId, false)) {
        im->sendToUser(buildMuteMessage(QStringLiteral("muteAudio"), userId, true), userId, true);
    }
    if (cache().videoMutedUsers.value(userId, false)) {
        im->sendToUser(buildMuteMessage(QStringLiteral("muteVideo"), userId, true), userId, true);
    }
}

// Drops streams and device status only; the mute flags and the per-user mute maps keep their
// values.
void StreamSession::clearStreamStates()
{
    cache().receivedStreams.clear();
    cache().ownStreams.clear();
    cache().deviceStatus.clear();
}

void StreamSession::onMessage(const QString &message)
{
    onParsedMessage(message, JsonReader::parse(message));
}

// Takes the raw text beside the parsed object because several branches cache or forward the
// message exactly as received. The object has to come from that same text, or cache and signals
// would disagree.
void StreamSession::onParsedMessage(const QString &message, const QJsonObject &object)
{
    // While handling is disabled messages are dropped, not queued, so the cache does not learn of
    // streams added or removed meanwhile.
    if (!messageHandlingEnabled) {
        return;
    }
    JsonReader reader(object);
    const QString api = reader.getString(QStringLiteral("api"));
    if (api.isEmpty()) {
        return;
    }
    const QString kStreamUrl = QStringLiteral("streamUrl");
    const QString kActorId = QStringLiteral("actorId");
    if (api == QLatin1String("addStream")) {
        const QString url = reader.getString(kStreamUrl);
        if (url.isEmpty()) {
            qDebug().noquote() << "!!!!error:addStream is empty" + message;
            return;
        }
        auto &received = cache().receivedStreams;
        // Has to be read before the insert, which would make every address look known. A second
        // addStream for one address replaces the cached text and is announced as resumed.
        const bool known = received.contains(url);
        received.insert(url, message);
        if (known) {
            emit signal_streamResumed(message);
        } else {
            emit signal_streamAdded(message);
        }
        reportChannelMsgRecv(QStringLiteral("addstream"), url, QStringLiteral("streamUrl-") + url);
    } else if (api == QLatin1String("removeStream")) {
        const QString url = reader.getString(kStreamUrl);
        // Only an address that was cached produces the signal, so a repeated removal is announced
        // once; the report below is sent either way.
        if (cache().receivedStreams.remove(url) > 0) {
            emit signal_streamRemoved(message);
        }
        reportChannelMsgRecv(QStringLiteral("removestream"), url, QStringLiteral("streamUrl-") + url);
    } else if (api == QLatin1String("changeStream")) {
        const QString url = reader.getString(kStreamUrl);
        const int streamType = reader.getInt(QStringLiteral("streamType"), 0);
        const int playMode = reader.getInt(QStringLiteral("playMode"), 0);
        auto &received = cache().receivedStreams;
        // Received streams are looked up first, then own ones; an address in neither is only
        // reported. The signal carries the changeStream message itself, not the updated cache
        // entry.
        if (received.contains(url)) {
            // Only type and mode are replaced, so the other fields of the original announcement
            // survive. A missing field reads as 0 and overwrites the old value too.
            QJsonObject kept = QJsonDocument::fromJson(received.value(url).toUtf8()).object();
            kept.insert(QStringLiteral("streamType"), QString::number(streamType));
            kept.insert(QStringLiteral("playMode"), QString::number(playMode));
            received.insert(url, QString::fromUtf8(QJsonDocument(kept).toJson()));
            emit signal_streamChanged(message);
        } else if (cache().ownStreams.contains(url)) {
            DefaultImSession *im = DefaultImSession::instance();
            // Without an IM session there is no identity to rebuild the announcement from, so the
            // cached one stays as it was while the change is still signalled.
            if (im) {
                cache().ownStreams.insert(url, buildOwnStreamMessage(im->actorId(), im->actorName(), im->actorType(),
                                                                     roomId, url, streamType, playMode));
            }
            emit signal_streamChanged(message);
        }
        reportChannelMsgRecv(QStringLiteral("changestream"), url, QStringLiteral("streamUrl-") + url);
    } else if (api == QLatin1String("updateStreamDeviceStatus")) {
        emit signal_streamDeviceStatusUpdated(message);
    } else if (api == QLatin1String("muteAudio") || api == QLatin1String("muteVideo")) {
        const QString actorId = reader.getString(kActorId);
        DefaultImSession *im = DefaultImSession::instance();
        // Mute commands count only when addressed to this client; those for other actors leave
        // flags and signals alone.
        if (!im || actorId != im->actorId()) {
            return;
        }
        // Only the value 1 mutes; 0, a missing field or another number unmutes.
        const bool muted = reader.getInt(QStringLiteral("muted"), 0) == 1;
        if (api == QLatin1String("muteAudio")) {
            cache().selfAudioMuted = muted;
            emit signal_audioMuted(actorId, muted);
        } else {
            cache().selfVideoMuted = muted;
            emit signal_videoMuted(actorId, muted);
        }
    } else if (api == QLatin1String("requestStreamGeometry")) {
        const QString actorId = reader.getString(kActorId);
        const int streamType = reader.getInt(QStringLiteral("streamType"), 0);
        const QString url = reader.getString(kStreamUrl);
        emit signal_requestStreamGeometry(actorId, streamType, url, reader.getString(QStringLiteral("from")));
    } else if (api == QLatin1String("authorizeStream")) {
        const QString actorId = reader.getString(kActorId);
        const int streamType = reader.getInt(QStringLiteral("streamType"), 0);
        emit signal_streamAuthorized(actorId, streamType, reader.getInt(QStringLiteral("prompt"), 0) == 1);
    } else if (api == QLatin1String("volumeIndication")) {
        const QString actorId = reader.getString(kActorId);
        emit signal_actorVolumeIndication(actorId, reader.getInt(QStringLiteral("volume"), 0));
    } else if (api == QLatin1String("updateStreamQuality")) {
        const QString url = reader.getString(kStreamUrl);
        const int quality = reader.getInt(QStringLiteral("quality"), 0);
        // Quality goes to the stream context instead of a session signal; the context drops
        // reports for addresses not announced in the class.
        StreamContext::updateRemoteStreamQuality(url, quality, reader.getObjectText(QStringLiteral("qos")));
    } else if (api == QLatin1String("enableTalk")) {
        emit signal_enableTalk(reader.getInt(QStringLiteral("enabled"), 0) == 1);
    } else if (api == QLatin1String("rejectTalk")) {
        const QString actorId = reader.getString(kActorId);
        const QString actorName = reader.getString(QStringLiteral("actorName"));
        emit signal_rejectTalk(actorId, actorName, reader.getString(QStringLiteral("reason")));
    } else if (api == QLatin1String("pingStreamTalker")) {
        emit signal_pingStreamTalker(reader.getString(kActorId));
    } else if (api == QLatin1String("streamTalkerAck")) {
        const QString actorId = reader.getString(kActorId);
        emit signal_streamTalkerAck(actorId, reader.getInt(QStringLiteral("talking"), 0) == 1);
    } else if (api == QLatin1String("repushStream")) {
        emit signal_streamRepushed(reader.getString(kStreamUrl));
    } else if (api == QLatin1String("notifyChangeStreamService")) {
        const QString service = reader.getString(QStringLiteral("serviceName"));
        emit signal_notifyChangeStreamService(service, reader.getString(QStringLiteral("fromActorId")));
    } else if (api == QLatin1String("notifyChangeStreamServiceAck")) {
        const QString service = reader.getString(QStringLiteral("serviceName"));
        emit signal_notifyChangeStreamServiceAck(service, reader.getString(QStringLiteral("fromActorId")));
    } else if (api == QLatin1String("checkDevices")) {
        const QString command = reader.getString(QStringLiteral("command"));
        const QString actorId = reader.getString(kActorId);
        // This is the last api handled; any other name falls through without effect.
        emit signal_deviceCheckCommand(command, actorId, reader.getString(QStringLiteral("actorType")));
    }
}

void StreamSession::onControlMessage(int code, const QString &message)
{
    Q_UNUSED(code)
    Q_UNUSED(message)
}

void StreamSession::onEnteredStreamRoom(const QString &id)
{
    // An empty id leaves the previous room in place.
    if (!id.isEmpty()) {
        roomId = id;
    }
}

void StreamSession::onLeftStreamRoom(const QString &id)
{
    // Any leave clears the room, whatever id it names; own announcements rebuilt by changeStream
    // then carry an empty roomId until the next entry.
    Q_UNUSED(id)
    roomId.clear();
}
