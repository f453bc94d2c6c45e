/*
 * Plays remote streams on SDK channels and keeps each picture bound to a native window. Changing
 * the stream, starting playback and the retry timer all lead to doPlay; the SDK's answers return
 * through onPlayStateUpdated, which turns them into signals and reports and may schedule the next
 * doPlay. ZegoPlayerAdapterEx stores the same settings without a channel and copies them into a
 * borrowed ZegoPlayerAdapter when it starts to play.
 */
#include "stream/zego/zegoplayeradapter.h"

#include "platform/zego/zegoavkit.h"
#include "report/playstateholder.h"
#include "stream/streamcontextsignal.h"
#include "stream/zego/zegosignalobject.h"
#include "stream/zego/zegostreamcontext.h"

#include <QDebug>
#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace {

const QString service = QStringLiteral("zego");

} // namespace

ZegoPlayerAdapter::ZegoPlayerAdapter(ZegoStreamContext *owner, int channel)
    : context(owner)
    , channelIndex(channel)
{
    if (owner) {
        connect(owner->signalObject(), &ZegoSignalObject::signal_playStateUpdated, this,
                &ZegoPlayerAdapter::onPlayStateUpdated);
    }
}

ZegoPlayerAdapter::~ZegoPlayerAdapter()
{
    // Playback ends before the slot goes back, so the channel is not offered to another player
    // while this stream still runs on it.
    stopStream();
    if (videoFrame) {
        videoFrame->removeEventFilter(this);
    }
    if (context) {
        context->releasePlayerSlot(channelIndex);
    }
}

void ZegoPlayerAdapter::setStreamUrl(const QString &url, int types)
{
    if (url == streamUrl && types == streamTypes) {
        return;
    }
    const QString old = streamUrl;
    streamUrl = url;
    streamTypes = types;
    // A stopped player only remembers the stream; playStream() starts it later.
    if (playStopped) {
        return;
    }
    // streamUrl already holds the new id, so the old one is stopped by its saved copy. That also
    // clears streamPlaying, which keeps doPlay from stopping the new id first. Going from "a" to
    // "b" stops "a" and plays "b"; a change of types alone stops and replays the same id.
    if (!old.isEmpty()) {
        stopPlayStream(old);
    }
    if (!url.isEmpty()) {
        doPlay();
    }
}

void ZegoPlayerAdapter::setVideoFrame(QWidget *frame)
{
    if (frame == videoFrame) {
        return;
    }
    if (videoFrame) {
        videoFrame->removeEventFilter(this);
    }
    videoFrame = frame;
    if (!frame) {
        ZEGO::AV::SetView(nullptr, channelIndex);
        return;
    }
    // A widget without the "painted" property is bound at once. Only a property that is present
    // and false delays the binding, which eventFilter then completes.
    const QVariant painted = frame->property("painted");
    if (!painted.isValid() || painted.toBool()) {
        applyViewMode();
        ZEGO::AV::SetView(nullptr, channelIndex);
        ZEGO::AV::SetView(reinterpret_cast<void *>(frame->winId()), channelIndex);
        return;
    }
    qDebug() << "ZegoPlayerAdapter::setVideoFrame: video canvas is not painted, delay SetView";
    ZEGO::AV::SetView(nullptr, channelIndex);
    frame->installEventFilter(this);
}

void ZegoPlayerAdapter::playStream()
{
    if (!playStopped) {
        return;
    }
    // Cleared first, because doPlay returns at once while the player is stopped.
    playStopped = false;
    if (!streamUrl.isEmpty()) {
        doPlay();
    }
}

void ZegoPlayerAdapter::stopStream()
{
    if (playStopped) {
        return;
    }
    if (!streamUrl.isEmpty()) {
        stopPlayStream(streamUrl);
        // Bit 4 of the types marks a stream with a separate sound stream: types 5 on "s1" also
        // stops "audio_s1", types 3 does not.
        if ((streamTypes & 4) && context) {
            context->stopAudioPlayerFor(QStringLiteral("audio_%1").arg(streamUrl));
        }
        reportPlayState(QStringLiteral("stop"), service, streamUrl, 0);
    }
    playStopped = true;
}

