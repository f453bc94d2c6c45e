#include "platform/agora/agorastandin.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QtTest>

using namespace agora;

namespace {

// Records every callback as text, with the thread it came on.
class Recorder final : public rtc::IRtcEngineEventHandler
{
public:
    // Hands back a copy made under the lock, so a test can search it while engine threads go on
    // adding entries.
    QStringList events() const
    {
        QMutexLocker lock(&mutex);
        return log;
    }
    // Matches a whole entry, not a part: "join room 1" is not found by an entry "join room 1 42".
    bool has(const QString &event) const { return events().contains(event); }
    // Gives the thread of the first entry that starts with the prefix, or null when there is none.
    // As the match is at the start, "join" does not pick up a "rejoin" entry.
    QThread *threadOf(const QString &prefix) const
    {
        QMutexLocker lock(&mutex);
        for (int i = 0; i < log.size(); ++i)
            if (log.at(i).startsWith(prefix))
                return threads.at(i);
        return nullptr;
    }

    // The channel name is turned into a QString within the callback, so the log never depends on
    // how long the engine keeps the pointer.
    void onJoinChannelSuccess(const char *channel, rtc::uid_t uid, int) override
    {
        add(QStringLiteral("join %1 %2").arg(QString::fromUtf8(channel)).arg(uid));
    }
    void onRejoinChannelSuccess(const char *channel, rtc::uid_t, int) override
    {
        add(QStringLiteral("rejoin ") + QString::fromUtf8(channel));
    }
    void onLeaveChannel() override { add(QStringLiteral("leave")); }
    void onError(int err, const char *msg) override
    {
        add(QStringLiteral("error %1 %2").arg(err).arg(QString::fromUtf8(msg)));
    }
    void onConnectionLost() override { add(QStringLiteral("lost")); }
    void onUserJoined(rtc::uid_t uid, int) override { add(QStringLiteral("user %1").arg(uid)); }
    void onFirstRemoteVideoDecoded(rtc::uid_t uid, int, int, int) override
    {
        add(QStringLiteral("decoded %1").arg(uid));
    }
    void onAudioQuality(rtc::uid_t uid, int, unsigned short delay, unsigned short lost) override
    {
        add(QStringLiteral("audio %1 %2 %3").arg(uid).arg(delay).arg(lost));
    }
    // Puts a whole report into one entry, speakers in the order given: uids 0 and 7 at volumes 12
    // and 80 with total 80 become "volumes 0:12 7:80 total 80".
    void onAudioVolumeIndication(const rtc::AudioVolumeInfo *speakers, unsigned int count, int total) override
    {
        QString t = QStringLiteral("volumes");
        for (unsigned int i = 0; i < count; ++i)
            t += QStringLiteral(" %1:%2").arg(speakers[i].uid).arg(speakers[i].volume);
        add(t + QStringLiteral(" total %1").arg(total));
    }
    void onLocalVideoStats(const rtc::LocalVideoStats &s) override
    {
        add(QStringLiteral("local %1 %2").arg(s.sentBitrate).arg(s.sentFrameRate));
    }
    void onRemoteVideoStats(const rtc::RemoteVideoStats &s) override
    {
        add(QStringLiteral("remote %1 %2 %3").arg(s.uid).arg(s.receivedBitrate).arg(s.receivedFrameRate));
    }
    void onAudioDeviceStateChanged(const char *id, int type, int state) override
    {
        add(QStringLiteral("audiodevice %1 %2 %3").arg(QString::fromUtf8(id)).arg(type).arg(state));
    }
    void onVideoDeviceStateChanged(const char *id, int type, int state) override
    {
        add(QStringLiteral("videodevice %1 %2 %3").arg(QString::fromUtf8(id)).arg(type).arg(state));
    }

private:
    // Runs on the calling engine thread. Both lists grow under one lock, so an index in one always
    // belongs to the same event in the other, which threadOf relies on.
    void add(const QString &event)
    {
        QMutexLocker lock(&mutex);
        log << event;
        threads << QThread::currentThread();
    }
    mutable QMutex mutex;
    QStringList log;
    QList<QThread *> threads;
};

// Declare it after the Recorder: locals are destroyed in reverse, so the engine is released while
// its handler still exists. The destructor also runs when a failed check returns early from a
// test, so results set by one test are followed by a reset in any case.
struct EngineScope
{
    EngineScope()
        : engine(createAgoraRtcEngine())
    {}
    ~EngineScope()
    {
        engine->release();
        standin::reset();
    }
    standin::Engine *control() const { return standin::currentEngine(); }
    rtc::IRtcEngine *engine;
};

} // namespace

