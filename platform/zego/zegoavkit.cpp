/*
 * Imitates the ZEGO live-streaming SDK inside the test process. Publish, play, mix and device
 * calls are checked against one State under one mutex, and the results a test sets through
 * ZegoStandIn decide the answers. A call returns its direct result at once; its callback is queued
 * on the single worker thread and arrives later. StartPublish2 needs InitSDK and an accepted
 * LoginChannel first, while PlayStream and MixStream need only InitSDK. Two more threads make
 * pictures: a pump draws into the views handed over, and the screen module, with its own mutex,
 * delivers captured frames. Tests call flush() to wait for queued callbacks and reset() to start
 * afresh.
 */
#include "zegoavkit.h"
#include "zegoscreencapture.h"
#include "zegostandin.h"

#include "nativewindowpainter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

// The SDK's interface takes C strings that may be null, and building a std::string from a null
// pointer is undefined, so null becomes an empty string here.
std::string text(const char *s)
{
    return s ? std::string(s) : std::string();
}

// The SDK's own thread: every callback runs here, in the order it was queued.
class Worker
{
public:
    Worker()
        : thread([this] { run(); })
    {}
    // The loop in run() returns only when quit is set and the queue is empty, so tasks queued
    // before this point still run before join() returns.
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }
    void post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.push_back(std::move(task));
        }
        wake.notify_all();
    }
    // Queues a marker task and waits until it has run. One thread serves the queue in order, so
    // every task posted earlier has finished by then. It must not be called from a task: the
    // marker would sit behind its own caller and the wait would never end.
    void flush()
    {
        std::mutex doneMutex;
        std::condition_variable doneWake;
        bool done = false;
        post([&] {
            // The mutex is held across the notify on purpose. The waiter needs it to leave wait(),
            // so the condition variable on its stack cannot be destroyed while notify_all() still
            // uses it.
            std::lock_guard<std::mutex> lock(doneMutex);
            done = true;
            doneWake.notify_all();
        });
        std::unique_lock<std::mutex> lock(doneMutex);
        doneWake.wait(lock, [&] { return done; });
    }
    // Waits for the task that runs now (a callback that took its callback
    // object before a setter replaced it), unless called from that task.
    void settle()
    {
        // On the worker thread a flush would wait for itself. Skipping it there lets a callback
        // replace its own callback object.
        if (std::this_thread::get_id() != thread.get_id())
            flush();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return quit || !tasks.empty(); });
            if (tasks.empty())
                return;
            auto task = std::move(tasks.front());
            tasks.pop_front();
            // Unlocked while the task runs, so that a callback may call SDK functions that post
            // further tasks; post() takes this same mutex.
            lock.unlock();
            task();
            lock.lock();
        }
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool quit = false;
    // Declared last because members are built in order of declaration: the mutex, queue and quit
    // flag must exist before the thread starts to run.
    std::thread thread;
};

// The frame receiver the SDK hands to an external capture device.
class CaptureClient final : public AVE::VideoCaptureClient
{
public:
    // Frees nothing: the client is one static object used for every capture run. The flag stops
    // later frames from being counted until startAuxCapture() clears it for the next device.
    void Destroy() override { destroyed = true; }
    void OnError(const char *) override {}
    void OnIncomingCapturedData(const char *data, int length, const AVE::VideoCaptureFormat &format, unsigned long long,
                                unsigned int) override
    {
        // Touch the whole frame so that a short buffer shows under AddressSanitizer.
        volatile char sum = 0;
        // The volatile sum keeps the reads from being optimised away. One byte in each 64 is read,
        // so a length of 200 reads bytes 0, 64, 128 and 192.
        for (int i = 0; data && i < length; i += 64)
            sum = static_cast<char>(sum + data[i]);
        (void)sum;
        if (format.width > 0 && format.height > 0 && length > 0 && !destroyed)
            ++frames;
    }
    void OnTakeSnapshot(void *) override {}
    void SetFillMode(int) override {}
    std::atomic<int> frames{0};
    std::atomic<bool> destroyed{false};
};

struct Audio
{
    ZegoStandIn::DeviceList devices;
    std::string defaultId;
};

// Everything the imitation knows, guarded by its one mutex. That mutex is not recursive, so code
// holding it must not call record() or anything else that locks it. The tasks on the worker
// release it before they call into the application, which may call back into the SDK.
struct State
{
    std::mutex mutex;
    // Results.
    bool initAccepted = true;
    int initAsyncError = 0;
    bool loginAccepted = true;
    unsigned int loginError = 0;
    // An entry here is used once: StartPublish2 removes it as it picks it up. An entry in
    // playFailures stays until failPlay() gets code 0 or reset() runs.
    std::map<std::string, int> publishFailures;
    std::map<std::string, int> playFailures;
    unsigned int mixError = 0;
    std::vector<std::string> mixMissing;
    std::vector<ZegoStandIn::MixRequest> mixRequests;
    // The ids of the streams that exist remotely, whether published through StartPublish2 or added
    // by addCloudStream(). PlayStream, MixStream and the frame pump look streams up here.
    std::set<std::string> cloud;
    ZegoStandIn::DeviceList videoDevices;
    // Indexed by the AudioDeviceType value, so each user checks the type before it indexes.
    Audio audio[2];
    float captureLevel = 0;
    float remoteLevel = 0;
    std::map<std::string, int> speakerVolume, micVolume;
    std::map<std::string, bool> speakerMute, simpleMute, micMute;
    // What was asked.
    bool initialized = false;
    int initCount = 0;
    std::vector<unsigned char> signature;
    std::string userId;
    std::string channelId;
    bool loggedIn = false;
    // Views and stream ids are kept apart for each play channel, so SetView may come before or
    // after PlayStream, and a view stays set when its stream stops.
    void *playViews[ZEGO::AV::MAX_PLAY_CHANNEL] = {};
    std::string playing[ZEGO::AV::MAX_PLAY_CHANNEL];
    void *previewViews[2] = {};
    bool previewing[2] = {false, false};
    std::pair<int, int> encode[2];
    std::string customTarget[2];
    std::string published[2];
    std::vector<std::string> calls;
    // Callbacks.
    ZEGO::AV::IZegoLiveCallback2 *live = nullptr;
    // The callback pointers are not owned. The application must replace one through its setter
    // before it frees the object, and the setters wait for tasks that may still be using the old
    // one.
    ZEGO::AV::IZegoDeviceStateCallback *deviceState = nullptr;
    ZEGO::MIXSTREAM::IZegoMixStreamCallback *mix = nullptr;
    AVE::VideoCaptureFactory *factory = nullptr;
    // Changed only by tasks on the worker thread. That is why startAuxCapture() can test it,
    // release the mutex to create the device, and store it later without a second start slipping
    // in between.
    AVE::VideoCaptureDevice *auxDevice = nullptr;
    bool auxCapturing = false;
};

