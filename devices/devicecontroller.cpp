/*
 * Keeps the client's own cameras, microphones and speakers, with the selected and the failed ones
 * of each kind, and a record of states and mutes for other users. The constructor restores the
 * saved ids and connects to the stream hub; refreshDevices then fills the device tables and
 * replaces selections that no longer exist. Events of the stream layer update the tables and
 * failure lists first and are passed on as signals afterwards. In the classroom the resulting
 * camera and microphone states also go to the stream session. Methods that take a user id treat an
 * empty id or the user's own id as the local user.
 */
#include "devices/devicecontroller.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "devices/userdevice.h"
#include "foundation/jsonreader.h"
#include "foundation/textutils.h"
#include "report/reportcatalogue.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

#include <algorithm>

namespace {

// The constructor puts this in front of a saved camera id that lacks it; refreshDevices takes that
// back when the camera table lists the id without it.
const QString CameraPrefix = QStringLiteral("@device:pnp:");
const QString LastCameraKey = QStringLiteral("lastCameraId");
const QString LastMicKey = QStringLiteral("lastMicId");
const QString LastSpeakerKey = QStringLiteral("lastSpeakerId");

const User *currentUser()
{
    return UserManager::instance()->currentUser();
}

// Without a client context the value is dropped and the selection lasts only as long as this
// object.
void saveLocalData(const QString &key, const QString &value)
{
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(key, value);
    }
}

// Keeps the failure lists free of duplicates, so that one removeOne is enough to clear a mark.
void addOnce(QStringList &list, const QString &id)
{
    if (!list.contains(id)) {
        list.append(id);
    }
}

// The result runs parallel to ids: an id missing from the table gives an empty name instead of
// being skipped, so names and ids still match by position.
QStringList namesOf(const StreamDeviceMap &devices, const QStringList &ids)
{
    QStringList names;
    names.reserve(ids.size());
    for (const QString &id : ids) {
        names.append(devices.value(id));
    }
    return names;
}

} // namespace

// Sets only the remote flag: no saved ids are restored and nothing is connected to the stream hub.
DeviceController::DeviceController(bool remote)
    : m_remote(remote)
{}

DeviceController::DeviceController()
    : DeviceController(false)
{
    m_currentCameraId = currentContextLocalData(LastCameraKey);
    // With nothing saved, the id becomes the bare prefix, not an empty string, until
    // refreshDevices matches or replaces it.
    if (!m_currentCameraId.startsWith(CameraPrefix)) {
        m_currentCameraId.prepend(CameraPrefix);
    }
    m_currentMicrophoneId = currentContextLocalData(LastMicKey);
    m_currentSpeakerId = currentContextLocalData(LastSpeakerKey);

    StreamContextSignal *hub = StreamContextSignal::instance();
    connect(hub, &StreamContextSignal::signal_deviceChanged, this, &DeviceController::onDeviceStateChanged);
    connect(hub, &StreamContextSignal::signal_deviceError, this, &DeviceController::onDeviceError);
    connect(hub, &StreamContextSignal::signal_microphoneMuteChanged, this, &DeviceController::onMicrophoneMuteChanged);
    connect(hub, &StreamContextSignal::signal_speakerMuteChanged, this, &DeviceController::onSpeakerMuteChanged);
    connect(hub, &StreamContextSignal::signal_applicationMuteChanged, this,
            &DeviceController::onApplicationMuteChanged);
    // A context that is already running has sent its signal before this object could listen, so
    // the slot is called directly. The connection below covers a later initialization.
    if (StreamContext::isInitialized()) {
        onStreamContextInitialized();
    }
    connect(hub, &StreamContextSignal::signal_initializeSuccessed, this, &DeviceController::onStreamContextInitialized);
}

// The records are plain pointers owned by the map and need deleting here; the media player is a
// child object and goes with its parent.
DeviceController::~DeviceController()
{
    qDeleteAll(m_userDevices);
}

// ---- selection and the device tables ----

void DeviceController::copyCameras()
{
    // The table is a snapshot. A camera plugged in later shows up only after the next copy, which
    // refreshDevices and the state handlers make.
    m_cameras = StreamContext::getCameraDevices();
}

void DeviceController::copyMicrophones()
{
    m_microphones = StreamContext::getMicDevices();
}

void DeviceController::copySpeakers()
{
    m_speakers = StreamContext::getAudioPlayerDevices();
}

QStringList DeviceController::orderDeviceIds(const StreamDeviceMap &devices) const
{
    QStringList ids = devices.keys(); // a map's keys come sorted
    if (ids.size() < 2) {
        return ids;
    }
    // Without a context or configured name fragments the sorted order stands.
    const ClientContext *context = ClientContext::instance();
    const QStringList fragments = context ? context->virtualDeviceNames() : QStringList();
    if (fragments.isEmpty()) {
        return ids;
    }
    // Virtual devices go last, each keeping its place among them.
    int n = ids.size();
    // Example: of the ids a, v, b only v is virtual. At i = 1 v moves to the end, giving a, b, v
    // with n = 2; b is then checked at i = 1, and the loop stops at i = 2.
    int i = 0;
    while (i < n) {
        // The device name is lowered but the fragments are compared as they are, so a fragment has
        // to be lower case to match.
        const QString name = devices.value(ids.at(i)).toLower();
        const bool isVirtual = std::any_of(fragments.cbegin(), fragments.cend(), [&](const QString &fragment) {
            return name.contains(fragment, Qt::CaseSensitive);
        });
        if (isVirtual) {
            // The next id slides into place i, so i must not advance; lowering n keeps the moved
            // id from being looked at again.
            ids.append(ids.takeAt(i));
            --n;
        } else {
            ++i;
        }
    }
    return ids;
}

