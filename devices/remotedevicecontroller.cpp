/*
 * Keeps a local copy of one student's cameras, microphones and speakers and turns local changes
 * into JSON commands for the stream session. Reports come in through
 * onDeviceCheckCommandReceived(): a full array goes to setDevices(), which hands each kind to
 * readDevice(), and a refresh of one kind goes to readDevice() directly. Local changes are stored
 * before their command is sent, so a report that merely confirms them finds nothing new and emits
 * no signal, while one that differs corrects the copy and is announced. Device ids and names
 * travel as Base64, separated by semicolons.
 */
#include "devices/remotedevicecontroller.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "devices/devicecheckprotocol.h"
#include "devices/userdevice.h"
#include "foundation/jsonreader.h"
#include "foundation/textutils.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"

#include <QDebug>
#include <QVariantMap>

namespace {

// Empty parts must stay, because ids and names are paired by position: "a;;c" gives three entries,
// so the third name still meets the third id. An empty string gives one empty entry, not an empty
// list.
QStringList splitKeepingEmpty(const QString &list)
{
    return list.split(QLatin1Char(';'), Qt::KeepEmptyParts);
}

} // namespace

RemoteDeviceController::RemoteDeviceController(const QString &remoteUserId)
    : DeviceController(true)
    , m_remoteUserId(remoteUserId)
{
    setInClassRoomFlag(true);
    // Connected for the controller's whole life. Until setRemotePlayer() has named a player the
    // slot returns without emitting.
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_streamVolumedChanged, this,
            &RemoteDeviceController::onStreamVolumedChanged);
}

RemoteDeviceController::~RemoteDeviceController()
{
    resetDeviceState();
}

// Without a current stream session the command is dropped silently and not kept for later; the
// caller gets no result.
void RemoteDeviceController::send(const QString &command) const
{
    if (StreamSession *session = StreamSession::current()) {
        session->sendDeviceCheckCommand(command, m_remoteUserId);
    }
}

bool RemoteDeviceController::needsDeviceTest()
{
    return false;
}

void RemoteDeviceController::refreshDevices()
{
    send(QStringLiteral("{\"cmd\": \"refreshDevices\"}"));
}

// Deliberately without effect: neither a command nor a change of state follows.
void RemoteDeviceController::setCameraCheckEnabled(bool enabled)
{
    Q_UNUSED(enabled)
}

// The flag is set by setDevices() as soon as the array has an entry of this kind, even if that
// entry holds no usable id.
bool RemoteDeviceController::canUseCamera()
{
    return m_remoteCameraUsable;
}

bool RemoteDeviceController::canUseMicrophone()
{
    return m_remoteMicrophoneUsable;
}

bool RemoteDeviceController::canUseSpeaker()
{
    return m_remoteSpeakerUsable;
}

// Choosing the id that is already current sends nothing. Otherwise the id is stored first and then
// sent. With "a" current and "b" chosen, a changeDeviceAck naming "b" is silent, while one naming
// "a" puts "a" back and emits the changed signal. Types are 1 for camera, 2 for microphone and 3
// for speaker.
void RemoteDeviceController::changeDevice(StreamDeviceType type, const QString &id)
{
    const QString current = type == 1 ? currentCameraId() : type == 2 ? currentMicrophoneId() : currentSpeakerId();
    if (id == current) {
        return;
    }
    assignCurrentId(type, id);
    // The JSON is put together by hand, so the id goes in as Base64: a quote or backslash in a raw
    // device id would break the object.
    send(QStringLiteral("{\"cmd\": \"changeDevice\", \"type\": %1, \"id\": \"%2\"}")
             .arg(type)
             .arg(utility::toBase64(id)));
}

void RemoteDeviceController::setCurrentCamera(const QString &id)
{
    changeDevice(1, id);
}

void RemoteDeviceController::setCurrentMicrophone(const QString &id)
{
    changeDevice(2, id);
}

void RemoteDeviceController::setCurrentSpeaker(const QString &id)
{
    changeDevice(3, id);
}

void RemoteDeviceController::setAllAudioMuted(bool muted)
{
    Q_UNUSED(muted)
}

