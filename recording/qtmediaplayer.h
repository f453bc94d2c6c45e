#pragma once

#include "recording/mediaplayer.h"

#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>

class QVideoFrame;
class QVideoProbe;
class QVideoWidget;

// The core player over Qt Multimedia (GStreamer on Linux). A canvas, when
// given, gets a video widget that fills it. Reports its media loaded once per
// play list, at the first loaded or buffered status after the pipeline knows
// the media's length or seek range; a pipeline that never learns them is
// loaded once more, then reported loaded all the same. A loaded player that
// plays without its position moving for the progress wait (a wedged pipeline,
// a connection that stopped sending) loads its media once more at the
// position it stood at, without telling its state, position or load again,
// and after maxStallReloads such loads in a row without progress reports a
// network error, still showing that position until the next command. GUI
// thread only.
class QtMediaPlayer final : public MediaPlayer
{
    Q_OBJECT

public:
    explicit QtMediaPlayer(QObject *parent = nullptr);
    ~QtMediaPlayer() override;

    void setCanvas(QWidget *canvas) override;
    void setCanvasVisible(bool visible) override;
    QWidget *canvas() override { return m_canvas.data(); }
    void setCanvasActive(bool active) override;
    void setMute(bool muted) override;
    QString name() override { return QStringLiteral("Qt"); }
    void setPlaylistIndex(int index) override;
    void clearPlaylist() override;
    void addToPlaylist(const QStringList &fileNames) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 ms) override;
    void setStartPosition(qint64 ms) override;
    qint64 position() override;
    qint64 duration() override;
    void setNotifyInterval(int ms) override;
    QString currentFile() override;
    QMediaPlayer::State state() override;
    // The Qt player is also the default, so it answers to an empty name.
    bool isType(const QString &type) override;
    bool isMediaLoaded() override;
    // Format 4: every frame the pipeline shows, as 32-bit RGB rows, through
    // signal_outputVideoData while the video widget still shows it.
    void setVideoDataOutput(bool enabled, int format) override;

    // How long playing may go without the position moving before the media
    // is loaded again; tests shorten it.
    void setProgressWait(int ms) { m_progressWatch.setInterval(ms); }
    static constexpr int maxStallReloads = 2;

private:
    void onMediaStatusChanged(QMediaPlayer::MediaStatus status);
    void reportLoadedOnceSettled();
    void reportLoaded();
    void onSettleWaitOver();
    void loadCurrent();
    void watchProgress();
    void onNoProgress();
    void endRecovery();
    void onPositionChanged(qint64 ms);
    void onStateChanged(QMediaPlayer::State newState);
    void onVideoFrame(const QVideoFrame &frame);

    QMediaPlayer m_player;
    QPointer<QWidget> m_canvas;
    QPointer<QVideoWidget> m_video;
    QPointer<QVideoProbe> m_probe;
    int m_videoDataFormat = 0;
    QStringList m_playlist;
    int m_index = 0;
    qint64 m_startPosition = 0;
    bool m_loadedReported = false;
    // The status said loaded; the report waits for the pipeline to settle.
    bool m_mediaReady = false;
    QTimer m_settleWait;
    bool m_reloadedThisLoad = false;
    QMediaPlayer::State m_lastState = QMediaPlayer::StoppedState;
    QTimer m_progressWatch;
    qint64 m_watchedPosition = -1;
    int m_stallReloads = 0;
    // A stalled media is being loaded again: the view keeps the state and
    // position it saw until the media plays on from m_recoverPosition.
    bool m_recovering = false;
    qint64 m_recoverPosition = 0;
    qint64 m_recoveredAt = 0;
    // The view has been told this media is loaded; a load again stays quiet.
    bool m_silentLoad = false;
    // A load again has begun; statuses count from its loading on.
    bool m_awaitingLoad = false;
};
