#pragma once

#include "stream/streamcontext.h"
#include "model/streamtypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QMediaPlayer;
class UserDevice;

// Verdict of a device test, kept per device id (DeviceController::testResult).
using DeviceTestResult = int;
namespace DeviceTestResults {
constexpr DeviceTestResult NotTested = 0;
constexpr DeviceTestResult Ok = 1;
constexpr DeviceTestResult Exception = 2;
constexpr DeviceTestResult DeviceChanged = 3;
constexpr DeviceTestResult NoDevice = 4;
} // namespace DeviceTestResults

// The client's model of its own camera, microphone and speaker during a
// class and of the other members' audio and video state: the device tables
// the running stream service reports, the chosen device of each kind (kept
// across restarts in the local data), the devices that failed, the use rules
// of the role and class, and the mute state of every member. It turns the
// stream layer's device events and errors into device states and announces
// the own status to the class through the stream session.
//
// One per class controller, which owns it. RemoteDeviceController reuses the
// model for a student's devices seen from an assistant's client and
// overrides the virtual operations. The "own user" is an empty user id or
// the current user's id. GUI thread only.
class DeviceController : public QObject
{
    Q_OBJECT

public:
    // Restores the last device ids from the local data and follows the
    // stream layer.
    DeviceController();
    ~DeviceController() override;

    // ---- virtual operations (overridden by RemoteDeviceController) ----
    virtual bool needsDeviceTest();
    // Re-reads the device tables and repairs the current ids.
    virtual void refreshDevices();
    // Enabling while the current camera has failed on a service that does
    // not test on joining reports the camera as failed (state 4).
    virtual void setCameraCheckEnabled(bool enabled);
    virtual bool canUseCamera();
    virtual bool canUseMicrophone();
    virtual bool canUseSpeaker();
    // Selection by the user; nothing for the current id or a kind that may
    // not be used.
    virtual void setCurrentCamera(const QString &id);
    virtual void setCurrentMicrophone(const QString &id);
    virtual void setCurrentSpeaker(const QString &id);
    // setAudioMuted for every other member of the registry; nothing without
    // a current user.
    virtual void setAllAudioMuted(bool muted);
    // The own user: switches the own microphone off or on and announces it.
    // Another user: records it and sends "muteAudio" to the class, once per
    // change.
    virtual void setAudioMuted(bool muted, const QString &userId);
    // The same for the camera and "muteVideo".
    virtual void muteVideo(bool muted, const QString &userId);
    // Lets a failed current camera be tried again.
    virtual void retryCurrentCamera();
    // refreshDevices, then clears the current devices' failures and reports
    // the reload (state 5).
    virtual void reloadDevices();
    // Puts the chosen speaker on the stream contexts and unmutes microphone,
    // speaker and application audio.
    virtual void restoreAudio();
    virtual bool isMicrophoneMuted();
    virtual bool isSpeakerMuted();
    virtual bool isAppAudioMuted();

public slots:
    virtual void unmuteCurrentMicrophone();
    virtual void unmuteCurrentSpeaker();
    virtual void unmuteAppAudio();
    virtual void muteCurrentSpeaker();

public:
    // ---- device tables and the current devices ----
    QString currentCameraId() const { return m_currentCameraId; }
    QString currentMicrophoneId() const { return m_currentMicrophoneId; }
    QString currentSpeakerId() const { return m_currentSpeakerId; }
    int cameraCount() const { return m_cameras.size(); }
    int microphoneCount() const { return m_microphones.size(); }
    int speakerCount() const { return m_speakers.size(); }
    // Ids in display order: sorted, devices whose name names a virtual
    // device ("vdnames.txt") last.
    QStringList cameraIds() const;
    QStringList microphoneIds() const;
    QStringList speakerIds() const;
    // The display name of each id, in the given order; empty for unknown ids.
    QStringList cameraNames(const QStringList &ids) const;
    QStringList microphoneNames(const QStringList &ids) const;
    QStringList speakerNames(const QStringList &ids) const;
    QString cameraName(const QString &id) const { return m_cameras.value(id); }
    QString microphoneName(const QString &id) const { return m_microphones.value(id); }
    QString speakerName(const QString &id) const { return m_speakers.value(id); }
    // Empty for type 0.
    QString currentDeviceName(StreamDeviceType type) const;

    // ---- states ----
    // The own user: 3 without a device, 2 while switched off, 4 when failed,
    // else 1. Another user: the recorded status, 1 when unknown.
    StreamDeviceWorkingState cameraState(const QString &userId) const;
    StreamDeviceWorkingState microphoneState(const QString &userId) const;
    // 3 without a speaker, 4 when it failed, else 1.
    StreamDeviceWorkingState speakerState() const;
    bool isCurrentCameraFailed() const { return m_failedCameras.contains(m_currentCameraId); }
    bool isCurrentMicrophoneFailed() const { return m_failedMicrophones.contains(m_currentMicrophoneId); }
    bool isCurrentSpeakerFailed() const { return m_failedSpeakers.contains(m_currentSpeakerId); }

