#pragma once

#include "stream/zego/zegocaptureadapter.h"

#include <QPoint>
#include <QSize>

// The screen share of the "zego" service: a shared desktop region (through
// the screen-capture module) or a shared window (through an external window
// snapshot provider) published on the SDK's auxiliary channel by way of the
// external capture device. Outside the large class the microphone goes out as
// the separate stream "audio_<stream id>" on the main channel and the camera
// is off while sharing. Made and owned by ZegoStreamContext; GUI thread only,
// except the module's handlers, which run on the module's thread.
//
// Destroying a running adapter stops the module, the provider and the
// auxiliary publication first, so no module callback reaches it afterwards.
class ZegoScreenCaptureAdapter : public ZegoCaptureAdapter, public IScreenCapture
{
    Q_OBJECT

public:
    explicit ZegoScreenCaptureAdapter(ZegoStreamContext *context);
    ~ZegoScreenCaptureAdapter() override;

    void setVideoEncodeParams(int bitrate, int frameRate) override;
    // Only stored: it bounds the encode size.
    void setCaptureSize(const QSize &size) override;
    void start() override;
    void stop() override;
    void resetDevices() override;

    void setCaptureContent(const ScreenCaptureContent &value) override;
    void updateCaptureScreen(const QPoint &position, const QSize &size) override;
    void setSpeakerCapture(bool enable, bool second) override;
    void setExternalScreenProvider(WindowSnapShotProvider *provider) override;

    // The size a screen of this size is encoded at under the capture size:
    // scaled down to the capture height when the screen is more than 1.1
    // times as tall, then cut to even numbers.
    QSize encodeSize(const QSize &screenSize) const;

    // The module's text for an error code.
    static QString errorText(int error);

    int lastError() const { return lastCaptureError; }
    int restarts() const { return restartCount; }
    // Error restarts still waiting for their second.
    int pendingRestarts() const { return waitingRestarts; }

public slots:
    void onScreenCaptureError(int error, const QString &errorString);
    void onUnlockDesktop();
    void onLockDesktop();
    void onExternalScreenProviderDataAvailable();

protected:
    void startPublish() override;
    void stopPublish() override;

private:
    void startModule();
    void stopModule();
    void startProvider();
    void stopProvider();
    void restartModule();
    void _init();
    void _uninit();
    bool _startCaputerScreen();

    static void onModuleFrame(const char *data, unsigned int length,
                              const struct zego_screencapture_video_format *format, unsigned long long referenceTime,
                              unsigned int timeScale, void *userData);
    static void onModuleError(int error, void *userData);

    int lastCaptureError = 0;
    int restartCount = 0;
    bool desktopUnlocked = true;
    bool moduleRunning = false;
    int waitingRestarts = 0;
};
