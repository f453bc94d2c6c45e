/*
 * Shares the screen on the SDK's auxiliary publish channel. Frames come either from the screen
 * capture module or from an external window provider, and both reach the SDK through the context's
 * capture factory. start() picks the source, sets the encode size and publishes; stop() takes this
 * down and gives camera and microphone back their settings. Outside large classes the sound
 * travels as a second stream on the main channel. Module errors come back through a queued signal
 * and lead to delayed restarts.
 */
#include "stream/zego/zegoscreencaptureadapter.h"

#include "model/notificationcenter.h"
#include "foundation/fileutils.h"
#include "platform/zego/zegoavkit.h"
#include "platform/zego/zegoscreencapture.h"
#include "report/publishstateholder.h"
#include "report/streamstateregistry.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "stream/zego/zegoexternalcapturefactory.h"
#include "stream/zego/zegostreamcontext.h"

#include <QDebug>
#include <QTimer>

#include <limits>

namespace {

int evenTowardZero(int value)
{
    // Integer division drops the remainder towards zero: 1079 gives 1078 and -3 gives -2.
    return value / 2 * 2;
}

} // namespace

ZegoScreenCaptureAdapter::ZegoScreenCaptureAdapter(ZegoStreamContext *owner)
    : ZegoCaptureAdapter(owner)
{}

ZegoScreenCaptureAdapter::~ZegoScreenCaptureAdapter()
{
    // The base's destruction only knows the main channel; the module's
    // handlers hold this adapter, so they must be gone before it is.
    ZegoScreenCaptureAdapter::stop();
    // stop() returns early on a stopped adapter and otherwise ends only the current source, so the
    // module's own flag is checked as well.
    if (moduleRunning) {
        stopModule();
    }
}

QString ZegoScreenCaptureAdapter::errorText(int error)
{
    switch (error) {
    case 1:
        return QStringLiteral("CaptureErrorUnexpected");
    case 2:
        return QStringLiteral("CaptureErrorTargetUnspecified");
    case 3:
        return QStringLiteral("CaptureErrorTargetInvalid");
    case 4:
        return QStringLiteral("CaptureErrorCaptureFunctionFailed");
    default:
        return QStringLiteral("Unknown");
    }
}

QSize ZegoScreenCaptureAdapter::encodeSize(const QSize &screen) const
{
    int width = screen.width();
    int height = screen.height();
    const int captureHeight = captureSize.height();
    // Only the height decides, with a tolerance of 10%. For a capture height of 1080 the limit is
    // 1188: a 2560x1440 screen is scaled by 0.75 to 1920x1080, while 2048x1152 keeps its size.
    // qMax prevents a division by zero.
    if (float(captureHeight) * 1.1f < float(height)) {
        width = int(double(width) * (double(captureHeight) / double(qMax(1, height))));
        height = captureHeight;
    }
    return QSize(evenTowardZero(width), evenTowardZero(height));
}

void ZegoScreenCaptureAdapter::setVideoEncodeParams(int bitrate, int rate)
{
    if (bitrate != videoBitrate) {
        videoBitrate = bitrate;
        ZEGO::AV::SetVideoBitrate(bitrate, ZEGO::AV::PUBLISH_CHN_AUX);
    }
    // This sets the encoder's rate. The capture module reads m_frameRate only in
    // _startCaputerScreen, so a running module keeps its old rate until it is started anew.
    if (rate != m_frameRate) {
        m_frameRate = rate;
        ZEGO::AV::SetVideoFPS(rate, ZEGO::AV::PUBLISH_CHN_AUX);
    }
}

void ZegoScreenCaptureAdapter::setCaptureSize(const QSize &size)
{
    if (size != captureSize) {
        // Only stored: encodeSize reads it at the next start() or when updateCaptureScreen gets a
        // new screen size.
        captureSize = size;
    }
}

