/*
 * Drives the media library's captures, players and device functions through its public interface
 * and checks the events it reports. The functions in Test supply what the tests cannot expect from
 * hardware: remote streams, stalls, failures, devices that come and go. Callbacks arrive on other
 * threads, so Events records them under a mutex while the test thread polls with QTRY_VERIFY.
 * init() resets the shared state and cleanup() demands that no capture or player is left, so a
 * test has to release what it creates. A callback object has to live until that release, or until
 * it is taken back.
 */
#include "platform/vedramedia/vedramediasdk.h"
#include "platform/vedramedia/vedramediatest.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace VedraMediaSdk;

namespace {
// Records what the library reports and on which thread.
struct Events
{
    // Both lists grow together under one lock, so codes[i] was reported on threads[i].
    void add(int code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        codes.push_back(code);
        threads.push_back(std::this_thread::get_id());
    }
    // Searches the whole history, so a test can still find an event that came and went between two
    // polls.
    bool has(int code) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    // Returns a copy, because a reference would be read while add() changes the vector on another
    // thread.
    std::vector<int> all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return codes;
    }
    // True for an empty list as well, so it proves something only after an event has been waited
    // for.
    bool allOffThread(std::thread::id test) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::none_of(threads.begin(), threads.end(), [&](std::thread::id id) { return id == test; });
    }
    mutable std::mutex mutex;
    std::vector<int> codes;
    std::vector<std::thread::id> threads;
};

struct PlayerEvents : IPlayerCallback, Events
{
    // Errors and status changes share one list, so has() finds a code whichever callback brought
    // it.
    void OnPlayError(int code) override { add(code); }
    void OnPlayStatus(int status, int) override { add(status); }
};

struct CaptureEvents : ICaptureCallback, Events
{
    void OnCaptureEvent(int event, int, int, int) override { add(event); }
};

struct FrameEvents : IMediaCallBack, Events
{
    void OnMediaCallBack(int mediaType, int videoFormat, int w, int h, int, const uint8_t *y, const uint8_t *,
                         const uint8_t *, int strideY, int, int, int64_t, void *) override
    {
        // add() takes the same mutex, which is not recursive, so it has to come before the lock
        // below; called under it, it would hang.
        add(mediaType * 10 + videoFormat);
        std::lock_guard<std::mutex> lock(mutex);
        width = w;
        height = h;
        stride = strideY;
        uint64_t frameNumber;
        // The first eight bytes of the Y plane are read as a frame number; memcpy does so without
        // needing y to be aligned for a uint64_t.
        std::memcpy(&frameNumber, y, sizeof(frameNumber));
        number = frameNumber;
    }
    int width = 0, height = 0, stride = 0;
    std::atomic<uint64_t> number{0};
};

struct LivePlayerEvents : PlayerEvents
{
    void OnPlayStatistics(const PlayerStatistics *statistics) override { fps = statistics->frameRate; }
    void OnPlayVolume(int volume) override { level = volume; }
    // -1 marks that no report has come yet, since 0 can be a real value.
    std::atomic<float> fps{-1};
    std::atomic<int> level{-1};
};

struct DeviceEvents : IVedraDeviceStateCallback, Events
{
    void OnMediaDeviceStateChanged(DeviceInfo *info, int state) override
    {
        add(info->kind * 10 + state);
        std::lock_guard<std::mutex> lock(mutex);
        ids.push_back(info->id);
    }
    void OnDeviceVolumeChanged(int kind, int volume, bool muted) override
    {
        // Packs the report into one code: volume 30, muted, gives kind * 1000 + 530. A volume
        // under 500 cannot be mistaken for a muted one.
        add(kind * 1000 + volume + (muted ? 500 : 0));
    }
    std::vector<std::string> ids;
};
} // namespace

class TestVedraMedia : public QObject
{
    Q_OBJECT

private slots:
    void init() { Test::reset(); }

    void cleanup()
    {
        QCOMPARE(Test::liveCaptures(), 0);
        QCOMPARE(Test::livePlayers(), 0);
    }

    void initialisationCanBeMadeToFail()
    {
        const int before = Test::initialiseCount();
        Test::setInitialiseFails(true);
        QVERIFY(!InitMediaSdk());
        QVERIFY(!Test::isInitialised());
        Test::setInitialiseFails(false);
        QVERIFY(InitMediaSdk());
        QVERIFY(Test::isInitialised());
        // The failed attempt counts too, hence 2. Comparing with the earlier count keeps the test
        // independent of where the counter stands.
        QCOMPARE(Test::initialiseCount(), before + 2);
        UnInitMediaSdk();
        QVERIFY(!Test::isInitialised());
    }