QStringList DeviceController::cameraIds() const
{
    return orderDeviceIds(m_cameras);
}

QStringList DeviceController::microphoneIds() const
{
    return orderDeviceIds(m_microphones);
}

QStringList DeviceController::speakerIds() const
{
    return orderDeviceIds(m_speakers);
}

QStringList DeviceController::cameraNames(const QStringList &ids) const
{
    return namesOf(m_cameras, ids);
}

QStringList DeviceController::microphoneNames(const QStringList &ids) const
{
    return namesOf(m_microphones, ids);
}

QStringList DeviceController::speakerNames(const QStringList &ids) const
{
    return namesOf(m_speakers, ids);
}

// Names the selected device of the kind, which need not be the device that a state event is about.
QString DeviceController::currentDeviceName(StreamDeviceType type) const
{
    switch (type) {
    case 1:
        return cameraName(m_currentCameraId);
    case 2:
        return microphoneName(m_currentMicrophoneId);
    case 3:
        return speakerName(m_currentSpeakerId);
    default:
        return QString();
    }
}

QString DeviceController::matchDeviceId(const QStringList &ids, const QString &id)
{
    return ids.contains(id) ? id : QString();
}

// Picks in three rounds: the first camera without a recorded error, then the first not marked as
// failed, then simply the first. With cameras a and b both in m_cameraErrors but only a in
// m_failedCameras, the second round returns b. Virtual cameras come last in each round because
// cameraIds puts them there.
QString DeviceController::defaultCameraId() const
{
    const QStringList ids = cameraIds();
    if (ids.isEmpty()) {
        return QString();
    }
    for (const QString &id : ids) {
        if (!m_cameraErrors.contains(id)) {
            return id;
        }
    }
    for (const QString &id : ids) {
        if (!m_failedCameras.contains(id)) {
            return id;
        }
    }
    return ids.first();
}

// Storing the same id again changes nothing, not even a failure mark.
void DeviceController::storeCameraId(const QString &id)
{
    if (id == m_currentCameraId) {
        return;
    }
    // Must run before the id is overwritten: the verdict to forget belongs to the camera being
    // left.
    m_testResults.remove(m_currentCameraId);
    m_currentCameraId = id;
    // Only the failure mark goes. An entry in m_cameraErrors stays, so defaultCameraId still ranks
    // this camera behind those without errors.
    m_failedCameras.removeOne(id);
    saveLocalData(LastCameraKey, id);
}

// Works like storeCameraId: the old microphone's verdict is dropped while its id is still known,
// then the new id is set, unmarked and saved. No signal is sent; that is left to the caller.
void DeviceController::storeMicrophoneId(const QString &id)
{
    if (id == m_currentMicrophoneId) {
        return;
    }
    m_testResults.remove(m_currentMicrophoneId);
    m_currentMicrophoneId = id;
    m_failedMicrophones.removeOne(id);
    saveLocalData(LastMicKey, id);
}

void DeviceController::storeSpeakerId(const QString &id)
{
    if (id == m_currentSpeakerId) {
        return;
    }
    m_testResults.remove(m_currentSpeakerId);
    m_currentSpeakerId = id;
    m_failedSpeakers.removeOne(id);
    saveLocalData(LastSpeakerKey, id);
}

// Replaces the table only; the selection, failure marks and verdicts stay, and other types are
// ignored.
void DeviceController::setDeviceTable(StreamDeviceType type, const StreamDeviceMap &devices)
{
    if (type == 1) {
        m_cameras = devices;
    } else if (type == 2) {
        m_microphones = devices;
    } else if (type == 3) {
        m_speakers = devices;
    }
}

// Unlike the store methods, this neither saves the id nor touches verdicts or failure marks.
void DeviceController::assignCurrentId(StreamDeviceType type, const QString &id)
{
    if (type == 1) {
        m_currentCameraId = id;
    } else if (type == 2) {
        m_currentMicrophoneId = id;
    } else if (type == 3) {
        m_currentSpeakerId = id;
    }
}

