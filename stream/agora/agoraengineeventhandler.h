#pragma once

#include "platform/agora/agorartc.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <memory>

class AgoraSignalObject;

// Receives the engine's events on the engine's threads and re-emits those the
// client needs through its signal object. Keeps a little state per channel:
// whether it is joined, each remote user's last audio delay and loss, and the
// users whose video has been announced.
//
// Threads: the callbacks come on several engine threads at once; the state is
// guarded by one mutex. Create it on the GUI thread (its signal object lives
// there) and delete it only after the engine is released.
class AgoraEngineEventHandler final : public agora::rtc::IRtcEngineEventHandler
{
public:
    AgoraEngineEventHandler();
    ~AgoraEngineEventHandler() override;
    AgoraEngineEventHandler(const AgoraEngineEventHandler &) = delete;
    AgoraEngineEventHandler &operator=(const AgoraEngineEventHandler &) = delete;

    AgoraSignalObject *signalObject() const;

    // What the local statistics are rated and reported against, set on the GUI
    // thread before a join: the local user's id and the engine video profile.
    // Until then the local video is rated 0.
    void setLocalStream(const QString &userId, int videoProfile);

    void onJoinChannelSuccess(const char *channel, agora::rtc::uid_t uid, int elapsed) override;
    void onRejoinChannelSuccess(const char *channel, agora::rtc::uid_t uid, int elapsed) override;
    void onWarning(int warn, const char *msg) override;
    void onError(int err, const char *msg) override;
    void onAudioQuality(agora::rtc::uid_t uid, int quality, unsigned short delay, unsigned short lost) override;
    void onAudioVolumeIndication(const agora::rtc::AudioVolumeInfo *speakers, unsigned int speakerNumber,
                                 int totalVolume) override;
    void onLeaveChannel() override;
    void onAudioDeviceStateChanged(const char *deviceId, int deviceType, int deviceState) override;
    void onVideoDeviceStateChanged(const char *deviceId, int deviceType, int deviceState) override;
    void onNetworkQuality(int quality) override;
    void onFirstLocalVideoFrame(int width, int height, int elapsed) override;
    void onFirstRemoteVideoDecoded(agora::rtc::uid_t uid, int width, int height, int elapsed) override;
    void onUserJoined(agora::rtc::uid_t uid, int elapsed) override;
    void onUserOffline(agora::rtc::uid_t uid, int reason) override;
    void onUserMuteAudio(agora::rtc::uid_t uid, bool muted) override;
    void onUserMuteVideo(agora::rtc::uid_t uid, bool muted) override;
    void onLocalVideoStats(const agora::rtc::LocalVideoStats &stats) override;
    void onRemoteVideoStats(const agora::rtc::RemoteVideoStats &stats) override;
    void onCameraReady() override;
    void onVideoStopped() override;
    void onConnectionLost() override;
    void onAudioDeviceVolumeChanged(agora::rtc::MEDIA_DEVICE_TYPE deviceType, int volume, bool muted) override;

private:
    std::unique_ptr<AgoraSignalObject> m_signalObject;

    mutable QMutex m_mutex; // guards everything below
    bool m_channelJoined = false;
    QMap<int, quint16> m_remoteLost;
    QMap<int, quint16> m_remoteDelay;
    QList<int> m_decodedUsers;
    QString m_localUserId;
    int m_videoProfile = -1; // -1: nothing to rate against yet
};
