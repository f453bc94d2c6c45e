/*
 * Passes the engine's callbacks on to the client as signals, and turns its statistics into quality
 * reports and small JSON texts. Callbacks that touch the shared state do so under the mutex in a
 * short block, then emit after the block has ended. The state links callbacks: audio quality
 * events store the delay and loss that the remote video statistics report later, and the list of
 * decoded users lets either the decode event or the statistics announce a user's video.
 * setLocalStream() must come before the local statistics can be rated.
 */
#include "stream/agora/agoraengineeventhandler.h"

#include "report/avqualityreporter.h"
#include "stream/agora/agorasignalobject.h"
#include "stream/agora/agoravideoprofile.h"

#include <QDebug>
#include <QMutexLocker>

using agora::rtc::uid_t;

namespace {

// A null text from the engine becomes an empty string.
QString utf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

AgoraEngineEventHandler::AgoraEngineEventHandler()
    : m_signalObject(std::make_unique<AgoraSignalObject>())
{}

AgoraEngineEventHandler::~AgoraEngineEventHandler() = default;

AgoraSignalObject *AgoraEngineEventHandler::signalObject() const
{
    return m_signalObject.get();
}

void AgoraEngineEventHandler::setLocalStream(const QString &userId, int videoProfile)
{
    // Both values change under one lock, so onLocalVideoStats() cannot pair a new user id with an
    // old profile.
    QMutexLocker lock(&m_mutex);
    m_localUserId = userId;
    m_videoProfile = videoProfile;
}

void AgoraEngineEventHandler::onJoinChannelSuccess(const char *channel, uid_t uid, int)
{
    const QString channelId = utf8(channel);
    qInfo().noquote().nospace() << "AgoraEngineEventHandler::onJoinChannelSuccess: channel=" << channelId
                                << ", uid=" << uid;
    {
        // The block ends the lock before the signal is emitted. QMutex is not recursive by
        // default, so a directly connected slot that led back into this object would otherwise
        // deadlock.
        QMutexLocker lock(&m_mutex);
        m_channelJoined = true;
        // Figures and announcements belong to one channel stay; without clearing, a uid seen in
        // the previous channel would start with old delay and loss, and the statistics would not
        // announce its video.
        m_remoteLost.clear();
        m_remoteDelay.clear();
        m_decodedUsers.clear();
    }
    emit m_signalObject->signal_joinChannelSuccess(channelId);
}

void AgoraEngineEventHandler::onRejoinChannelSuccess(const char *channel, uid_t uid, int)
{
    const QString channelId = utf8(channel);
    qInfo().noquote().nospace() << "AgoraEngineEventHandler::onRejoinChannelSuccess: channel=" << channelId
                                << ", uid=" << uid;
    {
        // Unlike a first join, a rejoin keeps the remote figures and the announced users, so the
        // statistics do not announce the same videos again after a short break.
        QMutexLocker lock(&m_mutex);
        m_channelJoined = true;
    }
    emit m_signalObject->signal_reJoinChannelSuccess(channelId);
}

void AgoraEngineEventHandler::onWarning(int warn, const char *msg)
{
    const QString text = utf8(msg);
    qInfo().noquote().nospace() << "AgoraEngineEventHandler::onWarning: code=" << warn << ", msg=" << text;
    emit m_signalObject->signal_warning(warn, text);
}

void AgoraEngineEventHandler::onError(int err, const char *msg)
{
    const QString text = utf8(msg);
    qInfo().noquote().nospace() << "AgoraEngineEventHandler::onError: code=" << err << ", msg=" << text;
    emit m_signalObject->signal_error(err, text);
}

void AgoraEngineEventHandler::onAudioQuality(uid_t uid, int, unsigned short delay, unsigned short lost)
{
    {
        QMutexLocker lock(&m_mutex);
        // The maps and the user list are keyed by the uid as an int. A uid above 2147483647 turns
        // negative, but each method converts it the same way, so lookups still match; the signals
        // carry the converted value too.
        m_remoteLost.insert(int(uid), lost);
        m_remoteDelay.insert(int(uid), delay);
    }
    emit m_signalObject->signal_audio_quality(int(uid));
}

void AgoraEngineEventHandler::onAudioVolumeIndication(const agora::rtc::AudioVolumeInfo *speakers,
                                                      unsigned int speakerNumber, int totalVolume)
{
    QMap<uid_t, int> volumes;
    // The entry with uid 0 gets the total volume instead of its own. Speakers (0, volume 12) and
    // (7, volume 40) with a total of 55 give 0 → 55 and 7 → 40. A null list gives an empty map,
    // which is still emitted.
    for (unsigned int i = 0; speakers && i < speakerNumber; ++i)
        volumes.insert(speakers[i].uid, speakers[i].uid == 0 ? totalVolume : int(speakers[i].volume));
    emit m_signalObject->signal_volumeChanged(volumes);
}

void AgoraEngineEventHandler::onLeaveChannel()
{
    qInfo() << "AgoraEngineEventHandler::onLeaveChannel";
    {
        QMutexLocker lock(&m_mutex);
        m_decodedUsers.clear();
    }
    emit m_signalObject->signal_leftChannel();
}

void AgoraEngineEventHandler::onAudioDeviceStateChanged(const char *deviceId, int deviceType, int deviceState)
{
    const QString id = utf8(deviceId);
    qInfo().noquote().nospace() << "AgoraEngineEventHandler::onAudioDeviceStateChanged: deviceId=" << id
                                << ", deviceType=" << deviceType << ", deviceState=" << deviceState;
    // Audio and video devices share this signal, so a receiver has to tell them apart by the
    // device type, which comes first here.
    emit m_signalObject->signal_deviceChanged(deviceType, id, deviceState);
}

void AgoraEngineEventHandler::onVideoDeviceStateChanged(const char *deviceId, int deviceType, int deviceState)
{
    const QString id = utf8(deviceId);
    qInfo().noquote().nospace() << "AgoraEngineEventHandler::onVideoDeviceStateChanged: deviceId=" << id
                                << ", deviceType=" << deviceType << ", deviceState=" << deviceState;
    emit m_signalObject->signal_deviceChanged(deviceType, id, deviceState);
}

void AgoraEngineEventHandler::onNetworkQuality(int quality)
{
    bool joined;
    {
        QMutexLocker lock(&m_mutex);
        joined = m_channelJoined;
    }
    // Quality values are dropped before the first join and after a lost connection, until a join
    // or rejoin succeeds. The flag is copied out so that the signal is emitted without the lock.
    if (joined)
        emit m_signalObject->signal_networkQuality(quality);
}

void AgoraEngineEventHandler::onFirstLocalVideoFrame(int, int, int)
{
    qInfo() << "AgoraEngineEventHandler::onFirstLocalVideoFrame";
    emit m_signalObject->signal_localVideoDisplayed();
}

void AgoraEngineEventHandler::onFirstRemoteVideoDecoded(uid_t uid, int, int, int)
{
    qInfo().noquote().nospace() << "AgoraEngineEventHandler::onFirstRemoteVideoDecoded:" << uid;
    {
        QMutexLocker lock(&m_mutex);
        // Listing the user keeps onRemoteVideoStats() from announcing it again. The signal below
        // does not depend on the list, so receivers must accept a repeat when the statistics came
        // first.
        if (!m_decodedUsers.contains(int(uid)))
            m_decodedUsers.append(int(uid));
    }
    emit m_signalObject->signal_remoteVideoDecoded(int(uid));
}

void AgoraEngineEventHandler::onUserJoined(uid_t uid, int)
{
    qInfo().noquote().nospace() << "AgoraEngineEventHandler::onUserJoined:" << uid;
    emit m_signalObject->signal_onUserJoined(int(uid));
}

void AgoraEngineEventHandler::onUserOffline(uid_t uid, int reason)
{
    qInfo().noquote().nospace() << "AgoraEngineEventHandler::onUserOffline:" << uid << ", reason=" << reason;
    {
        QMutexLocker lock(&m_mutex);
        // Forgetting the user lets the statistics announce the video again if the same uid comes
        // back.
        m_decodedUsers.removeAll(int(uid));
    }
    emit m_signalObject->signal_onUserOffline(int(uid));
}

void AgoraEngineEventHandler::onUserMuteAudio(uid_t uid, bool muted)
{
    // Remote mutes, of audio here and of video below, are only logged; no signal or state follows
    // from them.
    qInfo().noquote().nospace() << "AgoraEngineEventHandler::onUserMuteAudio: uid=" << uid << ",muted=" << muted;
}

void AgoraEngineEventHandler::onUserMuteVideo(uid_t uid, bool muted)
{
    qInfo().noquote().nospace() << "AgoraEngineEventHandler::onUserMuteVideo: uid=" << uid << ", muted=" << muted;
}

void AgoraEngineEventHandler::onLocalVideoStats(const agora::rtc::LocalVideoStats &stats)
{
    const int b = stats.sentBitrate;
    const int f = stats.sentFrameRate;
    QString userId;
    int profile;
    {
        // Copies both values so that rating, reporting and emitting run without the lock.
        QMutexLocker lock(&m_mutex);
        userId = m_localUserId;
        profile = m_videoProfile;
    }
    // A negative profile means setLocalStream() has not supplied one yet, so the quality is 0 and
    // the rating function is not called.
    const int q = profile < 0 ? 0 : localStreamQuality(profile, b, f);
    const QString text = QStringLiteral("{\"upBitrate\": %1, \"upFps\": %2, \"upQuality\": %3}").arg(b).arg(f).arg(q);
    // The two receivers use different stream keys: for the user id "u7" the reporter gets "u7_1"
    // and the signal "u7_".
    AVQualityReporter::instance()->updateLocalQuality(userId + QStringLiteral("_1"), q, b, 0, 0, f);
    emit m_signalObject->signal_publishQosUpdated(userId + QLatin1Char('_'), text);
    emit m_signalObject->signal_streamQuality(q);
}

void AgoraEngineEventHandler::onRemoteVideoStats(const agora::rtc::RemoteVideoStats &stats)
{
    const int uid = int(stats.uid);
    const int b = stats.receivedBitrate;
    const int f = stats.receivedFrameRate;
    int delay;
    int lost;
    bool firstSeen = false;
    {
        QMutexLocker lock(&m_mutex);
        // Delay and loss come from the last onAudioQuality() of this uid, not from the video
        // statistics; both are 0 until one has arrived.
        delay = m_remoteDelay.value(uid, 0);
        lost = m_remoteLost.value(uid, 0);
        // A frame rate above 0 shows that video is arriving, so this stands in when no decode
        // event came. Check and append share one lock, so two callbacks at once cannot both find
        // the user new.
        if (f > 0 && !m_decodedUsers.contains(uid)) {
            m_decodedUsers.append(uid);
            firstSeen = true;
        }
    }
    // Made from the unsigned uid, so a large uid stays positive in the texts, unlike the int used
    // as the key. For uid 42 the signal carries "42_" and the reporter "42_1".
    const QString user = QString::number(stats.uid);
    const QString text =
        QStringLiteral("{\"downBitrate\": %1, \"downFps\": %2, \"downDelay\": %3, \"downLostRate\": %4}")
            .arg(b)
            .arg(f)
            .arg(delay)
            .arg(lost);
    emit m_signalObject->signal_playQosUpdated(user + QLatin1Char('_'), text);

    AVQualitySample sample;
    sample.streamId = user + QStringLiteral("_1");
    sample.userId = user;
    // Remote streams are not rated here; the sample carries a fixed 0 beside the measured values.
    sample.quality = 0;
    sample.bitrate = b;
    sample.lostRate = lost;
    sample.delay = delay;
    sample.fps = f;
    sample.service = QStringLiteral("agora");
    AVQualityReporter::instance()->updateRemoteQuality(sample);

    if (firstSeen) {
        qInfo().noquote().nospace() << "AgoraEngineEventHandler::onRemoteVideoStats: firstRemoteVideoDecoded: uid="
                                    << stats.uid;
        emit m_signalObject->signal_remoteVideoDecoded(uid);
    }
}

void AgoraEngineEventHandler::onCameraReady()
{
    qInfo() << "AgoraEngineEventHandler::onCameraReady";
    emit m_signalObject->signal_camera_ready();
}

void AgoraEngineEventHandler::onVideoStopped()
{
    qInfo() << "AgoraEngineEventHandler::onVideoStopped";
}

void AgoraEngineEventHandler::onConnectionLost()
{
    {
        QMutexLocker lock(&m_mutex);
        // Cleared before the signals, so a late onNetworkQuality() is dropped and the 6 sent below
        // stays the last network value until the channel is joined again.
        m_channelJoined = false;
    }
    emit m_signalObject->signal_networkQuality(6);
    emit m_signalObject->signal_streamQuality(4);
    emit m_signalObject->signal_connectionlost();
}

void AgoraEngineEventHandler::onAudioDeviceVolumeChanged(agora::rtc::MEDIA_DEVICE_TYPE deviceType, int volume,
                                                         bool muted)
{
    emit m_signalObject->signal_audioDeviceVolumeChanged(deviceType, volume, muted);
}
