/*
 * Holds the playing logic shared by the audio and video views: one MediaPlayer engine, a list of
 * alternative urls and the exchange of state with the class. open() picks a url and an engine, and
 * innerOpen() starts a muted preload that loaded() ends with a pause. From then on a master view
 * reports its state changes and seeks, while a follower asks for the teacher's state and applies
 * it through play(bool, int). Errors lead to another engine, then to another url, then to a hint
 * with a retry button. Positions come from the engine in milliseconds, while control messages and
 * the slider use seconds.
 */
#include "documents/media/avplayerbaseview.h"

#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/notificationcenter.h"
#include "documents/media/changemediaplayerpopupview.h"
#include "stream/mediaplayer.h"
#include "documents/media/mediaplayerfactory.h"
#include "report/reportcatalogue.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTime>
#include <QTimer>
#include <QUrl>

namespace {

// Falls back to the key itself, so a missing text still shows something and onRetry() can still
// compare the button's text.
QString uiString(const QString &key)
{
    UiResourceManager *strings = UiResourceManager::instance();
    const QString text = strings ? strings->getString(key) : QString();
    return text.isEmpty() ? key : text;
}

QString errorName(int error)
{
    const QMetaObject &meta = QMediaPlayer::staticMetaObject;
    const QMetaEnum errors = meta.enumerator(meta.indexOfEnumerator("Error"));
    const char *name = errors.valueToKey(error);
    return QStringLiteral("QMediaPlayer::") + (name ? QLatin1String(name) : QLatin1String("UnknownError"));
}

} // namespace

AVPlayerBaseView::AVPlayerBaseView(QWidget *parent, bool master)
    : QWidget(parent)
    , m_master(master)
{
    if (NotificationCenter *center = NotificationCenter::instance()) {
        connect(center, &NotificationCenter::signal_networkReconnected, this,
                &AVPlayerBaseView::onNetworkReconnected);
    }
}

AVPlayerBaseView::~AVPlayerBaseView()
{
    // The engine goes first, so that no more video data arrives while the provider is being
    // switched off. The provider is not owned and is only set back, not deleted.
    delete m_player;
    if (m_snapshotProvider) {
        m_snapshotProvider->setOverlayEnabled(false);
        m_snapshotProvider->setPlayerState(0);
    }
}

QString AVPlayerBaseView::uiText(const QString &key)
{
    return uiString(key);
}

// Any value of the setting other than "true" counts as without mix. Without a context the answer
// is false.
bool AVPlayerBaseView::isLargeClassWithoutMix()
{
    ClientContext *context = ClientContext::instance();
    return context && context->classMode() == 3
           && context->configParam(QStringLiteral("backupMixStream")) != QLatin1String("true");
}

// The waits apply to timers started afterwards; one already running keeps its old time.
void AVPlayerBaseView::setWaits(int resyncMs, int coreChangeMs)
{
    m_resyncDelayMs = resyncMs;
    m_coreChangeDelayMs = coreChangeMs;
}

void AVPlayerBaseView::createPlayer(const QString &name)
{
    // An engine of the wanted type is kept, which is why reopenFile() deletes the old one first
    // when it needs a fresh engine of the same type.
    if (m_player && m_player->isType(name)) {
        return;
    }
    delete m_player;
    m_player = nullptr;
    // Deleting the engine has already ended this connection; the handle is cleared so that
    // setVideoDataOutput() does not try to disconnect it.
    m_videoDataConnection = QMetaObject::Connection();
    m_player = createMediaPlayer(isLargeClassWithoutMix() ? QStringLiteral("Zego") : name);
    if (!m_player) {
        return;
    }
    connect(m_player, &MediaPlayer::signal_durationChanged, this, &AVPlayerBaseView::durationChanged);
    connect(m_player, &MediaPlayer::signal_positionChanged, this, &AVPlayerBaseView::positionChanged);
    connect(m_player, &MediaPlayer::signal_loaded, this, &AVPlayerBaseView::loaded);
    connect(m_player, &MediaPlayer::signal_playStateChanged, this, &AVPlayerBaseView::stateChanged);
    connect(m_player, &MediaPlayer::signal_error, this, &AVPlayerBaseView::onError);
    connect(m_player, &MediaPlayer::signal_playEnd, this, &AVPlayerBaseView::playFinished);
    connect(m_player, &MediaPlayer::signal_errorResumed, this, &AVPlayerBaseView::onErrorResumed);
    if (m_player->downloadsMedia()) {
        connect(m_player, &MediaPlayer::signal_mediaDownloaded, this, &AVPlayerBaseView::onMediaDownloaded);
        connect(m_player, &MediaPlayer::signal_downloadingMedia, this, &AVPlayerBaseView::onMediaDownloading);
        connect(m_player, &MediaPlayer::signal_mediaDownloadError, this, &AVPlayerBaseView::onMediaDownloadFailed);
    }
    // A provider set earlier has to be attached to the new engine, otherwise its video data would
    // stop with the old one.
    if (m_snapshotProvider) {
        setVideoDataOutput(m_snapshotProvider.data());
    }
}

