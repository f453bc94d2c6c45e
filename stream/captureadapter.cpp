/*
 * Holds the service-independent state of camera and screen capture. The setters only store values
 * for a service's subclass to use, while the camera part decides which widget shows the preview
 * and which one waits for a device test to end. The screen part grabs the stored region from the
 * desktop.
 */
#include "stream/captureadapter.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

CaptureAdapter::CaptureAdapter(QObject *parent)
    : QObject(parent)
{}

CaptureAdapter::~CaptureAdapter() = default;

void CaptureAdapter::setDeviceId(const QString &videoDevice, const QString &audioDevice)
{
    videoDeviceId = videoDevice;
    audioDeviceId = audioDevice;
}

void CaptureAdapter::setVideoEncodeParams(int bitrate, int rate)
{
    videoBitrate = bitrate;
    m_frameRate = rate;
}

void CaptureAdapter::setCaptureSize(const QSize &size)
{
    captureSize = size;
}

void CaptureAdapter::resetDevices()
{
    // While capturing, the call changes nothing. The sending flag is left as it is even when
    // stopped.
    if (!stopped) {
        return;
    }
    videoDeviceId.clear();
    audioDeviceId.clear();
    videoEnabled = true;
    audioEnabled = true;
    previewEnabled = true;
    captureSize = QSize(0, 0);
    m_frameRate = 0;
    videoBitrate = 0;
    clearPublishStreams();
}

ICameraCapture::~ICameraCapture() = default;

void ICameraCapture::setPreviewFrame(QWidget *frame)
{
    // While a test frame shows the camera, other frames only replace the one
    // to return to.
    if (testPreviewFrame && frame != testPreviewFrame) {
        savedPreviewFrame = frame;
        return;
    }
    if (previewFrame != frame) {
        previewFrame = frame;
    }
}

bool ICameraCapture::releasePreviewFrameFor(QWidget *frame, QObject *watcher)
{
    // Same rule as in setPreviewFrame: during a device test another frame is only remembered, and
    // the watcher stays on the test frame.
    if (testPreviewFrame && frame != testPreviewFrame) {
        savedPreviewFrame = frame;
        return false;
    }
    if (frame == previewFrame) {
        return false;
    }
    if (previewFrame) {
        previewFrame->removeEventFilter(watcher);
    }
    return true;
}

bool ICameraCapture::setTestPreviewFrame(QWidget *frame)
{
    if (frame == testPreviewFrame) {
        return false;
    }
    // Set before setPreviewFrame runs, because its guard reads this field: a new test frame must
    // match it to be shown, and null must lift the guard so that the saved frame is shown and not
    // just saved again.
    testPreviewFrame = frame;
    if (!frame) {
        setPreviewFrame(savedPreviewFrame);
    } else {
        savedPreviewFrame = previewFrame;
        setPreviewFrame(frame);
    }
    return true;
}

void ICameraCapture::resetPreview()
{
    previewFrame = nullptr;
    testPreviewFrame = nullptr;
    savedPreviewFrame = nullptr;
    cameraSize = QSize(0, 0);
}

IScreenCapture::~IScreenCapture() = default;

QImage IScreenCapture::grabContent() const
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return QImage();
    }
    // Window 0 means the screen itself. A default content has an invalid size of -1 by -1, which
    // grabWindow takes as everything up to the right and bottom edges.
    return screen
        ->grabWindow(0, content.screenPosition.x(), content.screenPosition.y(), content.screenSize.width(),
                     content.screenSize.height())
        .toImage();
}
