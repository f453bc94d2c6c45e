/*
 * Simulates a real-time media library inside the process: captures publish I420 frames to an
 * in-memory cloud keyed by address, and players attach to whatever is published at theirs. A
 * started capture pumps synthetic frames or takes pushed ones, and each frame sent is handed
 * directly to the attached players of that address. Callbacks to clients and timed work run as
 * tasks on one library thread, while a single mutex guards the shared state. The exported
 * functions create objects and keep settings, and the Test functions play the outside world:
 * devices, remote streams, network figures and errors. An object leaves the shared state through
 * its release, which also destroys it.
 */
#include "platform/vedramedia/vedramediasdk.h"
#include "platform/vedramedia/vedramediatest.h"

#include "nativewindowpainter.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace VedraMediaSdk {
namespace {

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

struct Device
{
    std::string id;
    std::string name;
    bool isDefault = false;
};

// What both ends of an address report about the network.
struct Network
{
    uint32_t videoLost = 0;
    uint32_t audioLost = 0;
    int jitter = 0;
    int audioLevel = 0;
};

// One published address of the cloud.
struct Publication
{
    std::string url;
    int width = 0;
    int height = 0;
    int fps = 15;
    int bitrate = 0;
    bool videoMuted = false;
    uint64_t frames = 0;
    std::deque<Clock::time_point> sent; // the last second's frames
    std::vector<uint8_t> frame;         // the newest I420 frame
    bool packPending = false;           // the newest frame is the last pushed one, not packed yet
    bool paintPending = false;          // the newest frame is a test's synthetic one, not painted yet
    int frameWidth = 0;                 // of frame, when a capture pushed it
    int frameHeight = 0;
};

class CaptureImpl;
class PlayerImpl;

// A volume with its mute switch, as the speaker and the application session keep it.
struct Volume
{
    bool muted = false;
    int volume = 50;

    void read(bool &mutedOut, int &volumeOut) const
    {
        mutedOut = muted;
        volumeOut = volume;
    }
};

// Everything here is read and written with the engine's mutex held. Part of it describes the
// simulated machine and goes back to defaults in resetMachine; the rest, such as live objects,
// registered callback, identity strings and the cloud, outlives such a reset.
struct State
{
    bool initialised = false;
    bool initialiseFails = false;
    int initialiseCount = 0;
    int uninitialiseCount = 0;
    std::string logPath, appId, userId, userName, confId;
    IVedraDeviceStateCallback *deviceCallback = nullptr;
    std::vector<Device> devices[4]; // by DeviceKind
    std::string speaker;
    Volume speakerVolume;
    Volume appVolume;
    int microphoneLevel = 0;
    // Used for players that set no timeout of their own, which is marked by a negative
    // m_timeoutMs.
    int playTimeoutMs = 5000;
    int overlayStarts = 0;
    // Shared by captures and overlay targets. It starts at 1 because 0 means that no file was
    // started, and resetMachine leaves it alone so that ids handed out before a reset are not
    // reused after it.
    int nextOverlayId = 1;
    // The map holds the lasting reference to a publication. The frame pump of a test's stream
    // keeps just a weak one, so erasing the entry is what ends that pump.
    std::map<std::string, std::shared_ptr<Publication>> cloud;
    std::map<std::string, Network> networks;
    // Raw pointers to live objects: the constructors insert them and release takes them out before
    // the object is deleted, so a pointer found here under the mutex can be used.
    std::set<CaptureImpl *> captures;
    std::set<PlayerImpl *> players;
    int captureStarts = 0;
    std::vector<std::string> captureCalls;
    // What the test controls of the vm service read and set.
    bool flatPicture[5] = {};
    // Y, U and V for each media type, read while the matching flatPicture flag is set. That is why
    // a reset clears the flags and leaves the colours.
    uint8_t flatColour[5][3] = {};
    std::map<std::string, int> playCalls;
    bool hasExternalFrame = false;
    Test::FrameCopy externalFrame;
    float overlayDuration = 2.0f;
    int overlayTargets = 0;
    int overlayRequests = 0;
    std::string overlayFile;
    float overlayVolume = 0.0f;

    // Needs the mutex. It changes plain state and tells nobody: no device callback is posted, and
    // published streams stay up. Test::reset takes the streams down itself afterwards.
    void resetMachine()
    {
        initialiseFails = false;
        logPath.clear();
        // Clearing all the lists first also empties the slot that gets no default device below.
        for (auto &list : devices) {
            list.clear();
        }
        devices[DeviceCamera] = {{"camera-0", "Stand-in Camera", false}};
        devices[DeviceMicrophone] = {{"microphone-0", "Stand-in Microphone", false}};
        devices[DeviceSpeaker] = {{"speaker-0", "Stand-in Speaker", true}};
        speaker.clear();
        speakerVolume = appVolume = Volume();
        microphoneLevel = 0;
        playTimeoutMs = 5000;
        overlayStarts = 0;
        networks.clear();
        captureStarts = 0;
        captureCalls.clear();
        std::fill(std::begin(flatPicture), std::end(flatPicture), false);
        playCalls.clear();
        hasExternalFrame = false;
        externalFrame = Test::FrameCopy();
        overlayDuration = 2.0f;
        overlayFile.clear();
        overlayRequests = 0;
        overlayVolume = 0.0f;
    }

    bool hasDevice(int kind, const std::string &id) const
    {
        for (const Device &device : devices[kind]) {
            if (device.id == id) {
                return true;
            }
        }
        return false;
    }
};

// The library's own thread. It runs timed tasks in order; each task belongs
// to an owner (a library object, or a token), so that releasing an owner can
// drop its pending tasks and wait for a running one. One mutex guards all
// library state; tasks run without it and take it for what they read.
class Engine
{
public:
    // The function-local static is built on first use, also when several threads arrive at once,
    // and destroyed at program exit, where its destructor joins the thread.
    static Engine &instance()
    {
        static Engine engine;
        return engine;
    }

    std::mutex mutex;
    State state;

    // With the mutex held.
    void post(const void *owner, int delayMs, std::function<void()> task)
    {
        // The key is the due time, and a multimap keeps equal keys in insertion order, so tasks
        // due at the same instant run in the order they were posted.
        m_tasks.emplace(Clock::now() + std::chrono::milliseconds(delayMs), Task{owner, std::move(task)});
        // The new task may be due before the one the thread is sleeping for, so the thread has to
        // wake and look at the front of the map again.
        m_wake.notify_all();
    }

    // With the mutex held: drops owner's pending tasks and, unless called
    // from inside a task, waits until none of its tasks runs.
    void cancel(const void *owner, Lock &lock)
    {
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            it = it->second.owner == owner ? m_tasks.erase(it) : std::next(it);
        }
        // Erasing covers what has not begun. A task already taken out of the map can be seen
        // through m_running alone, hence the extra wait.
        waitIdle(owner, lock);
    }

    // Waiting gives up the mutex, so the caller must treat state it read earlier as stale. On the
    // library's own thread it returns at once: the running task may be the very one that called,
    // and waiting for it would deadlock. Pending tasks are kept, which suits a changed callback
    // because tasks look the callback up when they run.
    void waitIdle(const void *owner, Lock &lock)
    {
        if (std::this_thread::get_id() != m_thread.get_id()) {
            m_idle.wait(lock, [&] { return m_running != owner; });
        }
    }

private:
    struct Task
    {
        // An identity that is compared and not dereferenced, so it may be any unique address, even
        // one that is not an object of this library.
        const void *owner;
        std::function<void()> run;
    };

    Engine()
        : m_thread([this] { loop(); })
    {
        Lock lock(mutex);
        // Uses the member rather than the state() helper. That helper goes through instance(),
        // whose static is still being initialised here, and entering it again would be undefined.
        // The thread may already be in its loop, but it finds no task until somebody posts one.
        state.resetMachine();
    }

    ~Engine()
    {
        {
            Lock lock(mutex);
            // Set under the mutex, so the loop cannot check the flag, miss the notification and
            // then go to sleep.
            m_quit = true;
            m_wake.notify_all();
        }
        // Joined after the inner lock is gone, because the loop needs the mutex to wake up and
        // leave. Tasks still pending at that point are dropped without running.
        m_thread.join();
    }

    void loop()
    {
        Lock lock(mutex);
        while (!m_quit) {
            if (m_tasks.empty()) {
                // No predicate is needed: after a wake-up, spurious or not, the loop starts over
                // and checks the quit flag and the task map again.
                m_wake.wait(lock);
                continue;
            }
            auto next = m_tasks.begin();
            if (next->first > Clock::now()) {
                // A copy: while this thread waits, a release may drop the task.
                const Clock::time_point due = next->first;
                m_wake.wait_until(lock, due);
                continue;
            }
            // Taken out of the map before it runs, so the task can post or cancel freely without
            // touching its own entry. The local copy is destroyed at the end of the pass, with the
            // mutex held again, so nothing a task captures may lock the mutex in its destructor.
            Task task = std::move(next->second);
            m_tasks.erase(next);
            // Set before the mutex is released, so a thread that calls cancel sees the task either
            // in the map or here, with no gap between.
            m_running = task.owner;
            lock.unlock();
            task.run();
            lock.lock();
            m_running = nullptr;
            m_idle.notify_all();
        }
    }

