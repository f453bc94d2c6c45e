/*
 * Keeps the device lists, speaker state, speaker test and room state common to the stream services
 * built on VedraMedia. Entering a room fills the lists, registers the device receiver, settles the
 * speaker and starts two timers; leaving, tear-down and destruction undo what is still active.
 * Device and play-over events travel as Qt signals to slots on this object's thread, which
 * enumerate again and compare, or restart the test. A non-empty roomId means the receiver is
 * registered, and the methods that unregister it go by that.
 */
#include "stream/sdkbase/vedrastreamcontext.h"

#include "model/clientcontext.h"
#include "stream/captureadapter.h"
#include "stream/sdkbase/rtcdevicestatecallback.h"
#include "stream/sdkbase/vedracaptureadapter.h"
#include "stream/sdkbase/vedramediasdkholder.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"

#include <QDebug>
#include <QTimerEvent>

#include <cstring>

// COM, which the library needs around its life on Windows, has no
// counterpart here; its initialise and uninitialise steps fall away.

namespace {

using DeviceCount = int (*)();
using DeviceGetter = bool (*)(int, VedraMediaSdk::DeviceInfo *);

// The library's text fields have a fixed size; strnlen stops at the first NUL or at the field's
// end, so a field filled to its last byte is still read within bounds.
QString textOf(const char *field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size)));
}

// Fills devices from the library; returns the id of the record flagged as
// the system default, if any.
QString enumerate(DeviceCount count, DeviceGetter get, StreamDeviceMap &devices)
{
    devices.clear();
    QString defaultId;
    const int n = count();
    for (int i = 0; i < n; ++i) {
        VedraMediaSdk::DeviceInfo info{};
        get(i, &info);
        const QString id = textOf(info.id, sizeof(info.id));
        devices[id] = textOf(info.name, sizeof(info.name));
        // With several records flagged, the last one wins; with none, the result stays empty and
        // the caller decides what that means.
        if (info.isDefault) {
            defaultId = id;
        }
    }
    return defaultId;
}

void logDevices(const char *title, const StreamDeviceMap &devices)
{
    qDebug().nospace().noquote() << title << devices.size() << ", list:" << devices;
}

} // namespace

VedraStreamContext::VedraStreamContext(QObject *parent)
    : StreamContext(parent)
    , deviceStateCallback(std::make_unique<RtcDeviceStateCallback>())
{
    m_supportedActions =
        QStringList{QStringLiteral("upBitrate"),   QStringLiteral("upFps"),       QStringLiteral("upQuality"),
                    QStringLiteral("upJitter"),    QStringLiteral("downBitrate"), QStringLiteral("downFps"),
                    QStringLiteral("downQuality"), QStringLiteral("downJitter")};
    m_supportedDeviceTests = QStringList{QStringLiteral("camera"), QStringLiteral("microphone"),
                                         QStringLiteral("speaker"), QStringLiteral("speakerListen")};

    // The device signals come from the library's threads; the slots run here.
    connect(this, &VedraStreamContext::signal_cameraDeviceChanged, this, &VedraStreamContext::onCameraDeviceChanged);
    connect(this, &VedraStreamContext::signal_microphoneDeviceChanged, this,
            &VedraStreamContext::onMicrophoneDeviceChanged);
    connect(this, &VedraStreamContext::signal_speakerDeviceChanged, this, &VedraStreamContext::onSpeakerDeviceChanged);
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_deviceError, this,
            &VedraStreamContext::onDeviceError);

    deviceStateCallback->setContext(this);
}

VedraStreamContext::~VedraStreamContext()
{
    killRoomTimers();
    // A context ended inside a room would leave the library calling a freed
    // receiver; unregistering returns only once no device callback runs.
    if (!roomId.isEmpty()) {
        VedraMediaSdk::SetDeviceStateCallback(nullptr);
    }
    // The test capture calls back into this object until it is released.
    if (speakerTestCapture) {
        speakerTestCapture->release();
        speakerTestCapture = nullptr;
    }
    deviceStateCallback.reset();
}

int VedraStreamContext::volumeLevel(int volume)
{
    return bandOf(volume, 25, 50, 80);
}

