/*
 * Plays local files through libvlc behind the AVE::IMediaPlayer interface, with one lazily made
 * engine per player type. Start builds a fresh libvlc player, hooks up its events and either frame
 * callbacks or a window, and Stop tears it down. Player events come from libvlc's threads through
 * onVlcEvent, while failed starts and seek results are queued on a task thread; both end in raise,
 * which calls the client under a mutex. Decoded frames take their own path, from setupFrames
 * through lockFrame to displayFrame.
 */
#include "zegomediaplayer.h"

#include <vlc/vlc.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_failCode{0};
std::atomic<int> g_live{0};
std::atomic<int> g_frames{0};

// The module's own thread for the events libvlc does not raise itself.
class TaskThread
{
public:
    TaskThread()
        : m_thread([this] { run(); })
    {}
    // Queued tasks still run before this returns, since run leaves only once the queue is empty.
    // With two tasks waiting, both run and then join returns.
    ~TaskThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_all();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // The task runs unlocked, so a post from another thread or from the task itself does
            // not block on it.
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_quit = false;
    // Declared last because members are built in declaration order: run starts in the constructor
    // and needs the mutex, condition and queue to exist.
    std::thread m_thread;
};

// One engine on libvlc. Caller operations come from one thread (the
// client's); events come from libvlc's threads and the task thread, frames
// from libvlc's video thread.
class Engine final : public AVE::IMediaPlayer
{
public:
    explicit Engine(libvlc_instance_t *vlc)
        : m_vlc(vlc)
    {}
    ~Engine() override
    {
        // The order matters. Stop ends libvlc's callbacks into this object, then resetting m_tasks
        // finishes the queued tasks, which use m_eventMutex and m_events. Implicit destruction
        // would take those two first, as they are declared after m_tasks.
        Stop();
        m_tasks.reset();
        libvlc_release(m_vlc);
    }

    // Waits for a running event call by taking the mutex that raise holds. That mutex is not
    // recursive, so an event handler must not call this.
    void SetEventCallback(EventCallback *callback) override
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_events = callback;
    }
    int GetVolume() override { return m_volume; }
    void SetVolume(int volume) override
    {
        // Clamps, so 130 is kept as 100 and -5 as 0. The value outlives the player, and Start
        // applies it to the next one.
        m_volume = volume < 0 ? 0 : (volume > 100 ? 100 : volume);
        if (m_player)
            libvlc_audio_set_volume(m_player, m_volume);
    }
    bool IsPlaying() override { return m_player && libvlc_media_player_is_playing(m_player); }

    void Start(const char *path, bool repeat) override
    {
        (void)repeat;
        Stop();
        // Read once, so the test and the reported code agree even if failStarts runs meanwhile. A
        // forced 7 gives OnPlayError(7); a null path, a missing file or a directory gives 1.
        const int failCode = g_failCode.load();
        struct stat info;
        if (failCode != 0 || !path || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
            const int code = failCode != 0 ? failCode : 1;
            // Queued rather than raised here, so the client gets the error on the module's thread
            // and not inside its own Start call.
            m_tasks->post([this, code] { raise([code](EventCallback *cb) { cb->OnPlayError(code); }); });
            return;
        }
        libvlc_media_t *media = libvlc_media_new_path(m_vlc, path);
        if (!media) {
            m_tasks->post([this] { raise([](EventCallback *cb) { cb->OnPlayError(1); }); });
            return;
        }
        m_player = libvlc_media_player_new_from_media(media);
        // The player holds its own reference to the media, so this one can go.
        libvlc_media_release(media);
        if (!m_player)
            return;
        ++g_live;
        m_stopping = false;
        m_started = false;
        {
            std::lock_guard<std::mutex> lock(m_frameMutex);
            // Decided once per Start, because libvlc needs its video output chosen before it
            // plays. A callback first set during playback waits for the next Start.
            m_framesOn = m_frames != nullptr && m_frameFormat == 4;
        }
        if (m_framesOn) {
            libvlc_video_set_callbacks(m_player, &Engine::lockFrame, nullptr, &Engine::displayFrame, this);
            libvlc_video_set_format_callbacks(m_player, &Engine::setupFrames, nullptr);
        } else if (m_view) {
            libvlc_media_player_set_xwindow(m_player, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_view)));
        }
        libvlc_event_manager_t *events = libvlc_media_player_event_manager(m_player);
        for (libvlc_event_e type :
             {libvlc_MediaPlayerPlaying, libvlc_MediaPlayerPaused, libvlc_MediaPlayerStopped,
              libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerBuffering}) {
            libvlc_event_attach(events, type, &Engine::onVlcEvent, this);
        }
        libvlc_audio_set_volume(m_player, m_volume);
        libvlc_media_player_play(m_player);
    }

    void Stop() override
    {
        if (!m_player)
            return;
        // Set before the stop call, so the Stopped event it causes is not passed on as OnPlayStop.
        m_stopping = true;
        libvlc_media_player_stop(m_player); // waits for libvlc's threads
        libvlc_media_player_release(m_player);
        m_player = nullptr;
        --g_live;
    }
    void Pause() override
    {
        if (m_player)
            libvlc_media_player_set_pause(m_player, 1);
    }
    void Resume() override
    {
        if (m_player)
            libvlc_media_player_set_pause(m_player, 0);
    }
    void SeekTo(long timestampMs) override
    {
        if (!m_player)
            return;
        libvlc_media_player_set_time(m_player, timestampMs);
        // Reports the requested time with code 0 once the seek is handed over, not the position
        // libvlc reaches.
        m_tasks->post(
            [this, timestampMs] { raise([timestampMs](EventCallback *cb) { cb->OnSeekComplete(0, timestampMs); }); });
    }
    long GetDuration() override
    {
        if (!m_player)
            return 0;
        const libvlc_time_t length = libvlc_media_player_get_length(m_player);
        return length > 0 ? static_cast<long>(length) : 0;
    }
    long GetCurrentDuration() override
    {
        if (!m_player)
            return 0;
        const libvlc_time_t time = libvlc_media_player_get_time(m_player);
        return time > 0 ? static_cast<long>(time) : 0;
    }
    void SetView(void *view) override { m_view = view; }
    void SetVideoPlayCallback(VideoPlayCallback *callback, int format) override
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_frames = callback;
        m_frameFormat = format;
    }