State &state()
{
    static State s;
    return s;
}

Worker &worker()
{
    static Worker w;
    return w;
}

// Draws what a user would see in the views the client handed over: the
// camera preview of a channel while it is previewed, and each play channel's
// stream while a published stream of the cloud (or a file) plays there, as
// synthetic moving bars at 15 frames a second from a thread of its own.
class FramePump
{
public:
    FramePump()
    {
        state(); // made first, so it outlives the pump at exit
    }
    ~FramePump()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }
    // Starts the thread at most once, on the first preview or play, so a test that shows no video
    // has no drawing thread. PlayStream calls this with the state mutex held.
    void start()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
    }

private:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 180;

    void run()
    {
        std::vector<uint8_t> frame;
        uint64_t number = 0;
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for returns false when the interval of 66 ms (1000 / 15 in whole numbers) passes,
        // which means draw a frame, and true as soon as quit is set, which ends the loop without
        // waiting out the interval.
        while (!wake.wait_for(lock, std::chrono::milliseconds(1000 / 15), [this] { return quit; })) {
            // Released before drawing because drawAll() takes the state mutex, while PlayStream
            // takes the state mutex first and this one second through start(). Holding both here
            // would lock them in the opposite order and could deadlock.
            lock.unlock();
            platform::video::fillSyntheticFrame(frame, kWidth, kHeight, number++);
            drawAll(frame);
            lock.lock();
        }
    }
    void drawAll(const std::vector<uint8_t> &frame)
    {
        const uint8_t *y = frame.data();
        const int luma = kWidth * kHeight;
        // The planes lie one after another without padding: 320 × 180 gives 57600 luma bytes and
        // 160 × 90 gives 14400 for each chroma plane. U therefore starts at 57600 and V at 72000,
        // in a frame of 86400 bytes.
        const int chroma = (kWidth / 2) * (kHeight / 2);
        const auto draw = [&](platform::video::NativeWindowPainter &painter, void *view) {
            painter.setWindow(reinterpret_cast<uintptr_t>(view));
            if (view)
                painter.drawI420(y, kWidth, y + luma, kWidth / 2, y + luma + chroma, kWidth / 2, kWidth, kHeight);
        };
        State &s = state();
        // Held until every view is drawn. A caller that changes a view or stops a preview waits
        // for the drawing in progress, and once its call returns the old view gets no more frames.
        std::lock_guard<std::mutex> lock(s.mutex);
        for (int i = 0; i < 2; ++i)
            draw(previewPainters[i], s.previewing[i] ? s.previewViews[i] : nullptr);
        for (int i = 0; i < ZEGO::AV::MAX_PLAY_CHANNEL; ++i) {
            const std::string &id = s.playing[i];
            const bool flowing =
                !id.empty() && !s.playFailures.count(id) && (s.cloud.count(id) || id.rfind("file://", 0) == 0);
            draw(playPainters[i], flowing ? s.playViews[i] : nullptr);
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    std::thread thread;
    platform::video::NativeWindowPainter previewPainters[2];
    platform::video::NativeWindowPainter playPainters[ZEGO::AV::MAX_PLAY_CHANNEL];
};

FramePump &framePump()
{
    static FramePump pump;
    return pump;
}

// One client lives for the whole process, since a capture device keeps the pointer it gets in
// AllocateAndStart and may deliver frames from its own thread.
CaptureClient &captureClient()
{
    static CaptureClient c;
    return c;
}

// Appends one line to the call log: the name, then each argument after a space. Booleans appear as
// 1 or 0, and an empty string leaves two spaces in a row: StopPublish with flag 0, no message and
// channel 1 gives "StopPublish 0  1". Functions that check their arguments record first, so
// refused calls are listed as well. The caller must not hold the state mutex.
template<typename... Args> void record(const char *name, const Args &...args)
{
    std::ostringstream line;
    line << name;
    ((line << ' ' << args), ...);
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.push_back(line.str());
}

std::string key(const char *id)
{
    return text(id);
}

// Runs fn on the SDK thread with the live callback current at that time.
void toLive(std::function<void(ZEGO::AV::IZegoLiveCallback2 *)> fn)
{
    // The callback is looked up when the task runs, not when it is posted, so an event queued
    // before SetCallback2 goes to the new object, or is dropped if that is null. Since fn runs
    // later, it must capture copies of its strings and not the caller's pointers.
    worker().post([fn] {
        ZEGO::AV::IZegoLiveCallback2 *cb;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            cb = state().live;
        }
        if (cb)
            fn(cb);
    });
}

void toDevice(std::function<void(ZEGO::AV::IZegoDeviceStateCallback *)> fn)
{
    worker().post([fn] {
        ZEGO::AV::IZegoDeviceStateCallback *cb;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            cb = state().deviceState;
        }
        if (cb)
            fn(cb);
    });
}

// The SDK drives the application's capture device of the auxiliary channel.
void startAuxCapture()
{
    // Runs on the worker, in order with stopAuxCapture() and the callbacks. It does nothing
    // without a factory or when a device already exists, so a repeated request is harmless. The
    // device is called without the state mutex, because its code belongs to the application and
    // may call the SDK.
    worker().post([] {
        State &s = state();
        AVE::VideoCaptureFactory *factory;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (!s.factory || s.auxDevice)
                return;
            factory = s.factory;
        }
        AVE::VideoCaptureDevice *device = factory->Create("zego_aux");
        if (!device)
            return;
        // Cleared before the device gets the client; otherwise a Destroy() from an earlier run
        // would keep the new frames from being counted.
        captureClient().destroyed = false;
        device->AllocateAndStart(&captureClient());
        device->StartCapture();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.auxDevice = device;
        s.auxCapturing = true;
    });
}

void stopAuxCapture()
{
    // Only queues the stop: the device may still be capturing when this returns, so UninitSDK and
    // reset() flush afterwards. Sharing the queue with startAuxCapture() means that a stop posted
    // after a start finds the device that the start created. Without a device it does nothing.
    worker().post([] {
        State &s = state();
        AVE::VideoCaptureDevice *device;
        AVE::VideoCaptureFactory *factory;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            device = s.auxDevice;
            factory = s.factory;
            // Taken out of the state under the mutex before the device is stopped, so a second
            // stop finds null and cannot release the same device twice.
            s.auxDevice = nullptr;
            s.auxCapturing = false;
        }
        if (!device)
            return;
        device->StopCapture();
        device->StopAndDeAllocate();
        if (factory)
            factory->Destroy(device);
    });
}

