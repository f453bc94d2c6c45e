#pragma once

#include "stream/rtc/rtccaptureadapter.h"

// Shares a screen region through the rtc service. The library captures the
// region itself; the capture is configured at start and only captures while
// publishing. Pictures taller than the capture size's height (with 10 %
// slack) are encoded scaled down to that height. GUI thread only.
class RtcScreenCaptureAdapter : public RtcCaptureAdapter, public IScreenCapture
{
    Q_OBJECT

public:
    explicit RtcScreenCaptureAdapter(RtcStreamContext *context, QObject *parent = nullptr);
    ~RtcScreenCaptureAdapter() override;

    void start() override;
    void resetDevices() override;
    void startPublish() override;
    void applyCaptureFormat() override;

    // An equal record changes nothing.
    void setCaptureContent(const ScreenCaptureContent &value) override;
    void updateCaptureScreen(const QPoint &position, const QSize &size) override;
    // Mixes the speaker's sound into the shared stream; only with a capture,
    // and every start turns it on again.
    void setSpeakerCapture(bool enable, bool second) override;

    // The size the region is encoded at.
    QSize encodeSize() const;

private:
    void applyScreenRegion();
};
