#pragma once

#include "stream/sdkbase/vedrastreamcontext.h"

#include <QPointer>
#include <array>

class VmCameraCaptureAdapter;
class VmCaptureAdapter;
class VmMediaCallback;
class VmMixStreamProvider;
class VmPlayerAdapter;
class VmScreenCaptureAdapter;

// The stream context of the vm service: every stream is an address below
// the configured stream server, published by a live capture and played by
// live players of the VedraMedia library. It also runs play-only beside the
// Zego service (the RTMP-only context) when that service wants RTMP players.
//
// It owns the camera, screen, device-test and mix captures, the mix
// compositor, the two decoded-frame receivers and a table of at most 32
// players (a player's index is fixed for its life). GUI thread only; decoded
// frames reach it through queued signals of the frame receivers.
class VmStreamContext : public VedraStreamContext
{
    Q_OBJECT

public:
    static constexpr int MaxPlayers = 32;
    static constexpr int QualityIntervalMs = 5000;

    // Starts the service, or re-applies its mirror setting when it runs.
    static void initialize();
    // Makes the play-only context beside another service unless a secondary
    // context exists already; false when the library does not start.
    static bool initializeAsRtmpContext();
    static void uninitializeRtmpContext();

    // Quality grades (0 no data, 1 best .. 4 worst) of a played stream from
    // its buffering events since the last tick, and of a published stream
    // from its target and sent bitrates.
    static int downGrade(int bufferingDelta);
    static int upGrade(int targetBitrate, int sentBitrate);

    explicit VmStreamContext(bool rtmpOnly = false, QObject *parent = nullptr);
    ~VmStreamContext() override;

    void _uninitialize() override;
    bool updateConfig(const QString &signature) override;
    QString _makeStreamId(const QString &userId, int streamType) const override;
    QString _makePlayStreamUrl(const QString &userId, int streamType) override;
    QStringList _makePlayStreamUrls(const QString &userId, int streamType) override;
    // Null when all 32 entries are taken.
    PlayerAdapter *_createPlayerAdapter() override;
    CaptureAdapter *_createCameraCaptureAdapter() override;
    CaptureAdapter *_createScreenCaptureAdapter() override;
    int _getStreamDelay(const QString &streamUrl) override;
    // Composes the shared screen, the camera and the co-hosts this client
    // plays onto a background and publishes it; an empty region list stops it. False only when mixing
    // is asked for without a screen capture.
    bool _mixStream(const MixStreamConfig &config) override;
    bool _keepsPreviewOnMicrophoneChange() override { return true; }

    void _updateVolumeLevels() override;
    void _updateStreamQuality() override;

    // From the adapters' destructors.
    void playerRemoved(int index);
    void captureRemoved(VmCaptureAdapter *adapter);

    bool isRtmpOnly() const { return rtmpOnly; }
    bool isQualityTimerRunning() const { return qualityTimerId != -1; }
    VmPlayerAdapter *playerAt(int index) const;
    VmCameraCaptureAdapter *cameraCaptureAdapter() const;
    VmScreenCaptureAdapter *screenCaptureAdapter() const;
    VmCameraCaptureAdapter *testCaptureAdapter() const { return testCapture; }
    VmScreenCaptureAdapter *mixCaptureAdapter() const { return mixCapture; }
    VmMixStreamProvider *mixStreamProvider() const { return mixProvider; }
    VmMediaCallback *cameraFrameReceiver() const { return cameraFrames; }
    VmMediaCallback *screenFrameReceiver() const { return screenFrames; }

public slots:
    void onVideoDataOutput(int width, int height);
    void onScreenDataOutput(int width, int height);

protected:
    ServiceCaptures serviceCaptures() const override;
    ICameraCapture *classCamera() const override;
    CameraCapture deviceTestCamera(bool make) override;

private:
    void stopMixStream(const MixStreamConfig &config);
    // Grade change of the local stream's quality field, announced on the hub.
    void updatePublishQuality(int grade);

    std::array<VmPlayerAdapter *, MaxPlayers> players{};
    // Guarded: the class board deletes the adapters it took; a new one is
    // made when the last is gone.
    QPointer<VmCameraCaptureAdapter> cameraCapture;
    QPointer<VmScreenCaptureAdapter> screenCapture;
    VmCameraCaptureAdapter *testCapture = nullptr;
    VmScreenCaptureAdapter *mixCapture = nullptr;
    VmMixStreamProvider *mixProvider = nullptr;
    bool rtmpOnly = false;
    VmMediaCallback *cameraFrames = nullptr;
    VmMediaCallback *screenFrames = nullptr;
};
