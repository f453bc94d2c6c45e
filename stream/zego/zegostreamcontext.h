#pragma once

#include "stream/playeradapter.h"
#include "stream/streamcontext.h"

#include <QByteArray>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <functional>

class StreamEventReporter;
class ZegoCallback;
class ZegoCameraCaptureAdapter;
class ZegoExternalCaptureFactory;
class ZegoPlayerAdapter;
class ZegoScreenCaptureAdapter;
class ZegoSignalObject;

// The stream context of the "zego" service, on the Zego live-video SDK. It
// starts and stops the SDK, logs into the SDK's channel while the class board
// is in the stream room, keeps the table of play channels (0 to 28 for
// remote streams, 29 for the speaker test), publishes through its camera and
// screen adapters, mixes streams for the class recording, and turns the SDK's
// events (queued through ZegoSignalObject) into the stream hub's signals and
// into "zego_publishStream" messages of its session.
//
// Made by initialize() and ended by _uninitialize(); GUI thread only, except
// pushToCaptureFactory(), which the screen share calls from the capture
// module's thread.
class ZegoStreamContext : public StreamContext
{
    Q_OBJECT

public:
    static constexpr int PlayerCount = 30;
    static constexpr int SpeakerTestChannel = 29;

    ~ZegoStreamContext() override;

    // Brings the service up from the manager's configuration JSON; the result
    // is announced on the hub. A signature that does not decode to at least
    // 32 bytes fails the start.
    static void initialize(const QString &configJson);

    // The capture factory of the current context when it is a Zego one; GUI
    // thread.
    static ZegoExternalCaptureFactory *currentCaptureFactory();
    // Runs push with the factory of the live Zego context, if there is one,
    // while that factory cannot go away. Any thread. False when nothing was
    // delivered.
    static bool pushToCaptureFactory(const std::function<bool(ZegoExternalCaptureFactory *)> &push);

    // An SDK sound level (0-100) as a volume level 0-4.
    static int volumeLevel(float level);
    // The mix result code of the SDK as the class board's result 0-4.
    static int mixResult(int errorCode);

    ZegoSignalObject *signalObject() const;
    bool isForLargeClass() const { return forLargeClass; }
    QString streamServerUrl() const { return m_streamServerUrl; }
    bool isLoggedIn() const { return loggedIn; }
    QString channel() const { return channelId; }
    PlayerAdapter *screenAudioPlayer() const { return audioPlayer.data(); }

    // ---- the stream context's operations ----
    void _uninitialize() override;
    bool updateConfig(const QString &configJson) override;
    StreamDeviceMap _getCameraDevices() override;
    StreamDeviceMap _getMicDevices() override;
    StreamDeviceMap _getAudioPlayerDevices() override;
    QString _makeStreamId(const QString &userId, int streamType) const override;
    QString _makePlayStreamUrl(const QString &, int) override { return QString(); }
    QStringList _makePlayStreamUrls(const QString &, int) override { return QStringList(); }
    // Seat limit below 30: a player with its own channel (null when all 29
    // are taken); else one that borrows a channel only while it plays.
    PlayerAdapter *_createPlayerAdapter() override;
    CaptureAdapter *_createCameraCaptureAdapter() override;
    CaptureAdapter *_createScreenCaptureAdapter() override;
    void _setPlaybackVolume(int volume) override;
    bool _supportsPlaybackVolume() override { return true; }
    bool _supportsScreenCapture() override { return true; }
    bool _supportsStreamType(int streamType) override { return streamType != 7; }
    bool _supportsEncodedResolution() override { return true; }
    void _refreshDevices() override;
    QStringList _getStreamCDNs() override;
    bool _supportsVolumeIndication() override { return true; }
    int _enableVolumeIndication(bool on) override;
    bool _canSetSystemVolume() override { return true; }
    int _getSystemVolume() override;
    void _setSystemVolume(int volume) override;
    void _setFixedCaptureResolution(int width, int height) override;
    void _testInputDevices(const QString &microphoneId, const QString &cameraId, QWidget *preview) override;
    void _testSpeaker(const QString &speakerId, const QString &audioFile) override;
    bool _canTestSpeaker() override { return loggedIn; }
    int _getCaptureSoundLevel() override;
    QString _getCurrentSpeaker() override;
    int _setCurrentSpeaker(const QString &deviceId) override;
    QString _getDefaultSpeaker() override;
    void _stopDeviceTest() override;
    bool _startEchoTest(bool on) override;
    bool _canGetSystemVolume() override { return true; }
    bool _isSpeakerMuted() override;
    void _setSpeakerMuted(bool muted) override;
    bool _isMicrophoneMuted() override;
    void _setMicrophoneMuted(bool muted) override;
    bool _isAppAudioMuted() override;
    void _setAppAudioMuted(bool muted) override;
    int _getStreamDelay(const QString &streamId) override;
    bool _mixStream(const MixStreamConfig &config) override;
    void _setVideoMirrorMode(bool mirrored) override;

