/*
 * Feeds one library capture either from a desktop region or from an external frame provider, and
 * publishes the result. start configures the capture and lets applySource choose the source;
 * startPublish then begins sending, and stop undoes both. With a provider, a timer drives the
 * frame pump, and frameTimerId tells whether it runs. The flag videoStarted is shared by start and
 * startPublish, so that the second does not restart a capture the first has already started.
 */
#include "stream/vm/vmscreencaptureadapter.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "stream/sdkbase/windowsnapshotprovider.h"

#include <QDebug>
#include <QTimerEvent>

namespace {

// At 60 ms the pump makes about 16 steps a second (1000 / 60), whatever frame rate the capture is
// given.
constexpr int FramePumpIntervalMs = 60;
constexpr char VirtualCameraName[] = "FakeCamera-RV32";

bool sameContent(const ScreenCaptureContent &a, const ScreenCaptureContent &b)
{
    // Both areas count, each by position, size and index. A new field of the content has to be
    // compared here, or setCaptureContent will ignore changes to it.
    return a.screenPosition == b.screenPosition && a.screenSize == b.screenSize && a.screenIndex == b.screenIndex &&
           a.secondPosition == b.secondPosition && a.secondSize == b.secondSize && a.secondIndex == b.secondIndex;
}

} // namespace

VmScreenCaptureAdapter::VmScreenCaptureAdapter(VmStreamContext *context)
    : VmCaptureAdapter(context)
{
    qInfo("VmScreenCaptureAdapter::VmScreenCaptureAdapter");
}

VmScreenCaptureAdapter::~VmScreenCaptureAdapter()
{
    // In a destructor the call resolves to this class's stop, which ends the timer and the
    // provider while the members it uses still exist.
    stop();
    leaveOwner();
}

void VmScreenCaptureAdapter::start()
{
    qInfo("VmScreenCaptureAdapter::start");
    if (!createCaptureForStart()) {
        return;
    }
    capture->setVideoSourceFlag(0);
    capture->setEncodeResolution(captureSize.width(), captureSize.height(), m_frameRate);
    capture->setScreenCaptureOption(2);
    applyCommonSettings();
    capture->muteAudio(!audioEnabled);
    capture->mixSpeakerSound(speakerMixed, 0);
    // Comes after the capture option is set to 2, because applySource changes it to 1 when a
    // provider supplies the frames.
    applySource();
    if (!videoStarted) {
        capture->stop();
        capture->start();
        videoStarted = true;
    }
    ClientContext *context = ClientContext::instance();
    ClassEntry *entry = context ? context->currentClass() : nullptr;
    // Without a client context or a current class the mode is left alone; stop turns it off
    // whatever the class type was.
    if (entry && (entry->classType() == 1 || entry->classType() == 2)) {
        capture->setScreenClassMode(true);
    }
    finishStart();
}

// Called from start, and again by setExternalScreenProvider to switch the source of a running
// capture.
void VmScreenCaptureAdapter::applySource()
{
    if (externalProvider) {
        qInfo("VmScreenCaptureAdapter::setupExternalCapture");
        if (!capture) {
            return;
        }
        externalProvider->start();
        capture->setCamera(VirtualCameraName);
        // Read after the provider has started; the capture resolution has to match the frames the
        // pump will push.
        const QSize size = externalProvider->frameSize();
        capture->setCaptureResolution(size.width(), size.height(), m_frameRate);
        // A second call keeps the running timer. Starting another would overwrite the id, and the
        // first could no longer be killed.
        if (frameTimerId == 0) {
            frameTimerId = startTimer(FramePumpIntervalMs, Qt::CoarseTimer);
        }
        capture->setScreenCaptureOption(1);
        return;
    }
    if (capture) {
        capture->setScreenRegion(content.screenPosition.x(), content.screenPosition.y(), content.screenSize.width(),
                                 content.screenSize.height(), m_frameRate);
        capture->setScreenCaptureOption(2);
        // The media callback is set while the capture is stopped: publishing ends before the
        // capture stops and begins again after it has started.
        if (mediaCallback()) {
            capture->endPublish();
            capture->stop();
            capture->setMediaCallback(mediaCallback(), VedraMediaSdk::MediaScreen, owner);
            capture->start();
            capture->beginPublish();
        }
    }
}

