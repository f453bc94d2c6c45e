#pragma once

#include "platform/vedramedia/vedramediasdk.h"
#include "stream/captureadapter.h"

#include <memory>

class VmStreamContext;

// Receives the events of one vm live capture on the library's threads and
// turns four of them into signals of the stream hub: camera and microphone
// failures, and the publishing network failing and coming back.
class VmCaptureCallback : public VedraMediaSdk::ICaptureCallback
{
public:
    explicit VmCaptureCallback(VmStreamContext *owner);

    void OnCaptureEvent(int event, int param1, int param2, int param3) override;

private:
    VmStreamContext *m_owner; // kept, not used
};

// The common base of the vm service's camera and screen capture adapters:
// it publishes one stream through one live capture of the library. The
// capture exists only while the adapter runs; settings made while stopped
// are stored and applied by the next start. GUI thread only; the library's
// events arrive through VmCaptureCallback.
class VmCaptureAdapter : public CaptureAdapter
{
    Q_OBJECT

public:
    ~VmCaptureAdapter() override;

    void setDeviceId(const QString &videoDeviceId, const QString &audioDeviceId) override;
    void setVideoEncodeParams(int bitrate, int frameRate) override;
    void setCaptureSize(const QSize &size) override;
    void setPublishStream(const QString &url) override;
    void removePublishStream(const QString &url) override;
    void clearPublishStreams() override;
    void enablePreview(bool enabled) override;
    void enableVideo(bool enabled) override;
    void enableAudio(bool enabled) override;
    bool isPublishStream(const QString &url) override;
    void stop() override;
    bool isStopped() override { return stopped; }
    void release() override { stop(); }
    int captureStatus() override { return 0; }
    void resetDevices() override;

    // Starts sending to the publish address.
    virtual void startPublish() = 0;
    virtual void stopPublish();
    // Hands the capture and encode formats to the library.
    virtual void applyVideoFormat() = 0;

    // The receiver of decoded local frames, registered with the capture at start.
    void setMediaCallback(VedraMediaSdk::IMediaCallBack *callback);
    VedraMediaSdk::IMediaCallBack *mediaCallback() const { return m_mediaCallback; }
    // Refreshed from a running capture; zeros otherwise.
    const VedraMediaSdk::CaptureStatistics &statistics();
    int audioLevel();
    bool isMicrophoneMuted();
    void setMicrophoneMuted(bool muted);
    QString publishStream() const { return publishUrl; }
    bool hasCapture() const { return capture != nullptr; }

public slots:
    void enableSendStream(bool send) override;

signals:
    void signal_audioEnabled(bool enabled);
    void signal_speakerMixed(bool mixed);
    void signal_audioDeviceChanged(const QString &deviceId);

protected:
    explicit VmCaptureAdapter(VmStreamContext *owner);

    // Gives the capture a fresh event receiver, which lives until the
    // capture has been released.
    void attachCallback(VedraMediaSdk::ILiveCapture *target);
    // Sends the stream id and size of the published video to the room.
    void reportVideoSize(int width, int height);

    QString publishUrl;
    VedraMediaSdk::ILiveCapture *capture = nullptr;
    VedraMediaSdk::CaptureStatistics m_statistics{};
    VmStreamContext *owner;

private:
    VedraMediaSdk::IMediaCallBack *m_mediaCallback = nullptr;
    std::unique_ptr<VmCaptureCallback> m_captureCallback;
};