// An empty userId stands for the student, and any other member's id is ignored. A request also
// needs a current class with a teacher and a device that is off; otherwise neither the state nor
// the teacher's client is touched.
void RemoteDeviceController::requestUnmute(StreamDeviceType type, const QString &userId)
{
    if (!userId.isEmpty() && userId != m_remoteUserId) {
        return;
    }
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *klass = context ? context->currentClass() : nullptr;
    const QString teacherId = klass ? klass->teacherId() : QString();
    const bool off = type == 1 ? isCameraOff() : isMicrophoneOff();
    if (teacherId.isEmpty() || !off) {
        return;
    }
    // The device counts as on from here, before the teacher's client has acted, so a repeated call
    // stops at the check above. If the student's client later reports it as muted, the "muted"
    // branch of onDeviceCheckCommandReceived() turns it off again.
    if (type == 1) {
        setCameraOff(false);
        remoteUserDevice()->setVideoMuted(false);
    } else {
        setMicrophoneOff(false);
        remoteUserDevice()->setAudioMuted(false);
    }
    // This bypasses send(), which addresses the student. Here the teacher is the target and
    // actorId names the student to unmute.
    if (StreamSession *session = StreamSession::current()) {
        session->sendDeviceCheckCommand(QStringLiteral("{\"cmd\": \"unmute\", \"type\": %1, \"actorId\":\"%2\"}")
                                            .arg(type)
                                            .arg(utility::escapeJson(m_remoteUserId)),
                                        teacherId);
    }
}

void RemoteDeviceController::setAudioMuted(bool muted, const QString &userId)
{
    if (!muted) {
        requestUnmute(2, userId);
    }
}

void RemoteDeviceController::muteVideo(bool muted, const QString &userId)
{
    if (!muted) {
        requestUnmute(1, userId);
    }
}

void RemoteDeviceController::retryCurrentCamera() {}

void RemoteDeviceController::reloadDevices() {}

void RemoteDeviceController::restoreAudio() {}

bool RemoteDeviceController::isMicrophoneMuted()
{
    return isMicrophoneOff();
}

bool RemoteDeviceController::isSpeakerMuted()
{
    return false;
}

bool RemoteDeviceController::isAppAudioMuted()
{
    return false;
}

// The shared test page calls this after each new microphone choice, on a remote page too, so it
// must stay callable without side effects. Unmuting the student goes through setAudioMuted()
// instead.
void RemoteDeviceController::unmuteCurrentMicrophone() {}

void RemoteDeviceController::unmuteCurrentSpeaker() {}

void RemoteDeviceController::unmuteAppAudio() {}

void RemoteDeviceController::muteCurrentSpeaker() {}

void RemoteDeviceController::changeCheckType(StreamDeviceType type)
{
    send(QStringLiteral("{\"cmd\": \"changeType\", \"type\": %1}").arg(type));
}

// The speaker id is encoded before it is inserted. Base64 has no percent sign, so the second arg()
// can only fill the volume's place. The new volume is remembered without waiting for an answer,
// until the next speaker report replaces it.
void RemoteDeviceController::changeSpeakerVolume(int volume)
{
    send(QStringLiteral("{\"cmd\": \"changeSpeakerVolume\", \"speakerId\": \"%1\", \"volume\":%2}")
             .arg(utility::toBase64(currentSpeakerId()))
             .arg(volume));
    m_remoteSpeakerVolume = volume;
}

void RemoteDeviceController::retestDevice(StreamDeviceType type)
{
    send(QStringLiteral("{\"cmd\": \"retestDevice\", \"type\":%1}").arg(type));
}

UserDevice *RemoteDeviceController::remoteUserDevice()
{
    return userDevice(m_remoteUserId);
}

// The old state is reset before the array is read. Several entries are handled one after another,
// and the refresh signal goes out once, after the last of them.
void RemoteDeviceController::setDevices(const QVariantList &devices)
{
    resetDeviceState();
    for (const QVariant &item : devices) {
        const QVariantMap device = item.toMap();
        const int type = device.value(QStringLiteral("type")).toInt();
        // An absent or unreadable type reads as 0 and is skipped here. The check has to come
        // before readDevice(), which treats whatever is neither 1 nor 2 as a speaker.
        if (type < 1 || type > 3) {
            continue;
        }
        readDevice(type, device);
        if (type == 1) {
            m_remoteCameraUsable = true;
        } else if (type == 2) {
            m_remoteMicrophoneUsable = true;
        } else {
            m_remoteSpeakerUsable = true;
        }
    }
    // The loaded flag is set before the signal, so a receiver that asks for it already finds the
    // new state.
    setDevicesLoaded(true);
    emit signal_deviceRefresed();
}