bool AVPlayerBaseView::open(const QString &urlText)
{
    qInfo().noquote() << "AVPlayerBaseView::open:" << urlText;
    // Empty parts are dropped, so "a;;b" gives the two urls a and b.
    m_urls = urlText.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (m_urls.isEmpty()) {
        qInfo().noquote() << "-- media url is empty";
        return false;
    }
    m_urlIndex = preferredUrlIndex();
    m_autoChangedThisOpening = false;
    createPlayer(QString());
    // autoHandleError() compares the current engine with this name to tell whether the engine has
    // already been changed for this opening.
    m_openPlayerName = m_player ? m_player->name() : QString();
    attachCanvas();
    return innerOpen(m_urls.value(m_urlIndex));
}

// Prefers the first url that contains the host part remembered from an earlier successful load,
// and falls back to the first url. With a single url there is nothing to choose.
int AVPlayerBaseView::preferredUrlIndex() const
{
    ClientContext *context = ClientContext::instance();
    const QString host = context ? context->localData(QStringLiteral("firstVodUrlHost")) : QString();
    if (m_urls.size() < 2 || host.isEmpty()) {
        return 0;
    }
    for (int i = 0; i < m_urls.size(); ++i) {
        if (m_urls.at(i).contains(host, Qt::CaseSensitive)) {
            return i;
        }
    }
    return 0;
}

// Called from loaded(), so only a url that really loaded is remembered. With fewer than two urls
// the stored host is left alone.
void AVPlayerBaseView::rememberVodUrlHost()
{
    if (m_urls.size() < 2 || m_urlIndex < 0 || m_urlIndex >= m_urls.size()) {
        return;
    }
    QString host = QUrl(m_urls.at(m_urlIndex)).host(QUrl::FullyDecoded);
    const QStringList labels = host.split(QLatin1Char('.'));
    // Keeps the last three labels, so that servers differing only in front of them match as well:
    // a.b.c.d is stored as b.c.d, while b.c.d stays whole.
    if (labels.size() > 3) {
        host = QStringLiteral("%1.%2.%3").arg(labels.at(labels.size() - 3), labels.at(labels.size() - 2),
                                              labels.last());
    }
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(QStringLiteral("firstVodUrlHost"), host);
    }
}

bool AVPlayerBaseView::innerOpen(const QString &url)
{
    qInfo().noquote() << "AVPlayerBaseView::innerOpen:" << url;
    // Callers that want to replace media still being loaded, such as reopenFile() and
    // changeCorePlayer(), clear m_loading first.
    if (m_loading) {
        qInfo().noquote() << "-- is loading, cannot open another new media";
        return false;
    }
    // reset() leaves m_restorePosition alone, which is how the place survives a change of engine
    // or url.
    reset();
    if (url.isEmpty()) {
        qInfo().noquote() << "-- media url is empty";
        return false;
    }
    QString target = url;
    ClientContext *context = ClientContext::instance();
    if (context && context->configParam(QStringLiteral("forceHttpMediaUrl")) == QLatin1String("true")) {
        target.replace(QLatin1String("https://"), QLatin1String("http://"), Qt::CaseSensitive);
        qInfo().noquote() << "--force to http media url:" << target;
    }
    if (!m_player) {
        return false;
    }
    m_player->addToPlaylist(QStringList{target});
    m_loaded = false;
    m_loading = true;
    // With a place to go back to, this is a reopening rather than a first load, so it plays
    // audibly and is not paused when loaded.
    m_preloading = m_restorePosition <= 0;
    m_opened = true;
    m_openMark = 1;
    m_needRestore = m_restorePosition > 0;
    // An engine that has to fetch the file first is started later, by onMediaDownloaded().
    if (m_player->downloadsMedia() && !m_player->isMediaDownloaded()) {
        return true;
    }
    m_player->play();
    // The preload is muted so that nobody hears it; play() switches the sound on again. In class
    // mode 3 loaded() does not pause the player, so it is not muted either.
    if (!(context && context->classMode() == 3) && m_restorePosition <= 0) {
        m_player->setMute(true);
    }
    return true;
}

void AVPlayerBaseView::reset()
{
    if (m_player && m_player->state() != QMediaPlayer::StoppedState) {
        m_player->stop();
    }
    m_durationMs = 0;
    m_durationSeconds = 0;
    m_resumePosition = 0;
    m_loading = m_preloading = m_loaded = m_opened = false;
    // No real position is negative, so the first report, even one of 0, is not taken for a
    // repeated one.
    m_lastPosition = -1;
    m_repeatCount = 0;
    m_hintKey.clear();
    m_openMark = 0;
    m_needRestore = false;
    if (m_player) {
        m_player->clearPlaylist();
    }
}

// Unlike hide(), this emits no signal_hidden, so the class is not told.
void AVPlayerBaseView::close()
{
    setVisible(false);
    if (m_player) {
        m_player->stop();
    }
    reset();
}

void AVPlayerBaseView::show()
{
    setVisible(true);
}

// The signal tells listeners that the document is gone from the screen; AVDocItem answers it by
// removing the document for the class.
void AVPlayerBaseView::hide()
{
    if (m_player) {
        m_player->pause();
    }
    setVisible(false);
    emit signal_hidden();
}

void AVPlayerBaseView::setFullScreen(bool) {}

bool AVPlayerBaseView::isViewFullScreen()
{
    return false;
}

// The content frame is switched along with the view so that both have the same visibility.
void AVPlayerBaseView::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (m_contentWindow) {
        m_contentWindow->setVisible(visible);
    }
}

