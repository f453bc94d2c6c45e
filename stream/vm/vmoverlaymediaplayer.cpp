/*
 * Turns a file name or address into a local path and plays that path through the overlay target,
 * using one reused request record. addToPlaylist finds the path on disk or starts a download that
 * finishes in onFileDownloaded; play then opens it. From there a timer polls the progress record
 * and turns what it finds into the start, position and end signals. overlayId holds the handle of
 * the file last opened and is 0 when there is none.
 */
#include "stream/vm/vmoverlaymediaplayer.h"

#include "business/bigfiledownloader.h"
#include "business/lessoncoursewaredownloader.h"
#include "foundation/fileutils.h"
#include "foundation/md5.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimerEvent>
#include <QWidget>

#include <cstring>

namespace {

constexpr float FullVolume = 100.0f;

bool isAddress(const QString &name)
{
    return name.startsWith(QLatin1String("http://")) || name.startsWith(QLatin1String("https://"));
}

// An address that does not end in .mp3 is cached as .mp4. downloadingPath and finishedPath both
// take their suffix here, so the two names of one address differ only by the s_ prefix.
QString mediaSuffix(const QString &url)
{
    return url.endsWith(QLatin1String(".mp3")) ? QStringLiteral(".mp3") : QStringLiteral(".mp4");
}

} // namespace

VmOverlayMediaPlayer::VmOverlayMediaPlayer(QObject *parent)
    : MediaPlayer(parent)
{
    // The class gives neither record an initial value, and the library receives the whole request,
    // so fields that are not set must read as zero.
    std::memset(&request, 0, sizeof(request));
    request.reserved[0] = FullVolume;
    request.volume = FullVolume;
    std::memset(&progress, 0, sizeof(progress));
}

VmOverlayMediaPlayer::~VmOverlayMediaPlayer()
{
    if (overlay && overlayId > 0) {
        overlay->stopOverlayFile(overlayId);
    }
    if (timerId != 0) {
        killTimer(timerId);
    }
    // The guarded pointer turns null when its object is deleted elsewhere, so nothing is deleted
    // twice.
    if (downloader && !downloaderShared) {
        delete downloader.data();
    }
}

QString VmOverlayMediaPlayer::linkPath(const QString &folder, const QString &url)
{
    // Hashing gives a name without the slashes of the address, and the same address leads back to
    // the same cache entry without an index.
    return QStringLiteral("%1/%2.link").arg(folder, utility::md5Hex(url));
}

QString VmOverlayMediaPlayer::downloadingPath(const QString &folder, const QString &url)
{
    return QStringLiteral("%1/%2").arg(folder, utility::md5Hex(url)) + mediaSuffix(url);
}

QString VmOverlayMediaPlayer::finishedPath(const QString &folder, const QString &url)
{
    return QStringLiteral("%1/s_%2").arg(folder, utility::md5Hex(url)) + mediaSuffix(url);
}

void VmOverlayMediaPlayer::setOverlayTarget(VedraMediaSdk::IOverlayTarget *target)
{
    overlay = target;
}

void VmOverlayMediaPlayer::setCanvas(QWidget *widget)
{
    qInfo().noquote() << QStringLiteral("VmOverlayMediaPlayer::setCanvas(QWidget *canvas): ")
                      << static_cast<const void *>(widget);
    if (widget != m_canvas) {
        m_canvas = widget;
    }
}

void VmOverlayMediaPlayer::setCanvasVisible(bool visible)
{
    if (m_canvas) {
        m_canvas->setVisible(visible);
    }
}

void VmOverlayMediaPlayer::setMute(bool muted)
{
    if (!overlay) {
        return;
    }
    // The volume is kept in the request, so a file opened later starts with the same mute setting.
    request.volume = muted ? 0.0f : FullVolume;
    overlay->updateOverlayFile(overlayId, &request);
}

void VmOverlayMediaPlayer::setPlaylistIndex(int index)
{
    // This opens the file at once but leaves m_state alone. A play() that follows while stopped
    // opens the file again, and openFile ends the first playback before that.
    playlist.setCurrentIndex(index);
    openFile(playlist.currentMedia());
}

void VmOverlayMediaPlayer::clearPlaylist()
{
    playlist.clear();
    m_currentFile.clear();
}