// Returns a C array that the caller gives back through FreeDeviceList, whose free() matches the
// calloc here. An empty list gives null and a count of 0.
ZEGO::AV::DeviceInfo *makeList(const ZegoStandIn::DeviceList &devices, int &count)
{
    count = static_cast<int>(devices.size());
    if (devices.empty())
        return nullptr;
    auto *list = static_cast<ZEGO::AV::DeviceInfo *>(std::calloc(devices.size(), sizeof(ZEGO::AV::DeviceInfo)));
    for (size_t i = 0; i < devices.size(); ++i) {
        // calloc zeroed the array and at most DEVICE_TEXT_SIZE - 1 bytes are copied, so longer
        // text is cut short but stays terminated.
        std::strncpy(list[i].szDeviceId, devices[i].first.c_str(), ZEGO::AV::DEVICE_TEXT_SIZE - 1);
        std::strncpy(list[i].szDeviceName, devices[i].second.c_str(), ZEGO::AV::DEVICE_TEXT_SIZE - 1);
    }
    return list;
}

bool validChannel(int index)
{
    return index == 0 || index == 1;
}

} // namespace

namespace ZEGO {
namespace AV {

void SetBusinessType(int type)
{
    record("SetBusinessType", type);
}
void SetLogLevel(int level, const char *folder, unsigned long long maxSize)
{
    record("SetLogLevel", level, text(folder), maxSize);
}
void SetUseTestEnv(bool useTestEnv)
{
    record("SetUseTestEnv", useTestEnv);
}
void SetLatencyMode(int mode)
{
    record("SetLatencyMode", mode);
}

// There are two ways to fail. A refused call or an invalid signature returns false, changes
// nothing and raises no callback. Otherwise it returns true, and OnInitSDK later carries the
// asynchronous error, 0 for success; initialized is set in either case.
bool InitSDK(unsigned int appId, const unsigned char *signature, int signatureSize)
{
    record("InitSDK", appId, signatureSize);
    State &s = state();
    int asyncError;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.initAccepted || signatureSize < 0 || (signatureSize > 0 && !signature))
            return false;
        s.signature.assign(signature, signature + signatureSize);
        s.initialized = true;
        ++s.initCount;
        asyncError = s.initAsyncError;
    }
    toLive([asyncError](IZegoLiveCallback2 *cb) { cb->OnInitSDK(asyncError); });
    return true;
}

// Stops the auxiliary device and drains the queue before it clears the session, so callbacks of
// earlier calls arrive while their state still stands. Because it flushes, it must not be called
// from an SDK callback. The streams published here leave the cloud, those added by a test stay,
// and the result tells whether the SDK was initialised.
bool UninitSDK()
{
    record("UninitSDK");
    stopAuxCapture();
    worker().flush();
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const bool was = s.initialized;
    s.initialized = false;
    s.loggedIn = false;
    s.channelId.clear();
    for (auto &id : s.published)
        s.cloud.erase(id), id.clear();
    for (auto &id : s.playing)
        id.clear();
    return was;
}

// The inner block releases the state mutex before settle(). Queued tasks lock that mutex to find
// their callback, so waiting for them with it held would never end. The device-state and
// mix-stream setters follow the same pattern.
void SetCallback2(IZegoLiveCallback2 *callback)
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().live = callback;
    }
    // As the SDK promises its caller: once the setter returns, no call
    // reaches the object it replaced, which the caller may then free.
    worker().settle();
}

void SetDeviceStateCallback(IZegoDeviceStateCallback *callback)
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().deviceState = callback;
    }
    // As the SDK promises its caller: once the setter returns, no call
    // reaches the object it replaced, which the caller may then free.
    worker().settle();
}

// Returns false without a callback when the SDK is not initialised, the test refuses logins or the
// channel id is empty. An error code from the test is different: the call returns true, the login
// state stays as it was and OnLoginChannel carries the code.
bool LoginChannel(const char *userId, const char *userName, const char *channelId, int role)
{
    record("LoginChannel", text(userId), text(userName), text(channelId), role);
    State &s = state();
    unsigned int error;
    const std::string channel = text(channelId);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.initialized || !s.loginAccepted || channel.empty())
            return false;
        error = s.loginError;
        if (!error) {
            s.loggedIn = true;
            s.channelId = channel;
            s.userId = text(userId);
        }
    }
    const std::string user = text(userId);
    toLive(
        [user, channel, error](IZegoLiveCallback2 *cb) { cb->OnLoginChannel(user.c_str(), channel.c_str(), error); });
    return true;
}

bool LogoutChannel()
{
    record("LogoutChannel");
    State &s = state();
    std::string user, channel;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.loggedIn)
            return false;
        s.loggedIn = false;
        // Copied before the channel id is cleared, because the callback runs later and must still
        // name the channel that was left.
        user = s.userId;
        channel = s.channelId;
        s.channelId.clear();
    }
    toLive([user, channel](IZegoLiveCallback2 *cb) { cb->OnLogoutChannel(user.c_str(), channel.c_str(), 0); });
    return true;
}

bool SetPreviewView(void *view, int channelIndex)
{
    record("SetPreviewView", view, channelIndex);
    if (!validChannel(channelIndex))
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().previewViews[channelIndex] = view;
    return true;
}
bool SetPreviewViewMode(int mode, int channelIndex)
{
    record("SetPreviewViewMode", mode, channelIndex);
    return validChannel(channelIndex);
}
bool StartPreview(int channelIndex)
{
    record("StartPreview", channelIndex);
    if (!validChannel(channelIndex))
        return false;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().previewing[channelIndex] = true;
    }
    framePump().start();
    return true;
}
bool StopPreview(int channelIndex)
{
    record("StopPreview", channelIndex);
    if (!validChannel(channelIndex))
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().previewing[channelIndex] = false;
    return true;
}
bool EnablePreviewMirror(bool enable, int channelIndex)
{
    record("EnablePreviewMirror", enable, channelIndex);
    return validChannel(channelIndex);
}
bool SetVideoMirrorMode(int mode, int channelIndex)
{
    record("SetVideoMirrorMode", mode, channelIndex);
    return validChannel(channelIndex);
}
bool SetCustomPublishTarget(const char *target, int channelIndex)
{
    record("SetCustomPublishTarget", text(target), channelIndex);
    if (!validChannel(channelIndex))
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().customTarget[channelIndex] = text(target);
    return true;
}

