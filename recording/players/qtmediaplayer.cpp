#include "recording/players/qtmediaplayer.h"

#include "recording/players/audiooutputprobe.h"

#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QMediaPlaylist>
#include <QMetaEnum>
#include <QResizeEvent>
#include <QUrl>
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

// The UI string key of an engine error; the engine's own text for a media
// that is a play list.
QString errorKey(QMediaPlayer::Error error, const QString &engineText)
{
    switch (error) {
    case QMediaPlayer::ResourceError:
    case QMediaPlayer::NetworkError:
        return QStringLiteral("mediaNetworkError");
    case QMediaPlayer::FormatError:
    case QMediaPlayer::AccessDeniedError:
    case QMediaPlayer::ServiceMissingError:
        return QStringLiteral("mediaFileError");
    default:
        return engineText;
    }
}

} // namespace

QtMediaPlayer::QtMediaPlayer(QObject *parent)
    : MediaPlayer(parent)
    , m_playlist(std::make_unique<QMediaPlaylist>())
{
    // GStreamer's ALSA sink reports through the same library: asked before
    // the first pipeline, so that its messages stay off the terminal too.
    AudioOutputProbe::hasAudioOutput();
    m_player.setPlaylist(m_playlist.get());
    connect(&m_player, &QMediaPlayer::durationChanged, this, &QtMediaPlayer::onDurationChanged);
    connect(&m_player, &QMediaPlayer::positionChanged, this, &QtMediaPlayer::onPositionChanged);
    connect(&m_player, QOverload<>::of(&QMediaPlayer::metaDataChanged), this, &QtMediaPlayer::onMetaDataChanged);
    connect(&m_player, &QMediaPlayer::stateChanged, this, &QtMediaPlayer::onStateChanged);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtMediaPlayer::onStatusChanged);
    // GStreamer tells some failures (a connection lost while playing) only
    // through the error; it is reported like one found by a status.
    connect(&m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this, &QtMediaPlayer::checkError);
    // A new current entry is a new media: its own load, error and end.
    connect(m_playlist.get(), &QMediaPlaylist::currentIndexChanged, this, [this] {
        if (!m_reloading) {
            keepWebEngineSourceOutOfPlayback();
            forgetLoad();
        }
    });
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
}

QtMediaPlayer::~QtMediaPlayer()
{
    qInfo().noquote() << "QtMediaPlayer::~QtMediaPlayer()";
    // The probe hands its control back to the player's service, which goes
    // with m_player before this object's children.
    delete m_probe.data();
    m_player.disconnect(this);
    m_playlist->disconnect(this);
    m_player.stop();
    m_player.setVideoOutput(static_cast<QVideoWidget *>(nullptr));
    delete m_video.data();
}

void QtMediaPlayer::setCanvas(QWidget *canvas)
{
    if (canvas == m_canvas) {
        return;
    }
    if (m_canvas) {
        m_canvas->removeEventFilter(this);
    }
    m_canvas = canvas;
    if (canvas) {
        canvas->installEventFilter(this);
    }
    m_player.setVideoOutput(static_cast<QVideoWidget *>(nullptr));
    delete m_video.data();
    if (!canvas) {
        return;
    }
    m_video = new QVideoWidget(canvas);
    m_video->setGeometry(0, 0, canvas->width(), canvas->height());
    m_player.setVideoOutput(m_video.data());
    m_video->show();
}

bool QtMediaPlayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_canvas && event->type() == QEvent::Resize && m_video) {
        const QSize size = static_cast<QResizeEvent *>(event)->size();
        m_video->setGeometry(0, 0, size.width(), size.height());
    }
    return MediaPlayer::eventFilter(watched, event);
}

void QtMediaPlayer::setCanvasVisible(bool visible)
{
    if (m_canvas) {
        m_canvas->setVisible(visible);
    }
}

void QtMediaPlayer::setMute(bool muted)
{
    m_player.setMuted(muted);
}

void QtMediaPlayer::clearListFlags()
{
    m_errorReported = false;
    m_ended = false;
}

