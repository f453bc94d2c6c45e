#pragma once

#include "model/streamtypes.h"

#include <QObject>
#include <QString>

class DeviceController;

// Runs on the student's client while an assistant checks its devices:
// carries out the assistant's commands on the student's own device
// controller and reports every change of devices, mutes and verdicts back
// to that assistant. Made by RemoteDeviceCheckSession::acceptCheckDevices
// and owned by the session; GUI thread only.
class AssistantDeviceCheckController : public QObject
{
    Q_OBJECT

public:
    AssistantDeviceCheckController(const QString &assistantId, const QString &assistantType);

    QString assistantId() const { return m_assistantId; }
    QString assistantType() const { return m_assistantType; }

    // The student's verdict for the current device of the kind ("testResult").
    void sendTestResult(StreamDeviceType type, int result);
    // The student re-tests a device ("retest", then the kind's state).
    void sendRetest(StreamDeviceType type);
    // The device array of the local device controller.
    QString devicesJson() const;

public slots:
    void onDeviceCheckCommandReceived(const QString &command, const QString &actorId, const QString &actorType);
    void onDeviceStateChanged(StreamDeviceType type, const QString &deviceId, StreamDeviceWorkingState state);
    void onAudioMuted(bool muted);
    void onVideoMuted(bool muted);

signals:
    // The assistant changed a device; the id is current after the change.
    void signal_cameraChanged(const QString &cameraId);
    void signal_microphoneChanged(const QString &micId);
    void signal_speakerChanged(const QString &speakerId);
    void signal_checkTypeChanged(StreamDeviceType deviceType);
    void signal_speakerVolumeChanged(const QString &speakerId, int volume);
    void signal_retestDevice(StreamDeviceType deviceType);

private:
    // The device controller of the current class controller, looked up at
    // each use.
    static DeviceController *localDevices();
    void changeDevice(StreamDeviceType type, const QString &id);
    void refreshDevices();
    void send(const QString &command) const;

    QString m_assistantId;
    QString m_assistantType;
};