    std::multimap<Clock::time_point, Task> m_tasks;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    const void *m_running = nullptr;
    bool m_quit = false;
    std::thread m_thread; // last: starts once the rest exists
};

// Its address is what matters: it is the owner of device notifications, which belong to no capture
// or player.
const int DeviceCallbackToken = 0;

Engine &engine()
{
    return Engine::instance();
}

State &state()
{
    return engine().state;
}

// Drops old entries in place and returns how many are left, so some callers use it for the
// trimming alone. The times must be in ascending order, since it stops at the first recent one.
// With entries 1.2, 0.9 and 0.1 seconds old it removes the first and returns 2.
int framesInLastSecond(std::deque<Clock::time_point> &times)
{
    const auto horizon = Clock::now() - std::chrono::seconds(1);
    while (!times.empty() && times.front() < horizon) {
        times.pop_front();
    }
    return int(times.size());
}

// Cuts the text to fit and terminates it. The size must be at least 1, or size - 1 wraps around.
// With size 4, "abcdef" becomes "abc" and a zero byte.
void copyText(char *to, size_t size, const std::string &text)
{
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

std::string textOf(const char *text)
{
    return text ? std::string(text) : std::string();
}

// With the mutex held: one operation a capture received, for the tests.
void noteCall(std::string call)
{
    state().captureCalls.push_back(std::move(call));
}

// Joins the numbers with commas for the call journal. Flags convert to 1 or 0, so {true, 320, 240}
// gives "1,320,240".
std::string argsOf(std::initializer_list<int> values)
{
    std::string text;
    for (int value : values) {
        text += (text.empty() ? "" : ",") + std::to_string(value);
    }
    return text;
}

// With the mutex held: tells the device-state callback, on the library's thread.
void postDeviceCallback(std::function<void(IVedraDeviceStateCallback *)> call)
{
    engine().post(&DeviceCallbackToken, 0, [call] {
        IVedraDeviceStateCallback *callback;
        {
            Lock lock(engine().mutex);
            // Looked up when the task runs, not when it was posted, so a notification queued
            // before the callback was cleared reaches nobody. The call itself is made after the
            // mutex is released, which lets the callback use the library.
            callback = state().deviceCallback;
        }
        if (callback) {
            call(callback);
        }
    });
}

// The player of both services.
class PlayerImpl final : public IRtcPlayer, public ILivePlayer
{
public:
    // Inserts into shared state without locking, so the creating function must hold the mutex.
    PlayerImpl() { state().players.insert(this); }

    void setCallback(IPlayerCallback *callback) override
    {
        Lock lock(engine().mutex);
        const bool replaced = m_callback && m_callback != callback;
        m_callback = callback;
        // The replaced object gets no call once this returns: one in flight
        // on the library's thread ends first.
        if (replaced) {
            engine().waitIdle(this, lock);
        }
    }
    // Atomic, not under the engine's mutex: a client may mute from inside a
    // callback the engine makes while it holds the mutex.
    void muteAudio(bool mute) override { m_audioMuted = mute; }
    void setView(uintptr_t window, int, int, int, int) override { m_painter.setWindow(window); }
    void setRenderMode(int) override {}
    void setVolume(int) override {}
    void setStartupFlag(int) override {}
    void muteVideo(bool mute) override { m_videoMuted = mute; }

    // Does not connect by itself, but frames and stream ends are matched by comparing this
    // address, so changing it on an attached player takes effect with the next of them.
    void setUrl(const char *url) override
    {
        Lock lock(engine().mutex);
        m_url = textOf(url);
    }

    void setTimeout(int ms) override
    {
        Lock lock(engine().mutex);
        m_timeoutMs = ms;
    }

    void play() override
    {
        Lock lock(engine().mutex);
        // An empty address leaves everything as it was, including a play already in progress, and
        // is not counted as a play call.
        if (m_url.empty()) {
            return;
        }
        ++state().playCalls[m_url];
        // Drops what is left of an earlier play, undelivered callbacks included. It may give up
        // the mutex while it waits, so the cloud must be looked up after it and not before.
        stopLocked(lock);
        m_playing = true;
        const uint64_t generation = ++m_generation;
        if (state().cloud.count(m_url)) {
            attachLocked();
        } else {
            // A timeout of 0 is a real value and expires as soon as the thread gets to it; a
            // negative one takes the default. With m_timeoutMs at -1 and a default of 5000, the
            // error comes after 5000 ms.
            const int timeout = m_timeoutMs >= 0 ? m_timeoutMs : state().playTimeoutMs;
            engine().post(this, timeout, [this, generation] {
                {
                    Lock lock(engine().mutex);
                    // The task may run after the player was stopped, attached or played again, and
                    // each of these makes the timeout void. Expiry itself leaves m_playing set, so
                    // a stream published later at this address still attaches the player.
                    if (!m_playing || m_attached || generation != m_generation) {
                        return;
                    }
                }
                call([](IPlayerCallback *callback) { callback->OnPlayError(PlayConnectTimeout); });
            });
        }
    }

    void stop() override
    {
        // Stopping reports nothing to the callback. The end-of-stream status is reserved for a
        // stream that goes away by itself, in detachLocked.
        Lock lock(engine().mutex);
        stopLocked(lock);
    }

    void getStatistics(PlayerStatistics *statistics) override
    {
        if (!statistics) {
            return;
        }
        Lock lock(engine().mutex);
        statisticsLocked(statistics);
    }

    void statisticsLocked(PlayerStatistics *statistics)
    {
        // Zeroed before the checks, so a player that is not attached reports a record full of
        // zeros rather than stale numbers.
        std::memset(statistics, 0, sizeof(*statistics));
        auto publication = state().cloud.find(m_url);
        if (!m_attached || publication == state().cloud.end()) {
            return;
        }
        // Indexing creates an entry of zeros when no test has set figures for this address.
        const Network &network = state().networks[m_url];
        statistics->receivedCheck = 1.0f;
        // The bitrate is the figure declared by the publisher, not a measurement. The frame rate
        // below, in contrast, is counted from arrival times.
        statistics->videoBitrate = float(publication->second->bitrate);
        statistics->frameRate = float(framesInLastSecond(m_received));
        statistics->videoLost = network.videoLost;
        statistics->audioLost = network.audioLost;
        statistics->jitter = network.jitter;
    }

    int getAudioLevel() override
    {
        Lock lock(engine().mutex);
        return m_attached ? state().networks[m_url].audioLevel : 0;
    }

    void release() override
    {
        {
            Lock lock(engine().mutex);
            // The order matters: stopLocked drops this player's tasks and waits for a running one,
            // the set then forgets the pointer, and after that the object can go. From inside a
            // callback there is no wait, but such a task works on local copies from the moment it
            // calls out.
            stopLocked(lock);
            state().players.erase(this);
        }
        delete this;
    }

    // With the mutex held, from the cloud.
    const std::string &url() const { return m_url; }
    bool isWaiting() const { return m_playing && !m_attached; }
    bool isAttached() const { return m_attached; }
    // A player whose video is muted receives none: nothing of it is made,
    // converted or drawn for it.
    bool wantsVideo() const { return !m_videoMuted; }
    uint64_t framesDrawnLocked() const { return m_framesDrawn; }
    Test::PlayerState stateLocked() const { return {m_playing, m_attached, m_audioMuted, m_videoMuted}; }

    void attachLocked()
    {
        // Reached from play when the address is already up, or from publish when the player was
        // waiting. Setting the flag also voids a pending timeout, which checks it.
        m_attached = true;
        m_firstFrame = true;
        // Both statuses go out in one task, so no other task can come between them.
        call([](IPlayerCallback *callback) {
            callback->OnPlayStatus(PlayStarted, 0);
            callback->OnPlayStatus(PlayConnected, 0);
        });
        scheduleReportLocked(m_generation);
    }

    // With the mutex held: statistics and volume once a second while attached.
    void scheduleReportLocked(uint64_t generation)
    {
        engine().post(this, 1000, [this, generation] {
            PlayerStatistics statistics;
            int level;
            IPlayerCallback *callback;
            {
                Lock lock(engine().mutex);
                // The report chain ends here once the player is detached, or once a stop or a new
                // play has raised the generation.
                if (!m_attached || generation != m_generation) {
                    return;
                }
                statisticsLocked(&statistics);
                level = state().networks[m_url].audioLevel;
                callback = m_callback;
                // The next report is posted before the callbacks are made. If a callback stops or
                // releases the player, cancel then finds that report in the map and removes it;
                // posted afterwards, it would outlive the stop.
                scheduleReportLocked(generation);
            }
            if (callback) {
                callback->OnPlayStatistics(&statistics);
                callback->OnPlayVolume(level);
            }
        });
    }

    // m_playing stays set, so the player counts as waiting again and attaches anew when the
    // address is next published.
    void detachLocked()
    {
        m_attached = false;
        call([](IPlayerCallback *callback) { callback->OnPlayStatus(PlayEndOfStream, 0); });
    }

    void frameArrivedLocked(Clock::time_point when, const Publication &publication)
    {
        // Runs on the thread that sent the frame, the library's for pumped frames and the client's
        // for pushed ones, with the mutex held throughout the drawing.
        drawLocked(publication);
        // Recorded whether or not a picture was drawn, so the frame rate and the first-frame
        // report do not depend on muted video.
        m_received.push_back(when);
        framesInLastSecond(m_received);
        if (m_firstFrame) {
            m_firstFrame = false;
            call([](IPlayerCallback *callback) {
                callback->OnPlayStatus(PlayFirstVideoFrame, 0);
                callback->OnPlayError(PlayDataFlowing);
            });
        }
    }

    // With the mutex held: the publication's newest picture into the view,
    // unless the video is muted.
    void drawLocked(const Publication &p)
    {
        if (m_videoMuted) {
            return;
        }
        // A test's stream leaves the frame size at 0, and its pictures then have the published
        // size. A capture sets the size with each frame, because it may differ from the encoded
        // one.
        const int w = p.frameWidth > 0 ? p.frameWidth : p.width;
        const int h = p.frameHeight > 0 ? p.frameHeight : p.height;
        const size_t luma = size_t(w) * h;
        // Odd sizes round up, as I420 needs. A 5 by 3 picture has 15 luma bytes and two chroma
        // planes of 3 by 2, so 27 bytes in all.
        const size_t chroma = size_t((w + 1) / 2) * ((h + 1) / 2);
        // Guards the plane pointers below: a buffer that is empty or too short for the size is not
        // drawn.
        if (w <= 0 || h <= 0 || p.frame.size() < luma + 2 * chroma) {
            return;
        }
        const uint8_t *y = p.frame.data();
        if (m_painter.drawI420(y, w, y + luma, (w + 1) / 2, y + luma + chroma, (w + 1) / 2, w, h)) {
            ++m_framesDrawn;
        }
    }

    // A stall is acted out with statuses only: buffering at once and buffered 100 ms later. Frames
    // keep arriving meanwhile.
    void stallLocked()
    {
        call([](IPlayerCallback *callback) { callback->OnPlayStatus(PlayBuffering, 0); });
        call([](IPlayerCallback *callback) { callback->OnPlayStatus(PlayBuffered, 0); }, 100);
    }

    void errorLocked(int code)
    {
        call([code](IPlayerCallback *callback) { callback->OnPlayError(code); });
    }

private:
    // Private, so clients cannot delete a player and have to go through release, which detaches it
    // from the engine first.
    ~PlayerImpl() = default;

    // With the mutex held: runs f with the callback on the library's thread.
    template<typename F> void call(F f, int delayMs = 0)
    {
        engine().post(this, delayMs, [this, f] {
            IPlayerCallback *callback;
            {
                Lock lock(engine().mutex);
                // Fetched at the last moment, so a callback replaced after the posting gets the
                // call instead of the old one, and a cleared one suppresses it.
                callback = m_callback;
            }
            if (callback) {
                f(callback);
            }
        });
    }

    void stopLocked(Lock &lock)
    {
        // The flags and the generation change before cancel, because cancel may let go of the
        // mutex. A task of this player that gets the mutex in that time sees the play as over and
        // returns.
        m_playing = false;
        m_attached = false;
        m_received.clear();
        ++m_generation;
        engine().cancel(this, lock);
    }

    IPlayerCallback *m_callback = nullptr;
    std::string m_url;
    int m_timeoutMs = -1;
    platform::video::NativeWindowPainter m_painter;
    bool m_playing = false;
    bool m_attached = false;
    std::atomic<bool> m_audioMuted{false};
    // Written without the mutex by the client and read by the frame path while it holds it, hence
    // atomic like the audio switch.
    std::atomic<bool> m_videoMuted{false};
    uint64_t m_framesDrawn = 0;
    bool m_firstFrame = false;
    // Raised by every stop and every play. Delayed tasks remember the value they were posted with
    // and give up when it no longer matches.
    uint64_t m_generation = 0;
    std::deque<Clock::time_point> m_received;
};

using platform::video::fillSyntheticFrame;

// A received frame packed at strides width and (width + 1) / 2.
void packFrame(const Test::FrameCopy &copy, std::vector<uint8_t> &to)
{
    const int w = copy.width;
    const int cw = (w + 1) / 2;
    const int ch = (copy.height + 1) / 2;
    // For 5 by 3 the chroma planes are 3 by 2, and the packed frame takes 15 + 2 * 6 = 27 bytes,
    // with Y, U and V one after the other.
    const size_t size = size_t(w) * copy.height + 2 * size_t(cw) * ch;
    // Bytes the received planes do not cover stay black; planes that
    // cover every row of the packed frame overwrite all of it.
    const bool covered = copy.strideY >= w && copy.strideU >= cw && copy.strideV >= cw &&
                         copy.y.size() >= size_t(copy.strideY) * copy.height &&
                         copy.u.size() >= size_t(copy.strideU) * ch && copy.v.size() >= size_t(copy.strideV) * ch;
    // Clearing is skipped when every byte is about to be overwritten anyway. A buffer of another
    // size has to be reallocated in any case.
    if (!covered || to.size() != size) {
        to.assign(size, 0);
    }
    // Copies whole rows and stops at the first one the source does not hold completely, so a
    // missing plane copies nothing. With a packed width of 5 and a source stride of 8, it takes 5
    // bytes out of every 8 and leaves the padding behind.
    auto rows = [](uint8_t *dst, int dstStride, const std::vector<uint8_t> &src, int srcStride, int count) {
        const int n = std::min(dstStride, srcStride);
        for (int row = 0; row < count && size_t(row + 1) * srcStride <= src.size(); ++row) {
            std::memcpy(dst + size_t(row) * dstStride, src.data() + size_t(row) * srcStride, size_t(n));
        }
    };
    rows(to.data(), w, copy.y, copy.strideY, copy.height);
    rows(to.data() + size_t(w) * copy.height, cw, copy.u, copy.strideU, ch);
    rows(to.data() + size_t(w) * copy.height + size_t(cw) * ch, cw, copy.v, copy.strideV, ch);
}

// With the mutex held: the newest frame a capture pushed, packed into a
// publication that has not taken it yet. Pushed frames are packed only when
// read, so that a push copies its planes once.
void packPendingLocked(Publication &publication)
{
    if (publication.packPending) {
        // There is one shared external frame for all captures. A pending publication must
        // therefore be packed before that frame is replaced, which pushExternalFrame takes care
        // of.
        packFrame(state().externalFrame, publication.frame);
        publication.packPending = false;
    }
}

// With the mutex held: the newest picture of a test's stream, painted only
// when a player shows it.
void paintPendingLocked(Publication &publication)
{
    if (publication.paintPending) {
        // frameSent has already counted this frame, so the first one has frames at 1 and is
        // painted as number 0. Frames that nobody watches are skipped in painting but still
        // advance the number.
        fillSyntheticFrame(publication.frame, publication.width, publication.height, publication.frames - 1);
        publication.paintPending = false;
    }
}

// With the mutex held: one frame went out on publication.
void frameSent(Publication &publication)
{
    ++publication.frames;
    const auto now = Clock::now();
    publication.sent.push_back(now);
    framesInLastSecond(publication.sent);
    for (PlayerImpl *player : state().players) {
        if (player->isAttached() && player->url() == publication.url) {
            if (player->wantsVideo()) {
                // Both calls clear their pending flag, so the picture is made once however many
                // players show it, and not at all when none wants video.
                packPendingLocked(publication);
                paintPendingLocked(publication);
            }
            player->frameArrivedLocked(now, publication);
        }
    }
}

// With the mutex held: the frame pump of a stream a test published.
void scheduleRemoteFrame(const std::shared_ptr<Publication> &publication)
{
    // The pump must not keep its stream alive. Once unpublish drops the cloud's reference, the
    // next run fails to lock and the chain ends without any cancel. A stream published again at
    // the same address is a new object with its own pump.
    std::weak_ptr<Publication> weak = publication;
    // Whole milliseconds: 15 frames a second gives 66 ms. A rate of 0 or less is treated as 1,
    // which avoids dividing by zero. The delay counts from the posting, so the time spent on a
    // frame adds to it.
    engine().post(publication.get(), 1000 / std::max(1, publication->fps), [weak] {
        Lock lock(engine().mutex);
        if (std::shared_ptr<Publication> p = weak.lock()) {
            p->paintPending = true;
            frameSent(*p);
            scheduleRemoteFrame(p);
        }
    });
}

// With the mutex held.
std::shared_ptr<Publication> publish(const std::string &url, int width, int height, int fps, int bitrate)
{
    auto publication = std::make_shared<Publication>();
    publication->url = url;
    publication->width = width;
    publication->height = height;
    publication->fps = fps;
    publication->bitrate = bitrate;
    // An entry already at this address is replaced without notice to its players. Callers that
    // want them to see the stream end call unpublish first.
    state().cloud[url] = publication;
    for (PlayerImpl *player : state().players) {
        if (player->isWaiting() && player->url() == url) {
            player->attachLocked();
        }
    }
    return publication;
}

// With the mutex held.
void unpublish(const std::string &url)
{
    // An unknown address is no error. The entry goes first and the players are told afterwards;
    // detachLocked only posts tasks, so the set is not modified while it is walked.
    if (!state().cloud.erase(url)) {
        return;
    }
    for (PlayerImpl *player : state().players) {
        if (player->isAttached() && player->url() == url) {
            player->detachLocked();
        }
    }
}

// The capture of both services. While started it pumps synthetic frames at
// its encoded size and rate (or forwards pushed external frames): to its
// media callback, and to its publish address while publishing.
class CaptureImpl final : public IRtcCapture, public ILiveCapture
{
public:
    // As with the player, the creating function must hold the mutex while this inserts into the
    // shared set.
    CaptureImpl() { state().captures.insert(this); }

    void setCallback(ICaptureCallback *callback, int) override
    {
        Lock lock(engine().mutex);
        const bool replaced = m_callback && m_callback != callback;
        m_callback = callback;
        // As the player's: no call reaches a replaced object after this.
        if (replaced) {
            engine().waitIdle(this, lock);
        }
    }

    void setMediaCallback(IMediaCallBack *callback, int mediaType, void *userData) override
    {
        Lock lock(engine().mutex);
        const bool replaced = m_mediaCallback && m_mediaCallback != callback;
        m_mediaCallback = callback;
        // The pump delivers a frame when its own type, camera or screen, equals this one, so a
        // callback registered for the other type stays silent.
        m_mediaType = mediaType;
        m_mediaUserData = userData;
        noteCall("setMediaCallback:" + argsOf({callback != nullptr, mediaType}));
        if (replaced) {
            engine().waitIdle(this, lock);
        }
    }

    void release() override
    {
        {
            Lock lock(engine().mutex);
            noteLiveCall("release");
            m_started = false;
            m_publishing = false;
            // Takes the stream down while the object is whole, and attached players get their end
            // of stream. A stop event posted for this capture's own callback does not survive, as
            // the cancel below removes it.
            updatePublicationLocked();
            state().captures.erase(this);
            engine().cancel(this, lock);
        }
        delete this;
    }

    void setMicrophone(const char *deviceId) override
    {
        Lock lock(engine().mutex);
        m_microphone = textOf(deviceId);
        noteCall("setMicrophone:" + m_microphone);
        // Checks just the device that changed, so that setting a microphone does not report a
        // missing camera a second time. Before start nothing is reported, and start checks both.
        checkDevicesLocked(false, true);
    }

    void setCamera(const char *deviceId) override
    {
        Lock lock(engine().mutex);
        m_camera = textOf(deviceId);
        noteCall("setCamera:" + m_camera);
        checkDevicesLocked(true, false);
    }

    void mixSpeakerSound(bool on, int value) override
    {
        Lock lock(engine().mutex);
        noteCall("mixSpeakerSound:" + argsOf({on, value}));
    }
    void setPreviewWindow(uintptr_t window, int x, int y, int width, int height) override
    {
        Lock lock(engine().mutex);
        // The journal records whether there is a window rather than the handle, since a handle
        // differs from run to run and could not be compared by a test.
        noteCall("setPreviewWindow:" + argsOf({window != 0, x, y, width, height}));
        m_previewPainter.setWindow(window);
    }
    void muteLocalMonitor(bool mute) override
    {
        Lock lock(engine().mutex);
        noteCall("muteLocalMonitor:" + argsOf({mute}));
    }
    void setCaptureResolution(int width, int height, int fps) override
    {
        Lock lock(engine().mutex);
        noteCall("setCaptureResolution:" + argsOf({width, height, fps}));
    }
    void setScreenRegion(int x, int y, int width, int height, int fps) override
    {
        Lock lock(engine().mutex);
        noteCall("setScreenRegion:" + argsOf({x, y, width, height, fps}));
    }
    void muteAudio(bool mute) override
    {
        Lock lock(engine().mutex);
        noteLiveCall("muteAudio:" + argsOf({mute}));
    }
    void setSpeaker(int source, const char *deviceId) override
    {
        Lock lock(engine().mutex);
        noteLiveCall("setSpeaker:" + argsOf({source}) + "," + textOf(deviceId));
    }
    void enableWhitening(bool on) override
    {
        Lock lock(engine().mutex);
        noteCall("enableWhitening:" + argsOf({on}));
    }
    void setThinFaceLevel(float level) override
    {
        Lock lock(engine().mutex);
        char text[32];
        // %g drops trailing zeros, so a level of 0.5 is journaled as "setThinFaceLevel:0.5".
        std::snprintf(text, sizeof(text), "%g", double(level));
        noteCall(std::string("setThinFaceLevel:") + text);
    }
    void setScreenClassMode(bool on) override
    {
        Lock lock(engine().mutex);
        noteCall("setScreenClassMode:" + argsOf({on}));
    }

    void setVideoSourceFlag(int flag) override
    {
        Lock lock(engine().mutex);
        // Decides which media type the pumped frames carry and which flat test picture replaces
        // them. Values other than 1 mean the screen.
        m_cameraSource = flag == 1;
        noteLiveCall("setVideoSourceFlag:" + argsOf({flag}));
    }

    void setScreenCaptureOption(int option) override
    {
        Lock lock(engine().mutex);
        // With 1 the pump keeps ticking but makes no pictures, and pushExternalFrame starts to
        // accept frames. With other values it is the reverse.
        m_external = option == 1;
        // Region or external frames: what every capture takes, so recorded always.
        noteCall("setScreenCaptureOption:" + argsOf({option}));
    }

    void setEncodeResolution(int width, int height, int fps) override
    {
        Lock lock(engine().mutex);
        // The pump reads the size at each frame and the rate each time it reschedules, so a
        // running capture changes over without a restart.
        m_width = width;
        m_height = height;
        m_fps = fps;
        noteCall("setEncodeResolution:" + argsOf({width, height, fps}));
        refreshPublicationLocked();
    }

    void setVideoBitrate(int bitrate) override
    {
        Lock lock(engine().mutex);
        m_bitrate = bitrate;
        noteLiveCall("setVideoBitrate:" + argsOf({bitrate}));
        refreshPublicationLocked();
    }

    void muteVideo(bool mute) override
    {
        Lock lock(engine().mutex);
        noteCall("muteVideo:" + argsOf({mute}));
        // Muting holds frames back from the publish address while the publication itself stays, so
        // players see no end of stream. Preview and media callback go on.
        m_videoMuted = mute;
        refreshPublicationLocked();
    }

    void muteVideo(const char *url, bool mute) override
    {
        Lock lock(engine().mutex);
        noteCall("muteVideo:" + textOf(url) + "," + argsOf({mute}));
        // Compared with the requested address, so it works before publishing starts. A null
        // address reads as empty and therefore matches a capture that has none set.
        if (textOf(url) == m_publishUrl) {
            m_videoMuted = mute;
            refreshPublicationLocked();
        }
    }

    void setMicrophoneVolume(bool muted, int volume) override
    {
        Lock lock(engine().mutex);
        m_microphoneMuted = muted;
        m_microphoneVolume = volume;
    }

    int getMicrophoneVolume(bool &muted, int &volume) override
    {
        Lock lock(engine().mutex);
        muted = m_microphoneMuted;
        volume = m_microphoneVolume;
        return 0;
    }

    int getAudioLevel() override
    {
        Lock lock(engine().mutex);
        // The simulated level counts only for a started capture with a chosen, unmuted microphone.
        // The volume setting does not scale it.
        return m_started && !m_microphone.empty() && !m_microphoneMuted ? state().microphoneLevel : 0;
    }

    void start() override
    {
        Lock lock(engine().mutex);
        if (m_started) {
            return;
        }
        m_started = true;
        ++state().captureStarts;
        noteCall("start");
        // A file set while the capture was stopped, or kept from an earlier run, starts to play
        // now. Clearing the done flag lets it complete once more.
        if (m_overlayId) {
            m_overlayDone = false;
            ++state().overlayStarts;
        }
        checkDevicesLocked(true, true);
        updatePublicationLocked();
        // After a quick stop and start, the pump task of the earlier run is still pending and will
        // find m_started set again. Posting a second one would double the frame rate.
        if (!m_pumping) {
            m_pumping = true;
            schedulePumpLocked();
        }
    }

    void stop() override
    {
        Lock lock(engine().mutex);
        noteCall("stop");
        // The pump is not cancelled: it notices the flag on its next run and ends itself.
        m_started = false;
        updatePublicationLocked();
    }

    void beginPublish() override
    {
        Lock lock(engine().mutex);
        noteCall("beginPublish");
        // Starting, publishing and setting the address may come in any order.
        // updatePublicationLocked publishes as soon as all three conditions hold.
        m_publishing = true;
        updatePublicationLocked();
    }

    void endPublish() override
    {
        Lock lock(engine().mutex);
        noteLiveCall("endPublish");
        m_publishing = false;
        updatePublicationLocked();
    }

    void resetPublish() override
    {
        Lock lock(engine().mutex);
        noteLiveCall("resetPublish");
        m_publishing = false;
        updatePublicationLocked();
    }

    void setPublishUrl(const char *url) override
    {
        Lock lock(engine().mutex);
        m_publishUrl = textOf(url);
        noteLiveCall("setPublishUrl:" + m_publishUrl);
        updatePublicationLocked();
    }

    void getStatistics(CaptureStatistics *statistics) override
    {
        if (!statistics) {
            return;
        }
        // Cleared ahead of the checks, so an unpublished capture reads as zeros.
        std::memset(statistics, 0, sizeof(*statistics));
        Lock lock(engine().mutex);
        const auto publication = state().cloud.find(m_publishedUrl);
        if (m_publishedUrl.empty() || publication == state().cloud.end()) {
            return;
        }
        const Network &network = state().networks[m_publishedUrl];
        statistics->videoBitrate = float(m_bitrate);
        statistics->frameRate = float(framesInLastSecond(publication->second->sent));
        statistics->videoLost = network.videoLost;
        statistics->audioLost = network.audioLost;
        statistics->jitter = network.jitter;
        if (m_live) {
            // A live capture's record also carries the target bitrate and
            // the frame rate further on.
            auto *bytes = reinterpret_cast<uint8_t *>(statistics);
            const float target = float(m_bitrate);
            // Copied bytewise because these places are given as offsets and not as fields. The
            // later write ends at byte 84, so the record has to be at least that long.
            std::memcpy(bytes + 8, &target, sizeof(target));
            std::memcpy(bytes + 80, &statistics->frameRate, sizeof(float));
        }
    }

    int startOverlayFile(const OverlayFileRequest *request) override
    {
        // The path is a fixed array from the caller, so it is searched for its terminator before
        // it is read as a string. An unterminated or empty path is refused with 0.
        if (!request || !std::memchr(request->filePath, '\0', sizeof(request->filePath)) || !request->filePath[0]) {
            return 0;
        }
        Lock lock(engine().mutex);
        // A capture holds one overlay at a time: a new file takes the place of the old one, whose
        // id then no longer stops anything.
        m_overlayId = state().nextOverlayId++;
        m_overlayDone = false;
        // On a stopped capture the start is counted later, by start().
        if (m_started) {
            ++state().overlayStarts;
        }
        return m_overlayId;
    }

    void stopOverlayFile(int id) override
    {
        Lock lock(engine().mutex);
        if (id == m_overlayId) {
            m_overlayId = 0;
        }
    }

    void pushExternalFrame(const ExternalFrame *frame) override
    {
        if (!frame || frame->pixelFormat != VideoI420 || frame->width <= 0 || frame->height <= 0 || !frame->planeY) {
            return;
        }
        Lock lock(engine().mutex);
        // Frames pushed before start, or without the external option, are dropped and not counted.
        if (!m_started || !m_external) {
            return;
        }
        ++m_externalFrames;
        // Another capture's publication that still waits for the frame about
        // to be replaced takes it now.
        for (auto &entry : state().cloud) {
            // The capture's own stream is left out, since an unmuted push hands it the new frame
            // in any case and packing the old one would be wasted work.
            if (entry.first != m_publishedUrl) {
                packPendingLocked(*entry.second);
            }
        }
        keepExternalFrameLocked(*frame);
        const auto publication = state().cloud.find(m_publishedUrl);
        if (!m_videoMuted && !m_publishedUrl.empty() && publication != state().cloud.end()) {
            Publication &p = *publication->second;
            // Just a mark: the planes are packed when a player shows the frame or a test asks for
            // it through publishedFrame.
            p.packPending = true;
            p.frameWidth = frame->width;
            p.frameHeight = frame->height;
            frameSent(p);
            announcePublishedLocked();
        }
    }

    void markLive() { m_live = true; }

    // With the mutex held, from the test controls.
    bool hasCallback() const { return m_callback != nullptr; }
    uint64_t externalFrames() const { return m_externalFrames; }

    bool finishOverlayLocked()
    {
        // Each start of a file completes at most once; start and startOverlayFile arm it again.
        // The returned value lets completeOverlayFiles count the captures that had something to
        // finish.
        if (!m_started || !m_overlayId || m_overlayDone) {
            return false;
        }
        m_overlayDone = true;
        eventLocked(CaptureOverlayFileCompleted);
        return true;
    }

    void eventLocked(int event)
    {
        engine().post(this, 0, [this, event] {
            ICaptureCallback *callback;
            {
                Lock lock(engine().mutex);
                callback = m_callback;
            }
            if (callback) {
                callback->OnCaptureEvent(event, 0, 0, 0);
            }
        });
    }

private:
    ~CaptureImpl() = default;

    // With the mutex held: operations the rtc service shares are journaled
    // for live captures only.
    void noteLiveCall(std::string call)
    {
        if (m_live) {
            noteCall(std::move(call));
        }
    }

    // With the mutex held: a copy of the planes as the frame record
    // describes them, rows by its strides.
    static void keepExternalFrameLocked(const ExternalFrame &frame)
    {
        Test::FrameCopy &copy = state().externalFrame;
        const int chromaRows = (frame.height + 1) / 2;
        copy.width = frame.width;
        copy.height = frame.height;
        copy.strideY = frame.strideY;
        copy.strideU = frame.strideU;
        copy.strideV = frame.strideV;
        auto plane = [](std::vector<uint8_t> &to, const uint8_t *from, int stride, int rows) {
            // A null plane or a stride of 0 or less gives an empty copy, which packFrame later
            // leaves as zeros. Otherwise stride * rows bytes are read, padding of the last row
            // included, so the caller's buffer must hold them all. Three rows at stride 8 take 24
            // bytes.
            to.assign(from, from && stride > 0 ? from + size_t(stride) * rows : from);
        };
        plane(copy.y, frame.planeY, frame.strideY, frame.height);
        plane(copy.u, frame.planeU, frame.strideU, chromaRows);
        plane(copy.v, frame.planeV, frame.strideV, chromaRows);
        state().hasExternalFrame = true;
    }

    // With the mutex held: the next synthetic frame, on the library's thread.
    void schedulePumpLocked()
    {
        engine().post(this, 1000 / std::max(1, m_fps), [this] {
            Lock lock(engine().mutex);
            if (!m_started) {
                // Cleared under the same lock as the check, so a later start either sees a live
                // pump or posts a new one.
                m_pumping = false;
                return;
            }
            // With external frames or without a size the tick does nothing but reschedule, so that
            // switching back resumes pictures without a new start.
            if (!m_external && m_width > 0 && m_height > 0) {
                fillSyntheticFrame(m_frame, m_width, m_height, m_frameNumber++);
                const int own = m_cameraSource ? MediaCamera : MediaScreen;
                if (state().flatPicture[own]) {
                    const uint8_t *colour = state().flatColour[own];
                    const size_t luma = size_t(m_width) * m_height;
                    std::fill(m_frame.begin(), m_frame.begin() + luma, colour[0]);
                    // The rest after the luma is split evenly into U and V. At 4 by 2 the frame
                    // has 12 bytes, 8 of them luma, which leaves 2 for each.
                    const size_t chroma = (m_frame.size() - luma) / 2;
                    std::fill(m_frame.begin() + luma, m_frame.begin() + luma + chroma, colour[1]);
                    std::fill(m_frame.begin() + luma + chroma, m_frame.end(), colour[2]);
                }
                {
                    const uint8_t *y = m_frame.data();
                    const size_t luma = size_t(m_width) * m_height;
                    const size_t chroma = size_t((m_width + 1) / 2) * ((m_height + 1) / 2);
                    m_previewPainter.drawI420(y, m_width, y + luma, (m_width + 1) / 2, y + luma + chroma,
                                              (m_width + 1) / 2, m_width, m_height);
                }
                const auto publication = state().cloud.find(m_publishedUrl);
                if (!m_videoMuted && !m_publishedUrl.empty() && publication != state().cloud.end()) {
                    Publication &p = *publication->second;
                    // A copy, because the media callback further down still reads the capture's
                    // own buffer. Clearing packPending keeps an older pushed frame from being
                    // packed over this picture.
                    p.frame = m_frame;
                    p.packPending = false;
                    p.frameWidth = m_width;
                    p.frameHeight = m_height;
                    frameSent(p);
                    announcePublishedLocked();
                }
                IMediaCallBack *media = m_mediaCallback;
                const int type = m_cameraSource ? MediaCamera : MediaScreen;
                if (media && m_mediaType == type) {
                    // Copied before the mutex is released, as another thread may change the size
                    // or the user data during the callback and the pointers must fit the frame
                    // that was made.
                    const int w = m_width;
                    const int h = m_height;
                    void *userData = m_mediaUserData;
                    // The frame buffer is only written by this pump, on
                    // this thread, so it can be read without the mutex.
                    lock.unlock();
                    const uint8_t *y = m_frame.data();
                    const uint8_t *u = y + size_t(w) * h;
                    const uint8_t *v = u + size_t((w + 1) / 2) * ((h + 1) / 2);
                    media->OnMediaCallBack(type, VideoI420, w, h, 0, y, u, v, w, (w + 1) / 2, (w + 1) / 2, 0, userData);
                    lock.lock();
                }
            }
            // Read again because the capture may have been stopped while the mutex was free.
            if (m_started) {
                schedulePumpLocked();
            } else {
                m_pumping = false;
            }
        });
    }

    void checkDevicesLocked(bool camera, bool microphone)
    {
        if (!m_started) {
            return;
        }
        // An empty id means that no device was chosen, which is no failure. A missing device
        // raises an event but does not stop the capture.
        if (camera && !m_camera.empty() && !state().hasDevice(DeviceCamera, m_camera)) {
            eventLocked(CaptureCameraOpenFailed);
        }
        if (microphone && !m_microphone.empty() && !state().hasDevice(DeviceMicrophone, m_microphone)) {
            eventLocked(CaptureMicrophoneOpenFailed);
        }
    }

    // Brings the cloud in line with what is wanted, and can be called after any change.
    // m_publishUrl is the requested address, m_publishedUrl the one now held. If "a" is held and
    // "b" requested, the first step takes "a" down and the second publishes "b"; if nothing
    // differs, neither step acts.
    void updatePublicationLocked()
    {
        const bool wanted = m_started && m_publishing && !m_publishUrl.empty();
        if (!m_publishedUrl.empty() && (!wanted || m_publishedUrl != m_publishUrl)) {
            unpublish(m_publishedUrl);
            m_publishedUrl.clear();
            // A stop is reported only if a start was, so a stream that ended before its first
            // frame passes without events.
            if (m_announced) {
                m_announced = false;
                eventLocked(CapturePublishStopped);
            }
        }
        if (wanted && m_publishedUrl.empty()) {
            m_publishedUrl = m_publishUrl;
            publish(m_publishedUrl, m_width, m_height, m_fps, m_bitrate);
            // publish knows nothing of muting, so the flag is filled in here.
            refreshPublicationLocked();
        }
    }

    // With the mutex held, after a frame reached the publish address: a live
    // capture announces its first one.
    void announcePublishedLocked()
    {
        if (m_live && !m_announced) {
            m_announced = true;
            eventLocked(CapturePublishStarted);
        }
    }

    void refreshPublicationLocked()
    {
        const auto publication = state().cloud.find(m_publishedUrl);
        if (m_publishedUrl.empty() || publication == state().cloud.end()) {
            return;
        }
        Publication &p = *publication->second;
        p.width = m_width;
        p.height = m_height;
        p.fps = m_fps;
        p.bitrate = m_bitrate;
        p.videoMuted = m_videoMuted;
    }

    ICaptureCallback *m_callback = nullptr;
    IMediaCallBack *m_mediaCallback = nullptr;
    int m_mediaType = 0;
    void *m_mediaUserData = nullptr;
    std::string m_camera;
    std::string m_microphone;
    bool m_cameraSource = true;
    bool m_external = false;
    int m_width = 320;
    int m_height = 240;
    int m_fps = 15;
    int m_bitrate = 0;
    bool m_videoMuted = false;
    bool m_microphoneMuted = false;
    int m_microphoneVolume = 100;
    bool m_started = false;
    // True while a pump task is pending or running, which can outlast m_started for a moment.
    bool m_pumping = false;
    bool m_publishing = false;
    std::string m_publishUrl;
    std::string m_publishedUrl;
    int m_overlayId = 0;
    bool m_overlayDone = false;
    uint64_t m_frameNumber = 0;
    uint64_t m_externalFrames = 0;
    std::vector<uint8_t> m_frame;
    platform::video::NativeWindowPainter m_previewPainter;
    bool m_live = false;
    bool m_announced = false; // the live capture announced its publication
};

// The overlay playback of the vm service. A file plays from its start on
// the steady clock for the duration the test set, unless paused.
class OverlayTargetImpl final : public IOverlayTarget
{
public:
    OverlayTargetImpl() { ++state().overlayTargets; }

    int startOverlayFile(const OverlayFileRequest *request) override
    {
        {
            Lock lock(engine().mutex);
            // Counted before the checks, so refused requests are included.
            ++state().overlayRequests;
        }
        if (!request || !std::memchr(request->filePath, '\0', sizeof(request->filePath)) || !request->filePath[0]) {
            return 0;
        }
        const std::string path = request->filePath;
        // The file is opened without the mutex, so slow storage does not hold up the library's
        // thread and the other callers.
        const bool exists = std::ifstream(path).good();
        Lock lock(engine().mutex);
        // Recorded even when the file is missing, so that a test can see what was asked for.
        state().overlayFile = path;
        if (!exists) {
            return 0;
        }
        const int id = state().nextOverlayId++;
        File file;
        file.duration = state().overlayDuration;
        file.since = Clock::now();
        // Several files can play on one target, each with its own clock and a duration fixed at
        // this moment. The volume below is one value shared by all and shows the latest request.
        m_files[id] = file;
        state().overlayVolume = request->volume;
        ++state().overlayStarts;
        return id;
    }

    void stopOverlayFile(int id) override
    {
        Lock lock(engine().mutex);
        m_files.erase(id);
    }

    void seekOverlayFile(int id, float position) override
    {
        Lock lock(engine().mutex);
        if (File *file = find(id)) {
            // Clamped to the file: with a duration of 2.0, a position of 3.5 becomes 2.0 and -1
            // becomes 0. A paused file stays paused at the new position.
            file->offset = std::max(0.0f, std::min(position, file->duration));
            file->since = Clock::now();
        }
    }

    void updateOverlayFile(int id, const OverlayFileRequest *request) override
    {
        Lock lock(engine().mutex);
        if (find(id) && request) {
            // Volume is the one thing an update changes; another path in the request is ignored.
            state().overlayVolume = request->volume;
        }
    }

    void pauseOverlayFile(int id) override
    {
        Lock lock(engine().mutex);
        if (File *file = find(id); file && !file->paused) {
            // Must come before the flag is set, because positionOf returns the old offset for a
            // paused file and the time played since would be lost.
            file->offset = positionOf(*file);
            file->paused = true;
        }
    }

    void resumeOverlayFile(int id) override
    {
        Lock lock(engine().mutex);
        if (File *file = find(id); file && file->paused) {
            // Restarts the clock, so the time spent paused does not count as played.
            file->since = Clock::now();
            file->paused = false;
        }
    }

    void getOverlayFileProgress(int id, OverlayFileProgress *progress) override
    {
        if (!progress) {
            return;
        }
        // An unknown or stopped id leaves the record zeroed, so started at 0 tells it apart from a
        // file at its beginning. A file that has run out stays known, and reads as ended, until it
        // is stopped.
        std::memset(progress, 0, sizeof(*progress));
        Lock lock(engine().mutex);
        if (File *file = find(id)) {
            progress->duration = file->duration;
            progress->position = positionOf(*file);
            progress->started = 1;
            progress->ended = progress->position >= file->duration ? 1 : 0;
        }
    }

    void release() override
    {
        {
            Lock lock(engine().mutex);
            --state().overlayTargets;
        }
        delete this;
    }

private:
    struct File
    {
        float duration = 0.0f;
        Clock::time_point since;
        float offset = 0.0f;
        bool paused = false;
    };

    ~OverlayTargetImpl() override = default;

    File *find(int id)
    {
        const auto it = m_files.find(id);
        return it == m_files.end() ? nullptr : &it->second;
    }

    // The offset is where the file stood at since. With an offset of 0.5 and a duration of 2.0,
    // one second later gives 1.5, and three seconds later the sum of 3.5 is capped to 2.0.
    static float positionOf(const File &file)
    {
        if (file.paused) {
            return file.offset;
        }
        const float elapsed = std::chrono::duration<float>(Clock::now() - file.since).count();
        return std::min(file.duration, file.offset + elapsed);
    }

    std::map<int, File> m_files;
};

int deviceCount(int kind)
{
    Lock lock(engine().mutex);
    return int(state().devices[kind].size());
}

bool deviceAt(int kind, int index, DeviceInfo *info)
{
    if (!info) {
        return false;
    }
    // Cleared before the index check, so a failed call leaves an empty record and not the caller's
    // old contents.
    std::memset(info, 0, sizeof(*info));
    Lock lock(engine().mutex);
    const auto &list = state().devices[kind];
    if (index < 0 || index >= int(list.size())) {
        return false;
    }
    copyText(info->id, sizeof(info->id), list[size_t(index)].id);
    copyText(info->name, sizeof(info->name), list[size_t(index)].name);
    info->isDefault = list[size_t(index)].isDefault ? 1 : 0;
    info->kind = kind;
    return true;
}

} // namespace