void AVPlayerBaseView::setTitle(const QString &title)
{
    m_title = title;
    if (m_titleLabel) {
        setElidedText(m_titleLabel, title);
    }
}

// Call it after open(), because opening resets the value. Given in seconds, passed to the engine
// in milliseconds: 90 becomes 90000.
void AVPlayerBaseView::setResumePosition(int seconds)
{
    m_resumePosition = seconds;
    if (m_player) {
        m_player->setStartPosition(qint64(seconds) * 1000);
    }
}

void AVPlayerBaseView::installContainerFilter(QWidget *container)
{
    m_container = container;
    if (container) {
        container->installEventFilter(this);
    }
}

int AVPlayerBaseView::positionSeconds()
{
    if (!m_player) {
        return 0;
    }
    // Before playback has reached the resume position the engine may still be near 0. With the
    // engine at 0 and a resume position of 90 the answer is 90, so closing early does not lose the
    // place.
    return qMax(int(m_player->position() / 1000), m_resumePosition);
}

int AVPlayerBaseView::state()
{
    return m_player ? int(m_player->state()) : 0;
}

bool AVPlayerBaseView::isPlaying()
{
    return m_player && m_player->state() == QMediaPlayer::PlayingState;
}

// Followers go through the same code but stay silent, as only the master's state counts for the
// class.
void AVPlayerBaseView::emitControlUpdate(int playState, int position)
{
    if (m_master) {
        emit signal_controlUpdated(playState, position);
    }
}

void AVPlayerBaseView::requestSynchLater()
{
    QTimer::singleShot(m_resyncDelayMs, this, &AVPlayerBaseView::signal_requestSynch);
}

void AVPlayerBaseView::loaded()
{
    qInfo().noquote() << "AVPlayerBaseView::loaded";
    // An engine may report loading more than once; the steps below are meant for the first report
    // after an opening or after the end of playback.
    if (m_loaded) {
        return;
    }
    ClientContext *context = ClientContext::instance();
    const bool largeClass = context && context->classMode() == 3;
    if (!largeClass && m_preloading && m_restorePosition <= 0 && m_player) {
        // The pause comes while m_preloading is still set, so a state change reported during this
        // call is ignored by stateChanged() and not sent out.
        m_player->pause();
        // The preload plays muted until the core reports the media loaded; a
        // slow pipeline (a loaded machine, a stream that tells its length
        // late) has run on by then, and nobody heard that part: the media
        // starts where it begins, for the teacher's first play as for a
        // student's view before the teacher's state arrives. A resumed
        // document starts at its resume position instead.
        if (m_resumePosition <= 0 && m_player->position() > 0) {
            m_player->seek(0);
        }
    }
    rememberVodUrlHost();
    m_loaded = true;
    m_loading = false;
    m_preloading = false;
    showHint(QString());
    updatePlayButton();
    // The flags are set before this signal because the teacher's answer goes to play(bool, int),
    // which puts off a play command until m_loaded is true.
    if (!m_master) {
        qInfo().noquote() << "-- request synch";
        emit signal_requestSynch();
    }
    emit signal_loaded();
}

void AVPlayerBaseView::play()
{
    if (!m_player) {
        return;
    }
    // Undoes the mute of the preload.
    m_player->setMute(false);
    m_player->play();
    if (m_resumePosition > 0) {
        // innerSeek() is used rather than seek() because it keeps m_resumePosition, so
        // positionChanged() goes on ignoring progress that lies before it.
        innerSeek(m_resumePosition);
    }
}

// Applies a play state and a position in seconds. The position is used only when playing; a pause
// leaves the player where it stops.
void AVPlayerBaseView::play(bool play, int position)
{
    qInfo().noquote() << "AVPlayerBaseView::play:" << play << ",position=" << position;
    if (!m_opened || !m_player) {
        qInfo().noquote() << "-- not open";
        return;
    }
    if (play && !m_loaded) {
        qInfo().noquote() << "-- need sync after loaded";
        // The command can be dropped while loading, since loaded() makes a follower ask for the
        // state again.
        if (m_loading) {
            return;
        }
        // Reached after playFinished(), which clears m_loaded: playing again makes the engine
        // load, and loaded() then asks for the state.
        qInfo().noquote() << " -- play to load";
        m_player->play();
        m_loading = true;
        return;
    }
    if (!play && m_preloading) {
        // A running preload ends in a pause by itself, so a pause command needs no action. If it
        // has stopped instead, it is started again.
        if (m_player->state() != QMediaPlayer::StoppedState) {
            return;
        }
        qInfo().noquote() << "-- preloading failed, replay again";
        m_player->play();
        return;
    }
    qInfo().noquote() << "-- player state=" << int(m_player->state());
    if (play != (m_player->state() == QMediaPlayer::PlayingState)) {
        qInfo().noquote() << "-- toggle play";
        togglePlay();
    }
    if (play) {
        // Remembered in milliseconds so that positionChanged() can check once whether the seek
        // arrived.
        m_seekTarget = qint64(position) * 1000;
        seek(position);
    }
}

void AVPlayerBaseView::togglePlay()
{
    if (!m_player) {
        return;
    }
    if (m_player->state() == QMediaPlayer::PlayingState) {
        qInfo().noquote() << "AVPlayerBaseView::togglePlay: pause";
        m_player->pause();
    } else {
        qInfo().noquote() << "AVPlayerBaseView::togglePlay: play";
        // Goes through play() rather than the engine directly, so that the mute is lifted and the
        // resume position applied.
        play();
    }
}