// Reads one kind's report and replaces its table, current id, mute or volume, and verdict. For
// example, ids "QQ==;Qg==" with names "TWlj" give A the name Mic and B an empty name. The caller
// must have checked the type, and it also announces the change.
void RemoteDeviceController::readDevice(StreamDeviceType type, const QVariantMap &device)
{
    JsonReader reader(QJsonObject::fromVariantMap(device));
    const QString ids = reader.getString(QStringLiteral("ids"));
    const QString names = reader.getString(QStringLiteral("names"));
    QString current;
    bool malformed = !devicecheck::decode(reader.getString(QStringLiteral("current")), current);
    const int status = reader.getInt(QStringLiteral("status"), 0);
    const bool muted = reader.getInt(QStringLiteral("muted"), 0) == 1;
    const int volume = reader.getInt(QStringLiteral("volume"), 0);
    const int testResult = reader.getInt(QStringLiteral("testResult"), 0);

    // A kind without devices arrives as one empty id: no entry is kept.
    // Names missing for the last ids read as empty.
    QStringList idList = splitKeepingEmpty(ids);
    const QStringList nameList = splitKeepingEmpty(names);
    // Bounds what the other client can make this one hold: of 300 ids the first 256 stay. The cut
    // comes before the comparison with the names, so 300 ids with 256 names do not count as
    // missing names. Surplus names need no cut, as the loop runs over the ids.
    if (idList.size() > MaxDevicesPerKind) {
        qWarning().noquote() << "RemoteDeviceController::readDevice: type" << type << "lists" << idList.size()
                             << "devices, the first" << MaxDevicesPerKind << "are kept";
        idList = idList.mid(0, MaxDevicesPerKind);
    }
    if (nameList.size() < idList.size()) {
        qWarning().noquote() << "RemoteDeviceController::readDevice: type" << type << "lists" << idList.size()
                             << "ids and" << nameList.size() << "names; the missing names read as empty";
    }
    StreamDeviceMap table;
    for (int i = 0; i < idList.size(); ++i) {
        QString id;
        QString name;
        // The index test must stand before nameList.at(i), which may not be called past the end.
        // An id or a name that fails to decode costs only its own entry, and the loop goes on with
        // the next.
        if (!devicecheck::decode(idList.at(i), id) ||
            (i < nameList.size() && !devicecheck::decode(nameList.at(i), name))) {
            malformed = true;
            continue;
        }
        if (!id.isEmpty()) {
            table.insert(id, name);
        }
    }
    if (malformed) {
        qWarning().noquote() << "RemoteDeviceController::readDevice: type" << type
                             << "carries ids or names that are not Base64; they are skipped";
    }
    setDeviceTable(type, table);
    assignCurrentId(type, current);
    if (type == 1) {
        setCameraOff(muted);
    } else if (type == 2) {
        setMicrophoneOff(muted);
    } else {
        m_remoteSpeakerVolume = volume;
    }
    // The report carries one verdict per kind, and it is filed under the current device's id.
    setTestResult(current, testResult);
    // The student's member record has to follow the same report as the flags above. For a speaker
    // nothing is written to it.
    if (type == 1) {
        remoteUserDevice()->setVideoMuted(muted);
        remoteUserDevice()->setVideoState(status);
    } else if (type == 2) {
        remoteUserDevice()->setAudioMuted(muted);
        remoteUserDevice()->setAudioState(status);
    }
}

