/*
 * Plays http and https media through libvlc and turns the engine's events into the signals of
 * MediaPlayer. Opening a file only hands it to the engine; play() starts it, and the first
 * picture, or the start of a media with sound alone, makes it count as loaded. Time reports feed
 * m_position, which a watchdog timer compares from tick to tick, opening the media again when it
 * stands still. m_startPosition carries the place to go on from across such a reopening, and
 * m_recovering keeps the watchdog at work on a stopped engine.
 */
#include "recording/players/vlcmediaplayer.h"

#include "foundation/systemhelpers.h"
#include "recording/players/audiooutputprobe.h"

#include <QDebug>

namespace {

// Period of the position watchdog; stallTicks of these without movement make a stall.
constexpr int watchdogMs = 1000;
// An engine error waits this long, so that a network that is going down is
// seen as down before the error is told.
constexpr int errorDelayMs = 500;
// libvlc's messages stay out of the log.
constexpr int engineLogLevel = 5;

} // namespace

VLCMediaPlayer::VLCMediaPlayer(QObject *parent)
    : MediaPlayer(parent)
{
    createCorePlayer();
    createTimers();
}

// The watchdog goes first, so that no tick can reopen a media on an engine being taken down.
VLCMediaPlayer::~VLCMediaPlayer()
{
    destroyTimers();
    destroyCorePlayer();
}

// When libvlc gives no core, m_player stays null. The object remains usable as a shell: the
// methods below test m_player before they touch the engine.
void VLCMediaPlayer::createCorePlayer()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::createCorePlayer()";
    // The instance takes exactly these options: whatever VLC_ARGS held before
    // is dropped.
    qunsetenv("VLC_ARGS");
    QByteArray args = qgetenv("VLC_ARGS") + " --packetizer-mpegvideo-sync-iframe --avcodec-hw=any";
    if (!AudioOutputProbe::hasAudioOutput()) {
        // Without an output libvlc tries to open one for every block of
        // sound; the dummy output takes the sound and keeps the clock.
        args += " --aout=dummy";
    }
    qputenv("VLC_ARGS", args);
    // VlcCommon::args() reads VLC_ARGS, so the variable has to be complete before this line.
    m_instance = new VlcInstance(VlcCommon::args(), this);
    m_instance->setLogLevel(engineLogLevel);
    if (!m_instance->core()) {
        delete m_instance.data();
        return;
    }
    m_player = new VlcMediaPlayer(m_instance);
    connect(m_player, &VlcMediaPlayer::lengthChanged, this, &VLCMediaPlayer::onDurationChanged);
    connect(m_player, &VlcMediaPlayer::timeChanged, this, &VLCMediaPlayer::onPositionChanged);
    connect(m_player, &VlcMediaPlayer::end, this, &VLCMediaPlayer::onEnd);
    connect(m_player, &VlcMediaPlayer::stopped, this, &VLCMediaPlayer::onStopped);
    connect(m_player, &VlcMediaPlayer::error, this, &VLCMediaPlayer::onError);
    connect(m_player, &VlcMediaPlayer::opening, this, &VLCMediaPlayer::onOpening);
    connect(m_player, &VlcMediaPlayer::playing, this, &VLCMediaPlayer::onPlaying);
    connect(m_player, &VlcMediaPlayer::paused, this, &VLCMediaPlayer::onPaused);
    connect(m_player, &VlcMediaPlayer::vout, this, &VLCMediaPlayer::onVout);
    connect(m_player, &VlcMediaPlayer::buffering, this, &VLCMediaPlayer::onBuffering);
    connect(m_player, &VlcMediaPlayer::positionChanged, this, &VLCMediaPlayer::onFloatPositionChanged);
}

