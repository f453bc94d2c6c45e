#include "recording/qtmediaplayer.h"

#include <QDebug>
#include <QImage>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoProbe>
#include <QVideoWidget>

#include <dlfcn.h>

namespace {

// How long a loaded stream may stay without a length or a seek range before
// it is reported loaded all the same (a live stream never has them).
constexpr int settleWaitMs = 1500;

// How long a playing media may stand still before it is loaded again. Well
// under the view's own stall rule (about twenty position reports a second
// apart), so that a wedged pipeline is mended before the user is asked.
constexpr int progressWaitMs = 5000;

// The web engine in this process registers a GStreamer source of its own for
// http and https addresses ("webkitwebsrc") above the stock one. Qt
// Multimedia's pipeline then gets a source it cannot drive (it is no base
// source), and every document over http fails to load. Before each load the
// engine's source is put out of the running; it is looked up at run time,
// since GStreamer is loaded with the multimedia service and the engine may
// register its source at any time.
void keepWebEngineSourceOutOfPlayback()
{
    using RegistryGet = void *(*)();
    using LookupFeature = void *(*)(void *, const char *);
    using SetRank = void (*)(void *, unsigned);
    using Unref = void (*)(void *);
    const auto registryGet = reinterpret_cast<RegistryGet>(dlsym(RTLD_DEFAULT, "gst_registry_get"));
    const auto lookup = reinterpret_cast<LookupFeature>(dlsym(RTLD_DEFAULT, "gst_registry_lookup_feature"));
    const auto setRank = reinterpret_cast<SetRank>(dlsym(RTLD_DEFAULT, "gst_plugin_feature_set_rank"));
    const auto unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "gst_object_unref"));
    if (!registryGet || !lookup || !setRank || !unref) {
        return;
    }
    if (void *feature = lookup(registryGet(), "webkitwebsrc")) {
        setRank(feature, 0);
        unref(feature);
    }
}

} // namespace

QtMediaPlayer::QtMediaPlayer(QObject *parent)
    : MediaPlayer(parent)
{
    connect(&m_player, &QMediaPlayer::durationChanged, this, &MediaPlayer::signal_durationChanged);
    connect(&m_player, &QMediaPlayer::positionChanged, this, &QtMediaPlayer::onPositionChanged);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtMediaPlayer::onMediaStatusChanged);
    connect(&m_player, &QMediaPlayer::stateChanged, this, &QtMediaPlayer::onStateChanged);
    m_progressWatch.setSingleShot(true);
    m_progressWatch.setInterval(progressWaitMs);
    connect(&m_progressWatch, &QTimer::timeout, this, &QtMediaPlayer::onNoProgress);
    // The pipeline has settled once it knows whether and how far it can
    // seek; a stream that never tells is taken as loaded after the wait.
    connect(&m_player, &QMediaPlayer::seekableChanged, this, &QtMediaPlayer::reportLoadedOnceSettled);
    connect(&m_player, &QMediaPlayer::durationChanged, this, &QtMediaPlayer::reportLoadedOnceSettled);
    m_settleWait.setSingleShot(true);
    m_settleWait.setInterval(settleWaitMs);
    connect(&m_settleWait, &QTimer::timeout, this, &QtMediaPlayer::onSettleWaitOver);
    connect(&m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
            [this](QMediaPlayer::Error error) { emit signal_error(int(error), m_player.errorString()); });
}

QtMediaPlayer::~QtMediaPlayer()
{
    // The probe hands its control back to the player's service, which goes
    // with m_player before this object's children.
    delete m_probe.data();
    m_player.disconnect(this);
    m_player.stop();
    delete m_video.data();
}

