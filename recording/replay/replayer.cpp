/*
 * Plays a list of replay URLs through a core player that draws on a separate canvas, with a mask
 * and control bar above it. replay() enters startReplay(), which resets everything, fills the
 * playlist, plays and starts the loading timer; positionChanged() ends the loading phase and from
 * then on moves the slider. Failures lead back to the same start: onError() switches the player
 * kind once, then tries http and then shows the failure text, while a loading time-out starts the
 * same URLs again. CPlayPosRecorder keeps the index and position per key, so that a replay
 * restarted on another player continues where it was.
 */
#include "recording/replay/replayer.h"

#include "documents/media/changemediaplayerpopupview.h"
#include "documents/media/mediaplayerfactory.h"
#include "foundation/fileutils.h"
#include "model/clientcontext.h"
#include "report/reportcatalogue.h"
#include "stream/mediaplayer.h"
#include "widgets/confirmdialog.h"
#include "widgets/mainwindowbase.h"
#include "widgets/uiresourcemanager.h"

#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTime>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <QtDebug>

#include <limits>

CPlayPosRecorder &CPlayPosRecorder::instance()
{
    static CPlayPosRecorder recorder;
    return recorder;
}

void CPlayPosRecorder::setRecord(const QString &key, const PlayPosRecord &record)
{
    m_records.insert(key, record);
}

PlayPosRecord CPlayPosRecorder::record(const QString &key) const
{
    // An unknown key gives a default record; its empty key is how callers see that nothing is
    // stored.
    return m_records.value(key);
}

