/*
 * Answers device check commands from one assistant and reports local camera, microphone and
 * speaker state back as small JSON messages. Incoming commands are filtered by sender, then either
 * applied to the device controller, passed on as signals for the local side, or both. Replies and
 * unprompted reports leave through send(), addressed to that same assistant. Types 1, 2 and 3 mean
 * camera, microphone and speaker throughout, and 0 asks for the whole device list.
 */
#include "devices/assistantdevicecheckcontroller.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "devices/devicecheckprotocol.h"
#include "devices/devicecontroller.h"
#include "foundation/jsonreader.h"
#include "foundation/textutils.h"
#include "stream/streamsession.h"

#include <QDebug>

AssistantDeviceCheckController::AssistantDeviceCheckController(const QString &assistantId, const QString &assistantType)
    : m_assistantId(assistantId)
    , m_assistantType(assistantType)
{
    // The connections are made once, here, so the device controller has to exist by now for its
    // state and mute changes to reach the assistant.
    if (DeviceController *devices = localDevices()) {
        connect(devices, &DeviceController::signal_deviceStateChanged, this,
                &AssistantDeviceCheckController::onDeviceStateChanged);
        connect(devices, &DeviceController::signal_audioMuted, this, &AssistantDeviceCheckController::onAudioMuted);
        connect(devices, &DeviceController::signal_videoMuted, this, &AssistantDeviceCheckController::onVideoMuted);
    }
}

// Looks the controller up afresh on each call instead of keeping a pointer. The result is null
// while the context, class controller or device controller is absent, so callers test it before
// using it.
DeviceController *AssistantDeviceCheckController::localDevices()
{
    const ClientContext *context = ClientContext::instance();
    const ClassController *controller = context ? context->classController() : nullptr;
    return controller ? controller->deviceController() : nullptr;
}

void AssistantDeviceCheckController::send(const QString &command) const
{
    // Without a current session the message is dropped silently; nothing is queued for later.
    if (StreamSession *session = StreamSession::current()) {
        session->sendDeviceCheckCommand(command, m_assistantId);
    }
}

QString AssistantDeviceCheckController::devicesJson() const
{
    return devicecheck::deviceArray(localDevices());
}

void AssistantDeviceCheckController::onDeviceCheckCommandReceived(const QString &command, const QString &actorId,
                                                                  const QString &actorType)
{
    // Both id and type must match, so commands from other participants have no effect and get no
    // answer.
    if (actorId != m_assistantId || actorType != m_assistantType) {
        return;
    }
    JsonReader reader(command);
    const QString cmd = reader.getString(QStringLiteral("cmd"));
    if (cmd == QLatin1String("changeDevice")) {
        const int type = reader.getInt(QStringLiteral("type"), 0);
        QString id;
        // Device ids travel as Base64. One that fails to decode ends the command here, with no
        // device change and no acknowledgement.
        if (!devicecheck::decode(reader.getString(QStringLiteral("id")), id)) {
            qWarning().noquote() << "AssistantDeviceCheckController: a device id that is not Base64 is dropped";
            return;
        }
        changeDevice(type, id);
    } else if (cmd == QLatin1String("changeType")) {
        emit signal_checkTypeChanged(reader.getInt(QStringLiteral("type"), 0));
    } else if (cmd == QLatin1String("refreshDevices")) {
        refreshDevices();
    } else if (cmd == QLatin1String("changeSpeakerVolume")) {
        QString speakerId;
        if (!devicecheck::decode(reader.getString(QStringLiteral("speakerId")), speakerId)) {
            qWarning().noquote() << "AssistantDeviceCheckController: a speaker id that is not Base64 is dropped";
            return;
        }
        emit signal_speakerVolumeChanged(speakerId, reader.getInt(QStringLiteral("volume"), 0));
    } else if (cmd == QLatin1String("retestDevice")) {
        const int type = reader.getInt(QStringLiteral("type"), 0);
        // The refresh comes first so that the signal's receivers and the report sent last both
        // work from the reloaded lists. With type 2, that report is a deviceRefresh for the
        // microphone; with type 0 it is the full devicesInfo.
        if (DeviceController *devices = localDevices()) {
            devices->refreshDevices();
        }
        emit signal_retestDevice(type);
        onDeviceStateChanged(type, QString(), StreamDeviceWorkingStates::ListsReloaded);
    } else {
        qWarning().noquote() << "AssistantDeviceCheckController::onDeviceCheckCommandReceived: unknown command"
                             << utility::cutForLog(cmd);
    }
}