void AVPlayerBaseView::seek(int seconds)
{
    // An explicit seek replaces a pending resume; otherwise progress up to the old resume position
    // would still be ignored.
    m_resumePosition = 0;
    innerSeek(seconds);
}

void AVPlayerBaseView::innerSeek(int seconds)
{
    qInfo().noquote() << "AVPlayerBaseView::seek:" << seconds;
    // Before the duration is known (some streams tell it only while playing)
    // a resume position must not be cut to 0.
    seconds = m_durationSeconds > 0 ? qBound(0, seconds, m_durationSeconds) : qMax(0, seconds);
    // Makes a later reopening return to this place, also when the seek went backwards.
    m_restorePosition = qint64(seconds) * 1000;
    if (m_player) {
        m_player->seek(qint64(seconds) * 1000);
    }
    // One millisecond less than the target, so that a first report exactly at the target is new
    // and not a repeat: a seek to 12 seconds stores 11999.
    m_lastPosition = qint64(seconds) * 1000 - 1;
    m_repeatCount = 0;
    emitControlUpdate(state(), seconds);
}

void AVPlayerBaseView::advance(int seconds)
{
    if (!m_player) {
        return;
    }
    // Stays within the media: going back 5 seconds from second 3 ends at 0. The bound is also 0
    // while the duration is unknown.
    const int target = qBound(0, int(m_player->position() / 1000) + seconds, m_durationSeconds);
    seek(target);
}

QString AVPlayerBaseView::timeText(int seconds) const
{
    const QTime time = QTime(0, 0).addSecs(seconds);
    // The duration, not the given time, picks the format, so that both labels match. Second 65
    // shows as 00:01:05 in media of 3700 seconds and as 01:05 in media of 600 seconds.
    return m_durationSeconds > 3600 ? time.toString(QStringLiteral("hh:mm:ss"))
                                    : time.toString(QStringLiteral("mm:ss"));
}

void AVPlayerBaseView::durationChanged(qint64 duration)
{
    // A known duration is not overwritten by an empty one; reset() clears it when new media is
    // opened.
    if (m_durationMs > 0 && duration <= 0) {
        return;
    }
    m_durationMs = duration;
    m_durationSeconds = int(duration / 1000);
    if (m_slider) {
        m_slider->setMaximum(m_durationSeconds);
    }
    if (m_durationLabel) {
        m_durationLabel->setText(timeText(m_durationSeconds));
    }
}

void AVPlayerBaseView::positionChanged(qint64 progress)
{
    // The same position over and over means that playback is stuck. Up to 20 repeats are just
    // counted; the 21st pauses the player and shows the network hint with a retry button.
    if (progress == m_lastPosition) {
        ++m_repeatCount;
        if (m_repeatCount <= 20) {
            return;
        }
        m_repeatCount = 0;
        if (m_master) {
            if (m_player) {
                m_player->pause();
            }
        } else {
            qInfo().noquote() << "AVPlayerBase::PositionChanged: mediaNetworkError";
            if (m_loaded && m_player) {
                m_player->pause();
            }
        }
        showHint(QStringLiteral("mediaNetworkError"), true);
        return;
    }
    if (!m_master && m_seekTarget >= 0 && m_player && m_player->isMediaLoaded()) {
        // A single check after a play command: with a target of 30000 ms, a report of 30400
        // passes, while 31000 asks for the state again. The value -1 means that no check is due.
        if (qAbs(progress - m_seekTarget) > 500) {
            qInfo().noquote() << "AVPlayerBase::PositionChanged: request sync due to fail to seek";
            requestSynchLater();
        }
        m_seekTarget = -1;
    }
    // Fresh progress shows that playback works, so a hint still on screen is out of date.
    if (!m_hintKey.isEmpty()) {
        showHint(QString());
    }
    m_lastPosition = progress;
    // Playback moved on after 3 to 20 repeats, so it has lost time. The master sends its true
    // position, and a follower asks for the teacher's.
    if (m_repeatCount > 2) {
        if (m_master) {
            emit signal_controlUpdated(state(), int(progress / 1000));
        } else {
            requestSynchLater();
        }
    }
    m_repeatCount = 0;
    if (m_preloading) {
        qInfo().noquote() << "Player::positionChanged:" << progress;
        return;
    }
    const int seconds = qMin(int(progress / 1000), m_durationSeconds);
    // Holds the display until playback has passed the resume position: with 90, progress at second
    // 90 is ignored and 91 is shown. At the end of the media the display is updated in any case.
    if (seconds <= m_resumePosition && seconds < m_durationSeconds) {
        return;
    }
    m_resumePosition = 0;
    // While the user holds the handle the slider must not be pulled back to the playing position.
    if (m_slider && !m_slider->isSliderDown()) {
        m_slider->setValue(seconds);
    }
    if (m_positionLabel) {
        m_positionLabel->setText(m_durationSeconds > 0 ? timeText(seconds) : QString());
    }
    if (m_master) {
        // The first progress accepted after a reopening jumps back to the earlier place. The flag
        // is cleared first, so this happens once.
        if (m_restorePosition > 0 && m_needRestore) {
            m_needRestore = false;
            seek(int(m_restorePosition / 1000));
        }
        // Follows playback forwards only; going back is recorded by innerSeek().
        if (m_lastPosition > m_restorePosition) {
            m_restorePosition = m_lastPosition;
        }
    }
}

