/*
 * Drives the SDK's main publish channel from a set of remembered settings: devices, encoding,
 * preview, camera, microphone, sending and one stream id. The setters skip values that do not
 * change; preview and publishing wait for start() while the adapter is stopped, whereas device and
 * encoder settings go to the SDK at once. Publishing runs through startPublish() and
 * stopPublish(), which also keep the stream's publish holder informed. The camera subclass adds
 * the preview window and holds the SDK back from drawing into it until the widget says it has been
 * painted.
 */
#include "stream/zego/zegocaptureadapter.h"

#include "platform/zego/zegoavkit.h"
#include "report/publishstateholder.h"
#include "report/streamstateregistry.h"
#include "stream/zego/zegodevicetext.h"
#include "stream/zego/zegostreamcontext.h"

#include <QDebug>
#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace {

// Integer division drops the remainder, so 1366 becomes 85 * 16 = 1360 and 1080 becomes 1072,
// while 1280 stays.
int down16(int value)
{
    return value / 16 * 16;
}

} // namespace

ZegoCaptureAdapter::ZegoCaptureAdapter(ZegoStreamContext *owner)
    : context(owner)
{}

ZegoCaptureAdapter::~ZegoCaptureAdapter()
{
    ZEGO::AV::StopAudioVolumeNotify(ZEGO::AV::AudioDevice_Input, ZegoDeviceText(audioDeviceId).get());
    // Named with its class because virtual dispatch no longer reaches a subclass during
    // destruction. It runs before the context forgets this adapter, since ending the publish still
    // belongs to it.
    ZegoCaptureAdapter::stop();
    if (context) {
        context->forgetCaptureAdapter(this);
    }
}

void ZegoCaptureAdapter::setDeviceId(const QString &videoId, const QString &audioId)
{
    if (videoId == videoDeviceId && audioId == audioDeviceId) {
        return;
    }
    qDebug().noquote() << "ZegoCaptureAdapter::setDeviceId: videoDeviceId=" + videoId + ", audioDeviceId=" + audioId;
    // Both comparisons are made before the fields are overwritten, and the old microphone id is
    // still needed to end its volume notices.
    const bool videoChanged = videoId != videoDeviceId;
    const bool audioChanged = audioId != audioDeviceId;
    if (audioChanged) {
        ZEGO::AV::StopAudioVolumeNotify(ZEGO::AV::AudioDevice_Input, ZegoDeviceText(audioDeviceId).get());
    }
    videoDeviceId = videoId;
    audioDeviceId = audioId;
    if (videoChanged) {
        ZEGO::AV::SetVideoDevice(ZegoDeviceText(videoId).get(), ZEGO::AV::PUBLISH_CHN_MAIN);
    }
    if (audioChanged) {
        // Kept in a named object so that its pointer stays valid for both calls below.
        const ZegoDeviceText audio(audioId);
        ZEGO::AV::SetAudioDevice(ZEGO::AV::AudioDevice_Input, audio.get());
        ZEGO::AV::SetAudioVolumeNotify(ZEGO::AV::AudioDevice_Input, audio.get());
        if (context) {
            context->refreshMicrophoneMute();
        }
    }
}

void ZegoCaptureAdapter::setVideoEncodeParams(int bitrate, int rate)
{
    if (bitrate != videoBitrate) {
        videoBitrate = bitrate;
        applyVideoBitrate();
    }
    if (rate != m_frameRate) {
        m_frameRate = rate;
        ZEGO::AV::SetVideoFPS(rate, ZEGO::AV::PUBLISH_CHN_MAIN);
    }
}

void ZegoCaptureAdapter::setCaptureSize(const QSize &size)
{
    if (size == captureSize) {
        return;
    }
    // Keeps the requested size, not the rounded one, so asking for 1366 x 768 again is recognised
    // as unchanged.
    captureSize = size;
    ZEGO::AV::SetVideoEncodeResolution(down16(size.width()), down16(size.height()), ZEGO::AV::PUBLISH_CHN_MAIN);
}

