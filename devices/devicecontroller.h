#pragma once

#include "stream/streamtypes.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

// Local control of the class's camera, microphone and speaker: whether the
// devices were tested in this run and whether a test may be offered, the own
// microphone's mute and the audio mute recorded for each other member. Owned
// by the class controller; GUI thread only.
class DeviceController : public QObject
{
    Q_OBJECT

public:
    explicit DeviceController(QObject *parent = nullptr);

    bool devicesTested() const { return m_devicesTested; }
    // Clearing the flag also forgets each device's test result.
    void setDevicesTested(bool tested);
    // While set, no device test is needed.
    void setDeviceTestSuppressed(bool suppressed) { m_deviceTestSuppressed = suppressed; }
    bool isDeviceTestSuppressed() const { return m_deviceTestSuppressed; }

    // Whether the user should test the devices before the class.
    bool needsDeviceTest() const { return !m_deviceTestSuppressed && !m_devicesTested; }

    // The outcome of one device's test ("camera", "microphone", "speaker").
    void setDeviceTestResult(const QString &device, bool ok) { m_testResults.insert(device, ok); }
    bool hasDeviceTestResult(const QString &device) const { return m_testResults.contains(device); }

    // The own user (an empty id or the current user's id): the microphone-off
    // flag. Another user: the recorded mute, else true only in a "super"
    // small class.
    bool isAudioMuted(const QString &userId) const;
    // Records the mute; for another user it is also sent through the current
    // stream session, once per change. The own user's change is announced by
    // signal_audioMuted.
    virtual void setAudioMuted(bool muted, const QString &userId);
    // setAudioMuted for every other member of the registry; nothing without
    // a current user.
    virtual void setAllAudioMuted(bool muted);
    // Every other member is muted (true without a current user).
    bool isAllAudioMuted() const;

    // The own user: the camera-off flag. Another user: the recorded video
    // mute, false when unknown.
    bool isVideoMuted(const QString &userId) const;
    // Records the mute; for another user it is also sent through the current
    // stream session, once per change; the own change is announced by
    // signal_videoMuted.
    virtual void muteVideo(bool muted, const QString &userId);

    // The selected local devices and those that failed to open.
    void setCurrentCameraId(const QString &id) { m_cameraId = id; }
    QString currentCameraId() const { return m_cameraId; }
    void setCurrentMicrophoneId(const QString &id) { m_microphoneId = id; }
    QString currentMicrophoneId() const { return m_microphoneId; }
    void setDeviceFailed(const QString &deviceId, bool failed);
    bool isCurrentCameraFailed() const { return m_failedDevices.contains(m_cameraId); }
    bool isCurrentMicrophoneFailed() const { return m_failedDevices.contains(m_microphoneId); }

    // A member's device status (StreamDeviceStatuses). The own user: 3
    // without a device, 2 while it is off, 4 when it failed, else 1. Another
    // user: the last announced status, else 1.
    StreamDeviceStatus cameraState(const QString &userId) const;
    StreamDeviceStatus microphoneState(const QString &userId) const;
    // Records a status a member announced for its camera (type 1) or
    // microphone (type 2); emits signal_streamDeviceStatusUpdated when it
    // changed.
    void updateStreamDeviceStatus(const QString &userId, StreamType type, StreamDeviceStatus status);

signals:
    void signal_audioMuted(bool muted);
    void signal_videoMuted(bool muted);
    void signal_streamDeviceStatusUpdated(const QString &userId, StreamType streamType, StreamDeviceStatus status);

private:
    bool isOwnUser(const QString &userId) const;

    StreamDeviceStatus ownState(const QString &deviceId, bool off, bool failed) const;

    bool m_microphoneOff = false;
    bool m_cameraOff = false;
    QHash<QString, bool> m_userAudioMuted;
    QHash<QString, bool> m_userVideoMuted;
    QString m_cameraId;
    QString m_microphoneId;
    QSet<QString> m_failedDevices;
    QHash<QString, StreamDeviceStatus> m_cameraStates;
    QHash<QString, StreamDeviceStatus> m_microphoneStates;
    bool m_devicesTested = false;
    bool m_deviceTestSuppressed = false;
    QHash<QString, bool> m_testResults;
};