// Publishes on one of two channels and reports through the live callback. It returns false without
// a callback for an invalid channel, an empty id or no login. A failure set by the test still
// returns true: after failPublish("s", 7) the first call reports state 7 and leaves "s" out of the
// cloud, and the next call succeeds.
bool StartPublish2(const char *streamId, const char *title, int flag, const char *params, int channelIndex)
{
    record("StartPublish2", text(streamId), text(title), flag, text(params), channelIndex);
    State &s = state();
    const std::string id = text(streamId);
    int publishState = 0;
    std::string user, channel;
    bool aux = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!validChannel(channelIndex) || id.empty() || !s.loggedIn)
            return false;
        auto failure = s.publishFailures.find(id);
        if (failure != s.publishFailures.end()) {
            publishState = failure->second;
            s.publishFailures.erase(failure);
        }
        // The channel's former stream leaves the cloud before the new one enters. The order
        // matters when the same id is published again: erasing after the insert would remove the
        // stream just published. A failed publish ends the former stream too.
        if (!s.published[channelIndex].empty())
            s.cloud.erase(s.published[channelIndex]);
        s.published[channelIndex] = publishState == 0 ? id : std::string();
        if (publishState == 0)
            s.cloud.insert(id);
        user = s.userId;
        channel = s.channelId;
        aux = channelIndex == PUBLISH_CHN_AUX && s.factory && !s.auxDevice;
    }
    if (aux && publishState == 0)
        startAuxCapture();
    toLive([=](IZegoLiveCallback2 *cb) {
        PublishInfo info{};
        // The info structure holds only pointers, so url lives on this stack for the length of the
        // call and the application must copy what it wants to keep.
        const std::string url = "rtmp://standin.invalid/live/" + id;
        info.rtmpUrls[0] = url.c_str();
        info.rtmpUrlCount = 1;
        // The callback interface has one overload for the main channel, without an index, and one
        // for other channels that ends with the index. The quality report below follows the same
        // split.
        if (channelIndex == PUBLISH_CHN_MAIN)
            cb->OnPublishStateUpdate(user.c_str(), channel.c_str(), publishState, id.c_str(), info);
        else
            cb->OnPublishStateUpdate(publishState, id.c_str(), info, channelIndex);
        if (publishState == 0) {
            PublishQuality quality{15.0, 15.0, 800.0, 48.0, 20, 0, 0};
            if (channelIndex == PUBLISH_CHN_MAIN)
                cb->OnPublishQulityUpdate(id.c_str(), quality);
            else
                cb->OnPublishQulityUpdate(id.c_str(), quality, channelIndex);
        }
    });
    return true;
}

// Succeeds on a valid channel even when nothing is published there, and raises no callback.
// Stopping the auxiliary channel also releases the application's capture device, on the worker
// thread.
bool StopPublish(int flag, const char *message, int channelIndex)
{
    record("StopPublish", flag, text(message), channelIndex);
    State &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!validChannel(channelIndex))
            return false;
        if (!s.published[channelIndex].empty())
            s.cloud.erase(s.published[channelIndex]);
        s.published[channelIndex].clear();
    }
    if (channelIndex == PUBLISH_CHN_AUX)
        stopAuxCapture();
    return true;
}

bool PlayStream(const char *streamId, int playChannel, const char *extraInfo)
{
    record("PlayStream", text(streamId), playChannel, text(extraInfo));
    State &s = state();
    const std::string id = text(streamId);
    int playState = 0;
    std::string user, channel;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (playChannel < 0 || playChannel >= MAX_PLAY_CHANNEL || id.empty() || !s.initialized)
            return false;
        s.playing[playChannel] = id;
        framePump().start();
        auto failure = s.playFailures.find(id);
        if (failure != s.playFailures.end())
            playState = failure->second;
        else if (!s.cloud.count(id) && id.rfind("file://", 0) != 0)
            playState = 5;
        user = s.userId;
        channel = s.channelId;
    }
    toLive([=](IZegoLiveCallback2 *cb) {
        cb->OnPlayStateUpdate(user.c_str(), channel.c_str(), playState, id.c_str());
        if (playState == 0)
            cb->OnPlayQualityUpdate(id.c_str(), PlayQuality{15.0, 600.0, 50.0, 48.0, 40, 2, 0});
    });
    return true;
}

// Clears each channel that plays this id and returns false when none does. The views stay in place
// and no callback is raised.
bool StopPlayStream(const char *streamId)
{
    record("StopPlayStream", text(streamId));
    const std::string id = text(streamId);
    std::lock_guard<std::mutex> lock(state().mutex);
    bool found = false;
    for (auto &playing : state().playing) {
        if (!id.empty() && playing == id) {
            playing.clear();
            found = true;
        }
    }
    return found;
}

bool SetView(void *view, int playChannel)
{
    record("SetView", view, playChannel);
    if (playChannel < 0 || playChannel >= MAX_PLAY_CHANNEL)
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().playViews[playChannel] = view;
    return true;
}
bool SetViewMode(int mode, int playChannel)
{
    record("SetViewMode", mode, playChannel);
    return playChannel >= 0 && playChannel < MAX_PLAY_CHANNEL;
}
bool ActivateAudioPlayStream(int playChannel, bool active)
{
    record("ActivateAudioPlayStream", playChannel, active);
    return playChannel >= 0 && playChannel < MAX_PLAY_CHANNEL;
}
bool ActivateVideoPlayStream(int playChannel, bool active, int videoLayer)
{
    record("ActivateVideoPlayStream", playChannel, active, videoLayer);
    return playChannel >= 0 && playChannel < MAX_PLAY_CHANNEL;
}
// The result depends on the volume alone: 0 to 200 is accepted, 201 is not.
bool SetPlayVolume(int volume, int playChannel)
{
    record("SetPlayVolume", volume, playChannel);
    return volume >= 0 && volume <= 200;
}