private:
    // Holds the lock through the call, so the callback cannot be replaced under a running handler
    // and events from different threads arrive one at a time. With no callback set, the event is
    // dropped.
    template<typename Fn> void raise(Fn fn)
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        if (m_events)
            fn(m_events);
    }

    static void onVlcEvent(const libvlc_event_t *event, void *opaque)
    {
        auto *self = static_cast<Engine *>(opaque);
        switch (event->type) {
        case libvlc_MediaPlayerPlaying:
            // libvlc sends Playing at the start and again after a pause, so play, pause, resume
            // gives OnPlayStart, OnPlayPause, OnPlayResume.
            if (!self->m_started) {
                self->m_started = true;
                self->raise([](EventCallback *cb) { cb->OnPlayStart(); });
            } else {
                self->raise([](EventCallback *cb) { cb->OnPlayResume(); });
            }
            break;
        case libvlc_MediaPlayerPaused:
            self->raise([](EventCallback *cb) { cb->OnPlayPause(); });
            break;
        case libvlc_MediaPlayerEndReached:
            self->raise([](EventCallback *cb) { cb->OnPlayEnd(); });
            break;
        case libvlc_MediaPlayerEncounteredError:
            self->raise([](EventCallback *cb) { cb->OnPlayError(1); });
            break;
        case libvlc_MediaPlayerStopped:
            // Only a stop the caller did not ask for is an event.
            if (!self->m_stopping)
                self->raise([](EventCallback *cb) { cb->OnPlayStop(); });
            break;
        default:
            break;
        }
    }

    // Fixes the frame layout before libvlc delivers pictures: 640 by 360 gives a pitch of 2560
    // bytes and a buffer of 921600. The result is the number of picture buffers, where 0 would
    // mean failure.
    static unsigned setupFrames(void **opaque, char *chroma, unsigned *width, unsigned *height, unsigned *pitches,
                                unsigned *lines)
    {
        auto *self = static_cast<Engine *>(*opaque);
        // The decoder's size may carry alignment rows; frames have the
        // picture's own size.
        visibleSize(self->m_player, width, height);
        memcpy(chroma, "RV32", 4); // B, G, R, A in memory: format 4
        pitches[0] = *width * 4;
        lines[0] = *height;
        std::lock_guard<std::mutex> lock(self->m_frameMutex);
        self->m_width = static_cast<int>(*width);
        self->m_height = static_cast<int>(*height);
        self->m_buffer.assign(static_cast<size_t>(pitches[0]) * lines[0], 0);
        return 1;
    }
    // Takes the size of the first video track that has one; H.264 with 1080 rows, for instance, is
    // decoded into 1088. Without such a track the values passed in stay.
    static void visibleSize(libvlc_media_player_t *player, unsigned *width, unsigned *height)
    {
        libvlc_media_t *media = libvlc_media_player_get_media(player);
        if (!media)
            return;
        libvlc_media_track_t **tracks = nullptr;
        const unsigned count = libvlc_media_tracks_get(media, &tracks);
        for (unsigned i = 0; i < count; ++i) {
            if (tracks[i]->i_type == libvlc_track_video && tracks[i]->video->i_width > 0 &&
                tracks[i]->video->i_height > 0) {
                *width = tracks[i]->video->i_width;
                *height = tracks[i]->video->i_height;
                break;
            }
        }
        libvlc_media_tracks_release(tracks, count);
        libvlc_media_release(media);
    }

    static void *lockFrame(void *opaque, void **planes)
    {
        auto *self = static_cast<Engine *>(opaque);
        // One buffer serves every frame, so the next picture overwrites it. displayFrame needs no
        // picture id, hence the null result.
        planes[0] = self->m_buffer.data();
        return nullptr;
    }
    static void displayFrame(void *opaque, void *)
    {
        auto *self = static_cast<Engine *>(opaque);
        std::lock_guard<std::mutex> lock(self->m_frameMutex);
        // The callback can be cleared while playing; frames are then dropped although decoding
        // goes on.
        if (!self->m_frames || self->m_frameFormat != 4)
            return;
        AVE::VideoDataFormat format;
        format.width = self->m_width;
        format.height = self->m_height;
        format.strides[0] = self->m_width * 4;
        format.pixelFormat = 4;
        ++g_frames;
        self->m_frames->OnPlayVideoData(reinterpret_cast<const char *>(self->m_buffer.data()),
                                        static_cast<int>(self->m_buffer.size()), format);
    }

    libvlc_instance_t *m_vlc;
    libvlc_media_player_t *m_player = nullptr;
    std::unique_ptr<TaskThread> m_tasks = std::make_unique<TaskThread>();
    std::mutex m_eventMutex; // held during every event call
    EventCallback *m_events = nullptr;
    std::mutex m_frameMutex; // held during every frame call
    VideoPlayCallback *m_frames = nullptr;
    int m_frameFormat = 0;
    bool m_framesOn = false;
    int m_width = 0;
    int m_height = 0;
    std::vector<unsigned char> m_buffer;
    void *m_view = nullptr;
    int m_volume = 100;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stopping{false};
};