class TestAgoraStandIn : public QObject
{
    Q_OBJECT

private slots:
    void joinAndLeaveComeFromTwoEngineThreadsAfterTheirDelays()
    {
        Recorder handler;
        EngineScope scope;
        QCOMPARE(scope.engine->initialize({&handler, "app"}), 0);
        scope.control()->setJoinDelay(50);
        QCOMPARE(scope.engine->joinChannel("key", "room 1", "", 42), 0);
        // Holds only because the join is delayed: joinChannel has returned, but its callback is
        // still to come.
        QVERIFY(handler.events().isEmpty());
        QTRY_VERIFY(handler.has(QStringLiteral("join room 1 42")));
        QVERIFY(scope.control()->channelJoined());
        QCOMPARE(scope.engine->leaveChannel(), 0);
        QTRY_VERIFY(handler.has(QStringLiteral("leave")));
        QThread *joinThread = handler.threadOf(QStringLiteral("join"));
        QThread *leaveThread = handler.threadOf(QStringLiteral("leave"));
        QVERIFY(joinThread && leaveThread);
        QVERIFY(joinThread != QThread::currentThread());
        QVERIFY(leaveThread != QThread::currentThread());
        QVERIFY(joinThread != leaveThread);
        // The two spaces before 42 are the empty third argument, which is recorded in its place.
        QVERIFY(scope.control()->calls().contains(QStringLiteral("joinChannel key room 1  42")));
    }

    void aLeaveBeforeTheJoinEndsCancelsTheJoinSuccess()
    {
        Recorder handler;
        EngineScope scope;
        scope.engine->initialize({&handler, "app"});
        scope.control()->setJoinDelay(200);
        scope.engine->joinChannel("key", "room", "", 1);
        scope.engine->leaveChannel();
        QTRY_VERIFY(handler.has(QStringLiteral("leave")));
        // A later join due after the cancelled one marks when that one would have come.
        scope.control()->setJoinDelay(250);
        // The cancelled join was due 200 after its call; this one is made later and is due 250
        // after its own, so its arrival proves the first one's moment has passed.
        scope.engine->joinChannel("key", "next", "", 1);
        QTRY_VERIFY(handler.has(QStringLiteral("join next 1")));
        QVERIFY(!handler.has(QStringLiteral("join room 1")));
    }

    void parameterTextsAreRecordedVerbatimInOrder()
    {
        EngineScope scope;
        rtc::IRtcEngineParameter *p = scope.engine->parameters();
        p->setInt("che.video.renderer.type", 9);
        p->setParameters("{\"rtc.dual_stream_mode\":false}");
        p->setString("rtc.log_file", "/tmp/a b.txt");
        p->setBool("che.video.stop_screen_capture", true);
        // Starts at a value the engine was never given, so that 9 can only come from getInt.
        int value = -1;
        QCOMPARE(p->getInt("che.video.renderer.type", value), 0);
        QCOMPARE(value, 9);
        QCOMPARE(scope.control()->parameterTexts(),
                 QStringList({QStringLiteral("setInt che.video.renderer.type 9"),
                              QStringLiteral("setParameters {\"rtc.dual_stream_mode\":false}"),
                              QStringLiteral("setString rtc.log_file /tmp/a b.txt"),
                              QStringLiteral("setBool che.video.stop_screen_capture true"),
                              QStringLiteral("getInt che.video.renderer.type")}));
    }

    void injectedResultsHoldEvenBeforeTheEngineExists()
    {
        // Must stay ahead of the scope, which creates the engine: the result has to be kept until
        // then. Setting 0 further down lets initialize succeed again.
        standin::setResult("initialize", 101);
        Recorder handler;
        EngineScope scope;
        QCOMPARE(scope.engine->initialize({&handler, "app"}), 101);
        standin::setResult("initialize", 0);
        QCOMPARE(scope.engine->initialize({&handler, "app"}), 0);
        standin::setResult("joinChannel", -2);
        QCOMPARE(scope.engine->joinChannel("k", "c", "", 1), -2);
        standin::setDeviceManagersAvailable(false);
        QVERIFY(!scope.engine->audioDeviceManager());
        QVERIFY(!scope.engine->videoDeviceManager());
        scope.control()->raiseError(1003, QStringLiteral("camera"));
        QTRY_VERIFY(handler.has(QStringLiteral("error 1003 camera")));
    }