void AVPlayerBaseView::stateChanged(QMediaPlayer::State state, QMediaPlayer::State oldState)
{
    qInfo().noquote() << "AVPlayerBaseView::stateChanged:" << int(state) << ", oldState=" << int(oldState);
    if (state != QMediaPlayer::PlayingState) {
        // Repeated positions are a sign of trouble only while playing, so the count starts again.
        m_repeatCount = 0;
    }
    if (m_snapshotProvider) {
        m_snapshotProvider->setPlayerState(int(state));
    }
    // The start and pause of the preload are internal and must reach neither the play button nor
    // the class.
    if (m_preloading) {
        qInfo().noquote() << "-- is preloading";
        return;
    }
    if (state == oldState) {
        return;
    }
    updatePlayButton();
    int seconds = m_player ? int(m_player->position() / 1000) : 0;
    // Starting again after the end may still report the old end position. With a duration of 120
    // seconds and a position of 120, the class is told 0.
    if (oldState == QMediaPlayer::StoppedState && state == QMediaPlayer::PlayingState
        && seconds >= m_durationSeconds) {
        seconds = 0;
    }
    emitControlUpdate(int(state), seconds);
}

// Clearing m_loaded makes the next play command load the media again, and clearing the restore
// position makes a later opening start from the beginning.
void AVPlayerBaseView::playFinished()
{
    qInfo().noquote() << "AVPlayerBaseView::playFinished";
    m_loaded = false;
    m_needRestore = false;
    m_restorePosition = 0;
}

void AVPlayerBaseView::minimize()
{
    hide();
}

void AVPlayerBaseView::refresh()
{
    qInfo().noquote() << "AVPlayerBaseView::refresh";
    // Before loading there is no need to ask, because loaded() sends the request itself.
    if (m_loaded) {
        qInfo().noquote() << "-- request sync";
        emit signal_requestSynch();
    }
}

void AVPlayerBaseView::onError(int errorCode, const QString &errorMessage)
{
    setStatus(errorMessage);
    switch (errorCode) {
    // Code 0 means no error: the text is recorded, but no error signal goes out.
    case 0:
        return;
    // The code -1 is not one of the QMediaPlayer errors. For an engine that downloads its media it
    // is final; for the others it is treated like a resource error.
    case -1:
        if (m_player && m_player->downloadsMedia()) {
            showHint(QStringLiteral("mediaFileError"), false);
        } else {
            autoHandleError(QMediaPlayer::ResourceError);
        }
        break;
    case QMediaPlayer::ResourceError:
    case QMediaPlayer::FormatError:
        autoHandleError(errorCode);
        break;
    case QMediaPlayer::NetworkError:
        showHint(QStringLiteral("mediaNetworkError"), true);
        break;
    default:
        showHint(QStringLiteral("mediaFileError"), false);
        break;
    }
    emit signal_status_error(errorCode, errorMessage);
}

// Takes the next way out that is still open. With urls a and b, opened at a, a first resource
// error changes the engine, a second one moves on to b, and a third shows the hint. A format error
// after the change goes straight to the hint, as another url is tried only for resource errors.
void AVPlayerBaseView::autoHandleError(int error)
{
    qInfo().noquote() << "AVPlayerBaseView::autoHandleError:" << errorName(error);
    const QString coreName = m_player ? m_player->name() : QString();
    const bool changedCore = coreName != m_openPlayerName || m_autoChangedThisOpening;
    if (error == QMediaPlayer::ResourceError && changedCore && m_urls.size() >= 2) {
        tryNextUrl();
        return;
    }
    if (coreName == m_openPlayerName && !m_autoChangedThisOpening) {
        m_autoChangedThisOpening = true;
        // The timer lets the engine's error signal return before changeCorePlayer() replaces that
        // engine.
        QTimer::singleShot(m_coreChangeDelayMs, this, &AVPlayerBaseView::onChangeCorePlayer);
        return;
    }
    showHint(QStringLiteral("mediaNetworkError"), true);
    // The current engine now counts as the one opened with, so after a retry by the master an
    // automatic change is possible again.
    m_openPlayerName = coreName;
}

bool AVPlayerBaseView::tryNextUrl()
{
    if (m_urls.size() < 2) {
        return false;
    }
    ++m_urlIndex;
    // After the last url the index returns to 0 and the search stops with a hint, so that broken
    // urls are not tried in an endless circle.
    if (m_urlIndex >= m_urls.size()) {
        m_urlIndex = 0;
        showHint(QStringLiteral("mediaNetworkError"), true);
        return false;
    }
    reopenFile();
    return true;
}

void AVPlayerBaseView::reopenFile()
{
    if (m_urlIndex < 0 || m_urlIndex >= m_urls.size()) {
        return;
    }
    // innerOpen() refuses to start while this flag is set.
    m_loading = false;
    qCritical().noquote() << "AVPlayerBase::reopenFile:" << m_urls.at(m_urlIndex);
    // After a failed download the engine itself is kept and only asked for the media again.
    if (m_hintKey != QLatin1String("failedToDownloadMedia")) {
        if (m_player && m_player->name() == QLatin1String("Qt")) {
            // Deleted by hand because createPlayer() would keep an existing engine of the same
            // type.
            delete m_player;
            m_player = nullptr;
            createPlayer(QStringLiteral("Qt"));
        } else if (!m_player) {
            createPlayer(QString());
        }
        attachCanvas();
        updatePlayButton();
    }
    innerOpen(m_urls.at(m_urlIndex));
}

