#pragma once

#include "stream/agora/agoracaptureadapter.h"

// The local camera of the Agora service: the engine renders the local video
// into the preview frame's native window. GUI thread only.
class AgoraCameraCaptureAdapter : public AgoraCaptureAdapter, public ICameraCapture
{
    Q_OBJECT

public:
    explicit AgoraCameraCaptureAdapter(AgoraStreamContext *context);
    ~AgoraCameraCaptureAdapter() override;

    // While a device test shows the camera, another frame only becomes the
    // one to return to when the test ends.
    void setPreviewFrame(QWidget *frame) override;
    // Re-opens a running camera (after a camera error); nothing unless it
    // runs with preview and video enabled and a camera chosen.
    void restartCamera() override;
    void resetDevices() override;
};
