/*
 * Wraps libvlc's instance, media and player handles in Qt objects that release them on
 * destruction, and turns libvlc's events into Qt signals. A media and a player are made on an
 * instance; the player takes the media, asks its delegate for a window both then and at each start
 * of play, and reports back through one static callback on libvlc's threads. Messages of libvlc
 * and of ffmpeg end up in Qt's log, the latter through a hook that is set once per process.
 */
#include "recording/players/vlcqt.h"

#include <QDebug>
#include <QRegularExpression>
#include <QVector>

#include <vlc/vlc.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <dlfcn.h>

namespace {

// libvlc's messages, from its threads, into the client's log.
void forwardLog(void *data, int level, const libvlc_log_t *, const char *format, va_list args)
{
    const auto *instance = static_cast<const VlcInstance *>(data);
    // Filtered before formatting, so dropped messages cost little. With the default level 4 only
    // errors pass.
    if (level < instance->logLevel()) {
        return;
    }
    char text[1024];
    // Cuts a longer message at 1023 characters and still ends it with a null.
    std::vsnprintf(text, sizeof text, format, args);
    if (level >= LIBVLC_ERROR) {
        qWarning().noquote() << "VlcInstance:" << text;
    } else {
        qDebug().noquote() << "VlcInstance:" << text;
    }
}

// ffmpeg's decoders inside libvlc's avcodec module write their complaints
// ("[h264 @ 0x...] get_buffer() failed", as a decoder whose pictures the
// player took back on a switch of media does) to standard error through
// ffmpeg's own log, which libvlc's log never sees. They go to the client's
// log file at debug level, the terminal staying quiet. libavutil is reached
// by the name the module links it by and stays loaded; where none of these
// names loads, ffmpeg keeps its own output.
using AvLogCallback = void (*)(void *, int, const char *, va_list);
using AvLogSetCallback = void (*)(AvLogCallback);
using AvLogGetLevel = int (*)();
using AvLogFormatLine = void (*)(void *, int, const char *, va_list, char *, int, int *);

// Both pointers are filled in before forwardAvLog is installed, so the callback can call them
// without a null check.
AvLogGetLevel gAvLogGetLevel = nullptr;
AvLogFormatLine gAvLogFormatLine = nullptr;

// Runs on the decoders' threads.
void forwardAvLog(void *object, int level, const char *format, va_list args)
{
    // ffmpeg counts the other way from libvlc: a larger number is less severe, so levels above the
    // threshold are dropped.
    if (level > gAvLogGetLevel()) {
        return;
    }
    char line[1024];
    int printPrefix = 1;
    gAvLogFormatLine(object, level, format, args, line, int(sizeof line), &printPrefix);
    QByteArray text(line);
    // ffmpeg ends its lines itself and qDebug adds a line end too; without the trimming the log
    // would get blank lines.
    while (text.endsWith('\n') || text.endsWith('\r')) {
        text.chop(1);
    }
    if (!text.isEmpty()) {
        qDebug().noquote() << "VlcInstance: ffmpeg:" << QString::fromUtf8(text);
    }
}

void takeFfmpegLog()
{
    static std::once_flag once;
    // ffmpeg's log callback is one per process, so later instances must not repeat this. An
    // attempt that finds no library counts as done as well.
    std::call_once(once, [] {
        for (const char *name : {"libavutil.so.58", "libavutil.so.57", "libavutil.so.56"}) {
            void *library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                continue;
            }
            const auto setCallback = reinterpret_cast<AvLogSetCallback>(::dlsym(library, "av_log_set_callback"));
            gAvLogGetLevel = reinterpret_cast<AvLogGetLevel>(::dlsym(library, "av_log_get_level"));
            gAvLogFormatLine = reinterpret_cast<AvLogFormatLine>(::dlsym(library, "av_log_format_line"));
            // Installed only when all three functions were found. A library that loads but lacks
            // one ends the search too, and ffmpeg's output stays as it was.
            if (setCallback && gAvLogGetLevel && gAvLogFormatLine) {
                setCallback(forwardAvLog);
            }
            return;
        }
    });
}

