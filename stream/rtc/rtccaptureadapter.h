#pragma once

#include "platform/vedramedia/vedramediasdk.h"
#include "stream/captureadapter.h"

#include <QPointer>

#include <memory>

class RtcCaptureCallback;
class RtcStreamContext;

// The capture adapter of the rtc service: one library capture, which exists
// from start to stop, with its devices, encoder settings, mute switches, the
// publish URL and the send switch. Settings change the running capture at
// once; the URL and the send switch survive a stop. The camera and the
// screen adapters supply starting and publishing. GUI thread only.
class RtcCaptureAdapter : public CaptureAdapter
{
    Q_OBJECT

public:
    ~RtcCaptureAdapter() override;

    void setDeviceId(const QString &videoDeviceId, const QString &audioDeviceId) override;
    void setVideoEncodeParams(int bitrate, int frameRate) override;
    void setCaptureSize(const QSize &size) override;
    // An empty URL is stored and sends nothing.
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

    virtual void startPublish() = 0;
    // Ends sending and forgets the statistics; the capture keeps running.
    void stopPublishing();
    // Hands the capture size, region and rate to the library capture.
    virtual void applyCaptureFormat() = 0;

    QString publishStreamUrl() const { return publishUrl; }
    bool hasCapture() const { return capture != nullptr; }
    // The library's input level, 0 without a capture.
    int audioLevel();
    // The library's figures while running, else all zeros.
    VedraMediaSdk::CaptureStatistics readStatistics();
    bool isMicrophoneMuted();
    void setMicrophoneMuted(bool muted);
    // Plays the captured sound locally (on) or not; false without a capture.
    bool enableLocalMonitor(bool on);

public slots:
    void enableSendStream(bool enabled) override;

protected:
    RtcCaptureAdapter(RtcStreamContext *context, QObject *parent);

    // A new library capture with a new event receiver, which stays alive
    // until after the capture's release.
    VedraMediaSdk::IRtcCapture *createCapture();
    // The receiver made with the current capture, for its setCallback.
    VedraMediaSdk::ICaptureCallback *eventReceiver() const;
    void reportPublishStarted();

    QString publishUrl;
    VedraMediaSdk::IRtcCapture *capture = nullptr;
    VedraMediaSdk::CaptureStatistics statistics{};
    QPointer<RtcStreamContext> context;

private:
    std::unique_ptr<RtcCaptureCallback> captureCallback;
};

// The library capture's event receiver; runs on the library's threads and
// turns camera and microphone open failures into device errors (codes 2 and
// 3) on the stream hub.
class RtcCaptureCallback final : public VedraMediaSdk::ICaptureCallback
{
public:
    explicit RtcCaptureCallback(RtcStreamContext *context)
        : m_context(context)
    {}

    void OnCaptureEvent(int event, int param1, int param2, int param3) override;

private:
    RtcStreamContext *m_context;
};