// The stream context has to refresh before the copies are taken, or the tables would hold the old
// lists. Selections are settled for all three kinds before the signals go out, so a receiver that
// reads the controller sees a consistent set.
void DeviceController::refreshDevices()
{
    qDebug() << "DeviceController::refreshDevices";
    StreamContext::refreshDevices();
    copyCameras();
    copyMicrophones();
    copySpeakers();
    // Kept to tell at the end whether the selection really changed.
    const QString oldCamera = m_currentCameraId;
    const QString oldMicrophone = m_currentMicrophoneId;

    const QStringList cameras = cameraIds();
    // A stored id in the form this service does not use (the prefix the
    // restore put in front of it) still names the user's choice.
    QString camera = matchDeviceId(cameras, m_currentCameraId);
    if (camera.isEmpty() && m_currentCameraId.startsWith(CameraPrefix)) {
        const QString stored = currentContextLocalData(LastCameraKey);
        // The comparison makes sure the prefix came from the restore. If X was saved and the
        // current id is the prefix plus X, a table that lists plain X yields X.
        if (!stored.isEmpty() && CameraPrefix + stored == m_currentCameraId) {
            camera = matchDeviceId(cameras, stored);
        }
    }
    // Assigned directly, because finding the same camera under its listed id is no new choice:
    // nothing is saved and its verdict is not removed.
    m_currentCameraId = camera;
    if (m_currentCameraId.isEmpty()) {
        // If there is no camera at all, the default is empty too; storeCameraId then sees no
        // change and the saved id survives for when the camera returns.
        storeCameraId(defaultCameraId());
        if (canUseCamera()) {
            // A replaced device has not been tested, so the whole test counts as open again, but
            // only for a kind this user may use.
            setDevicesTested(false);
        }
    }

    if (!m_microphones.contains(m_currentMicrophoneId)) {
        const QStringList microphones = microphoneIds();
        // The first microphone in the order with virtual devices last; with none left, the empty
        // id is stored and saved.
        storeMicrophoneId(microphones.isEmpty() ? QString() : microphones.first());
        if (canUseMicrophone()) {
            setDevicesTested(false);
        }
    }

    if (!m_speakers.contains(m_currentSpeakerId)) {
        // The stream context's own speaker is preferred, provided the fresh table lists it;
        // otherwise the first of the ordered ids is taken.
        QString speaker = StreamContext::getCurrentSpeaker();
        if (!m_speakers.contains(speaker)) {
            speaker.clear();
        }
        const QStringList speakers = speakerIds();
        if (speaker.isEmpty() && !speakers.isEmpty()) {
            speaker = speakers.first();
        }
        storeSpeakerId(speaker);
        if (canUseSpeaker()) {
            setDevicesTested(false);
        }
    }

    m_devicesLoaded = true;
    const bool camerasUsable = canUseCamera();
    const bool microphonesUsable = canUseMicrophone();
    // Sent at each refresh, even for an unchanged speaker, while the camera and microphone signals
    // need a different id.
    if (canUseSpeaker()) {
        emit signal_speakerChanged(m_currentSpeakerId);
    }
    if (camerasUsable && m_currentCameraId != oldCamera) {
        emit signal_cameraChanged(m_currentCameraId);
    }
    if (microphonesUsable && m_currentMicrophoneId != oldMicrophone) {
        emit signal_microphoneChanged(m_currentMicrophoneId);
    }
    const QString me = currentContextUserId();
    if (camerasUsable) {
        emit signal_streamDeviceStatusUpdated(me, 1, cameraState(me));
    }
    if (microphonesUsable) {
        emit signal_streamDeviceStatusUpdated(me, 2, microphoneState(me));
    }
}

void DeviceController::reloadDevices()
{
    // Comes first because it may replace the selected devices; the failure marks cleared below are
    // those of the devices selected afterwards.
    refreshDevices();
    if (isCurrentCameraFailed()) {
        // Both lists are cleared, giving the camera a fresh try and its normal rank in
        // defaultCameraId.
        m_failedCameras.removeAll(m_currentCameraId);
        m_cameraErrors.removeAll(m_currentCameraId);
        if (m_inClassRoom && canUseCamera()) {
            emit signal_deviceStateChanged(1, m_currentCameraId, StreamDeviceWorkingStates::Working);
        }
    }
    if (isCurrentMicrophoneFailed()) {
        m_failedMicrophones.removeAll(m_currentMicrophoneId);
    }
    if (isCurrentSpeakerFailed()) {
        m_failedSpeakers.removeAll(m_currentSpeakerId);
    }
    // Type 0 with an empty id stands for all kinds at once.
    emit signal_deviceStateChanged(0, QString(), StreamDeviceWorkingStates::ListsReloaded);
    if (m_inClassRoom) {
        // Comes last, so that the states announced already reflect the cleared marks.
        if (canUseCamera()) {
            announceCameraStatus();
        }
        if (canUseMicrophone()) {
            announceMicrophoneStatus();
        }
    }
}

// The id is not checked against the table, so the caller should pass one taken from cameraIds.
void DeviceController::setCurrentCamera(const QString &id)
{
    if (id == m_currentCameraId || !canUseCamera()) {
        return;
    }
    // Both values are read before the id and the marks change; afterwards they would describe the
    // new camera.
    const bool oldFailed = isCurrentCameraFailed();
    const StreamDeviceWorkingState oldState = cameraState(QString());
    storeCameraId(id);
    // A choice by hand gives every camera a new chance, not just the chosen one.
    m_failedCameras.clear();
    m_cameraErrors.removeAll(id);
    // Leaving a failed camera is reported as a return to Working, otherwise as a change of camera;
    // a receiver gets one signal or the other, never both.
    if (oldFailed) {
        emit signal_deviceStateChanged(1, id, StreamDeviceWorkingStates::Working);
    } else {
        emit signal_cameraChanged(id);
    }
    // For instance Error before and Working now is announced; going from one working camera to
    // another is not.
    if (cameraState(QString()) != oldState) {
        announceCameraStatus();
    }
}

void DeviceController::setCurrentMicrophone(const QString &id)
{
    if (id == m_currentMicrophoneId || !canUseMicrophone()) {
        return;
    }
    // Stored before the signal, so a slot that asks for the current microphone gets the new one.
    storeMicrophoneId(id);
    m_failedMicrophones.clear();
    emit signal_microphoneChanged(id);
}

void DeviceController::setCurrentSpeaker(const QString &id)
{
    if (id == m_currentSpeakerId || !canUseSpeaker()) {
        return;
    }
    storeSpeakerId(id);
    m_failedSpeakers.clear();
    emit signal_speakerChanged(id);
}

void DeviceController::retryCurrentCamera()
{
    if (!isCurrentCameraFailed()) {
        return;
    }
    // The marks must go before the announcement, since that reads the state from cameraState. The
    // selection itself stays as it is.
    m_failedCameras.removeAll(m_currentCameraId);
    m_cameraErrors.removeAll(m_currentCameraId);
    announceCameraStatus();
}

// ---- use rules and tests ----

