#pragma once

#include <QMap>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class ClassEntry;
class ChangeMediaPlayerPopupView;
class MediaPlayer;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;

// Where a replay was: its key (the lesson id; empty means "no record"), its
// play list, the list index and the position in ms to resume at.
struct PlayPosRecord
{
    QString key;
    QStringList urls;
    int index = 0;
    qint64 position = 0;
};

// The play records of the replays watched in this run of the program, by
// key; in memory only. GUI thread only, so it has no lock.
class CPlayPosRecorder : public QObject
{
    Q_OBJECT

public:
    static CPlayPosRecorder &instance();

    void setRecord(const QString &key, const PlayPosRecord &record);
    // An empty record for a key never stored.
    PlayPosRecord record(const QString &key) const;

private:
    CPlayPosRecorder() = default;
    QMap<QString, PlayPosRecord> m_records;
};

namespace ReplayerSpace {

// The replay window of a finished class. It carries only the cover text and
// the controls over a translucent background; the core player renders into a
// canvas in the main window's video layer window that follows this window's
// place. Failures recover in a fixed order: the other core player (once per
// replay, while the first one is in use; when the other one cannot start
// here, the chain goes on without it), the urls over plain http (once), then
// the failure text. A replay that does not move within the loading time-out
// restarts. GUI thread only.
class Replayer : public QWidget
{
    Q_OBJECT

public:
    explicit Replayer(QWidget *parent = nullptr);
    ~Replayer() override;

    // Starts the replay of key (the lesson id) from urls, with the whole
    // recovery chain before it; an empty list hides the window.
    void replay(const QString &key, const QStringList &urls);
    void setLayoutMargins(int left, int top, int right, int bottom);
    // Places the picture and the cover over the window again, as a resize
    // does: the board calls it when the main window moved.
    void refit();
    QMargins layoutMargins() const;
    void setVisible(bool visible) override;
    // Stores the current play record under its key, for a later resume.
    void savePlayRecord();

    QString replayKey() const { return m_replayKey; }
    QStringList urls() const { return m_record.urls; }
    PlayPosRecord playRecord() const { return m_record; }
    MediaPlayer *player() const { return m_player; }
    QWidget *canvas() const { return m_canvas; }
    bool isLoading() const { return m_loading; }
    // The loading time-out in ms that the next replay uses.
    static int loadingTimeOutMs();

signals:
    void signal_loaded(const QString &classId);
    // For the board's no-replay handler; the window itself never emits it.
    void signal_noReplayVideo(const ClassEntry *classEntry);

public slots:
    void durationChanged(qint64 duration);
    void positionChanged(qint64 progress);
    void setState(QMediaPlayer::State newState, QMediaPlayer::State oldState);
    void onError(int errorCode, const QString &errorString);
    void seek(int seconds);
    void advance(int seconds);
    void playlistPositionChanged(int index);
    void addToPlaylist(const QStringList &fileNames);
    void togglePlay();
    void changePlayer();
    void setupMaskFrame();
    void loaded();
    void play();
    void playFinished();
    void timeout();
    void mouseMoved();
    void windowStateChanged(Qt::WindowStates state);
    // A line change: the board calls replay with the new urls next.
    void playbackChannelChanged(const QStringList &urls);
    void onChangeCorePlayer();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // replay within the recovery chain: a restart, a switch, the http retry.
    void startReplay(const QString &key, const QStringList &urls);
    void showFailure();
    void createPlayer(const QString &name);
    QPushButton *createControlButton(const QString &objectName);
    void resetReplay();
    bool tryHttpUrl();
    void updatePositionText(qint64 seconds);
    void placeCanvas();
    // The canvas shows once the replay's picture moves: a core player's
    // output before its first frame is a black window at the film's own
    // size in the canvas's corner (libvlc's, until it takes the canvas's
    // size), which the loading text would sit under.
    void showPicture();
    void hidePicture();
    void stopLoadTimer();
    void reportAction(const QString &action);

    MediaPlayer *m_player = nullptr;
    QPointer<QWidget> m_canvas;
    // The replay's position has moved since it (re)started loading.
    bool m_pictureMoves = false;
    QLabel *m_coverLabel = nullptr;
    QSlider *m_videoSlider = nullptr;
    QLabel *m_durationLabel = nullptr;
    QLabel *m_positionLabel = nullptr;
    QLabel *m_tagLabel = nullptr;
    QPushButton *m_toggleButton = nullptr;
    QPushButton *m_firstPlayButton = nullptr;
    QPushButton *m_switchButton = nullptr;
    ChangeMediaPlayerPopupView *m_switchPopup = nullptr;
    bool m_popupShown = false;
    qint64 m_lastPosition = -1;
    qint64 m_totalSeconds = 0;
    qint64 m_duration = 0;
    int m_stallCount = 0;
    bool m_loading = false;
    bool m_played = false;
    QTimer *m_hideTimer = nullptr;
    int m_hideTicks = 0;
    QString m_initialPlayerName;
    QFrame *m_maskFrame = nullptr;
    QFrame *m_controlBar = nullptr;
    QString m_replayKey;
    PlayPosRecord m_record;
    int m_loadTimerId = -1;
    bool m_switching = false;
    // The current replay switched players after an error already.
    bool m_switchedForError = false;
    // The switch running now follows an error (not the user's button).
    bool m_switchForError = false;
};

} // namespace ReplayerSpace
