#pragma once

#include "platform/vedramedia/vedramediasdk.h"
#include "stream/vm/vmi420frame.h"

#include <QObject>
#include <QString>
#include <mutex>

#include <memory>

class ICapureImage;
class VmWindowCapture;

// Turns the live capture's events into the publisher's signals. Runs on the
// media library's threads; the publisher outlives it (the capture is
// released before the callback is destroyed).
class VmWindowCaptureCallback final : public VedraMediaSdk::ICaptureCallback
{
public:
    explicit VmWindowCaptureCallback(VmWindowCapture *publisher);

    void OnCaptureEvent(int event, int param1, int param2, int param3) override;

private:
    VmWindowCapture *const m_publisher;
};

// Publishes the pictures of an image source, with the sound of a microphone
// and a speaker, as a live stream to a URL through the media library's live
// capture. Every 60 ms it pulls one picture, converts it to I420 and pushes
// it into the capture. GUI thread only, except for the signals: they are
// emitted on the library's threads, so receivers on the GUI thread get them
// queued.
class VmWindowCapture : public QObject
{
    Q_OBJECT

public:
    explicit VmWindowCapture(QObject *parent = nullptr);
    ~VmWindowCapture() override;

    // Holds the media library and makes the live capture. False when the
    // library cannot be started: the publisher then does nothing.
    bool init();
    // Stops, releases the capture and the library, forgets the devices and
    // the image source.
    void uninit();

    void setUrl(const QString &url);
    // Asked for its own pixels on every frame tick; null for none. The source
    // must stay alive until it is replaced or uninit() ran.
    void setImageSource(ICapureImage *source);
    void setFrameRateAndBitrate(int fps, int bitrate);
    void setCaptureSize(int width, int height);
    // Passed to the capture at once when there is one.
    void setEncodeSize(int width, int height);
    // Passed at once while started; an empty id is the system's default.
    void setMicrophoneDevice(const QString &deviceId);
    void setSpeakerDevice(const QString &deviceId);
    // False mutes the microphone in the stream.
    void enableMicRecord(bool enable);

    // Configures the capture, publishes to the URL and starts the frame
    // timer; nothing without a capture.
    void start();
    // Nothing unless started.
    void stop();
    bool isStarted() const { return m_started; }

    // One frame tick: takes the source's picture and, when it has the size
    // last learnt, converts it and pushes it. A picture of another size only
    // teaches the new size; the next tick converts and pushes.
    void publishFrame();

signals:
    void signal_recordStopped();
    void signal_recordStarted();
    void signal_networkError();
    void signal_networkResumed();
    void signal_microphoneFailed();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    friend class VmWindowCaptureCallback;
    void onCaptureEvent(int event);

    VedraMediaSdk::ILiveCapture *m_capture = nullptr;
    std::unique_ptr<VmWindowCaptureCallback> m_callback;
    bool m_holdsLibrary = false;
    QString m_microphoneId;
    QString m_speakerId;
    QString m_url;
    int m_bitRate = 350;
    int m_frameRate = 10;
    int m_captureWidth = 640;
    int m_captureHeight = 480;
    int m_encodeWidth = 640;
    int m_encodeHeight = 480;
    bool m_micRecorded = true;
    bool m_started = false;
    int m_timerId = 0;
    int m_imageWidth = 1;
    int m_imageHeight = 1;
    VmI420Frame m_i420;

    // The image source, and the lock held for the whole of each call to it.
    std::mutex m_sourceMutex;
    ICapureImage *m_source = nullptr;
};
