/*
 * Drives the SDK's streaming, mixing, device and screen capture functions against ZegoStandIn,
 * which plays the service and lets a test choose results and failures. Calls answer at once with
 * whether they were accepted, while outcomes arrive later as callbacks on another thread. Recorder
 * and Factory collect these under a lock, and a test calls ZegoStandIn::flush before it reads
 * them. The state of ZegoStandIn is shared by the whole process, so it is reset before and after
 * every test.
 */
#include "platform/zego/zegoavkit.h"
#include "platform/zego/zegoscreencapture.h"
#include "platform/zego/zegostandin.h"

#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

using namespace ZEGO;

namespace {

// Records what the SDK reports and on which thread.
class Recorder final : public AV::IZegoLiveCallback2, public MIXSTREAM::IZegoMixStreamCallback
{
public:
    // One record serves every callback. code holds an error, a state or, for "playQuality", the
    // packet loss; index holds the publish channel or the mix sequence number and stays -1 where
    // the callback has neither.
    struct Event
    {
        std::string kind, streamId, channelId;
        int code = 0, index = -1;
    };

    // Returns a copy made under the lock, so a test can walk it while callbacks still add events.
    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return list;
    }
    // Also true when nothing was recorded, so a test should first check that an event arrived.
    bool allOffCaller() const { return !onCaller; }
    std::vector<std::string> mixMissing;

    void OnInitSDK(int error) override { add({"init", {}, {}, error}); }
    void OnLoginChannel(const char *, const char *channelId, unsigned int errorCode) override
    {
        add({"login", {}, channelId, int(errorCode)});
    }
    void OnLogoutChannel(const char *, const char *channelId, unsigned int errorCode) override
    {
        add({"logout", {}, channelId, int(errorCode)});
    }
    void OnPublishStateUpdate(const char *, const char *channelId, int state, const char *streamId,
                              const AV::PublishInfo &info) override
    {
        // A failing QVERIFY returns from this function, so the event is then not recorded either.
        QVERIFY(info.rtmpUrlCount <= AV::MAX_PUBLISH_URLS);
        // This overload carries no channel index; it is recorded as channel 0, the main one.
        add({"publish", streamId, channelId, state, 0});
    }
    void OnPublishStateUpdate(int state, const char *streamId, const AV::PublishInfo &, int channelIndex) override
    {
        // The overload with an index gives no channel id, so that field stays empty.
        add({"publish", streamId, {}, state, channelIndex});
    }
    void OnPlayStateUpdate(const char *, const char *channelId, int state, const char *streamId) override
    {
        add({"play", streamId, channelId, state});
    }
    void OnPublishQulityUpdate(const char *streamId, const AV::PublishQuality &) override
    {
        add({"publishQuality", streamId, {}, 0, 0});
    }
    void OnPublishQulityUpdate(const char *streamId, const AV::PublishQuality &, int channelIndex) override
    {
        add({"publishQuality", streamId, {}, 0, channelIndex});
    }
    void OnPlayQualityUpdate(const char *streamId, const AV::PlayQuality &q) override
    {
        add({"playQuality", streamId, {}, q.pktLostRate});
    }
    void OnDisconnected(const char *, const char *, unsigned int) override {}
    void OnReconnected(const char *, const char *) override {}
    void OnVideoDeviceList(const AV::DeviceInfo *, int) override {}
    void OnAudioDeviceList(AV::AudioDeviceType, const AV::DeviceInfo *, int) override {}
    void OnUpdatedMixStreamConfig(unsigned int, const char *) override {}
    void OnKickOut(const char *, const char *, int) override {}
    void OnMixStream(const MIXSTREAM::MixStreamResult &result, const char *mixStreamId, int seq) override
    {
        std::vector<std::string> missing;
        for (int i = 0; i < result.nNonExistsStreamCount; ++i)
            missing.emplace_back(result.ppNonExistsStreamIDList[i]);
        {
            // The inner block frees the lock before add takes the same mutex; holding it across
            // the call would deadlock.
            std::lock_guard<std::mutex> lock(mutex);
            mixMissing = missing;
        }
        add({"mix", mixStreamId, {}, int(result.uiErrorCode), seq});
    }

