#include "stream/rtc/rtccaptureadapter.h"

#include "report/publishstateholder.h"
#include "report/streamstateregistry.h"
#include "stream/rtc/rtcstreamcontext.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"

#include <QDebug>

namespace {

const QString kService = QStringLiteral("rtc");

} // namespace

RtcCaptureAdapter::RtcCaptureAdapter(RtcStreamContext *owner, QObject *parent)
    : CaptureAdapter(parent)
    , context(owner)
{
    captureSize = QSize(240, 180);
    m_frameRate = 15;
    if (StreamSession *session = StreamSession::current()) {
        connect(session, &StreamSession::signal_enableSendStream, this, &RtcCaptureAdapter::enableSendStream);
    }
}

RtcCaptureAdapter::~RtcCaptureAdapter()
{
    RtcCaptureAdapter::stop();
    if (context) {
        context->captureDestroyed(this);
    }
}

VedraMediaSdk::IRtcCapture *RtcCaptureAdapter::createCapture()
{
    VedraMediaSdk::IRtcCapture *made = VedraMediaSdk::CreateRtcCapture();
    if (made) {
        captureCallback = std::make_unique<RtcCaptureCallback>(context.data());
    }
    return made;
}

VedraMediaSdk::ICaptureCallback *RtcCaptureAdapter::eventReceiver() const
{
    return captureCallback.get();
}

void RtcCaptureAdapter::setDeviceId(const QString &video, const QString &audio)
{
    if (video == videoDeviceId && audio == audioDeviceId) {
        return;
    }
    const bool audioChanged = audio != audioDeviceId;
    videoDeviceId = video;
    audioDeviceId = audio;
    if (capture && audioChanged) {
        capture->setMicrophone(audioDeviceId.toUtf8().constData());
    }
}

void RtcCaptureAdapter::setVideoEncodeParams(int bitrate, int rate)
{
    if (bitrate != videoBitrate) {
        videoBitrate = bitrate;
        if (capture) {
            capture->setVideoBitrate(videoBitrate);
        }
    }
    if (rate != m_frameRate) {
        m_frameRate = rate;
        if (capture) {
            applyCaptureFormat();
        }
    }
}

void RtcCaptureAdapter::setCaptureSize(const QSize &size)
{
    if (size == captureSize) {
        return;
    }
    captureSize = size;
    applyCaptureFormat();
}

void RtcCaptureAdapter::setPublishStream(const QString &url)
{
    if (url == publishUrl) {
        return;
    }
    publishUrl = url;
    if (capture && !stopped && sendStreamEnabled && !url.isEmpty()) {
        startPublish();
    }
}

void RtcCaptureAdapter::removePublishStream(const QString &url)
{
    if (url == publishUrl) {
        publishUrl.clear();
    }
    if (publishUrl.isEmpty() && !stopped && capture) {
        capture->endPublish();
    }
}

void RtcCaptureAdapter::clearPublishStreams()
{
    publishUrl.clear();
    if (!stopped && capture) {
        capture->endPublish();
    }
}

void RtcCaptureAdapter::enablePreview(bool enabled)
{
    previewEnabled = enabled;
}

void RtcCaptureAdapter::enableVideo(bool enabled)
{
    if (enabled == videoEnabled) {
        return;
    }
    videoEnabled = enabled;
    if (capture) {
        capture->muteVideo(!enabled);
    }
}

void RtcCaptureAdapter::enableAudio(bool enabled)
{
    if (enabled == audioEnabled) {
        return;
    }
    audioEnabled = enabled;
    if (capture) {
        capture->muteAudio(!enabled);
    }
}

void RtcCaptureAdapter::enableSendStream(bool enabled)
{
    if (enabled == sendStreamEnabled) {
        return;
    }
    sendStreamEnabled = enabled;
    if (stopped) {
        return;
    }
    if (!capture) {
        qWarning() << "[ERROR] enableSendStream failed, rtcMediaCapture was null";
        return;
    }
    if (enabled) {
        startPublish();
    } else {
        capture->endPublish();
    }
}

bool RtcCaptureAdapter::isPublishStream(const QString &url)
{
    return !url.isEmpty() && url == publishUrl;
}

void RtcCaptureAdapter::stop()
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
    // The library promises no further call once the capture is released.
    captureCallback.reset();
    StreamStateRegistry::instance()->publishHolder(kService, publishUrl)->stopPublish();
}

void RtcCaptureAdapter::resetDevices()
{
    CaptureAdapter::resetDevices();
    if (stopped) {
        statistics = VedraMediaSdk::CaptureStatistics{};
    }
}

void RtcCaptureAdapter::stopPublishing()
{
    if (capture) {
        capture->endPublish();
    }
    statistics = VedraMediaSdk::CaptureStatistics{};
}

int RtcCaptureAdapter::audioLevel()
{
    return capture ? capture->getAudioLevel() : 0;
}

VedraMediaSdk::CaptureStatistics RtcCaptureAdapter::readStatistics()
{
    if (capture && !stopped) {
        capture->getStatistics(&statistics);
    } else {
        statistics = VedraMediaSdk::CaptureStatistics{};
    }
    return statistics;
}

bool RtcCaptureAdapter::isMicrophoneMuted()
{
    if (!capture) {
        return false;
    }
    bool muted = false;
    int volume = 0;
    capture->getMicrophoneVolume(muted, volume);
    return muted;
}

void RtcCaptureAdapter::setMicrophoneMuted(bool muted)
{
    if (!capture) {
        return;
    }
    bool current = false;
    int volume = 0;
    capture->getMicrophoneVolume(current, volume);
    capture->setMicrophoneVolume(muted, volume);
}

bool RtcCaptureAdapter::enableLocalMonitor(bool on)
{
    if (!capture) {
        return false;
    }
    capture->muteLocalMonitor(!on);
    return true;
}

void RtcCaptureAdapter::reportPublishStarted()
{
    StreamStateRegistry::instance()->publishHolder(kService, publishUrl)->startPublish();
}

void RtcCaptureCallback::OnCaptureEvent(int event, int param1, int param2, int param3)
{
    Q_UNUSED(param1)
    Q_UNUSED(param2)
    Q_UNUSED(param3)
    qDebug().noquote() << "[INFO] RtcCaptureCallback::OnCaptureEvent " + QString::number(event);
    if (event == VedraMediaSdk::CaptureCameraOpenFailed) {
        emit StreamContextSignal::instance()->signal_deviceError(2, QStringLiteral("failed to open camera"));
    } else if (event == VedraMediaSdk::CaptureMicrophoneOpenFailed) {
        emit StreamContextSignal::instance()->signal_deviceError(3, QStringLiteral("failed to open microphone"));
    }
}