bool SetVideoEncodeResolution(int width, int height, int channelIndex)
{
    record("SetVideoEncodeResolution", width, height, channelIndex);
    if (!validChannel(channelIndex))
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().encode[channelIndex] = {width, height};
    return true;
}
bool SetVideoCaptureResolution(int width, int height, int channelIndex)
{
    record("SetVideoCaptureResolution", width, height, channelIndex);
    return validChannel(channelIndex);
}
bool SetVideoFPS(int fps, int channelIndex)
{
    record("SetVideoFPS", fps, channelIndex);
    return validChannel(channelIndex);
}
bool SetVideoBitrate(int bitrate, int channelIndex)
{
    record("SetVideoBitrate", bitrate, channelIndex);
    return validChannel(channelIndex);
}
bool EnableCamera(bool enable, int channelIndex)
{
    record("EnableCamera", enable, channelIndex);
    return validChannel(channelIndex);
}
// The comma operator logs the call and then yields true. This switch and those below it change no
// state, so a test sees them only through takeCalls().
bool EnableMic(bool enable)
{
    return record("EnableMic", enable), true;
}
bool EnableAEC(bool enable)
{
    return record("EnableAEC", enable), true;
}
bool EnableAGC(bool enable)
{
    return record("EnableAGC", enable), true;
}
bool EnableNoiseSuppress(bool enable)
{
    return record("EnableNoiseSuppress", enable), true;
}
bool EnableAux(bool enable)
{
    return record("EnableAux", enable), true;
}
bool EnableLoopback(bool enable)
{
    return record("EnableLoopback", enable), true;
}
bool EnableMixSystemPlayout(bool enable)
{
    return record("EnableMixSystemPlayout", enable), true;
}

DeviceInfo *GetVideoDeviceList(int &count)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return makeList(state().videoDevices, count);
}

DeviceInfo *GetAudioDeviceList(AudioDeviceType type, int &count)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (type != AudioDevice_Input && type != AudioDevice_Output) {
        count = 0;
        return nullptr;
    }
    return makeList(state().audio[type].devices, count);
}

void FreeDeviceList(DeviceInfo *list)
{
    std::free(list);
}

// On entry length is the size of the buffer including the terminator; on return it is the number
// of characters written without it. The id "mic-1" in a buffer of 4 gives "mic" and a length of 3.
// A size of 0 is refused first, because subtracting 1 from it would wrap around.
void GetDefaultAudioDeviceId(AudioDeviceType type, char *deviceId, unsigned int *length)
{
    if (!deviceId || !length || *length == 0)
        return;
    std::string id;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (type == AudioDevice_Input || type == AudioDevice_Output)
            id = state().audio[type].defaultId;
    }
    const size_t n = std::min<size_t>(id.size(), *length - 1);
    std::memcpy(deviceId, id.data(), n);
    deviceId[n] = '\0';
    *length = static_cast<unsigned int>(n);
}

// Null is accepted before anything else is looked at. Any other id must be in the list set for
// that type. The choice itself is not stored, only logged.
bool SetAudioDevice(AudioDeviceType type, const char *deviceId)
{
    record("SetAudioDevice", type, text(deviceId));
    if (!deviceId)
        return true;
    std::lock_guard<std::mutex> lock(state().mutex);
    if (type != AudioDevice_Input && type != AudioDevice_Output)
        return false;
    for (const auto &device : state().audio[type].devices)
        if (device.first == deviceId)
            return true;
    return false;
}
bool SetVideoDevice(const char *deviceId, int channelIndex)
{
    record("SetVideoDevice", text(deviceId), channelIndex);
    return validChannel(channelIndex);
}
bool SetAudioVolumeNotify(AudioDeviceType type, const char *deviceId)
{
    return record("SetAudioVolumeNotify", type, text(deviceId)), true;
}
bool StopAudioVolumeNotify(AudioDeviceType type, const char *deviceId)
{
    return record("StopAudioVolumeNotify", type, text(deviceId)), true;
}

// Defines a getter and setter pair over one map of State, keyed by device id. The getter uses
// find(), so asking about an unknown device returns the default without adding an entry. The
// setter stores the value as it is, without a range check, and raises no volume callback. A null
// id shares the entry of the empty one.
#define ZEGO_STANDIN_VALUE(Get, Set, Map, Type, Default)                                                               \
    Type Get(const char *deviceId)                                                                                     \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(state().mutex);                                                               \
        auto it = state().Map.find(key(deviceId));                                                                     \
        return it == state().Map.end() ? Default : it->second;                                                         \
    }                                                                                                                  \
    void Set(const char *deviceId, Type value)                                                                         \
    {                                                                                                                  \
        record(#Set, text(deviceId), value);                                                                           \
        std::lock_guard<std::mutex> lock(state().mutex);                                                               \
        state().Map[key(deviceId)] = value;                                                                            \
    }

ZEGO_STANDIN_VALUE(GetSpeakerDeviceVolume, SetSpeakerDeviceVolume, speakerVolume, int, 50)
ZEGO_STANDIN_VALUE(GetSpeakerDeviceMute, SetSpeakerDeviceMute, speakerMute, bool, false)
ZEGO_STANDIN_VALUE(GetSpeakerSimpleMute, SetSpeakerSimpleMute, simpleMute, bool, false)
ZEGO_STANDIN_VALUE(GetMicDeviceVolume, SetMicDeviceVolume, micVolume, int, 50)
ZEGO_STANDIN_VALUE(GetMicDeviceMute, SetMicDeviceMute, micMute, bool, false)
#undef ZEGO_STANDIN_VALUE

float GetCaptureSoundLevel()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().captureLevel;
}

// A channel out of range or without a stream is silent; the channels with a stream share the one
// level that setSoundLevels() set.
float GetRemoteSoundLevel(int playChannel)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (playChannel < 0 || playChannel >= MAX_PLAY_CHANNEL || state().playing[playChannel].empty())
        return 0;
    return state().remoteLevel;
}

} // namespace AV

namespace VCAP {

// Only the auxiliary channel's factory is kept. Setting it starts nothing: the next StartPublish2
// on that channel creates the device.
void SetVideoCaptureFactory(AVE::VideoCaptureFactory *factory, int channelIndex)
{
    record("SetVideoCaptureFactory", factory != nullptr, channelIndex);
    if (channelIndex != AV::PUBLISH_CHN_AUX)
        return;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().factory = factory;
}

void SetVideoFilterFactory(AVE::VideoFilterFactory *factory, int channelIndex)
{
    record("SetVideoFilterFactory", factory != nullptr, channelIndex);
}

} // namespace VCAP

namespace MIXSTREAM {

void SetMixStreamCallback(IZegoMixStreamCallback *callback)
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().mix = callback;
    }
    // As the SDK promises its caller: once the setter returns, no call
    // reaches the object it replaced, which the caller may then free.
    worker().settle();
}

