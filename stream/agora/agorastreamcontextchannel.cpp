// The channel side of the Agora context: joining and leaving the engine's
// channel with the deferred join, the reactions to engine events, the
// player registry, quality texts and volume levels.
#include "stream/agora/agorastreamcontext.h"

#include "report/playstateholder.h"
#include "report/reportcatalogue.h"
#include "report/streamstateregistry.h"
#include "stream/agora/agoracameracaptureadapter.h"
#include "stream/agora/agoraengineeventhandler.h"
#include "stream/agora/agoraplayeradapter.h"
#include "stream/agora/agorascreencaptureadapter.h"
#include "stream/agora/agorasignalobject.h"
#include "stream/audioarrivaltracker.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"

#include <QDebug>

namespace {

// Passed by reportJoinResult as both the first and the third argument of the report, so the two
// names stay equal.
const QString kJoinRet = QStringLiteral("av_join_ret");
const QString kCode = QStringLiteral("1000");
const QString kAgora = QStringLiteral("agora");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Builds the key under which players are looked up: uid 42 with type 1 gives "42_1".
// registerPlayer reads the uid back from the part before the first underscore, so that layout must
// not change.
QString streamIdOf(int uid, int type)
{
    return QStringLiteral("%1_%2").arg(uid).arg(type);
}

// Callers pass status 0 for a join that succeeded and 1 for one that failed; extra tells the cases
// apart.
void reportJoinResult(int status, const QString &extra)
{
    reportAVEventRet(kJoinRet, kCode, kJoinRet, status, extra, QString());
}

// An empty roomId announces a failed join, as joinChannel and onEngineError do. Without a current
// session nothing is emitted.
void emitEnteredStreamRoom(const QString &roomId)
{
    if (StreamSession *session = StreamSession::current()) {
        emit session->signal_enteredStreamRoom(roomId);
    }
}

void emitLeftStreamRoom()
{
    if (StreamSession *session = StreamSession::current()) {
        emit session->signal_leftStreamRoom(QString());
    }
}

} // namespace

// ---- entering and leaving ----

void AgoraStreamContext::enterRoom(const QString &roomId)
{
    qInfo().noquote() << "AgoraStreamContext::enterRoom:" + roomId;
    // Set before joinChannel, which clears it again when the engine refuses at once; the other
    // order would leave a failed request marked as wanted. retryCall also drops a deferred join
    // while it is false.
    m_roomRequested = true;
    joinChannel(roomId);
}

// Clearing the request and the deferred id also cancels a waiting join: the retry timer may still
// fire, but retryCall then finds nothing wanted and ends.
void AgoraStreamContext::leaveRoom(const QString &roomId)
{
    qInfo().noquote() << "AgoraStreamContext::leaveRoom:" + roomId;
    m_roomRequested = false;
    m_pendingChannelId.clear();
    leaveChannel();
}