// Takes commands from the student alone; other senders are ignored without a log line. In the
// branches for changeDeviceAck and muted the new value is compared with the stored one, stored,
// and only then announced, so receivers read the new state and echoes stay silent.
void RemoteDeviceController::onDeviceCheckCommandReceived(const QString &command, const QString &actorId,
                                                          const QString &actorType)
{
    Q_UNUSED(actorType)
    if (actorId != m_remoteUserId) {
        return;
    }
    JsonReader reader(command);
    const QString cmd = reader.getString(QStringLiteral("cmd"));
    if (cmd == QLatin1String("devicesInfo")) {
        setDevices(reader.getVariantList(QStringLiteral("devices")));
    } else if (cmd == QLatin1String("changeDeviceAck")) {
        const int type = reader.getInt(QStringLiteral("type"), 0);
        QString id;
        if (!decodeId(reader.getString(QStringLiteral("id")), id)) {
            return;
        }
        if (type == 1 && id != currentCameraId()) {
            assignCurrentId(1, id);
            emit signal_cameraChanged(id);
        } else if (type == 2 && id != currentMicrophoneId()) {
            assignCurrentId(2, id);
            emit signal_microphoneChanged(id);
        } else if (type == 3 && id != currentSpeakerId()) {
            assignCurrentId(3, id);
            emit signal_speakerChanged(id);
        }
    } else if (cmd == QLatin1String("muted")) {
        const int type = reader.getInt(QStringLiteral("type"), 0);
        const bool muted = reader.getInt(QStringLiteral("result"), 0) == 1;
        // Only a result of 1 means muted; a missing result reads as 0, thus not muted. After
        // requestUnmute() for the camera the flag is already false, so result 0 emits nothing,
        // while result 1 sets it back and emits signal_videoMuted(true).
        if (type == 1 && muted != isCameraOff()) {
            remoteUserDevice()->setVideoMuted(muted);
            setCameraOff(muted);
            emit signal_videoMuted(muted);
        } else if (type == 2 && muted != isMicrophoneOff()) {
            remoteUserDevice()->setAudioMuted(muted);
            setMicrophoneOff(muted);
            emit signal_audioMuted(muted);
        }
    } else if (cmd == QLatin1String("testResult")) {
        const int type = reader.getInt(QStringLiteral("type"), 0);
        QString id;
        if (!decodeId(reader.getString(QStringLiteral("id")), id)) {
            return;
        }
        const int result = reader.getInt(QStringLiteral("result"), 0);
        // Stored before the signal, so a receiver that looks the verdict up finds this one.
        setTestResult(id, result);
        emit signal_testResult(type, id, result);
    } else if (cmd == QLatin1String("deviceRefresh")) {
        const int type = reader.getInt(QStringLiteral("type"), 0);
        const QVariantMap device = reader.getVariant(QStringLiteral("device")).toMap();
        if (type >= 1 && type <= 3) {
            readDevice(type, device);
        }
        // The device id is empty because the event concerns the whole list. An open test page gets
        // it through DeviceKindNormalStateView::onDeviceStateChanged().
        emit signal_deviceStateChanged(type, QString(), StreamDeviceWorkingStates::ListsReloaded);
    } else if (cmd == QLatin1String("retest")) {
        emit signal_remoteRetest(reader.getInt(QStringLiteral("type"), 0));
    } else {
        // The name comes from the other client and can be long, so it is cut before it is logged.
        qWarning().noquote() << "RemoteDeviceController::onDeviceCheckCommandReceived: unknown command"
                             << utility::cutForLog(cmd);
    }
}

// On false the caller must leave id unused; both callers drop the whole command then.
bool RemoteDeviceController::decodeId(const QString &text, QString &id)
{
    if (devicecheck::decode(text, id)) {
        return true;
    }
    qWarning().noquote() << "RemoteDeviceController: a device id that is not Base64 is dropped:"
                         << utility::cutForLog(text);
    return false;
}

// The map holds levels for several possible players, and only the student's counts. A player that
// is unset or already deleted reads as null and ends the call. If the player is not in the map no
// signal goes out, so receivers keep the last value instead of falling to 0. A level of 3 is
// reported as 75.
void RemoteDeviceController::onStreamVolumedChanged(const QMap<QObject *, StreamVolumeLevel> &levels)
{
    QObject *player = m_remotePlayer.data();
    if (!player) {
        return;
    }
    const auto level = levels.constFind(player);
    if (level != levels.constEnd()) {
        emit signal_remoteVolumeChanged(level.value() * 25);
    }
}
