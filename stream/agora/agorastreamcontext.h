#pragma once

#include "platform/agora/agorartc.h"
#include "stream/streamcontext.h"

#include <QPointer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QString>
#include <QTimer>

#include <memory>

class AgoraCameraCaptureAdapter;
class AgoraEngineEventHandler;
class AgoraPlayerAdapter;
class AgoraScreenCaptureAdapter;

// The "agora" stream service: drives the Agora RTC engine. The engine sends
// the local user's audio and video itself once its channel is joined and
// brings every remote user's media through that channel, so the capture
// adapters only switch local capture and mutes, and players bind windows to
// remote users. Most engine settings are JSON texts of its parameter
// interface.
//
// Threads: every member belongs to the GUI thread. Engine callbacks come on
// the engine's threads and reach this class only as queued signals of the
// handler's AgoraSignalObject.
class AgoraStreamContext : public StreamContext
{
    Q_OBJECT

public:
    // The service's entry, called by the stream context manager with the
    // service's configuration JSON ("vendorKey", "dynamicKey",
    // "recordingKey", "videoProfile"). Replaces whatever context and session
    // are left, brings the engine up and announces the outcome on the stream
    // hub. Does nothing while a service is initialised. True when the
    // service is up.
    static bool initialize(const QString &configJson);

    ~AgoraStreamContext() override;

    // 1 for 0 < v <= 50, 2 for v <= 100 (0 and below included), 3 up to 200, 4 above.
    static StreamVolumeLevel volumeLevel(int volume);
    // Camera ids carry this prefix in front of the engine's id.
    static QString cameraPrefix();
    static QString stripCameraPrefix(const QString &id);

    // Null before the engine is up and after its release.
    agora::rtc::IRtcEngine *engine() const { return m_engine; }

    // The shared switches of the local media, as engine parameter texts.
    // Nothing happens without an engine.
    void enableLocalVideo(bool enabled);
    void muteLocalAudio(bool muted);
    void muteLocalVideoStream(bool muted);
    // Hands a JSON text of settings to the engine; its result, -1 without an engine.
    int setEngineParameters(const QString &text);

    // Asked by AgoraStreamSession for an assistant, who joins without local media.
    void setLocalVideoEnabled(bool enabled) { m_localVideoEnabled = enabled; }
    void setLocalAudioEnabled(bool enabled) { m_localAudioEnabled = enabled; }
    bool isLocalVideoEnabled() const { return m_localVideoEnabled; }
    bool isLocalAudioEnabled() const { return m_localAudioEnabled; }

    // ---- towards the adapters ----
    // Selects the adapter's microphone and camera in the engine.
    void updateCaptureDevices(CaptureAdapter *adapter);
    // A player with a stream id; binds it at once when its user's video is
    // already decoded and sending is enabled.
    void registerPlayer(AgoraPlayerAdapter *player);
    void unregisterPlayer(AgoraPlayerAdapter *player);
    // A capture adapter going away.
    void forgetCaptureAdapter(CaptureAdapter *adapter);

    // ---- channel state, as the slots below leave it ----
    bool isChannelJoined() const { return m_joinedChannel; }
    bool isChannelJoining() const { return m_joiningChannel; }
    bool isChannelLeaving() const { return m_leavingChannel; }
    QString joinedChannelId() const { return m_joinedChannelId; }
    int videoProfile() const { return m_videoProfile; }

