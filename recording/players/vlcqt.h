#pragma once

// A thin Qt face of libvlc for the VLC core player: an instance, a media, a
// media player whose libvlc events arrive as Qt signals, and the delegate
// that hands libvlc the native window to draw in. libvlc calls back on its
// own threads; the signals are emitted there, so receivers connect them with
// Qt's automatic connection and run on their own thread. Every method is
// called on the thread that made the objects (the GUI thread).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>

struct libvlc_instance_t;
struct libvlc_media_t;
struct libvlc_media_player_t;
struct libvlc_event_t;

namespace VlcCommon {

// libvlc's arguments: the client's defaults, then the words of the
// environment variable "VLC_ARGS" (a later option overrides an earlier one).
// The defaults draw the film in software into the X window (XVideo, or plain
// shared-memory images) rather than through OpenGL: the client draws every
// window in software, and on a display whose OpenGL is a software renderer
// the OpenGL output compiles its shaders at every start and keeps a thread
// per core busy while a film plays.
QStringList args();

} // namespace VlcCommon

// One libvlc instance. core() is null when libvlc could not start (its
// plugins are missing); nothing can be played on such an instance. The first
// instance also takes the messages of ffmpeg's decoders, which libvlc's
// module leaves on standard error, into the client's log at debug level.
class VlcInstance final : public QObject
{
    Q_OBJECT

public:
    explicit VlcInstance(const QStringList &args, QObject *parent = nullptr);
    ~VlcInstance() override;

    // libvlc messages of this level and above reach the client's log:
    // 0 debug, 2 notice, 3 warning, 4 error; 5 and above none.
    void setLogLevel(int level);
    libvlc_instance_t *core() const { return m_core; }

    // Read on libvlc's threads.
    int logLevel() const { return m_logLevel.load(); }

private:
    libvlc_instance_t *m_core = nullptr;
    std::atomic<int> m_logLevel{4};
};

// A media by location: a local path when localFile, else a URL. The
// instance is its parent.
class VlcMedia final : public QObject
{
    Q_OBJECT

public:
    VlcMedia(const QString &location, bool localFile, VlcInstance *instance);
    ~VlcMedia() override;

    QString location() const { return m_location; }
    libvlc_media_t *core() const { return m_core; }

private:
    QString m_location;
    libvlc_media_t *m_core = nullptr;
};

// Where libvlc draws: request() gives the native window when libvlc opens a
// media, release() when it lets the window go.
class VlcVideoDelegate
{
public:
    virtual ~VlcVideoDelegate() = default;
    virtual WId request() = 0;
    virtual void release() = 0;
};

class VlcAudio
{
public:
    explicit VlcAudio(libvlc_media_player_t *player)
        : m_player(player)
    {}
    // Has effect only while the media has an audio output.
    void setMute(bool mute);
    // -1 while there is no audio output.
    int isMuted() const;
    // The audio track being played; -1 for none.
    int track() const;

private:
    libvlc_media_player_t *m_player;
};

class VlcVideo
{
public:
    explicit VlcVideo(libvlc_media_player_t *player)
        : m_player(player)
    {}
    // The video track being played; -1 for none.
    int track() const;

private:
    libvlc_media_player_t *m_player;
};

// A libvlc media player on an instance (its parent). The current media is
// the last one opened; the player does not own it.
class VlcMediaPlayer final : public QObject
{
    Q_OBJECT

public:
    explicit VlcMediaPlayer(VlcInstance *instance);
    ~VlcMediaPlayer() override;

    // Opens the media and plays it from its start.
    void open(VlcMedia *media);
    // Opens the media without starting it.
    void openOnly(VlcMedia *media);
    void play();
    void pause();
    void stop();
    void setTime(int ms);
    VlcMedia *currentMedia() const { return m_media.data(); }
    VlcVideoDelegate *videoWidget() const { return m_videoWidget; }
    // The delegate stays the caller's; null draws in a window of libvlc's own.
    void setVideoWidget(VlcVideoDelegate *widget);
    VlcAudio *audio() { return &m_audio; }
    VlcVideo *video() { return &m_video; }
    // Pictures the video output has shown of the current media so far; -1
    // without a media or statistics.
    int shownPictures() const;

signals:
    void lengthChanged(int ms);
    void timeChanged(int ms);
    void end();
    void stopped();
    void error();
    void opening();
    void playing();
    void paused();
    void vout(int count);
    void buffering(int percent);
    void positionChanged(float position);

private:
    static void onEvent(const libvlc_event_t *event, void *data);
    void setMedia(VlcMedia *media);
    void attachWindow();

    libvlc_media_player_t *m_player = nullptr;
    QPointer<VlcMedia> m_media;
    VlcVideoDelegate *m_videoWidget = nullptr;
    VlcAudio m_audio;
    VlcVideo m_video;
};