void ZegoScreenCaptureAdapter::start()
{
    qDebug() << "ZegoScreenCaptureAdapter::start() stopped:" << stopped;
    if (!stopped) {
        return;
    }
    // Each start begins with a full allowance of restarts and takes the desktop as unlocked until
    // a lock signal says otherwise.
    lastCaptureError = 0;
    desktopUnlocked = true;
    restartCount = 0;
    if (externalProvider) {
        startProvider();
    } else {
        startModule();
    }
    // Outside large classes the main channel carries the share's sound stream, so its camera is
    // off meanwhile; stop() sets it back to videoEnabled.
    if (context && !context->isForLargeClass()) {
        ZEGO::AV::EnableCamera(false, ZEGO::AV::PUBLISH_CHN_MAIN);
    }
    const QSize encode = encodeSize(content.screenSize);
    ZEGO::AV::SetVideoEncodeResolution(encode.width(), encode.height(), ZEGO::AV::PUBLISH_CHN_AUX);
    if (!streamId.isEmpty() && sendStreamEnabled) {
        startPublish();
    }
    // Errors the module raises during this start are queued, so their handler runs only after the
    // flag is cleared.
    stopped = false;
}

void ZegoScreenCaptureAdapter::stop()
{
    qDebug() << "ZegoScreenCaptureAdapter::stop() stopped:" << stopped;
    if (stopped) {
        return;
    }
    if (context && !context->isForLargeClass()) {
        ZEGO::AV::EnableCamera(videoEnabled, ZEGO::AV::PUBLISH_CHN_MAIN);
    }
    // Undoes setSpeakerCapture(true), whether or not it was called: system sound is no longer
    // mixed in, the microphone follows audioEnabled, and echo cancellation and gain control are on
    // again.
    ZEGO::AV::EnableMixSystemPlayout(false);
    ZEGO::AV::EnableMic(audioEnabled);
    ZEGO::AV::EnableAEC(true);
    ZEGO::AV::EnableAGC(true);
    stopPublish();
    if (externalProvider) {
        stopProvider();
    } else {
        stopModule();
    }
    stopped = true;
    lastCaptureError = 0;
}

void ZegoScreenCaptureAdapter::resetDevices()
{
    // A running share keeps its content and devices; the reset applies only to a stopped adapter.
    if (!stopped) {
        return;
    }
    ZegoCaptureAdapter::resetDevices();
    resetCaptureContent();
}