// Stores the request for takeMixRequests() and reports the outcome later through OnMixStream.
// Malformed input or an uninitialised SDK returns false and leaves no request; a request that then
// fails with an error code is stored all the same.
bool MixStream(const MixStreamConfig &config, int seq)
{
    // strnlen bounds the read, so an id that fills its whole array without a terminator is still
    // read correctly.
    const std::string output(config.szStreamID, strnlen(config.szStreamID, MIX_STREAM_ID_SIZE));
    record("MixStream", output, config.nInputStreamCount, seq);
    if (output.empty() || config.nInputStreamCount < 0 || (config.nInputStreamCount > 0 && !config.pInputStreamList))
        return false;
    unsigned int error;
    std::vector<std::string> missing;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!state().initialized)
            return false;
        ZegoStandIn::MixRequest request;
        request.output = output;
        request.outputIsUrl = config.outputIsUrl;
        request.fps = config.nOutputFps;
        request.bitrate = config.nOutputBitrate;
        request.audioBitrate = config.nOutputAudioBitrate;
        request.width = config.nOutputWidth;
        request.height = config.nOutputHeight;
        request.backgroundColor = config.nOutputBackgroundColor;
        if (config.pOutputBackgroundImage)
            request.backgroundImage = config.pOutputBackgroundImage;
        request.seq = seq;
        for (int i = 0; i < config.nInputStreamCount; ++i) {
            const MixStreamInput &in = config.pInputStreamList[i];
            request.inputs.push_back({std::string(in.szStreamID, strnlen(in.szStreamID, MIX_STREAM_ID_SIZE)),
                                      in.layout.left, in.layout.top, in.layout.right, in.layout.bottom,
                                      in.contentControl});
        }
        state().mixRequests.push_back(std::move(request));
        error = state().mixError;
        missing = state().mixMissing;
        // An error set by the test is reported with the test's own list and the cloud is not
        // consulted. Otherwise the inputs are checked: with "a" in the cloud and "b" not, the
        // missing list becomes "b" and the error 150. Streams named in setMixResult() with code 0
        // lead to 150 as well.
        if (!error) {
            for (int i = 0; i < config.nInputStreamCount; ++i) {
                const MixStreamInput &in = config.pInputStreamList[i];
                std::string id(in.szStreamID, strnlen(in.szStreamID, MIX_STREAM_ID_SIZE));
                // An empty id holds a place in the layout; it names no stream.
                if (!id.empty() && !state().cloud.count(id))
                    missing.push_back(id);
            }
            if (!missing.empty())
                error = 150;
        }
    }
    worker().post([output, seq, error, missing] {
        IZegoMixStreamCallback *cb;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            cb = state().mix;
        }
        if (!cb)
            return;
        // These pointers refer to the strings the task captured, so they are valid only until
        // OnMixStream returns.
        std::vector<const char *> ids;
        for (const auto &id : missing)
            ids.push_back(id.c_str());
        MixStreamResult result{error, static_cast<int>(ids.size()), ids.data()};
        cb->OnMixStream(result, output.c_str(), seq);
    });
    return true;
}

} // namespace MIXSTREAM
} // namespace ZEGO

void zego_external_audio_device_set_audio_src_for_auxiliary_publish_channel(int source)
{
    record("zego_external_audio_device_set_audio_src_for_auxiliary_publish_channel", source);
}

namespace {

// The screen-capture module: one capture thread while capturing, delivering
// BGRA frames of the target rectangle at the set rate, and the errors that
// the machine raises.
class ScreenModule
{
public:
    ~ScreenModule() { stop(); }

    void setFrameHandler(zego_screencapture_captured_frame_available_notify_func fn, void *user)
    {
        std::lock_guard<std::mutex> lock(mutex);
        frameFn = fn;
        frameUser = user;
    }
    void setErrorHandler(zego_screencapture_capture_error_notify_func fn, void *user)
    {
        std::lock_guard<std::mutex> lock(mutex);
        errorFn = fn;
        errorUser = user;
    }
    // A rate of 0 or less falls back to 15, which also keeps the 1000 / fps in run() from dividing
    // by zero.
    void setFps(int value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        fps = value > 0 ? value : 15;
    }
    void setRect(int x, int y, int w, int h)
    {
        std::lock_guard<std::mutex> lock(mutex);
        rect[0] = x, rect[1] = y, rect[2] = w, rect[3] = h;
    }
    // Succeeds without a second thread or a higher count when capture is already running. The new
    // thread blocks on the mutex in run() until this function has finished storing it.
    bool start()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (running)
            return true;
        running = true;
        ++starts;
        thread = std::thread([this] { run(); });
        return true;
    }
    // The thread is moved out under the mutex, so of two callers stopping at once only one joins
    // it. The join happens after the unlock because run() needs the mutex to notice that running
    // is false. Once a join returns, no handler is running any more.
    void stop()
    {
        std::thread finished;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!running)
                return;
            running = false;
            finished = std::move(thread);
        }
        wake.notify_all();
        // A thread cannot join itself, so a stop from inside a handler detaches it, and the loop
        // ends after that handler returns.
        if (finished.get_id() == std::this_thread::get_id())
            finished.detach(); // stopped from inside a handler
        else
            finished.join();
    }
    // An error raised while nothing is captured is dropped. Otherwise it is queued and the capture
    // thread wakes at once to deliver it.
    void raiseError(int error)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (running)
            pendingErrors.push_back(error);
        wake.notify_all();
    }
    void reset()
    {
        stop();
        std::lock_guard<std::mutex> lock(mutex);
        frameFn = nullptr;
        errorFn = nullptr;
        pendingErrors.clear();
        starts = 0;
        delivered = 0;
        fps = 15;
    }
    bool isRunning()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return running;
    }
    int startCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return starts;
    }
    int deliveredCount() const { return delivered; }

