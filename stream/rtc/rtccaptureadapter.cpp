/*
 * Holds what the rtc captures share: devices, bitrate, size, rate and mute switches, kept in
 * members and passed to the library while a capture exists. A subclass's start takes its capture
 * from createCaptureForStart, stores it and calls applyCommonSettings; its startPublish calls
 * preparePublish, begins sending and then calls reportPublishStarted. Library events take a
 * separate path, through RtcCaptureCallback to the stream hub.
 */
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
    : VedraCaptureAdapter("rtcMediaCapture", parent)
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
    // Has to run here: once this destructor ends, virtual calls no longer reach this class's
    // endLibraryPublish and releaseLibraryCapture.
    RtcCaptureAdapter::stop();
    if (context) {
        context->captureDestroyed(this);
    }
}

VedraMediaSdk::IRtcCapture *RtcCaptureAdapter::createCaptureForStart()
{
    if (!stopped) {
        return nullptr;
    }
    if (capture) {
        qWarning() << "[ERROR] mediaCapture already exists";
        return nullptr;
    }
    VedraMediaSdk::IRtcCapture *made = VedraMediaSdk::CreateRtcCapture();
    if (!made) {
        qWarning() << "[ERROR] mediaCapture could not be created";
        return nullptr;
    }
    // Made only once a capture exists, and before the caller's applyCommonSettings, which
    // registers it with the library. The caller must store the returned capture itself.
    setEventReceiver(std::make_unique<RtcCaptureCallback>(context.data()));
    return made;
}

void RtcCaptureAdapter::applyCommonSettings()
{
    capture->setCallback(eventReceiver(), 0);
    capture->setVideoBitrate(videoBitrate);
    capture->setMicrophone(audioDeviceId.toUtf8().constData());
}

bool RtcCaptureAdapter::preparePublish()
{
    if (!capture) {
        qWarning() << "[ERROR]: startPublish failed, mediaCapture was null";
        return false;
    }
    // An earlier publish is ended before the URL is replaced, so startPublish can be called again
    // to send to the current URL.
    capture->endPublish();
    capture->setPublishUrl(publishUrl.toUtf8().constData());
    // enableVideo and enableAudio reach the library only while a capture exists; switches set
    // before that are handed over here.
    capture->muteVideo(!videoEnabled);
    capture->muteAudio(!audioEnabled);
    return true;
}

void RtcCaptureAdapter::setDeviceId(const QString &video, const QString &audio)
{
    if (video == videoDeviceId && audio == audioDeviceId) {
        return;
    }
    // Worked out before audioDeviceId is overwritten. A changed camera is only stored here;
    // applying it is left to the subclass.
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
            // The rate goes to the library together with the size, which the subclass does. From
            // 240 x 180 at 15, a new rate of 10 makes the camera adapter pass 240, 180, 10 for
            // both capture and encoding.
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
    // Called even without a capture, so an override must cope with a null one.
    applyCaptureFormat();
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

void RtcCaptureAdapter::stop()
{
    // A stopped adapter reports nothing, so destroying it leaves the registry alone.
    if (stopped) {
        return;
    }
    VedraCaptureAdapter::stop();
    StreamStateRegistry::instance()->publishHolder(kService, publishUrl)->stopPublish();
}

void RtcCaptureAdapter::endLibraryPublish()
{
    capture->endPublish();
}

void RtcCaptureAdapter::releaseLibraryCapture()
{
    capture->stop();
    capture->endPublish();
    capture->release();
    // From here on setters only store their values, and createCaptureForStart can make a new
    // capture.
    capture = nullptr;
}

void RtcCaptureAdapter::stopPublishing()
{
    if (capture) {
        capture->endPublish();
    }
    // Cleared even without a capture, so that old figures do not outlast the sending.
    m_statistics = VedraMediaSdk::CaptureStatistics{};
}

bool RtcCaptureAdapter::enableLocalMonitor(bool on)
{
    if (!capture) {
        return false;
    }
    // The library takes a mute flag, hence the inversion: on = true passes false.
    capture->muteLocalMonitor(!on);
    return true;
}

// Needs an existing capture, as do the three functions below; none of them tests the pointer.
int RtcCaptureAdapter::libraryAudioLevel()
{
    return capture->getAudioLevel();
}

void RtcCaptureAdapter::readLibraryStatistics(VedraMediaSdk::CaptureStatistics *into)
{
    capture->getStatistics(into);
}

void RtcCaptureAdapter::readMicrophoneVolume(bool &muted, int &volume)
{
    capture->getMicrophoneVolume(muted, volume);
}

void RtcCaptureAdapter::writeMicrophoneVolume(bool muted, int volume)
{
    capture->setMicrophoneVolume(muted, volume);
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
    // Events other than these two open failures are only logged.
    if (event == VedraMediaSdk::CaptureCameraOpenFailed) {
        emit StreamContextSignal::instance()->signal_deviceError(2, QStringLiteral("failed to open camera"));
    } else if (event == VedraMediaSdk::CaptureMicrophoneOpenFailed) {
        emit StreamContextSignal::instance()->signal_deviceError(3, QStringLiteral("failed to open microphone"));
    }
}