bool DeviceController::roleAllowsCamera() const
{
    // Assistants are refused first and teachers allowed next, whatever the class mode; the rules
    // below are for everyone else, including the case of no current user.
    const User *me = currentUser();
    if (me && me->isAssistant()) {
        return false;
    }
    if (me && me->isTeacher()) {
        return true;
    }
    const int mode = currentContextClassMode(0);
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *klass = context ? context->currentClass() : nullptr;
    // In mode 3 a class that needs lianMai admits the rest too, unless backupMixStream is "true";
    // then only students pass.
    if (mode == 3 && klass && klass->needLianMai()) {
        if (currentContextConfig(QStringLiteral("backupMixStream")) != QLatin1String("true")) {
            return true;
        }
        return me && me->isStudent();
    }
    // Reached in mode 3 only when the class is absent or does not need lianMai, and that is
    // refused.
    return mode != 3 && mode != 1000;
}

bool DeviceController::roleAllowsMicrophone() const
{
    // An assistant gets the microphone only in class mode 1 while m_voiceWatch is set, although
    // the camera stays barred; others follow the camera rule.
    const User *me = currentUser();
    if (me && me->isAssistant()) {
        return currentContextClassMode(0) == 1 && m_voiceWatch;
    }
    return roleAllowsCamera();
}

bool DeviceController::canUseCamera()
{
    return roleAllowsCamera() && StreamContext::supportsDeviceTest(QStringLiteral("camera"));
}

bool DeviceController::canUseMicrophone()
{
    return roleAllowsMicrophone() && StreamContext::supportsDeviceTest(QStringLiteral("microphone"));
}

// No role rule here: an assistant may use the speaker too.
bool DeviceController::canUseSpeaker()
{
    return StreamContext::supportsDeviceTest(QStringLiteral("speaker"));
}

// Suppression outranks everything, even a test never made. After that the first usable kind with a
// problem decides.
bool DeviceController::needsDeviceTest()
{
    if (m_deviceTestSuppressed) {
        return false;
    }
    if (!m_devicesTested) {
        return true;
    }
    if (canUseCamera()) {
        // The live list is asked instead of the table, so a camera unplugged since the last copy
        // is noticed. An empty camera id is not in the list and calls for a test.
        if (m_cameras.isEmpty() || !StreamContext::getCameraDevices().contains(m_currentCameraId) ||
            m_failedCameras.contains(m_currentCameraId)) {
            return true;
        }
    }
    if (canUseMicrophone()) {
        if (m_microphones.isEmpty() || !StreamContext::getMicDevices().contains(m_currentMicrophoneId) ||
            m_failedMicrophones.contains(m_currentMicrophoneId)) {
            return true;
        }
    }
    if (!canUseSpeaker()) {
        return false;
    }
    // An empty speaker id alone calls for no test as long as the table has speakers, unlike an
    // empty camera or microphone id.
    return m_speakers.isEmpty() ||
           (!m_currentSpeakerId.isEmpty() && !StreamContext::getAudioPlayerDevices().contains(m_currentSpeakerId)) ||
           m_failedSpeakers.contains(m_currentSpeakerId);
}

QStringList DeviceController::testableDevices()
{
    QStringList devices;
    if (canUseCamera()) {
        devices << QStringLiteral("camera");
    }
    if (canUseMicrophone()) {
        devices << QStringLiteral("microphone");
    }
    if (canUseSpeaker()) {
        devices << QStringLiteral("speaker");
    }
    return devices;
}

// Verdicts belong to a completed test, so reopening the test drops them all; setting true leaves
// them in place.
void DeviceController::setDevicesTested(bool tested)
{
    m_devicesTested = tested;
    if (!tested) {
        m_testResults.clear();
    }
}

void DeviceController::setCameraCheckEnabled(bool enabled)
{
    m_cameraCheckEnabled = enabled;
    // onDeviceError holds back the Error signal while the check is off and the stream has no test
    // on join. A camera that failed in that time is reported now.
    if (enabled && isCurrentCameraFailed() && !streamNeedsDeviceTestOnJoin()) {
        emit signal_deviceStateChanged(1, m_currentCameraId, StreamDeviceWorkingStates::Error);
    }
}

// ---- flags ----

void DeviceController::setInClassRoom(bool inClassRoom)
{
    // Set before the cleanup, so code asking during it already finds the user outside the
    // classroom.
    m_inClassRoom = inClassRoom;
    if (!inClassRoom) {
        setCameraCheckEnabled(false);
        resetDeviceState();
        // resetDeviceState leaves this flag alone, so leaving the class has to clear it.
        m_deviceTestSuppressed = false;
    }
}

void DeviceController::setMicrophoneEnabled(bool enabled)
{
    if (m_microphoneEnabled == enabled) {
        return;
    }
    m_microphoneEnabled = enabled;
    emit signal_microphoneEnabled(enabled);
}

// A failed microphone still counts as usable; failure shows in microphoneState only.
bool DeviceController::isMicrophoneUsable() const
{
    return !m_currentMicrophoneId.isEmpty() && m_microphoneEnabled && !m_microphoneOff;
}

bool DeviceController::isCameraUsable() const
{
    return !m_currentCameraId.isEmpty() && m_cameraEnabled && !m_cameraOff;
}

// Returns to the state before a class without sending signals. Tables, selected ids, verdicts and
// m_cameraErrors are kept. Pointers got from userDevice are invalid afterwards, because the
// records are deleted.
void DeviceController::resetDeviceState()
{
    m_microphoneEnabled = true;
    m_cameraEnabled = true;
    m_cameraCheckEnabled = false;
    m_streamRoomEntered = false;
    m_microphoneOff = false;
    m_cameraOff = false;
    m_devicesLoaded = false;
    m_voiceWatch = false;
    qDeleteAll(m_userDevices);
    m_userDevices.clear();
    m_failedCameras.clear();
    m_failedMicrophones.clear();
    m_failedSpeakers.clear();
}