std::unique_ptr<Engine> makeEngine()
{
    // Software video output, as the client's own VLC player draws.
    const char *args[] = {"--quiet", "--no-video-title-show", "--no-xlib", "--gl=none", "--gles2=none"};
    libvlc_instance_t *vlc = libvlc_new(5, args);
    return vlc ? std::make_unique<Engine>(vlc) : nullptr;
}

} // namespace

namespace ZEGO {
namespace MEDIAPLAYER {

AVE::IMediaPlayer *GetMediaPlayer(AVE::IMediaPlayer::PlayerType type)
{
    static std::mutex mutex;
    static std::unique_ptr<Engine> engines[2];
    if (type != AVE::IMediaPlayer::TYPE_PLAYER && type != AVE::IMediaPlayer::TYPE_AUX)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    // The type doubles as the index, 0 or 1, which the check above guarantees. A failed makeEngine
    // leaves the slot null, so a later call tries again. The slot keeps ownership, so callers must
    // not delete the result.
    if (!engines[type])
        engines[type] = makeEngine();
    return engines[type].get();
}

} // namespace MEDIAPLAYER
} // namespace ZEGO

namespace ZegoStandInMedia {

void failStarts(int code)
{
    g_failCode = code;
}

int livePlayers()
{
    return g_live.load();
}

int framesDelivered()
{
    return g_frames.load();
}

} // namespace ZegoStandInMedia