void VLCMediaPlayer::destroyCorePlayer()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::destroyCorePlayer()";
    if (!m_player) {
        return;
    }
    // Cut off before the stop, so that the engine's last events no longer reach the handlers. The
    // media and the video widget go next, then the player, and last the instance it was built on.
    m_player->disconnect(this);
    m_player->stop();
    delete m_player->currentMedia();
    VlcVideoDelegate *delegate = m_player->videoWidget();
    m_player->setVideoWidget(nullptr);
    delete delegate;
    delete m_player.data();
    delete m_instance.data();
}

// Each tick sends m_position through signal_positionChanged2 to onPositionChanged2, which does the
// comparing.
void VLCMediaPlayer::createTimers()
{
    connect(this, &VLCMediaPlayer::signal_positionChanged2, this, &VLCMediaPlayer::onPositionChanged2);
    m_watchdog = new QTimer(this);
    connect(m_watchdog, &QTimer::timeout, this, &VLCMediaPlayer::onPositionChangeTimeOut);
    m_watchdog->start(watchdogMs);
}

void VLCMediaPlayer::destroyTimers()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::destroyTimers()";
    if (!m_watchdog) {
        return;
    }
    m_watchdog->disconnect(this);
    m_watchdog->stop();
    delete m_watchdog.data();
}

void VLCMediaPlayer::setWatchdogInterval(int ms)
{
    if (m_watchdog) {
        m_watchdog->start(ms);
    }
}

// The engine lets go of the old video widget before that is deleted. The new widget is a child of
// the canvas; a null canvas leaves the engine without one.
void VLCMediaPlayer::setCanvas(QWidget *canvas)
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::setCanvas(QWidget *canvas): " << canvas;
    if (canvas == m_canvas) {
        return;
    }
    if (m_canvas && m_player) {
        VlcVideoDelegate *old = m_player->videoWidget();
        m_player->setVideoWidget(nullptr);
        delete old;
    }
    m_canvas = canvas;
    if (canvas && m_player) {
        m_player->setVideoWidget(new VlcVideoWidget(canvas));
    }
}

void VLCMediaPlayer::setCanvasVisible(bool visible)
{
    if (m_canvas) {
        m_canvas->setVisible(visible);
    }
}

void VLCMediaPlayer::setMute(bool mute)
{
    // Kept apart from the engine's own setting, so that onPlaying can apply it again at each
    // start.
    m_userMute = mute;
    innerSetMute(mute);
}

void VLCMediaPlayer::innerSetMute(bool mute)
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::innerSetMute(): " << mute;
    if (m_player) {
        m_player->audio()->setMute(mute);
    }
}

void VLCMediaPlayer::setPlaylistIndex(int index)
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::setPlaylistIndex(int index): " << index;
    m_playlist.setCurrentIndex(index);
    openFile(m_playlist.currentMedia());
}

void VLCMediaPlayer::clearPlaylist()
{
    m_playlist.clear();
}

void VLCMediaPlayer::addToPlaylist(const QStringList &fileNames)
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::addToPlaylist(QStringList &fileNames): " << fileNames;
    clearPlaylist();
    for (const QString &name : fileNames) {
        m_playlist.addMedia(name);
    }
    if (!fileNames.isEmpty()) {
        m_playlist.setCurrentIndex(0);
    }
    openFile(m_playlist.currentMedia());
}

// Prepares a file without playing it. The file already open is left alone, position included, so
// choosing it again does not restart it.
void VLCMediaPlayer::openFile(const QString &file)
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::openFile(const QString &file): file: " << file
                                << ", current file: " << m_currentFile;
    if (file.isEmpty() || file == m_currentFile) {
        return;
    }
    m_currentFile = file;
    // Cleared by hand, since stop() returns early on a stopped player and then resets nothing. A
    // new file also starts unmuted.
    m_loaded = false;
    m_userMute = false;
    m_timedOut = false;
    m_recovering = false;
    stop();
    if (!m_player) {
        return;
    }
    delete m_player->currentMedia();
    if (file.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        file.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        // The false marks an address, not a local path. The media is deleted by the next openFile
        // or with the engine.
        m_player->openOnly(new VlcMedia(file, false, m_instance));
        return;
    }
    qWarning().noquote().nospace()
        << "VLCMediaPlayer::openFile(const QString &file): can not play local file now, file: " << file;
}