// ---- states ----

StreamDeviceWorkingState DeviceController::cameraState(const QString &userId) const
{
    // The order of the checks sets the priority: a missing camera hides the mute, and a mute hides
    // a failure. A failed camera that is switched off therefore reads Closed and turns to Error
    // once it is switched on.
    if (isOwnUser(userId)) {
        if (m_currentCameraId.isEmpty()) {
            return StreamDeviceWorkingStates::NotFound;
        }
        if (m_cameraOff) {
            return StreamDeviceWorkingStates::Closed;
        }
        return isCurrentCameraFailed() ? StreamDeviceWorkingStates::Error : StreamDeviceWorkingStates::Working;
    }
    const UserDevice *record = findUserDevice(userId);
    // A user nothing has been heard about counts as working.
    return record ? record->videoState() : StreamDeviceWorkingStates::Working;
}

StreamDeviceWorkingState DeviceController::microphoneState(const QString &userId) const
{
    // Same priority as in cameraState: missing, then muted, then failed.
    if (isOwnUser(userId)) {
        if (m_currentMicrophoneId.isEmpty()) {
            return StreamDeviceWorkingStates::NotFound;
        }
        if (m_microphoneOff) {
            return StreamDeviceWorkingStates::Closed;
        }
        return isCurrentMicrophoneFailed() ? StreamDeviceWorkingStates::Error : StreamDeviceWorkingStates::Working;
    }
    const UserDevice *record = findUserDevice(userId);
    return record ? record->audioState() : StreamDeviceWorkingStates::Working;
}

// There is no switched-off state for the speaker; muting it in the stream context does not show
// here.
StreamDeviceWorkingState DeviceController::speakerState() const
{
    if (m_currentSpeakerId.isEmpty()) {
        return StreamDeviceWorkingStates::NotFound;
    }
    return isCurrentSpeakerFailed() ? StreamDeviceWorkingStates::Error : StreamDeviceWorkingStates::Working;
}

bool DeviceController::isOwnUser(const QString &userId) const
{
    return userId.isEmpty() || userId == currentContextUserId();
}

UserDevice *DeviceController::userDevice(const QString &userId)
{
    // A reference into the map: a new key starts with a null pointer, and the assignment below
    // stores the new record in the map itself. Lookups that must not create records use
    // findUserDevice.
    UserDevice *&record = m_userDevices[userId];
    if (!record) {
        record = new UserDevice; // owned through m_userDevices
    }
    return record;
}

// ---- mutes ----

bool DeviceController::isAudioMuted(const QString &userId) const
{
    if (isOwnUser(userId)) {
        return m_microphoneOff;
    }
    if (const UserDevice *record = findUserDevice(userId)) {
        return record->isAudioMuted();
    }
    // Without a record the class decides: in mode 4 with smallClassMode "super", others count as
    // muted until a record exists.
    return currentContextClassMode(0) == 4 &&
           currentContextConfig(QStringLiteral("smallClassMode")) == QLatin1String("super");
}

bool DeviceController::isVideoMuted(const QString &userId) const
{
    if (isOwnUser(userId)) {
        return m_cameraOff;
    }
    const UserDevice *record = findUserDevice(userId);
    return record && record->isVideoMuted();
}

bool DeviceController::isAllAudioMuted() const
{
    const QString me = currentContextUserId();
    // With no user id known nobody can be told apart as "other", and the answer is true; a class
    // without other users gives true as well.
    if (me.isEmpty()) {
        return true;
    }
    const QList<QString> ids = UserManager::instance()->allUserIds();
    return std::none_of(ids.cbegin(), ids.cend(),
                        [&](const QString &id) { return !id.isEmpty() && id != me && !isAudioMuted(id); });
}

void DeviceController::setAllAudioMuted(bool muted)
{
    const QString me = currentContextUserId();
    if (me.isEmpty()) {
        return;
    }
    for (const QString &id : UserManager::instance()->allUserIds()) {
        // An empty id has to be skipped, because setAudioMuted would take it for the local user
        // and switch the own microphone.
        if (!id.isEmpty() && id != me) {
            setAudioMuted(muted, id);
        }
    }
}

void DeviceController::setAudioMuted(bool muted, const QString &userId)
{
    if (isOwnUser(userId)) {
        if (m_microphoneOff == muted) {
            return;
        }
        // The flag is set first, as the announcement derives Closed or Working from it. The early
        // return above keeps a repeated mute from being announced twice.
        m_microphoneOff = muted;
        announceMicrophoneStatus();
        emit signal_audioMuted(muted);
        return;
    }
    // Creates the record if needed; from then on the record, not the class mode, answers
    // isAudioMuted for this user.
    UserDevice *record = userDevice(userId);
    if (record->isAudioMuted() == muted) {
        return;
    }
    record->setAudioMuted(muted);
    // Another user's mute is passed to the session. Without a session only the record changes.
    if (StreamSession *session = StreamSession::current()) {
        session->sendRemoteAudio(userId, muted);
    }
}

void DeviceController::muteVideo(bool muted, const QString &userId)
{
    qDebug().noquote() << "DeviceController::muteVideo:" << muted << "userId:" << userId;
    if (isOwnUser(userId)) {
        if (m_cameraOff == muted) {
            return;
        }
        // As in setAudioMuted, the flag has to change before the announcement reads the state.
        m_cameraOff = muted;
        announceCameraStatus();
        emit signal_videoMuted(muted);
        return;
    }
    UserDevice *record = userDevice(userId);
    if (record->isVideoMuted() == muted) {
        return;
    }
    record->setVideoMuted(muted);
    if (StreamSession *session = StreamSession::current()) {
        session->sendRemoteVideo(userId, muted);
    }
}