namespace ReplayerSpace {

namespace {

const int DefaultLoadingTimeOutMs = 300000;
// A shorter time-out would restart a replay before a slow line could deliver.
const int MinLoadingTimeOutMs = 5000;
// The 21st identical position in a row is a stall.
const int MaxStallRepetitions = 20;
const int HideTimerMs = 1000;
const int HideAfterTicks = 3;

QString uiString(const QString &key)
{
    // Without a resource manager the text is empty.
    UiResourceManager *resources = UiResourceManager::instance();
    return resources ? resources->getString(key) : QString();
}

QString timeText(qint64 seconds, qint64 totalSeconds)
{
    // QTime holds only the minutes and seconds; the hours are written apart, so they may pass 23.
    // The total decides the form: 65 s of 65 reads 01:05, but 65 s of 3725 reads 00:01:05, so both
    // labels match.
    const QTime time(0, int((seconds / 60) % 60), int(seconds % 60));
    const QString hours = QString::number(seconds / 3600).rightJustified(2, QLatin1Char('0'));
    const QString rest = time.toString(QStringLiteral("mm:ss"));
    return totalSeconds >= 3600 ? hours + QLatin1Char(':') + rest : rest;
}

const char *const StoppedStyle =
    "QPushButton{image: url(':/icon/images/icon_replay.png');background-color:transparent;} "
    "QPushButton:hover{image: url(':/icon/images/icon_replay_hover.png');}";
const char *const PlayingStyle =
    "QPushButton{image: url(':/icon/images/icon_replay_pause.png');background-color:transparent;} "
    "QPushButton:hover{image: url(':/icon/images/icon_replay_pause_hover.png');}";

} // namespace

Replayer::Replayer(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_coverLabel = new QLabel(this);
    m_coverLabel->setObjectName(QStringLiteral("coverLabel"));
    m_coverLabel->setAlignment(Qt::AlignCenter);
    m_coverLabel->hide();
    setStyleSheet(utility::readTextFile(QStringLiteral(":/qss/scripts/replayer.qss")));
    m_hideTimer = new QTimer(this);
    m_hideTimer->setInterval(HideTimerMs);
    connect(m_hideTimer, &QTimer::timeout, this, &Replayer::timeout);
    MainWindowBase *mainWindow = MainWindowBase::instance();
    // The canvas belongs to the main window's video layer, not to this widget. It therefore
    // neither moves, shows nor dies with it: placeCanvas(), setVisible() and the destructor see to
    // that.
    m_canvas = new QWidget(mainWindow ? mainWindow->videoLayerWindow() : nullptr);
    createPlayer(QString());
    // onError() compares with this name to learn whether the replay still runs on the kind of
    // player it began with.
    m_initialPlayerName = m_player->name();
    // Needs the player: the slider's range is read from its duration.
    setupMaskFrame();
}

Replayer::~Replayer()
{
    m_hideTimer->stop();
    if (m_loadTimerId > 0) {
        killTimer(m_loadTimerId);
    }
    // The player goes before the canvas it was given to draw on.
    delete m_player;
    if (m_canvas) {
        m_canvas->deleteLater();
    }
}

QPushButton *Replayer::createControlButton(const QString &objectName)
{
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedSize(20, 20);
    button->setStyleSheet(QStringLiteral("background-color:transparent;"));
    return button;
}

void Replayer::setupMaskFrame()
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_maskFrame = new QFrame(this);
    m_maskFrame->setAttribute(Qt::WA_TranslucentBackground);
    m_maskFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Alpha 2 of 255 looks clear but is not zero, which matters where a translucent window lets
    // the mouse through its fully transparent pixels.
    m_maskFrame->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 2);"));
    // Without tracking, moves arrive only with a button held down, and mouseMoved() could not
    // bring the control bar back.
    m_maskFrame->setMouseTracking(true);
    m_maskFrame->installEventFilter(this);
    if (MainWindowBase *mainWindow = MainWindowBase::instance()) {
        connect(mainWindow, &MainWindowBase::signal_windowStateChanged, this, &Replayer::windowStateChanged);
    }
    layout->addWidget(m_maskFrame);

    auto *column = new QVBoxLayout(m_maskFrame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Widgets made here without a parent get one from the layout they are added to, which also
    // deletes them with the frame.
    m_firstPlayButton = createControlButton(QStringLiteral("firstPlayButton"));
    m_firstPlayButton->setFixedSize(82, 82);
    m_firstPlayButton->hide();
    m_firstPlayButton->setStyleSheet(QStringLiteral("background-color: transparent;"));
    connect(m_firstPlayButton, &QPushButton::clicked, this, &Replayer::play);

    m_tagLabel = new QLabel(uiString(QStringLiteral("replayTag")));
    m_tagLabel->setObjectName(QStringLiteral("replayTagLabel"));
    m_tagLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_tagLabel->hide();

    m_controlBar = new QFrame(m_maskFrame);
    m_controlBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_controlBar->setFixedHeight(60);
    m_controlBar->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 153)"));
    auto *barLayout = new QVBoxLayout(m_controlBar);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    barLayout->addLayout(row);

    m_videoSlider = new QSlider(Qt::Horizontal);
    m_videoSlider->setObjectName(QStringLiteral("videoSlider"));
    m_videoSlider->setStyleSheet(QStringLiteral("background-color: transparent;"));
    // The slider counts whole seconds while the player counts milliseconds; seek() and
    // positionChanged() convert between the two.
    m_videoSlider->setRange(0, int(m_player->duration() / 1000));
    m_videoSlider->setValue(0);
    m_videoSlider->setPageStep(1);
    m_videoSlider->installEventFilter(this);

    const QString labelStyle = QStringLiteral("background-color:transparent; color: white;");
    m_durationLabel = new QLabel(QStringLiteral("00:00"));
    m_durationLabel->setStyleSheet(labelStyle);
    m_positionLabel = new QLabel(QStringLiteral("00:00"));
    m_positionLabel->setStyleSheet(labelStyle);

    m_toggleButton = createControlButton(QStringLiteral("togglePlayButton"));
    connect(m_toggleButton, &QPushButton::clicked, this, &Replayer::togglePlay);

    m_switchButton = createControlButton(QStringLiteral("changeCorePlayer"));
    m_switchButton->setStyleSheet(QStringLiteral(
        "QPushButton{image: url(':/icon/qy_images/icon_change_replay_engine.png');background-color:transparent;} "
        "QPushButton:hover{image: url(':/icon/qy_images/icon_change_replay_engine_hover.png');}"));
    // The button and the popup's link end in the same slot, so a switch by hand takes one path.
    connect(m_switchButton, &QPushButton::clicked, this, &Replayer::onChangeCorePlayer);

    m_switchPopup = new ChangeMediaPlayerPopupView(this);
    connect(m_switchPopup, &ChangeMediaPlayerPopupView::signal_changeMediaPlayer, this, &Replayer::onChangeCorePlayer);
    m_switchPopup->setLabelText(uiString(QStringLiteral("replayerLabelText")));
    m_switchPopup->setLinkText(uiString(QStringLiteral("replayerLinkText")));
    m_switchPopup->setShowInterval(4000);
    m_switchPopup->setup();

    row->addSpacing(40);
    row->addWidget(m_toggleButton);
    row->addSpacing(16);
    row->addWidget(m_positionLabel);
    row->addSpacing(20);
    row->addWidget(m_videoSlider);
    row->addSpacing(20);
    row->addWidget(m_durationLabel);
    row->addSpacing(20);
    row->addWidget(m_switchButton);
    row->addSpacing(40);

    column->addWidget(m_tagLabel, 0, Qt::AlignTop | Qt::AlignRight);
    column->addStretch();
    column->addWidget(m_firstPlayButton, 0, Qt::AlignHCenter);
    column->addStretch();
    column->addWidget(m_controlBar, 0, Qt::AlignBottom);
    m_controlBar->hide();
}

