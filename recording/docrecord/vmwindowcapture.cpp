/*
 * Pulls pictures from an image source on a timer and pushes them, converted, into the media
 * library's live capture, which publishes them with sound. init() must come first, because it
 * makes the capture and also drops the image source, so the source is set after it. The setters
 * mostly store values that start() hands to the capture in one go. Library events take the
 * opposite way, through the callback object to onCaptureEvent(), which turns them into signals.
 */
#include "recording/docrecord/vmwindowcapture.h"

#include "stream/sdkbase/icapureimage.h"
#include "stream/sdkbase/vedramediasdkholder.h"

#include <QDebug>
#include <QTimerEvent>

namespace {

constexpr int FrameIntervalMs = 60;
// The library's name for the camera whose pictures are pushed from outside.
constexpr char ExternalCameraName[] = "FakeCamera-RV32";
// The capture's speaker source that records what the speaker plays.
constexpr int SpeakerOutputSource = 1;
// The capture's picture option: 1 takes pushed frames, 0 none.
constexpr int PushedFramesOption = 1;
constexpr int NoPictureOption = 0;
// The largest picture taken: 8192 x 8192.
constexpr qint64 MaxPixels = qint64(1) << 26;

// The id as the library takes it: UTF-8, or no text for the default device.
class DeviceText
{
public:
    // Owns the UTF-8 bytes that get() points into. A temporary in a call's argument list lives
    // until that call returns, so the pointer is good for the call only.
    explicit DeviceText(const QString &id)
        : m_text(id.toUtf8())
    {}
    const char *get() const { return m_text.isEmpty() ? nullptr : m_text.constData(); }

private:
    const QByteArray m_text;
};

} // namespace

VmWindowCaptureCallback::VmWindowCaptureCallback(VmWindowCapture *publisher)
    : m_publisher(publisher)
{}

void VmWindowCaptureCallback::OnCaptureEvent(int event, int, int, int)
{
    m_publisher->onCaptureEvent(event);
}

VmWindowCapture::VmWindowCapture(QObject *parent)
    : QObject(parent)
{}

VmWindowCapture::~VmWindowCapture()
{
    uninit();
    if (m_timerId != 0) {
        killTimer(m_timerId);
    }
}

bool VmWindowCapture::init()
{
    // A repeated init() neither acquires the library again nor makes a second capture; it only
    // clears the image source.
    if (!m_holdsLibrary) {
        if (!VedraMediaSdkHolder::acquire()) {
            qWarning("VmWindowCapture::init: the media library did not start");
            return false;
        }
        // Set only after a successful acquire, so that uninit() gives back exactly one hold and
        // none after a failed init().
        m_holdsLibrary = true;
    }
    VedraMediaSdk::GetCameraDeviceCount();
    if (!m_capture) {
        m_capture = VedraMediaSdk::CreateLiveCapture();
        m_callback = std::make_unique<VmWindowCaptureCallback>(this);
        m_capture->setCallback(m_callback.get(), 0);
    }
    setImageSource(nullptr);
    return true;
}

void VmWindowCapture::uninit()
{
    // The order matters: publishing ends first, then the capture goes, then the callback it was
    // calling, and the library last. The URL, sizes, rates and microphone switch survive for a
    // later init().
    stop();
    if (m_capture) {
        // No callback runs once release() has returned.
        m_capture->release();
        m_capture = nullptr;
    }
    m_callback.reset();
    m_microphoneId.clear();
    m_speakerId.clear();
    setImageSource(nullptr);
    if (m_holdsLibrary) {
        m_holdsLibrary = false;
        VedraMediaSdkHolder::release();
    }
}

void VmWindowCapture::setUrl(const QString &url)
{
    m_url = url;
}

void VmWindowCapture::setImageSource(ICapureImage *source)
{
    // Waits for a running image() call to end, so the old source is not called again once this
    // returns. A source must not call this from image(): the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    m_source = source;
}

void VmWindowCapture::setFrameRateAndBitrate(int fps, int bitrate)
{
    m_frameRate = fps;
    m_bitRate = bitrate;
}

void VmWindowCapture::setCaptureSize(int width, int height)
{
    m_captureWidth = width;
    m_captureHeight = height;
}

void VmWindowCapture::setEncodeSize(int width, int height)
{
    m_encodeWidth = width;
    m_encodeHeight = height;
    // The rate sent along is the one stored now, so a new frame rate is set before the encode
    // size, or it reaches the capture only with the next start().
    if (m_capture) {
        m_capture->setEncodeResolution(width, height, m_frameRate);
    }
}

void VmWindowCapture::setMicrophoneDevice(const QString &deviceId)
{
    if (deviceId == m_microphoneId) {
        return;
    }
    // Stored even when not started, since start() passes the stored id on.
    m_microphoneId = deviceId;
    if (m_started) {
        m_capture->setMicrophone(DeviceText(deviceId).get());
    }
}