void AVPlayerBaseView::onChangeCorePlayer()
{
    qInfo().noquote() << "AVPlayerBaseView::onChangeCorePlayer:" << m_changingCore;
    // Guards against a second change that starts while the first is still being carried out.
    if (m_changingCore) {
        return;
    }
    m_changingCore = true;
    changeCorePlayer(true);
    m_changingCore = false;
}

void AVPlayerBaseView::onChangeCorePlayerByUser()
{
    qInfo().noquote() << "AVPlayerBaseView::onChangeCorePlayer:" << m_changingCore;
    if (m_changingCore) {
        return;
    }
    m_changingCore = true;
    changeCorePlayer(false);
    m_changingCore = false;
}

// Switches between the two engines and reopens the current url. The place is kept, since
// m_restorePosition outlives the reset in innerOpen(). An engine not named Qt, or no engine at
// all, leads to the Qt one.
bool AVPlayerBaseView::changeCorePlayer(bool autoChange)
{
    qInfo().noquote() << "AVPlayerBaseView::changeCorePlayer";
    if (m_urlIndex < 0 || m_urlIndex >= m_urls.size()) {
        return false;
    }
    m_loading = false;
    QString from;
    QString to;
    if (m_player && m_player->name() == QLatin1String("Qt")) {
        createPlayer(QStringLiteral("VLC"));
        from = QStringLiteral("QT");
        to = QStringLiteral("VLC");
    } else {
        createPlayer(QStringLiteral("QT"));
        from = QStringLiteral("VLC");
        to = QStringLiteral("QT");
    }
    reportPlayerChange(autoChange, from, to);
    // The new engine knows nothing of the view's canvas, so it is attached before the media is
    // opened.
    attachCanvas();
    updatePlayButton();
    innerOpen(m_urls.at(m_urlIndex));
    return true;
}

void AVPlayerBaseView::reportPlayerChange(bool autoChange, const QString &from, const QString &to)
{
    ClientContext *context = ClientContext::instance();
    ClassEntry *entry = context ? context->currentClass() : nullptr;
    const ReportParams params{{QStringLiteral("from_player"), from},
                              {QStringLiteral("to_player"), to},
                              {QStringLiteral("in_classroom"),
                               entry && entry->status() == 2 ? QStringLiteral("true") : QStringLiteral("false")}};
    reportMediaEvent(autoChange ? QStringLiteral("1033") : QStringLiteral("1034"),
                     autoChange ? QStringLiteral("auto_change_player") : QStringLiteral("manual_change_player"), params,
                     QString(), QString());
}

void AVPlayerBaseView::onErrorResumed(int errorCode)
{
    setStatus(QStringLiteral("error %1 resumed").arg(errorCode));
    // Media not yet loaded needs nothing here, as loaded() starts the synchronising itself.
    if (!m_loaded) {
        return;
    }
    if (!m_master) {
        qInfo().noquote() << "-- request synch";
        emit signal_requestSynch();
        return;
    }
    qInfo().noquote() << "-- control updated";
    ClientContext *context = ClientContext::instance();
    ClassRuntimeInfo *runtime = context ? context->runtimeInfo() : nullptr;
    if (runtime && runtime->isChannelOnline()) {
        emit signal_controlUpdated(state(), m_player ? int(m_player->position() / 1000) : 0);
    } else {
        // The channel is down, so the update is kept as a flag; onNetworkReconnected() sends it
        // with the position of that later moment.
        m_controlUpdatePending = true;
    }
}

void AVPlayerBaseView::onNetworkReconnected()
{
    if (!m_player) {
        return;
    }
    qInfo().noquote() << "AVPlayerBaseView::onNetworkReconnected";
    if (m_controlUpdatePending && m_master && m_loaded) {
        m_controlUpdatePending = false;
        emit signal_controlUpdated(state(), int(m_player->position() / 1000));
    }
}

void AVPlayerBaseView::onVideoDataOutput(const char *, int, int, int) {}

void AVPlayerBaseView::onMediaDownloaded()
{
    showHint(QString());
    // Makes the start that innerOpen() left out while the file was not there yet.
    if (m_player) {
        m_player->play();
    }
}

void AVPlayerBaseView::onMediaDownloading()
{
    showHint(QStringLiteral("downloadingMedia"), false);
}

void AVPlayerBaseView::onMediaDownloadFailed(int, const QString &)
{
    showHint(QStringLiteral("failedToDownloadMedia"), true);
}

void AVPlayerBaseView::setStatus(const QString &text)
{
    qInfo().noquote() << "player status : " << text;
    m_statusText = text;
    // Only these two texts change the hint; other texts are logged and stored.
    if (text == QLatin1String("loading")) {
        showHint(QStringLiteral("loading"));
    } else if (text == QLatin1String("loaded")) {
        showHint(QString());
    }
}

void AVPlayerBaseView::bufferingProgress(int progress)
{
    // The number replaces the mark %4 in the translated text, so 45 gives "Buffering 45%".
    setStatus(tr("Buffering %4%").replace(QLatin1String("%4"), QString::number(progress)));
}

