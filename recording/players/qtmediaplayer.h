#pragma once

#include "stream/mediaplayer.h"

#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>

#include <memory>

class QMediaPlaylist;
class QVideoFrame;
class QVideoProbe;
class QVideoWidget;

// The core player over Qt Multimedia (GStreamer on Linux), "Qt": a
// QMediaPlayer with a QMediaPlaylist, and a video widget that covers the
// caller's canvas. It plays local files, M3U play lists and what Qt
// Multimedia accepts as a URL.
//
// A seek is deferred: the asked position is reported at once and held as
// the position, and is applied on the following position reports until
// playback lands within seekTolerance of it or maxSeekRetries applications
// missed. An end of media is passed on only after playback moved. Engine
// errors reach the caller once per list or index change, with the UI string
// key "mediaNetworkError" or "mediaFileError".
//
// Beyond that it mends pipelines that wedge. Its media counts as loaded,
// once per play list, at the first loaded or buffered status after the
// pipeline knows the media's length or seek range; a pipeline that never
// learns them is loaded once more, then reported loaded all the same. A
// loaded player that plays without its position moving for the progress
// wait (a wedged pipeline, a connection that stopped sending) loads its
// media once more at the position it stood at, without telling its state,
// position or load again, and after maxStallReloads such loads in a row
// without progress reports a network error, still showing that position
// until the next command. GUI thread only.
class QtMediaPlayer final : public MediaPlayer
{
    Q_OBJECT

public:
    explicit QtMediaPlayer(QObject *parent = nullptr);
    ~QtMediaPlayer() override;

    void setCanvas(QWidget *canvas) override;
    void setCanvasVisible(bool visible) override;
    QWidget *canvas() override { return m_canvas.data(); }
    void setCanvasActive(bool) override {}
    void setMute(bool muted) override;
    QString name() override { return QStringLiteral("Qt"); }
    void setPlaylistIndex(int index) override;
    void clearPlaylist() override;
    // Replaces the list: an existing file is added by its path (an ".m3u"
    // file, in any letter case, as the play list it holds), anything else as
    // a URL when it reads as one. The current index stays the list's.
    void addToPlaylist(const QStringList &fileNames) override;
    void play() override;
    void pause() override;
    void stop() override;
    // Held within 0 .. the known duration (0 before it is known).
    void seek(qint64 ms) override;
    // Playback starts where seek puts it.
    void setStartPosition(qint64) override {}
    // The asked position while a seek is pending, 0 after the end.
    qint64 position() override;
    qint64 duration() override;
    void setNotifyInterval(int ms) override;
    QString currentFile() override;
    QMediaPlayer::State state() override { return m_state; }
    // The Qt player is also the default, so it answers to an empty name.
    bool isType(const QString &type) override;
    bool isMediaLoaded() override;
    // Format 4: every frame the pipeline shows, as 32-bit RGB rows, through
    // signal_outputVideoData while the video widget still shows it.
    void setVideoDataOutput(bool enabled, int format) override;

    // How far (ms) playback may land from a sought position.
    static constexpr int seekTolerance = 1000;
    static constexpr int maxSeekRetries = 5;

    // How long playing may go without the position moving before the media
    // is loaded again; tests shorten it.
    void setProgressWait(int ms) { m_progressWatch.setInterval(ms); }
    static constexpr int maxStallReloads = 2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onDurationChanged(qint64 duration);
    void onPositionChanged(qint64 ms);
    void onMetaDataChanged() {}
    void onStatusChanged(QMediaPlayer::MediaStatus status);
    void onStateChanged(QMediaPlayer::State newState);
    void checkError();
    void playEnd();

private:
    void clearListFlags();
    void forgetLoad();
    void loadAgain();
    void reportLoadedOnceSettled();
    void reportLoaded();
    void onSettleWaitOver();
    void watchProgress();
    void onNoProgress();
    void endRecovery();
    void onVideoFrame(const QVideoFrame &frame);

    // Declared before the engine, which holds it, so that it goes last.
    std::unique_ptr<QMediaPlaylist> m_playlist;
    QMediaPlayer m_player;
    QMediaPlayer::State m_state = QMediaPlayer::StoppedState;
    qint64 m_duration = 0;
    qint64 m_pendingSeek = -1;
    qint16 m_seekRetries = 0;
    // A position above 0 was reported since the last end of media.
    bool m_positionSeen = false;
    QPointer<QWidget> m_canvas;
    QPointer<QVideoWidget> m_video;
    bool m_errorReported = false;
    bool m_ended = false;

    QPointer<QVideoProbe> m_probe;
    int m_videoDataFormat = 0;
    // Where a load again starts.
    qint64 m_reloadPosition = 0;
    bool m_loadedReported = false;
    // The status said loaded; the report waits for the pipeline to settle.
    bool m_mediaReady = false;
    QTimer m_settleWait;
    bool m_reloadedThisLoad = false;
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
    // The engine takes the list again for a load again: not a new entry.
    bool m_reloading = false;
};