    // Set when the recorder is built, which init does on the test's thread; add compares against
    // it.
    std::thread::id caller = std::this_thread::get_id();

private:
    // Callbacks come from another thread, so the list is changed under the lock. The thread check
    // runs before the lock is taken, which is why onCaller is atomic.
    void add(Event e)
    {
        if (std::this_thread::get_id() == caller)
            onCaller = true;
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back(std::move(e));
    }
    std::mutex mutex;
    std::vector<Event> list;
    std::atomic<bool> onCaller{false};
};

// The application's side of the external capture of the auxiliary channel.
class Factory final : public AVE::VideoCaptureFactory
{
public:
    // Reports its four life-cycle steps to the factory's log. The remaining calls return 0 and
    // leave no trace, so the order a test compares does not depend on them.
    class Device final : public AVE::VideoCaptureDevice
    {
    public:
        explicit Device(Factory *f)
            : factory(f)
        {}
        // The client is kept from here until StopAndDeAllocate, and only in between can a test
        // push frames through it.
        void AllocateAndStart(AVE::VideoCaptureClient *c) override { factory->log("allocate"), client = c; }
        // The device gives the client up with Destroy before it forgets the pointer, so
        // AllocateAndStart must have come first.
        void StopAndDeAllocate() override { factory->log("deallocate"), client->Destroy(), client = nullptr; }
        int StartCapture() override { return factory->log("start"), 0; }
        int StopCapture() override { return factory->log("stop"), 0; }
        int SetFrameRate(int) override { return 0; }
        int SetResolution(int, int) override { return 0; }
        int SetFrontCam(int) override { return 0; }
        int SetView(void *) override { return 0; }
        int SetViewMode(int) override { return 0; }
        int SetViewRotation(int) override { return 0; }
        int SetCaptureRotation(int) override { return 0; }
        int StartPreview() override { return 0; }
        int StopPreview() override { return 0; }
        int EnableTorch(bool) override { return 0; }
        int TakeSnapshot() override { return 0; }
        Factory *factory;
        AVE::VideoCaptureClient *client = nullptr;
    };

    // Handles one device at a time: Destroy deletes the stored device and does not look at its
    // argument.
    AVE::VideoCaptureDevice *Create(const char *) override
    {
        log("create");
        device = new Device(this);
        return device;
    }
    void Destroy(AVE::VideoCaptureDevice *) override
    {
        log("destroy");
        delete device;
        device = nullptr;
    }
    void log(const char *what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        steps << QString::fromLatin1(what);
    }
    // Takes and empties the log in one locked step, so each check sees only the steps since the
    // previous one.
    QStringList taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(steps, {});
    }
    Device *device = nullptr;

private:
    std::mutex mutex;
    QStringList steps;
};

// All bytes differ, so a shifted, swapped or shortened copy would show in the comparison.
const unsigned char kSignature[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

int countOf(const std::vector<Recorder::Event> &events, const std::string &kind)
{
    return int(std::count_if(events.begin(), events.end(), [&](const auto &e) { return e.kind == kind; }));
}

} // namespace