void VmWindowCapture::setSpeakerDevice(const QString &deviceId)
{
    if (deviceId == m_speakerId) {
        return;
    }
    qInfo().noquote() << QStringLiteral("VmWindowCapture::setSpeakerDevice:") + deviceId;
    m_speakerId = deviceId;
    if (m_started) {
        m_capture->setSpeaker(SpeakerOutputSource, DeviceText(deviceId).get());
    }
}

void VmWindowCapture::enableMicRecord(bool enable)
{
    if (enable == m_micRecorded) {
        return;
    }
    m_micRecorded = enable;
    if (m_started) {
        m_capture->muteAudio(!enable);
    }
}

void VmWindowCapture::start()
{
    if (!m_capture) {
        return;
    }
    m_capture->setSpeaker(SpeakerOutputSource, DeviceText(m_speakerId).get());
    m_capture->setMicrophone(DeviceText(m_microphoneId).get());
    m_capture->setCamera(ExternalCameraName);
    m_capture->setCaptureResolution(m_captureWidth, m_captureHeight, m_frameRate);
    qInfo().noquote() << QStringLiteral("VmWindowCapture::start:encode width:") + QString::number(m_encodeWidth) +
                             QStringLiteral(",encode heigh:") + QString::number(m_encodeHeight);
    m_capture->setEncodeResolution(m_encodeWidth, m_encodeHeight, m_frameRate);
    m_capture->setVideoBitrate(m_bitRate);
    m_capture->resetPublish();
    m_capture->endPublish();
    m_capture->setPublishUrl(m_url.toUtf8().constData());
    m_capture->muteAudio(!m_micRecorded);
    // Keeps a second start() without a stop() from leaving an extra timer running.
    if (m_timerId == 0) {
        m_timerId = startTimer(FrameIntervalMs, Qt::CoarseTimer);
    }
    m_capture->setScreenCaptureOption(PushedFramesOption);
    m_capture->start();
    m_capture->beginPublish();
    // From here on device and mute changes go straight to the capture, and stop() has something to
    // undo.
    m_started = true;
}

void VmWindowCapture::stop()
{
    if (!m_capture || !m_started) {
        return;
    }
    m_capture->setScreenCaptureOption(NoPictureOption);
    m_capture->endPublish();
    m_capture->stop();
    m_started = false;
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void VmWindowCapture::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timerId) {
        publishFrame();
    }
}

void VmWindowCapture::publishFrame()
{
    if (!m_capture) {
        return;
    }
    // The source's own pixels are converted where they lie, under the lock
    // that keeps them valid: no copy of the picture on this side.
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    void *data = nullptr;
    // Starts as 1 x 1. If the source then answers 640 x 480, the first tick only stores that size,
    // and the second finds it equal and pushes the picture.
    int width = m_imageWidth;
    int height = m_imageHeight;
    const bool drawn = m_source && m_source->image(&data, &width, &height);
    // Also taken when there is no source or it has no picture; width and height may then be
    // unchanged, and storing them again does no harm.
    if (!drawn || !data || width != m_imageWidth || height != m_imageHeight) {
        // A size no picture can have is not learnt.
        if (width > 0 && height > 0 && qint64(width) * height <= MaxPixels) {
            // The limit is on the area, not on each side: 16384 x 4096 is exactly 2^26 pixels and
            // passes. The product is taken in 64 bits because 65536 x 65536 would overflow an int.
            m_imageWidth = width;
            m_imageHeight = height;
        }
        qInfo().noquote() << QStringLiteral("VmWindowCapture::timerEvent:update image size");
        return;
    }
    // Still under the source lock, as data points into the source's own memory.
    m_i420.push(static_cast<const unsigned char *>(data), width, height, m_capture);
}

void VmWindowCapture::onCaptureEvent(int event)
{
    // Runs on the library's thread, so it only logs and emits and touches none of the publisher's
    // fields, which have no lock for it.
    qInfo().noquote() << QStringLiteral("VmWindowCaptureCallback::OnCaptureEvent ") + QString::number(event);
    switch (event) {
    case VedraMediaSdk::CapturePublishStarted:
        qInfo("VmWindowCaptureCallback -- publish started");
        emit signal_recordStarted();
        break;
    case VedraMediaSdk::CapturePublishStopped:
        qInfo("VmWindowCaptureCallback -- publish stopped");
        emit signal_recordStopped();
        break;
    case VedraMediaSdk::CaptureNetworkFailed:
        qInfo("VmWindowCaptureCallback --network error");
        emit signal_networkError();
        break;
    case VedraMediaSdk::CaptureNetworkResumed:
        qInfo("VmWindowCaptureCallback -- network resume");
        emit signal_networkResumed();
        break;
    // Reported as a stop, so receivers cannot tell a failed codec from a normal end except by the
    // log.
    case VedraMediaSdk::CaptureCodecInitFailed:
        qInfo("VmWindowCaptureCallback -- codec init error");
        emit signal_recordStopped();
        break;
    case VedraMediaSdk::CaptureMicrophoneOpenFailed:
        qInfo("VmWindowCaptureCallback -- failed to open microphone or speaker ");
        emit signal_microphoneFailed();
        break;
    default:
        break;
    }
}