private:
    void run()
    {
        std::vector<char> frame;
        std::unique_lock<std::mutex> lock(mutex);
        auto next = std::chrono::steady_clock::now();
        while (running) {
            while (running && !pendingErrors.empty()) {
                const int error = pendingErrors.front();
                pendingErrors.pop_front();
                // The handler and its user pointer are copied together under the mutex and called
                // without it, so a handler may stop the capture or set new handlers without a
                // deadlock.
                auto fn = errorFn;
                void *user = errorUser;
                lock.unlock();
                if (fn)
                    fn(error, user);
                lock.lock();
            }
            // Checked again because an error handler may have stopped the capture while the mutex
            // was released.
            if (!running)
                break;
            if (std::chrono::steady_clock::now() >= next) {
                // The size follows the target rectangle within 2 × 2 and 640 × 360. A rectangle
                // never set gives 2 × 2, and 1920 × 1080 gives 640 × 360, which is 921600 bytes at
                // 4 bytes a pixel.
                const int w = std::max(2, std::min(rect[2], 640));
                const int h = std::max(2, std::min(rect[3], 360));
                zego_screencapture_video_format format{w, h, {w * 4, 0, 0, 0}, 0, 4};
                frame.assign(static_cast<size_t>(w) * h * 4, '\x40');
                auto fn = frameFn;
                void *user = frameUser;
                // Advances from the planned time and not from now, so a slow handler does not
                // shift the schedule: at 15 frames a second the steps stay 66 ms, and late frames
                // follow at once until the loop has caught up.
                next += std::chrono::milliseconds(1000 / fps);
                lock.unlock();
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
                if (fn) {
                    fn(frame.data(), static_cast<unsigned int>(frame.size()), &format,
                       static_cast<unsigned long long>(ms), 1000, user);
                    // Counts only the frames that reached a handler, and only after the handler
                    // returned.
                    ++delivered;
                }
                lock.lock();
            }
            // Paces the capture at the frame rate; errors and stop wake it at once.
            wake.wait_until(lock, next, [this] { return !running || !pendingErrors.empty(); });
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool running = false;
    int starts = 0;
    std::atomic<int> delivered{0};
    int fps = 15;
    int rect[4] = {0, 0, 0, 0};
    std::deque<int> pendingErrors;
    zego_screencapture_captured_frame_available_notify_func frameFn = nullptr;
    void *frameUser = nullptr;
    zego_screencapture_capture_error_notify_func errorFn = nullptr;
    void *errorUser = nullptr;
};

ScreenModule &screen()
{
    static ScreenModule m;
    return m;
}

} // namespace

extern "C" {

void zego_screencapture_set_log_level(int level, const char *folder)
{
    record("zego_screencapture_set_log_level", level, text(folder));
}
void zego_screencapture_reg_captured_frame_available_notify(zego_screencapture_captured_frame_available_notify_func fn,
                                                            void *user_data)
{
    screen().setFrameHandler(fn, user_data);
}
void zego_screencapture_reg_capture_error_notify(zego_screencapture_capture_error_notify_func fn, void *user_data)
{
    screen().setErrorHandler(fn, user_data);
}
void zego_screencapture_enable_click_animation(int enable)
{
    record("zego_screencapture_enable_click_animation", enable);
}
void zego_screencapture_init(void)
{
    record("zego_screencapture_init");
}
void zego_screencapture_uninit(void)
{
    record("zego_screencapture_uninit");
    // Capture stops before the handlers are cleared, so when this is called from another thread
    // than the capture's, no handler is still using the user data after it returns.
    screen().stop();
    screen().setFrameHandler(nullptr, nullptr);
    screen().setErrorHandler(nullptr, nullptr);
}
void zego_screencapture_set_fps(int fps)
{
    record("zego_screencapture_set_fps", fps);
    screen().setFps(fps);
}
// Only logged: the size of the frames comes from the target rectangle, not from a window.
void zego_screencapture_set_target_window(unsigned long long window)
{
    record("zego_screencapture_set_target_window", window);
}
void zego_screencapture_set_target_rect(int x, int y, int width, int height)
{
    record("zego_screencapture_set_target_rect", x, y, width, height);
    screen().setRect(x, y, width, height);
}
int zego_screencapture_start_capture(void)
{
    record("zego_screencapture_start_capture");
    return screen().start() ? 1 : 0;
}
void zego_screencapture_stop_capture(void)
{
    record("zego_screencapture_stop_capture");
    screen().stop();
}
void zego_screencapture_set_cursor_visible(int visible)
{
    record("zego_screencapture_set_cursor_visible", visible);
}

} // extern "C"