    void publishedStreamReachesItsPlayer()
    {
        IRtcCapture *capture = CreateRtcCapture();
        capture->setEncodeResolution(640, 360, 15);
        capture->setVideoBitrate(500);
        capture->setPublishUrl("rtc://room/u1_1");
        capture->start();
        capture->beginPublish();
        QVERIFY(Test::isPublished("rtc://room/u1_1"));
        // These values come back below as videoLost 3, audioLost 7 and jitter 12, and the level 60
        // from getAudioLevel().
        Test::setNetwork("rtc://room/u1_1", 3, 7, 12);
        Test::setStreamAudioLevel("rtc://room/u1_1", 60);

        PlayerEvents events;
        IRtcPlayer *player = CreateRtcPlayer(0, 0, 0, 0, 0);
        player->setCallback(&events);
        player->setUrl("rtc://room/u1_1");
        player->play();
        QTRY_VERIFY(events.has(PlayFirstVideoFrame));
        QCOMPARE(events.all().front(), int(PlayStarted));
        // Not waited for: it must have been reported by the time the first video frame was.
        QVERIFY(events.has(PlayDataFlowing));
        QVERIFY(events.allOffThread(std::this_thread::get_id()));

        // After a second of frames the received rate matches the published one.
        PlayerStatistics down{};
        // The comma expression fetches new statistics at each retry, and the outer parentheses
        // keep it one macro argument. A rate from 14 to 16 passes.
        QTRY_VERIFY_WITH_TIMEOUT((player->getStatistics(&down), std::abs(down.frameRate - 15) <= 1), 5000);
        QCOMPARE(down.videoBitrate, 500.0f);
        QCOMPARE(down.videoLost, 3u);
        QCOMPARE(down.audioLost, 7u);
        QCOMPARE(down.jitter, 12);
        QCOMPARE(player->getAudioLevel(), 60);
        CaptureStatistics up{};
        capture->getStatistics(&up);
        QVERIFY(std::abs(up.frameRate - 15) <= 1);
        QCOMPARE(up.videoBitrate, 500.0f);
        QVERIFY(Test::framesSent("rtc://room/u1_1") >= uint64_t(up.frameRate));

        // The publisher stops: end of stream.
        capture->endPublish();
        QTRY_VERIFY(events.has(PlayEndOfStream));
        player->release();
        capture->release();
    }

    void stallsAndTimeOuts()
    {
        Test::publishRemote("live://r/t_1", 320, 180, 10, 200);
        PlayerEvents stalled;
        IRtcPlayer *player = CreateRtcPlayer(0, 0, 0, 0, 0);
        player->setCallback(&stalled);
        player->setUrl("live://r/t_1");
        player->play();
        QTRY_VERIFY(stalled.has(PlayFirstVideoFrame));
        Test::injectStall("live://r/t_1");
        QTRY_VERIFY(stalled.has(PlayBuffered));
        QVERIFY(stalled.has(PlayBuffering));
        player->release();

        // Short enough for the timeout to come within the five seconds that QTRY_VERIFY waits.
        Test::setPlayTimeout(50);
        PlayerEvents nobody;
        IRtcPlayer *lonely = CreateRtcPlayer(0, 0, 0, 0, 0);
        lonely->setCallback(&nobody);
        lonely->setUrl("live://r/nobody");
        lonely->play();
        QTRY_VERIFY(nobody.has(PlayConnectTimeout));
        QVERIFY(!nobody.has(PlayStarted));
        lonely->release();
    }

    // A callback that is running when release is called finishes before
    // release returns, and nothing follows it.
    void releaseWaitsForARunningCallback()
    {
        struct Slow : IPlayerCallback
        {
            void OnPlayError(int) override {}
            void OnPlayStatus(int, int) override
            {
                // Tells the test that a callback is running; the loop then holds it there until
                // the test is about to call release().
                inside = true;
                while (!releasing) {
                    std::this_thread::yield();
                }
                // Gives the test thread time to get into release() while this callback still runs;
                // a release that did not wait would return before finished is set.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                finished = true;
            }
            std::atomic<bool> inside{false}, releasing{false}, finished{false};
        } slow;
        Test::publishRemote("rtc://slow", 64, 64, 30, 10);
        IRtcPlayer *player = CreateRtcPlayer(0, 0, 0, 0, 0);
        player->setCallback(&slow);
        player->setUrl("rtc://slow");
        player->play();
        QTRY_VERIFY(slow.inside.load());
        // Must come before release(): the callback waits for this flag and release() for the
        // callback, so the other order would hang.
        slow.releasing = true;
        player->release();
        QVERIFY(slow.finished.load());
    }

