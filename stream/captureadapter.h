#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class WindowSnapShotProvider;

// Publishes one local source (camera or screen) of a stream service. The
// context makes it on first request and owns it; it starts stopped. Each
// service adapter also has the slot enableSendStream, connected to the
// current stream session's signal_enableSendStream. GUI thread only.
class CaptureAdapter : public QObject
{
    Q_OBJECT

public:
    ~CaptureAdapter() override;

    virtual void setDeviceId(const QString &videoDeviceId, const QString &audioDeviceId);
    virtual void setVideoEncodeParams(int bitrate, int frameRate);
    virtual void setCaptureSize(const QSize &size);
    // Remembers the id to publish under; republishes when it changes while
    // started and sending is enabled.
    virtual void setPublishStream(const QString &streamId) = 0;
    virtual void removePublishStream(const QString &streamId) = 0;
    virtual void clearPublishStreams() = 0;
    virtual void enablePreview(bool enabled) { previewEnabled = enabled; }
    virtual void enableVideo(bool enabled) { videoEnabled = enabled; }
    virtual void enableAudio(bool enabled) { audioEnabled = enabled; }
    virtual void enableSendStream(bool enabled) = 0;
    virtual bool isPublishStream(const QString &streamId) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isStopped() = 0;
    virtual void release() = 0;
    virtual int captureStatus() = 0;
    // Only while stopped: forgets the devices and the encoder settings and
    // clears the publish ids.
    virtual void resetDevices();
    virtual int frameRate() { return m_frameRate; }
    // A new still image of the capture, owned by the caller, or null; no
    // service takes one.
    virtual QImage *snapshotImage() { return nullptr; }

    QString audioDevice() const { return audioDeviceId; }
    QString videoDevice() const { return videoDeviceId; }
    bool isVideoEnabled() const { return videoEnabled; }
    bool isAudioEnabled() const { return audioEnabled; }
    bool isPreviewEnabled() const { return previewEnabled; }
    bool isSendStreamEnabled() const { return sendStreamEnabled; }
    int bitrate() const { return videoBitrate; }
    QSize size() const { return captureSize; }

signals:
    void exception(int errorCode, const QString &message);
    void recordFinished(const QString &dataFileName);
    void networkResumed();
    void signal_volumeIndicationChanged(int volumeIndication);
    void signal_screenCaptureError(int errorCode, const QString &message);

protected:
    explicit CaptureAdapter(QObject *parent = nullptr);

    QString audioDeviceId;
    QString videoDeviceId;
    bool videoEnabled = true;
    bool audioEnabled = true;
    int videoBitrate = 0;
    int m_frameRate = 0;
    QSize captureSize;
    bool stopped = true;
    bool previewEnabled = true;
    bool sendStreamEnabled = false;
};

// The local camera preview of a camera capture adapter (mixed in beside the
// service's CaptureAdapter subclass). Frames are held weakly: a widget that
// goes away reads as null.
class ICameraCapture
{
public:
    virtual ~ICameraCapture();

    virtual void setCameraSize(const QSize &size) { cameraSize = size; }
    virtual void setPreviewFrame(QWidget *frame);
    // Shows the camera in a device-test widget for a while; null restores the
    // preview remembered when the test frame was set.
    virtual bool setTestPreviewFrame(QWidget *frame);
    virtual void restartCamera() = 0;
    virtual void resetPreview();
    virtual void setCameraEffect(const QString &effectJson) { Q_UNUSED(effectJson) }

    QWidget *previewWidget() const { return previewFrame.data(); }
    QWidget *testPreviewWidget() const { return testPreviewFrame.data(); }
    QWidget *savedPreviewWidget() const { return savedPreviewFrame.data(); }
    QSize currentCameraSize() const { return cameraSize; }

protected:
    // The first steps of a preview frame change for an adapter that watches
    // its frame with `watcher`: false when the frame is only remembered for a
    // device test's end or is already the preview; otherwise the old frame is
    // no longer watched and the caller takes the new one.
    bool releasePreviewFrameFor(QWidget *frame, QObject *watcher);

    QSize cameraSize = QSize(0, 0);
    QPointer<QWidget> previewFrame;
    QPointer<QWidget> testPreviewFrame;
    QPointer<QWidget> savedPreviewFrame;
};

// The screen region a screen capture adapter shares.
struct ScreenCaptureContent
{
    QPoint screenPosition;
    QSize screenSize;
    int screenIndex = 0;
    QPoint secondPosition;
    QSize secondSize;
    int secondIndex = 0;
};

// The screen side of a screen capture adapter (mixed in beside the service's
// CaptureAdapter subclass). With an external provider the adapter reads that
// window snapshot source instead of the desktop; the provider is not owned.
class IScreenCapture
{
public:
    virtual ~IScreenCapture();

    virtual void setCaptureContent(const ScreenCaptureContent &value) { content = value; }
    virtual void updateCaptureScreen(const QPoint &position, const QSize &size) = 0;
    virtual void resetCaptureContent() { content = ScreenCaptureContent(); }
    virtual void setSpeakerCapture(bool enable, bool second)
    {
        Q_UNUSED(enable)
        Q_UNUSED(second)
    }
    virtual void setExternalScreenProvider(WindowSnapShotProvider *provider) { externalProvider = provider; }

    ScreenCaptureContent captureContent() const { return content; }
    WindowSnapShotProvider *externalScreenProvider() const { return externalProvider; }
    // The content region of the primary screen; null without a screen.
    QImage grabContent() const;

protected:
    ScreenCaptureContent content;
    WindowSnapShotProvider *externalProvider = nullptr;
};