// Starts a join, defers it or rejects it. Acceptance by the engine is only the first half;
// m_joinedChannel is set later, in onJoinChannelSuccess, and engine errors can still end the
// attempt.
void AgoraStreamContext::joinChannel(const QString &channelId)
{
    qInfo().noquote() << "AgoraStreamContext::joinChannel:" + channelId;
    _clearStreamQos();
    if (channelId.isEmpty()) {
        reportJoinResult(1, QStringLiteral("channelId is empty"));
        return;
    }
    // Has to happen before the channel is joined, because _startEchoTest refuses to do anything,
    // even to stop, once m_joinedChannel is set.
    _stopDeviceTest();
    // A leave keeps the channel joined until the engine confirms it, so the
    // leave is asked first: a join during a leave waits for its end.
    if (m_leavingChannel) {
        qInfo() << "--leaving channel, pending call joinChannel later";
        // Holds one id only, so the last join asked for during a leave wins.
        m_pendingChannelId = channelId;
        // A new deferred join gets its full ten rounds, also after an earlier
        // one gave up at the maximum.
        m_retryCount = 0;
        m_retryTimer.start();
        return;
    }
    // A join while joined or joining is dropped, even for another channel id; the caller has to
    // leave first.
    if (m_joinedChannel || m_joiningChannel) {
        qInfo().noquote().nospace() << "-- joinedChannel=" << boolText(m_joinedChannel)
                                    << ", joiningChannel=" << boolText(m_joiningChannel);
        return;
    }
    if (!m_engine) {
        return;
    }
    // The flag and the connections must be in place before the engine call: onJoinChannelSuccess
    // ignores a success while the flag is false, and an event emitted before the connections exist
    // would be lost.
    m_joiningChannel = true;
    connectChannelSignals();
    m_eventHandler->setLocalStream(StreamContext::localUserId(), m_videoProfile);
    m_engine->setVideoProfile(m_videoProfile, false);
    enableLocalVideo(m_localVideoEnabled);
    if (!m_localAudioEnabled) {
        muteLocalAudio(true);
    }
    // Without sending, both the audio and the video stream are muted, whatever m_localAudioEnabled
    // says.
    if (!m_streamSendEnabled) {
        muteLocalAudio(true);
        muteLocalVideoStream(true);
    }
    // A dynamic key takes precedence; the vendor key is used only when there is none.
    const QByteArray channelKey = (m_dynamicKey.isEmpty() ? m_vendorKey : m_dynamicKey).toUtf8();
    const int result = m_engine->joinChannel(channelKey.constData(), channelId.toUtf8().constData(), "",
                                             StreamContext::localUserId().toUInt(nullptr, 10));
    // The key is a credential: the report names the channel only.
    reportAVEvent(QStringLiteral("av_join"), kCode, QStringLiteral("av_join"), kAgora,
                  QStringLiteral("***,") + channelId);
    // The engine refused the call itself, so the attempt is undone here instead of waiting for an
    // event. Clearing m_roomRequested also makes a later retryCall drop a deferred id.
    if (result != 0) {
        qWarning().noquote() << "--join failed:" + QString::number(result);
        m_joiningChannel = false;
        m_roomRequested = false;
        disconnectChannelSignals();
        reportJoinResult(1, QStringLiteral("firstjoin"));
        emitEnteredStreamRoom(QString());
    }
    qInfo() << "-- waiting to join channel";
}

// One round of the deferred join: it drops the request, waits another round, gives up or joins.
// The timer is stopped first and started again only if another round is needed.
void AgoraStreamContext::retryCall()
{
    qInfo() << "AgoraStreamContext::retryCall";
    m_retryTimer.stop();
    if (!m_roomRequested || m_pendingChannelId.isEmpty()) {
        m_retryCount = 0;
        return;
    }
    if (m_leavingChannel) {
        ++m_retryCount;
        // The count is raised before the test, so rounds 1 to 10 start the timer again and the
        // 11th gives up with a fatal error signal.
        if (m_retryCount <= 10) {
            m_retryTimer.start();
        } else {
            reportJoinResult(1, QStringLiteral("retry to max count"));
            if (StreamSession *session = StreamSession::current()) {
                emit session->signal_streamFatalError();
            }
        }
        return;
    }
    m_retryCount = 0;
    qInfo().noquote() << "--rejoin channel:" + m_pendingChannelId;
    // The leave is over, so joinChannel does not defer again. It gets a reference to the member
    // itself, so m_pendingChannelId must not be changed while joinChannel still reads its
    // argument.
    joinChannel(m_pendingChannelId);
}

