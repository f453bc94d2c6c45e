#pragma once

#include "stream/captureadapter.h"

#include <QPointer>
#include <QString>

class ZegoStreamContext;

// Publishes the local user's stream on the SDK's main publish channel and
// keeps the SDK's preview, camera, microphone and devices in step with the
// adapter's settings. Made and owned by ZegoStreamContext. GUI thread only.
class ZegoCaptureAdapter : public CaptureAdapter
{
    Q_OBJECT

public:
    explicit ZegoCaptureAdapter(ZegoStreamContext *context);
    ~ZegoCaptureAdapter() override;

    void setDeviceId(const QString &videoDeviceId, const QString &audioDeviceId) override;
    void setVideoEncodeParams(int bitrate, int frameRate) override;
    // Encoded at the size cut down to multiples of 16.
    void setCaptureSize(const QSize &size) override;
    void setPublishStream(const QString &streamId) override;
    void removePublishStream(const QString &streamId) override;
    void clearPublishStreams() override;
    void enablePreview(bool enabled) override;
    void enableVideo(bool enabled) override;
    void enableAudio(bool enabled) override;
    bool isPublishStream(const QString &streamId) override;
    void start() override;
    void stop() override;
    bool isStopped() override { return stopped; }
    void release() override { stop(); }
    int captureStatus() override { return 0; }
    void resetDevices() override;

    QString publishStreamId() const { return streamId; }

public slots:
    void enableSendStream(bool enabled) override;
    // Publish states 6, 7, 10, 105 and 131073 of any stream republish a
    // running, sending adapter at once, without a limit.
    void onPublishStateUpdated(const QString &streamId, int state, int index);

protected:
    virtual void startPreview();
    virtual void startPublish();
    virtual void stopPublish();
    virtual void applyVideoBitrate();

    // Null once the context is gone.
    QPointer<ZegoStreamContext> context;
    QString streamId;
};

// The camera of the "zego" service: its preview is drawn by the SDK into the
// native window of a video canvas, bound only once the canvas has painted.
class ZegoCameraCaptureAdapter : public ZegoCaptureAdapter, public ICameraCapture
{
    Q_OBJECT

public:
    explicit ZegoCameraCaptureAdapter(ZegoStreamContext *context);
    ~ZegoCameraCaptureAdapter() override;

    void setPreviewFrame(QWidget *frame) override;
    // Re-opens a running camera after a device error.
    void restartCamera() override;
    void resetDevices() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setRenderFrame(QWidget *widget);
};