// Records a mute and reports the new status, but sends nothing to the session and emits no
// signal_audioMuted. Unlike setAudioMuted, it also reports outside the classroom.
void DeviceController::setUserAudioMuted(const QString &userId, bool muted)
{
    if (isOwnUser(userId)) {
        if (m_microphoneOff == muted) {
            return;
        }
        m_microphoneOff = muted;
        emit signal_streamDeviceStatusUpdated(userId, 2, microphoneState(userId));
        return;
    }
    UserDevice *record = userDevice(userId);
    if (record->isAudioMuted() == muted) {
        return;
    }
    record->setAudioMuted(muted);
    emit signal_streamDeviceStatusUpdated(userId, 2, microphoneState(userId));
}

// ---- the stream context's audio ----

void DeviceController::restoreAudio()
{
    // These are the stream context's own mutes, separate from m_microphoneOff: a microphone
    // switched off in class stays so in microphoneState.
    StreamContext::setCurrentSpeaker(m_currentSpeakerId);
    StreamContext::setMicrophoneMuted(false);
    StreamContext::setSpeakerMuted(false);
    StreamContext::setAppAudioMuted(false);
}

bool DeviceController::isMicrophoneMuted()
{
    return StreamContext::isMicrophoneMuted();
}

bool DeviceController::isSpeakerMuted()
{
    return StreamContext::isSpeakerMuted();
}

bool DeviceController::isAppAudioMuted()
{
    return StreamContext::isAppAudioMuted();
}

void DeviceController::unmuteCurrentMicrophone()
{
    StreamContext::setMicrophoneMuted(false);
}

void DeviceController::unmuteCurrentSpeaker()
{
    StreamContext::setSpeakerMuted(false);
}

void DeviceController::unmuteAppAudio()
{
    StreamContext::setAppAudioMuted(false);
}

void DeviceController::muteCurrentSpeaker()
{
    StreamContext::setSpeakerMuted(true);
}

// ---- announcing ----

QString DeviceController::cameraStreamId() const
{
    // Class mode 3 uses the backup stream. Without a class controller the id is empty.
    const ClassController *controller = currentContextController();
    if (!controller) {
        return QString();
    }
    return currentContextClassMode(0) == 3 ? controller->backupCameraStreamId() : controller->cameraStreamId();
}

QString DeviceController::screenStreamId() const
{
    const ClassController *controller = currentContextController();
    if (!controller) {
        return QString();
    }
    return currentContextClassMode(0) == 3 ? controller->backupScreenStreamId() : controller->screenStreamId();
}

void DeviceController::announceCameraStatus()
{
    if (!m_inClassRoom) {
        return;
    }
    // Outside the classroom nothing is announced at all. Inside, the signal goes out even when
    // there is no session to update.
    const StreamDeviceWorkingState state = cameraState(QString());
    if (StreamSession *session = StreamSession::current()) {
        session->updateStreamDeviceStatus(cameraStreamId(), 1, state);
    }
    emit signal_streamDeviceStatusUpdated(currentContextUserId(), 1, state);
}

void DeviceController::announceMicrophoneStatus()
{
    if (!m_inClassRoom) {
        return;
    }
    const StreamDeviceWorkingState state = microphoneState(QString());
    if (StreamSession *session = StreamSession::current()) {
        // The microphone state is attached to the camera stream; while the screen is shared, the
        // screen stream gets it too.
        session->updateStreamDeviceStatus(cameraStreamId(), 2, state);
        const ClassController *controller = currentContextController();
        if (controller && controller->isSharingScreen()) {
            session->updateStreamDeviceStatus(screenStreamId(), 2, state);
        }
    }
    emit signal_streamDeviceStatusUpdated(currentContextUserId(), 2, state);
}

// ---- sound ----

QString DeviceController::speakerTestSoundPath()
{
    // Built from the program's folder, so the working directory plays no part.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/speaker_test.wav");
}

bool DeviceController::playSound(const QString &path)
{
    if (!m_mediaPlayer) {
        m_mediaPlayer = new QMediaPlayer(this);
        if (!QFileInfo::exists(path)) {
            qWarning().noquote() << "cannot find audio file,play failed! path:" + path;
            return false;
        }
        m_mediaPlayer->setMedia(QUrl::fromLocalFile(path));
        m_mediaPlayer->setVolume(80);
    }
    // Stopping first rewinds, so a call during playback starts the sound again from the beginning.
    m_mediaPlayer->stop();
    m_mediaPlayer->play();
    return true;
}

// ---- from the stream layer ----

void DeviceController::onStreamContextInitialized()
{
    qDebug() << "DeviceController::onStreamContextInitialized";
    StreamSession *session = StreamSession::current();
    if (!session) {
        return;
    }
    // This slot may run again when the context initializes later; the unique connection keeps one
    // event from being handled twice.
    connect(session, &StreamSession::signal_streamDeviceStatusUpdated, this,
            &DeviceController::onStreamDeviceStatusUpdated, Qt::UniqueConnection);
    connect(session, &StreamSession::signal_audioMuted, this, &DeviceController::onAudioMuted, Qt::UniqueConnection);
    connect(session, &StreamSession::signal_videoMuted, this, &DeviceController::onVideoMuted, Qt::UniqueConnection);
}