void VmOverlayMediaPlayer::addToPlaylist(const QStringList &fileNames)
{
    qInfo().noquote() << QStringLiteral("VmOverlayMediaPlayer::addToPlaylist: ") + fileNames.join(QLatin1Char(','));
    clearPlaylist();
    if (fileNames.isEmpty()) {
        // With no names there is nothing to fetch, so an empty list counts as ready.
        mediaReady = true;
        return;
    }
    mediaReady = false;
    const QString f = fileNames.first();
    if (!isAddress(f)) {
        if (QFileInfo::exists(f)) {
            playlist.addMedia(f);
        }
        // A local file that does not exist leaves the playlist empty. mediaReady then stays false
        // and m_currentFile empty, so play() does nothing.
        takePlaylistMedia();
        return;
    }
    QString folder;
    if (!ensureAppDataSubDir(QStringLiteral("media"), folder)) {
        qWarning("VmOverlayMediaPlayer::addToPlaylist: no media folder");
        emit signal_mediaDownloadError(2, QStringLiteral("no media folder"));
        return;
    }
    // The cache is searched in order: first a link file, whose text is the path of a local copy,
    // then the finished download. A link whose target is gone or is not a regular file is passed
    // over.
    QFile link(linkPath(folder, f));
    if (link.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString target = QString::fromUtf8(link.readAll());
        if (!target.isEmpty() && QFileInfo(target).isFile()) {
            playlist.addMedia(target);
            takePlaylistMedia();
            return;
        }
    }
    const QString finished = finishedPath(folder, f);
    if (QFileInfo::exists(finished)) {
        playlist.addMedia(finished);
        takePlaylistMedia();
        return;
    }

    releaseDownloader();
    const QString inProgress = downloadingPath(folder, f);
    BigFileDownloader *shared = nullptr;
    // A partial file may belong to a running courseware download of the same address, which is
    // then joined instead of starting a second one. If that downloader is busy with another
    // address, the partial file is removed so that the new download does not meet it.
    if (QFileInfo::exists(inProgress)) {
        LessonCoursewareDownloader *courseware = LessonCoursewareDownloader::instance();
        if (courseware->downloadingUrl() == f) {
            shared = courseware->currentDownloader();
        } else {
            QFile::remove(inProgress);
        }
    }
    BigFileDownloader *source = shared ? shared : new BigFileDownloader(f, inProgress, this);
    // Queued, so the slots run from the event loop after the downloader's emitting code has
    // returned.
    connect(source, &BigFileDownloader::signal_downloaded, this, &VmOverlayMediaPlayer::onFileDownloaded,
            Qt::QueuedConnection);
    connect(source, &BigFileDownloader::signal_downloadError, this, &VmOverlayMediaPlayer::onFileDownloadError,
            Qt::QueuedConnection);
    downloader = source;
    downloaderShared = shared != nullptr;
    // A shared download is already under way; only the player's own needs starting, and only after
    // its signals are connected, so that no early result is missed.
    if (!shared) {
        source->start();
    }
    emit signal_downloadingMedia();
}

void VmOverlayMediaPlayer::takePlaylistMedia()
{
    if (playlist.count() > 0) {
        playlist.setCurrentIndex(0);
        m_currentFile = playlist.currentMedia();
        mediaReady = true;
    }
}

void VmOverlayMediaPlayer::releaseDownloader()
{
    if (!downloader) {
        return;
    }
    // Disconnecting comes first because a shared downloader lives on and would otherwise report
    // its result to a player that has moved on.
    disconnect(downloader, nullptr, this, nullptr);
    if (!downloaderShared) {
        delete downloader.data();
    }
    downloader = nullptr;
    downloaderShared = false;
}

void VmOverlayMediaPlayer::onFileDownloaded(QString localFilePath)
{
    qInfo().noquote() << QStringLiteral("VmOverlayMediaPlayer::onFileDownloaded:") + localFilePath;
    const QFileInfo info(localFilePath);
    // The s_ prefix marks a complete file: abc.mp4 becomes s_abc.mp4, the name finishedPath
    // builds, so the next addToPlaylist finds it without a download.
    const QString final = info.absolutePath() + QStringLiteral("/s_") + info.fileName();
    if (QFileInfo::exists(final)) {
        playlist.addMedia(final);
    } else if (QFile::rename(localFilePath, final)) {
        playlist.addMedia(final);
    } else {
        // If the rename fails, the file is still played under its download name.
        playlist.addMedia(localFilePath);
    }
    playlist.setCurrentIndex(0);
    m_currentFile = playlist.currentMedia();
    mediaReady = true;
    if (downloader && !downloaderShared) {
        // Deletion is deferred to the event loop, and the pointer is cleared right away so that
        // the destructor and releaseDownloader leave the object alone.
        downloader->deleteLater();
    }
    downloader = nullptr;
    downloaderShared = false;
    emit signal_mediaDownloaded();
}

