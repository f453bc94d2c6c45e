/*
 * Feeds a stored screen region and a frame rate to the library's capture and derives the encoded
 * picture size from that region. start() creates and configures the capture, startPublish()
 * applies size and region again before it restarts the capture and begins sending, and a region
 * that changes while running goes through applyCaptureFormat(). All three paths read the same
 * content record, so a region stored earlier is picked up by whichever of them runs next.
 */
#include "stream/rtc/rtcscreencaptureadapter.h"

#include <QDebug>

namespace {

bool sameContent(const ScreenCaptureContent &a, const ScreenCaptureContent &b)
{
    return a.screenPosition == b.screenPosition && a.screenSize == b.screenSize && a.screenIndex == b.screenIndex &&
           a.secondPosition == b.secondPosition && a.secondSize == b.secondSize && a.secondIndex == b.secondIndex;
}

} // namespace

RtcScreenCaptureAdapter::RtcScreenCaptureAdapter(RtcStreamContext *context, QObject *parent)
    : RtcCaptureAdapter(context, parent)
{
    qDebug() << "RtcScreenCaptureAdapter::RtcScreenCaptureAdapter";
}

RtcScreenCaptureAdapter::~RtcScreenCaptureAdapter() = default;

QSize RtcScreenCaptureAdapter::encodeSize() const
{
    const int bound = captureSize.height();
    const QSize region = content.screenSize;
    // With a bound of 720 the limit is 792, so a 1280x768 region is encoded as it is, while
    // 2560x1440 gets the scale 0.5 and becomes 1280x720.
    if (bound * 1.1 >= region.height()) {
        return region;
    }
    const double scale = double(bound) / double(qMax(region.height(), 1));
    return QSize(int(region.width() * scale), bound);
}

void RtcScreenCaptureAdapter::start()
{
    qDebug() << "RtcScreenCaptureAdapter::start";
    VedraMediaSdk::IRtcCapture *made = createCaptureForStart();
    if (!made) {
        return;
    }
    const QSize encode = encodeSize();
    made->setEncodeResolution(encode.width(), encode.height(), m_frameRate);
    // applyScreenRegion() uses this member without a null check, so it has to be set before that
    // call.
    capture = made;
    applyScreenRegion();
    capture->setScreenCaptureOption(2);
    capture->mixSpeakerSound(true, 0);
    capture->setVideoSourceFlag(0);
    applyCommonSettings();
    // This may call startPublish() at once, so it comes last, when the capture is fully
    // configured.
    finishStart();
}

void RtcScreenCaptureAdapter::resetDevices()
{
    RtcCaptureAdapter::resetDevices();
    // A running capture still uses the region, so the content is reset only once the adapter has
    // stopped.
    if (stopped) {
        resetCaptureContent();
    }
}

void RtcScreenCaptureAdapter::startPublish()
{
    if (!preparePublish()) {
        return;
    }
    const QSize encode = encodeSize();
    capture->setEncodeResolution(encode.width(), encode.height(), m_frameRate);
    qDebug().nospace() << "RtcScreenCaptureAdapter::startPublish:encode with:" << encode.width()
                       << ",encode heigh:" << encode.height();
    applyScreenRegion();
    // The capture only runs while it publishes.
    capture->stop();
    capture->start();
    capture->beginPublish();
    reportPublishStarted();
}

void RtcScreenCaptureAdapter::applyCaptureFormat()
{
    if (!capture) {
        return;
    }
    applyScreenRegion();
    const QSize encode = encodeSize();
    capture->setEncodeResolution(encode.width(), encode.height(), m_frameRate);
}

void RtcScreenCaptureAdapter::setCaptureContent(const ScreenCaptureContent &value)
{
    // Only the record changes here. A running capture takes the new region over with the next
    // applyCaptureFormat() or startPublish().
    if (!sameContent(value, content)) {
        content = value;
    }
}

void RtcScreenCaptureAdapter::updateCaptureScreen(const QPoint &position, const QSize &size)
{
    if (position == content.screenPosition && size == content.screenSize) {
        return;
    }
    content.screenPosition = position;
    content.screenSize = size;
    // Without a running capture the values are just kept in content, where start() finds them.
    if (capture && !stopped) {
        applyCaptureFormat();
    }
}

void RtcScreenCaptureAdapter::setSpeakerCapture(bool enable, bool second)
{
    if (capture) {
        capture->mixSpeakerSound(enable, second ? 1 : 0);
    }
}

void RtcScreenCaptureAdapter::applyScreenRegion()
{
    capture->setScreenRegion(content.screenPosition.x(), content.screenPosition.y(), content.screenSize.width(),
                             content.screenSize.height(), m_frameRate);
}
