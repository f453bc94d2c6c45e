#pragma once

#include "stream/sdkbase/vedrastreamcontext.h"

#include <QPointer>
#include <array>

class RtcCameraCaptureAdapter;
class RtcCaptureAdapter;
class RtcPlayerAdapter;
class RtcScreenCaptureAdapter;

// The context of the rtc stream service over the VedraMedia library: up to
// 32 players, the class camera and screen captures and a capture of its own
// for device tests, with the periodic volume-level and quality passes.
// GUI thread only.
class RtcStreamContext : public VedraStreamContext
{
    Q_OBJECT

public:
    static constexpr int MaxPlayers = 32;

    // Starts the service from its configuration text ({"appId", "userId",
    // "userName", ...}) unless one is initialised; announces the result on
    // the stream hub. A failed library start leaves the context current but
    // not initialised, so the next call tries again.
    static void initialize(const QString &config);

    ~RtcStreamContext() override;

    // Quality grade of a loss counter: 1 for none, 2 for 1..3, 3 for 4..9,
    // 4 for 10 and more.
    static int qualityFromLoss(qint64 lost);

    void _uninitialize() override;
    // True when the app id changed (the service must be re-created); a new
    // user id alone is switched in place.
    bool updateConfig(const QString &config) override;
    // "<userId>_<type>", the type reduced to 1 (camera) or 4 (screen) when
    // it holds either flag.
    QString _makeStreamId(const QString &userId, int streamType) const override;
    QString _makePlayStreamUrl(const QString &userId, int streamType) override;
    // Null when all 32 slots are taken. The caller owns the player, though
    // the context deletes it when the service ends.
    PlayerAdapter *_createPlayerAdapter() override;
    CaptureAdapter *_createCameraCaptureAdapter() override;
    CaptureAdapter *_createScreenCaptureAdapter() override;
    bool _startEchoTest(bool on) override;
    void _stopDeviceTest() override;
    // The frame rate of the capture publishing to stream, 0 when none does.
    int _getStreamDelay(const QString &stream) override;
    void _updateVolumeLevels() override;
    void _updateStreamQuality() override;

    // The device test's own capture, when one was needed.
    RtcCameraCaptureAdapter *deviceTestCapture() const { return testCapture; }

    // Called by the adapters as they are destroyed.
    void playerDestroyed(RtcPlayerAdapter *player, int index);
    void captureDestroyed(RtcCaptureAdapter *adapter);

protected:
    ServiceCaptures serviceCaptures() const override;
    ICameraCapture *classCamera() const override;
    CameraCapture deviceTestCamera(bool make) override;

private:
    explicit RtcStreamContext(QObject *parent = nullptr);

    void deleteAdapters();

    std::array<RtcPlayerAdapter *, MaxPlayers> players{};
    // Guarded: the class board deletes the adapters it took; a new one is
    // made when the last is gone.
    QPointer<RtcCameraCaptureAdapter> cameraCapture;
    QPointer<RtcScreenCaptureAdapter> screenCapture;
    RtcCameraCaptureAdapter *testCapture = nullptr;
    QString appId;
    QString userId;
};
