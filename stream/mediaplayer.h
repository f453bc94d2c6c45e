#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The media-player interface of the class board's audio and video documents
// and of replays. Each back-end implements the playback operations; the
// download and raw-output operations have neutral defaults for back-ends
// that play what they are given. Positions and durations are ms. A user
// keeps its player while isType answers true for the wanted name, and owns
// it (made by createMediaPlayer without a parent). signal_playStateChanged
// tells the new state first and only a real change. GUI thread only.
class MediaPlayer : public QObject
{
    Q_OBJECT

public:
    ~MediaPlayer() override;

    // How many core players exist now (all kinds); a leak shows as growth.
    static int liveCount();

    virtual void setCanvas(QWidget *canvas) = 0;
    virtual void setCanvasVisible(bool visible) = 0;
    virtual QWidget *canvas() = 0;
    virtual void setCanvasActive(bool active) = 0;
    virtual void setMute(bool muted) = 0;
    virtual QString name() = 0;
    virtual void setPlaylistIndex(int index) = 0;
    virtual void clearPlaylist() = 0;
    virtual void addToPlaylist(const QStringList &fileNames) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 ms) = 0;
    virtual void setStartPosition(qint64 ms) = 0;
    virtual qint64 position() = 0;
    virtual qint64 duration() = 0;
    virtual void setNotifyInterval(int ms) = 0;
    virtual QString currentFile() = 0;
    virtual QMediaPlayer::State state() = 0;
    virtual bool isType(const QString &name) = 0;
    virtual bool isMediaLoaded() = 0;
    // Whether the player fetches remote media itself before playing it.
    virtual bool downloadsMedia() { return false; }
    virtual bool isMediaDownloaded() { return false; }
    virtual void setVideoDataOutput(bool enabled, int format)
    {
        Q_UNUSED(enabled)
        Q_UNUSED(format)
    }
    virtual bool hasCorePlayer() { return true; }

signals:
    void signal_positionChanged(qint64 ms);
    void signal_durationChanged(qint64 ms);
    void signal_loaded();
    void signal_playStateChanged(QMediaPlayer::State newState, QMediaPlayer::State oldState);
    void signal_error(int code, const QString &msg);
    void signal_errorResumed(int code);
    void signal_playEnd();
    void signal_networkResumed();
    void signal_outputVideoData(const char *data, int width, int height, int format);
    void signal_downloadingMedia();
    void signal_mediaDownloaded();
    void signal_mediaDownloadError(int error, const QString &errorString);

protected:
    explicit MediaPlayer(QObject *parent = nullptr);
};
