#pragma once

#include "recording/players/vlcqt.h"
#include "stream/mediaplayer.h"
#include "stream/playlist4qtav.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

// Hands libvlc the native window of a canvas; 0 once the canvas is gone.
class VlcVideoWidget final : public VlcVideoDelegate
{
public:
    explicit VlcVideoWidget(QWidget *canvas)
        : m_canvas(canvas)
    {}
    WId request() override { return m_canvas ? m_canvas->winId() : 0; }
    void release() override {}

private:
    QPointer<QWidget> m_canvas;
};

// The core player on libvlc ("VLC"). It plays network media only (http and
// https), drawing into the canvas's native window, and watches unreliable
// networks: a position that stands still for stallTicks watchdog ticks
// reopens the media where it stood when the network is up and mutes the
// sound while it is not; an end well before the duration reopens the media
// where it broke off; an engine error is reported half a second later, and
// only when the network is up (else the watchdog waits for the network).
// Positions are ms. GUI thread only.
class VLCMediaPlayer final : public MediaPlayer
{
    Q_OBJECT

public:
    explicit VLCMediaPlayer(QObject *parent = nullptr);
    ~VLCMediaPlayer() override;

    void setCanvas(QWidget *canvas) override;
    void setCanvasVisible(bool visible) override;
    QWidget *canvas() override { return m_canvas.data(); }
    void setCanvasActive(bool) override {}
    void setMute(bool mute) override;
    QString name() override { return QStringLiteral("VLC"); }
    void setPlaylistIndex(int index) override;
    void clearPlaylist() override;
    void addToPlaylist(const QStringList &fileNames) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 position) override;
    // Held within 0 .. the known duration.
    void setStartPosition(qint64 position) override;
    qint64 position() override { return m_position; }
    qint64 duration() override { return m_duration; }
    // Position reports follow the engine's time changes.
    void setNotifyInterval(int interval) override;
    QString currentFile() override { return m_currentFile; }
    QMediaPlayer::State state() override { return QMediaPlayer::State(m_state); }
    bool isType(const QString &name) override { return name == QLatin1String("VLC"); }
    bool isMediaLoaded() override { return true; }
    // False when libvlc could not start.
    bool hasCorePlayer() override { return !m_instance.isNull(); }

    // Unchanged watchdog ticks after which playback counts as stalled.
    static constexpr int stallTicks = 11;
    // An end this close to the duration (ms) is the media's real end.
    static constexpr int endTolerance = 3000;
    // Whether an end at position is the media's end rather than a broken
    // stream: within endTolerance of the duration, or a start position is
    // still to be applied.
    static bool isNormalEnd(int position, int duration, int startPosition);
    // The watchdog's period, 1000 ms; tests shorten it.
    void setWatchdogInterval(int ms);

signals:
    // One watchdog tick, with the position it saw.
    void signal_positionChanged2(qint64 position);

private slots:
    void onDurationChanged(int duration);
    void onPositionChanged(int position);
    void onEnd();
    void onStopped();
    void onError();
    void onOpening();
    void onPlaying();
    void onPaused();
    void onVout(int count);
    void onBuffering(int percent);
    void onFloatPositionChanged(float position);
    void onPositionChanged2(qint64 position);
    void onPositionChangeTimeOut();

private:
    void createCorePlayer();
    void destroyCorePlayer();
    void createTimers();
    void destroyTimers();
    void openFile(const QString &file);
    void reopenFile();
    void innerSetMute(bool mute);
    void innerProcessOnStart();
    void playEnd();
    void reset();
    void setState(QMediaPlayer::State state);
    // The position to show for a time libvlc reported.
    int shownPosition(int engineTime);
    static bool isNetworkAvailable();

    QPointer<VlcInstance> m_instance;
    QPointer<VlcMediaPlayer> m_player;
    PlayList4QtAV m_playlist;
    QString m_currentFile;
    QPointer<QWidget> m_canvas;
    int m_state = QMediaPlayer::StoppedState;
    int m_duration = 0;
    int m_position = 0;
    int m_startPosition = 0;
    bool m_loaded = false;
    bool m_userMute = false;
    bool m_watchdogMuted = false;
    bool m_timedOut = false;
    bool m_recovering = false;
    qint64 m_lastWatchedPosition = 0;
    int m_stallCount = 0;
    QPointer<QTimer> m_watchdog;
    // The last time libvlc told that differed from the one before, since
    // when, and the pictures shown by the previous report.
    int m_engineTime = -1;
    QElapsedTimer m_engineTimeAge;
    int m_lastShownPictures = -1;
};
