/*
 * Turns the client's capture switches into calls on the Agora engine, made directly or through the
 * shared context. The audio, video, preview and send flags hold what is wanted, while stopped
 * decides whether a preview or send change reaches the engine at once. start() opens the capture
 * and applies the stored flags; stop() mutes, ends preview and capture, and keeps the flags for
 * the next start. Both report the publish state under the id from getPublishUrl(), which depends
 * on the object's type at that moment.
 */
#include "stream/agora/agoracaptureadapter.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "report/publishstateholder.h"
#include "report/streamstateregistry.h"
#include "stream/agora/agoracameracaptureadapter.h"
#include "stream/agora/agorascreencaptureadapter.h"
#include "stream/agora/agorastreamcontext.h"
#include "stream/streamsession.h"

#include <QDebug>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AgoraCaptureAdapter::AgoraCaptureAdapter(AgoraStreamContext *context)
    : m_context(context)
{
    if (StreamSession *session = StreamSession::current()) {
        // The signal tells only of later changes, so the present state is read first. Without a
        // session the flag keeps its inherited value and nothing is connected.
        sendStreamEnabled = session->isPublishing();
        // Virtual: a screen adapter's own switch receives it.
        connect(session, &StreamSession::signal_enableSendStream, this, &AgoraCaptureAdapter::enableSendStream);
    }
}

AgoraCaptureAdapter::~AgoraCaptureAdapter()
{
    // The derived adapters stop in their own destructors; this covers a plain one.
    AgoraCaptureAdapter::stop();
    m_context->forgetCaptureAdapter(this);
}

void AgoraCaptureAdapter::setDeviceId(const QString &videoDevice, const QString &audioDevice)
{
    if (videoDevice == videoDeviceId && audioDevice == audioDeviceId) {
        return;
    }
    videoDeviceId = videoDevice;
    audioDeviceId = audioDevice;
    m_context->updateCaptureDevices(this);
}

void AgoraCaptureAdapter::applyOutgoingMute()
{
    // With sending allowed, audio enabled and video disabled, audio goes out and video is muted.
    // With sending off both are muted, whatever the two flags say.
    if (sendStreamEnabled) {
        m_context->muteLocalAudio(!audioEnabled);
        m_context->muteLocalVideoStream(!videoEnabled);
    } else {
        m_context->muteLocalAudio(true);
        m_context->muteLocalVideoStream(true);
    }
}

void AgoraCaptureAdapter::enablePreview(bool on)
{
    if (on == previewEnabled) {
        return;
    }
    // The wish is recorded even while stopped or without an engine; start() looks at it again.
    previewEnabled = on;
    if (stopped) {
        return;
    }
    agora::rtc::IRtcEngine *engine = m_context->engine();
    if (!engine) {
        return;
    }
    if (!previewEnabled || !videoEnabled) {
        engine->stopPreview();
    } else {
        engine->startPreview();
        qInfo() << "IRtcEngine::startPreview";
    }
}

void AgoraCaptureAdapter::enableVideo(bool on)
{
    qInfo().noquote() << "AgoraCaptureAdapter::enableVideo:" + boolText(on);
    if (on == videoEnabled) {
        return;
    }
    videoEnabled = on;
    if (sendStreamEnabled) {
        m_context->muteLocalVideoStream(!videoEnabled);
        qInfo().noquote() << "RtcEngineParameters::muteLocalVideoStream:" + boolText(!videoEnabled);
    } else {
        m_context->muteLocalVideoStream(true);
        qInfo() << "RtcEngineParameters::muteLocalVideoStream:true";
    }
    // Stops a running preview with the video while keeping the wish for one.
    const bool wanted = previewEnabled;
    enablePreview(videoEnabled && previewEnabled);
    previewEnabled = wanted;
    m_context->enableLocalVideo(videoEnabled);
    qInfo().noquote() << "RtcEngineParameters::enableLocalVideo:" + boolText(videoEnabled);
}

void AgoraCaptureAdapter::enableAudio(bool on)
{
    qInfo().noquote() << "AgoraCaptureAdapter::enableAudio:" + boolText(on);
    if (on == audioEnabled) {
        return;
    }
    audioEnabled = on;
    // While sending is off the audio stays muted and only the flag changes; enableSendStream(true)
    // later applies it on a running adapter.
    m_context->muteLocalAudio(sendStreamEnabled ? !audioEnabled : true);
}

void AgoraCaptureAdapter::enableSendStream(bool on)
{
    qInfo().noquote() << "AgoraCaptureAdapter::enableSendStream:" + boolText(on);
    if (on == sendStreamEnabled) {
        return;
    }
    sendStreamEnabled = on;
    // A stopped adapter only remembers the switch; start() applies it through applyOutgoingMute().
    if (stopped) {
        return;
    }
    applyOutgoingMute();
}

void AgoraCaptureAdapter::start()
{
    qInfo() << "AgoraCaptureAdapter::start";
    if (!stopped) {
        return;
    }
    // Cleared before the preview is handled below, because enablePreview() leaves the engine alone
    // while this flag is set.
    stopped = false;
    if (agora::rtc::IRtcEngine *engine = m_context->engine()) {
        engine->enableVideo();
    }
    m_context->enableLocalVideo(videoEnabled);
    applyOutgoingMute();
    m_context->setEngineParameters(QStringLiteral("{\"che.audio.loopback.recording\":false}"));
    if (previewEnabled) {
        // enablePreview() returns when the value does not change. Dropping the flag first makes
        // the call count as a change, so a preview asked for while stopped really starts.
        previewEnabled = false;
        enablePreview(true);
    }
    if (auto publishState = StreamStateRegistry::instance()->publishHolder(QStringLiteral("agora"), getPublishUrl())) {
        publishState->startPublish();
    }
}

void AgoraCaptureAdapter::stop()
{
    qInfo() << "AgoraCaptureAdapter::stop";
    if (stopped) {
        return;
    }
    m_context->muteLocalAudio(true);
    m_context->muteLocalVideoStream(true);
    // enablePreview(false) also clears the wish, so it is put back for the next start(). The call
    // must come before stopped is set, or the engine's preview would keep running.
    const bool wanted = previewEnabled;
    enablePreview(false);
    previewEnabled = wanted;
    m_context->enableLocalVideo(false);
    stopped = true;
    if (auto publishState = StreamStateRegistry::instance()->publishHolder(QStringLiteral("agora"), getPublishUrl())) {
        publishState->stopPublish();
    }
}

void AgoraCaptureAdapter::resetDevices()
{
    if (!stopped) {
        return;
    }
    CaptureAdapter::resetDevices();
    sendStreamEnabled = false;
}

QString AgoraCaptureAdapter::getPublishUrl()
{
    const ClientContext *client = ClientContext::instance();
    const ClassController *controller = client ? client->classController() : nullptr;
    if (!controller) {
        return QString();
    }
    // The casts see the object's current type. Once the base destructor runs, the derived part is
    // gone, both casts fail and the id is empty, so a stop there could not name the stream.
    if (qobject_cast<AgoraCameraCaptureAdapter *>(this)) {
        return controller->cameraStreamId();
    }
    if (qobject_cast<AgoraScreenCaptureAdapter *>(this)) {
        return controller->screenStreamId();
    }
    return QString();
}
