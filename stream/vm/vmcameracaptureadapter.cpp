/*
 * Configures the capture object that the base class creates, and ties it to a preview widget.
 * start() sets camera, sizes, effects and preview on a new capture; startPublish() then sends it
 * out. Setters keep their values in fields, so they work without a capture and reach the library
 * when one exists. An event filter on the preview widget passes its new size on after a resize.
 */
#include "stream/vm/vmcameracaptureadapter.h"

#include "foundation/jsonreader.h"

#include <QDebug>
#include <QEvent>
#include <QWidget>

#include <algorithm>

VmCameraCaptureAdapter::VmCameraCaptureAdapter(VmStreamContext *context)
    : VmCaptureAdapter(context)
{}

// Stops here, not just in the base destructor, because virtual calls made there no longer reach
// this class's overrides.
VmCameraCaptureAdapter::~VmCameraCaptureAdapter()
{
    if (QWidget *preview = previewWidget()) {
        preview->removeEventFilter(this);
    }
    stop();
    leaveOwner();
}

void VmCameraCaptureAdapter::start()
{
    if (!createCaptureForStart()) {
        return;
    }
    // The UTF-8 buffer is a temporary, so the pointer is valid only during this call.
    capture->setCamera(videoDeviceId.toUtf8().constData());
    capture->setVideoSourceFlag(1);
    if (videoDeviceId.isEmpty()) {
        capture->setCaptureResolution(captureSize.width(), captureSize.height(), m_frameRate);
    } else {
        applyCaptureResolution();
    }
    capture->setEncodeResolution(captureSize.width(), captureSize.height(), m_frameRate);
    applyCommonSettings();
    // The capture is new and knows nothing of the stored effect settings yet.
    setCameraEffect(beautyParams);
    if (mediaCallback()) {
        capture->setMediaCallback(mediaCallback(), VedraMediaSdk::MediaCamera, owner);
    }
    if (previewEnabled) {
        capture->stop();
        applyPreviewWindow();
        capture->start();
    }
    finishStart();
}

void VmCameraCaptureAdapter::startPublish()
{
    if (!preparePublish()) {
        return;
    }
    capture->muteAudio(!audioEnabled);
    capture->setEncodeResolution(captureSize.width(), captureSize.height(), m_frameRate);
    capture->beginPublish();
    reportVideoSize(captureSize.width(), captureSize.height());
}

void VmCameraCaptureAdapter::setDeviceId(const QString &cameraId, const QString &micId)
{
    // Compared first, because the base call overwrites videoDeviceId.
    const bool cameraChanged = cameraId != videoDeviceId;
    VmCaptureAdapter::setDeviceId(cameraId, micId);
    if (cameraChanged && capture && !stopped) {
        capture->setCamera(cameraId.toUtf8().constData());
        if (!cameraId.isEmpty()) {
            applyCaptureResolution();
        }
    }
}

void VmCameraCaptureAdapter::applyVideoFormat()
{
    // The base calls this after a size or frame rate change. An existing capture takes the new
    // format even while stopped, but the size is reported to the session only while running.
    if (!capture) {
        return;
    }
    if (!videoDeviceId.isEmpty()) {
        applyCaptureResolution();
    }
    capture->setEncodeResolution(captureSize.width(), captureSize.height(), m_frameRate);
    if (!stopped) {
        reportVideoSize(captureSize.width(), captureSize.height());
    }
}

void VmCameraCaptureAdapter::resetDevices()
{
    VmCaptureAdapter::resetDevices();
    if (stopped) {
        resetPreview();
    }
}

void VmCameraCaptureAdapter::applyCaptureResolution()
{
    QSize size(captureSize.width() * 2, captureSize.height() * 2);
    // Both sides must be positive. A capture size of 640x360 gives 1280x720, also when the camera
    // size is 1920x0; a camera size of 1920x1080 is used as it is.
    if (cameraSize.width() > 0 && cameraSize.height() > 0) {
        size = cameraSize;
    }
    capture->setCaptureResolution(size.width(), size.height(), m_frameRate);
}

void VmCameraCaptureAdapter::applyPreviewWindow()
{
    if (!capture) {
        return;
    }
    QWidget *preview = previewWidget();
    if (!preview) {
        capture->setPreviewWindow(0, 0, 0, 0, 0);
        return;
    }
    // winId() makes Qt create a native window if the widget has none yet.
    capture->setPreviewWindow(uintptr_t(preview->winId()), 0, 0, preview->width(), preview->height());
    setCameraEffect(beautyParams);
}

void VmCameraCaptureAdapter::setPreviewFrame(QWidget *frame)
{
    if (!releasePreviewFrameFor(frame, this)) {
        return;
    }
    previewFrame = frame;
    if (frame) {
        frame->installEventFilter(this);
    }
    // A null frame comes through here too and clears the library's window.
    if (capture && previewEnabled) {
        applyPreviewWindow();
    }
}

void VmCameraCaptureAdapter::restartCamera()
{
    if (!stopped && previewEnabled && videoEnabled && !videoDeviceId.isEmpty() && capture) {
        capture->stop();
        capture->start();
    }
}

void VmCameraCaptureAdapter::setCameraEffect(const QString &effectJson)
{
    // Stored before the capture check so that a later start finds it. Internal callers pass
    // beautyParams itself; assigning a QString to itself is harmless.
    beautyParams = effectJson;
    if (!capture) {
        return;
    }
    JsonReader reader(effectJson);
    // A value of 0 becomes 0.1 and 1.7 becomes 1.0; 0.94 switches whitening on, 0.95 does not.
    const double white = std::clamp(reader.getDouble(QStringLiteral("whiteFaceParam"), 1.0), 0.1, 1.0);
    const double thin = std::clamp(reader.getDouble(QStringLiteral("thinFaceParam"), 1.0), 0.1, 1.0);
    if (white < 0.95) {
        capture->enableWhitening(true);
    }
    capture->setThinFaceLevel(float(thin));
}

bool VmCameraCaptureAdapter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == previewWidget() && capture) {
        applyPreviewWindow();
    }
    // The base returns false, so the widget still handles the event itself.
    return QObject::eventFilter(watched, event);
}
