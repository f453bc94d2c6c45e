/*
 * Plays the first entry of a list through the SDK's media player engine, fetching remote media
 * into a local folder before it can be played. addToPlaylist() settles which local file to use, at
 * once or when a download reports back, and play() then starts or resumes it. Engine callbacks are
 * re-emitted as signals of the player, whose slots keep duration, position and state on the
 * player's own thread. A list serial keeps results of an abandoned download from touching a newer
 * list.
 */
#include "recording/players/zegomediaplayer.h"

#include "business/bigfiledownloader.h"
#include "business/lessoncoursewaredownloader.h"
#include "foundation/fileutils.h"
#include "foundation/md5.h"
#include "recording/players/audiooutputprobe.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimerEvent>

// The callbacks do nothing but emit: the player's automatic connections turn a call from an SDK
// thread into a queued slot call, so the player's fields are not touched from here.
void ZegoMediaPlayerEventCallback::OnPlayStart()
{
    emit m_player->signal_corePlayStart();
}

void ZegoMediaPlayerEventCallback::OnPlayError(int code)
{
    emit m_player->signal_corePlayError(code);
}

void ZegoMediaPlayerEventCallback::OnPlayEnd()
{
    emit m_player->signal_corePlayEnd();
}

void ZegoMediaPlayerEventCallback::OnSeekComplete(int code, long timestampMs)
{
    emit m_player->signal_corePlaySeekFinished(code, timestampMs);
}

// Shares the signal of a natural end, so a reported stop also runs onCorePlayEnd().
void ZegoMediaPlayerEventCallback::OnPlayStop()
{
    emit m_player->signal_corePlayEnd();
}