void VmOverlayMediaPlayer::onFileDownloadError(int error, QString errorString)
{
    qWarning().noquote() << QStringLiteral("VmOverlayMediaPlayer::onFileDownloadError: code=") +
                                QString::number(error) + QStringLiteral(", msg=") + errorString;
    if (downloader && !downloaderShared) {
        downloader->deleteLater();
    }
    downloader = nullptr;
    downloaderShared = false;
    emit signal_mediaDownloadError(error, errorString);
}

// Failures end in onCorePlayError with overlayId at 0, which play() reads as not started. An empty
// path or a missing target returns quietly.
void VmOverlayMediaPlayer::openFile(const QString &path)
{
    m_currentFile = path;
    if (path.isEmpty() || !overlay) {
        return;
    }
    if (overlayId > 0) {
        overlay->stopOverlayFile(overlayId);
        overlayId = 0;
    }
    const QByteArray utf8 = path.toUtf8();
    // The path field ends where the record's next value begins; a path that
    // does not fit with its NUL would be cut into another file's name.
    if (utf8.size() + 1 > int(sizeof(request.filePath))) {
        qWarning("VmOverlayMediaPlayer::openFile:failed");
        onCorePlayError(-1);
        return;
    }
    // Clearing the whole field removes the tail of a longer earlier path and leaves the new one
    // NUL-terminated.
    std::memset(request.filePath, 0, sizeof(request.filePath));
    std::memcpy(request.filePath, utf8.constData(), size_t(utf8.size()));
    overlayId = overlay->startOverlayFile(&request);
    if (overlayId < 1) {
        overlayId = 0;
        qWarning("VmOverlayMediaPlayer::openFile:failed");
        onCorePlayError(-1);
        return;
    }
    // A timer that is already running is kept, so opening another file does not add a second one.
    if (timerId == 0) {
        timerId = startTimer(m_notifyInterval, Qt::CoarseTimer);
    }
}

void VmOverlayMediaPlayer::play()
{
    qInfo().noquote() << QStringLiteral("VmOverlayMediaPlayer::play(): ") + m_currentFile;
    if (m_currentFile.isEmpty() || m_state == QMediaPlayer::PlayingState || !overlay) {
        return;
    }
    // After an end or a stop the state is Stopped, so playing again opens the file anew; only a
    // paused file is resumed through its existing handle.
    if (m_state == QMediaPlayer::StoppedState) {
        openFile(m_currentFile);
    } else if (m_state == QMediaPlayer::PausedState && overlayId > 0) {
        overlay->resumeOverlayFile(overlayId);
    }
    // The state changes only with a valid handle, so a failed open leaves the player stopped.
    if (overlayId > 0) {
        setState(QMediaPlayer::PlayingState);
    }
}

void VmOverlayMediaPlayer::pause()
{
    qInfo().noquote() << QStringLiteral("VmOverlayMediaPlayer::pause: ") + m_currentFile;
    if (m_state != QMediaPlayer::PlayingState || !overlay) {
        return;
    }
    if (overlayId > 0) {
        overlay->pauseOverlayFile(overlayId);
    }
    // The timer keeps running during a pause, but timerEvent reports no position until the state
    // is Playing again.
    setState(QMediaPlayer::PausedState);
}

void VmOverlayMediaPlayer::stop()
{
    qInfo().noquote() << QStringLiteral("VmOverlayMediaPlayer::stop: ") + m_currentFile;
    if (m_state == QMediaPlayer::StoppedState || !overlay) {
        return;
    }
    if (overlayId > 0) {
        overlay->stopOverlayFile(overlayId);
        overlayId = 0;
    }
    // A stop on request takes the same path as a natural end, so listeners get signal_playEnd in
    // both cases.
    onCorePlayEnd();
}

void VmOverlayMediaPlayer::seek(qint64 ms)
{
    if (!overlay || overlayId <= 0 || durationMs <= 0) {
        return;
    }
    // The library takes seconds, as its progress record reports them.
    overlay->seekOverlayFile(overlayId, float(double(ms) * 0.001));
}