namespace {

// With the mutex held, once per process: the remote publishers that the
// environment variable VEDRAMEDIA_REMOTE_PUBLISHERS names, so that a whole
// program sees peers of the cloud. Entries are separated by ";", each
// "url,width,height,fps"; malformed entries are skipped.
void publishFromEnvironmentLocked()
{
    static bool done = false;
    if (done) {
        return;
    }
    // The flag is guarded by the engine's mutex. It is set even when the variable is absent, so a
    // later initialisation does not read the environment again.
    done = true;
    const char *value = std::getenv("VEDRAMEDIA_REMOTE_PUBLISHERS");
    if (!value) {
        return;
    }
    std::stringstream entries(value);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        std::stringstream fields(entry);
        std::string url, width, height, fps;
        // Four fields are required and further ones ignored. In "a,640,480,15;b,0,480,15" the
        // first entry is published and the second skipped for its zero width. Text that is no
        // number becomes 0 through atoi and is skipped the same way.
        if (!std::getline(fields, url, ',') || !std::getline(fields, width, ',') ||
            !std::getline(fields, height, ',') || !std::getline(fields, fps, ',') || url.empty()) {
            continue;
        }
        const int w = std::atoi(width.c_str());
        const int h = std::atoi(height.c_str());
        const int f = std::atoi(fps.c_str());
        if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || f <= 0 || f > 120) {
            continue;
        }
        // When an address is named twice, the later entry takes over.
        unpublish(url);
        scheduleRemoteFrame(publish(url, w, h, f, 500));
    }
}

} // namespace