    // ---- mutes ----
    // The own user: the microphone-off flag. Another user: the recorded
    // mute; an unknown one is muted only in a "super" small class.
    bool isAudioMuted(const QString &userId) const;
    // The own user: the camera-off flag; another: the recorded mute, false
    // when unknown.
    bool isVideoMuted(const QString &userId) const;
    // True without a current user; else whether every other member is muted.
    bool isAllAudioMuted() const;
    // A member's audio mute learnt from a class command: recorded and
    // announced by signal_streamDeviceStatusUpdated, never sent.
    void setUserAudioMuted(const QString &userId, bool muted);

    // ---- tests ----
    // "camera", "microphone", "speaker" as far as each may be used.
    QStringList testableDevices();
    DeviceTestResult testResult(const QString &deviceId) const { return m_testResults.value(deviceId, 0); }
    void setTestResult(const QString &deviceId, DeviceTestResult result) { m_testResults.insert(deviceId, result); }
    void clearTestResults() { m_testResults.clear(); }
    // Clearing the flag also clears the test results.
    void setDevicesTested(bool tested);
    bool devicesTested() const { return m_devicesTested; }
    // While set no device test is offered (a rejoin after a completed test).
    void setDeviceTestSuppressed(bool suppressed) { m_deviceTestSuppressed = suppressed; }
    bool isDeviceTestSuppressed() const { return m_deviceTestSuppressed; }

    // ---- flags the class board drives ----
    // Leaving the class room disables the camera check, resets the device
    // state and lifts the test suppression.
    void setInClassRoom(bool inClassRoom);
    bool isInClassRoom() const { return m_inClassRoom; }
    bool isCameraCheckEnabled() const { return m_cameraCheckEnabled; }
    // refreshDevices ran since the last reset.
    bool devicesLoaded() const { return m_devicesLoaded; }
    // Emits signal_microphoneEnabled on a change.
    void setMicrophoneEnabled(bool enabled);
    bool isMicrophoneEnabled() const { return m_microphoneEnabled; }
    bool isCameraEnabled() const { return m_cameraEnabled; }
    // A current device is set, enabled and not switched off.
    bool isMicrophoneUsable() const;
    bool isCameraUsable() const;
    // The board's audio is set up after joining.
    void setAudioReady(bool ready) { m_audioReady = ready; }
    bool isAudioReady() const { return m_audioReady; }
    // An assistant listening in may use the microphone in a one-to-one class.
    void setVoiceWatch(bool on) { m_voiceWatch = on; }
    bool isVoiceWatch() const { return m_voiceWatch; }
    void setStreamRoomEntered(bool entered) { m_streamRoomEntered = entered; }
    bool isStreamRoomEntered() const { return m_streamRoomEntered; }
    // The widget that shows the own camera during a device test; kept
    // weakly, null once destroyed.
    void setTestPreviewWidget(QObject *widget) { m_testPreviewWidget = widget; }
    QObject *testPreviewWidget() const { return m_testPreviewWidget.data(); }
    bool isRemote() const { return m_remote; }

    // Clears the flags, failure lists and member records; the tables, the
    // current ids, camera errors and test results stay.
    void resetDeviceState();

    // ---- announcing the own status ----
    // Only in the class room: sends the own camera (microphone) status on
    // the own streams and emits signal_streamDeviceStatusUpdated.
    void announceCameraStatus();
    void announceMicrophoneStatus();
    // The own camera and screen stream ids of the class controller (the
    // backup ones in a large class).
    QString cameraStreamId() const;
    QString screenStreamId() const;

