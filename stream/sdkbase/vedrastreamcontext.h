#pragma once

#include "platform/vedramedia/vedramediasdk.h"
#include "stream/streamcontext.h"

#include <QMetaObject>
#include <QString>

#include <memory>

class ICameraCapture;
class RtcDeviceStateCallback;
class VedraCaptureAdapter;

// What the two stream services over the VedraMedia library (rtc and vm)
// share: the device lists, the speaker choice and volumes, the speaker test,
// entering and leaving the stream room, and the two periodic passes (volume
// levels every 500 ms, quality every 5000 ms while in a room) that each
// service fills in.
//
// The library calls back on its own threads: the device-state receiver and
// the speaker test's capture events only emit this object's signals, which
// reach its slots queued on the GUI thread. Everything else is GUI thread.
class VedraStreamContext : public StreamContext, public VedraMediaSdk::ICaptureCallback
{
    Q_OBJECT

public:
    ~VedraStreamContext() override;

    // The level (1 to 4) of a library volume: 1 for 1..25, 2 for 50 and
    // below (0 and negative values included), 3 for 51..80, 4 above.
    static int volumeLevel(int volume);

    // ---- common operations of both services ----
    // Common tear-down: releases the library hold, ends the layer's current
    // context and session (deferred) and announces it. The rtc service calls
    // it after its own clean-up; the vm service has a tear-down of its own.
    void _uninitialize() override;
    StreamDeviceMap _getCameraDevices() override { return cameraDevices; }
    StreamDeviceMap _getMicDevices() override { return microphoneDevices; }
    StreamDeviceMap _getAudioPlayerDevices() override { return speakerDevices; }
    QStringList _makePlayStreamUrls(const QString &userId, int streamType) override;
    // Stored and announced through signal_volumeChanged, which the services
    // connect to every player.
    void _setPlaybackVolume(int volume) override;
    bool _supportsPlaybackVolume() override { return true; }
    bool _supportsScreenCapture() override { return true; }
    // Every type but the large-class stream (7).
    bool _supportsStreamType(int streamType) override { return streamType != 7; }
    bool _supportsEncodedResolution() override { return true; }
    void _refreshDevices() override;
    QStringList _getStreamCDNs() override;
    bool _supportsVolumeIndication() override { return true; }
    int _enableVolumeIndication(bool on) override;
    bool _canSetSystemVolume() override { return true; }
    // -1 when the library cannot read the system speaker.
    int _getSystemVolume() override;
    void _setSystemVolume(int volume) override;
    // Plays audioFile on the speaker (the default one when speakerId is
    // empty) in a loop until stopTestSpeaker or an empty audioFile.
    void _testSpeaker(const QString &speakerId, const QString &audioFile) override;
    bool _canTestSpeaker() override { return true; }
    QString _getCurrentSpeaker() override { return currentSpeakerId; }
    // 1 when the library took the speaker (or nothing had to change), else
    // 0; the id is remembered either way.
    int _setCurrentSpeaker(const QString &deviceId) override;
    QString _getDefaultSpeaker() override { return defaultSpeakerId; }
    bool _canGetSystemVolume() override { return true; }
    bool _isSpeakerMuted() override;
    void _setSpeakerMuted(bool muted) override;
    bool _isAppAudioMuted() override;
    void _setAppAudioMuted(bool muted) override;
    // A class camera shows in the test frame (and a camera that failed to
    // open is tried again); without one the test runs a camera capture of
    // its own, stopped when neither device is asked for.
    void _testInputDevices(const QString &microphoneId, const QString &cameraId, QWidget *preview) override;
    // The running device test's level, else that of microphoneCapture().
    int _getCaptureSoundLevel() override;
    bool _isMicrophoneMuted() override;
    void _setMicrophoneMuted(bool muted) override;

    // ---- filled in by each service ----
    // Every 500 ms while in a room.
    virtual void _updateVolumeLevels() = 0;
    // Every 5000 ms while in a room.
    virtual void _updateStreamQuality() = 0;

    void stopTestSpeaker();
    bool isSpeakerTestRunning() const { return speakerTestCapture != nullptr; }

    // The stream room the context is in; empty outside a room.
    QString streamRoomId() const { return roomId; }
    int currentPlaybackVolume() const { return playbackVolume; }
    int pendingSpeakerVolume() const { return pendingSystemVolume; }
    bool areRoomTimersRunning() const { return qualityTimerId != -1 && volumeTimerId != -1; }

    // ICaptureCallback of the speaker test's capture (library thread).
    void OnCaptureEvent(int event, int param1, int param2, int param3) override;

signals:
    // +1 when a device of the kind arrived, -1 when one was removed; emitted
    // on the library's thread.
    void signal_cameraDeviceChanged(int id);
    void signal_microphoneDeviceChanged(int id);
    void signal_speakerDeviceChanged(int id);
    void signal_speakerTestPlayOver();
    void signal_volumeChanged(int val);

public slots:
    void onEnterRoom(const QString &roomId);
    void onLeftRoom(const QString &roomId);
    void onCameraDeviceChanged(int id);
    void onMicrophoneDeviceChanged(int id);
    void onSpeakerDeviceChanged(int id);
    void onSpeakerTestPlayOver();
    void onDeviceError(int code, const QString &msg);

protected:
    explicit VedraStreamContext(QObject *parent = nullptr);

    void timerEvent(QTimerEvent *event) override;

    // A camera capture adapter of the service, by its two faces.
    struct CameraCapture
    {
        CaptureAdapter *capture = nullptr;
        ICameraCapture *camera = nullptr;
    };
    // The service's class camera and screen captures and the device test's
    // capture, each null until made (a context without captures keeps the
    // defaults).
    struct ServiceCaptures
    {
        VedraCaptureAdapter *camera = nullptr;
        VedraCaptureAdapter *screen = nullptr;
        VedraCaptureAdapter *test = nullptr;
    };
    virtual ServiceCaptures serviceCaptures() const { return {}; }
    // The first class capture, camera then screen, with a microphone; else
    // the test capture when it has one; else null.
    VedraCaptureAdapter *microphoneCapture() const;
    // The class camera, null until the class makes one.
    virtual ICameraCapture *classCamera() const { return nullptr; }
    // The device test's own camera capture, made first when make is set.
    virtual CameraCapture deviceTestCamera(bool make)
    {
        Q_UNUSED(make)
        return {};
    }

    void enumerateCameraDevices(StreamDeviceMap &devices);
    void enumerateMicrophoneDevices(StreamDeviceMap &devices);
    void enumerateSpeakerDevices(StreamDeviceMap &devices);

    // Only while a speaker test runs.
    VedraMediaSdk::IRtcCapture *speakerTestCapture = nullptr;
    int speakerTestAudioId = 0;
    QString currentSpeakerId;
    QString defaultSpeakerId;
    int playbackVolume = 100;
    // A system volume set before any default speaker was known; applied at
    // the next room entry.
    int pendingSystemVolume = 0;
    QString roomId;
    int qualityTimerId = -1;
    int volumeTimerId = -1;
    StreamDeviceMap cameraDevices;
    StreamDeviceMap microphoneDevices;
    StreamDeviceMap speakerDevices;
    std::unique_ptr<RtcDeviceStateCallback> deviceStateCallback;

private:
    // Reports the first device that arrived (id > 0) or vanished (id < 0)
    // between the two lists and keeps the new one.
    void applyDeviceChange(int kind, int id, StreamDeviceMap &devices, const StreamDeviceMap &fresh);
    void killRoomTimers();

    QMetaObject::Connection speakerTestPlayOverConnection;
};
