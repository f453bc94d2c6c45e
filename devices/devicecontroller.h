#pragma once

#include <QHash>
#include <QObject>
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

signals:
    void signal_audioMuted(bool muted);

private:
    bool isOwnUser(const QString &userId) const;

    bool m_microphoneOff = false;
    QHash<QString, bool> m_userAudioMuted;
    bool m_devicesTested = false;
    bool m_deviceTestSuppressed = false;
    QHash<QString, bool> m_testResults;
};