void DeviceController::onDeviceStateChanged(StreamDeviceType deviceType, const QString &deviceId,
                                            StreamDeviceWorkingState state)
{
    // Stays 0 when the event changed nothing; then no signal and no announcement follow.
    StreamDeviceWorkingState result = 0;
    if (deviceType == 1) {
        result = onCameraStateChanged(deviceId, state);
    } else if (deviceType == 2) {
        result = onMicrophoneStateChanged(deviceId, state);
    } else if (deviceType == 3) {
        result = onSpeakerStateChanged(deviceId, state);
    } else if (deviceType == 0 && state == StreamDeviceWorkingStates::ListsReloaded) {
        copyCameras();
        copyMicrophones();
        copySpeakers();
        // A reload also moves away from a failed camera, whereas the microphone is replaced only
        // when it is empty or missing.
        if (m_currentCameraId.isEmpty() || !m_cameras.contains(m_currentCameraId) ||
            m_failedCameras.contains(m_currentCameraId)) {
            storeCameraId(defaultCameraId());
        }
        if (m_currentMicrophoneId.isEmpty() || !m_microphones.contains(m_currentMicrophoneId)) {
            storeMicrophoneId(m_microphones.isEmpty() ? QString() : m_microphones.firstKey());
        }
        if (!m_currentSpeakerId.isEmpty() && !m_speakers.contains(m_currentSpeakerId)) {
            // Replaced for this run only: the user's saved speaker stays.
            m_currentSpeakerId = m_speakers.isEmpty() ? QString() : m_speakers.firstKey();
        }
        result = StreamDeviceWorkingStates::ListsReloaded;
    }
    // Reported even when nothing changed or outside the classroom. It runs after the handlers, so
    // the name is that of the device selected now.
    reportDeviceChanged(deviceType, currentDeviceName(deviceType), state, result);
    if (m_inClassRoom && result != 0) {
        emit signal_deviceStateChanged(deviceType, deviceId, result);
        // Type 0 concerns all kinds, so both the camera and the microphone are announced.
        if (deviceType == 1 || deviceType == 0) {
            announceCameraStatus();
        }
        if (deviceType == 2 || deviceType == 0) {
            announceMicrophoneStatus();
        }
    }
}

StreamDeviceWorkingState DeviceController::onCameraStateChanged(const QString &cameraId, StreamDeviceWorkingState state)
{
    StreamDeviceWorkingState result = 0;
    if (state == StreamDeviceWorkingStates::Working) {
        // News only for a camera that was unknown or failed; for one already known as good the
        // result stays 0. The fresh copy must then confirm that the camera exists.
        if (!m_cameras.contains(cameraId) || m_failedCameras.contains(cameraId)) {
            copyCameras();
            if (m_cameras.contains(cameraId)) {
                result = StreamDeviceWorkingStates::Working;
                // With a single camera there is nothing to choose, so it is selected at once.
                if (m_cameras.size() == 1) {
                    storeCameraId(m_cameras.firstKey());
                }
                // The newly working camera takes over from a selected one that has failed. If a is
                // selected and failed and b starts working, b becomes current and the failure
                // marks are cleared.
                if (isCurrentCameraFailed() && m_currentCameraId != cameraId) {
                    storeCameraId(cameraId);
                    m_failedCameras.clear();
                }
            }
        }
        m_failedCameras.removeAll(cameraId);
        m_cameraErrors.removeAll(cameraId);
    } else if (state == StreamDeviceWorkingStates::Closed) {
        // The event counts only if the camera was known and a fresh copy no longer lists it. A
        // repeated event finds it gone already and gives 0.
        if (m_cameras.contains(cameraId)) {
            copyCameras();
            if (!m_cameras.contains(cameraId)) {
                result = StreamDeviceWorkingStates::Closed;
            }
        }
    } else if (state == StreamDeviceWorkingStates::NotFound || state == StreamDeviceWorkingStates::Error) {
        // The fresh copy separates two cases: a camera still listed is marked as failed and keeps
        // the reported state; one that has vanished is treated as Closed.
        if (m_cameras.contains(cameraId)) {
            copyCameras();
            if (m_cameras.contains(cameraId)) {
                result = state;
                addOnce(m_failedCameras, cameraId);
            } else {
                result = StreamDeviceWorkingStates::Closed;
            }
        }
    }
    if (result == StreamDeviceWorkingStates::Closed) {
        m_failedCameras.removeAll(cameraId);
        m_cameraErrors.removeAll(cameraId);
        // The table no longer holds this camera, so the default must be another one, or empty when
        // none is left.
        if (cameraId == m_currentCameraId) {
            storeCameraId(defaultCameraId());
        }
    }
    return result;
}

StreamDeviceWorkingState DeviceController::onAudioDeviceStateChanged(StreamDeviceType type, const QString &id,
                                                                     StreamDeviceWorkingState state)
{
    // References to the members, so that after copy() the same name reads the refreshed table. A
    // type other than 2 means the speaker.
    StreamDeviceMap &table = type == 2 ? m_microphones : m_speakers;
    QStringList &failed = type == 2 ? m_failedMicrophones : m_failedSpeakers;
    const auto copy = [this, type] { type == 2 ? copyMicrophones() : copySpeakers(); };
    StreamDeviceWorkingState result = 0;
    if (state == StreamDeviceWorkingStates::Working) {
        // Narrower than for cameras: a known device that recovers only loses its mark and gives 0,
        // and a working device does not replace a failed selection.
        if (!table.contains(id)) {
            copy();
            if (table.contains(id)) {
                result = StreamDeviceWorkingStates::Working;
                if (table.size() == 1) {
                    type == 2 ? storeMicrophoneId(table.firstKey()) : storeSpeakerId(table.firstKey());
                }
            }
        }
        failed.removeAll(id);
    } else if (state == StreamDeviceWorkingStates::Closed) {
        if (table.contains(id)) {
            copy();
            if (!table.contains(id)) {
                result = StreamDeviceWorkingStates::Closed;
            }
        }
    } else if (state == StreamDeviceWorkingStates::NotFound || state == StreamDeviceWorkingStates::Error) {
        // As with cameras, a device still listed has failed, and one missing from the fresh table
        // counts as Closed.
        if (table.contains(id)) {
            copy();
            if (table.contains(id)) {
                result = state;
                addOnce(failed, id);
            } else {
                result = StreamDeviceWorkingStates::Closed;
            }
        }
    }
    if (result == StreamDeviceWorkingStates::Closed) {
        // Only the loss of the selected device moves the selection, to the first id with virtual
        // devices last, or to empty when none remain.
        if (type == 2 && id == m_currentMicrophoneId) {
            const QStringList ids = microphoneIds();
            storeMicrophoneId(ids.isEmpty() ? QString() : ids.first());
        } else if (type == 3 && id == m_currentSpeakerId) {
            const QStringList ids = speakerIds();
            storeSpeakerId(ids.isEmpty() ? QString() : ids.first());
        }
        failed.removeAll(id);
    }
    return result;
}