void ZegoPlayerAdapter::pause(bool paused)
{
    if (paused) {
        stopStream();
    } else {
        playStream();
    }
}

void ZegoPlayerAdapter::setPlayMedia(int mask)
{
    PlayerAdapter::setPlayMedia(mask);
    bool audio = true;
    bool video = true;
    mediaToPlay(audio, video);
    ZEGO::AV::ActivateAudioPlayStream(channelIndex, audio);
    ZEGO::AV::ActivateVideoPlayStream(channelIndex, video, -1);
}

void ZegoPlayerAdapter::setViewMode(const int &mode)
{
    if (mode == viewMode) {
        return;
    }
    viewMode = mode;
    applyViewMode();
}

void ZegoPlayerAdapter::applyViewMode()
{
    // The two numberings are crossed: mode 1 becomes SDK mode 0 and mode 0 becomes SDK mode 1.
    // Another value leaves the SDK's mode as it was.
    if (viewMode == 1) {
        ZEGO::AV::SetViewMode(0, channelIndex);
    } else if (viewMode == 0) {
        ZEGO::AV::SetViewMode(1, channelIndex);
    }
}

void ZegoPlayerAdapter::doPlay()
{
    if (playStopped || streamUrl.isEmpty()) {
        return;
    }
    if (streamPlaying) {
        const QByteArray old = streamUrl.toUtf8();
        ZEGO::AV::StopPlayStream(old.constData());
        streamPlaying = false;
    }
    // Sets the channel's audio and video switches from the stored mask again before each play
    // request.
    setPlayMedia(playMedia);
    reportPlayState(QStringLiteral("start"), service, streamUrl, 0);
    const QByteArray id = streamUrl.toUtf8();
    ZEGO::AV::PlayStream(id.constData(), channelIndex, nullptr);
    streamPlaying = true;
}

void ZegoPlayerAdapter::stopPlayStream(const QString &id)
{
    const QByteArray bytes = id.toUtf8();
    ZEGO::AV::StopPlayStream(bytes.constData());
    streamPlaying = false;
}

void ZegoPlayerAdapter::onPlayStateUpdated(const QString &channelId, const QString &streamId, int state)
{
    // The signal is shared by the context's players, so the stream id picks out this one's
    // updates. Updates that arrive after stopStream() are dropped.
    if (playStopped || streamId != streamUrl) {
        return;
    }
    if (state == 0) {
        emit StreamContextSignal::instance()->signal_firstVideoFrameDecoded(streamId);
        emit signal_playerStart(this);
        reportPlayState(QStringLiteral("started"), service, streamId, 0);
    } else {
        // Every state but 0 counts as a stop for the holders, including those retried below, so
        // they may see a stop followed by a new start.
        emit signal_playerStop(this);
    }
    // These states need no further step. State 3 is reported as an error and ends there; another
    // value, such as 5, is reported as "update" and replayed after a second.
    if (state == 0 || state == 1 || state == 197619) {
        return;
    }
    if (state == 3) {
        reportPlayState(QStringLiteral("error"), service, streamId, 3);
        return;
    }
    qDebug().noquote() << QStringLiteral("ZegoPlayerAdapter::onPlayStateUpdated(replay): channelId=%1, streamId=%2, "
                                         "state=%3")
                              .arg(channelId, streamId, QString::number(state));
    reportPlayState(QStringLiteral("update"), service, streamId, state);
    // The timer dies with this object. doPlay checks playStopped again when it fires and plays
    // whatever streamUrl holds by then.
    QTimer::singleShot(1000, this, &ZegoPlayerAdapter::doPlay);
}