void VedraStreamContext::_uninitialize()
{
    qDebug() << "VedraStreamContext::_uninitialize";
    // The service ends inside its room without a leave: the library must not
    // keep calling a receiver that goes with this context, and the next
    // service may register its own before this one is deleted.
    if (!roomId.isEmpty()) {
        VedraMediaSdk::SetDeviceStateCallback(nullptr);
        killRoomTimers();
        // Clearing the id also tells the destructor that the receiver is already unregistered;
        // with it still set, the later deletion would remove the receiver the next service has
        // registered by then.
        roomId.clear();
    }
    VedraMediaSdkHolder::release();
    dropCurrentContext(StreamContext::current());
}

// Two paths: with a class camera the preview moves to it and microphoneId plays no part; without
// one, the service's own test capture is started or stopped according to the ids given.
void VedraStreamContext::_testInputDevices(const QString &microphoneId, const QString &cameraId, QWidget *preview)
{
    if (ICameraCapture *camera = classCamera()) {
        camera->setTestPreviewFrame(preview);
        if (cameraId.isEmpty()) {
            return;
        }
        // A camera that failed to open is tried again by the next test.
        if (m_deviceRetestPending) {
            m_deviceRetestPending = false;
            camera->restartCamera();
        }
        return;
    }
    if (cameraId.isEmpty() && microphoneId.isEmpty()) {
        if (CaptureAdapter *test = deviceTestCamera(false).capture) {
            test->stop();
        }
        return;
    }
    const CameraCapture test = deviceTestCamera(true);
    if (!test.capture || !test.camera) {
        return;
    }
    test.capture->setDeviceId(cameraId, microphoneId);
    if (preview) {
        test.camera->setPreviewFrame(preview);
        QSize size(640, 480);
        // Height over width picks the shape: a 640 by 360 preview gives 0.5625 and gets 640x360, a
        // 400 by 300 one gives 0.75 and keeps 640x480. The width check comes first to avoid
        // dividing by zero.
        if (preview->width() > 0 && double(preview->height()) / preview->width() < 0.6) {
            size = QSize(640, 360);
        }
        test.capture->setCaptureSize(size);
    }
    test.capture->enableVideo(!cameraId.isEmpty());
    test.capture->enableAudio(!microphoneId.isEmpty());
    test.capture->enableSendStream(false);
    test.capture->start();
}

VedraCaptureAdapter *VedraStreamContext::microphoneCapture() const
{
    const ServiceCaptures all = serviceCaptures();
    for (VedraCaptureAdapter *capture : {all.camera, all.screen, all.test}) {
        if (capture && !capture->audioDevice().isEmpty()) {
            return capture;
        }
    }
    return nullptr;
}

int VedraStreamContext::_getCaptureSoundLevel()
{
    // A running test goes first even while the class camera has a microphone. A stopped test does
    // not count here, yet microphoneCapture may still return it as its last choice.
    VedraCaptureAdapter *test = serviceCaptures().test;
    if (test && !test->isStopped()) {
        return test->audioLevel();
    }
    if (VedraCaptureAdapter *capture = microphoneCapture()) {
        return capture->audioLevel();
    }
    return 0;
}

bool VedraStreamContext::_isMicrophoneMuted()
{
    VedraCaptureAdapter *capture = microphoneCapture();
    return capture && capture->isMicrophoneMuted();
}

void VedraStreamContext::_setMicrophoneMuted(bool muted)
{
    // With no microphone capture the request is dropped, not kept for a capture made later.
    if (VedraCaptureAdapter *capture = microphoneCapture()) {
        capture->setMicrophoneMuted(muted);
    }
}

QStringList VedraStreamContext::_makePlayStreamUrls(const QString &userId, int streamType)
{
    Q_UNUSED(userId)
    Q_UNUSED(streamType)
    return QStringList();
}

void VedraStreamContext::_setPlaybackVolume(int volume)
{
    playbackVolume = volume;
    emit signal_volumeChanged(volume);
}

void VedraStreamContext::_refreshDevices()
{
    if (!StreamContext::isInitialized()) {
        return;
    }
    // The lists are replaced without a signal_deviceChanged. A change slot that runs later
    // compares with these newer lists, so a device already picked up here is not reported as new.
    enumerateCameraDevices(cameraDevices);
    enumerateMicrophoneDevices(microphoneDevices);
    enumerateSpeakerDevices(speakerDevices);
    emit StreamContextSignal::instance()->signal_deviceRefreshed(true);
}