void QtMediaPlayer::setCanvas(QWidget *canvas)
{
    if (canvas == m_canvas) {
        return;
    }
    delete m_video.data();
    m_canvas = canvas;
    if (!canvas) {
        m_player.setVideoOutput(static_cast<QVideoWidget *>(nullptr));
        return;
    }
    m_video = new QVideoWidget(canvas);
    if (!canvas->layout()) {
        auto *layout = new QVBoxLayout(canvas);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    canvas->layout()->addWidget(m_video);
    m_player.setVideoOutput(m_video.data());
}

void QtMediaPlayer::setCanvasVisible(bool visible)
{
    if (m_video) {
        m_video->setVisible(visible);
    }
}

void QtMediaPlayer::setCanvasActive(bool active)
{
    setCanvasVisible(active);
}

void QtMediaPlayer::setMute(bool muted)
{
    m_player.setMuted(muted);
}

void QtMediaPlayer::setPlaylistIndex(int index)
{
    endRecovery();
    m_index = index;
    loadCurrent();
}

void QtMediaPlayer::clearPlaylist()
{
    endRecovery();
    m_stallReloads = 0;
    m_silentLoad = false;
    m_awaitingLoad = false;
    m_playlist.clear();
    m_index = 0;
    m_loadedReported = false;
    m_mediaReady = false;
    m_settleWait.stop();
    m_player.setMedia(QMediaContent());
}

void QtMediaPlayer::addToPlaylist(const QStringList &fileNames)
{
    const bool wasEmpty = m_playlist.isEmpty();
    m_playlist += fileNames;
    if (wasEmpty) {
        loadCurrent();
    }
}

void QtMediaPlayer::loadCurrent()
{
    endRecovery();
    m_awaitingLoad = false;
    m_loadedReported = false;
    m_silentLoad = false;
    m_stallReloads = 0;
    m_reloadedThisLoad = false;
    m_mediaReady = false;
    m_settleWait.stop();
    const QString file = m_playlist.value(m_index);
    keepWebEngineSourceOutOfPlayback();
    m_player.setMedia(file.isEmpty() ? QMediaContent() : QMediaContent(QUrl::fromUserInput(file)));
}

void QtMediaPlayer::play()
{
    m_player.play();
}

void QtMediaPlayer::pause()
{
    endRecovery();
    m_player.pause();
}

void QtMediaPlayer::stop()
{
    endRecovery();
    m_player.stop();
}

void QtMediaPlayer::seek(qint64 ms)
{
    if (m_recovering) {
        // The media being loaded again starts where the user now asked.
        m_recoverPosition = ms;
        if (!m_loadedReported) {
            m_startPosition = ms;
        }
    }
    m_player.setPosition(ms);
}

void QtMediaPlayer::setStartPosition(qint64 ms)
{
    m_startPosition = ms;
}

qint64 QtMediaPlayer::position()
{
    return m_recovering ? m_recoverPosition : m_player.position();
}

qint64 QtMediaPlayer::duration()
{
    return m_player.duration();
}

void QtMediaPlayer::setNotifyInterval(int ms)
{
    m_player.setNotifyInterval(ms);
}

QString QtMediaPlayer::currentFile()
{
    return m_playlist.value(m_index);
}

QMediaPlayer::State QtMediaPlayer::state()
{
    return m_player.state();
}

void QtMediaPlayer::setVideoDataOutput(bool enabled, int format)
{
    delete m_probe.data();
    m_videoDataFormat = 0;
    if (!enabled) {
        return;
    }
    if (format != 4) {
        qWarning().noquote() << "QtMediaPlayer::setVideoDataOutput: no frames in format" << format;
        return;
    }
    // The probe sees each frame on its way to the video widget, which keeps
    // showing it; the back end hands the frames over on this thread.
    auto *probe = new QVideoProbe(this);
    if (!probe->setSource(&m_player)) {
        qWarning().noquote() << "QtMediaPlayer::setVideoDataOutput: the back end gives no frames";
        delete probe;
        return;
    }
    m_probe = probe;
    m_videoDataFormat = format;
    connect(probe, &QVideoProbe::videoFrameProbed, this, &QtMediaPlayer::onVideoFrame);
}

void QtMediaPlayer::onVideoFrame(const QVideoFrame &frame)
{
    QImage image = frame.image();
    if (image.isNull()) {
        return;
    }
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    // Receivers read width x 4-byte rows without padding.
    if (image.bytesPerLine() != image.width() * 4) {
        return;
    }
    emit signal_outputVideoData(reinterpret_cast<const char *>(image.constBits()), image.width(), image.height(),
                                m_videoDataFormat);
}

bool QtMediaPlayer::isType(const QString &type)
{
    return type.isEmpty() || type == name();
}

bool QtMediaPlayer::isMediaLoaded()
{
    switch (m_player.mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::StalledMedia:
    case QMediaPlayer::EndOfMedia:
        return true;
    default:
        return false;
    }
}

void QtMediaPlayer::reportLoadedOnceSettled()
{
    if (m_loadedReported || !m_mediaReady) {
        return;
    }
    if (!m_player.isSeekable() && m_player.duration() <= 0) {
        if (!m_settleWait.isActive()) {
            m_settleWait.start();
        }
        return;
    }
    reportLoaded();
}

void QtMediaPlayer::onSettleWaitOver()
{
    const QString file = m_playlist.value(m_index);
    if (m_reloadedThisLoad || file.isEmpty()) {
        reportLoaded();
        return;
    }
    // A pipeline that buffered its media but can tell neither its length nor
    // a seek range by now has wedged in its start (seen with media over
    // http, about one opening in twenty): it would report playing and never
    // move. One fresh pipeline per load, in the state asked of the old one.
    qWarning().noquote() << "QtMediaPlayer::onSettleWaitOver: no length and no seek range, loading again:" << file;
    m_reloadedThisLoad = true;
    m_mediaReady = false;
    const QMediaPlayer::State wanted = m_player.state();
    keepWebEngineSourceOutOfPlayback();
    m_player.setMedia(QMediaContent(QUrl::fromUserInput(file)));
    if (wanted == QMediaPlayer::PlayingState) {
        m_player.play();
    } else if (wanted == QMediaPlayer::PausedState) {
        m_player.pause();
    }
}

void QtMediaPlayer::reportLoaded()
{
    m_settleWait.stop();
    if (m_loadedReported) {
        return;
    }
    m_loadedReported = true;
    if (m_startPosition > 0) {
        m_player.setPosition(m_startPosition);
        m_startPosition = 0;
    }
    watchProgress();
    if (!m_silentLoad) {
        emit signal_loaded();
    }
}

void QtMediaPlayer::onStateChanged(QMediaPlayer::State newState)
{
    watchProgress();
    if (m_recovering) {
        return;
    }
    // Qt tells only the new state; the old one is the one reported last.
    const QMediaPlayer::State old = m_lastState;
    m_lastState = newState;
    emit signal_playStateChanged(newState, old);
}

void QtMediaPlayer::onPositionChanged(qint64 ms)
{
    if (m_recovering) {
        // The new pipeline starts at 0 before it can seek; the view sees
        // the media again once it stands where it stood.
        if (!m_loadedReported || ms < m_recoverPosition - 1000) {
            watchProgress();
            return;
        }
        endRecovery();
    }
    watchProgress();
    emit signal_positionChanged(ms);
}

void QtMediaPlayer::watchProgress()
{
    const bool watched = m_player.state() == QMediaPlayer::PlayingState && (m_loadedReported || m_recovering) &&
                         m_stallReloads <= maxStallReloads;
    if (!watched) {
        m_progressWatch.stop();
        m_watchedPosition = -1;
        return;
    }
    const qint64 position = m_player.position();
    if (position != m_watchedPosition || !m_progressWatch.isActive()) {
        if (m_stallReloads > 0 && !m_recovering && position - m_recoveredAt >= m_progressWatch.interval()) {
            // Played on for a while since the last mend: a later stall is a new one.
            m_stallReloads = 0;
        }
        m_watchedPosition = position;
        m_progressWatch.start();
    }
}

void QtMediaPlayer::onNoProgress()
{
    const QString file = m_playlist.value(m_index);
    if (m_player.state() != QMediaPlayer::PlayingState || file.isEmpty()) {
        return;
    }
    if (m_player.position() != m_watchedPosition) {
        watchProgress();
        return;
    }
    if (m_stallReloads >= maxStallReloads) {
        qWarning().noquote() << "QtMediaPlayer::onNoProgress: still not playing on from"
                             << (m_recovering ? m_recoverPosition : m_watchedPosition)
                             << "ms after loading again, giving up:" << file;
        // The dead pipeline stays out of the view's sight (its position is
        // 0) until the user's next command or load.
        m_stallReloads = maxStallReloads + 1;
        watchProgress();
        emit signal_error(QMediaPlayer::NetworkError, QStringLiteral("no progress while playing"));
        return;
    }
    // Playing without moving: a pipeline wedged after it started, or a
    // connection that stopped sending and that the pipeline waits on for ever.
    // A fresh load opens a new connection and starts where the media stood.
    ++m_stallReloads;
    const qint64 at = m_recovering ? m_recoverPosition : m_watchedPosition;
    qWarning().noquote() << "QtMediaPlayer::onNoProgress: playing at" << at << "ms without moving, loading again ("
                         << m_stallReloads << "of" << maxStallReloads << "):" << file;
    m_recovering = true;
    m_recoverPosition = at;
    m_startPosition = at;
    m_silentLoad = true;
    m_loadedReported = false;
    m_reloadedThisLoad = false;
    m_mediaReady = false;
    m_settleWait.stop();
    m_watchedPosition = -1;
    m_awaitingLoad = true;
    keepWebEngineSourceOutOfPlayback();
    m_player.setMedia(QMediaContent(QUrl::fromUserInput(file)));
    m_player.play();
    watchProgress();
}

void QtMediaPlayer::endRecovery()
{
    if (!m_recovering) {
        return;
    }
    m_recovering = false;
    m_recoveredAt = m_player.position();
    if (m_player.state() != m_lastState) {
        const QMediaPlayer::State old = m_lastState;
        m_lastState = m_player.state();
        emit signal_playStateChanged(m_lastState, old);
    }
}

void QtMediaPlayer::onMediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    if (m_awaitingLoad) {
        // The old pipeline's last statuses (loaded, with its length) come
        // while it is torn down; only the new load's count.
        if (status != QMediaPlayer::LoadingMedia) {
            return;
        }
        m_awaitingLoad = false;
    }
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        m_mediaReady = true;
        reportLoadedOnceSettled();
        break;
    case QMediaPlayer::EndOfMedia:
        emit signal_playEnd();
        break;
    case QMediaPlayer::InvalidMedia:
        // GStreamer reports some unplayable files only through the status.
        if (m_player.error() == QMediaPlayer::NoError) {
            emit signal_error(QMediaPlayer::FormatError, QStringLiteral("invalid media"));
        }
        break;
    default:
        break;
    }
}
