#pragma once

#include "platform/vedramedia/vedramediasdk.h"
#include "stream/mediaplayer.h"
#include "stream/playlist4qtav.h"

#include <QPointer>

// Receives the library object that plays media files into the outgoing
// stream (the overlay target).
class IVmOverlayPlayProxy
{
public:
    virtual ~IVmOverlayPlayProxy() = default;
    virtual void setOverlayTarget(VedraMediaSdk::IOverlayTarget *target) = 0;
};

// A media player that renders nothing locally: it hands a local media file
// to the library's overlay playback, which plays it into the outgoing
// stream. A remote file (http or https) is first downloaded into the media
// cache folder "media", sharing the courseware downloader's download of the
// same address. Until an overlay target is set, playback requests only log.
// The canvas widget is only shown or hidden. GUI thread only.
class VmOverlayMediaPlayer : public MediaPlayer, public IVmOverlayPlayProxy
{
    Q_OBJECT

public:
    static constexpr int MinNotifyIntervalMs = 100;

    explicit VmOverlayMediaPlayer(QObject *parent = nullptr);
    ~VmOverlayMediaPlayer() override;

    // Not owned; it must outlive the player or be replaced first.
    void setOverlayTarget(VedraMediaSdk::IOverlayTarget *target) override;

    void setCanvas(QWidget *canvas) override;
    void setCanvasVisible(bool visible) override;
    QWidget *canvas() override { return m_canvas.data(); }
    void setCanvasActive(bool active) override { Q_UNUSED(active) }
    void setMute(bool muted) override;
    QString name() override { return QStringLiteral("VmOverlay"); }
    void setPlaylistIndex(int index) override;
    void clearPlaylist() override;
    // Only the first name is played; an address is fetched first.
    void addToPlaylist(const QStringList &fileNames) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 ms) override;
    void setStartPosition(qint64 ms) override;
    qint64 position() override { return positionMs; }
    qint64 duration() override { return durationMs; }
    void setNotifyInterval(int ms) override;
    QString currentFile() override { return m_currentFile; }
    QMediaPlayer::State state() override { return m_state; }
    bool isType(const QString &name) override { return name == QLatin1String("VmOverlay"); }
    bool isMediaLoaded() override { return loaded; }
    bool downloadsMedia() override { return true; }
    bool isMediaDownloaded() override { return mediaReady; }

    int notifyInterval() const { return m_notifyInterval; }
    qint64 startPosition() const { return startPositionMs; }

    // Cache names of an address in a folder: the link to a local copy, the
    // download in progress and the finished download.
    static QString linkPath(const QString &folder, const QString &url);
    static QString downloadingPath(const QString &folder, const QString &url);
    static QString finishedPath(const QString &folder, const QString &url);

public slots:
    void onCorePlayStart();
    void onCorePlayEnd();
    void onCorePlayError(int code);
    void onFileDownloaded(QString localFilePath);
    void onFileDownloadError(int error, QString errorString);

protected:
    void timerEvent(QTimerEvent *event) override;
    // Hands path to the overlay target, ending what it played before.
    void openFile(const QString &path);

private:
    void setState(QMediaPlayer::State s);
    void takePlaylistMedia();
    void releaseDownloader();
    void restartProgressTimer();

    VedraMediaSdk::IOverlayTarget *overlay = nullptr;
    QMediaPlayer::State m_state = QMediaPlayer::StoppedState;
    QString m_currentFile;
    PlayList4QtAV playlist;
    int overlayId = 0;
    VedraMediaSdk::OverlayFileRequest request;
    VedraMediaSdk::OverlayFileProgress progress;
    qint64 durationMs = 0;
    qint64 positionMs = 0;
    qint64 startPositionMs = 0;
    int m_notifyInterval = 1000;
    bool loaded = false;
    int timerId = 0;
    QPointer<QWidget> m_canvas;
    // Guarded: a shared download belongs to the courseware downloader,
    // which deletes it when it is done.
    QPointer<QObject> downloader;
    bool mediaReady = false;
    bool downloaderShared = false;
};
