/*
 * Holds what the vm captures have in common: settings kept in fields, their transfer to the
 * library's capture object, and the translation of library events into application signals. A
 * subclass start calls createCaptureForStart, then applyCommonSettings; publishing begins with
 * preparePublish, and releaseLibraryCapture ends the object's life. Setters skip unchanged values
 * and touch the library only when a capture exists, leaving the rest to the next start or publish.
 */
#include "stream/vm/vmcaptureadapter.h"

#include "stream/streamcontextsignal.h"
#include "stream/vm/vmstreamcontext.h"
#include "stream/vm/vmstreamsession.h"

#include <QDebug>

#include <cstring>

VmCaptureCallback::VmCaptureCallback(VmStreamContext *owner)
    : m_owner(owner)
{
    Q_UNUSED(m_owner)
}

// Turns device and network events into signals on the shared hub, with code 2 for the camera and 3
// for the microphone. Other events are only logged.
void VmCaptureCallback::OnCaptureEvent(int event, int param1, int param2, int param3)
{
    Q_UNUSED(param1)
    Q_UNUSED(param2)
    Q_UNUSED(param3)
    qInfo().noquote() << QStringLiteral("[INFO] VmCaptureCallback::OnCaptureEvent ") + QString::number(event);
    StreamContextSignal *hub = StreamContextSignal::instance();
    switch (event) {
    case VedraMediaSdk::CaptureCameraOpenFailed:
        emit hub->signal_deviceError(2, QStringLiteral("failed to open camera"));
        break;
    case VedraMediaSdk::CaptureMicrophoneOpenFailed:
        emit hub->signal_deviceError(3, QStringLiteral("failed to open microphone"));
        break;
    case VedraMediaSdk::CaptureNetworkFailed:
        emit hub->signal_vmCaptureAdapterNetworkError();
        break;
    case VedraMediaSdk::CaptureNetworkResumed:
        emit hub->signal_vmCaptureAdapterNetworkResume();
        break;
    default:
        break;
    }
}

VmCaptureAdapter::VmCaptureAdapter(VmStreamContext *context)
    : VedraCaptureAdapter("vedraMediaCapture", nullptr)
    , owner(context)
{
    // The cast yields null for no session or one of another service, and then nothing is
    // connected. A session made current later is not picked up.
    if (auto *session = qobject_cast<VmStreamSession *>(StreamSession::current())) {
        connect(session, &StreamSession::signal_enableSendStream, this, &VmCaptureAdapter::enableSendStream);
    }
}

VmCaptureAdapter::~VmCaptureAdapter()
{
    // The subclasses have stopped already; this covers a base-only stop.
    VmCaptureAdapter::stop();
    leaveOwner();
}

void VmCaptureAdapter::leaveOwner()
{
    // Clearing the owner makes a second call do nothing. Subclass and base destructors both call
    // this, yet captureRemoved runs once.
    if (owner) {
        owner->captureRemoved(this);
        owner = nullptr;
    }
}

void VmCaptureAdapter::attachCallback(VedraMediaSdk::ILiveCapture *target)
{
    // The adapter takes ownership of the receiver first; the library is then given only a plain
    // pointer to it.
    setEventReceiver(std::make_unique<VmCaptureCallback>(owner));
    target->setCallback(eventReceiver(), 0);
}

bool VmCaptureAdapter::createCaptureForStart()
{
    if (!stopped) {
        return false;
    }
    // Creating another capture would overwrite the pointer to this one, which could then no longer
    // be released.
    if (capture) {
        qWarning("[ERROR] vedraMediaCapture already exists");
        return false;
    }
    capture = VedraMediaSdk::CreateLiveCapture();
    return true;
}

// Needs an existing capture, so it belongs after a successful createCaptureForStart.
void VmCaptureAdapter::applyCommonSettings()
{
    attachCallback(capture);
    capture->setVideoBitrate(videoBitrate);
    capture->setMicrophone(audioDeviceId.toUtf8().constData());
}

bool VmCaptureAdapter::preparePublish()
{
    if (!capture) {
        qWarning("[ERROR]: startPublish failed, vedraMediaCapture was null");
        return false;
    }
    // Any earlier publish is cleared before the new URL is set. Video muting is addressed by that
    // URL, so the stored video flag is applied here for each publish.
    capture->resetPublish();
    capture->endPublish();
    capture->setPublishUrl(publishUrl.toUtf8().constData());
    capture->muteVideo(publishUrl.toUtf8().constData(), !videoEnabled);
    return true;
}