bool InitMediaSdk()
{
    Lock lock(engine().mutex);
    // Counts attempts, failed ones included. The initialised flag is a plain switch and not a
    // reference count, so one UnInitMediaSdk undoes any number of successful calls.
    ++state().initialiseCount;
    if (state().initialiseFails) {
        return false;
    }
    state().initialised = true;
    publishFromEnvironmentLocked();
    return true;
}

void UnInitMediaSdk()
{
    Lock lock(engine().mutex);
    ++state().uninitialiseCount;
    state().initialised = false;
    // Of the identity strings, only this one is dropped. Existing captures, players and streams
    // carry on.
    state().confId.clear();
}

void SetMediaSdkLogPath(const char *folder)
{
    Lock lock(engine().mutex);
    state().logPath = textOf(folder);
}

bool SetAppId(const char *appId)
{
    Lock lock(engine().mutex);
    state().appId = textOf(appId);
    return true;
}

bool SetUserId(const char *userId)
{
    Lock lock(engine().mutex);
    state().userId = textOf(userId);
    return true;
}

bool SetUserName(const char *userName)
{
    Lock lock(engine().mutex);
    state().userName = textOf(userName);
    return true;
}

bool SetConfId(const char *confId)
{
    Lock lock(engine().mutex);
    state().confId = textOf(confId);
    return true;
}