QStringList VedraStreamContext::_getStreamCDNs()
{
    const ClientContext *client = ClientContext::instance();
    if (!client) {
        return QStringList();
    }
    return client->configParam(QStringLiteral("streamCDNs")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

int VedraStreamContext::_enableVolumeIndication(bool on)
{
    // The services read levels on their own timer; nothing to switch.
    Q_UNUSED(on)
    return 0;
}

int VedraStreamContext::_getSystemVolume()
{
    bool muted = false;
    int volume = 0;
    if (VedraMediaSdk::GetSpeakerVolume(muted, volume) != 0) {
        return -1;
    }
    return volume;
}

void VedraStreamContext::_setSystemVolume(int volume)
{
    // Kept until onEnterRoom, which applies it after choosing the default speaker. The volume is
    // also set at once, and the false passed along unmutes the speaker.
    if (defaultSpeakerId.isEmpty()) {
        pendingSystemVolume = volume;
    }
    VedraMediaSdk::SetSpeakerVolume(false, volume);
    emit StreamContextSignal::instance()->signal_speakerVolumeChanged(volume);
}

int VedraStreamContext::_setCurrentSpeaker(const QString &deviceId)
{
    qDebug().noquote() << "VedraStreamContext::_setCurrentSpeaker: " + deviceId;
    if (deviceId.isEmpty() || deviceId == currentSpeakerId) {
        return 1;
    }
    // Remembered before the call and whatever its outcome, so onEnterRoom can offer the same
    // speaker to the library again.
    currentSpeakerId = deviceId;
    return VedraMediaSdk::SetSpeakerDevice(deviceId.toUtf8().constData()) == 0 ? 1 : 0;
}

bool VedraStreamContext::_isSpeakerMuted()
{
    bool muted = false;
    int volume = 0;
    return VedraMediaSdk::GetSpeakerVolume(muted, volume) == 0 && muted;
}

void VedraStreamContext::_setSpeakerMuted(bool muted)
{
    bool current = false;
    int volume = 0;
    // The volume read here is written back with the new flag, since the library sets both in one
    // call; if the read fails nothing is written, as the volume would be unknown.
    if (VedraMediaSdk::GetSpeakerVolume(current, volume) == 0 && current != muted) {
        VedraMediaSdk::SetSpeakerVolume(muted, volume);
    }
}

bool VedraStreamContext::_isAppAudioMuted()
{
    bool muted = false;
    int volume = 0;
    return VedraMediaSdk::GetCurrentAppSessionVolume(muted, volume) == 0 && muted;
}

void VedraStreamContext::_setAppAudioMuted(bool muted)
{
    bool current = false;
    int volume = 0;
    if (VedraMediaSdk::GetCurrentAppSessionVolume(current, volume) == 0 && current != muted) {
        VedraMediaSdk::SetCurrentAppSessionVolume(muted, volume);
    }
}

void VedraStreamContext::_testSpeaker(const QString &speakerId, const QString &audioFile)
{
    qDebug().noquote() << "devicetest:VedraStreamContext::_testSpeaker:audioFile:" + audioFile;
    if (audioFile.isEmpty()) {
        stopTestSpeaker();
        return;
    }
    // Zeroed so that the NUL after the path is already there when the bytes are copied in without
    // one below.
    VedraMediaSdk::OverlayFileRequest request{};
    const QByteArray path = audioFile.toUtf8();
    // The path and its NUL must end before the record's numbers begin.
    if (size_t(path.size()) + 1 > sizeof(request.filePath)) {
        qWarning() << "VedraStreamContext::_testSpeaker: audio file path too long, refused:" << path.size() << "bytes";
        return;
    }
    // Done before the running check: a second call during a test can switch the speaker but keeps
    // the file that is already playing.
    _setCurrentSpeaker(speakerId.isEmpty() ? defaultSpeakerId : speakerId);
    if (speakerTestCapture) {
        return;
    }
    speakerTestCapture = VedraMediaSdk::CreateRtcCapture();
    if (!speakerTestCapture) {
        qWarning() << "VedraStreamContext::_testSpeaker: no capture";
        return;
    }
    speakerTestCapture->setCallback(this, 0);
    speakerTestPlayOverConnection = connect(this, &VedraStreamContext::signal_speakerTestPlayOver, this,
                                            &VedraStreamContext::onSpeakerTestPlayOver, Qt::UniqueConnection);
    std::memcpy(request.filePath, path.constData(), size_t(path.size()));
    request.volume = 1.0f;
    speakerTestAudioId = speakerTestCapture->startOverlayFile(&request);
    speakerTestCapture->setMicrophone("");
    speakerTestCapture->setCamera("");
    speakerTestCapture->setCaptureResolution(320, 180, 15);
    speakerTestCapture->muteLocalMonitor(false);
    speakerTestCapture->start();
    qDebug() << "devicetest:VedraStreamContext::_testSpeaker,test now";
}

void VedraStreamContext::stopTestSpeaker()
{
    qDebug() << "VedraStreamContext::stopTestSpeaker";
    if (!speakerTestCapture) {
        return;
    }
    // stop and stopOverlayFile still use the capture, so release comes after them. The null
    // pointer set last is what isSpeakerTestRunning and the next _testSpeaker go by.
    speakerTestCapture->stop();
    if (speakerTestAudioId > 0) {
        speakerTestCapture->stopOverlayFile(speakerTestAudioId);
        speakerTestAudioId = 0;
    }
    disconnect(speakerTestPlayOverConnection);
    speakerTestCapture->release();
    speakerTestCapture = nullptr;
}

void VedraStreamContext::OnCaptureEvent(int event, int param1, int param2, int param3)
{
    Q_UNUSED(param1)
    Q_UNUSED(param2)
    Q_UNUSED(param3)
    if (event == VedraMediaSdk::CaptureOverlayFileCompleted) {
        qDebug() << "VedraStreamContext::OnCaptureEvent: OVERLAY_FILE_COMPLETION ";
        emit signal_speakerTestPlayOver();
    }
}

void VedraStreamContext::onSpeakerTestPlayOver()
{
    qDebug() << "VedraStreamContext::onSpeakerTestPlayOver";
    // A play-over queued before stopTestSpeaker ran can still be delivered after it, since
    // disconnecting does not take back posted events; the pointer is null by then.
    if (speakerTestCapture) {
        // Again from the start, until the test is stopped.
        speakerTestCapture->stop();
        speakerTestCapture->start();
    }
}

void VedraStreamContext::onEnterRoom(const QString &room)
{
    qDebug().noquote() << "VedraStreamContext::onEnterRoom:" + room;
    StreamSession *session = StreamSession::current();
    // A second entry without a leave keeps the present room and its timers; the signal then
    // carries an empty id instead of the room asked for.
    if (!roomId.isEmpty()) {
        if (session) {
            emit session->signal_enteredStreamRoom(QString());
        }
        return;
    }
    // Filled before the receiver is registered, so the first device event is compared with a
    // current list and not with an empty or old one. The speaker pass also sets defaultSpeakerId,
    // which is needed just below.
    enumerateCameraDevices(cameraDevices);
    enumerateMicrophoneDevices(microphoneDevices);
    enumerateSpeakerDevices(speakerDevices);
    VedraMediaSdk::SetDeviceStateCallback(deviceStateCallback.get());
    // A speaker chosen earlier, even in a previous room, is set again directly: _setCurrentSpeaker
    // would see the same id and return without calling the library.
    if (!currentSpeakerId.isEmpty()) {
        VedraMediaSdk::SetSpeakerDevice(currentSpeakerId.toUtf8().constData());
    } else {
        _setCurrentSpeaker(defaultSpeakerId);
        // Comes after the choice of speaker and is zeroed once applied, so that later entries do
        // not override a volume changed since.
        if (pendingSystemVolume > 0) {
            VedraMediaSdk::SetSpeakerVolume(false, pendingSystemVolume);
            pendingSystemVolume = 0;
        }
    }
    _clearStreamQos();
    roomId = room;
    if (!roomId.isEmpty()) {
        VedraMediaSdk::SetConfId(roomId.toUtf8().constData());
    }
    if (session) {
        emit session->signal_enteredStreamRoom(roomId);
    }
    if (qualityTimerId == -1) {
        qualityTimerId = startTimer(5000, Qt::CoarseTimer);
    }
    if (volumeTimerId == -1) {
        volumeTimerId = startTimer(500, Qt::CoarseTimer);
    }
}

void VedraStreamContext::onLeftRoom(const QString &room)
{
    if (roomId.isEmpty()) {
        return;
    }
    VedraMediaSdk::SetDeviceStateCallback(nullptr);
    _clearStreamQos();
    killRoomTimers();
    // Cleared before the signal below, so slots that ask streamRoomId find no room; the signal
    // names the room passed in, not the stored one.
    roomId.clear();
    VedraMediaSdk::SetConfId(nullptr);
    if (StreamSession *session = StreamSession::current()) {
        emit session->signal_leftStreamRoom(room);
    }
}

void VedraStreamContext::killRoomTimers()
{
    if (qualityTimerId != -1) {
        killTimer(qualityTimerId);
        qualityTimerId = -1;
    }
    if (volumeTimerId != -1) {
        killTimer(volumeTimerId);
        volumeTimerId = -1;
    }
}

void VedraStreamContext::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == qualityTimerId) {
        _updateStreamQuality();
    } else if (event->timerId() == volumeTimerId) {
        _updateVolumeLevels();
    }
}