void AgoraStreamContext::leaveChannel()
{
    qInfo() << "AgoraStreamContext::leaveChannel";
    if (m_leavingChannel) {
        qInfo() << "--has being leave channel, cannot leave channel again";
        return;
    }
    // With nothing to leave, the left signal is still emitted, so a caller waiting for it gets its
    // answer.
    if (!m_joinedChannel && !m_joiningChannel) {
        qInfo() << "-- joinedChannel=false, joiningChannel=false";
        emitLeftStreamRoom();
        return;
    }
    // A leave may interrupt a join; with this flag cleared, a join success that arrives late is
    // ignored. m_joinedChannel keeps its value until the leave ends.
    m_joiningChannel = false;
    m_leavingChannel = true;
    _clearStreamQos();
    // A missing engine counts as a failed leave (-1), which sends it through the local cleanup
    // below.
    const int result = m_engine ? m_engine->leaveChannel() : -1;
    // A refused leave is finished here rather than in onLeftChannel; otherwise m_leavingChannel
    // would stay set and block later joins and leaves.
    if (result != 0) {
        qWarning().noquote() << "--leave failed:" + QString::number(result);
        m_leavingChannel = false;
        disconnectChannelSignals();
        resetChannelState();
        emitLeftStreamRoom();
    }
    qInfo() << "--waiting to leave channel";
}

void AgoraStreamContext::connectChannelSignals()
{
    // A filled list means the signals are already connected; connecting again would run every
    // handler twice per event.
    if (!m_eventHandler || !m_channelConnections.isEmpty()) {
        return;
    }
    AgoraSignalObject *events = m_eventHandler->signalObject();
    m_channelConnections = {
        connect(events, &AgoraSignalObject::signal_joinChannelSuccess, this, &AgoraStreamContext::onJoinChannelSuccess),
        connect(events, &AgoraSignalObject::signal_leftChannel, this, &AgoraStreamContext::onLeftChannel),
        connect(events, &AgoraSignalObject::signal_remoteVideoDecoded, this, &AgoraStreamContext::onRemoteVideoDecoded),
        connect(events, &AgoraSignalObject::signal_localVideoDisplayed, this,
                &AgoraStreamContext::onLocalVideoDisplayed),
        connect(events, &AgoraSignalObject::signal_streamQuality, this, &AgoraStreamContext::onStreamQuality),
        connect(events, &AgoraSignalObject::signal_reJoinChannelSuccess, this,
                &AgoraStreamContext::onReJoinChannelSuccess),
        connect(events, &AgoraSignalObject::signal_connectionlost, this, &AgoraStreamContext::onConnectionlost),
        connect(events, &AgoraSignalObject::signal_onUserJoined, this, &AgoraStreamContext::onUserjoin),
        connect(events, &AgoraSignalObject::signal_onUserOffline, this, &AgoraStreamContext::onUserOffline),
        connect(events, &AgoraSignalObject::signal_publishQosUpdated, this, &AgoraStreamContext::onPublishQosUpdated),
        connect(events, &AgoraSignalObject::signal_playQosUpdated, this, &AgoraStreamContext::onPlayQosUpdated),
    };
}

// Cuts only the connections stored by connectChannelSignals. Emptying the list matters as much as
// disconnecting: while it holds entries, the next join would connect nothing and miss its events.
void AgoraStreamContext::disconnectChannelSignals()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_channelConnections)) {
        disconnect(connection);
    }
    m_channelConnections.clear();
}

// ---- channel events ----

void AgoraStreamContext::onJoinChannelSuccess(const QString &channelId)
{
    qInfo() << "AgoraStreamContext::onJoinChannelSuccess";
    m_pendingChannelId.clear();
    // False when leaveChannel ran before the engine confirmed the join. The channel is then
    // neither marked joined nor announced, and the leave goes on to its own end.
    if (!m_joiningChannel) {
        qInfo() << "-- leaving channel before join channel success callback";
        return;
    }
    m_joiningChannel = false;
    m_joinedChannel = true;
    m_joinedChannelId = channelId;
    emitEnteredStreamRoom(channelId);
    reportJoinResult(0, QStringLiteral("firstjoin"));
}

// Ends a leave, reached from the engine's signal and from error 18. With m_leavingChannel false,
// the next retryCall can run a deferred join.
void AgoraStreamContext::onLeftChannel()
{
    qInfo() << "AgoraStreamContext::onLeftChannel";
    m_leavingChannel = false;
    m_joinedChannel = false;
    disconnectChannelSignals();
    // A join asked for during the leave is still wanted: the next round of
    // the deferred join runs it.
    const QString pending = m_pendingChannelId;
    resetChannelState();
    m_pendingChannelId = pending;
    // Emitted last, so a slot that asks for a new join at once finds the flags cleared and the old
    // connections gone.
    emitLeftStreamRoom();
}