void SetDeviceStateCallback(IVedraDeviceStateCallback *callback)
{
    Lock lock(engine().mutex);
    state().deviceCallback = callback;
    if (!callback) {
        // After clearing, no notification reaches the old object: queued ones find no callback,
        // and one in progress is waited for, unless this call comes from inside it.
        engine().waitIdle(&DeviceCallbackToken, lock);
    }
}

int GetCameraDeviceCount()
{
    return deviceCount(DeviceCamera);
}

int GetMicrophoneCount()
{
    return deviceCount(DeviceMicrophone);
}

int GetSpeakerDeviceCount()
{
    return deviceCount(DeviceSpeaker);
}

bool GetCameraDevice(int index, DeviceInfo *info)
{
    return deviceAt(DeviceCamera, index, info);
}

bool GetMicrophone(int index, DeviceInfo *info)
{
    return deviceAt(DeviceMicrophone, index, info);
}

bool GetSpeakerDevice(int index, DeviceInfo *info)
{
    return deviceAt(DeviceSpeaker, index, info);
}

int SetSpeakerDevice(const char *deviceId)
{
    Lock lock(engine().mutex);
    const std::string id = textOf(deviceId);
    // An id that is not plugged in is refused with -1 and the earlier choice stays.
    if (!state().hasDevice(DeviceSpeaker, id)) {
        return -1;
    }
    state().speaker = id;
    return 0;
}