    void remoteUsersReportEveryHalfSecondWhileJoined()
    {
        Recorder handler;
        EngineScope scope;
        scope.engine->initialize({&handler, "app"});
        standin::RemoteUser seen;
        seen.uid = 7;
        seen.audioDelay = 30;
        seen.audioLost = 2;
        seen.volume = 80;
        seen.receivedBitrate = 300;
        seen.receivedFrameRate = 15;
        // Copies the delay, loss and rates of user 7 and then changes the uid, the volume and the
        // first-frame flag, so user 8 also reports "300 15".
        standin::RemoteUser statsOnly = seen;
        statsOnly.uid = 8;
        statsOnly.decodesFirstFrame = false;
        statsOnly.volume = 20;
        scope.control()->addRemoteUser(seen);
        scope.control()->setLocalVideoStats(400, 14);
        scope.control()->setLocalVolume(12);
        scope.engine->joinChannel("k", "c", "", 1);
        QTRY_VERIFY(handler.has(QStringLiteral("decoded 7")));
        scope.control()->addRemoteUser(statsOnly);
        // Waits for user 8's statistics before the checks below, which do not wait; without it the
        // missing "decoded 8" would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(handler.has(QStringLiteral("remote 8 300 15")), 3000);
        QVERIFY(handler.has(QStringLiteral("user 8")));
        QVERIFY(!handler.has(QStringLiteral("decoded 8")));
        QVERIFY(handler.has(QStringLiteral("audio 7 30 2")));
        // The total is the loudest of 12, 80 and 20, not their sum of 112.
        QVERIFY(handler.has(QStringLiteral("volumes 0:12 7:80 8:20 total 80")));
        QVERIFY(handler.has(QStringLiteral("local 400 14")));
    }

    void connectionLossStopsTheChannelAndARejoinFollows()
    {
        Recorder handler;
        EngineScope scope;
        scope.engine->initialize({&handler, "app"});
        scope.engine->joinChannel("k", "room", "", 1);
        QTRY_VERIFY(scope.control()->channelJoined());
        scope.control()->loseConnection(true);
        // The channel counts as left as soon as loseConnection returns, before the rejoin is
        // reported.
        QVERIFY(!scope.control()->channelJoined());
        QTRY_VERIFY(handler.has(QStringLiteral("rejoin room")));
        const QStringList events = handler.events();
        QVERIFY(events.indexOf(QStringLiteral("lost")) < events.indexOf(QStringLiteral("rejoin room")));
        QVERIFY(scope.control()->channelJoined());
    }

    void deviceTablesAndEvents()
    {
        Recorder handler;
        EngineScope scope;
        scope.engine->initialize({&handler, "app"});
        // Longer than the name buffer, to show that the name is cut to fit with its terminating
        // zero.
        const QString longName(600, QLatin1Char('n'));
        scope.control()->setDevices(rtc::VIDEO_CAPTURE_DEVICE, {{QStringLiteral("cam-1"), longName}});
        scope.control()->setDevices(rtc::AUDIO_PLAYOUT_DEVICE, {{QStringLiteral("spk-1"), QStringLiteral("Speaker")}});
        rtc::IDeviceCollection *cameras = scope.engine->videoDeviceManager()->enumerateVideoDevices();
        QCOMPARE(cameras->getCount(), 1);
        char name[rtc::MAX_DEVICE_ID_LENGTH];
        char id[rtc::MAX_DEVICE_ID_LENGTH];
        QCOMPARE(cameras->getDevice(0, name, id), 0);
        QCOMPARE(QString::fromUtf8(id), QStringLiteral("cam-1"));
        QCOMPARE(int(qstrlen(name)), int(rtc::MAX_DEVICE_ID_LENGTH) - 1);
        // With one device only index 0 is valid.
        QVERIFY(cameras->getDevice(1, name, id) != 0);
        cameras->release();

        rtc::IAudioDeviceManager *audio = scope.engine->audioDeviceManager();
        // No playback device was selected before; the only one in the table is reported.
        QCOMPARE(audio->getPlaybackDevice(id), 0);
        QCOMPARE(QString::fromUtf8(id), QStringLiteral("spk-1"));
        // A null id is accepted and leaves the selection empty.
        audio->setRecordingDevice(nullptr);
        QCOMPARE(scope.control()->selectedDevice(rtc::AUDIO_RECORDING_DEVICE), QString());
        scope.control()->setPlaybackVolume(128);
        int volume = 0;
        QCOMPARE(audio->getPlaybackDeviceVolume(&volume), 0);
        QCOMPARE(volume, 128);

        // Neither device is in the tables set above, and the event still arrives. The kind decides
        // the callback and appears in the entry as its number, 3 for the camera and 1 for the
        // microphone.
        scope.control()->raiseDeviceStateChanged(rtc::VIDEO_CAPTURE_DEVICE, QStringLiteral("cam-2"), 1);
        scope.control()->raiseDeviceStateChanged(rtc::AUDIO_RECORDING_DEVICE, QStringLiteral("mic-2"), 8);
        QTRY_VERIFY(handler.has(QStringLiteral("videodevice cam-2 3 1")));
        QTRY_VERIFY(handler.has(QStringLiteral("audiodevice mic-2 1 8")));
    }
};

QTEST_GUILESS_MAIN(TestAgoraStandIn)
#include "tst_agorastandin.moc"