void VedraStreamContext::enumerateCameraDevices(StreamDeviceMap &devices)
{
    qDebug() << "VedraStreamContext::enumerateCameraDevices";
    enumerate(VedraMediaSdk::GetCameraDeviceCount, VedraMediaSdk::GetCameraDevice, devices);
    logDevices("--cameras: count=", devices);
}

void VedraStreamContext::enumerateMicrophoneDevices(StreamDeviceMap &devices)
{
    qDebug() << "VedraStreamContext::enumerateMicrophoneDevices";
    enumerate(VedraMediaSdk::GetMicrophoneCount, VedraMediaSdk::GetMicrophone, devices);
    logDevices("-mics: count=", devices);
}

void VedraStreamContext::enumerateSpeakerDevices(StreamDeviceMap &devices)
{
    qDebug() << "VedraStreamContext::enumerateSpeakerDevices";
    const QString defaultId = enumerate(VedraMediaSdk::GetSpeakerDeviceCount, VedraMediaSdk::GetSpeakerDevice, devices);
    // With no speaker flagged, the last known default stays. This runs on each enumeration, even
    // into a temporary list, so onSpeakerDeviceChanged can move the default too; currentSpeakerId
    // is left as it is.
    if (!defaultId.isEmpty()) {
        defaultSpeakerId = defaultId;
    }
    logDevices("-speakers: count=", devices);
}

