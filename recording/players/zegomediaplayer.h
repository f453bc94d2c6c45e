#pragma once

#include "platform/zego/zegomediaplayer.h"
#include "stream/mediaplayer.h"
#include "stream/playlist4qtav.h"

#include <QPointer>
#include <QWidget>

class ZegoMediaPlayer;

// Receives the Zego engine's play events on the SDK's threads and raises them
// as the player's core signals, which reach the player's slots on its own
// thread.
class ZegoMediaPlayerEventCallback final : public AVE::IMediaPlayer::EventCallback
{
public:
    explicit ZegoMediaPlayerEventCallback(ZegoMediaPlayer *player)
        : m_player(player)
    {}

    void OnPlayStart() override;
    void OnPlayError(int code) override;
    void OnVideoBegin() override {}
    void OnAudioBegin() override {}
    void OnPlayEnd() override;
    void OnSeekComplete(int code, long timestampMs) override;
    void OnPlayPause() override {}
    void OnPlayResume() override {}
    void OnPlayStop() override;
    void OnBufferBegin() override {}
    void OnBufferEnd() override {}

private:
    ZegoMediaPlayer *m_player;
};

// The media player on the Zego SDK's media-player module ("Zego"). The engine
// plays local files only: a remote URL is first downloaded into the media
// folder (see LessonCoursewareDownloader for the names it shares) and kept
// there; a URL a teacher uploaded from a local file plays that file through
// its link file. GUI thread, except signal_outputVideoData, which is emitted
// on the SDK's frame thread with data valid only during the emission:
// receivers connect directly and copy.
class ZegoMediaPlayer final : public MediaPlayer, public AVE::IMediaPlayer::VideoPlayCallback
{
    Q_OBJECT

public:
    explicit ZegoMediaPlayer(QObject *parent = nullptr);
    ~ZegoMediaPlayer() override;

    void setCanvas(QWidget *canvas) override;
    void setCanvasVisible(bool visible) override;
    QWidget *canvas() override { return m_canvas.data(); }
    void setCanvasActive(bool) override {}
    void setMute(bool muted) override;
    QString name() override { return QStringLiteral("Zego"); }
    void setPlaylistIndex(int index) override;
    void clearPlaylist() override;
    void addToPlaylist(const QStringList &fileNames) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 ms) override;
    void setStartPosition(qint64 ms) override;
    qint64 position() override { return m_position; }
    qint64 duration() override { return m_duration; }
    void setNotifyInterval(int ms) override;
    QString currentFile() override { return m_currentFile; }
    QMediaPlayer::State state() override { return static_cast<QMediaPlayer::State>(m_state); }
    bool isType(const QString &type) override { return type == name(); }
    bool isMediaLoaded() override { return m_loaded; }
    bool downloadsMedia() override { return true; }
    bool isMediaDownloaded() override { return m_mediaReady; }
    void setVideoDataOutput(bool enabled, int format) override;

    // The SDK's frame thread.
    void OnPlayVideoData(const char *data, int length, const AVE::VideoDataFormat &format) override;

signals:
    // Raised by the event callback on the SDK's threads.
    void signal_corePlayStart();
    void signal_corePlayEnd();
    void signal_corePlayError(int code);
    void signal_corePlaySeekFinished(int code, long timestamp_ms);

public slots:
    void onCorePlayStart();
    void onCorePlayEnd();
    void onCorePlayError(int code);
    void onCorePlayFinished(int code, long timestamp_ms);
    void onFileDownloaded(QString localFilePath);
    void onFileDownloadError(int error, QString errorString);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void openFile(const QString &file);
    void setState(QMediaPlayer::State state);
    void playEnd();
    void reset();
    void releaseDownloader();
    // Makes the play list's first entry current.
    void takeFirstEntry();

    AVE::IMediaPlayer *m_engine = nullptr;
    QPointer<QWidget> m_canvas;
    PlayList4QtAV m_playlist;
    QString m_currentFile;
    int m_state = QMediaPlayer::StoppedState;
    ZegoMediaPlayerEventCallback *m_eventCallback = nullptr; // owned
    bool m_videoOutput = false;
    int m_videoFormat = 0;
    int m_duration = 0;
    int m_position = 0;
    int m_startPosition = 0;
    int m_notifyInterval = 1000;
    bool m_loaded = false;
    int m_positionTimer = 0;
    QObject *m_downloader = nullptr; // a BigFileDownloader
    bool m_mediaReady = false;
    bool m_downloaderShared = false;
    // Counts the play lists set: a download's result, which reaches this
    // thread queued, counts only for the list it was started for.
    quint64 m_listSerial = 0;
};