class TestZegoStandIn : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and cleanup after it, so no result, stream or
    // device set by one test reaches the next.
    void init()
    {
        ZegoStandIn::reset();
        recorder = std::make_unique<Recorder>();
        AV::SetCallback2(recorder.get());
        MIXSTREAM::SetMixStreamCallback(recorder.get());
    }
    void cleanup()
    {
        // The SDK was given a plain pointer to the recorder, so the reset comes while the recorder
        // still exists.
        ZegoStandIn::reset();
        recorder.reset();
    }

    void initialiseReadsTheSignatureAndReportsOnItsOwnThread()
    {
        QVERIFY(AV::InitSDK(7, kSignature, 32));
        // Waits for the callbacks under way; without it the event list could still be empty.
        ZegoStandIn::flush();
        QCOMPARE(ZegoStandIn::lastSignature(), std::vector<unsigned char>(kSignature, kSignature + 32));
        QCOMPARE(ZegoStandIn::initCount(), 1);
        QCOMPARE(recorder->events().at(0).kind, std::string("init"));
        QVERIFY(recorder->allOffCaller());
        QVERIFY(AV::UninitSDK());
        QVERIFY(!ZegoStandIn::isInitialized());

        // A refused start must report false and leave the SDK uninitialised.
        ZegoStandIn::setInitResult(false);
        QVERIFY(!AV::InitSDK(7, kSignature, 32));
        QVERIFY(!ZegoStandIn::isInitialized());
    }

    void loginResults()
    {
        QVERIFY(!AV::LoginChannel("u1", "u1", "room", 1)); // not initialised
        QVERIFY(AV::InitSDK(7, kSignature, 32));
        // The first value is what LoginChannel returns, the second the code its callback reports:
        // the call is accepted although the login fails with 1002.
        ZegoStandIn::setLoginResult(true, 1002);
        QVERIFY(AV::LoginChannel("u1", "u1", "room", 1));
        // Changed without a flush in between, yet the first login must still report 1002, so a
        // result belongs to the call made while it was set.
        ZegoStandIn::setLoginResult(true, 0);
        QVERIFY(AV::LoginChannel("u1", "u1", "room", 1));
        QVERIFY(AV::LogoutChannel());
        QVERIFY(!AV::LogoutChannel());
        ZegoStandIn::flush();
        const auto events = recorder->events();
        // The four are init, the failed login, the good login and the logout. The early login and
        // the second logout return false and report nothing.
        QCOMPARE(events.size(), size_t(4));
        QCOMPARE(events[1].code, 1002);
        QCOMPARE(events[2].code, 0);
        QCOMPARE(events[2].channelId, std::string("room"));
        QCOMPARE(events[3].kind, std::string("logout"));
    }

    void publishedStreamsPlayOnEveryChannel()
    {
        QVERIFY(AV::InitSDK(7, kSignature, 32));
        QVERIFY(!AV::StartPublish2("u1_1", "u1_1", 0)); // not logged in
        QVERIFY(AV::LoginChannel("u1", "u1", "room", 1));
        QVERIFY(AV::StartPublish2("u1_1", "u1_1", 0));
        // The publish is still accepted below; the failure shows only as state 3 in the callback,
        // and the stream never reaches the cloud.
        ZegoStandIn::failPublish("u1_4", 3);
        QVERIFY(AV::StartPublish2("u1_4", "u1_4", 0, nullptr, AV::PUBLISH_CHN_AUX));
        QVERIFY(ZegoStandIn::inCloud("u1_1"));
        QVERIFY(!ZegoStandIn::inCloud("u1_4"));

        ZegoStandIn::addCloudStream("u2_1");
        ZegoStandIn::failPlay("u3_1", 4);
        // Even channels play the stream published here and odd ones the stream added as another
        // user's, so the same stream plays on several channels at once.
        for (int channel = 0; channel < AV::MAX_PLAY_CHANNEL; ++channel)
            QVERIFY(AV::PlayStream(channel % 2 ? "u2_1" : "u1_1", channel));
        // Valid channels run from 0 to MAX_PLAY_CHANNEL - 1; both calls just outside are refused
        // and cause no callback.
        QVERIFY(!AV::PlayStream("u2_1", AV::MAX_PLAY_CHANNEL));
        QVERIFY(!AV::PlayStream("u2_1", -1));
        QVERIFY(AV::PlayStream("u3_1", 0));
        // This stream was neither published nor added, so the call is accepted and state 5
        // follows, as against the chosen 4 for u3_1.
        QVERIFY(AV::PlayStream("gone_1", 1));
        ZegoStandIn::flush();

        const auto events = recorder->events();
        // One state for each channel of the loop plus the two failing plays. Quality is reported
        // only for what succeeded, so the two failures and u1_4 add none.
        QCOMPARE(countOf(events, "play"), AV::MAX_PLAY_CHANNEL + 2);
        QCOMPARE(countOf(events, "playQuality"), AV::MAX_PLAY_CHANNEL);
        QCOMPARE(countOf(events, "publishQuality"), 1);
        // The checks in the loop run only for events that exist; the counter makes sure both
        // failures were really seen.
        int failedPlays = 0;
        for (const auto &e : events) {
            if (e.kind == "publish" && e.streamId == "u1_4") {
                QCOMPARE(e.code, 3);
                QCOMPARE(e.index, 1);
            }
            if (e.kind == "play" && e.streamId == "u3_1") {
                QCOMPARE(e.code, 4);
                ++failedPlays;
            }
            if (e.kind == "play" && e.streamId == "gone_1") {
                QCOMPARE(e.code, 5);
                ++failedPlays;
            }
        }
        QCOMPARE(failedPlays, 2);

        QVERIFY(AV::StopPublish(0, nullptr, AV::PUBLISH_CHN_MAIN));
        QVERIFY(!ZegoStandIn::inCloud("u1_1"));
    }

    void auxiliaryPublishDrivesTheCaptureDevice()
    {
        Factory factory;
        // The factory is tied to the auxiliary channel only, so the main publish below must leave
        // its log empty.
        VCAP::SetVideoCaptureFactory(&factory, AV::PUBLISH_CHN_AUX);
        QVERIFY(AV::InitSDK(7, kSignature, 32));
        QVERIFY(AV::LoginChannel("u1", "u1", "room", 1));
        QVERIFY(AV::StartPublish2("u1_1", "u1_1", 0)); // main channel: no device
        ZegoStandIn::flush();
        QVERIFY(factory.taken().isEmpty());

        QVERIFY(AV::StartPublish2("u1_4", "u1_4", 0, nullptr, AV::PUBLISH_CHN_AUX));
        ZegoStandIn::flush();
        QCOMPARE(factory.taken(), (QStringList{"create", "allocate", "start"}));
        QVERIFY(ZegoStandIn::auxCaptureDeviceCapturing());

        AVE::VideoCaptureFormat format;
        // A row of 4 pixels takes 16 bytes, and 2 rows make the 32 bytes of the frame below.
        format.width = 4, format.height = 2, format.strides[0] = 16, format.pixel_format = 4;
        const QByteArray frame(32, '\x10');
        // The test plays the capturing application here. The flush above has let the device
        // receive its client, and the frame is counted before the call returns.
        factory.device->client->OnIncomingCapturedData(frame.constData(), frame.size(), format, 1, 1000);
        QCOMPARE(ZegoStandIn::externalFramesReceived(), 1);

        QVERIFY(AV::StopPublish(0, nullptr, AV::PUBLISH_CHN_AUX));
        ZegoStandIn::flush();
        // Teardown mirrors the start: capture stops, the client is given up, and only then is the
        // device deleted.
        QCOMPARE(factory.taken(), (QStringList{"stop", "deallocate", "destroy"}));
        QVERIFY(!factory.device);
        QVERIFY(!ZegoStandIn::auxCaptureDeviceCapturing());
    }

    void deviceListsAreFixedSizeRecords()
    {
        // Too long for the fixed text field: the record must hold DEVICE_TEXT_SIZE - 1 characters
        // and the closing zero.
        const std::string longName(600, 'n');
        ZegoStandIn::setVideoDevices({{"cam1", "Camera"}, {"cam2", longName}});
        ZegoStandIn::setAudioDevices(AV::AudioDevice_Output, {{"spk1", "Speaker"}}, "spk1");
        // Starts at -1 so that the value read afterwards must have been written by the call.
        int count = -1;
        AV::DeviceInfo *list = AV::GetVideoDeviceList(count);
        QCOMPARE(count, 2);
        QCOMPARE(QByteArray(list[1].szDeviceId), QByteArray("cam2"));
        QCOMPARE(qstrlen(list[1].szDeviceName), uint(AV::DEVICE_TEXT_SIZE - 1));
        // The list belongs to the caller until it is handed back here. An empty list comes as null
        // with count 0, so there is nothing to free below.
        AV::FreeDeviceList(list);
        list = AV::GetAudioDeviceList(AV::AudioDevice_Input, count);
        QCOMPARE(count, 0);
        QVERIFY(!list);

        char id[AV::DEVICE_TEXT_SIZE];
        // Goes in as the buffer's capacity and comes back as the text length without the closing
        // zero, 4 for "spk1". It must be set again before the next call.
        unsigned int length = sizeof id;
        AV::GetDefaultAudioDeviceId(AV::AudioDevice_Output, id, &length);
        QCOMPARE(length, 4u);
        QCOMPARE(QByteArray(id), QByteArray("spk1"));
        length = sizeof id;
        AV::GetDefaultAudioDeviceId(AV::AudioDevice_Input, id, &length);
        QCOMPARE(length, 0u);
    }

    void mixResults()
    {
        QVERIFY(AV::InitSDK(7, kSignature, 32));
        QVERIFY(AV::LoginChannel("u1", "u1", "room", 1));
        QVERIFY(AV::StartPublish2("u1_1", "u1_1", 0));
        MIXSTREAM::MixStreamInput inputs[2] = {};
        qstrcpy(inputs[0].szStreamID, "u1_1");
        // u9_1 is never published, which is what makes the first mix fail.
        qstrcpy(inputs[1].szStreamID, "u9_1");
        MIXSTREAM::MixStreamConfig config = {};
        qstrcpy(config.szStreamID, "mix1");
        config.pInputStreamList = inputs;
        config.nInputStreamCount = 2;
        QVERIFY(MIXSTREAM::MixStream(config, 5));
        // Shortening the list to one entry leaves only the published stream. The first mix must
        // still report its failure, although the config changes before the flush.
        config.nInputStreamCount = 1;
        QVERIFY(MIXSTREAM::MixStream(config, 6));
        ZegoStandIn::flush();
        auto events = recorder->events();
        std::vector<Recorder::Event> mixes;
        std::copy_if(events.begin(), events.end(), std::back_inserter(mixes),
                     [](const auto &e) { return e.kind == "mix"; });
        QCOMPARE(mixes.size(), size_t(2));
        // Results come in call order, each with the sequence number passed to MixStream, kept in
        // index.
        QCOMPARE(mixes[0].code, 150);
        QCOMPARE(mixes[0].index, 5);
        QCOMPARE(mixes[1].code, 0);
        QCOMPARE(mixes[1].streamId, std::string("mix1"));
    }

    void screenModuleFramesAndErrorsOnItsThread()
    {
        // Reached from the callbacks through their user pointer, because lambdas passed as C
        // function pointers cannot capture. The fields written on the module's thread are atomic;
        // caller is set before capture starts and then only read.
        struct Seen
        {
            std::atomic<int> frames{0};
            std::atomic<int> lastError{0};
            std::atomic<bool> onCaller{false};
            std::thread::id caller = std::this_thread::get_id();
        } seen;
        zego_screencapture_reg_captured_frame_available_notify(
            [](const char *data, unsigned int length, const zego_screencapture_video_format *format, unsigned long long,
               unsigned int, void *user) {
                auto *s = static_cast<Seen *>(user);
                // Only a frame whose length equals stride times height counts, so wrongly sized
                // data makes the wait below time out.
                if (data && length == unsigned(format->strides[0] * format->height))
                    ++s->frames;
                if (std::this_thread::get_id() == s->caller)
                    s->onCaller = true;
            },
            &seen);
        zego_screencapture_reg_capture_error_notify(
            [](int error, void *user) { static_cast<Seen *>(user)->lastError = error; }, &seen);
        zego_screencapture_init();
        zego_screencapture_set_fps(60);
        zego_screencapture_set_target_rect(0, 0, 64, 32);
        zego_screencapture_start_capture();
        // Waits for several frames, since a single one would not show that capture goes on.
        QTRY_VERIFY_WITH_TIMEOUT(seen.frames >= 3, 5000);
        ZegoStandIn::raiseScreenCaptureError(4);
        QTRY_COMPARE_WITH_TIMEOUT(seen.lastError.load(), 4, 5000);
        zego_screencapture_stop_capture();
        const int frames = seen.frames;
        QVERIFY(!ZegoStandIn::screenCaptureRunning());
        // The last error must stay 4 to the end of the test.
        ZegoStandIn::raiseScreenCaptureError(2); // nothing runs to report it
        zego_screencapture_start_capture();
        // Called without a stop, so it has to end the running capture itself; seen is a local, and
        // no callback may reach it after the test returns.
        zego_screencapture_uninit();
        // The second run may end before it delivers a frame, so the count need not have grown.
        QVERIFY(seen.frames >= frames);
        QCOMPARE(seen.lastError.load(), 4);
        QVERIFY(!seen.onCaller);
        QCOMPARE(ZegoStandIn::screenCaptureStarts(), 2);
    }

private:
    // Owned here, while the SDK only points to it; it must live from init until the reset in
    // cleanup.
    std::unique_ptr<Recorder> recorder;
};

// Runs without a GUI application; the waiting checks above need only the core event loop.
QTEST_GUILESS_MAIN(TestZegoStandIn)
#include "tst_zegostandin.moc"