// An empty key hides the hint. While loading there is nothing to confirm, so the button is hidden;
// otherwise it reads "retry" or "ok", and onRetry() later goes by that text.
void AVPlayerBaseView::showHint(const QString &hintKey, bool canRetry)
{
    qInfo().noquote() << "AVPlayerBaseView::showHint:" << hintKey << ", canRetry=" << canRetry;
    if (hintKey.isEmpty()) {
        if (m_hintFrame) {
            m_hintFrame->hide();
        }
    } else {
        if (m_hintActionButton) {
            if (hintKey == QLatin1String("loading")) {
                m_hintActionButton->hide();
            } else {
                m_hintActionButton->setText(uiString(canRetry ? QStringLiteral("retry") : QStringLiteral("ok")));
                m_hintActionButton->show();
            }
        }
        if (m_hintLabel) {
            m_hintLabel->setText(uiString(hintKey));
        }
        if (m_hintFrame) {
            m_hintFrame->show();
            m_hintFrame->raise();
        }
    }
    // Kept so that positionChanged() knows a hint is up and reopenFile() can recognise a failed
    // download.
    m_hintKey = hintKey;
}

void AVPlayerBaseView::onRetry()
{
    qInfo().noquote() << "AVPlayerBaseView::onRetry:";
    // With the "ok" text a click has nothing to repeat.
    if (!m_hintActionButton || m_hintActionButton->text() != uiString(QStringLiteral("retry"))) {
        return;
    }
    if (m_master) {
        // The user's retry counts as a new attempt, which may change the engine automatically once
        // more.
        m_autoChangedThisOpening = false;
        reopenFile();
        return;
    }
    // A follower normally just needs the teacher's state again. If its preload has stopped, the
    // player is started instead, and the request follows from loaded().
    if (!m_preloading || (m_player && m_player->state() != QMediaPlayer::StoppedState)) {
        emit signal_requestSynch();
    } else if (m_player) {
        m_player->play();
    }
}

// Makes the hint widgets hidden and without a layout; a subclass arranges them, as
// AudioPlayerView::setupHint() does.
QFrame *AVPlayerBaseView::setupHint(QWidget *parent)
{
    m_hintFrame = new QFrame(parent);
    m_hintFrame->setObjectName(QStringLiteral("hintFrame"));
    m_hintFrame->hide();
    m_hintLabel = new QLabel(m_hintFrame);
    m_hintLabel->setObjectName(QStringLiteral("hintLabel"));
    m_hintLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_hintLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_hintLabel->setFixedHeight(20);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintActionButton = new QPushButton(m_hintFrame);
    m_hintActionButton->setObjectName(QStringLiteral("hintActionButton"));
    m_hintActionButton->setFocusPolicy(Qt::NoFocus);
    m_hintActionButton->setStyleSheet(QStringLiteral("background-color:transparent;"));
    m_hintActionButton->setCursor(Qt::PointingHandCursor);
    m_hintActionButton->setFixedSize(50, 24);
    connect(m_hintActionButton, &QPushButton::clicked, this, &AVPlayerBaseView::onRetry);
    return m_hintFrame;
}

// A hook for views that show a picture. It is called after an engine has been chosen or made and
// before its media is opened.
void AVPlayerBaseView::attachCanvas() {}

WindowSnapShotProvider *AVPlayerBaseView::snapshotProvider() const
{
    return m_snapshotProvider.data();
}

// A null provider switches the output off. The old connection is dropped first, so each frame is
// delivered once.
void AVPlayerBaseView::setVideoDataOutput(WindowSnapShotProvider *provider)
{
    m_snapshotProvider = provider;
    if (m_player) {
        m_player->setVideoDataOutput(provider != nullptr, 4);
    }
    if (m_videoDataConnection) {
        disconnect(m_videoDataConnection);
        m_videoDataConnection = QMetaObject::Connection();
    }
    if (provider) {
        provider->setOverlayEnabled(true);
        provider->setPlayerState(state());
        if (m_player) {
            // Held so that a reopen replaces the connection instead of adding one.
            m_videoDataConnection = connect(m_player, &MediaPlayer::signal_outputVideoData, this,
                                            &AVPlayerBaseView::onVideoDataOutput);
        }
    }
}

void AVPlayerBaseView::adjustChangeCorePlayerPopupView()
{
    if (m_changeCorePopup) {
        m_changeCorePopup->show(m_changeCoreButton, false);
    }
}

// Puts the view back to the geometry it had at its first activation when part of it lies outside
// the container. Both rectangles are compared in global coordinates, because the view may be a
// window or a child widget. Before that first activation there is nothing to go back to.
void AVPlayerBaseView::adjustNormalSize()
{
    if (!m_container) {
        return;
    }
    const QRect own(mapToGlobal(QPoint(0, 0)), size());
    const QRect container(m_container->mapToGlobal(QPoint(0, 0)), m_container->size());
    if (!container.contains(own) && m_normalGeometry.isValid()) {
        setGeometry(m_normalGeometry);
        notifyGeometry();
    }
}

void AVPlayerBaseView::notifyGeometry()
{
    emit signal_geometryUpdated(isViewFullScreen(), geometry());
}