void VmScreenCaptureAdapter::startPublish()
{
    qInfo("VmScreenCaptureAdapter::startPublish");
    if (!preparePublish()) {
        return;
    }
    if (!videoStarted) {
        capture->stop();
        capture->start();
        videoStarted = true;
    }
    capture->beginPublish();
    reportVideoSize(content.screenSize.width(), content.screenSize.height());
}

void VmScreenCaptureAdapter::stop()
{
    if (stopped) {
        return;
    }
    // Done before the base class stops, so the mode is cleared on the capture that start set up.
    if (capture) {
        capture->setScreenClassMode(false);
    }
    VmCaptureAdapter::stop();
    if (externalProvider) {
        externalProvider->stop();
    }
    if (frameTimerId != 0) {
        killTimer(frameTimerId);
        // The zero matters to isFramePumpRunning and lets applySource start a new timer next time.
        frameTimerId = 0;
    }
    videoStarted = false;
}

void VmScreenCaptureAdapter::applyVideoFormat()
{
    // A provider's frames bring their own size, so the desktop region does not apply to them.
    if (!capture || externalProvider) {
        return;
    }
    capture->setScreenRegion(content.screenPosition.x(), content.screenPosition.y(), content.screenSize.width(),
                             content.screenSize.height(), m_frameRate);
    if (!stopped) {
        reportVideoSize(content.screenSize.width(), content.screenSize.height());
    }
}

void VmScreenCaptureAdapter::resetDevices()
{
    VmCaptureAdapter::resetDevices();
    // The chosen region is dropped only when nothing runs; a share in progress keeps its content
    // across a device reset.
    if (stopped) {
        resetCaptureContent();
    }
}

void VmScreenCaptureAdapter::setCaptureContent(const ScreenCaptureContent &value)
{
    if (sameContent(value, content)) {
        return;
    }
    // Kept even when there is no capture yet: applySource reads it at the next start.
    content = value;
    applyVideoFormat();
}

void VmScreenCaptureAdapter::updateCaptureScreen(const QPoint &position, const QSize &size)
{
    if (externalProvider || (position == content.screenPosition && size == content.screenSize)) {
        return;
    }
    const bool sizeChanged = size != content.screenSize;
    content.screenPosition = position;
    content.screenSize = size;
    if (capture && !stopped) {
        capture->setScreenRegion(position.x(), position.y(), size.width(), size.height(), m_frameRate);
        // A moved region changes nothing for the stream's size. Going from (0,0) to (50,0) at
        // 800x600 updates the region but reports no size.
        if (sizeChanged) {
            reportVideoSize(size.width(), size.height());
        }
    }
}

void VmScreenCaptureAdapter::setSpeakerCapture(bool mixed, bool second)
{
    Q_UNUSED(second)
    speakerMixed = mixed;
    // Without a capture the wish is only remembered, and start applies it. The signal goes out in
    // both cases, so the mix publisher can follow.
    if (capture) {
        capture->mixSpeakerSound(mixed, 0);
    }
    emit signal_speakerMixed(mixed);
}

void VmScreenCaptureAdapter::setExternalScreenProvider(WindowSnapShotProvider *provider)
{
    qInfo("VmScreenCaptureAdapter::setExternalScreenProvider");
    if (provider == externalProvider) {
        return;
    }
    externalProvider = provider;
    // While stopped the provider is just stored. On a running capture a null provider switches
    // back to the desktop region.
    if (!stopped) {
        applySource();
    }
}

void VmScreenCaptureAdapter::onAudioEnabled(bool enabled)
{
    enableAudio(enabled);
}

void VmScreenCaptureAdapter::onSpeakerMixed(bool mixed)
{
    setSpeakerCapture(mixed, false);
}

void VmScreenCaptureAdapter::onAudioDeviceChanged(const QString &deviceId)
{
    setDeviceId(QString(), deviceId);
}

void VmScreenCaptureAdapter::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != frameTimerId) {
        VmCaptureAdapter::timerEvent(event);
        return;
    }
    // Ticks can still arrive after the provider was set to null, because the frame timer ends only
    // in stop.
    if (!capture || !externalProvider) {
        return;
    }
    pump.step(externalProvider, externalProvider->frameSize(), capture);
}
