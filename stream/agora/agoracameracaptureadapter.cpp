/*
 * Adds the camera's own parts to the Agora capture adapter: the widget its preview is drawn in, a
 * way to re-open the running device, and a reset that also clears the preview.
 */
#include "stream/agora/agoracameracaptureadapter.h"

#include "stream/agora/agorastreamcontext.h"

AgoraCameraCaptureAdapter::AgoraCameraCaptureAdapter(AgoraStreamContext *context)
    : AgoraCaptureAdapter(context)
{}

AgoraCameraCaptureAdapter::~AgoraCameraCaptureAdapter()
{
    // Stopped here, while still a camera, so that the camera stream's
    // publish report ends.
    stop();
}

void AgoraCameraCaptureAdapter::setPreviewFrame(QWidget *frame)
{
    if (testPreviewFrame && frame != testPreviewFrame) {
        savedPreviewFrame = frame;
        return;
    }
    if (frame == previewFrame) {
        return;
    }
    previewFrame = frame;
    if (agora::rtc::IRtcEngine *engine = context()->engine()) {
        agora::rtc::VideoCanvas canvas;
        // winId() makes Qt create a native window for the widget if it has none yet; a null frame
        // hands the engine a null view.
        canvas.view = frame ? reinterpret_cast<void *>(frame->winId()) : nullptr;
        canvas.renderMode = 1;
        canvas.uid = 0;
        engine->setupLocalVideo(canvas);
    }
}

void AgoraCameraCaptureAdapter::restartCamera()
{
    if (stopped || !previewEnabled || !videoEnabled || videoDeviceId.isEmpty()) {
        return;
    }
    agora::rtc::IRtcEngine *engine = context()->engine();
    if (!engine) {
        return;
    }
    engine->stopPreview();
    context()->enableLocalVideo(false);
    context()->enableLocalVideo(true);
    engine->startPreview();
}

void AgoraCameraCaptureAdapter::resetDevices()
{
    // The same check inside the base method returns only from that method, so without this one a
    // running camera would still lose its frame and preview.
    if (!stopped) {
        return;
    }
    AgoraCaptureAdapter::resetDevices();
    setPreviewFrame(nullptr);
    resetPreview();
}