void AssistantDeviceCheckController::changeDevice(StreamDeviceType type, const QString &id)
{
    DeviceController *devices = localDevices();
    // A type outside 1 to 3, including the 0 used when the field is missing, is ignored without an
    // acknowledgement.
    if (!devices || type < 1 || type > 3) {
        return;
    }
    QString current;
    if (type == 1) {
        devices->setCurrentCamera(id);
        // The id is read back after setting, so the signal and the acknowledgement carry what the
        // controller now reports, which may differ from the id requested.
        current = devices->currentCameraId();
        emit signal_cameraChanged(current);
    } else if (type == 2) {
        devices->setCurrentMicrophone(id);
        current = devices->currentMicrophoneId();
        emit signal_microphoneChanged(current);
    } else {
        devices->setCurrentSpeaker(id);
        current = devices->currentSpeakerId();
        emit signal_speakerChanged(current);
    }
    send(QStringLiteral("{\"cmd\": \"changeDeviceAck\", \"type\": %1, \"id\": \"%2\"}")
             .arg(type)
             .arg(utility::toBase64(current)));
}

void AssistantDeviceCheckController::refreshDevices()
{
    if (DeviceController *devices = localDevices()) {
        devices->refreshDevices();
    }
    send(QStringLiteral("{\"cmd\": \"devicesInfo\", \"devices\":%1}").arg(devicesJson()));
}

void AssistantDeviceCheckController::onDeviceStateChanged(StreamDeviceType type, const QString &deviceId,
                                                          StreamDeviceWorkingState state)
{
    // Id and state are not needed because the message is built from the controller's present data.
    // That is why the retest paths can pass an empty id.
    Q_UNUSED(deviceId)
    Q_UNUSED(state)
    if (type == 0) {
        send(QStringLiteral("{\"cmd\": \"devicesInfo\", \"devices\":%1}").arg(devicesJson()));
    } else if (type >= 1 && type <= 3) {
        send(QStringLiteral("{\"cmd\": \"deviceRefresh\", \"type\":%1, \"device\":%2}")
                 .arg(type)
                 .arg(devicecheck::deviceObject(localDevices(), type)));
    }
}

void AssistantDeviceCheckController::onAudioMuted(bool muted)
{
    // Muting the microphone sends type 2 with result 1; unmuting sends result 0.
    send(QStringLiteral("{\"cmd\": \"muted\", \"type\":%1, \"result\":%2}").arg(2).arg(muted ? 1 : 0));
}

void AssistantDeviceCheckController::onVideoMuted(bool muted)
{
    send(QStringLiteral("{\"cmd\": \"muted\", \"type\":%1, \"result\":%2}").arg(1).arg(muted ? 1 : 0));
}

void AssistantDeviceCheckController::sendTestResult(StreamDeviceType type, int result)
{
    QString id;
    if (DeviceController *devices = localDevices()) {
        // An unknown type, or no controller, leaves the id empty, and the result is still sent.
        id = type == 1   ? devices->currentCameraId()
             : type == 2 ? devices->currentMicrophoneId()
             : type == 3 ? devices->currentSpeakerId()
                         : QString();
    }
    // Base64 text holds no quotes or percent signs, so the id can neither break the JSON string
    // nor disturb the later arg() substitution.
    send(QStringLiteral("{\"cmd\": \"testResult\", \"type\":%1, \"id\": \"%2\", \"result\": %3}")
             .arg(type)
             .arg(utility::toBase64(id))
             .arg(result));
}

void AssistantDeviceCheckController::sendRetest(StreamDeviceType type)
{
    // The retest notice goes out before the device details that follow it.
    send(QStringLiteral("{\"cmd\": \"retest\", \"type\":%1}").arg(type));
    onDeviceStateChanged(type, QString(), StreamDeviceWorkingStates::ListsReloaded);
}
