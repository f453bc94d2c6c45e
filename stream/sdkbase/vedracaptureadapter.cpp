/*
 * Decides when a library capture sends, from the publish address, the send switch and the stopped
 * flag. The setters store their value first and act on the library only while the adapter runs
 * with a capture, so changes made while stopped wait for finishStart(), the last step of a
 * subclass's start(). stop() marks the adapter stopped, has the capture released and only then
 * drops the event receiver.
 */
#include "stream/sdkbase/vedracaptureadapter.h"

#include <QDebug>

VedraCaptureAdapter::VedraCaptureAdapter(const char *captureName, QObject *parent)
    : CaptureAdapter(parent)
    , m_captureName(captureName)
{}

VedraCaptureAdapter::~VedraCaptureAdapter() = default;

void VedraCaptureAdapter::setEventReceiver(std::unique_ptr<VedraMediaSdk::ICaptureCallback> receiver)
{
    m_eventReceiver = std::move(receiver);
}

void VedraCaptureAdapter::setPublishStream(const QString &url)
{
    // Setting the same address again must not start the publishing a second time.
    if (url == publishUrl) {
        return;
    }
    publishUrl = url;
    if (hasCapture() && !stopped && sendStreamEnabled && !publishUrl.isEmpty()) {
        startPublish();
    }
}

void VedraCaptureAdapter::removePublishStream(const QString &url)
{
    if (url == publishUrl) {
        publishUrl.clear();
    }
    // Removing an address other than the current one leaves the sending alone, since publishUrl is
    // then still set.
    if (publishUrl.isEmpty() && !stopped && hasCapture()) {
        dropLibraryPublish();
    }
}

void VedraCaptureAdapter::clearPublishStreams()
{
    publishUrl.clear();
    if (!stopped && hasCapture()) {
        dropLibraryPublish();
    }
}

void VedraCaptureAdapter::enableSendStream(bool enabled)
{
    if (enabled == sendStreamEnabled) {
        return;
    }
    // The switch is stored before the checks, so a change made while stopped still counts when
    // finishStart() reads it.
    sendStreamEnabled = enabled;
    if (stopped) {
        return;
    }
    if (!hasCapture()) {
        qWarning("[ERROR] enableSendStream failed, %s was null", m_captureName);
        return;
    }
    if (enabled) {
        startPublish();
    } else {
        endLibraryPublish();
    }
}

void VedraCaptureAdapter::finishStart()
{
    // The stopped flag is still set while startPublish() runs from here, so an override cannot
    // take isStopped() as a sign of failure.
    if (!publishUrl.isEmpty() && sendStreamEnabled) {
        startPublish();
    }
    stopped = false;
}

bool VedraCaptureAdapter::isPublishStream(const QString &url)
{
    // An empty url never matches, even while no publish address is set.
    return !url.isEmpty() && url == publishUrl;
}

void VedraCaptureAdapter::stop()
{
    if (stopped) {
        return;
    }
    // The flag is set before the release, so a nested stop() returns at once.
    stopped = true;
    if (hasCapture()) {
        releaseLibraryCapture();
    }
    // The library promises no further call once the capture is released.
    m_eventReceiver.reset();
}

void VedraCaptureAdapter::resetDevices()
{
    CaptureAdapter::resetDevices();
    if (stopped) {
        m_statistics = VedraMediaSdk::CaptureStatistics{};
    }
}

int VedraCaptureAdapter::audioLevel()
{
    return hasCapture() ? libraryAudioLevel() : 0;
}

const VedraMediaSdk::CaptureStatistics &VedraCaptureAdapter::statistics()
{
    if (hasCapture() && !stopped) {
        // The figures land in a member, so the returned reference stays valid but its contents
        // change with the next call.
        readLibraryStatistics(&m_statistics);
    } else {
        m_statistics = VedraMediaSdk::CaptureStatistics{};
    }
    return m_statistics;
}

bool VedraCaptureAdapter::isMicrophoneMuted()
{
    if (!hasCapture()) {
        return false;
    }
    bool muted = false;
    int volume = 0;
    readMicrophoneVolume(muted, volume);
    return muted;
}

void VedraCaptureAdapter::setMicrophoneMuted(bool muted)
{
    if (!hasCapture()) {
        return;
    }
    bool wasMuted = false;
    int volume = 0;
    // The library call writes mute state and volume together, so the current volume is read first
    // and written back unchanged.
    readMicrophoneVolume(wasMuted, volume);
    writeMicrophoneVolume(muted, volume);
}
