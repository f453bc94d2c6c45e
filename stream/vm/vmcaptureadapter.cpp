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
    : owner(context)
{
    if (auto *session = qobject_cast<VmStreamSession *>(StreamSession::current())) {
        connect(session, &StreamSession::signal_enableSendStream, this, &VmCaptureAdapter::enableSendStream);
    }
}

VmCaptureAdapter::~VmCaptureAdapter()
{
    // The subclasses have stopped already; this covers a base-only stop.
    VmCaptureAdapter::stop();
    if (owner) {
        owner->captureRemoved(this);
    }
}

void VmCaptureAdapter::attachCallback(VedraMediaSdk::ILiveCapture *target)
{
    m_captureCallback = std::make_unique<VmCaptureCallback>(owner);
    target->setCallback(m_captureCallback.get(), 0);
}

void VmCaptureAdapter::setDeviceId(const QString &cameraId, const QString &micId)
{
    if (cameraId == videoDeviceId && micId == audioDeviceId) {
        return;
    }
    const bool micChanged = micId != audioDeviceId;
    videoDeviceId = cameraId;
    audioDeviceId = micId;
    if (micChanged) {
        if (capture && !stopped) {
            capture->setMicrophone(micId.toUtf8().constData());
        }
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

void VmCaptureAdapter::setPublishStream(const QString &url)
{
    if (url == publishUrl) {
        return;
    }
    publishUrl = url;
    if (capture && !stopped && sendStreamEnabled && !publishUrl.isEmpty()) {
        startPublish();
    }
}

void VmCaptureAdapter::removePublishStream(const QString &url)
{
    if (url == publishUrl) {
        publishUrl.clear();
    }
    if (publishUrl.isEmpty() && !stopped && capture) {
        capture->endPublish();
        capture->resetPublish();
    }
}

void VmCaptureAdapter::clearPublishStreams()
{
    publishUrl.clear();
    if (!stopped && capture) {
        capture->endPublish();
        capture->resetPublish();
    }
}

void VmCaptureAdapter::enablePreview(bool enabled)
{
    if (enabled == previewEnabled) {
        return;
    }
    previewEnabled = enabled;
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

void VmCaptureAdapter::enableSendStream(bool send)
{
    if (send == sendStreamEnabled) {
        return;
    }
    sendStreamEnabled = send;
    if (stopped) {
        return;
    }
    if (!capture) {
        qWarning("[ERROR] enableSendStream failed, vedraMediaCapture was null");
        return;
    }
    if (send) {
        startPublish();
    } else {
        capture->endPublish();
    }
}

bool VmCaptureAdapter::isPublishStream(const QString &url)
{
    return !url.isEmpty() && url == publishUrl;
}

void VmCaptureAdapter::stop()
{
    if (stopped) {
        return;
    }
    stopped = true;
    if (capture) {
        capture->stop();
        capture->endPublish();
        capture->release();
        capture = nullptr;
    }
    // Only now that the capture is gone can no event reach its receiver.
    m_captureCallback.reset();
}

void VmCaptureAdapter::stopPublish()
{
    if (capture) {
        capture->endPublish();
    }
    std::memset(&m_statistics, 0, sizeof(m_statistics));
}

void VmCaptureAdapter::resetDevices()
{
    CaptureAdapter::resetDevices();
    if (stopped) {
        std::memset(&m_statistics, 0, sizeof(m_statistics));
    }
}

void VmCaptureAdapter::setMediaCallback(VedraMediaSdk::IMediaCallBack *callback)
{
    m_mediaCallback = callback;
}

const VedraMediaSdk::CaptureStatistics &VmCaptureAdapter::statistics()
{
    if (!stopped && capture) {
        capture->getStatistics(&m_statistics);
    } else {
        std::memset(&m_statistics, 0, sizeof(m_statistics));
    }
    return m_statistics;
}

int VmCaptureAdapter::audioLevel()
{
    return capture ? capture->getAudioLevel() : 0;
}

bool VmCaptureAdapter::isMicrophoneMuted()
{
    if (!capture) {
        return false;
    }
    bool muted = false;
    int volume = 0;
    capture->getMicrophoneVolume(muted, volume);
    return muted;
}

void VmCaptureAdapter::setMicrophoneMuted(bool muted)
{
    if (!capture) {
        return;
    }
    bool wasMuted = false;
    int volume = 0;
    capture->getMicrophoneVolume(wasMuted, volume);
    capture->setMicrophoneVolume(muted, volume);
}

void VmCaptureAdapter::reportVideoSize(int width, int height)
{
    if (width < 1 || height < 1) {
        return;
    }
    const QStringList parts = publishUrl.split(QLatin1Char('/'));
    if (parts.isEmpty()) {
        return;
    }
    if (StreamSession *session = StreamSession::current()) {
        session->sendVideoAspectRatio(parts.last(), width, height);
    }
}