void Replayer::createPlayer(const QString &name)
{
    // A player of the wanted kind is kept with its connections and playlist. Otherwise the old one
    // is deleted, which also ends its connections, and the new one starts with nothing to play
    // until startReplay() fills it.
    if (m_player && m_player->isType(name)) {
        return;
    }
    delete m_player;
    m_player = createMediaPlayer(name);
    m_player->setCanvas(m_canvas);
    m_player->setCanvasActive(true);
    connect(m_player, &MediaPlayer::signal_durationChanged, this, &Replayer::durationChanged);
    connect(m_player, &MediaPlayer::signal_positionChanged, this, &Replayer::positionChanged);
    connect(m_player, &MediaPlayer::signal_playEnd, this, &Replayer::playFinished);
    connect(m_player, &MediaPlayer::signal_playStateChanged, this, &Replayer::setState);
    connect(m_player, &MediaPlayer::signal_error, this, &Replayer::onError);
}

int Replayer::loadingTimeOutMs()
{
    const ClientContext *context = ClientContext::instance();
    const QString configured = context ? context->configParam(QStringLiteral("replayLoadingTimeOut")) : QString();
    if (configured.isEmpty()) {
        return DefaultLoadingTimeOutMs;
    }
    bool ok = false;
    const qint64 ms = configured.trimmed().toLongLong(&ok);
    // Text, zero, negative numbers and values beyond int, which startTimer() takes, fall back to
    // 300000. A valid 2000 is raised to 5000, and 60000 stays as it is.
    if (!ok || ms <= 0 || ms > std::numeric_limits<int>::max()) {
        return DefaultLoadingTimeOutMs;
    }
    return int(qMax<qint64>(ms, MinLoadingTimeOutMs));
}

void Replayer::replay(const QString &key, const QStringList &urls)
{
    // Cleared only here. The restarts inside the class call startReplay() directly, so they cannot
    // earn a second automatic switch.
    m_switchedForError = false;
    startReplay(key, urls);
}

void Replayer::startReplay(const QString &key, const QStringList &urls)
{
    qInfo().noquote() << "Replayer::replay:" + key + ", urls:" << urls;
    // Reported first: a player may tell that it plays while it is started.
    reportAction(QStringLiteral("replay"));
    // Has to come before the new state is set, because it clears m_loading and empties the
    // player's playlist.
    resetReplay();
    m_replayKey = key;
    m_record = PlayPosRecord();
    if (urls.isEmpty()) {
        setVisible(false);
        return;
    }
    // Set before play(), so that the first position reports are already treated as loading.
    m_loading = true;
    hidePicture();
    // The core player sizes its output to the canvas as it opens the media:
    // the canvas takes its place first, so that the first picture shown is
    // not drawn at another size.
    placeCanvas();
    m_coverLabel->setText(uiString(QStringLiteral("loading")));
    addToPlaylist(urls);
    const PlayPosRecord stored = CPlayPosRecorder::instance().record(key);
    m_player->setPlaylistIndex(stored.key.isEmpty() ? 0 : stored.index);
    if (!stored.key.isEmpty()) {
        // After addToPlaylist(), which puts the index back to 0. The stored position has to wait
        // for loaded(), when the media can be sought.
        m_record.index = stored.index;
    }
    m_player->play();
    if (m_loadTimerId < 1) {
        m_loadTimerId = startTimer(loadingTimeOutMs(), Qt::CoarseTimer);
    }
    // Hidden once more: stopping the previous playback may have run playFinished(), which shows
    // this button.
    m_firstPlayButton->hide();
}