// Starts the current media from its beginning in the engine; innerProcessOnStart then seeks to
// m_startPosition if one is set.
void VLCMediaPlayer::reopenFile()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::reopenFile(): " << m_currentFile;
    if (!m_player) {
        return;
    }
    VlcMedia *media = m_player->currentMedia();
    if (!media) {
        m_player->play();
        return;
    }
    if (m_state != QMediaPlayer::StoppedState) {
        // The engine's stop, not this class's: stop() would call reset() and lose the position to
        // go on from.
        m_player->stop();
    }
    m_player->open(media);
}

void VLCMediaPlayer::play()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::play(): " << m_currentFile;
    if (m_state == QMediaPlayer::PlayingState || !m_player) {
        return;
    }
    if (m_state == QMediaPlayer::PausedState) {
        m_player->play();
    } else {
        reopenFile();
    }
    // Told at once, without waiting for the engine. onPlaying later sets the same state without a
    // signal, so callers hear of the change once.
    setState(QMediaPlayer::PlayingState);
}

void VLCMediaPlayer::pause()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::pause(): " << m_currentFile;
    if (m_state != QMediaPlayer::PlayingState || !m_player) {
        return;
    }
    m_player->pause();
    // The wall clock of a standing libvlc time counts playing time only.
    m_engineTime = -1;
    setState(QMediaPlayer::PausedState);
}

void VLCMediaPlayer::stop()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::stop(): " << m_currentFile;
    if (m_state == QMediaPlayer::StoppedState || !m_player) {
        return;
    }
    m_player->stop();
    // This clears the start position too, so setStartPosition has to follow a stop, not precede
    // it.
    reset();
    setState(QMediaPlayer::StoppedState);
}

void VLCMediaPlayer::seek(qint64 position)
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::seek(qint64 position): " << position;
    // Before the media has loaded, the position is also kept as the start if none is set:
    // seek(30000) right after opening is applied again by innerProcessOnStart.
    if (!m_loaded && m_startPosition == 0) {
        m_startPosition = int(position);
    }
    if (m_player) {
        // Makes the next time report count as a new one, so the clock of the old position is not
        // carried on.
        m_engineTime = -1;
        m_player->setTime(int(position));
    }
}

void VLCMediaPlayer::setStartPosition(qint64 position)
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::setStartPosition(qint64 position): " << position;
    qint64 start = position;
    // With a length of 60000, 75000 becomes 60000, and a negative position becomes 0. While the
    // length is unknown the upper bound is left to onDurationChanged.
    if (m_duration > 0 && m_duration < start) {
        start = m_duration;
    }
    m_startPosition = int(qMax<qint64>(start, 0));
}

void VLCMediaPlayer::setNotifyInterval(int interval)
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::setNotifyInterval(int interval): " << interval;
}

// The end is normal from duration - endTolerance on. A start position still above 0 means the
// start was never applied, as innerProcessOnStart clears it; such an end counts as normal too.
bool VLCMediaPlayer::isNormalEnd(int position, int duration, int startPosition)
{
    return position + endTolerance >= duration || startPosition > 0;
}

bool VLCMediaPlayer::isNetworkAvailable()
{
    bool connected = false;
    // Only a result of 0 makes the connected flag count; otherwise reachability of the internet
    // decides.
    if (isNetworkConnected(connected) == 0) {
        return connected;
    }
    return isInternetReachable();
}

void VLCMediaPlayer::onDurationChanged(int duration)
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::onDurationChanged(int duration): " << duration;
    if (duration < 1) {
        return;
    }
    m_duration = duration;
    if (m_startPosition > duration) {
        m_startPosition = duration;
    }
    emit signal_durationChanged(duration);
}