StreamDeviceWorkingState DeviceController::onMicrophoneStateChanged(const QString &micId,
                                                                    StreamDeviceWorkingState state)
{
    return onAudioDeviceStateChanged(2, micId, state);
}

StreamDeviceWorkingState DeviceController::onSpeakerStateChanged(const QString &speakerId,
                                                                 StreamDeviceWorkingState state)
{
    return onAudioDeviceStateChanged(3, speakerId, state);
}

void DeviceController::onDeviceError(int errorCode, const QString &errorMessage)
{
    qWarning().noquote() << "DeviceController::onDeviceError: errorCode=" + QString::number(errorCode) +
                                ", errorString=" + utility::cutForLog(errorMessage);
    // Errors carry no device id and are charged to the device selected at that moment: code 2 to
    // the camera, 3 to the microphone, 4 to the speaker.
    if (errorCode == 2) {
        addOnce(m_cameraErrors, m_currentCameraId);
        // A camera already marked raises no further Error signal, however often the error repeats.
        if (!m_currentCameraId.isEmpty() && !m_failedCameras.contains(m_currentCameraId)) {
            m_failedCameras.append(m_currentCameraId);
            const bool testsOnJoin = streamNeedsDeviceTestOnJoin();
            // If the stream tests devices on join, being in the classroom is enough to report;
            // otherwise the camera check must be on. The mark is set in either case, so
            // setCameraCheckEnabled can report it later.
            if (canUseCamera() && ((m_inClassRoom && testsOnJoin) || (m_cameraCheckEnabled && !testsOnJoin))) {
                emit signal_deviceStateChanged(1, m_currentCameraId, StreamDeviceWorkingStates::Error);
                announceCameraStatus();
            }
        }
    } else if (errorCode == 3) {
        // Microphone and speaker failures are only marked here; they show up in the states and in
        // needsDeviceTest.
        if (!m_currentMicrophoneId.isEmpty()) {
            addOnce(m_failedMicrophones, m_currentMicrophoneId);
        }
    } else if (errorCode == 4) {
        if (!m_currentSpeakerId.isEmpty()) {
            addOnce(m_failedSpeakers, m_currentSpeakerId);
        }
    }
    emit signal_deviceError(errorCode, errorMessage);
}

void DeviceController::onStreamDeviceStatusUpdated(const QString &streamInfo)
{
    qDebug().noquote() << "DeviceController::onStreamDeviceStatusUpdated:" << utility::cutForLog(streamInfo);
    JsonReader reader(streamInfo);
    const QString actorId = reader.getString(QStringLiteral("actorId"));
    const StreamType streamType = reader.getInt(QStringLiteral("streamType"), 0);
    const StreamDeviceStatus status = reader.getInt(QStringLiteral("status"), 0);
    UserDevice *record = userDevice(actorId);
    // The bits are tested with audio first, so a type of 3 updates the audio state alone and a
    // type of 1 the video state. With neither bit set the record stays unchanged, but the signal
    // is still sent.
    if (streamType & 2) {
        record->setAudioState(status);
    } else if (streamType & 1) {
        record->setVideoState(status);
    }
    emit signal_streamDeviceStatusUpdated(actorId, streamType, status);
}

void DeviceController::onAudioMuted(const QString &userId, bool muted)
{
    qDebug().noquote() << "DeviceController::onAudioMuted: usreId=" + userId + ",muted=" << muted;
    // Only a change to the user's own microphone is acted on. The empty check matters when no user
    // id is known, because two empty ids would compare equal.
    if (!userId.isEmpty() && userId == currentContextUserId() && m_microphoneOff != muted) {
        setAudioMuted(muted, QString());
    }
}

void DeviceController::onVideoMuted(const QString &userId, bool muted)
{
    qDebug().noquote() << "DeviceController::onVideoMuted: userId=" + userId + ",muted=" << muted;
    // As for audio, other users' events and repeats are ignored; the empty id passed on selects
    // the local user.
    if (!userId.isEmpty() && userId == currentContextUserId() && m_cameraOff != muted) {
        muteVideo(muted, QString());
    }
}

// Passed on without keeping the value; isMicrophoneMuted asks the stream context each time.
void DeviceController::onMicrophoneMuteChanged(bool muted)
{
    emit signal_microphoneMuteChanged(muted);
}

void DeviceController::onSpeakerMuteChanged(bool muted)
{
    emit signal_speakerMuteChanged(muted);
}

void DeviceController::onApplicationMuteChanged(bool muted)
{
    emit signal_appAudioMuteChanged(muted);
}
