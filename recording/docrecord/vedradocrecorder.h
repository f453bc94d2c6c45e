#pragma once

#include "recording/docrecord/docrecorder.h"
#include "stream/sdkbase/icapureimage.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <mutex>

#include <functional>
#include <memory>

class DataBuffer;
class DataBufferPool;
class VmWindowCapture;

// The document recorder over the media library's live capture. While
// recording it copies the area out of the target window's back buffer after
// each repaint of the target (at most every 60 ms) into pooled buffers,
// keeps the newest three frames for its window capture publisher, and
// switches to the next record server after a network failure.
// GUI thread only; image() is called by the publisher's frame tick.
class VedraDocRecorder final : public DocRecorder, public ICapureImage
{
    Q_OBJECT

public:
    VedraDocRecorder();
    ~VedraDocRecorder() override;

    void setMicrophone(const QString &deviceId) override;
    void setSpeaker(const QString &deviceId) override;
    void setCaptureWidget(QWidget *target, QWidget *area) override;
    void setRecordServers(const QString &servers, const QString &preferred) override;
    void setFrameRateAndBitrate(int fps, int bitrate) override;
    // Nothing while recording or without a target.
    void start(const QString &streamName) override;
    // Nothing but a log line when not recording.
    void stop() override;
    bool isRecording() const override { return m_recording; }
    void enableMicRecord(bool enable) override;

    // Hands out the oldest waiting frame. With *data null, *data receives
    // the frame's own pixels (valid until the next call); otherwise the
    // frame is copied into *data when *width × *height is its size, else
    // *width and *height receive its size and the answer is false. The
    // newest frame is handed out again until a newer one is grabbed.
    bool image(void **data, int *width, int *height) override;

    // One grab tick: copies the area when the target painted since the last
    // copy. The grab timer calls it.
    void grabFrame();

    // Whether the machine is online, asked after a network failure; the
    // network configuration manager's answer unless a test sets another.
    void setOnlineCheck(std::function<bool()> check);

protected:
    void timerEvent(QTimerEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onRecordStarted();
    void onRecordStopped();
    void onRecordNetworkError();
    void onRecordNetworkResumed();
    void onRecordMediaObjectFailed();

private:
    static DataBuffer *createBuffer(void *recorder);
    static void destroyBuffer(void *recorder, DataBuffer *buffer);
    void changeRecordServerUrl();
    QString publishUrl() const;
    // With the frame lock held.
    void releaseFramesLocked();

    int m_grabWidth = 0;
    int m_grabHeight = 0;
    QPointer<QWidget> m_target;
    QPointer<QWidget> m_area;
    QRect m_captureRect;
    QRect m_frameRect;
    VmWindowCapture *m_windowCapture;
    std::unique_ptr<DataBufferPool> m_pool;
    QList<DataBuffer *> m_frames;
    DataBuffer *m_current = nullptr;
    bool m_currentWaiting = false;
    bool m_recording = false;
    int m_grabTimerId = -1;
    bool m_repainted = false;
    QString m_streamName;
    QString m_currentServer;
    QStringList m_servers;
    QString m_microphoneId;
    QString m_speakerId;
    std::mutex m_frameLock;
    std::function<bool()> m_isOnline;
};