namespace {

// Whatever fails this test is taken as a local path by addToPlaylist().
bool isRemote(const QString &name)
{
    return name.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The names of a URL's media in the folder, "" or "s_" before the key: MP3
// when the URL ends so in any letter case, else MP4.
QString mediaPath(const QString &folder, const QString &prefix, const QString &url)
{
    // Looks at the end of the whole URL, query included: "a.MP3" gives mp3, "a.mp3?x=1" gives mp4.
    const bool mp3 = url.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive);
    // One arg() call with four values replaces them in a single pass, so a percent sign in the
    // folder name is not taken for a placeholder.
    return QStringLiteral("%1/%2%3.%4")
        .arg(folder, prefix, utility::md5Hex(url), mp3 ? QStringLiteral("mp3") : QStringLiteral("mp4"));
}

// The path a link file names, when that file exists.
QString linkedFile(const QString &linkPath)
{
    QFile link(linkPath);
    if (!link.exists() || !link.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QString();
    }
    // Trimming drops the line end that a text file usually carries, which would otherwise make the
    // path name no file. An empty result sends the caller on to the cached copy or a download.
    const QString path = QString::fromUtf8(link.readAll()).trimmed();
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

} // namespace

ZegoMediaPlayer::ZegoMediaPlayer(QObject *parent)
    : MediaPlayer(parent)
{
    // The engine's sound goes through libasound too: its errors stay off the
    // terminal.
    AudioOutputProbe::hasAudioOutput();
    // May be null, hence the checks of m_engine before each use; the player then still manages its
    // list and downloads but plays nothing.
    m_engine = ZEGO::MEDIAPLAYER::GetMediaPlayer(AVE::IMediaPlayer::TYPE_AUX);
    if (m_engine) {
        m_eventCallback = new ZegoMediaPlayerEventCallback(this);
        m_engine->SetEventCallback(m_eventCallback);
    }
    connect(this, &ZegoMediaPlayer::signal_corePlayStart, this, &ZegoMediaPlayer::onCorePlayStart);
    connect(this, &ZegoMediaPlayer::signal_corePlayEnd, this, &ZegoMediaPlayer::onCorePlayEnd);
    connect(this, &ZegoMediaPlayer::signal_corePlayError, this, &ZegoMediaPlayer::onCorePlayError);
    connect(this, &ZegoMediaPlayer::signal_corePlaySeekFinished, this, &ZegoMediaPlayer::onCorePlayFinished);
}

ZegoMediaPlayer::~ZegoMediaPlayer()
{
    if (m_engine) {
        m_engine->Stop();
        // Both return only once no call into this player runs on the SDK's threads.
        m_engine->SetEventCallback(nullptr);
        m_engine->SetVideoPlayCallback(nullptr, 4);
    }
    // Deleted only after the engine has let go of it above, since the engine holds the bare
    // pointer. Deleting null, when there was no engine, does nothing.
    delete m_eventCallback;
    if (m_positionTimer) {
        killTimer(m_positionTimer);
    }
    releaseDownloader();
}

void ZegoMediaPlayer::setCanvas(QWidget *canvas)
{
    qInfo().noquote() << "ZegoMediaPlayer::setCanvas(QWidget *canvas): " << canvas;
    if (canvas == m_canvas) {
        return;
    }
    m_canvas = canvas;
    if (m_engine) {
        // winId() makes Qt create a native window if the canvas has none yet. A null canvas takes
        // the view away from the engine.
        m_engine->SetView(canvas ? reinterpret_cast<void *>(canvas->winId()) : nullptr);
    }
}

void ZegoMediaPlayer::setCanvasVisible(bool visible)
{
    if (m_canvas) {
        m_canvas->setVisible(visible);
    }
}

void ZegoMediaPlayer::setMute(bool muted)
{
    if (m_engine) {
        // Muting goes through the volume, so unmuting sets full volume rather than an earlier
        // value.
        m_engine->SetVolume(muted ? 0 : 100);
    }
}

// Starts the entry at once, without waiting for play(). An empty entry only clears the current
// file.
void ZegoMediaPlayer::setPlaylistIndex(int index)
{
    m_playlist.setCurrentIndex(index);
    openFile(m_playlist.currentMedia());
}

void ZegoMediaPlayer::clearPlaylist()
{
    // The download of the list that goes has nothing more to deliver.
    ++m_listSerial;
    releaseDownloader();
    m_playlist.clear();
    m_currentFile.clear();
}

// Replaces the list and uses only the first name. The sources are tried from cheapest to dearest:
// a local file, the file a link names, a finished earlier download, then a download. In all but
// the last case the list is ready on return; otherwise readiness comes with
// signal_mediaDownloaded.
void ZegoMediaPlayer::addToPlaylist(const QStringList &fileNames)
{
    qInfo().noquote() << "ZegoMediaPlayer::addToPlaylist(const QStringList &fileNames): " << fileNames;
    clearPlaylist();
    if (fileNames.isEmpty()) {
        m_mediaReady = true;
        return;
    }
    m_mediaReady = false;
    const QString name = fileNames.first();
    if (!isRemote(name)) {
        // A missing local file leaves the list empty but still marked ready; play() then returns
        // because there is no current file.
        if (QFileInfo(name).isFile()) {
            m_playlist.addMedia(name);
        }
        takeFirstEntry();
        return;
    }
    QString folder;
    if (!ensureAppDataSubDir(QStringLiteral("media"), folder)) {
        qWarning().noquote() << "ZegoMediaPlayer::addToPlaylist: no media folder";
        emit signal_mediaDownloadError(2, QStringLiteral("no media folder"));
        return;
    }
    const QString linked = linkedFile(QStringLiteral("%1/%2.link").arg(folder, utility::md5Hex(name)));
    if (!linked.isEmpty()) {
        m_playlist.addMedia(linked);
        takeFirstEntry();
        return;
    }
    const QString target = mediaPath(folder, QString(), name);
    const QString finished = mediaPath(folder, QStringLiteral("s_"), name);
    // The "s_" name is given in onFileDownloaded() only after a download has succeeded, so its
    // presence marks a complete file.
    if (QFileInfo(finished).isFile()) {
        m_playlist.addMedia(finished);
        takeFirstEntry();
        return;
    }

    // A file under the plain name is a download not yet finished. When the courseware downloader
    // is fetching this very URL, its downloader is joined instead of writing the same file twice.
    BigFileDownloader *shared = nullptr;
    if (QFileInfo::exists(target)) {
        LessonCoursewareDownloader *courseware = LessonCoursewareDownloader::instance();
        if (courseware->downloadingUrl() == name) {
            shared = courseware->currentDownloader();
        } else {
            // Left over from another download: this one starts afresh.
            QFile::remove(target);
        }
    }
    BigFileDownloader *downloader = shared ? shared : new BigFileDownloader(name, target, this);
    // The downloader emits on its worker thread: a result may already wait
    // in this thread's queue when a later list releases it.
    const quint64 serial = m_listSerial;
    connect(
        downloader, &BigFileDownloader::signal_downloaded, this,
        [this, serial](const QString &path) {
            if (serial == m_listSerial) {
                onFileDownloaded(path);
            }
        },
        Qt::QueuedConnection);
    connect(
        downloader, &BigFileDownloader::signal_downloadError, this,
        [this, serial](int error, const QString &text) {
            if (serial == m_listSerial) {
                onFileDownloadError(error, text);
            }
        },
        Qt::QueuedConnection);
    m_downloader = downloader;
    m_downloaderShared = shared != nullptr;
    // Started only after both connections are made, so that no result is missed. A shared
    // downloader is already running.
    if (!shared) {
        downloader->start();
    }
    emit signal_downloadingMedia();
}

void ZegoMediaPlayer::takeFirstEntry()
{
    // With an empty list the current file stays as it is, which is empty after clearPlaylist().
    if (m_playlist.count() > 0) {
        m_playlist.setCurrentIndex(0);
        m_currentFile = m_playlist.currentMedia();
    }
    m_mediaReady = true;
}

void ZegoMediaPlayer::play()
{
    qInfo().noquote() << "ZegoMediaPlayer::play(): " << m_currentFile;
    if (m_currentFile.isEmpty() || m_state == QMediaPlayer::PlayingState || !m_engine) {
        return;
    }
    // From stopped the file is opened anew; from paused the engine resumes where it was. The state
    // changes right away, while the duration only becomes known in onCorePlayStart().
    if (m_state == QMediaPlayer::StoppedState) {
        openFile(m_currentFile);
    } else {
        m_engine->Resume();
    }
    setState(QMediaPlayer::PlayingState);
}

void ZegoMediaPlayer::pause()
{
    qInfo().noquote() << "ZegoMediaPlayer::pause()";
    if (m_state != QMediaPlayer::PlayingState || !m_engine) {
        return;
    }
    m_engine->Pause();
    setState(QMediaPlayer::PausedState);
}

void ZegoMediaPlayer::stop()
{
    qInfo().noquote() << "ZegoMediaPlayer::stop()";
    if (m_state == QMediaPlayer::StoppedState || !m_engine) {
        return;
    }
    m_engine->Stop();
    // Must come before reset(), which sets the state silently: the other way round setState()
    // would see no change and send no signal.
    setState(QMediaPlayer::StoppedState);
    reset();
}

void ZegoMediaPlayer::seek(qint64 ms)
{
    // The position is passed on without limits. The engine's answer comes later and is only
    // logged, in onCorePlayFinished().
    if (m_engine) {
        m_engine->SeekTo(static_cast<long>(ms));
    }
}

void ZegoMediaPlayer::setStartPosition(qint64 ms)
{
    qint64 position = ms;
    // With a duration of 60000, a start of 75000 becomes 60000 and one of -5 becomes 0. While the
    // duration is still 0, meaning unknown, there is no upper limit. The value is used at the next
    // load and cleared by reset().
    if (m_duration > 0 && m_duration < position) {
        position = m_duration;
    }
    m_startPosition = static_cast<int>(qMax<qint64>(0, position));
}

void ZegoMediaPlayer::setNotifyInterval(int ms)
{
    if (ms == m_notifyInterval) {
        return;
    }
    // Held at 100 ms or more: 50 becomes 100.
    m_notifyInterval = qMax(ms, 100);
    if (m_positionTimer) {
        killTimer(m_positionTimer);
    }
    // Runs even when nothing is playing; timerEvent() reports positions only in the playing state,
    // and onCorePlayStart() keeps a timer that already runs.
    m_positionTimer = startTimer(m_notifyInterval, Qt::CoarseTimer);
}

void ZegoMediaPlayer::setVideoDataOutput(bool enabled, int format)
{
    m_videoOutput = enabled;
    m_videoFormat = format;
    if (m_engine) {
        m_engine->SetVideoPlayCallback(enabled ? this : nullptr, format);
    }
}

void ZegoMediaPlayer::OnPlayVideoData(const char *data, int length, const AVE::VideoDataFormat &format)
{
    Q_UNUSED(length)
    if (m_videoOutput) {
        // The size comes with each picture, whereas the format sent along is the one asked for in
        // setVideoDataOutput().
        emit signal_outputVideoData(data, format.width, format.height, m_videoFormat);
    }
}

void ZegoMediaPlayer::openFile(const QString &file)
{
    m_currentFile = file;
    if (!file.isEmpty() && m_engine) {
        // The temporary UTF-8 bytes last until Start returns.
        m_engine->Start(file.toUtf8().constData(), false);
    }
}

void ZegoMediaPlayer::onCorePlayStart()
{
    qInfo().noquote() << "ZegoMediaPlayer::onCorePlayStart";
    if (!m_engine) {
        return;
    }
    // Read here because the duration is known only once the engine has opened the file.
    m_duration = static_cast<int>(m_engine->GetDuration());
    emit signal_durationChanged(m_duration);
    // Done once per load: a further start report before reset() refreshes the duration but does
    // not jump back to the start position. signal_loaded goes first, so a directly connected slot
    // can still set the start position.
    if (!m_loaded) {
        emit signal_loaded();
        if (m_startPosition > 0) {
            m_engine->SeekTo(m_startPosition);
        }
    }
    if (!m_positionTimer) {
        m_positionTimer = startTimer(m_notifyInterval, Qt::CoarseTimer);
    }
    m_loaded = true;
}

void ZegoMediaPlayer::onCorePlayEnd()
{
    qInfo().noquote() << "ZegoMediaPlayer::onCorePlayEnd";
    if (m_positionTimer) {
        killTimer(m_positionTimer);
        // Zero means no timer, which lets the next onCorePlayStart() make a new one.
        m_positionTimer = 0;
    }
    // Comes before reset() because it reports the duration as the last position, for example
    // 60000, and reset() sets that to 0.
    playEnd();
    reset();
}

void ZegoMediaPlayer::onCorePlayError(int code)
{
    qWarning().noquote() << "ZegoMediaPlayer::onCorePlayError:" << code;
    emit signal_error(code, QString());
}

void ZegoMediaPlayer::onCorePlayFinished(int code, long timestamp_ms)
{
    qInfo().noquote() << "ZegoMediaPlayer::onCorePlayFinished:" << code << timestamp_ms;
}

void ZegoMediaPlayer::timerEvent(QTimerEvent *event)
{
    // Timers that are not the position timer belong to the base class. The second test keeps the 0
    // of a stopped timer from ever matching.
    if (event->timerId() != m_positionTimer || !m_positionTimer) {
        MediaPlayer::timerEvent(event);
        return;
    }
    if (m_engine) {
        m_position = static_cast<int>(m_engine->GetCurrentDuration());
    }
    if (m_state == QMediaPlayer::PlayingState) {
        // While paused the position is still refreshed above but not reported.
        emit signal_positionChanged(m_position);
    }
}

void ZegoMediaPlayer::onFileDownloaded(QString localFilePath)
{
    qInfo().noquote() << "ZegoMediaPlayer::onFileDownloaded:" << localFilePath;
    const QFileInfo downloaded(localFilePath);
    // Takes "media/ab.mp4" to "media/s_ab.mp4", the same name mediaPath() builds with the "s_"
    // prefix, so that the next addToPlaylist() for this URL finds it.
    const QString finished = downloaded.path() + QStringLiteral("/s_") + downloaded.fileName();
    // Clears the list alone; clearPlaylist() would also raise the serial and release the
    // downloader.
    m_playlist.clear();
    // An existing finished copy is preferred, as the rename would fail on it. If the rename fails
    // for another reason, the file is played under its plain name.
    if (QFileInfo::exists(finished)) {
        m_playlist.addMedia(finished);
    } else if (QFile::rename(localFilePath, finished)) {
        m_playlist.addMedia(finished);
    } else {
        m_playlist.addMedia(localFilePath);
    }
    takeFirstEntry();
    // Released before the signal: a slot may set a new list at once, and releasing afterwards
    // would drop that list's downloader.
    releaseDownloader();
    emit signal_mediaDownloaded();
}

void ZegoMediaPlayer::onFileDownloadError(int error, QString errorString)
{
    qWarning().noquote() << "ZegoMediaPlayer::onFileDownloadError: code=" << error << ", msg=" << errorString;
    // Released before the signal here too, so that a slot can start another try.
    releaseDownloader();
    emit signal_mediaDownloadError(error, errorString);
}

void ZegoMediaPlayer::releaseDownloader()
{
    if (!m_downloader) {
        return;
    }
    // Neither kind tells this player anything more.
    disconnect(m_downloader, nullptr, this, nullptr);
    // Only a downloader made by this player is deleted, and deferred to the event loop. A shared
    // one goes on working for its owner.
    if (!m_downloaderShared) {
        m_downloader->deleteLater();
    }
    m_downloader = nullptr;
    m_downloaderShared = false;
}

void ZegoMediaPlayer::playEnd()
{
    qInfo().noquote() << "ZegoMediaPlayer::playEnd(): " << m_currentFile;
    emit signal_positionChanged(m_duration);
    const auto old = static_cast<QMediaPlayer::State>(m_state);
    // Set directly rather than with setState(), so that slots of signal_playEnd already see the
    // stopped state and the state signal follows after it. When stop() has stopped the player
    // before, no second state signal is sent.
    m_state = QMediaPlayer::StoppedState;
    emit signal_playEnd();
    if (old != QMediaPlayer::StoppedState) {
        emit signal_playStateChanged(QMediaPlayer::StoppedState, old);
    }
}

// Sends no signals, so callers report the change first. The list and the current file are kept,
// which lets play() open the same file again after a stop.
void ZegoMediaPlayer::reset()
{
    qInfo().noquote() << "ZegoMediaPlayer::reset()";
    m_duration = 0;
    m_position = 0;
    m_startPosition = 0;
    m_loaded = false;
    m_state = QMediaPlayer::StoppedState;
    m_mediaReady = false;
}

void ZegoMediaPlayer::setState(QMediaPlayer::State state)
{
    qInfo().noquote() << "ZegoMediaPlayer::setState(QMediaPlayer::State state): " << state
                      << ", oldState = " << static_cast<QMediaPlayer::State>(m_state);
    if (state == m_state) {
        return;
    }
    const auto old = static_cast<QMediaPlayer::State>(m_state);
    // Stored before the signal, so a slot that asks the player gets the new state.
    m_state = state;
    emit signal_playStateChanged(state, old);
}