    // ---- for the adapters ----
    // The first free channel 0-28 with a new player on it; null when none.
    ZegoPlayerAdapter *allocatePlayer();
    void releasePlayerSlot(int index);
    void forgetCaptureAdapter(QObject *adapter);
    void stopAudioPlayerFor(const QString &streamId);
    void stopScreenAudioStream(const QString &streamId);
    void refreshMicrophoneMute();
    ZegoPlayerAdapter *playerAt(int index) const;

public slots:
    void enterRoom(const QString &roomId);
    void leaveRoom(const QString &roomId);
    void onSdkInited(int ret);
    void onLoginChannel(const QString &channelId, int errorCode);
    void onLogoutChannel();
    void onPublishStateUpdated(const QString &streamId, int state, int index);
    void onPlayStateUpdated(const QString &channelId, const QString &streamId, int state);
    void onPublishQualityUpdated(const QString &streamId, StreamQuality quality, int index);
    void onPublishQosUpdated(const QString &streamUrl, const QString &qosJson, int index);
    void onPlayQosUpdated(const QString &streamUrl, const QString &qosJson);
    void playStream(const QString &channelId, const QString &streamId);
    void stopPlayStream(const QString &channelId, const QString &streamId);
    void userJoined(const QString &userId);
    void onDisconnect();
    void onReconnect();
    void onMixStreamResult(int errorCode, const QStringList &errorStreams);
    void onDeviceError(const QString &deviceName, int errorCode);
    void onDeviceChanged(int deviceType, const QString &deviceId, int deviceState);
    void onDeviceVolumeChanged(int deviceType, const QString &deviceId, int volumeType, uint volume, bool muted);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    ZegoStreamContext();

    void loginChannel(const QString &roomId);
    void logoutChannel();
    void resetState();
    void connectSignalObject();
    QString defaultAudioDeviceId(int type) const;
    bool applyCurrentSpeaker();
    void selectDefaultSpeaker();
    void stopSpeakerVolumeNotify();
    void stopSpeakerTest();
    StreamEventReporter &reporter();
    bool screenSharing() const;

    quint32 appId = 0xffffffffu;
    int businessType = -1;
    QString appSignature;
    bool forLargeClass = false;
    QString m_streamServerUrl;
    ZegoExternalCaptureFactory *captureFactory = nullptr;
    ZegoCallback *callback = nullptr;
    ZegoPlayerAdapter *players[PlayerCount] = {};
    // Guarded: the class board deletes the adapters it took; a new one is
    // made when the last is gone.
    QPointer<ZegoCameraCaptureAdapter> cameraAdapter;
    QPointer<ZegoScreenCaptureAdapter> screenAdapter;
    QPointer<PlayerAdapter> audioPlayer;
    bool loggingIn = false;
    bool loggedIn = false;
    QString channelId;
    int volumeTimerId = -1;
    QString currentSpeakerId;
    QString speakerTestUrl;
    QSharedPointer<StreamEventReporter> eventReporter;
    // The SDK still holds our callbacks (cleared by _uninitialize).
    bool sdkCallbacksSet = false;
};