void ZegoScreenCaptureAdapter::startPublish()
{
    const bool largeClass = context && context->isForLargeClass();
    // In a large class with a server address the stream goes to address/streamId. Otherwise the
    // target is set to null, which clears one left by an earlier publish.
    if (largeClass && !context->streamServerUrl().isEmpty()) {
        const QByteArray target = (context->streamServerUrl() + QLatin1Char('/') + streamId).toUtf8();
        ZEGO::AV::SetCustomPublishTarget(target.constData(), ZEGO::AV::PUBLISH_CHN_AUX);
    } else {
        ZEGO::AV::SetCustomPublishTarget(nullptr, ZEGO::AV::PUBLISH_CHN_AUX);
    }
    const QByteArray id = streamId.toUtf8();
    ZEGO::AV::StartPublish2(id.constData(), id.constData(), 0, nullptr, ZEGO::AV::PUBLISH_CHN_AUX);
    // The sound goes out separately: screen stream "s1" is joined by "audio_s1" on the main
    // channel. stopPublish and ZegoPlayerAdapter::stopStream build the same name, so the prefix
    // must agree in all of them.
    if (!largeClass) {
        ZEGO::AV::EnableMic(audioEnabled);
        const QByteArray audioId = QStringLiteral("audio_%1").arg(streamId).toUtf8();
        ZEGO::AV::StartPublish2(audioId.constData(), audioId.constData(), 0, nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
    }
    StreamStateRegistry::instance()->publishHolder(QStringLiteral("zego"), streamId)->startPublish();
}

void ZegoScreenCaptureAdapter::stopPublish()
{
    ZEGO::AV::SetCustomPublishTarget(nullptr, ZEGO::AV::PUBLISH_CHN_AUX);
    ZEGO::AV::StopPublish(0, nullptr, ZEGO::AV::PUBLISH_CHN_AUX);
    // The main channel is stopped only where startPublish used it; in a large class it is left
    // alone.
    if (context && !context->isForLargeClass()) {
        ZEGO::AV::StopPublish(0, nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
        context->stopScreenAudioStream(QStringLiteral("audio_") + streamId);
    }
    StreamStateRegistry::instance()->publishHolder(QStringLiteral("zego"), streamId)->stopPublish();
}

void ZegoScreenCaptureAdapter::setCaptureContent(const ScreenCaptureContent &value)
{
    qDebug() << "ZegoScreenCaptureAdapter::setCaptureContent:screenPosition=" << value.screenPosition
             << ",screenSize=" << value.screenSize;
    // Position, size and index of both screens decide whether the content is new. It is only
    // stored here; a running module keeps its present rectangle.
    const bool same = value.screenPosition == content.screenPosition && value.screenSize == content.screenSize &&
                      value.screenIndex == content.screenIndex && value.secondPosition == content.secondPosition &&
                      value.secondSize == content.secondSize && value.secondIndex == content.secondIndex;
    if (!same) {
        content = value;
    }
}

void ZegoScreenCaptureAdapter::updateCaptureScreen(const QPoint &position, const QSize &size)
{
    qDebug().nospace() << "ZegoScreenCaptureAdapter::updateCaptureScreen x:" << position.x() << " y:" << position.y()
                       << " w:" << size.width() << " h:" << size.height();
    if (position == content.screenPosition && size == content.screenSize) {
        return;
    }
    // A mere move keeps the encode size and changes only the captured rectangle. The encoder is
    // updated even while stopped, but the rectangle goes to the module only while it is the
    // running source.
    if (size != content.screenSize) {
        const QSize encode = encodeSize(size);
        ZEGO::AV::SetVideoEncodeResolution(encode.width(), encode.height(), ZEGO::AV::PUBLISH_CHN_AUX);
    }
    content.screenPosition = position;
    content.screenSize = size;
    if (!stopped && !externalProvider) {
        zego_screencapture_set_target_rect(position.x(), position.y(), size.width(), size.height());
    }
}

void ZegoScreenCaptureAdapter::setSpeakerCapture(bool enable, bool)
{
    ZEGO::AV::EnableMixSystemPlayout(enable);
    if (!enable) {
        ZEGO::AV::EnableMic(audioEnabled);
        ZEGO::AV::EnableAEC(true);
        ZEGO::AV::EnableAGC(true);
        return;
    }
    // Echo cancellation and gain control stay off for as long as system sound is mixed into the
    // stream.
    ZEGO::AV::EnableAEC(false);
    ZEGO::AV::EnableAGC(false);
    if (!audioDeviceId.isEmpty()) {
        const QByteArray id = audioDeviceId.toUtf8();
        // Writes the microphone's present volume back to it, so the level is set anew without a
        // change of value.
        ZEGO::AV::SetMicDeviceVolume(id.constData(), ZEGO::AV::GetMicDeviceVolume(id.constData()));
    }
}

void ZegoScreenCaptureAdapter::setExternalScreenProvider(WindowSnapShotProvider *provider)
{
    // Read before the base call takes the new provider, since the old one must still be
    // disconnected and stopped below.
    WindowSnapShotProvider *old = externalProvider;
    IScreenCapture::setExternalScreenProvider(provider);
    // A stopped adapter only notes the provider; start() chooses the source from it.
    if (stopped) {
        return;
    }
    if (old && old != provider) {
        // The source that was running must not keep feeding the device.
        disconnect(old, &WindowSnapShotProvider::signal_imageAvailable, this,
                   &ZegoScreenCaptureAdapter::onExternalScreenProviderDataAvailable);
        old->stop();
    }
    if (!provider) {
        startModule();
        return;
    }
    // The module must end before the provider starts, or both would push frames into the same
    // device.
    if (moduleRunning) {
        stopModule();
    }
    startProvider();
}

void ZegoScreenCaptureAdapter::startProvider()
{
    // Setting the same provider again during a share comes here without a disconnect. The unique
    // connection keeps each image from being pushed twice.
    connect(externalProvider, &WindowSnapShotProvider::signal_imageAvailable, this,
            &ZegoScreenCaptureAdapter::onExternalScreenProviderDataAvailable, Qt::UniqueConnection);
    externalProvider->start();
}

void ZegoScreenCaptureAdapter::stopProvider()
{
    disconnect(externalProvider, &WindowSnapShotProvider::signal_imageAvailable, this,
               &ZegoScreenCaptureAdapter::onExternalScreenProviderDataAvailable);
    externalProvider->stop();
}

void ZegoScreenCaptureAdapter::startModule()
{
    _init();
    const bool started = _startCaputerScreen();
    // Set whatever the start returned, because _init has run and stopModule() must undo it.
    moduleRunning = true;
    qDebug() << "--startCaptureScreen:" << started;
}

void ZegoScreenCaptureAdapter::stopModule()
{
    zego_screencapture_stop_capture();
    _uninit();
    // A restart timer still pending finds the flag cleared and does nothing.
    moduleRunning = false;
}

void ZegoScreenCaptureAdapter::_init()
{
    qDebug() << "ZegoScreenCaptureAdapter::_init";
    const QString folder = streamLogFolder(QStringLiteral("zegolog"));
    if (!folder.isEmpty()) {
        zego_screencapture_set_log_level(4, folder.toUtf8().constData());
    }
    // The frame handler gets no user data, as it reaches the factory through a static function of
    // the context. The error handler gets this adapter, which therefore has to outlive the
    // module's run.
    zego_screencapture_reg_captured_frame_available_notify(&ZegoScreenCaptureAdapter::onModuleFrame, nullptr);
    zego_screencapture_reg_capture_error_notify(&ZegoScreenCaptureAdapter::onModuleError, this);
    zego_screencapture_enable_click_animation(1);
    zego_screencapture_init();

    NotificationCenter *center = NotificationCenter::instance();
    // Removed before being connected again, so that a repeated _init leaves one connection each.
    // With two, a single error would be counted and answered twice.
    disconnect(this, &CaptureAdapter::signal_screenCaptureError, this, &ZegoScreenCaptureAdapter::onScreenCaptureError);
    disconnect(center, &NotificationCenter::signal_unlockDesktop, this, &ZegoScreenCaptureAdapter::onUnlockDesktop);
    disconnect(center, &NotificationCenter::signal_lockDesktop, this, &ZegoScreenCaptureAdapter::onLockDesktop);
    // Queued: the module raises errors on its own thread.
    connect(this, &CaptureAdapter::signal_screenCaptureError, this, &ZegoScreenCaptureAdapter::onScreenCaptureError,
            Qt::QueuedConnection);
    connect(center, &NotificationCenter::signal_unlockDesktop, this, &ZegoScreenCaptureAdapter::onUnlockDesktop);
    connect(center, &NotificationCenter::signal_lockDesktop, this, &ZegoScreenCaptureAdapter::onLockDesktop);
}

void ZegoScreenCaptureAdapter::_uninit()
{
    qDebug() << "ZegoScreenCaptureAdapter::_uninit";
    zego_screencapture_uninit();
    NotificationCenter *center = NotificationCenter::instance();
    disconnect(this, &CaptureAdapter::signal_screenCaptureError, this, &ZegoScreenCaptureAdapter::onScreenCaptureError);
    disconnect(center, &NotificationCenter::signal_unlockDesktop, this, &ZegoScreenCaptureAdapter::onUnlockDesktop);
    disconnect(center, &NotificationCenter::signal_lockDesktop, this, &ZegoScreenCaptureAdapter::onLockDesktop);
}

bool ZegoScreenCaptureAdapter::_startCaputerScreen()
{
    qDebug() << "ZegoScreenCaptureAdapter::_startCaputerScreen";
    zego_screencapture_set_fps(m_frameRate);
    zego_screencapture_set_target_window(0);
    zego_screencapture_set_target_rect(content.screenPosition.x(), content.screenPosition.y(),
                                       content.screenSize.width(), content.screenSize.height());
    zego_screencapture_start_capture();
    zego_screencapture_set_cursor_visible(1);
    return true;
}

void ZegoScreenCaptureAdapter::restartModule()
{
    // Restarts capture without _uninit, so the handlers and connections made by _init stay in
    // place.
    zego_screencapture_stop_capture();
    zego_screencapture_start_capture();
}

void ZegoScreenCaptureAdapter::onModuleFrame(const char *data, unsigned int length,
                                             const zego_screencapture_video_format *format,
                                             unsigned long long referenceTime, unsigned int timeScale, void *)
{
    // pushFrame takes the length as an int, so a larger one is dropped rather than turned negative
    // by the cast.
    if (!data || !format || length > unsigned(std::numeric_limits<int>::max())) {
        return;
    }
    AVE::VideoCaptureFormat frameFormat;
    frameFormat.width = format->width;
    frameFormat.height = format->height;
    frameFormat.strides[0] = format->strides[0];
    frameFormat.rotation = format->rotation;
    frameFormat.pixel_format = format->video_pixel_format;
    ZegoStreamContext::pushToCaptureFactory([&](ZegoExternalCaptureFactory *factory) {
        return factory->pushFrame(data, int(length), frameFormat, referenceTime, timeScale);
    });
}

void ZegoScreenCaptureAdapter::onModuleError(int error, void *userData)
{
    qDebug() << "zego_screencapture_capture_error_notify error:" << error;
    if (auto *adapter = static_cast<ZegoScreenCaptureAdapter *>(userData)) {
        // Only emits here: the queued connection moves the handling to the adapter's thread, where
        // its counters may be changed.
        emit adapter->signal_screenCaptureError(error, errorText(error));
    }
}

void ZegoScreenCaptureAdapter::onScreenCaptureError(int error, const QString &)
{
    lastCaptureError = error;
    // Counts the timers under way: two errors within a second make it 2, and each timer takes one
    // off as it fires.
    ++waitingRestarts;
    QTimer::singleShot(1000, this, [this] {
        --waitingRestarts;
        // Judged when the timer fires, not when the error came, as the share may have stopped or
        // the desktop been locked meanwhile. restartCount passes with 0 to 4, which allows five
        // restarts until start() or an unlock sets it back to 0.
        if (!stopped && moduleRunning && desktopUnlocked && restartCount <= 4) {
            ++restartCount;
            restartModule();
        }
    });
}

void ZegoScreenCaptureAdapter::onUnlockDesktop()
{
    desktopUnlocked = true;
    restartCount = 0;
    // Timed restarts do not clear lastCaptureError, so an error since the last start or unlock
    // brings one immediate restart here, even if a timer has already answered it.
    if (!stopped && lastCaptureError > 0) {
        lastCaptureError = 0;
        restartModule();
    }
}

void ZegoScreenCaptureAdapter::onLockDesktop()
{
    // Holds back the timed restarts while locked; capture itself is not stopped. The error stays
    // noted for onUnlockDesktop.
    desktopUnlocked = false;
}

void ZegoScreenCaptureAdapter::onExternalScreenProviderDataAvailable()
{
    if (!externalProvider) {
        return;
    }
    void *data = nullptr;
    int width = 0;
    int height = 0;
    // The image must hold width x height x 4 bytes without padding between rows, because
    // pushWindowImage derives the length from the size: 800x600 is read as 1920000 bytes.
    if (!externalProvider->image(&data, &width, &height) || !data || width <= 0 || height <= 0) {
        return;
    }
    ZegoStreamContext::pushToCaptureFactory([&](ZegoExternalCaptureFactory *factory) {
        return factory->pushWindowImage(static_cast<const uchar *>(data), width, height);
    });
}
