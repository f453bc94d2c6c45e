/*
 * Drives one library player, created in the constructor and released in the destructor; in
 * between, playStream and stopStream start and stop it and keep the playing flag. Library events
 * enter through RtcPlayerCallback, are emitted as signals of the adapter and end in onError or
 * onStatusChanged, which turn them into play-state reports.
 */
#include "stream/rtc/rtcplayeradapter.h"

#include "report/playstateholder.h"
#include "stream/rtc/rtcstreamcontext.h"

#include <QDebug>
#include <QEvent>
#include <QWidget>

namespace {

const QString kService = QStringLiteral("rtc");

} // namespace

RtcPlayerAdapter::RtcPlayerAdapter(RtcStreamContext *owner, int index, QObject *parent)
    : PlayerAdapter(parent)
    , context(owner)
    , slotIndex(index)
{
    // The callback emits on the library's threads; the slots run here.
    connect(this, &RtcPlayerAdapter::signal_error, this, &RtcPlayerAdapter::onError);
    connect(this, &RtcPlayerAdapter::signal_statuschanged, this, &RtcPlayerAdapter::onStatusChanged);
    // The result may be null, which is why the other methods test player before using it.
    player = VedraMediaSdk::CreateRtcPlayer(0, 0, 0, 0, 0);
    if (player) {
        callback = std::make_unique<RtcPlayerCallback>(this);
        player->setCallback(callback.get());
        player->setRenderMode(1);
        player->setStartupFlag(1);
    }
}

RtcPlayerAdapter::~RtcPlayerAdapter()
{
    stopStream();
    if (player) {
        player->release();
        player = nullptr;
    }
    callback.reset();
    // Told last, after the library player is gone. The QPointer is null when the context was
    // destroyed first.
    if (context) {
        context->playerDestroyed(this, slotIndex);
    }
}

void RtcPlayerAdapter::setStreamUrl(const QString &url, int types)
{
    if (url.isEmpty()) {
        return;
    }
    streamUrl = url;
    streamTypes = types;
    // The library gets the address only in doPlay, so a playing stream must be stopped and started
    // again. When not playing, the address just waits for playStream.
    if (player && playing) {
        player->stop();
        doPlay();
    }
}

void RtcPlayerAdapter::setVideoFrame(QWidget *frame)
{
    // A null frame is ignored, so the current one stays until another replaces it or it is
    // destroyed.
    if (!frame || frame == videoFrame) {
        return;
    }
    if (videoFrame) {
        videoFrame->removeEventFilter(this);
    }
    frame->installEventFilter(this);
    videoFrame = frame;
    if (player) {
        applyView();
    }
}

void RtcPlayerAdapter::playStream()
{
    if (!player || streamUrl.isEmpty() || playing) {
        return;
    }
    playing = true;
    doPlay();
    reportPlayState(QStringLiteral("start"), kService, streamUrl, 0);
}

void RtcPlayerAdapter::stopStream()
{
    // The playing flag is not tested, so a stop is reported on each call, the destructor's
    // included.
    if (player) {
        player->stop();
    }
    playing = false;
    reportPlayState(QStringLiteral("stop"), kService, streamUrl, 0);
}

void RtcPlayerAdapter::updateVideoGeometry()
{
    // internalWinId is 0 until the widget has a native window and, unlike winId, does not create
    // one, so a geometry update does not force it into being.
    if (videoFrame && player && videoFrame->internalWinId() != 0) {
        applyView();
    }
}

void RtcPlayerAdapter::setPlayMedia(int mask)
{
    PlayerAdapter::setPlayMedia(mask);
    if (!player) {
        return;
    }
    bool audio = false;
    bool video = false;
    mediaToPlay(audio, video);
    // The library takes mute flags, so the answers are inverted. Stream types 3 with mask 2 give
    // audio without video: muteVideo(true), muteAudio(false).
    player->muteVideo(!video);
    player->muteAudio(!audio);
}

void RtcPlayerAdapter::setViewMode(const int &mode)
{
    if (!player) {
        qWarning() << "error: player is null";
        return;
    }
    player->setRenderMode(mode != 0 ? 0 : 1);
}

int RtcPlayerAdapter::audioLevel()
{
    return player && playing ? player->getAudioLevel() : 0;
}

VedraMediaSdk::PlayerStatistics RtcPlayerAdapter::readStatistics()
{
    if (player && playing) {
        player->getStatistics(&statistics);
    } else {
        // Without this, the last figures of a stopped stream would be returned again.
        statistics = VedraMediaSdk::PlayerStatistics{};
    }
    return statistics;
}

void RtcPlayerAdapter::setVolume(int val)
{
    qDebug().noquote() << "RtcPlayerAdapter.setVolume:" + QString::number(val);
    if (player) {
        player->setVolume(val);
    }
}

void RtcPlayerAdapter::onError(int errorCode)
{
    // The callback already drops this code, but as a public slot this can also be called directly.
    if (errorCode == VedraMediaSdk::PlayDataFlowing) {
        return;
    }
    reportPlayState(QStringLiteral("error"), kService, streamUrl, errorCode);
}

void RtcPlayerAdapter::onStatusChanged(int statuscode)
{
    // PlayStarted produces two reports, "started" and then "update"; another status produces only
    // "update".
    if (statuscode == VedraMediaSdk::PlayStarted) {
        reportPlayState(QStringLiteral("started"), kService, streamUrl, statuscode);
    }
    reportPlayState(QStringLiteral("update"), kService, streamUrl, statuscode);
}

void RtcPlayerAdapter::doPlay()
{
    if (!player) {
        return;
    }
    statistics = VedraMediaSdk::PlayerStatistics{};
    player->setUrl(streamUrl.toUtf8().constData());
    player->play();
}

bool RtcPlayerAdapter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == videoFrame && event->type() == QEvent::Resize && player) {
        applyView();
    }
    return PlayerAdapter::eventFilter(watched, event);
}

// Callers make sure that both player and videoFrame are set. winId creates the native window if
// there is none yet.
void RtcPlayerAdapter::applyView()
{
    player->setView(uintptr_t(videoFrame->winId()), 0, 0, videoFrame->width(), videoFrame->height());
}

void RtcPlayerCallback::OnPlayError(int code)
{
    qDebug().noquote() << "RtcPlayerCallback::OnPlayError:" + QString::number(code);
    if (code != VedraMediaSdk::PlayDataFlowing) {
        emit m_adapter->signal_error(code);
    }
}

// Statuses are passed on unfiltered, unlike the errors above; the detail is dropped.
void RtcPlayerCallback::OnPlayStatus(int status, int detail)
{
    Q_UNUSED(detail)
    emit m_adapter->signal_statuschanged(status);
}