int GetSpeakerVolume(bool &muted, int &volume)
{
    Lock lock(engine().mutex);
    state().speakerVolume.read(muted, volume);
    return 0;
}

void SetSpeakerVolume(bool muted, int volume)
{
    Lock lock(engine().mutex);
    state().speakerVolume = {muted, volume};
}

int GetCurrentAppSessionVolume(bool &muted, int &volume)
{
    Lock lock(engine().mutex);
    state().appVolume.read(muted, volume);
    return 0;
}

void SetCurrentAppSessionVolume(bool muted, int volume)
{
    Lock lock(engine().mutex);
    state().appVolume = {muted, volume};
}

IRtcCapture *CreateRtcCapture()
{
    // Held around the construction because the constructor adds the object to the shared state.
    // The other creating functions do the same.
    Lock lock(engine().mutex);
    return new CaptureImpl;
}

IRtcPlayer *CreateRtcPlayer(uintptr_t, int, int, int, int)
{
    Lock lock(engine().mutex);
    return new PlayerImpl;
}

ILiveCapture *CreateLiveCapture()
{
    Lock lock(engine().mutex);
    auto *capture = new CaptureImpl;
    // Marked before the pointer is handed out, so every call the client makes is journaled as a
    // live capture's.
    capture->markLive();
    return capture;
}

