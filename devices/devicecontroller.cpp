#include "devices/devicecontroller.h"

#include "app/clientcontext.h"
#include "classboard/user.h"
#include "classboard/usermanager.h"
#include "stream/streamsession.h"

DeviceController::DeviceController(QObject *parent)
    : QObject(parent)
{}

void DeviceController::setDevicesTested(bool tested)
{
    m_devicesTested = tested;
    if (!tested) {
        m_testResults.clear();
    }
}

namespace {

QString currentUserId()
{
    const User *me = UserManager::instance()->currentUser();
    return me ? me->id() : QString();
}

} // namespace

bool DeviceController::isOwnUser(const QString &userId) const
{
    return userId.isEmpty() || userId == currentUserId();
}

bool DeviceController::isAudioMuted(const QString &userId) const
{
    if (isOwnUser(userId)) {
        return m_microphoneOff;
    }
    const auto record = m_userAudioMuted.constFind(userId);
    if (record != m_userAudioMuted.constEnd()) {
        return record.value();
    }
    const ClientContext *context = ClientContext::instance();
    return context && context->classMode() == 4 &&
           context->configParam(QStringLiteral("smallClassMode")) == QLatin1String("super");
}

void DeviceController::setAudioMuted(bool muted, const QString &userId)
{
    if (isOwnUser(userId)) {
        if (m_microphoneOff == muted) {
            return;
        }
        m_microphoneOff = muted;
        emit signal_audioMuted(muted);
        return;
    }
    auto record = m_userAudioMuted.find(userId);
    if (record != m_userAudioMuted.end() && record.value() == muted) {
        return;
    }
    m_userAudioMuted.insert(userId, muted);
    if (StreamSession *session = StreamSession::current()) {
        session->sendRemoteAudio(userId, muted);
    }
}

void DeviceController::setAllAudioMuted(bool muted)
{
    const QString me = currentUserId();
    if (me.isEmpty()) {
        return;
    }
    for (const QString &id : UserManager::instance()->allUserIds()) {
        if (!id.isEmpty() && id != me) {
            setAudioMuted(muted, id);
        }
    }
}

bool DeviceController::isAllAudioMuted() const
{
    const QString me = currentUserId();
    if (me.isEmpty()) {
        return true;
    }
    for (const QString &id : UserManager::instance()->allUserIds()) {
        if (!id.isEmpty() && id != me && !isAudioMuted(id)) {
            return false;
        }
    }
    return true;
}

bool DeviceController::isVideoMuted(const QString &userId) const
{
    if (isOwnUser(userId)) {
        return m_cameraOff;
    }
    return m_userVideoMuted.value(userId, false);
}

void DeviceController::muteVideo(bool muted, const QString &userId)
{
    if (isOwnUser(userId)) {
        if (m_cameraOff == muted) {
            return;
        }
        m_cameraOff = muted;
        emit signal_videoMuted(muted);
        return;
    }
    auto record = m_userVideoMuted.find(userId);
    if (record != m_userVideoMuted.end() && record.value() == muted) {
        return;
    }
    m_userVideoMuted.insert(userId, muted);
    if (StreamSession *session = StreamSession::current()) {
        session->sendRemoteVideo(userId, muted);
    }
}

void DeviceController::setDeviceFailed(const QString &deviceId, bool failed)
{
    if (failed) {
        m_failedDevices.insert(deviceId);
    } else {
        m_failedDevices.remove(deviceId);
    }
}

StreamDeviceStatus DeviceController::ownState(const QString &deviceId, bool off, bool failed) const
{
    if (deviceId.isEmpty()) {
        return StreamDeviceStatuses::NotFound;
    }
    if (off) {
        return StreamDeviceStatuses::Closed;
    }
    return failed ? StreamDeviceStatuses::Error : StreamDeviceStatuses::Working;
}

StreamDeviceStatus DeviceController::cameraState(const QString &userId) const
{
    if (isOwnUser(userId)) {
        return ownState(m_cameraId, m_cameraOff, isCurrentCameraFailed());
    }
    return m_cameraStates.value(userId, StreamDeviceStatuses::Working);
}

StreamDeviceStatus DeviceController::microphoneState(const QString &userId) const
{
    if (isOwnUser(userId)) {
        return ownState(m_microphoneId, m_microphoneOff, isCurrentMicrophoneFailed());
    }
    return m_microphoneStates.value(userId, StreamDeviceStatuses::Working);
}

void DeviceController::updateStreamDeviceStatus(const QString &userId, StreamType type, StreamDeviceStatus status)
{
    QHash<QString, StreamDeviceStatus> *states = nullptr;
    if (type == 1) {
        states = &m_cameraStates;
    } else if (type == 2) {
        states = &m_microphoneStates;
    }
    if (states) {
        const auto known = states->constFind(userId);
        if (known != states->constEnd() && known.value() == status) {
            return;
        }
        states->insert(userId, status);
    }
    emit signal_streamDeviceStatusUpdated(userId, type, status);
}
