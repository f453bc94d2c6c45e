#include "recording/qtmediaplayer.h"

#include <QDebug>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <dlfcn.h>

namespace {

// How long a loaded stream may stay without a length or a seek range before
// it is reported loaded all the same (a live stream never has them).
constexpr int settleWaitMs = 1500;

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
    connect(&m_player, &QMediaPlayer::positionChanged, this, &MediaPlayer::signal_positionChanged);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtMediaPlayer::onMediaStatusChanged);
    connect(&m_player, &QMediaPlayer::stateChanged, this, [this](QMediaPlayer::State newState) {
        // Qt tells only the new state; the old one is the one reported last.
        const QMediaPlayer::State old = m_lastState;
        m_lastState = newState;
        emit signal_playStateChanged(newState, old);
    });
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
    m_index = index;
    loadCurrent();
}

void QtMediaPlayer::clearPlaylist()
{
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
    m_loadedReported = false;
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
    m_player.pause();
}

void QtMediaPlayer::stop()
{
    m_player.stop();
}

void QtMediaPlayer::seek(qint64 ms)
{
    m_player.setPosition(ms);
}

void QtMediaPlayer::setStartPosition(qint64 ms)
{
    m_startPosition = ms;
}

qint64 QtMediaPlayer::position()
{
    return m_player.position();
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
    emit signal_loaded();
}

void QtMediaPlayer::onMediaStatusChanged(QMediaPlayer::MediaStatus status)
{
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