void Replayer::addToPlaylist(const QStringList &fileNames)
{
    m_record.urls = fileNames;
    m_record.index = 0;
    m_record.key = m_replayKey;
    qInfo().noquote() << "Replayer::addToPlaylist:" + m_replayKey + ", p=" + m_record.key;
    m_player->addToPlaylist(fileNames);
}

void Replayer::playlistPositionChanged(int index)
{
    m_record.index = index;
}

void Replayer::positionChanged(qint64 progress)
{
    m_record.position = progress;
    if (progress == m_lastPosition) {
        // The first report of a position only notes it; the 21st repeat after that makes the count
        // exceed 20. Playback is then paused, and code 3 goes straight to the failure text without
        // a switch or an http try.
        if (++m_stallCount > MaxStallRepetitions) {
            m_stallCount = 0;
            m_player->pause();
            onError(3, QStringLiteral("networkError"));
        }
        return;
    }
    m_lastPosition = progress;
    m_stallCount = 0;
    if (m_loading) {
        // Loading ends in two steps. At 500 ms the cover goes and the canvas shows, but the
        // controls stay away; from 1001 ms on loaded() brings them in. Until then the slider is
        // not moved.
        if (progress > 0) {
            m_coverLabel->hide();
            showPicture();
        }
        qInfo() << "Player::positionChanged:" << progress;
        if (progress > 1000) {
            loaded();
        }
        return;
    }
    // Held to the known length; before a duration arrives this is 0.
    const qint64 seconds = qMin(progress / 1000, m_totalSeconds);
    // While the user drags the handle it is left alone, and only the position text follows the
    // playback.
    if (!m_videoSlider->isSliderDown()) {
        m_videoSlider->setValue(int(seconds));
    }
    updatePositionText(seconds);
}

void Replayer::loaded()
{
    qInfo().noquote() << "Player::loaded:" + m_replayKey;
    if (!m_loading) {
        return;
    }
    // Cleared before the seek below, so that a position reported during it is not taken for
    // loading again.
    m_loading = false;
    stopLoadTimer();
    m_controlBar->show();
    m_firstPlayButton->hide();
    // The hint about switching players appears once in the life of this widget, not for each
    // replay.
    if (!m_popupShown) {
        m_popupShown = true;
        m_switchPopup->show(m_switchButton, true);
        m_switchPopup->setVisible(true);
        m_switchPopup->raise();
    }
    // With a stored record the playback jumps to its position. Without one it goes back to 0,
    // since about a second has already played during loading.
    const PlayPosRecord stored = CPlayPosRecorder::instance().record(m_replayKey);
    if (!stored.key.isEmpty()) {
        qInfo() << "--seek to:" << stored.position;
        m_player->seek(stored.position);
    } else {
        qInfo().noquote() << "--node invalid:" + m_replayKey;
        m_player->seek(0);
    }
    m_hideTimer->start(HideTimerMs);
    m_tagLabel->show();
    emit signal_loaded(m_replayKey);
}

void Replayer::durationChanged(qint64 duration)
{
    // A player may report no length once it stops, and that must not wipe a length already known.
    // resetReplay() sets m_duration to 0, so the next replay begins unknown.
    if (duration <= 0 && m_duration > 0) {
        return;
    }
    m_duration = duration;
    // Whole seconds, rounded down: 125999 ms counts as 125 s and reads 02:05.
    m_totalSeconds = duration / 1000;
    m_videoSlider->setMaximum(int(m_totalSeconds));
    m_durationLabel->setText(timeText(m_totalSeconds, m_totalSeconds));
}

void Replayer::updatePositionText(qint64 seconds)
{
    // With neither a position nor a length the label is emptied instead of showing 00:00.
    if (seconds != 0 || m_totalSeconds != 0) {
        m_positionLabel->setText(timeText(seconds, m_totalSeconds));
    } else {
        m_positionLabel->clear();
    }
}