// Returns true, which consumes the event, only for mouse moves that are locked or have no drag
// behind them. The new geometry is announced on release and only after a real move, so a plain
// click sends nothing.
bool AVPlayerBaseView::filterDrag(QEvent *event, bool locked)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            // Where in the window the press is, whether the window is a
            // top-level one or sits inside the board.
            m_pressPosition = mouse->globalPos() - mapToGlobal(QPoint(0, 0));
        }
        return false;
    }
    case QEvent::MouseMove:
        if (!m_dragging || locked) {
            return true;
        }
        // Subtracting the press offset keeps the same spot under the mouse: pressed at (500, 300)
        // in a window at (450, 280), the offset is (50, 20), and a move to (510, 300) puts the
        // window at (460, 280).
        moveWithinContainer(static_cast<QMouseEvent *>(event)->globalPos() - m_pressPosition);
        m_moved = true;
        return false;
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            m_dragging = false;
            if (m_moved) {
                m_moved = false;
                notifyGeometry();
            }
        }
        return false;
    default:
        return false;
    }
}

void AVPlayerBaseView::filterSliderEvent(QEvent *event)
{
    if (!m_slider) {
        return;
    }
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        int target = m_slider->value();
        // The filter runs before the slider handles the release, so a dragged handle still counts
        // as down and its value is used. For a click beside the handle the target comes from the
        // mouse: x 100 of width 200 with a range of 0 to 300 gives 150.
        if (!m_slider->isSliderDown()) {
            target = int(double(mouse->pos().x()) / m_slider->width() * (m_slider->maximum() - m_slider->minimum())
                         + m_slider->minimum());
        }
        seek(qMax(0, target));
    } else if (event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Left) {
            advance(-5);
        } else if (key->key() == Qt::Key_Right) {
            advance(5);
        }
    }
}

void AVPlayerBaseView::moveWithinContainer(const QPoint &globalPoint)
{
    if (!m_container) {
        move(globalPoint);
        return;
    }
    const QRect container(m_container->mapToGlobal(QPoint(0, 0)), m_container->size());
    int x = qMax(globalPoint.x(), container.left());
    int y = qMax(globalPoint.y(), container.top());
    // QRect::right() is the last pixel inside, hence the + 1: in a container from 0 with width
    // 800, a view 353 wide stops at x = 447.
    if (x + width() > container.right() + 1) {
        x = container.right() + 1 - width();
    }
    if (y + height() > container.bottom() + 1) {
        y = container.bottom() + 1 - height();
    }
    // move() expects global coordinates for a window but parent coordinates for a child widget.
    if (windowFlags() & Qt::Window || !parentWidget()) {
        move(x, y);
    } else {
        move(parentWidget()->mapFromGlobal(QPoint(x, y)));
    }
}

bool AVPlayerBaseView::eventFilter(QObject *watched, QEvent *event)
{
    // A close request such as Alt+F4 is handed to the main window and then ignored, so the view
    // does not close on its own.
    if (event->type() == QEvent::Close && watched == this) {
        qInfo().noquote() << "AVPlayerBaseView::eventFilter signal_altF4";
        if (MainWindowBase *window = MainWindowBase::instance()) {
            window->forceClose(static_cast<QCloseEvent *>(event), this);
        }
        event->ignore();
        return true;
    }
    if (watched == this) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            if (m_master && !isViewFullScreen()) {
                qInfo().noquote() << "AVPlayerBase::eventFilter: signal_activated";
                emit signal_activated();
            }
            // At the first activation the window has its place on the screen, so its geometry is
            // stored for adjustNormalSize() and the popup is shown beside its button.
            if (!m_popupShown) {
                m_popupShown = true;
                m_normalGeometry = geometry();
                if (m_changeCorePopup) {
                    m_changeCorePopup->setVisible(true);
                    m_changeCorePopup->raise();
                    m_changeCorePopup->show(m_changeCoreButton, true);
                }
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The popup has to follow its button; waiting one turn lets the move or resize finish
            // first.
            if (m_changeCorePopup && m_changeCorePopup->isVisible()) {
                QTimer::singleShot(0, this, &AVPlayerBaseView::adjustChangeCorePlayerPopupView);
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QPushButton *AVPlayerBaseView::createButton(const QString &objectName, const QSize &size, const QString &icon,
                                            const QString &hoverIcon, const QString &tooltipKey)
{
    auto *button = new QPushButton(this);
    button->setObjectName(objectName);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The size is fixed before the style is set, because setButtonStyle() writes the button's
    // width and height into the style sheet.
    button->setFixedSize(size);
    setButtonStyle(button, icon, hoverIcon, tooltipKey);
    return button;
}

void AVPlayerBaseView::setButtonStyle(QPushButton *button, const QString &icon, const QString &hoverIcon,
                                      const QString &tooltipKey)
{
    // Lets updatePlayButton() be called before the button exists.
    if (!button) {
        return;
    }
    button->setStyleSheet(
        QStringLiteral("QPushButton {background-color:transparent; border: none; width: %1px; height: %2px;  "
                       "image: url(':/icon/qy_images/%3');}QPushButton:hover {image: url(':/icon/qy_images/%4')} "
                       "QToolTip{background-color:white;color:black;}")
            .arg(button->width())
            .arg(button->height())
            .arg(icon, hoverIcon));
    button->setToolTip(tooltipKey.isEmpty() ? QString() : uiString(tooltipKey));
}