// The constructor attaches and the destructor detaches by this one list, which keeps the two in
// step. An event added here also needs a case in onEvent, or it is dropped there.
constexpr libvlc_event_e playerEvents[] = {
    libvlc_MediaPlayerLengthChanged, libvlc_MediaPlayerTimeChanged,      libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerStopped,       libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerOpening,
    libvlc_MediaPlayerPlaying,       libvlc_MediaPlayerPaused,           libvlc_MediaPlayerVout,
    libvlc_MediaPlayerBuffering,     libvlc_MediaPlayerPositionChanged,
};

} // namespace

QStringList VlcCommon::args()
{
    QStringList args{QStringLiteral("--gl=none"), QStringLiteral("--gles2=none")};
    const QString words = qEnvironmentVariable("VLC_ARGS");
    // Splits at white space only and knows no quoting: "--a  --b=1" gives two words, and an option
    // value with a space in it comes apart.
    args << words.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return args;
}

VlcInstance::VlcInstance(const QStringList &args, QObject *parent)
    : QObject(parent)
{
    // Owns the UTF-8 bytes that argv points into, so it has to live until libvlc_new returns.
    QList<QByteArray> words;
    QVector<const char *> argv;
    for (const QString &arg : args) {
        words << arg.toUtf8();
    }
    for (const QByteArray &word : words) {
        argv << word.constData();
    }
    m_core = libvlc_new(argv.size(), argv.constData());
    if (!m_core) {
        qWarning().noquote() << "VlcInstance::VlcInstance: libvlc could not start:" << args.join(QLatin1Char(' '));
        return;
    }
    libvlc_log_set(m_core, forwardLog, this);
    takeFfmpegLog();
}

VlcInstance::~VlcInstance()
{
    if (m_core) {
        // Comes before the release because forwardLog reads this object: after unsetting, libvlc
        // no longer calls it.
        libvlc_log_unset(m_core);
        libvlc_release(m_core);
    }
}

void VlcInstance::setLogLevel(int level)
{
    m_logLevel = level;
}

VlcMedia::VlcMedia(const QString &location, bool localFile, VlcInstance *instance)
    : QObject(instance)
    , m_location(location)
{
    // Leaves core() null, as does a failed creation below. VlcMediaPlayer::play() checks for that
    // and does nothing.
    if (!instance || !instance->core()) {
        return;
    }
    const QByteArray utf8 = location.toUtf8();
    m_core = localFile ? libvlc_media_new_path(instance->core(), utf8.constData())
                       : libvlc_media_new_location(instance->core(), utf8.constData());
}

VlcMedia::~VlcMedia()
{
    if (m_core) {
        libvlc_media_release(m_core);
    }
}

void VlcAudio::setMute(bool mute)
{
    libvlc_audio_set_mute(m_player, mute ? 1 : 0);
}

int VlcAudio::isMuted() const
{
    return libvlc_audio_get_mute(m_player);
}

int VlcAudio::track() const
{
    return libvlc_audio_get_track(m_player);
}

int VlcVideo::track() const
{
    return libvlc_video_get_track(m_player);
}

// The instance must not be null, since its core() is read here. The audio and video parts get the
// finished handle because m_player is declared before them.
VlcMediaPlayer::VlcMediaPlayer(VlcInstance *instance)
    : QObject(instance)
    , m_player(libvlc_media_player_new(instance->core()))
    , m_audio(m_player)
    , m_video(m_player)
{
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(m_player);
    for (const libvlc_event_e event : playerEvents) {
        libvlc_event_attach(events, event, &VlcMediaPlayer::onEvent, this);
    }
}

VlcMediaPlayer::~VlcMediaPlayer()
{
    // No callback may reach this object once it is gone: libvlc sends its
    // events under the lock that detaching takes.
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(m_player);
    for (const libvlc_event_e event : playerEvents) {
        libvlc_event_detach(events, event, &VlcMediaPlayer::onEvent, this);
    }
    // Stopping after the detach means that the stop itself sends no signal from an object being
    // destroyed.
    libvlc_media_player_stop(m_player);
    libvlc_media_player_release(m_player);
}