ILivePlayer *CreateLivePlayer(uintptr_t, int, int, int, int)
{
    Lock lock(engine().mutex);
    return new PlayerImpl;
}

IOverlayTarget *CreateOverlayTarget()
{
    Lock lock(engine().mutex);
    return new OverlayTargetImpl;
}

namespace Test {

void reset()
{
    Lock lock(engine().mutex);
    state().resetMachine();
    // unpublish erases from the cloud, which would invalidate an iterator over it, so the
    // addresses are copied first. Captures and players survive a reset, and attached players
    // receive an end of stream.
    std::vector<std::string> urls;
    for (const auto &entry : state().cloud) {
        urls.push_back(entry.first);
    }
    for (const std::string &url : urls) {
        unpublish(url);
    }
}

void setInitialiseFails(bool fails)
{
    Lock lock(engine().mutex);
    state().initialiseFails = fails;
}

// Each getter returns a copy made while the mutex is still held, so the caller can keep it while
// other threads change the state.
#define VEDRA_GETTER(type, name, field)                                                                                \
    type name()                                                                                                        \
    {                                                                                                                  \
        Lock lock(engine().mutex);                                                                                     \
        return state().field;                                                                                          \
    }
VEDRA_GETTER(int, initialiseCount, initialiseCount)
VEDRA_GETTER(int, uninitialiseCount, uninitialiseCount)
VEDRA_GETTER(bool, isInitialised, initialised)
VEDRA_GETTER(std::string, logPath, logPath)
VEDRA_GETTER(std::string, appId, appId)
VEDRA_GETTER(std::string, userId, userId)
VEDRA_GETTER(std::string, userName, userName)
VEDRA_GETTER(std::string, confId, confId)
VEDRA_GETTER(std::string, currentSpeaker, speaker)
VEDRA_GETTER(int, overlayStarts, overlayStarts)
#undef VEDRA_GETTER

bool hasDeviceStateCallback()
{
    Lock lock(engine().mutex);
    return state().deviceCallback != nullptr;
}

int liveCaptures()
{
    Lock lock(engine().mutex);
    return int(state().captures.size());
}

int livePlayers()
{
    Lock lock(engine().mutex);
    return int(state().players.size());
}

std::vector<PlayerState> playerStates(const std::string &url)
{
    Lock lock(engine().mutex);
    std::vector<PlayerState> states;
    // Includes stopped players. The order is that of the pointers in the set, so it says nothing
    // about which player was created first.
    for (const PlayerImpl *player : state().players) {
        if (player->url() == url) {
            states.push_back(player->stateLocked());
        }
    }
    return states;
}

uint64_t framesDrawn(const std::string &url)
{
    Lock lock(engine().mutex);
    uint64_t drawn = 0;
    // Sums over players that still exist: the total drops when one is released.
    for (const PlayerImpl *player : state().players) {
        if (player->url() == url) {
            drawn += player->framesDrawnLocked();
        }
    }
    return drawn;
}

void plugDevice(int kind, const std::string &id, const std::string &name, bool isDefault)
{
    // The kind indexes a fixed array, so values outside the known range are turned away before the
    // lookup.
    if (kind < DeviceCamera || kind > DeviceSpeaker) {
        return;
    }
    Lock lock(engine().mutex);
    auto &list = state().devices[kind];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id == id) {
            // Plugging in a known id replaces the device and moves it to the end of the list. The
            // callback hears of the arrival only.
            list.erase(it);
            break;
        }
    }
    list.push_back({id, name, isDefault});
    // Captures by value, as the task runs on the library's thread after this function and its
    // arguments are gone.
    postDeviceCallback([=](IVedraDeviceStateCallback *callback) {
        DeviceInfo info{};
        copyText(info.id, sizeof(info.id), id);
        copyText(info.name, sizeof(info.name), name);
        info.isDefault = isDefault ? 1 : 0;
        info.kind = kind;
        callback->OnMediaDeviceStateChanged(&info, DeviceArrived);
    });
}