// Only reported: the channel flags stay as they are and no entered signal is sent again.
void AgoraStreamContext::onReJoinChannelSuccess(const QString &channelId)
{
    reportJoinResult(0, QStringLiteral("rejoin:") + channelId);
}

// Only reported: m_joinedChannel stays true, so a join asked for now is still dropped as already
// joined.
void AgoraStreamContext::onConnectionlost()
{
    reportAVEvent(QStringLiteral("av_disconnect"), kCode, QString(), kAgora, QString());
}

void AgoraStreamContext::onUserjoin(int uid)
{
    // Small classes send no join or leave tips for single users.
    if (StreamStateRegistry::instance()->isSmallClassType()) {
        return;
    }
    reportKeyTip(QStringLiteral("media"), QStringLiteral("1001"), QStringLiteral("agora-user-join:%1").arg(uid));
}

void AgoraStreamContext::onUserOffline(int uid)
{
    if (StreamStateRegistry::instance()->isSmallClassType()) {
        return;
    }
    reportKeyTip(QStringLiteral("media"), QStringLiteral("1002"), QStringLiteral("agora-user-leave:%1").arg(uid));
}

void AgoraStreamContext::onCameraReady()
{
    reportKeyTip(QStringLiteral("media"), QStringLiteral("1003"), QStringLiteral("camera-ready"));
}

void AgoraStreamContext::onAudioQuality(int uid)
{
    AudioArrivalTracker::instance()->onAudioQuality(QString::number(uid));
}

void AgoraStreamContext::onLocalVideoDisplayed()
{
    qInfo() << "AgoraStreamContext::onLocalVidoeDisplayed";
    reportCommonMessage(QStringLiteral("media"), QStringLiteral("agora-onLocalVideoDisplayed"));
}

// ---- engine errors and warnings ----

void AgoraStreamContext::onEngineError(int err, const QString &msg)
{
    qWarning().noquote().nospace() << "AgoraStreamContext::onEngineError:code-" << err << ",msg-" << msg;
    switch (err) {
    case 17:
    case 101:
    case 102:
        // Reacts only while a room is wanted. The flag is cleared below, so further errors of this
        // group do not announce the same failed request again.
        if (!m_roomRequested) {
            return;
        }
        if (m_engine) {
            enableLocalVideo(false);
            muteLocalAudio(false);
            muteLocalVideoStream(false);
        }
        // The same cleanup as a refused call in joinChannel, with the code added to the report,
        // such as "firstjoin error:101". The return skips reportEngineError, so the failure is
        // reported once.
        m_joiningChannel = false;
        m_roomRequested = false;
        disconnectChannelSignals();
        reportJoinResult(1, QStringLiteral("firstjoin error:%1").arg(err));
        emitEnteredStreamRoom(QString());
        return;
    // Handled as a finished leave; otherwise m_leavingChannel would stay set and a deferred join
    // would use up its rounds.
    case 18:
        onLeftChannel();
        return;
    case 1003:
    case 1501:
        // Camera errors count only during a camera test or in a joined channel; in other cases
        // they are neither signalled nor reported.
        if (m_cameraTestId.isEmpty() && !m_joinedChannel) {
            return;
        }
        // Lets _testInputDevices restart the camera once when it is next called in the joined
        // channel.
        m_deviceRetestPending = true;
        // The device numbers here are 2 for camera, 3 for microphone and 4 for speaker, each one
        // higher than the type onDeviceChanged sends for the same device. The two sets must not be
        // mixed.
        emit StreamContextSignal::instance()->signal_deviceError(2, msg);
        break;
    case 1008:
    case 1009:
    case 1015:
        emit StreamContextSignal::instance()->signal_deviceError(4, msg);
        break;
    case 1011:
    case 1012:
    case 1017:
    case 1303:
    case 1304:
        emit StreamContextSignal::instance()->signal_deviceError(3, msg);
        break;
    default:
        break;
    }
    reportEngineError(err, msg);
}