// Works out by comparison which device an event was about, since the event gives only a direction.
// With a and b known and a, b and c fresh, id 1 reports c with state 1; with only b fresh, id -1
// reports a with state 2. An id of 0, or lists that do not differ that way, just replaces the
// list.
void VedraStreamContext::applyDeviceChange(int kind, int id, StreamDeviceMap &devices, const StreamDeviceMap &fresh)
{
    QString changed;
    int state = 0;
    if (id > 0) {
        for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
            if (!devices.contains(it.key())) {
                changed = it.key();
                state = 1;
                break;
            }
        }
    } else if (id < 0) {
        for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
            if (!fresh.contains(it.key())) {
                changed = it.key();
                state = 2;
                break;
            }
        }
    }
    // Replaced before the signal, so slots that ask for the device list get the new one.
    devices = fresh;
    if (state != 0) {
        emit StreamContextSignal::instance()->signal_deviceChanged(kind, changed, state);
    }
}

void VedraStreamContext::onCameraDeviceChanged(int id)
{
    StreamDeviceMap fresh;
    enumerateCameraDevices(fresh);
    applyDeviceChange(VedraMediaSdk::DeviceCamera, id, cameraDevices, fresh);
}

void VedraStreamContext::onMicrophoneDeviceChanged(int id)
{
    StreamDeviceMap fresh;
    enumerateMicrophoneDevices(fresh);
    applyDeviceChange(VedraMediaSdk::DeviceMicrophone, id, microphoneDevices, fresh);
}

void VedraStreamContext::onSpeakerDeviceChanged(int id)
{
    StreamDeviceMap fresh;
    enumerateSpeakerDevices(fresh);
    applyDeviceChange(VedraMediaSdk::DeviceSpeaker, id, speakerDevices, fresh);
}

void VedraStreamContext::onDeviceError(int code, const QString &msg)
{
    Q_UNUSED(msg)
    if (code == 2) {
        // Only a mark: the reopening waits for the next _testInputDevices call that names a camera
        // while a class camera exists.
        m_deviceRetestPending = true;
    }
}