void VmOverlayMediaPlayer::setStartPosition(qint64 ms)
{
    startPositionMs = ms;
    // The upper limit applies only once the duration is known: with 60000 ms loaded, 90000 becomes
    // 60000. Before that the value is stored as given, and negative values become 0.
    if (durationMs > 0 && startPositionMs > durationMs) {
        startPositionMs = durationMs;
    }
    if (startPositionMs < 0) {
        startPositionMs = 0;
    }
}

void VmOverlayMediaPlayer::setNotifyInterval(int ms)
{
    // Intervals below the minimum are raised: 20 becomes 100 ms. The timer starts here even when
    // nothing is open, and timerEvent then returns before polling.
    m_notifyInterval = qMax(ms, MinNotifyIntervalMs);
    restartProgressTimer();
}

void VmOverlayMediaPlayer::restartProgressTimer()
{
    if (timerId != 0) {
        killTimer(timerId);
    }
    timerId = startTimer(m_notifyInterval, Qt::CoarseTimer);
}

void VmOverlayMediaPlayer::setState(QMediaPlayer::State s)
{
    qInfo().noquote() << QStringLiteral("VmOverlayMediaPlayer::setState(QMediaPlayer::State state): ") +
                             QString::number(int(s)) + QStringLiteral(", oldState = ") + QString::number(int(m_state));
    if (s == m_state) {
        return;
    }
    const QMediaPlayer::State old = m_state;
    m_state = s;
    emit signal_playStateChanged(s, old);
}

void VmOverlayMediaPlayer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId || timerId == 0) {
        MediaPlayer::timerEvent(event);
        return;
    }
    if (overlayId <= 0 || !overlay) {
        return;
    }
    overlay->getOverlayFileProgress(overlayId, &progress);
    // One tick reports either the start or the end. A short file that has done both between two
    // ticks is announced as started now and as ended on the next tick.
    if (!loaded && progress.started) {
        onCorePlayStart();
    } else if (loaded && progress.ended) {
        onCorePlayEnd();
    }
    if (m_state == QMediaPlayer::PlayingState) {
        positionMs = qint64(double(progress.position) * 1000.0);
        emit signal_positionChanged(positionMs);
    }
}

void VmOverlayMediaPlayer::onCorePlayStart()
{
    qInfo("VmOverlayMediaPlayer::onCorePlayStart");
    // The library reports seconds, so 12.5 becomes 12500 ms. The duration is set before the
    // signals, so a directly connected slot that calls setStartPosition gets the value limited to
    // it, and the seek below uses the result.
    durationMs = qint64(double(progress.duration) * 1000.0);
    emit signal_durationChanged(durationMs);
    if (!loaded) {
        emit signal_loaded();
        if (startPositionMs > 0 && overlay) {
            overlay->seekOverlayFile(overlayId, float(double(startPositionMs) * 0.001));
        }
    }
    loaded = true;
}

void VmOverlayMediaPlayer::onCorePlayEnd()
{
    qInfo("VmOverlayMediaPlayer::onCorePlayEnd");
    if (timerId != 0) {
        killTimer(timerId);
        timerId = 0;
    }
    qInfo().noquote() << QStringLiteral("VmOverlayMediaPlayer::playEnd(): ") + m_currentFile;
    // The final position equals the full duration and must go out before the reset below sets both
    // to 0.
    emit signal_positionChanged(durationMs);
    const QMediaPlayer::State old = m_state;
    // Set directly rather than through setState, which would emit its signal at once; this way
    // signal_playEnd comes first and its listeners already see the stopped state.
    m_state = QMediaPlayer::StoppedState;
    emit signal_playEnd();
    if (old != QMediaPlayer::StoppedState) {
        emit signal_playStateChanged(QMediaPlayer::StoppedState, old);
    }
    qInfo("VmOverlayMediaPlayer::reset()");
    durationMs = 0;
    positionMs = 0;
    // The start position serves one playback only and must be set again for a replay.
    startPositionMs = 0;
    loaded = false;
    m_state = QMediaPlayer::StoppedState;
    mediaReady = false;
    std::memset(&progress, 0, sizeof(progress));
}

void VmOverlayMediaPlayer::onCorePlayError(int code)
{
    qWarning().noquote() << QStringLiteral("VmOverlayMediaPlayer::onCorePlayError:") + QString::number(code);
    emit signal_error(code, QString());
}