    // "<application folder>/speaker_test.wav".
    static QString speakerTestSoundPath();
    // Plays the file (the first call's file on every later call); false when
    // the first call's file is missing.
    bool playSound(const QString &path);

public slots:
    // ---- from the stream layer ----
    void onDeviceStateChanged(StreamDeviceType deviceType, const QString &deviceId, StreamDeviceWorkingState state);
    // The state to report for a device event, 0 for none.
    StreamDeviceWorkingState onCameraStateChanged(const QString &cameraId, StreamDeviceWorkingState state);
    StreamDeviceWorkingState onMicrophoneStateChanged(const QString &micId, StreamDeviceWorkingState state);
    StreamDeviceWorkingState onSpeakerStateChanged(const QString &speakerId, StreamDeviceWorkingState state);
    void onDeviceError(int errorCode, const QString &errorMessage);
    void onStreamContextInitialized();
    // A member's "updateStreamDeviceStatus" (actorId, streamType, status).
    void onStreamDeviceStatusUpdated(const QString &streamInfo);
    // A peer muted or unmuted somebody; only the own user's mute is applied.
    void onAudioMuted(const QString &userId, bool muted);
    void onVideoMuted(const QString &userId, bool muted);
    void onMicrophoneMuteChanged(bool muted);
    void onSpeakerMuteChanged(bool muted);
    void onApplicationMuteChanged(bool muted);

signals:
    void signal_cameraChanged(const QString &cameraId);
    void signal_microphoneChanged(const QString &micId);
    void signal_speakerChanged(const QString &speakerId);
    void signal_deviceStateChanged(StreamDeviceType deviceType, const QString &deviceId,
                                   StreamDeviceWorkingState state);
    void signal_deviceError(int errorCode, const QString &errorString);
    void signal_audioMuted(bool muted);
    void signal_videoMuted(bool muted);
    void signal_streamDeviceStatusUpdated(const QString &usreId, StreamType streamType, StreamDeviceStatus status);
    void signal_microphoneEnabled(bool enabled);
    // Declared for listeners; nothing emits it.
    void signal_cameraEnabled(bool enabled);
    void signal_microphoneMuteChanged(bool muted);
    void signal_speakerMuteChanged(bool muted);
    void signal_appAudioMuteChanged(bool muted);

protected:
    // Every field at its initial value; neither restores ids nor follows
    // the stream layer (RemoteDeviceController).
    explicit DeviceController(bool remote);

    bool isOwnUser(const QString &userId) const;
    // The member's record, made and kept when missing.
    UserDevice *userDevice(const QString &userId);
    UserDevice *findUserDevice(const QString &userId) const { return m_userDevices.value(userId); }

    // Selection that saves the id as the last one of its kind; forgets the
    // replaced id's test result and the new id's failure.
    void storeCameraId(const QString &id);
    void storeMicrophoneId(const QString &id);
    void storeSpeakerId(const QString &id);
    // The first camera in display order without a capture error, else
    // without a failure, else the first.
    QString defaultCameraId() const;
    // The id when the list holds it, else empty.
    static QString matchDeviceId(const QStringList &ids, const QString &id);
    QStringList orderDeviceIds(const StreamDeviceMap &devices) const;

    // For RemoteDeviceController, which mirrors a student's devices: plain
    // assignments, nothing saved and nothing emitted.
    void setDeviceTable(StreamDeviceType type, const StreamDeviceMap &devices);
    void assignCurrentId(StreamDeviceType type, const QString &id);
    void setCameraOff(bool off) { m_cameraOff = off; }
    void setMicrophoneOff(bool off) { m_microphoneOff = off; }
    bool isCameraOff() const { return m_cameraOff; }
    bool isMicrophoneOff() const { return m_microphoneOff; }
    void setDevicesLoaded(bool loaded) { m_devicesLoaded = loaded; }
    void setInClassRoomFlag(bool inClassRoom) { m_inClassRoom = inClassRoom; }

private:
    void copyCameras();
    void copyMicrophones();
    void copySpeakers();
    // The role and class rules before the service is asked.
    bool roleAllowsCamera() const;
    bool roleAllowsMicrophone() const;
    // The shared part of the microphone and speaker event handlers.
    StreamDeviceWorkingState onAudioDeviceStateChanged(StreamDeviceType type, const QString &id,
                                                       StreamDeviceWorkingState state);

    StreamDeviceMap m_cameras;
    StreamDeviceMap m_microphones;
    StreamDeviceMap m_speakers;
    QStringList m_failedCameras;
    QStringList m_cameraErrors;
    QHash<QString, DeviceTestResult> m_testResults;
    QStringList m_failedMicrophones;
    QStringList m_failedSpeakers;
    QString m_currentCameraId;
    QString m_currentMicrophoneId;
    QString m_currentSpeakerId;
    bool m_microphoneEnabled = true;
    bool m_cameraEnabled = true;
    bool m_microphoneOff = false;
    bool m_cameraOff = false;
    bool m_devicesTested = false;
    bool m_deviceTestSuppressed = false;
    bool m_cameraCheckEnabled = false;
    bool m_inClassRoom = false;
    bool m_devicesLoaded = false;
    bool m_streamRoomEntered = false;
    bool m_voiceWatch = false;
    bool m_audioReady = false;
    QHash<QString, UserDevice *> m_userDevices;
    QPointer<QObject> m_testPreviewWidget;
    QMediaPlayer *m_mediaPlayer = nullptr;
    bool m_remote = false;
};
