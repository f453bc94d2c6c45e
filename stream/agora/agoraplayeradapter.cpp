/*
 * Shows and mutes one remote user by handing the engine a native window for the video and per-user
 * mute texts for both media. A non-empty stream id puts the player in the context's registry, and
 * bindRemoteUser later brings the engine's uid. Until that uid is non-zero, the frame, media mask
 * and play state are only stored. The engine is looked up again for each use, so calls after its
 * release do nothing to it.
 */
#include "stream/agora/agoraplayeradapter.h"

#include "report/playstateholder.h"
#include "stream/agora/agorastreamcontext.h"

#include <QWidget>

namespace {

const QString kAgora = QStringLiteral("agora");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AgoraPlayerAdapter::AgoraPlayerAdapter(AgoraStreamContext *context)
    : m_context(context)
{}

AgoraPlayerAdapter::~AgoraPlayerAdapter()
{
    stopStream();
    if (m_context) {
        m_context->unregisterPlayer(this);
    }
}

void *AgoraPlayerAdapter::nativeWindow() const
{
    return videoFrame ? reinterpret_cast<void *>(videoFrame->winId()) : nullptr;
}

void AgoraPlayerAdapter::setupRemoteView(int uid, void *window)
{
    agora::rtc::IRtcEngine *engine = m_context ? m_context->engine() : nullptr;
    if (!engine) {
        return;
    }
    agora::rtc::VideoCanvas canvas;
    canvas.view = window;
    // Screens keep their whole picture; cameras fill the frame.
    canvas.renderMode = (streamTypes & 4) ? 3 : 1;
    canvas.uid = agora::rtc::uid_t(uid);
    engine->setupRemoteVideo(canvas);
}

void AgoraPlayerAdapter::setStreamUrl(const QString &url, int types)
{
    if (url == streamUrl) {
        return;
    }
    if (m_context) {
        // Leaves the registry while streamUrl still holds the old id, then enters it again under
        // the new one.
        m_context->unregisterPlayer(this);
    }
    streamUrl = url;
    streamTypes = types;
    if (!url.isEmpty() && m_context) {
        m_context->registerPlayer(this);
    }
}

void AgoraPlayerAdapter::setVideoFrame(QWidget *frame)
{
    if (frame == videoFrame) {
        return;
    }
    videoFrame = frame;
    if (m_remoteUid != 0) {
        setupRemoteView(m_remoteUid, nativeWindow());
    }
}

void AgoraPlayerAdapter::setPlayMedia(int mask)
{
    playMedia = mask;
    if (m_remoteUid == 0) {
        return;
    }
    agora::rtc::IRtcEngine *engine = m_context ? m_context->engine() : nullptr;
    if (!engine) {
        return;
    }
    bool audio = false;
    bool video = false;
    mediaToPlay(audio, video);
    // The uid is held as int but is unsigned in the engine, so a stored -1 must be written as
    // 4294967295.
    const QString uid = QString::number(agora::rtc::uid_t(m_remoteUid));
    const QByteArray audioText = QStringLiteral("{\"uid\":%1,\"mute\":%2}").arg(uid, boolText(!audio)).toUtf8();
    const QByteArray videoText = QStringLiteral("{\"uid\":%1,\"mute\":%2}").arg(uid, boolText(!video)).toUtf8();
    // The texts state mutes, the inverse of what is to play: audio alone gives mute false here and
    // true for video.
    engine->parameters()->setObject("rtc.audio.mute_peer", audioText.constData());
    engine->parameters()->setObject("rtc.video.mute_peer", videoText.constData());
}

void AgoraPlayerAdapter::bindRemoteUser(int uid)
{
    m_remoteUid = uid;
    setPlayMedia(playMedia);
    // Both flags are needed to hold the window back: a player never played or paused is shown as
    // soon as its user is bound.
    if (m_playStopped && m_pauseMark) {
        return;
    }
    reportPlayState(QStringLiteral("start"), kAgora, streamUrl, 0);
    setupRemoteView(uid, nativeWindow());
}

void AgoraPlayerAdapter::playStream()
{
    m_playStopped = false;
    if (m_remoteUid == 0) {
        return;
    }
    setPlayMedia(playMedia);
    setupRemoteView(m_remoteUid, nativeWindow());
    reportPlayState(QStringLiteral("start"), kAgora, streamUrl, 0);
}

void AgoraPlayerAdapter::stopStream()
{
    m_playStopped = true;
    if (m_remoteUid != 0) {
        // A null window detaches the view, but m_remoteUid stays, so playStream can attach it
        // again without a new binding.
        setupRemoteView(m_remoteUid, nullptr);
    }
    reportPlayState(QStringLiteral("stop"), kAgora, streamUrl, 0);
}

void AgoraPlayerAdapter::pause(bool)
{
    if (!m_playStopped) {
        m_pauseMark = true;
    }
}