// Smooths over an engine time that stands still while pictures go on. If the time stays at 5000
// for 800 ms and the picture count rises, the position shown is 5800, held at the length when that
// is known. Each call updates the remembered count and time, so it may run only once per time
// report.
int VLCMediaPlayer::shownPosition(int engineTime)
{
    const int shown = m_player ? m_player->shownPictures() : -1;
    const int before = m_lastShownPictures;
    m_lastShownPictures = shown;
    if (engineTime != m_engineTime) {
        m_engineTime = engineTime;
        m_engineTimeAge.start();
        return engineTime;
    }
    if (m_state != QMediaPlayer::PlayingState || before < 0 || shown <= before) {
        // Standing still, or no new picture since the last report: the
        // position stays where it was shown.
        return qMax(engineTime, m_position);
    }
    const qint64 onTheClock = engineTime + m_engineTimeAge.elapsed();
    return int(m_duration > 0 ? qMin<qint64>(onTheClock, m_duration) : onTheClock);
}

void VLCMediaPlayer::onPositionChanged(int time)
{
    const int position = shownPosition(time);
    m_position = position;
    emit signal_positionChanged(position);
    // Time is moving again, so the mute the watchdog set during the outage is lifted.
    if (m_watchdogMuted && position > 0) {
        setMute(false);
        m_watchdogMuted = false;
    }
}

void VLCMediaPlayer::onOpening()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::onOpening(): " << m_currentFile;
}

void VLCMediaPlayer::onPlaying()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::onPlaying(): " << m_currentFile;
    m_state = QMediaPlayer::PlayingState;
    // Media with video start once their first picture is out; a media with
    // neither sound nor picture (a page under a media name) has not loaded,
    // and its end tells the failure.
    if (m_player && m_player->video()->track() == -1 && m_player->audio()->track() != -1) {
        innerProcessOnStart();
    }
    // A mute set by the watchdog outlasts the start and waits for the first position above 0.
    if (!m_watchdogMuted) {
        innerSetMute(m_userMute);
    }
}

void VLCMediaPlayer::onVout(int count)
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::onVout(int count): " << count;
    if (count > 0) {
        // May run more than once for a media; m_loaded and the cleared start position keep the
        // repeats harmless.
        innerProcessOnStart();
    }
}

void VLCMediaPlayer::onPaused()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::onPaused(): " << m_currentFile;
    m_state = QMediaPlayer::PausedState;
}

void VLCMediaPlayer::onStopped()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::onStopped(): " << m_currentFile;
    // No reset() here: a reopening passes through this event and still needs the position and
    // start.
    m_state = QMediaPlayer::StoppedState;
}

void VLCMediaPlayer::onBuffering(int) {}

void VLCMediaPlayer::onFloatPositionChanged(float) {}

void VLCMediaPlayer::onEnd()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::onEnd(): " << m_currentFile << ", position: " << m_position
                                << ", duration: " << m_duration << ", start position: " << m_startPosition;
    if (m_duration <= 0 && m_position <= 0) {
        // Nothing had a length and nothing played (a page under a media
        // name opens and ends at once): a failure, not a finished media.
        onError();
        return;
    }
    if (isNormalEnd(m_position, m_duration, m_startPosition)) {
        playEnd();
        return;
    }
    qWarning().noquote().nospace() << "VLCMediaPlayer::onEnd(): Abnormal End";
    // Ended well before its length, as when a connection breaks: the media is opened again and
    // goes on from the last position. m_recovering lets the watchdog try again even if the engine
    // stays stopped.
    m_recovering = true;
    m_timedOut = true;
    m_startPosition = m_position;
    if (m_player && m_player->currentMedia()) {
        m_player->open(m_player->currentMedia());
    }
}

void VLCMediaPlayer::onError()
{
    qWarning().noquote().nospace() << "VLCMediaPlayer::onError(): " << m_currentFile;
    // With this as context, the delayed check is dropped if the player is deleted in the meantime.
    QTimer::singleShot(errorDelayMs, this, [this] {
        if (isNetworkAvailable()) {
            setState(QMediaPlayer::StoppedState);
            emit signal_error(-1, QStringLiteral("Unknown Error"));
        } else {
            // The watchdog keeps watching the stopped player and opens the
            // media again once the network is back.
            m_recovering = true;
        }
    });
}