void unplugDevice(int kind, const std::string &id)
{
    if (kind < DeviceCamera || kind > DeviceSpeaker) {
        return;
    }
    Lock lock(engine().mutex);
    auto &list = state().devices[kind];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id == id) {
            // Copied before the erase, which destroys the listed entry. An unknown id falls
            // through the loop and notifies nobody.
            const Device gone = *it;
            list.erase(it);
            postDeviceCallback([=](IVedraDeviceStateCallback *callback) {
                DeviceInfo info{};
                copyText(info.id, sizeof(info.id), gone.id);
                copyText(info.name, sizeof(info.name), gone.name);
                info.kind = kind;
                callback->OnMediaDeviceStateChanged(&info, DeviceRemoved);
            });
            return;
        }
    }
}

void changeVolume(int volumeKind, int volume, bool muted)
{
    Lock lock(engine().mutex);
    if (volumeKind == VolumeApplication) {
        state().appVolume = {muted, volume};
    } else if (volumeKind == VolumeSpeaker) {
        state().speakerVolume = {muted, volume};
    }
    // Also posted for a kind that matched neither branch, in which case no stored volume changed.
    // The plain setters of the library store a volume without any notification.
    postDeviceCallback(
        [=](IVedraDeviceStateCallback *callback) { callback->OnDeviceVolumeChanged(volumeKind, volume, muted); });
}

void publishRemote(const std::string &url, int width, int height, int fps, int bitrateKbps)
{
    Lock lock(engine().mutex);
    unpublish(url);
    scheduleRemoteFrame(publish(url, width, height, fps, bitrateKbps));
}

void stopRemote(const std::string &url)
{
    Lock lock(engine().mutex);
    unpublish(url);
}

bool isPublished(const std::string &url)
{
    Lock lock(engine().mutex);
    return state().cloud.count(url) > 0;
}

uint64_t framesSent(const std::string &url)
{
    Lock lock(engine().mutex);
    const auto it = state().cloud.find(url);
    // The counter belongs to the publication, so it reads 0 once the stream is gone and starts
    // over when it is published again.
    return it == state().cloud.end() ? 0 : it->second->frames;
}

void injectStall(const std::string &url)
{
    Lock lock(engine().mutex);
    for (PlayerImpl *player : state().players) {
        if (player->isAttached() && player->url() == url) {
            player->stallLocked();
        }
    }
}

void setNetwork(const std::string &url, uint32_t videoLost, uint32_t audioLost, int jitterMs)
{
    Lock lock(engine().mutex);
    // Kept by address, independent of any stream, so figures can be set before publishing and hold
    // until a reset.
    Network &network = state().networks[url];
    network.videoLost = videoLost;
    network.audioLost = audioLost;
    network.jitter = jitterMs;
}

void setStreamAudioLevel(const std::string &url, int level)
{
    Lock lock(engine().mutex);
    state().networks[url].audioLevel = level;
}

void setMicrophoneLevel(int level)
{
    Lock lock(engine().mutex);
    state().microphoneLevel = level;
}

void setPlayTimeout(int ms)
{
    Lock lock(engine().mutex);
    state().playTimeoutMs = ms;
}

void raiseCaptureEvent(int event)
{
    Lock lock(engine().mutex);
    for (CaptureImpl *capture : state().captures) {
        if (capture->hasCallback()) {
            capture->eventLocked(event);
        }
    }
}

int captureStarts()
{
    Lock lock(engine().mutex);
    return state().captureStarts;
}

std::vector<std::string> takeCaptureCalls()
{
    Lock lock(engine().mutex);
    std::vector<std::string> calls;
    // The swap empties the journal, so each recorded call is returned once.
    calls.swap(state().captureCalls);
    return calls;
}

int completeOverlayFiles()
{
    Lock lock(engine().mutex);
    int completed = 0;
    for (CaptureImpl *capture : state().captures) {
        completed += capture->finishOverlayLocked() ? 1 : 0;
    }
    return completed;
}

bool lastExternalFrame(FrameCopy &frame)
{
    Lock lock(engine().mutex);
    if (!state().hasExternalFrame) {
        return false;
    }
    frame = state().externalFrame;
    return true;
}

bool publishedFrame(const std::string &url, FrameCopy &frame)
{
    Lock lock(engine().mutex);
    const auto it = state().cloud.find(url);
    if (it != state().cloud.end()) {
        // A pushed frame that no player has shown is still waiting to be packed, and reading it
        // here would otherwise give an older picture.
        packPendingLocked(*it->second);
    }
    // Test streams do not set a frame width, so they give false here even after a player has shown
    // them.
    if (it == state().cloud.end() || it->second->frame.empty() || it->second->frameWidth <= 0) {
        return false;
    }
    const Publication &p = *it->second;
    const int w = p.frameWidth;
    const int h = p.frameHeight;
    const size_t luma = size_t(w) * h;
    const size_t chroma = size_t((w + 1) / 2) * ((h + 1) / 2);
    frame.width = w;
    frame.height = h;
    frame.strideY = w;
    frame.strideU = frame.strideV = (w + 1) / 2;
    // Cuts the packed buffer into planes without padding. At 4 by 2, Y takes bytes 0 to 7, U bytes
    // 8 and 9, and V the remaining two.
    frame.y.assign(p.frame.begin(), p.frame.begin() + luma);
    frame.u.assign(p.frame.begin() + luma, p.frame.begin() + luma + chroma);
    frame.v.assign(p.frame.begin() + luma + chroma, p.frame.end());
    return true;
}

void setCapturePicture(int mediaType, uint8_t y, uint8_t u, uint8_t v)
{
    // Keeps the index within the flat-picture arrays. A colour once set stays in force for that
    // source until a reset.
    if (mediaType != MediaScreen && mediaType != MediaCamera) {
        return;
    }
    Lock lock(engine().mutex);
    state().flatPicture[mediaType] = true;
    state().flatColour[mediaType][0] = y;
    state().flatColour[mediaType][1] = u;
    state().flatColour[mediaType][2] = v;
}

void injectPlayError(const std::string &url, int code)
{
    Lock lock(engine().mutex);
    for (PlayerImpl *player : state().players) {
        // Reaches every player with this address, playing or not, and leaves its state alone: an
        // attached player stays attached after the error.
        if (player->url() == url) {
            player->errorLocked(code);
        }
    }
}

int playCalls(const std::string &url)
{
    Lock lock(engine().mutex);
    const auto it = state().playCalls.find(url);
    return it == state().playCalls.end() ? 0 : it->second;
}

void setOverlayDuration(float seconds)
{
    Lock lock(engine().mutex);
    // Applies to files started from now on; a running file keeps the duration it began with.
    state().overlayDuration = seconds;
}

int overlayTargets()
{
    Lock lock(engine().mutex);
    return state().overlayTargets;
}

int overlayRequests()
{
    Lock lock(engine().mutex);
    return state().overlayRequests;
}

std::string overlayFile()
{
    Lock lock(engine().mutex);
    return state().overlayFile;
}

float overlayVolume()
{
    Lock lock(engine().mutex);
    return state().overlayVolume;
}
} // namespace Test
} // namespace VedraMediaSdk