void QtMediaPlayer::setPlaylistIndex(int index)
{
    m_playlist->setCurrentIndex(index);
    clearListFlags();
}

void QtMediaPlayer::clearPlaylist()
{
    m_playlist->clear();
}

void QtMediaPlayer::addToPlaylist(const QStringList &fileNames)
{
    clearPlaylist();
    forgetLoad();
    keepWebEngineSourceOutOfPlayback();
    for (const QString &name : fileNames) {
        const QFileInfo file(name);
        if (file.exists()) {
            const QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
            if (file.suffix().toLower() == QLatin1String("m3u")) {
                m_playlist->load(url);
            } else {
                m_playlist->addMedia(url);
            }
        } else {
            const QUrl url = QUrl::fromUserInput(name);
            if (!url.isValid()) {
                continue;
            }
            m_playlist->addMedia(url);
        }
        clearListFlags();
    }
}

void QtMediaPlayer::play()
{
    m_player.play();
    m_ended = false;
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
    if (ms < 0) {
        return;
    }
    if (ms > m_duration) {
        qInfo().noquote().nospace() << "QtMediaPlayer::seek:m_duration less than position:"
                                    << "m_duration=" << m_duration << ", position=" << ms;
        ms = m_duration;
    }
    if (m_recovering) {
        // The media being loaded again starts where the user now asked.
        m_recoverPosition = ms;
        if (!m_loadedReported) {
            m_reloadPosition = ms;
        }
    }
    m_pendingSeek = ms;
    m_seekRetries = 0;
    emit signal_positionChanged(ms);
}

qint64 QtMediaPlayer::position()
{
    if (m_pendingSeek >= 0) {
        return m_pendingSeek;
    }
    if (m_ended) {
        return 0;
    }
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
    return m_playlist->currentMedia().request().url().toString();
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
    return m_player.mediaStatus() == QMediaPlayer::BufferedMedia;
}

void QtMediaPlayer::onDurationChanged(qint64 duration)
{
    qInfo().noquote() << "QtMediaPlayer::onDurationChanged:" << duration;
    if (duration >= 0 || m_positionSeen) {
        m_duration = duration;
        emit signal_durationChanged(duration);
    }
}

void QtMediaPlayer::onPositionChanged(qint64 ms)
{
    if (m_recovering) {
        // The new pipeline starts at 0 before it can seek; the view sees
        // the media again once it stands where it stood.
        if (!m_loadedReported || ms < m_recoverPosition - seekTolerance) {
            watchProgress();
            return;
        }
        endRecovery();
    }
    watchProgress();
    if (m_duration <= 0) {
        return;
    }
    if (ms > m_duration) {
        if (m_player.state() != QMediaPlayer::StoppedState) {
            m_player.stop();
        }
        return;
    }
    if (ms > 0) {
        if (m_pendingSeek < 0) {
            emit signal_positionChanged(ms);
        }
        m_positionSeen = true;
    }
    if (m_pendingSeek >= 0 && isMediaLoaded()) {
        if (qAbs(m_pendingSeek - ms) > seekTolerance && ++m_seekRetries <= maxSeekRetries) {
            m_player.setPosition(m_pendingSeek);
            return;
        }
        m_pendingSeek = -1;
        m_seekRetries = 0;
    }
}

void QtMediaPlayer::onStateChanged(QMediaPlayer::State newState)
{
    qInfo().noquote() << "QtMediaPlayer::onStateChanged:" << newState;
    watchProgress();
    if (m_recovering || newState == m_state) {
        return;
    }
    const QMediaPlayer::State old = m_state;
    m_state = newState;
    emit signal_playStateChanged(newState, old);
}

