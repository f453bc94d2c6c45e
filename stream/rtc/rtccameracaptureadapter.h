#pragma once

#include "stream/rtc/rtccaptureadapter.h"

// The class camera of the rtc service (and the capture of its device
// tests): a library capture of camera and microphone with a local preview
// window. GUI thread only.
class RtcCameraCaptureAdapter : public RtcCaptureAdapter, public ICameraCapture
{
    Q_OBJECT

public:
    explicit RtcCameraCaptureAdapter(RtcStreamContext *context, QObject *parent = nullptr);
    ~RtcCameraCaptureAdapter() override;

    void setDeviceId(const QString &videoDeviceId, const QString &audioDeviceId) override;
    void enablePreview(bool enabled) override;
    void enableVideo(bool enabled) override;
    // Creates and starts the capture; sends when a URL is set and sending is on.
    void start() override;
    void resetDevices() override;
    void startPublish() override;
    void applyCaptureFormat() override;

    // While a device test shows the camera elsewhere, another frame is only
    // remembered for the test's end.
    void setPreviewFrame(QWidget *frame) override;
    // Stops and starts a running capture whose camera is chosen, so that a
    // camera that failed to open is tried again.
    void restartCamera() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The chosen camera when video and preview are on, else none.
    void applyCamera();
    void applyPreviewWindow();
};