// Sorts the error into a report code and text. The camera, speaker and microphone groups repeat
// those of onEngineError, so a code added there belongs here too; 1002 has a text here but no
// device signal.
void AgoraStreamContext::reportEngineError(int err, const QString &msg)
{
    QString code;
    QString text;
    switch (err) {
    case 1002:
        code = QStringLiteral("1008");
        text = QStringLiteral("Agora-audio-error-%1,%2");
        break;
    case 1003:
    case 1501:
        code = QStringLiteral("1000");
        text = QStringLiteral("Agora-camera-error-%1,%2");
        break;
    case 1008:
    case 1009:
    case 1015:
        code = QStringLiteral("1002");
        text = QStringLiteral("Agora-speaker-error-%1,%2");
        break;
    case 1011:
    case 1012:
    case 1017:
    case 1303:
    case 1304:
        code = QStringLiteral("1001");
        text = QStringLiteral("Agora-mic-error-%1,%2");
        break;
    default:
        code = QStringLiteral("1006");
        text = QStringLiteral("Agora-error-%1,%2");
        break;
    }
    // The message is filled in last, so a %1 or %2 inside it is left alone. Error 1003 with
    // message "x" gives "Agora-camera-error-1003,x".
    reportMediaError(code, text.arg(err).arg(msg), kAgora, QString::number(err));
}

void AgoraStreamContext::onEngineWarning(int warn, const QString &msg)
{
    qInfo().noquote().nospace() << "AgoraStreamContext::onEngineWarning:code=" << warn << ", msg=" << msg;
    if (warn == 106) {
        reportKeyTip(QStringLiteral("media"), QStringLiteral("1006"), QStringLiteral("agora-join-timeout:106"));
    }
}

// ---- remote video and players ----

void AgoraStreamContext::registerPlayer(AgoraPlayerAdapter *player)
{
    if (!player) {
        return;
    }
    const QString id = player->url();
    m_players.insert(id, player);
    // While sending is off the player is only stored; enableStreamSend(true) looks it up later
    // through bindDecodedPlayers.
    if (!m_streamSendEnabled) {
        return;
    }
    bool ok = false;
    const int uid = id.section(QLatin1Char('_'), 0, 0).toInt(&ok, 10);
    // Covers a player created after its user's video was decoded: "42_1" gives uid 42, which is
    // bound if already known. An id without a number in front stays unbound.
    if (ok && m_decodedRemoteUsers.contains(uid)) {
        player->bindRemoteUser(uid);
    }
}

// Searches by pointer instead of by url, so every entry of the player goes, even if its url has
// changed since it was registered.
void AgoraStreamContext::unregisterPlayer(AgoraPlayerAdapter *player)
{
    for (auto it = m_players.begin(); it != m_players.end();) {
        if (it.value() == player) {
            // erase returns the next entry, so only the other branch steps forward.
            it = m_players.erase(it);
        } else {
            ++it;
        }
    }
}

void AgoraStreamContext::forgetCaptureAdapter(CaptureAdapter *adapter)
{
    // The adapter is going away on its own. Both guarded pointers clear
    // themselves once its QObject part goes; reading them now would cast an
    // object already reduced to its base class to its former type.
    Q_UNUSED(adapter)
}

