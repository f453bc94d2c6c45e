/*
 * Runs a library capture of camera and microphone with a local preview, on top of the state kept
 * by RtcCaptureAdapter. start creates the capture, gives it camera, formats, common settings and
 * preview window, and only then runs it. Later changes are stored first and passed on when a
 * capture exists. The camera choice is made in applyCamera alone, from the video switch, the
 * preview switch and the device id.
 */
#include "stream/rtc/rtccameracaptureadapter.h"

#include <QDebug>
#include <QEvent>

RtcCameraCaptureAdapter::RtcCameraCaptureAdapter(RtcStreamContext *context, QObject *parent)
    : RtcCaptureAdapter(context, parent)
{}

RtcCameraCaptureAdapter::~RtcCameraCaptureAdapter() = default;

void RtcCameraCaptureAdapter::setDeviceId(const QString &video, const QString &audio)
{
    // Compared before the base call, which overwrites videoDeviceId; afterwards the two would be
    // equal.
    const bool videoChanged = video != videoDeviceId;
    RtcCaptureAdapter::setDeviceId(video, audio);
    if (capture && videoChanged) {
        applyCamera();
    }
}

void RtcCameraCaptureAdapter::enablePreview(bool enabled)
{
    previewEnabled = enabled;
    if (!stopped && capture) {
        applyCamera();
    }
}

void RtcCameraCaptureAdapter::enableVideo(bool enabled)
{
    RtcCaptureAdapter::enableVideo(enabled);
    if (capture) {
        applyCamera();
    }
}

void RtcCameraCaptureAdapter::start()
{
    VedraMediaSdk::IRtcCapture *made = createCaptureForStart();
    if (!made) {
        return;
    }
    // Stored before applyCamera and applyCommonSettings, which use capture without a null check.
    capture = made;
    applyCamera();
    capture->setCaptureResolution(captureSize.width(), captureSize.height(), m_frameRate);
    capture->setEncodeResolution(captureSize.width(), captureSize.height(), m_frameRate);
    capture->setVideoSourceFlag(1);
    applyCommonSettings();
    if (previewFrame) {
        applyPreviewWindow();
    }
    capture->start();
    finishStart();
}

void RtcCameraCaptureAdapter::resetDevices()
{
    RtcCaptureAdapter::resetDevices();
    if (stopped) {
        resetPreview();
    }
}

void RtcCameraCaptureAdapter::startPublish()
{
    if (!preparePublish()) {
        return;
    }
    capture->setEncodeResolution(captureSize.width(), captureSize.height(), m_frameRate);
    capture->beginPublish();
    reportPublishStarted();
}

void RtcCameraCaptureAdapter::applyCaptureFormat()
{
    // setCaptureSize calls this without looking for a capture; the size is then only kept, and
    // start hands it over.
    if (!capture) {
        return;
    }
    capture->setCaptureResolution(captureSize.width(), captureSize.height(), m_frameRate);
    capture->setEncodeResolution(captureSize.width(), captureSize.height(), m_frameRate);
}

void RtcCameraCaptureAdapter::setPreviewFrame(QWidget *frame)
{
    if (!releasePreviewFrameFor(frame, this)) {
        return;
    }
    if (frame) {
        frame->installEventFilter(this);
    }
    previewFrame = frame;
    if (capture && previewEnabled) {
        applyPreviewWindow();
    }
}

void RtcCameraCaptureAdapter::restartCamera()
{
    if (!capture || stopped || !previewEnabled) {
        return;
    }
    // Together with the preview test above, this is applyCamera's condition, so a capture without
    // a chosen camera is not restarted.
    if (videoEnabled && !videoDeviceId.isEmpty()) {
        capture->stop();
        capture->start();
    }
}

bool RtcCameraCaptureAdapter::eventFilter(QObject *watched, QEvent *event)
{
    // The library gets the preview size as numbers, so a resized frame has to be handed over
    // again.
    if (watched == previewFrame && event->type() == QEvent::Resize && capture && previewEnabled) {
        applyPreviewWindow();
    }
    return RtcCaptureAdapter::eventFilter(watched, event);
}

void RtcCameraCaptureAdapter::applyCamera()
{
    if (videoEnabled && !videoDeviceId.isEmpty() && previewEnabled) {
        capture->setCamera(videoDeviceId.toUtf8().constData());
    } else {
        capture->setCamera("");
        capture->setCaptureResolution(captureSize.width(), captureSize.height(), m_frameRate);
    }
}

void RtcCameraCaptureAdapter::applyPreviewWindow()
{
    QWidget *frame = previewFrame.data();
    if (!frame) {
        capture->setPreviewWindow(0, 0, 0, 0, 0);
        return;
    }
    // winId creates the native window if the widget has none yet.
    capture->setPreviewWindow(uintptr_t(frame->winId()), 0, 0, frame->width(), frame->height());
}