// The data pointer is the player given at attach time. Slots should run queued on their own
// thread, because calling back into libvlc from inside an event can deadlock. Times are narrowed
// to int, enough for about 24 days in ms, and the buffering percentage is cut to a whole number,
// 99.6 becoming 99.
void VlcMediaPlayer::onEvent(const libvlc_event_t *event, void *data)
{
    auto *player = static_cast<VlcMediaPlayer *>(data);
    switch (event->type) {
    case libvlc_MediaPlayerLengthChanged:
        emit player->lengthChanged(int(event->u.media_player_length_changed.new_length));
        break;
    case libvlc_MediaPlayerTimeChanged:
        emit player->timeChanged(int(event->u.media_player_time_changed.new_time));
        break;
    case libvlc_MediaPlayerEndReached:
        emit player->end();
        break;
    case libvlc_MediaPlayerStopped:
        emit player->stopped();
        break;
    case libvlc_MediaPlayerEncounteredError:
        emit player->error();
        break;
    case libvlc_MediaPlayerOpening:
        emit player->opening();
        break;
    case libvlc_MediaPlayerPlaying:
        emit player->playing();
        break;
    case libvlc_MediaPlayerPaused:
        emit player->paused();
        break;
    case libvlc_MediaPlayerVout:
        emit player->vout(event->u.media_player_vout.new_count);
        break;
    case libvlc_MediaPlayerBuffering:
        emit player->buffering(int(event->u.media_player_buffering.new_cache));
        break;
    case libvlc_MediaPlayerPositionChanged:
        emit player->positionChanged(event->u.media_player_position_changed.new_position);
        break;
    default:
        break;
    }
}

void VlcMediaPlayer::setMedia(VlcMedia *media)
{
    m_media = media;
    libvlc_media_player_set_media(m_player, media ? media->core() : nullptr);
    attachWindow();
}

// The window is asked for anew each time instead of being kept, since the canvas may have gone or
// changed between openOnly() and play(). Without a delegate the id is 0, which means no window is
// given.
void VlcMediaPlayer::attachWindow()
{
    const WId window = m_videoWidget ? m_videoWidget->request() : 0;
    libvlc_media_player_set_xwindow(m_player, uint32_t(window));
}

void VlcMediaPlayer::open(VlcMedia *media)
{
    setMedia(media);
    play();
}

void VlcMediaPlayer::openOnly(VlcMedia *media)
{
    setMedia(media);
}

void VlcMediaPlayer::play()
{
    // m_media turns null by itself when the media object is deleted, so this also covers a media
    // that went after being opened.
    if (!m_media || !m_media->core()) {
        return;
    }
    attachWindow();
    libvlc_media_player_play(m_player);
}

void VlcMediaPlayer::pause()
{
    if (libvlc_media_player_can_pause(m_player)) {
        // Sets the pause explicitly rather than toggling, so a second pause() does not resume
        // playback.
        libvlc_media_player_set_pause(m_player, 1);
    }
}

void VlcMediaPlayer::stop()
{
    libvlc_media_player_stop(m_player);
    // Released only after the stop, when playback no longer needs the window.
    if (m_videoWidget) {
        m_videoWidget->release();
    }
}

void VlcMediaPlayer::setTime(int ms)
{
    libvlc_media_player_set_time(m_player, libvlc_time_t(ms));
}

int VlcMediaPlayer::shownPictures() const
{
    // Returns a reference of our own, which must be released on each path past the null check.
    libvlc_media_t *media = libvlc_media_player_get_media(m_player);
    if (!media) {
        return -1;
    }
    libvlc_media_stats_t stats{};
    const bool known = libvlc_media_get_stats(media, &stats) != 0;
    libvlc_media_release(media);
    return known ? stats.i_displayed_pictures : -1;
}

void VlcMediaPlayer::setVideoWidget(VlcVideoDelegate *widget)
{
    // Only the pointer is kept, so the delegate has to outlive this player or be replaced before
    // it goes.
    m_videoWidget = widget;
    attachWindow();
}
