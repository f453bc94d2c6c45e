#pragma once

#include "stream/vm/vmcaptureadapter.h"
#include "stream/vm/vmexternalframepump.h"

// Publishes screen content in the vm service: a region of the desktop
// captured by the library, or the frames of an external source (a window
// snapshot provider or the mix compositor) pulled every 60 ms and pushed
// into the library's virtual camera. The context makes one for screen
// sharing and one as the mix publisher. GUI thread only.
class VmScreenCaptureAdapter : public VmCaptureAdapter, public IScreenCapture
{
    Q_OBJECT

public:
    explicit VmScreenCaptureAdapter(VmStreamContext *owner);
    ~VmScreenCaptureAdapter() override;

    void start() override;
    void stop() override;
    void startPublish() override;
    void applyVideoFormat() override;
    void resetDevices() override;

    void setCaptureContent(const ScreenCaptureContent &value) override;
    void updateCaptureScreen(const QPoint &position, const QSize &size) override;
    void setSpeakerCapture(bool mixed, bool second) override;
    void setExternalScreenProvider(WindowSnapShotProvider *provider) override;

    bool isFramePumpRunning() const { return frameTimerId != 0; }

public slots:
    // Follow another screen adapter's audio (the mix publisher follows the share).
    void onAudioEnabled(bool enabled);
    void onSpeakerMixed(bool mixed);
    void onAudioDeviceChanged(const QString &deviceId);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void applySource();

    bool speakerMixed = false;
    bool videoStarted = false;
    int frameTimerId = 0;
    VmExternalFramePump pump;
};
