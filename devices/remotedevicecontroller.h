#pragma once

#include "devices/devicecontroller.h"

#include <QMap>
#include <QPointer>
#include <QVariantList>

// A student's devices on the assistant's client during a remote device
// check. The tables, current ids, mutes and verdicts mirror what the
// student's client reports; every operation that would change a device
// becomes a command to the student (an unmute goes to the class's teacher).
// Made and deleted by RemoteDeviceCheckSession; GUI thread only.
class RemoteDeviceController : public DeviceController
{
    Q_OBJECT

public:
    explicit RemoteDeviceController(const QString &remoteUserId);
    ~RemoteDeviceController() override;

    bool needsDeviceTest() override;
    // Asks the student for fresh lists ("refreshDevices").
    void refreshDevices() override;
    void setCameraCheckEnabled(bool enabled) override;
    // The student's device array listed the kind.
    bool canUseCamera() override;
    bool canUseMicrophone() override;
    bool canUseSpeaker() override;
    // Shown as current at once, then asked of the student ("changeDevice").
    void setCurrentCamera(const QString &id) override;
    void setCurrentMicrophone(const QString &id) override;
    void setCurrentSpeaker(const QString &id) override;
    void setAllAudioMuted(bool muted) override;
    // Only unmuting the student: the teacher's client is asked to do it.
    void setAudioMuted(bool muted, const QString &userId) override;
    void muteVideo(bool muted, const QString &userId) override;
    void retryCurrentCamera() override;
    void reloadDevices() override;
    void restoreAudio() override;
    bool isMicrophoneMuted() override;
    bool isSpeakerMuted() override;
    // Nothing asks this of a student; false.
    bool isAppAudioMuted() override;

public slots:
    void unmuteCurrentMicrophone() override;
    void unmuteCurrentSpeaker() override;
    void unmuteAppAudio() override;
    void muteCurrentSpeaker() override;

public:
    QString remoteUserId() const { return m_remoteUserId; }
    // The player of the student's stream, source of the student's level;
    // kept weakly.
    void setRemotePlayer(QObject *player) { m_remotePlayer = player; }
    QObject *remotePlayer() const { return m_remotePlayer.data(); }
    int remoteSpeakerVolume() const { return m_remoteSpeakerVolume; }
    // Moves the student's test to another device kind.
    void changeCheckType(StreamDeviceType type);
    void changeSpeakerVolume(int volume);
    void retestDevice(StreamDeviceType type);
    // Replaces everything known of the student's devices by a device array.
    void setDevices(const QVariantList &devices);
    // The student's record among the member records.
    UserDevice *remoteUserDevice();

    // Device ids or names of one kind beyond this many are not kept.
    static constexpr int MaxDevicesPerKind = 256;

public slots:
    void onDeviceCheckCommandReceived(const QString &command, const QString &actorId, const QString &actorType);
    void onStreamVolumedChanged(const QMap<QObject *, StreamVolumeLevel> &levels);

signals:
    void signal_deviceRefresed();
    void signal_remoteVolumeChanged(int volume);
    void signal_testResult(StreamDeviceType deviceType, const QString &deviceId, int result);
    void signal_remoteRetest(StreamDeviceType deviceType);

private:
    void readDevice(StreamDeviceType type, const QVariantMap &device);
    void changeDevice(StreamDeviceType type, const QString &id);
    void requestUnmute(StreamDeviceType type, const QString &userId);
    void send(const QString &command) const;
    // Logs an id that is not Base64.
    static bool decodeId(const QString &text, QString &id);

    QString m_remoteUserId;
    bool m_remoteCameraUsable = false;
    bool m_remoteMicrophoneUsable = false;
    bool m_remoteSpeakerUsable = false;
    QPointer<QObject> m_remotePlayer;
    int m_remoteSpeakerVolume = 0;
};
