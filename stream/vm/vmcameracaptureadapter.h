#pragma once

#include "stream/vm/vmcaptureadapter.h"

// Publishes the local camera and microphone in the vm service, with a local
// preview window and the library's beauty filter. The preview widget, the
// beauty settings and the capture settings survive a stop and are applied
// by the next start. GUI thread only.
class VmCameraCaptureAdapter : public VmCaptureAdapter, public ICameraCapture
{
    Q_OBJECT

public:
    explicit VmCameraCaptureAdapter(VmStreamContext *owner);
    ~VmCameraCaptureAdapter() override;

    void start() override;
    void startPublish() override;
    void setDeviceId(const QString &cameraId, const QString &micId) override;
    void applyVideoFormat() override;
    void resetDevices() override;

    void setPreviewFrame(QWidget *frame) override;
    void restartCamera() override;
    // Beauty filter JSON: "whiteFaceParam" (below 0.95 switches whitening
    // on) and "thinFaceParam" (the thinning level), each clamped to 0.1 .. 1,
    // default 1. Kept and applied again at each start and preview change.
    void setCameraEffect(const QString &effectJson) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Twice the capture size, or the camera size when one is set.
    void applyCaptureResolution();
    void applyPreviewWindow();

    QString beautyParams;
};