    // ---- StreamContext ----
    void _uninitialize() override;
    // True (keep nothing, re-create the service) for a new or missing vendor
    // key; otherwise takes the new channel key, recording key and profile for
    // the next join.
    bool updateConfig(const QString &configJson) override;
    StreamDeviceMap _getCameraDevices() override;
    StreamDeviceMap _getMicDevices() override;
    StreamDeviceMap _getAudioPlayerDevices() override;
    // The local user's id, "_" and the type reduced to 1 (camera) or 4 (screen).
    QString _makeStreamId(const QString &userId, int streamType) const override;
    QString _makePlayStreamUrl(const QString &userId, int streamType) override;
    QStringList _makePlayStreamUrls(const QString &userId, int streamType) override;
    // A new player at every call; the caller owns it.
    PlayerAdapter *_createPlayerAdapter() override;
    // Made on first call; the context owns them.
    CaptureAdapter *_createCameraCaptureAdapter() override;
    CaptureAdapter *_createScreenCaptureAdapter() override;
    void _setPlaybackVolume(int volume) override;
    bool _supportsPlaybackVolume() override { return true; }
    bool _supportsScreenCapture() override { return true; }
    bool _supportsStreamType(int) override { return true; }
    bool _supportsEncodedResolution() override { return true; }
    void _refreshDevices() override;
    bool _supportsVolumeIndication() override { return true; }
    int _enableVolumeIndication(bool on) override;
    bool _startServerRecording() override;
    bool _stopServerRecording() override;
    bool _canSetSystemVolume() override { return true; }
    int _getSystemVolume() override;
    void _setSystemVolume(int volume) override { _setPlaybackVolume(volume); }
    bool _needsDeviceTestOnJoin() override { return true; }
    bool _supportsDeviceTest(const QString &name) override;
    void _testInputDevices(const QString &microphoneId, const QString &cameraId, QWidget *preview) override;
    void _testSpeaker(const QString &speakerId, const QString &audioFile) override;
    bool _canTestSpeaker() override;
    int _getCaptureSoundLevel() override { return m_captureSoundLevel; }
    QString _getCurrentSpeaker() override;
    int _setCurrentSpeaker(const QString &deviceId) override;
    QString _getDefaultSpeaker() override;
    void _stopDeviceTest() override;
    // Refused while joined or without an engine.
    bool _startEchoTest(bool on) override;
    bool _keepsPreviewOnDeviceChange() override { return false; }
    bool _canGetSystemVolume() override { return true; }
    bool _isSpeakerMuted() override;
    void _setSpeakerMuted(bool muted) override;
    bool _isMicrophoneMuted() override;
    void _setMicrophoneMuted(bool muted) override;
    bool _isAppAudioMuted() override;
    void _setAppAudioMuted(bool muted) override;
    // The profile's frame rate, whatever the stream.
    int _getStreamDelay(const QString &stream) override;
    void _setVideoMirrorMode(bool mirrored) override;

public slots:
    void enterRoom(const QString &roomId);
    void leaveRoom(const QString &roomId);
    void onJoinChannelSuccess(const QString &channelId);
    void onLeftChannel();
    void onRemoteVideoDecoded(int uid);
    void onLocalVideoDisplayed();
    void onStreamQuality(StreamQuality quality);
    void onEngineError(int err, const QString &msg);
    void onEngineWarning(int warn, const QString &msg);
    void onReJoinChannelSuccess(const QString &channelId);
    void onConnectionlost();
    void onUserjoin(int uid);
    void onUserOffline(int uid);
    void onCameraReady();
    void onAudioQuality(int uid);
    // One round of the deferred join: joins once the running leave is over,
    // gives up with a fatal stream error after ten rounds.
    void retryCall();
    void enableStreamSend(bool send);
    void onVolumeChanged(const QMap<agora::rtc::uid_t, int> &volumes);
    void onPublishQosUpdated(const QString &streamUrl, const QString &qosJson);
    void onPlayQosUpdated(const QString &streamUrl, const QString &qosJson);
    void onDeviceChanged(int deviceType, const QString &deviceId, int deviceState);
    void onAudioDeviceVolumeChanged(agora::rtc::MEDIA_DEVICE_TYPE deviceType, int volume, bool muted);

private:
    AgoraStreamContext();

    bool initializeAgoraEngine();
    void setLogFile();
    void releaseEngine();
    void resetChannelState();
    void joinChannel(const QString &channelId);
    void leaveChannel();
    void connectChannelSignals();
    void disconnectChannelSignals();
    void reportEngineError(int err, const QString &msg);
    // The camera adapter for the local user (0), else a player bound to uid.
    QObject *findVolumeTarget(agora::rtc::uid_t uid) const;
    void bindDecodedPlayers();
    int setTextParameter(const char *key, const QByteArray &value);
    void setStartingDefaultSpeaker();
    void restartRecordingTest(agora::rtc::IAudioDeviceManager *audio);
    void restartSpeakerTest(agora::rtc::IAudioDeviceManager *audio);

    agora::rtc::IRtcEngine *m_engine = nullptr;
    std::unique_ptr<AgoraEngineEventHandler> m_eventHandler;
    bool m_roomRequested = false;
    QString m_pendingChannelId;
    bool m_joinedChannel = false;
    bool m_joiningChannel = false;
    bool m_leavingChannel = false;
    int m_retryCount = 0;
    int m_videoProfile = 40;
    bool m_streamSendEnabled = false;
    bool m_localVideoEnabled = true;
    bool m_localAudioEnabled = true;
    QString m_vendorKey;
    QString m_dynamicKey;
    QString m_recordingKey;
    QString m_joinedChannelId;
    QHash<QString, AgoraPlayerAdapter *> m_players; // not owned
    // Guarded: the class board deletes the adapters it took; a new one is
    // made when the last is gone, and only a live one is deleted here.
    QPointer<AgoraCameraCaptureAdapter> m_cameraAdapter;
    QPointer<AgoraScreenCaptureAdapter> m_screenAdapter;
    QHash<int, int> m_decodedRemoteUsers; // uid -> stream type (always 1)
    int m_captureSoundLevel = 0;
    QString m_currentSpeakerId;
    QString m_cameraTestId;
    QString m_micTestId;
    QString m_speakerTestId;
    QString m_speakerTestFile;
    bool m_echoTestRunning = false;

    // One timer for the deferred join, so that joins asked for during one
    // leave share one count of rounds.
    QTimer m_retryTimer;
    QList<QMetaObject::Connection> m_channelConnections;
};