void QtMediaPlayer::onStatusChanged(QMediaPlayer::MediaStatus status)
{
    const QMetaObject &meta = QMediaPlayer::staticMetaObject;
    const QMetaEnum statuses = meta.enumerator(meta.indexOfEnumerator("MediaStatus"));
    qInfo().noquote() << "QtMediaPlayer::onStatusChanged:"
                      << QStringLiteral("QMediaPlayer::") + QLatin1String(statuses.valueToKey(status));
    if (m_awaitingLoad) {
        // The old pipeline's last statuses (loaded, with its length) come
        // while it is torn down; only the new load's count.
        if (status != QMediaPlayer::LoadingMedia) {
            return;
        }
        m_awaitingLoad = false;
    }
    switch (status) {
    case QMediaPlayer::UnknownMediaStatus:
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::InvalidMedia:
        checkError();
        break;
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        m_mediaReady = true;
        reportLoadedOnceSettled();
        break;
    case QMediaPlayer::EndOfMedia:
        playEnd();
        break;
    default:
        break;
    }
}

void QtMediaPlayer::checkError()
{
    if (m_errorReported) {
        return;
    }
    QMediaPlayer::Error error = m_player.error();
    QString text = m_player.errorString();
    qInfo().noquote().nospace() << "QtMediaPlayer::checkError:" << int(error) << ",msg=" << text;
    if (error == QMediaPlayer::NoError) {
        if (m_player.mediaStatus() == QMediaPlayer::InvalidMedia) {
            // GStreamer reports some unplayable files (a page under a media
            // name) only through the status, and tells the others' error
            // after it: a status without an error, still unexplained once
            // the engine's events are through, is a file error, never a
            // silent failure.
            QTimer::singleShot(0, this, [this] {
                if (!m_errorReported && m_player.error() == QMediaPlayer::NoError &&
                    m_player.mediaStatus() == QMediaPlayer::InvalidMedia) {
                    m_errorReported = true;
                    emit signal_error(int(QMediaPlayer::FormatError), errorKey(QMediaPlayer::FormatError, QString()));
                }
            });
        }
        return;
    }
    m_errorReported = true;
    emit signal_error(int(error), errorKey(error, text));
}

void QtMediaPlayer::playEnd()
{
    m_ended = true;
    if (!m_positionSeen) {
        return;
    }
    qInfo().noquote() << "QtMediaPlayer::playEnd";
    m_positionSeen = false;
    emit signal_playEnd();
}

void QtMediaPlayer::forgetLoad()
{
    endRecovery();
    m_awaitingLoad = false;
    m_loadedReported = false;
    m_silentLoad = false;
    m_stallReloads = 0;
    m_reloadedThisLoad = false;
    m_mediaReady = false;
    m_settleWait.stop();
    m_reloadPosition = 0;
}

// The current entry once more in a fresh pipeline, in the state asked of the
// old one.
void QtMediaPlayer::loadAgain()
{
    const QMediaPlayer::State wanted = m_player.state();
    keepWebEngineSourceOutOfPlayback();
    m_reloading = true;
    m_player.setPlaylist(m_playlist.get());
    m_reloading = false;
    if (wanted == QMediaPlayer::PlayingState) {
        m_player.play();
    } else if (wanted == QMediaPlayer::PausedState) {
        m_player.pause();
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
    const QString file = currentFile();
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
    loadAgain();
}

void QtMediaPlayer::reportLoaded()
{
    m_settleWait.stop();
    if (m_loadedReported) {
        return;
    }
    m_loadedReported = true;
    if (m_reloadPosition > 0) {
        m_player.setPosition(m_reloadPosition);
        m_reloadPosition = 0;
    }
    watchProgress();
    if (!m_silentLoad) {
        emit signal_loaded();
    }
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
    const QString file = currentFile();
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
        m_errorReported = true;
        emit signal_error(QMediaPlayer::NetworkError, errorKey(QMediaPlayer::NetworkError, QString()));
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
    m_reloadPosition = at;
    m_silentLoad = true;
    m_loadedReported = false;
    m_reloadedThisLoad = false;
    m_mediaReady = false;
    m_settleWait.stop();
    m_watchedPosition = -1;
    m_awaitingLoad = true;
    loadAgain();
    watchProgress();
}

void QtMediaPlayer::endRecovery()
{
    if (!m_recovering) {
        return;
    }
    m_recovering = false;
    m_recoveredAt = m_player.position();
    if (m_player.state() != m_state) {
        const QMediaPlayer::State old = m_state;
        m_state = m_player.state();
        emit signal_playStateChanged(m_state, old);
    }
}