void AgoraStreamContext::onRemoteVideoDecoded(int uid)
{
    qInfo().noquote() << "AgoraStreamContext::onRemoteVideoDecoded:" + QString::number(uid);
    // The value is the stream type from which bindDecodedPlayers builds its key: uid 42 is looked
    // up as "42_1".
    m_decodedRemoteUsers.insert(uid, 1);
    // The camera id is the default, reported even when no player is bound. The type 4 id replaces
    // it only when no camera player was bound and a screen player was, so uid 42 is then reported
    // as "42_4".
    QString reported = streamIdOf(uid, 1);
    if (AgoraPlayerAdapter *camera = m_players.value(reported); camera && m_streamSendEnabled) {
        camera->bindRemoteUser(uid);
    } else if (AgoraPlayerAdapter *screen = m_players.value(streamIdOf(uid, 4)); screen && m_streamSendEnabled) {
        screen->bindRemoteUser(uid);
        reported = streamIdOf(uid, 4);
    }
    reportPlayState(QStringLiteral("started"), kAgora, reported, 0);
}

// Switching on catches up with users decoded while sending was off. Switching off only stores the
// flag; players already bound stay bound.
void AgoraStreamContext::enableStreamSend(bool send)
{
    qInfo().noquote() << "AgoraStreamContext::enableStreamSend:" + boolText(send);
    m_streamSendEnabled = send;
    if (send) {
        bindDecodedPlayers();
    }
}

void AgoraStreamContext::bindDecodedPlayers()
{
    for (auto it = m_decodedRemoteUsers.constBegin(); it != m_decodedRemoteUsers.constEnd(); ++it) {
        if (AgoraPlayerAdapter *player = m_players.value(streamIdOf(it.key(), it.value()))) {
            player->bindRemoteUser(it.key());
        }
    }
}

// ---- quality and qos texts ----

void AgoraStreamContext::onStreamQuality(StreamQuality quality)
{
    // Repeated values stop here, so listeners are told only of changes.
    if (quality == m_publishQuality) {
        return;
    }
    qInfo().noquote() << "AgoraStreamContext: onStreamQuality: " + QString::number(quality);
    m_publishQuality = quality;
    emit StreamContextSignal::instance()->signal_streamQualityChanged(quality);
}

void AgoraStreamContext::onPublishQosUpdated(const QString &streamUrl, const QString &qosJson)
{
    keepOwnUpQos(streamUrl, qosJson);
    emit StreamContextSignal::instance()->signal_streamQosUpdated(streamUrl, qosJson);
    if (StreamSession *session = StreamSession::current()) {
        // The quality is the last one stored by onStreamQuality, so it may come from an earlier
        // event than the qos text.
        session->updateStreamQuality(streamUrl, m_publishQuality, qosJson);
    }
}

void AgoraStreamContext::onPlayQosUpdated(const QString &streamUrl, const QString &qosJson)
{
    m_downQosByStream.insert(streamUrl, qosJson);
    emit StreamContextSignal::instance()->signal_streamQosUpdated(streamUrl, qosJson);
}

// ---- volume levels ----

void AgoraStreamContext::onVolumeChanged(const QMap<agora::rtc::uid_t, int> &volumes)
{
    StreamVolumeLevels levels;
    for (auto it = volumes.constBegin(); it != volumes.constEnd(); ++it) {
        // Uid 0 is the local capture. The factor is about 100/255, so 255 gives 100 and 128 gives
        // 50; larger values are capped at 100.
        if (it.key() == 0) {
            m_captureSoundLevel = qMin(100, int(it.value() * double(0.3921569f)));
        }
        // Users without a bound player are left out, and an empty result sends no signal.
        if (QObject *target = findVolumeTarget(it.key())) {
            levels.insert(target, volumeLevel(it.value()));
        }
    }
    if (!levels.isEmpty()) {
        emit StreamContextSignal::instance()->signal_streamVolumedChanged(levels);
    }
}

QObject *AgoraStreamContext::findVolumeTarget(agora::rtc::uid_t uid) const
{
    // Null when there is no camera adapter; the capture level has been stored by then, only the
    // signal lacks this entry.
    if (uid == 0) {
        return m_cameraAdapter.data();
    }
    for (AgoraPlayerAdapter *player : m_players) {
        // Compares the uid the player is bound to, not its key, so camera and screen players are
        // found alike. The first match wins.
        if (player && player->remoteUid() == int(uid)) {
            return player;
        }
    }
    return nullptr;
}