void VmCaptureAdapter::setDeviceId(const QString &cameraId, const QString &micId)
{
    if (cameraId == videoDeviceId && micId == audioDeviceId) {
        return;
    }
    // Worked out before the fields are overwritten. A camera change is only recorded here; passing
    // it to the library is left to the subclass.
    const bool micChanged = micId != audioDeviceId;
    videoDeviceId = cameraId;
    audioDeviceId = micId;
    if (micChanged) {
        if (capture && !stopped) {
            capture->setMicrophone(micId.toUtf8().constData());
        }
        // Sent even without a running capture, so listeners follow the chosen microphone.
        emit signal_audioDeviceChanged(micId);
    }
}

void VmCaptureAdapter::setVideoEncodeParams(int bitrate, int rate)
{
    if (bitrate != videoBitrate) {
        videoBitrate = bitrate;
        if (capture && !stopped) {
            capture->setVideoBitrate(bitrate);
        }
    }
    if (rate == m_frameRate) {
        return;
    }
    m_frameRate = rate;
    // The frame rate is part of the capture and encode resolution calls, so it goes through the
    // subclass's format step, unlike the bitrate above.
    applyVideoFormat();
}

void VmCaptureAdapter::setCaptureSize(const QSize &size)
{
    if (size == captureSize) {
        return;
    }
    captureSize = size;
    applyVideoFormat();
}

void VmCaptureAdapter::enablePreview(bool enabled)
{
    if (enabled == previewEnabled) {
        return;
    }
    previewEnabled = enabled;
    // Preview runs by starting and stopping the capture itself. While stopped, only the flag
    // changes, and the next start reads it.
    if (!stopped && capture) {
        if (enabled) {
            capture->start();
        } else {
            capture->stop();
        }
    }
}

void VmCaptureAdapter::enableVideo(bool enabled)
{
    if (enabled == videoEnabled) {
        return;
    }
    videoEnabled = enabled;
    // Without a publish URL there is nothing to address the mute to; preparePublish applies the
    // flag later.
    if (capture && !publishUrl.isEmpty()) {
        capture->muteVideo(publishUrl.toUtf8().constData(), !enabled);
    }
}

void VmCaptureAdapter::enableAudio(bool enabled)
{
    if (enabled == audioEnabled) {
        return;
    }
    audioEnabled = enabled;
    if (capture) {
        capture->muteAudio(!enabled);
    }
    emit signal_audioEnabled(enabled);
}

// Like the other library helpers below that use capture unchecked, this must be called only while
// a capture exists.
void VmCaptureAdapter::endLibraryPublish()
{
    capture->endPublish();
}

void VmCaptureAdapter::dropLibraryPublish()
{
    capture->endPublish();
    capture->resetPublish();
}

void VmCaptureAdapter::releaseLibraryCapture()
{
    capture->stop();
    capture->endPublish();
    capture->release();
    // The null pointer is what lets createCaptureForStart make a new capture.
    capture = nullptr;
}

void VmCaptureAdapter::stopPublish()
{
    if (capture) {
        capture->endPublish();
    }
    // Zeroed even without a capture, so figures of the ended publish do not linger.
    std::memset(&m_statistics, 0, sizeof(m_statistics));
}

void VmCaptureAdapter::setMediaCallback(VedraMediaSdk::IMediaCallBack *callback)
{
    m_mediaCallback = callback;
}

int VmCaptureAdapter::libraryAudioLevel()
{
    return capture->getAudioLevel();
}

void VmCaptureAdapter::readLibraryStatistics(VedraMediaSdk::CaptureStatistics *into)
{
    capture->getStatistics(into);
}

void VmCaptureAdapter::readMicrophoneVolume(bool &muted, int &volume)
{
    // Both arguments are references that the library fills in.
    capture->getMicrophoneVolume(muted, volume);
}

void VmCaptureAdapter::writeMicrophoneVolume(bool muted, int volume)
{
    capture->setMicrophoneVolume(muted, volume);
}

void VmCaptureAdapter::reportVideoSize(int width, int height)
{
    if (width < 1 || height < 1) {
        return;
    }
    // The last part of the publish URL serves as the stream id: "live/room/abc" is reported as
    // "abc". Sizes below 1 never get this far.
    const QStringList parts = publishUrl.split(QLatin1Char('/'));
    if (parts.isEmpty()) {
        return;
    }
    if (StreamSession *session = StreamSession::current()) {
        session->sendVideoAspectRatio(parts.last(), width, height);
    }
}
