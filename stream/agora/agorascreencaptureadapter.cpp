/*
 * Turns a desktop rectangle, the system sound wish and the send switch into parameter texts for
 * the engine, and sets the context's local mutes to match. The flags stopped and sendStreamEnabled
 * gate the work: the capture begins in _startCaputerScreen, reached from start or enableSendStream
 * once both allow it. Values set before that are stored and applied there. Stopping and disabling
 * sending both end the capture and mute, but only stop also switches off local video and the
 * loopback.
 */
#include "stream/agora/agorascreencaptureadapter.h"

#include "stream/agora/agorastreamcontext.h"

#include <QDebug>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool sameContent(const ScreenCaptureContent &a, const ScreenCaptureContent &b)
{
    return a.screenPosition == b.screenPosition && a.screenSize == b.screenSize && a.screenIndex == b.screenIndex &&
           a.secondPosition == b.secondPosition && a.secondSize == b.secondSize && a.secondIndex == b.secondIndex;
}

} // namespace

AgoraScreenCaptureAdapter::AgoraScreenCaptureAdapter(AgoraStreamContext *context)
    : AgoraCaptureAdapter(context)
{}

AgoraScreenCaptureAdapter::~AgoraScreenCaptureAdapter()
{
    stop();
}

void AgoraScreenCaptureAdapter::setCaptureContent(const ScreenCaptureContent &value)
{
    if (sameContent(value, content)) {
        return;
    }
    IScreenCapture::setCaptureContent(value);
}

// The engine wants edges, not a size: position (100, 50) with size 800 x 600 gives top 50, left
// 100, bottom 650, right 900. The text has no braces, so it can stand alone or be placed inside
// the start text.
QString AgoraScreenCaptureAdapter::regionText() const
{
    const QPoint p = content.screenPosition;
    const QSize s = content.screenSize;
    return QStringLiteral("\"top\":%1,\"left\":%2,\"bottom\":%3,\"right\":%4")
        .arg(p.y())
        .arg(p.x())
        .arg(p.y() + s.height())
        .arg(p.x() + s.width());
}

void AgoraScreenCaptureAdapter::updateCaptureScreen(const QPoint &position, const QSize &size)
{
    if (position == content.screenPosition && size == content.screenSize) {
        return;
    }
    qInfo().noquote().nospace() << "AgoraScreenCaptureAdapter::updateCaptureScreen x:" << position.x()
                                << " y:" << position.y() << " w:" << size.width() << " h:" << size.height();
    // Stored before the stopped check, so a rectangle moved while nothing runs is used by the next
    // start.
    content.screenPosition = position;
    content.screenSize = size;
    if (stopped) {
        return;
    }
    if (agora::rtc::IRtcEngine *engine = context()->engine()) {
        const QByteArray region = (QLatin1Char('{') + regionText() + QLatin1Char('}')).toUtf8();
        engine->parameters()->setObject("che.video.update_screen_capture_region", region.constData());
    }
}

void AgoraScreenCaptureAdapter::setSpeakerCapture(bool enable, bool)
{
    if (enable == m_audioLoopback) {
        return;
    }
    m_audioLoopback = enable;
    // Before the start it is only a wish: the system sound must not go out
    // beside the camera. The start applies it.
    if (!stopped) {
        applyAudioLoopback(enable);
    }
}

// Muting the local audio would silence the system sound too. With loopback on and the microphone
// off, the audio therefore stays unmuted and only the recorded signal is muted. In the other cases
// the signal is open and the local mute follows audioEnabled.
void AgoraScreenCaptureAdapter::applyAudioLoopback(bool on)
{
    context()->setEngineParameters(QStringLiteral("{\"che.audio.loopback.recording\":%1}").arg(boolText(on)));
    if (on && !audioEnabled) {
        // The system sound goes out while the microphone's signal is silenced.
        context()->setEngineParameters(QStringLiteral("{\"che.audio.record.signal.mute\":true}"));
        context()->muteLocalAudio(false);
    } else {
        context()->setEngineParameters(QStringLiteral("{\"che.audio.record.signal.mute\":false}"));
        context()->muteLocalAudio(!audioEnabled);
    }
}

