#pragma once

#include "platform/vedramedia/vedramediasdk.h"
#include "stream/sdkbase/vedracaptureadapter.h"

#include <QPointer>

class RtcCaptureCallback;
class RtcStreamContext;

// The capture adapter of the rtc service: one library capture, which exists
// from start to stop, with its devices, encoder settings, mute switches, the
// publish URL and the send switch. Settings change the running capture at
// once; the URL and the send switch survive a stop. The camera and the
// screen adapters supply starting and publishing. GUI thread only.
class RtcCaptureAdapter : public VedraCaptureAdapter
{
    Q_OBJECT

public:
    ~RtcCaptureAdapter() override;

    void setDeviceId(const QString &videoDeviceId, const QString &audioDeviceId) override;
    void setVideoEncodeParams(int bitrate, int frameRate) override;
    void setCaptureSize(const QSize &size) override;
    void enablePreview(bool enabled) override;
    void enableVideo(bool enabled) override;
    void enableAudio(bool enabled) override;
    void stop() override;

    // Ends sending and forgets the statistics; the capture keeps running.
    void stopPublishing();
    // Hands the capture size, region and rate to the library capture.
    virtual void applyCaptureFormat() = 0;

    QString publishStreamUrl() const { return publishUrl; }
    bool hasCapture() const override { return capture != nullptr; }
    // Plays the captured sound locally (on) or not; false without a capture.
    bool enableLocalMonitor(bool on);

protected:
    RtcCaptureAdapter(RtcStreamContext *context, QObject *parent);

    // A new library capture with a new event receiver (eventReceiver()) for
    // start(); null while running (quietly), and when a capture exists or
    // the library makes none (with a warning).
    VedraMediaSdk::IRtcCapture *createCaptureForStart();
    // The settings every new capture takes: the event receiver, the bitrate
    // and the microphone.
    void applyCommonSettings();
    // Readies the capture to send to the URL with the current mute switches;
    // false (with a warning) without a capture.
    bool preparePublish();
    void reportPublishStarted();

    void endLibraryPublish() override;
    void releaseLibraryCapture() override;
    int libraryAudioLevel() override;
    void readLibraryStatistics(VedraMediaSdk::CaptureStatistics *into) override;
    void readMicrophoneVolume(bool &muted, int &volume) override;
    void writeMicrophoneVolume(bool muted, int volume) override;

    VedraMediaSdk::IRtcCapture *capture = nullptr;
    QPointer<RtcStreamContext> context;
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
    // The context it was made for; its events go to the stream hub instead.
    [[maybe_unused]] RtcStreamContext *m_context;
};
