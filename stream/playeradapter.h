#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// Plays one remote stream of a stream service into a widget. The caller of
// StreamContext::createPlayerAdapter owns it; because a context may delete
// its players when it ends, holders keep players through a QPointer.
// GUI thread only.
class PlayerAdapter : public QObject
{
    Q_OBJECT

public:
    ~PlayerAdapter() override;

    virtual void setStreamUrl(const QString &url, int streamTypes) = 0;
    virtual void setVideoFrame(QWidget *frame) = 0;
    virtual void playStream() = 0;
    virtual void stopStream() = 0;
    virtual void pause(bool paused) = 0;
    virtual bool isPlaying() = 0;
    virtual bool isPaused() = 0;
    virtual int playStatus() = 0;
    // Fits the rendering to the frame's current size.
    virtual void updateVideoGeometry() = 0;
    // The media the caller wants played (0 = everything).
    virtual void setPlayMedia(int mask) { playMedia = mask; }
    virtual void setViewMode(const int &mode) { Q_UNUSED(mode) }
    virtual int receiveBitrate() { return 0; }

    QString url() const { return streamUrl; }
    // The stream types given with the address.
    int currentStreamTypes() const { return streamTypes; }
    QWidget *frame() const { return videoFrame.data(); }

    // What to play of the stream: everything while playMedia is 0; else audio
    // when bit 2 is in both masks, video when bit 1 or bit 4 is.
    void mediaToPlay(bool &audio, bool &video) const;

signals:
    void signal_playerStart(const PlayerAdapter *player);
    void signal_playerStop(const PlayerAdapter *player);
    void signal_playerPaused(const PlayerAdapter *player, bool paused);
    void signal_playerError(const PlayerAdapter *player, int errorCode, const QString &message);
    void signal_playerStatusChanged(const PlayerAdapter *player, int status);
    void signal_volumeIndicationChanged(int volumeIndication);

protected:
    explicit PlayerAdapter(QObject *parent = nullptr);

    QPointer<QWidget> videoFrame;
    QString streamUrl;
    int streamTypes = 0;
    int playMedia = 0;
};