namespace ZegoStandIn {

// Returns everything to a fresh start between tests. Both captures are stopped and the queue
// drained before the state mutex is taken, since the queued tasks need that mutex themselves.
// Callbacks still pending therefore reach the old objects before the pointers are cleared. Like
// UninitSDK it must not be called from an SDK callback.
void reset()
{
    screen().reset();
    stopAuxCapture();
    worker().flush();
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initAccepted = true;
    s.initAsyncError = 0;
    s.loginAccepted = true;
    s.loginError = 0;
    s.publishFailures.clear();
    s.playFailures.clear();
    s.mixError = 0;
    s.mixMissing.clear();
    s.mixRequests.clear();
    s.cloud.clear();
    s.videoDevices.clear();
    s.audio[0] = Audio();
    s.audio[1] = Audio();
    s.captureLevel = s.remoteLevel = 0;
    s.speakerVolume.clear(), s.micVolume.clear();
    s.speakerMute.clear(), s.simpleMute.clear(), s.micMute.clear();
    s.initialized = false;
    s.initCount = 0;
    s.signature.clear();
    s.userId.clear();
    s.channelId.clear();
    s.loggedIn = false;
    for (int i = 0; i < ZEGO::AV::MAX_PLAY_CHANNEL; ++i)
        s.playViews[i] = nullptr, s.playing[i].clear();
    for (int i = 0; i < 2; ++i)
        s.previewViews[i] = nullptr, s.previewing[i] = false, s.encode[i] = {0, 0}, s.customTarget[i].clear(),
        s.published[i].clear();
    s.calls.clear();
    s.live = nullptr;
    s.deviceState = nullptr;
    s.mix = nullptr;
    s.factory = nullptr;
    captureClient().frames = 0;
}

// Declares a guard that holds the state mutex to the end of the enclosing block, so it can appear
// once in a scope and must not be followed there by a call that locks the state again.
#define LOCKED std::lock_guard<std::mutex> lock(state().mutex)

void setInitResult(bool accepted, int asyncError)
{
    LOCKED;
    state().initAccepted = accepted;
    state().initAsyncError = asyncError;
}
void setLoginResult(bool accepted, unsigned int errorCode)
{
    LOCKED;
    state().loginAccepted = accepted;
    state().loginError = errorCode;
}
void failPublish(const std::string &streamId, int code)
{
    LOCKED;
    state().publishFailures[streamId] = code;
}
void failPlay(const std::string &streamId, int code)
{
    LOCKED;
    if (code == 0)
        state().playFailures.erase(streamId);
    else
        state().playFailures[streamId] = code;
}
// Stays in force for each later MixStream until it is changed or reset() runs.
void setMixResult(unsigned int errorCode, const std::vector<std::string> &missingStreams)
{
    LOCKED;
    state().mixError = errorCode;
    state().mixMissing = missingStreams;
}
// Swapping hands over the stored requests and leaves the list empty in one locked step, so each
// request is returned once. takeCalls() works the same way.
std::vector<MixRequest> takeMixRequests()
{
    LOCKED;
    std::vector<MixRequest> taken;
    taken.swap(state().mixRequests);
    return taken;
}
void addCloudStream(const std::string &streamId)
{
    LOCKED;
    state().cloud.insert(streamId);
}
// Raises no callback: a channel playing this stream simply gets no more frames in its view.
void removeCloudStream(const std::string &streamId)
{
    LOCKED;
    state().cloud.erase(streamId);
}
bool inCloud(const std::string &streamId)
{
    LOCKED;
    return state().cloud.count(streamId) > 0;
}
void setVideoDevices(const DeviceList &devices)
{
    LOCKED;
    state().videoDevices = devices;
}
// Replaces the list and the default id together. The default is not checked against the list, and
// no device event is raised; raiseAudioDeviceState() does that separately.
void setAudioDevices(int type, const DeviceList &devices, const std::string &defaultId)
{
    if (type != 0 && type != 1)
        return;
    LOCKED;
    state().audio[type] = Audio{devices, defaultId};
}
void setSoundLevels(float capture, float remote)
{
    LOCKED;
    state().captureLevel = capture;
    state().remoteLevel = remote;
}

// Only reports a disconnect: the login state stays as it is, so loggedIn() does not change. The
// user and channel are copied now, and the callback arrives later on the worker thread.
void raiseDisconnect(unsigned int errorCode)
{
    std::string user, channel;
    {
        LOCKED;
        user = state().userId;
        channel = state().channelId;
    }
    toLive([=](ZEGO::AV::IZegoLiveCallback2 *cb) { cb->OnDisconnected(user.c_str(), channel.c_str(), errorCode); });
}
void raiseReconnect()
{
    std::string user, channel;
    {
        LOCKED;
        user = state().userId;
        channel = state().channelId;
    }
    toLive([=](ZEGO::AV::IZegoLiveCallback2 *cb) { cb->OnReconnected(user.c_str(), channel.c_str()); });
}
void raiseAudioDeviceState(int type, const std::string &deviceId, int deviceState)
{
    toDevice([=](ZEGO::AV::IZegoDeviceStateCallback *cb) {
        cb->OnAudioDeviceStateChanged(static_cast<ZEGO::AV::AudioDeviceType>(type), deviceId.c_str(),
                                      static_cast<ZEGO::AV::DeviceState>(deviceState));
    });
}
void raiseVideoDeviceState(const std::string &deviceId, int deviceState)
{
    toDevice([=](ZEGO::AV::IZegoDeviceStateCallback *cb) {
        cb->OnVideoDeviceStateChanged(deviceId.c_str(), static_cast<ZEGO::AV::DeviceState>(deviceState));
    });
}
// Only delivers the event. The volumes and mutes that the getters return stay as they are, so a
// test that wants both to agree must set them as well.
void raiseVolumeChange(int type, const std::string &deviceId, int volumeType, unsigned int volume, bool muted)
{
    toDevice([=](ZEGO::AV::IZegoDeviceStateCallback *cb) {
        cb->OnAudioVolumeChanged(static_cast<ZEGO::AV::AudioDeviceType>(type), deviceId.c_str(),
                                 static_cast<ZEGO::AV::VolumeType>(volumeType), volume, muted);
    });
}
void raiseDeviceError(const std::string &deviceName, int errorCode)
{
    toDevice([=](ZEGO::AV::IZegoDeviceStateCallback *cb) { cb->OnDeviceError(deviceName.c_str(), errorCode); });
}
void raiseScreenCaptureError(int error)
{
    screen().raiseError(error);
}

// When it returns, the callbacks queued before the call have been delivered; work that those
// callbacks queued in turn may still be pending. It must not be called from a callback.
void flush()
{
    worker().flush();
}

bool isInitialized()
{
    LOCKED;
    return state().initialized;
}
int initCount()
{
    LOCKED;
    return state().initCount;
}
std::vector<unsigned char> lastSignature()
{
    LOCKED;
    return state().signature;
}
bool loggedIn()
{
    LOCKED;
    return state().loggedIn;
}
std::string channelId()
{
    LOCKED;
    return state().channelId;
}
void *playView(int playChannel)
{
    LOCKED;
    return playChannel >= 0 && playChannel < ZEGO::AV::MAX_PLAY_CHANNEL ? state().playViews[playChannel] : nullptr;
}
// Gives the id last asked for on the channel, even when its play state was a failure, so it does
// not prove that pictures are flowing.
std::string playingStream(int playChannel)
{
    LOCKED;
    return playChannel >= 0 && playChannel < ZEGO::AV::MAX_PLAY_CHANNEL ? state().playing[playChannel] : std::string();
}
void *previewView(int channelIndex)
{
    LOCKED;
    return validChannel(channelIndex) ? state().previewViews[channelIndex] : nullptr;
}
std::pair<int, int> encodeResolution(int channelIndex)
{
    LOCKED;
    return validChannel(channelIndex) ? state().encode[channelIndex] : std::pair<int, int>();
}
std::string customPublishTarget(int channelIndex)
{
    LOCKED;
    return validChannel(channelIndex) ? state().customTarget[channelIndex] : std::string();
}
std::string publishedStream(int channelIndex)
{
    LOCKED;
    return validChannel(channelIndex) ? state().published[channelIndex] : std::string();
}
// Changes on the worker thread, so call flush() after starting or stopping a publish before
// reading it.
bool auxCaptureDeviceCapturing()
{
    LOCKED;
    return state().auxCapturing;
}
// Counts from the last reset(), across all capture runs since then. The counter is atomic because
// devices may deliver from their own threads.
int externalFramesReceived()
{
    return captureClient().frames;
}
bool screenCaptureRunning()
{
    return screen().isRunning();
}
int screenCaptureStarts()
{
    return screen().startCount();
}
int screenFramesDelivered()
{
    return screen().deliveredCount();
}
std::vector<std::string> takeCalls()
{
    LOCKED;
    std::vector<std::string> calls;
    calls.swap(state().calls);
    return calls;
}
#undef LOCKED

} // namespace ZegoStandIn