    void devicesComeAndGo()
    {
        DeviceEvents events;
        SetDeviceStateCallback(&events);
        Test::plugDevice(DeviceCamera, "cam-usb", "USB Camera");
        QTRY_VERIFY(events.has(DeviceCamera * 10 + DeviceArrived));
        // One camera is there after the reset, so the new one makes two and has index 1.
        QCOMPARE(GetCameraDeviceCount(), 2);
        DeviceInfo info{};
        QVERIFY(GetCameraDevice(1, &info));
        QCOMPARE(QByteArray(info.id), QByteArray("cam-usb"));
        QCOMPARE(info.kind, int(DeviceCamera));
        Test::unplugDevice(DeviceCamera, "cam-usb");
        QTRY_VERIFY(events.has(DeviceCamera * 10 + DeviceRemoved));
        Test::changeVolume(VolumeSpeaker, 30, true);
        QTRY_VERIFY(events.has(VolumeSpeaker * 1000 + 30 + 500));
        // Both start values differ from the expected ones, so a call that fills in nothing is
        // noticed.
        bool muted = false;
        int volume = 0;
        QCOMPARE(GetSpeakerVolume(muted, volume), 0);
        QVERIFY(muted);
        QCOMPARE(volume, 30);
        QVERIFY(events.allOffThread(std::this_thread::get_id()));
        // The library was given a pointer to events, so it is taken back before events goes out of
        // scope.
        SetDeviceStateCallback(nullptr);

        QCOMPARE(SetSpeakerDevice("speaker-0"), 0);
        QCOMPARE(SetSpeakerDevice("no-such-speaker"), -1);
    }

    void liveCaptureOffersItsFrames()
    {
        FrameEvents frames;
        ILiveCapture *capture = CreateLiveCapture();
        capture->setMediaCallback(&frames, MediaCamera, nullptr);
        capture->setVideoSourceFlag(1);
        capture->setEncodeResolution(320, 180, 30);
        capture->start();
        QTRY_VERIFY(frames.has(MediaCamera * 10 + VideoI420));
        QVERIFY(frames.allOffThread(std::this_thread::get_id()));
        {
            std::lock_guard<std::mutex> lock(frames.mutex);
            QCOMPARE(frames.width, 320);
            QCOMPARE(frames.height, 180);
            QCOMPARE(frames.stride, 320);
        }
        // number starts at 0, so this waits for a frame that carries a number above 0, not just
        // for the arrival of some frame.
        QTRY_VERIFY(frames.number > 0);
        capture->release();
    }

    void externalFramesArePublished()
    {
        ILiveCapture *capture = CreateLiveCapture();
        // With 0 instead of the 1 used for the live camera, the capture must add no frames of its
        // own: the count below is exactly the five pushed.
        capture->setVideoSourceFlag(0);
        capture->setScreenCaptureOption(1);
        capture->setEncodeResolution(64, 32, 15);
        capture->setVideoBitrate(300);
        capture->setPublishUrl("vm://room/mix");
        capture->start();
        capture->beginPublish();

        LivePlayerEvents events;
        ILivePlayer *player = CreateLivePlayer(0, 0, 0, 0, 0);
        player->setCallback(&events);
        player->setTimeout(3000);
        player->setUrl("vm://room/mix");
        player->play();
        QTRY_VERIFY(events.has(PlayStarted));

        // I420 takes 64 * 32 = 2048 bytes for Y and 32 * 16 = 512 each for U and V, 3072 in all,
        // so U starts at 2048 and V at 2560.
        std::vector<uint8_t> i420(64 * 32 * 3 / 2, 100);
        ExternalFrame frame{};
        frame.mediaType = MediaCamera;
        frame.pixelFormat = VideoI420;
        frame.width = 64;
        frame.height = 32;
        frame.planeY = i420.data();
        frame.planeU = i420.data() + 64 * 32;
        frame.planeV = frame.planeU + 32 * 16;
        frame.strideY = 64;
        frame.strideU = frame.strideV = 32;
        for (int i = 0; i < 5; ++i) {
            capture->pushExternalFrame(&frame);
        }
        // Checked without waiting: a pushed frame has to be counted by the time
        // pushExternalFrame() returns.
        QCOMPARE(Test::framesSent("vm://room/mix"), uint64_t(5));
        QTRY_VERIFY(events.has(PlayFirstVideoFrame));
        Test::setStreamAudioLevel("vm://room/mix", 70);
        QTRY_COMPARE_WITH_TIMEOUT(events.level.load(), 70, 5000);
        // Passes once a statistics report has replaced the -1, even if the rate is 0.
        QVERIFY(events.fps >= 0);
        player->release();
        capture->release();
    }

    void captureEvents()
    {
        CaptureEvents events;
        IRtcCapture *capture = CreateRtcCapture();
        capture->setCallback(&events, 0);
        capture->setCamera("unplugged-camera");
        capture->start();
        QTRY_VERIFY(events.has(CaptureCameraOpenFailed));

        OverlayFileRequest request{};
        std::strcpy(request.filePath, "/tmp/ring.wav");
        request.volume = 1.0f;
        const int starts = Test::overlayStarts();
        QVERIFY(capture->startOverlayFile(&request) > 0);
        QCOMPARE(Test::overlayStarts(), starts + 1);
        QCOMPARE(Test::completeOverlayFiles(), 1);
        QTRY_VERIFY(events.has(CaptureOverlayFileCompleted));
        // The first call completed the one file that was playing, so a second finds nothing left.
        QCOMPARE(Test::completeOverlayFiles(), 0);

        Test::raiseCaptureEvent(CaptureNetworkFailed);
        QTRY_VERIFY(events.has(CaptureNetworkFailed));
        capture->release();
    }
};

QTEST_GUILESS_MAIN(TestVedraMedia)
#include "tst_vedramedia.moc"