bool ZegoPlayerAdapter::eventFilter(QObject *watched, QEvent *event)
{
    if (!videoFrame || watched != videoFrame.data()) {
        return PlayerAdapter::eventFilter(watched, event);
    }
    if (event->type() == QEvent::DynamicPropertyChange) {
        auto *change = static_cast<QDynamicPropertyChangeEvent *>(event);
        // bindView sets a "winId" property on the same widget, which sends another property event
        // through this filter; the name check keeps that from binding again.
        if (change->propertyName() == "painted" && videoFrame->property("painted").toBool()) {
            qDebug() << "ZegoPlayerAdapter::eventFilter: video canvas is painted, call SetView";
            bindView(videoFrame);
            return true;
        }
    } else if (event->type() == QEvent::WinIdChange) {
        // The old window handle is no longer valid, so the view is bound to the new one. Returning
        // false lets the widget handle the event too.
        qDebug() << "ZegoPlayerAdapter::eventFilter: video canvas winId changed";
        bindView(videoFrame);
        return false;
    }
    return PlayerAdapter::eventFilter(watched, event);
}

void ZegoPlayerAdapter::bindView(QWidget *widget)
{
    applyViewMode();
    ZEGO::AV::SetView(nullptr, channelIndex);
    const WId id = widget->winId();
    widget->setProperty("winId", QVariant::fromValue<qulonglong>(id));
    ZEGO::AV::SetView(reinterpret_cast<void *>(id), channelIndex);
}

ZegoPlayerAdapterEx::ZegoPlayerAdapterEx(ZegoStreamContext *owner)
    : context(owner)
{}

ZegoPlayerAdapterEx::~ZegoPlayerAdapterEx()
{
    stopStream();
}

void ZegoPlayerAdapterEx::setStreamUrl(const QString &url, int types)
{
    if (url == streamUrl && types == streamTypes) {
        return;
    }
    // Kept even without a borrowed player, since playStream() copies the stored settings into the
    // one it gets.
    streamUrl = url;
    streamTypes = types;
    if (inner) {
        inner->setStreamUrl(url, types);
    }
}

void ZegoPlayerAdapterEx::setVideoFrame(QWidget *frame)
{
    if (frame == videoFrame) {
        return;
    }
    videoFrame = frame;
    if (inner) {
        inner->setVideoFrame(frame);
    }
}

void ZegoPlayerAdapterEx::setViewMode(const int &mode)
{
    if (mode == viewMode) {
        return;
    }
    viewMode = mode;
    if (inner) {
        inner->setViewMode(mode);
    }
}

void ZegoPlayerAdapterEx::setPlayMedia(int mask)
{
    PlayerAdapter::setPlayMedia(mask);
    if (inner) {
        inner->setPlayMedia(mask);
    }
}

void ZegoPlayerAdapterEx::playStream()
{
    if (inner) {
        if (!inner->isPlaying()) {
            inner->playStream();
        }
        return;
    }
    if (streamUrl.isEmpty() || !context) {
        return;
    }
    inner = context->allocatePlayer();
    // Without a player the seat stays idle, and a later playStream() asks again.
    if (!inner) {
        return;
    }
    qDebug().noquote() << "ZegoPlayerAdapterEx::playStream:" << streamUrl << " on index:" << inner->channel();
    // The holders know this seat, not the channel it borrowed.
    connect(inner, &PlayerAdapter::signal_playerStart, this, [this] { emit signal_playerStart(this); });
    connect(inner, &PlayerAdapter::signal_playerStop, this, [this] { emit signal_playerStop(this); });
    // The borrowed player is still stopped, so this only stores the stream and nothing plays
    // before the rest is set. The view mode precedes the frame because binding the frame applies
    // it.
    inner->setStreamUrl(streamUrl, streamTypes);
    inner->setViewMode(viewMode);
    inner->setVideoFrame(videoFrame);
    inner->setPlayMedia(playMedia);
    inner->playStream();
}

void ZegoPlayerAdapterEx::stopStream()
{
    if (!inner) {
        return;
    }
    inner->stopStream();
    // The player's destructor returns its slot to the context, which frees the channel for another
    // seat.
    delete inner.data();
    inner = nullptr;
}

void ZegoPlayerAdapterEx::pause(bool paused)
{
    // Pausing gives the channel up, so resuming may land on a different one or, if none is to be
    // had, not play.
    if (paused) {
        stopStream();
    } else {
        playStream();
    }
}

bool ZegoPlayerAdapterEx::isPlaying()
{
    return inner && inner->isPlaying();
}

int ZegoPlayerAdapterEx::channel() const
{
    return inner ? inner->channel() : -1;
}