void AgoraScreenCaptureAdapter::enableAudio(bool on)
{
    AgoraCaptureAdapter::enableAudio(on);
    // Applied after the base call so that the mutes chosen for the loopback are the last ones set.
    if (m_audioLoopback && !stopped) {
        applyAudioLoopback(true);
    }
}

bool AgoraScreenCaptureAdapter::_startCaputerScreen()
{
    context()->muteLocalVideoStream(false);
    applyAudioLoopback(m_audioLoopback);
    agora::rtc::IRtcEngine *engine = context()->engine();
    const QByteArray value =
        QStringLiteral("{\"id\":0,\"captureFreq\":%1,%2}").arg(m_frameRate).arg(regionText()).toUtf8();
    // A missing engine counts as -1 and so takes the same error path as a refusal.
    const int result =
        engine ? engine->parameters()->setObject("che.video.start_screen_capture", value.constData()) : -1;
    qInfo().noquote() << "AgoraScreenCaptureAdapter::_startCaputerScreen ret:" + QString::number(result);
    if (result != 0) {
        emit signal_screenCaptureError(4, QStringLiteral("CaptureErrorCaptureFunctionFailed"));
    }
    return result == 0;
}

int AgoraScreenCaptureAdapter::stopEngineScreenCapture()
{
    agora::rtc::IRtcEngine *engine = context()->engine();
    return engine ? engine->parameters()->setBool("che.video.stop_screen_capture", true) : -1;
}

void AgoraScreenCaptureAdapter::start()
{
    qInfo() << "AgoraScreenCaptureAdapter::start()";
    if (!stopped) {
        return;
    }
    context()->enableLocalVideo(true);
    if (sendStreamEnabled) {
        const bool started = _startCaputerScreen();
        qInfo().noquote() << "--startCaptureScreen: ret=" + boolText(started);
    } else {
        context()->muteLocalAudio(true);
        context()->muteLocalVideoStream(true);
    }
    // Set even when the capture was refused: local video and the mutes have already been changed,
    // and stop undoes them only while this is false.
    stopped = false;
}

void AgoraScreenCaptureAdapter::stop()
{
    qInfo() << "AgoraScreenCaptureAdapter::stop";
    if (stopped) {
        return;
    }
    const int result = stopEngineScreenCapture();
    qInfo().noquote() << "--stoScreenCapture:ret=" + QString::number(result);
    context()->muteLocalAudio(true);
    context()->muteLocalVideoStream(true);
    context()->enableLocalVideo(false);
    // Only the engine's loopback is switched off; m_audioLoopback keeps the wish for the next
    // start.
    context()->setEngineParameters(QStringLiteral("{\"che.audio.loopback.recording\":false}"));
    context()->setEngineParameters(QStringLiteral("{\"che.audio.record.signal.mute\":false}"));
    stopped = true;
}

void AgoraScreenCaptureAdapter::resetDevices()
{
    // A running share keeps its devices and rectangle.
    if (!stopped) {
        return;
    }
    AgoraCaptureAdapter::resetDevices();
    resetCaptureContent();
}

void AgoraScreenCaptureAdapter::enableSendStream(bool on)
{
    qInfo().noquote() << "AgoraScreenCaptureAdapter::enableSendStream:" + boolText(on);
    if (on == sendStreamEnabled) {
        return;
    }
    sendStreamEnabled = on;
    // While stopped the flag is only stored; start reads it.
    if (stopped) {
        return;
    }
    if (on) {
        const bool started = _startCaputerScreen();
        qInfo().noquote() << "--startCaptureScreen:" + boolText(started);
    } else {
        // The adapter still runs, so local video and the loopback setting stay on, and enabling
        // again goes through _startCaputerScreen, which sets the mutes anew.
        context()->muteLocalAudio(true);
        stopEngineScreenCapture();
        context()->muteLocalVideoStream(true);
    }
}