void Replayer::onError(int errorCode, const QString &errorString)
{
    qInfo().noquote() << "Replayer::displayErrorMessage: code=" + QString::number(errorCode) + ", msg=" + errorString;
    if (errorCode == 0) {
        return;
    }
    // These codes go through the chain: first the other player, then http, then the failure text.
    // Any other code except 0 shows the failure at once.
    if (errorCode == 1 || errorCode == 2 || errorCode == -1) {
        // One switch per replay: where the other player cannot start, the
        // factory answers this kind again, and every error would switch anew.
        if (!m_switchedForError && m_player->name() == m_initialPlayerName) {
            m_switchedForError = true;
            // This slot runs inside a signal of the player that changePlayer() deletes, so the
            // switch waits until the signal has returned. With this as the context, the call is
            // dropped if the widget is gone by then.
            QTimer::singleShot(1, this, [this] {
                // Tells changePlayer() that an error asked for the switch and not the user.
                m_switchForError = true;
                onChangeCorePlayer();
                m_switchForError = false;
            });
            return;
        }
        if (tryHttpUrl()) {
            return;
        }
    }
    showFailure();
}

void Replayer::showFailure()
{
    m_coverLabel->hide();
    m_coverLabel->setText(uiString(QStringLiteral("loadingMediaFailed")));
    m_coverLabel->show();
}

void Replayer::onChangeCorePlayer()
{
    qInfo() << "Replayer::onChangeCorePlayer";
    // Restarting the replay can raise signals that lead back here; a nested switch would delete
    // the player while it is being started.
    if (m_switching) {
        return;
    }
    m_switching = true;
    changePlayer();
    m_switching = false;
}

void Replayer::changePlayer()
{
    qInfo() << "Replayer::changePlayer";
    // Saved before the restart, which clears m_record; loaded() then reads the position back from
    // the recorder.
    savePlayRecord();
    // Qt gives way to VLC, and anything else to Qt.
    const QString wanted =
        m_player && m_player->isType(QStringLiteral("Qt")) ? QStringLiteral("VLC") : QStringLiteral("Qt");
    createPlayer(wanted);
    qCritical().noquote() << "Replayer: core-media-player-" + wanted;
    // A copy, because startReplay() takes the list by reference and clears m_record before using
    // it.
    const QStringList urls = m_record.urls;
    if (m_switchForError && !m_player->isType(wanted)) {
        // The same kind of player again would fail the same way: the chain
        // goes on from the switch.
        qWarning().noquote() << "Replayer::changePlayer: the" << wanted << "player cannot start here, staying on"
                             << m_player->name();
        if (!tryHttpUrl()) {
            showFailure();
        }
        return;
    }
    // After a switch by hand the replay restarts even when the factory answered with the same kind
    // of player.
    startReplay(m_replayKey, urls);
}

bool Replayer::tryHttpUrl()
{
    qInfo() << "Replayer::tryHttpUrl";
    // The first URL decides for the whole list. This also ends the chain: after one http attempt
    // the record holds http URLs, so the next error gets false here and the failure is shown.
    if (m_record.urls.isEmpty() || !m_record.urls.first().startsWith(QLatin1String("https://"))) {
        return false;
    }
    QStringList urls;
    for (QString url : qAsConst(m_record.urls)) {
        // Works on the loop's own copy; the record takes over the new URLs in startReplay().
        urls << url.replace(QStringLiteral("https://"), QStringLiteral("http://"), Qt::CaseSensitive);
    }
    qInfo() << "--try http url:" << urls;
    startReplay(m_replayKey, urls);
    return true;
}

void Replayer::savePlayRecord()
{
    CPlayPosRecorder::instance().setRecord(m_record.key, m_record);
}

void Replayer::resetReplay()
{
    stopLoadTimer();
    m_controlBar->hide();
    m_coverLabel->show();
    m_tagLabel->hide();
    m_totalSeconds = 0;
    m_duration = 0;
    m_loading = false;
    // No real position is -1, so the first report of a new replay, even 0, counts as movement and
    // not as a repeat.
    m_lastPosition = -1;
    m_stallCount = 0;
    m_coverLabel->clear();
    m_firstPlayButton->hide();
    m_player->stop();
    m_player->clearPlaylist();
}