void VLCMediaPlayer::innerProcessOnStart()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::innerProcessOnStart(): " << m_currentFile;
    if (!m_loaded) {
        // Set before the signal, so that a receiver that seeks at once is not taken as asking for
        // a start position.
        m_loaded = true;
        emit signal_loaded();
    }
    if (m_startPosition > 0) {
        seek(m_startPosition);
        m_startPosition = 0;
    }
    if (m_timedOut) {
        m_timedOut = false;
        emit signal_errorResumed(-1);
    }
    m_recovering = false;
}

void VLCMediaPlayer::onPositionChangeTimeOut()
{
    emit signal_positionChanged2(m_position);
}

void VLCMediaPlayer::onPositionChanged2(qint64 position)
{
    if (position != m_lastWatchedPosition) {
        m_lastWatchedPosition = position;
        // Movement after at least three still ticks is told as a recovery, even if no stall had
        // been declared yet.
        if (m_stallCount > 2) {
            emit signal_errorResumed(-1);
        }
        m_stallCount = 0;
        if (m_timedOut) {
            m_timedOut = false;
            emit signal_errorResumed(-1);
        }
        return;
    }
    // Standing still is expected here and is not counted.
    if (m_state == QMediaPlayer::PausedState || (m_state == QMediaPlayer::StoppedState && !m_recovering)) {
        return;
    }
    if (++m_stallCount < stallTicks) {
        return;
    }
    qWarning().noquote().nospace() << "VLCMediaPlayer::onPositionChanged2(qint64 position): timeout";
    m_timedOut = true;
    if (isNetworkAvailable()) {
        qInfo().noquote().nospace() << "VLCMediaPlayer::onPositionChanged2(qint64 position): network resumed";
        emit signal_networkResumed();
        // A start still waiting is kept: after a reopening from 20000 that stalls at 0, the next
        // attempt must aim at 20000 again.
        if (m_startPosition == 0) {
            m_startPosition = m_position;
        }
        // Only with the network up; without it the player is muted and the next full count of
        // ticks checks again. A mute the user asked for is not marked as the watchdog's, so
        // onPositionChanged will not lift it.
        reopenFile();
    } else if (!m_userMute && !m_watchdogMuted) {
        setMute(true);
        m_watchdogMuted = true;
    }
    m_stallCount = 0;
}

void VLCMediaPlayer::playEnd()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::playEnd(): " << m_currentFile;
    // Sent before reset() clears the length, so the view ends on the full duration.
    emit signal_positionChanged(m_duration);
    const QMediaPlayer::State old = QMediaPlayer::State(m_state);
    reset();
    // Already stopped when signal_playEnd goes out, so a receiver that calls play() is not turned
    // away as playing.
    m_state = QMediaPlayer::StoppedState;
    emit signal_playEnd();
    if (old != QMediaPlayer::StoppedState) {
        emit signal_playStateChanged(QMediaPlayer::StoppedState, old);
    }
}

// Forgets the run, not the file: m_currentFile and the engine's media stay, so play() can start
// the same media again.
void VLCMediaPlayer::reset()
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::reset()";
    m_duration = 0;
    m_position = 0;
    m_startPosition = 0;
    m_lastWatchedPosition = 0;
    m_stallCount = 0;
    m_loaded = false;
    m_engineTime = -1;
    m_lastShownPictures = -1;
}

void VLCMediaPlayer::setState(QMediaPlayer::State state)
{
    qInfo().noquote().nospace() << "VLCMediaPlayer::setState(QMediaPlayer::State state): " << state
                                << ", oldState = " << QMediaPlayer::State(m_state);
    if (state == m_state) {
        return;
    }
    const QMediaPlayer::State old = QMediaPlayer::State(m_state);
    m_state = state;
    emit signal_playStateChanged(state, old);
}