void ZegoCaptureAdapter::setPublishStream(const QString &id)
{
    if (id == streamId) {
        return;
    }
    streamId = id;
    // While stopped or with sending switched off only the id is kept; start() or
    // enableSendStream() publishes it later. Otherwise the running publish has to end before the
    // new id starts on the same channel.
    if (!stopped && sendStreamEnabled) {
        ZEGO::AV::StopPublish(0, nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
        if (!streamId.isEmpty()) {
            startPublish();
        }
    }
}

void ZegoCaptureAdapter::removePublishStream(const QString &id)
{
    if (streamId == id) {
        streamId.clear();
    }
    // Removing an id other than the current one leaves a running publish alone.
    if (streamId.isEmpty() && !stopped) {
        stopPublish();
    }
}

void ZegoCaptureAdapter::clearPublishStreams()
{
    streamId.clear();
    if (!stopped) {
        stopPublish();
    }
}

void ZegoCaptureAdapter::enablePreview(bool enabled)
{
    if (enabled == previewEnabled) {
        return;
    }
    // Remembered even while stopped, because start() reads it to decide whether to open the
    // preview.
    previewEnabled = enabled;
    if (stopped) {
        return;
    }
    if (enabled) {
        startPreview();
    } else {
        ZEGO::AV::StopPreview(ZEGO::AV::PUBLISH_CHN_MAIN);
    }
}

void ZegoCaptureAdapter::enableVideo(bool enabled)
{
    if (enabled == videoEnabled) {
        return;
    }
    videoEnabled = enabled;
    // Sent regardless of the stopped state; start() sends the flag again.
    ZEGO::AV::EnableCamera(enabled, ZEGO::AV::PUBLISH_CHN_MAIN);
}

void ZegoCaptureAdapter::enableAudio(bool enabled)
{
    if (enabled == audioEnabled) {
        return;
    }
    audioEnabled = enabled;
    ZEGO::AV::EnableMic(enabled);
}

void ZegoCaptureAdapter::enableSendStream(bool enabled)
{
    if (enabled == sendStreamEnabled) {
        return;
    }
    sendStreamEnabled = enabled;
    if (stopped) {
        return;
    }
    if (enabled) {
        startPublish();
    } else {
        stopPublish();
    }
}

bool ZegoCaptureAdapter::isPublishStream(const QString &id)
{
    // Without the test for empty, an empty id would match an adapter that has no stream.
    return !id.isEmpty() && id == streamId;
}

void ZegoCaptureAdapter::start()
{
    if (!stopped) {
        return;
    }
    if (previewEnabled) {
        startPreview();
    }
    ZEGO::AV::EnableCamera(videoEnabled, ZEGO::AV::PUBLISH_CHN_MAIN);
    ZEGO::AV::EnableMic(audioEnabled);
    if (!streamId.isEmpty() && sendStreamEnabled) {
        startPublish();
    }
    stopped = false;
}

void ZegoCaptureAdapter::stop()
{
    if (stopped) {
        return;
    }
    // Leaves the stream id and the flags as they are, so a later start() resumes with the same
    // settings.
    ZEGO::AV::StopPreview(ZEGO::AV::PUBLISH_CHN_MAIN);
    stopPublish();
    stopped = true;
}

void ZegoCaptureAdapter::resetDevices()
{
    // A running capture keeps its devices and stream; call stop() first.
    if (!stopped) {
        return;
    }
    CaptureAdapter::resetDevices();
    streamId.clear();
}

// Starts the publish again for the listed states and ignores all others. The stream and channel
// arguments are not compared; the current stream id is the one restarted, and only while capture
// and sending are on.
void ZegoCaptureAdapter::onPublishStateUpdated(const QString &, int state, int)
{
    switch (state) {
    case 6:
    case 7:
    case 10:
    case 105:
    case 131073:
        break;
    default:
        return;
    }
    qDebug() << "ZegoCaptureAdapter::onPublishStateUpdated: publish badname error";
    if (!stopped && !streamId.isEmpty() && sendStreamEnabled) {
        startPublish();
    }
}

void ZegoCaptureAdapter::startPreview()
{
    qDebug() << "ZegoCaptureAdapter::stopPublish  ZEGO::AV::StartPreview";
    ZEGO::AV::StartPreview(ZEGO::AV::PUBLISH_CHN_MAIN);
}

void ZegoCaptureAdapter::startPublish()
{
    qDebug().noquote() << "ZegoCaptureAdapter::startPublish:" << streamId;
    if (context && context->isForLargeClass() && !context->streamServerUrl().isEmpty()) {
        // For a large class the stream goes to the configured server, as the server address, a
        // slash and the stream id.
        const QByteArray target = (context->streamServerUrl() + QLatin1Char('/') + streamId).toUtf8();
        ZEGO::AV::SetCustomPublishTarget(target.constData(), ZEGO::AV::PUBLISH_CHN_MAIN);
    } else {
        // Clears the target explicitly, so one set by an earlier publish does not carry over.
        ZEGO::AV::SetCustomPublishTarget(nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
    }
    qDebug() << "ZegoCaptureAdapter::startPublish  ZEGO::AV::StartPublish2";
    // Held in a variable because the SDK call takes raw pointers into it.
    const QByteArray id = streamId.toUtf8();
    ZEGO::AV::StartPublish2(id.constData(), id.constData(), 0, nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
    StreamStateRegistry::instance()->publishHolder(QStringLiteral("zego"), streamId)->startPublish();
}

void ZegoCaptureAdapter::stopPublish()
{
    qDebug() << "ZegoCaptureAdapter::stopPublish";
    ZEGO::AV::SetCustomPublishTarget(nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
    ZEGO::AV::StopPublish(0, nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
    StreamStateRegistry::instance()->publishHolder(QStringLiteral("zego"), streamId)->stopPublish();
}

void ZegoCaptureAdapter::applyVideoBitrate()
{
    ZEGO::AV::SetVideoBitrate(videoBitrate, ZEGO::AV::PUBLISH_CHN_MAIN);
}

ZegoCameraCaptureAdapter::ZegoCameraCaptureAdapter(ZegoStreamContext *owner)
    : ZegoCaptureAdapter(owner)
{}

ZegoCameraCaptureAdapter::~ZegoCameraCaptureAdapter()
{
    // The frame may be gone already, hence the check. Removing a filter that was not installed
    // does nothing.
    if (previewFrame) {
        previewFrame->removeEventFilter(this);
    }
}

void ZegoCameraCaptureAdapter::setPreviewFrame(QWidget *frame)
{
    // A false result ends the call with the current frame and the SDK's view unchanged.
    if (!releasePreviewFrameFor(frame, this)) {
        return;
    }
    qDebug() << "ZegoCameraCaptureAdapter::setPreviewFrame ICameraCapture::setPreviewFrame(frame)";
    ICameraCapture::setPreviewFrame(frame);
    if (!frame) {
        qDebug() << "ZegoCameraCaptureAdapter::setPreviewFrame ZEGO::AV::SetPreviewView(Q_NULLPTR)";
        ZEGO::AV::SetPreviewView(nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
        return;
    }
    // Only an explicit false in "painted" delays the preview; a widget without the property counts
    // as ready.
    const QVariant painted = frame->property("painted");
    if (!painted.isValid() || painted.toBool()) {
        setRenderFrame(frame);
        return;
    }
    qDebug() << "ZegoCameraCaptureAdapter::setPreviewFrame: vido canvas is not painted, delay SetPreivewView";
    qDebug() << "ZegoCameraCaptureAdapter::setPreviewFrame ZEGO::AV::SetPreviewView(Q_NULLPTR)";
    ZEGO::AV::SetPreviewView(nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
    // From here eventFilter() waits for "painted" to turn true and then hands the window to the
    // SDK.
    frame->installEventFilter(this);
}

void ZegoCameraCaptureAdapter::restartCamera()
{
    // Restarts only a camera that is really in use: running, previewed, enabled and with a device
    // chosen. The camera flag is therefore known to be true when it is switched on again below.
    if (stopped || !previewEnabled || !videoEnabled || videoDeviceId.isEmpty()) {
        return;
    }
    ZEGO::AV::StopPreview(ZEGO::AV::PUBLISH_CHN_MAIN);
    ZEGO::AV::EnableCamera(false, ZEGO::AV::PUBLISH_CHN_MAIN);
    qDebug() << "ZegoCameraCaptureAdapter::restartCamera  ZEGO::AV::StartPreview()";
    ZEGO::AV::StartPreview(ZEGO::AV::PUBLISH_CHN_MAIN);
    ZEGO::AV::EnableCamera(true, ZEGO::AV::PUBLISH_CHN_MAIN);
}

void ZegoCameraCaptureAdapter::resetDevices()
{
    if (!stopped) {
        return;
    }
    ZegoCaptureAdapter::resetDevices();
    resetPreview();
}

bool ZegoCameraCaptureAdapter::eventFilter(QObject *watched, QEvent *event)
{
    // Events of a frame that is no longer the preview must not move the SDK's view back to it.
    if (!previewFrame || watched != previewFrame.data()) {
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::DynamicPropertyChange) {
        auto *change = static_cast<QDynamicPropertyChangeEvent *>(event);
        if (change->propertyName() == "painted" && previewFrame->property("painted").toBool()) {
            qDebug() << "ZegoCaptureAdapter::eventFilter: video canvas is painted, call SetPreviewView";
            setRenderFrame(previewFrame);
            // The property change is consumed here, while a window id change below returns false
            // so that the widget still handles it.
            return true;
        }
    } else if (event->type() == QEvent::WinIdChange) {
        qDebug() << "ZegoCaptureAdapter::eventFilter: video canvas winId changed";
        // The SDK draws into a native window handle, so a new id makes the old one useless and the
        // view has to be set again.
        setRenderFrame(previewFrame);
        return false;
    }
    return QObject::eventFilter(watched, event);
}

void ZegoCameraCaptureAdapter::setRenderFrame(QWidget *widget)
{
    ZEGO::AV::SetPreviewViewMode(1, ZEGO::AV::PUBLISH_CHN_MAIN);
    qDebug() << "ZegoCameraCaptureAdapter::setRenderFrame ZEGO::AV::SetPreviewView(Q_NULLPTR)";
    // The old view is detached before the new handle is fetched and set.
    ZEGO::AV::SetPreviewView(nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
    const WId id = widget->winId();
    // This raises a dynamic property event of its own; eventFilter() reacts only to "painted", so
    // it does not call back into this method.
    widget->setProperty("winId", QVariant::fromValue<qulonglong>(id));
    qDebug() << "ZegoCameraCaptureAdapter::setRenderFrame ZEGO::AV::SetPreviewView" << id;
    ZEGO::AV::SetPreviewView(reinterpret_cast<void *>(id), ZEGO::AV::PUBLISH_CHN_MAIN);
}