void Replayer::stopLoadTimer()
{
    if (m_loadTimerId > 0) {
        killTimer(m_loadTimerId);
    }
    // -1 stands for no timer; timer ids from Qt are above 0.
    m_loadTimerId = -1;
}

void Replayer::timerEvent(QTimerEvent *event)
{
    // Only the loading timer is handled here. The hide timer is a QTimer object and calls
    // timeout() instead.
    if (event->timerId() != m_loadTimerId) {
        QWidget::timerEvent(event);
        return;
    }
    // startTimer() repeats, and the dialog below runs an event loop: left running, the timer could
    // fire again and open a second dialog over the first.
    stopLoadTimer();
    m_player->stop();
    qCritical() << "Replayer-load-video-timeout";
    // The tip runs its own event loop: the board may delete this window
    // while it is open, so the replay restarts only when the window lives.
    QPointer<Replayer> alive(this);
    popTipDialogWithKey(QStringLiteral("loadingReplayTimeOut"), true, nullptr);
    if (!alive) {
        return;
    }
    // Copied for the same reason as in changePlayer(): startReplay() clears the record that holds
    // the list.
    const QStringList urls = m_record.urls;
    startReplay(m_replayKey, urls);
}

void Replayer::play()
{
    m_coverLabel->hide();
    m_firstPlayButton->hide();
    m_controlBar->show();
    m_player->play();
    // Set here and not by the automatic start in startReplay(), so playFinished() reports an end
    // only for playback that went through this method.
    m_played = true;
}

void Replayer::togglePlay()
{
    if (m_player->state() == QMediaPlayer::PlayingState) {
        m_player->pause();
    } else {
        // Paused and stopped alike: play() also puts the cover and the large button away.
        play();
    }
}

void Replayer::setState(QMediaPlayer::State newState, QMediaPlayer::State oldState)
{
    if (newState == oldState) {
        return;
    }
    switch (newState) {
    case QMediaPlayer::StoppedState:
        m_toggleButton->setStyleSheet(QLatin1String(StoppedStyle));
        // The player's end signal leads to the same method, so it may run twice for one ending.
        playFinished();
        break;
    case QMediaPlayer::PlayingState:
        m_toggleButton->setStyleSheet(QLatin1String(PlayingStyle));
        reportAction(QStringLiteral("play"));
        break;
    case QMediaPlayer::PausedState:
        m_toggleButton->setStyleSheet(QLatin1String(StoppedStyle));
        reportAction(QStringLiteral("pause"));
        break;
    }
}

void Replayer::playFinished()
{
    m_tagLabel->hide();
    m_controlBar->hide();
    m_firstPlayButton->show();
    // A switch of player after the end then stores 0 and begins from the start.
    m_record.position = 0;
    m_hideTimer->stop();
    // Cleared at the first run, so one ending gives one report.
    if (m_played) {
        m_played = false;
        reportAction(QStringLiteral("playend"));
    }
}

void Replayer::seek(int seconds)
{
    // Each seek counts as activity and keeps the control bar up.
    m_hideTicks = 0;
    m_player->seek(qint64(seconds) * 1000);
}

void Replayer::advance(int seconds)
{
    // Stays within the media: 3 s minus 5 gives 0, and 118 s plus 5 in a media of 120 s gives 120.
    const qint64 target = qBound<qint64>(0, m_player->position() / 1000 + seconds, m_totalSeconds);
    seek(int(target));
}

void Replayer::mouseMoved()
{
    // While stopped or loading the bar is hidden on purpose, and a moving mouse must not bring it
    // back.
    if (m_player->state() == QMediaPlayer::StoppedState || m_loading) {
        return;
    }
    if (m_controlBar->isHidden()) {
        m_controlBar->show();
    }
    m_hideTicks = 0;
}

void Replayer::timeout()
{
    // The button's geometry is relative to the bar, so the bar maps it to the screen. While the
    // pointer rests on the button the count stands still and the bar stays.
    const QRect button(m_controlBar->mapToGlobal(m_toggleButton->geometry().topLeft()), m_toggleButton->size());
    if (button.contains(QCursor::pos())) {
        return;
    }
    // After the last movement three ticks count up to 3 and the fourth hides the bar, about four
    // seconds in all.
    if (m_hideTicks < HideAfterTicks) {
        ++m_hideTicks;
        return;
    }
    m_controlBar->hide();
    m_hideTicks = 0;
}

bool Replayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_maskFrame) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
            mouseMoved();
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
                   isFullScreen()) {
            showNormal();
        }
    } else if (watched == m_videoSlider) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_hideTicks = 0;
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // The filter sees the release before the slider does, so the handle still counts as
            // held after a drag, and its value is the target.
            if (m_videoSlider->isSliderDown()) {
                seek(m_videoSlider->value());
            } else {
                const int x = static_cast<QMouseEvent *>(event)->pos().x();
                // At least 1, as a divisor. A click beside the handle is turned into a time by its
                // share of the width: x 100 of 400 over a range of 0 to 120 seeks to 30 s.
                const int width = qMax(1, m_videoSlider->width());
                const qint64 span = m_videoSlider->maximum() - m_videoSlider->minimum();
                seek(int(qMax<qint64>(0, m_videoSlider->minimum() + qint64(x) * span / width)));
            }
        } else if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Left || key == Qt::Key_Right) {
                m_hideTicks = 0;
                advance(key == Qt::Key_Left ? -5 : 5);
            }
        }
    }
    // Nothing is swallowed: the slider and the mask still handle their events themselves.
    return QWidget::eventFilter(watched, event);
}

void Replayer::setLayoutMargins(int left, int top, int right, int bottom)
{
    layout()->setContentsMargins(left, top, right, bottom);
}

QMargins Replayer::layoutMargins() const
{
    return layout()->contentsMargins();
}

void Replayer::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (m_canvas) {
        // Showing the widget does not show the canvas before there is a picture; showPicture()
        // does that later.
        m_canvas->setVisible(visible && m_pictureMoves);
    }
    // Hiding also ends the replay and empties the playlist, so showing the widget again resumes
    // nothing by itself. hide() comes through here as well.
    if (!visible && m_player) {
        m_player->stop();
        resetReplay();
    }
}

void Replayer::showPicture()
{
    if (m_pictureMoves) {
        return;
    }
    // Set even while the widget is hidden, so that setVisible() knows to show the canvas later.
    m_pictureMoves = true;
    if (m_canvas && isVisible()) {
        placeCanvas();
        m_canvas->show();
    }
}

void Replayer::hidePicture()
{
    m_pictureMoves = false;
    if (m_canvas) {
        m_canvas->hide();
    }
}

void Replayer::placeCanvas()
{
    if (!m_canvas) {
        return;
    }
    QWidget *layer = m_canvas->parentWidget();
    const QPoint global = mapToGlobal(QPoint(0, 0));
    // The canvas has another parent, so the place goes through screen coordinates into those of
    // the video layer. Without a layer the canvas is a window of its own and takes the screen
    // position directly.
    const QRect place(layer ? layer->mapFromGlobal(global) : global, size());
    m_canvas->setGeometry(place);
    // Qt gives a hidden widget's native window its new geometry only when
    // it shows; the core player sizes its output to that window while the
    // canvas waits for the first picture, so the window takes it now.
    if (QWindow *window = m_canvas->isVisible() ? nullptr : m_canvas->windowHandle()) {
        window->setGeometry(place);
    }
}

void Replayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refit();
}

void Replayer::refit()
{
    placeCanvas();
    // The cover is a child outside the layout and has to be sized by hand.
    m_coverLabel->setGeometry(0, 0, width(), height());
}

void Replayer::windowStateChanged(Qt::WindowStates state)
{
    // The state is the main window's: when that is maximized, this widget leaves full screen.
    if (state.testFlag(Qt::WindowMaximized) && isVisible()) {
        showNormal();
    }
}

void Replayer::playbackChannelChanged(const QStringList &urls)
{
    Q_UNUSED(urls)
    m_player->stop();
    resetReplay();
}

void Replayer::reportAction(const QString &action)
{
    ReportParams params;
    params.insert(QStringLiteral("action"), action);
    reportUserOperation(QStringLiteral("replay"), QStringLiteral("59"), QStringLiteral("replayer"), params,
                        QStringLiteral("replayer_action"), 0);
}

} // namespace ReplayerSpace
