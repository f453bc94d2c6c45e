#include "platform/agora/agorastandin.h"
#include "stream/agora/agoraengineeventhandler.h"
#include "stream/agora/agorasignalobject.h"
#include "stream/agora/agoravideoprofile.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <thread>

using agora::rtc::uid_t;

class TestAgoraEngineEventHandler : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. Queued signals can only carry argument types known to Qt's
    // meta-type system, such as the volume map and the device type used below.
    void initTestCase() { registerAgoraMetaTypes(); }

    void localQualityAgainstTheProfile_data()
    {
        // Rates are judged against the profile's own, 500 kbps for profile 40: 401 is just over 80
        // percent and good, 360 is 72 percent and fair. In the "bad" row 250 is 50 percent, and
        // the full 15 frames do not make up for it.
        QTest::addColumn<int>("profile");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("quality");
        QTest::newRow("good") << 40 << 401 << 13 << 1;
        QTest::newRow("fair") << 40 << 360 << 11 << 2;
        QTest::newRow("poor") << 40 << 260 << 7 << 3;
        QTest::newRow("bad") << 40 << 250 << 15 << 4;
        // 330 of 400 kbps is 82.5 percent, hence good; against 500 it would be 66 percent.
        QTest::newRow("unknown profile rates against 400 kbps") << 41 << 330 << 13 << 1;
    }
    void localQualityAgainstTheProfile()
    {
        QFETCH(int, profile);
        QFETCH(int, bitrate);
        QFETCH(int, fps);
        QFETCH(int, quality);
        QCOMPARE(localStreamQuality(profile, bitrate, fps), quality);
    }

    void profileNames()
    {
        QCOMPARE(videoProfileFromName(QStringLiteral("720P")), 50);
        QCOMPARE(videoProfileFromName(QStringLiteral("")), 40);
        // A name without a profile falls back to 40. A number without a profile, such as 41 below,
        // gets the default rate of 400 kbps and 15 frames instead.
        QCOMPARE(videoProfileFromName(QStringLiteral("4K")), 40);
        QCOMPARE(videoProfileRate(40).kbps, 500);
        QCOMPARE(videoProfileRate(41).kbps, 400);
        QCOMPARE(videoProfileRate(41).fps, 15);
    }

    void theLocalUserVolumeIsTheTotal()
    {
        AgoraEngineEventHandler handler;
        QSignalSpy spy(handler.signalObject(), &AgoraSignalObject::signal_volumeChanged);
        // Uid 0 stands for the local user. Its own figure, 12, is replaced by the total, 90, while
        // user 7 keeps 80.
        const agora::rtc::AudioVolumeInfo speakers[] = {{0, 12}, {7, 80}};
        handler.onAudioVolumeIndication(speakers, 2, 90);
        QCOMPARE(spy.count(), 1);
        const QMap<uid_t, int> expected = {{0, 90}, {7, 80}};
        const auto volumes = spy.at(0).at(0).value<QMap<uid_t, int>>();
        QCOMPARE(volumes, expected);
    }

    void localStatisticsTexts()
    {
        AgoraEngineEventHandler handler;
        QSignalSpy qos(handler.signalObject(), &AgoraSignalObject::signal_publishQosUpdated);
        QSignalSpy quality(handler.signalObject(), &AgoraSignalObject::signal_streamQuality);
        handler.onLocalVideoStats({401, 13});
        // takeFirst() removes the entry, so the same call further down reads the next signal.
        // Quality is 0 until setLocalStream() has given a profile.
        QCOMPARE(quality.takeFirst().at(0).toInt(), 0); // nothing to rate against yet
        handler.setLocalStream(QStringLiteral("1234"), 40);
        handler.onLocalVideoStats({401, 13});
        // The stream is named by the user id with an underscore after it.
        QCOMPARE(qos.last().at(0).toString(), QStringLiteral("1234_"));
        QCOMPARE(qos.last().at(1).toString(), QStringLiteral("{\"upBitrate\": 401, \"upFps\": 13, \"upQuality\": 1}"));
        QCOMPARE(quality.takeFirst().at(0).toInt(), 1);
    }

    void remoteStatisticsCarryTheLastAudioDelayAndLoss()
    {
        AgoraEngineEventHandler handler;
        QSignalSpy qos(handler.signalObject(), &AgoraSignalObject::signal_playQosUpdated);
        handler.onRemoteVideoStats({7, 300, 15});
        QCOMPARE(qos.last().at(0).toString(), QStringLiteral("7_"));
        QCOMPARE(qos.last().at(1).toString(),
                 QStringLiteral("{\"downBitrate\": 300, \"downFps\": 15, \"downDelay\": 0, \"downLostRate\": 0}"));
        // The delay, 30, and the loss, 2, are stored per user and sent with that user's next video
        // statistics; until then both read 0.
        handler.onAudioQuality(7, 1, 30, 2);
        handler.onRemoteVideoStats({7, 310, 14});
        QCOMPARE(qos.last().at(1).toString(),
                 QStringLiteral("{\"downBitrate\": 310, \"downFps\": 14, \"downDelay\": 30, \"downLostRate\": 2}"));
        // A new join forgets the old channel's audio figures.
        handler.onJoinChannelSuccess("room", 1, 0);
        handler.onRemoteVideoStats({7, 310, 14});
        QVERIFY(qos.last().at(1).toString().contains(QStringLiteral("\"downDelay\": 0")));
    }

    void statisticsAnnounceVideoWithoutAFirstFrameOnce()
    {
        AgoraEngineEventHandler handler;
        QSignalSpy decoded(handler.signalObject(), &AgoraSignalObject::signal_remoteVideoDecoded);
        // A bitrate and frame rate of 0 mean that no video is arriving, so the user is not
        // announced.
        handler.onRemoteVideoStats({7, 0, 0});
        QCOMPARE(decoded.count(), 0);
        handler.onRemoteVideoStats({7, 300, 15});
        handler.onRemoteVideoStats({7, 300, 15});
        QCOMPARE(decoded.count(), 1);
        QCOMPARE(decoded.at(0).at(0).toInt(), 7);
        // A decoded first frame announces user 8 by itself, and the statistics that follow must
        // not do so again: one signal for 7 and one for 8 make 2.
        handler.onFirstRemoteVideoDecoded(8, 640, 480, 0);
        handler.onRemoteVideoStats({8, 300, 15});
        QCOMPARE(decoded.count(), 2);
        // Leaving, or the user going offline, makes the next statistics announce again.
        handler.onUserOffline(7, 0);
        handler.onLeaveChannel();
        handler.onRemoteVideoStats({7, 300, 15});
        handler.onRemoteVideoStats({8, 300, 15});
        // Both users are announced anew, 2 + 2. User 8 never went offline, so leaving alone has to
        // forget the announced users.
        QCOMPARE(decoded.count(), 4);
    }

    void connectionLossSilencesNetworkQualityUntilTheRejoin()
    {
        AgoraEngineEventHandler handler;
        // The trailing underscore avoids Qt's "signals" keyword macro.
        AgoraSignalObject *signals_ = handler.signalObject();
        // One list collects all three signals, since separate spies could not show their order
        // relative to each other.
        QStringList order;
        connect(signals_, &AgoraSignalObject::signal_networkQuality, this,
                [&order](int q) { order << QStringLiteral("network %1").arg(q); });
        connect(signals_, &AgoraSignalObject::signal_streamQuality, this,
                [&order](int q) { order << QStringLiteral("stream %1").arg(q); });
        connect(signals_, &AgoraSignalObject::signal_connectionlost, this,
                [&order]() { order << QStringLiteral("lost"); });
        handler.onNetworkQuality(1);
        QVERIFY(order.isEmpty()); // not joined yet
        handler.onJoinChannelSuccess("room", 1, 0);
        handler.onNetworkQuality(2);
        handler.onConnectionLost();
        handler.onNetworkQuality(3);
        // Losing the connection reports network 6 and stream 4 before the loss itself. The 3 that
        // arrives afterwards is dropped, as it would overwrite the lost state until the rejoin.
        QCOMPARE(order, QStringList({QStringLiteral("network 2"), QStringLiteral("network 6"),
                                     QStringLiteral("stream 4"), QStringLiteral("lost")}));
        handler.onRejoinChannelSuccess("room", 1, 0);
        handler.onNetworkQuality(5);
        QCOMPARE(order.last(), QStringLiteral("network 5"));
    }

    // The engine calls from threads of its own: events arrive queued on the GUI thread.
    void engineEventsReachTheGuiThreadQueued()
    {
        AgoraEngineEventHandler handler;
        agora::rtc::IRtcEngine *engine = createAgoraRtcEngine();
        QCOMPARE(engine->initialize({&handler, "app"}), 0);
        agora::standin::RemoteUser statsOnly;
        statsOnly.uid = 9;
        // Without a first-frame callback the announcement has to come from the statistics, which
        // need the non-zero rates set below.
        statsOnly.decodesFirstFrame = false;
        statsOnly.receivedBitrate = 200;
        statsOnly.receivedFrameRate = 10;
        agora::standin::currentEngine()->addRemoteUser(statsOnly);

        QThread *joinThread = nullptr;
        QThread *decodedThread = nullptr;
        QMap<uid_t, int> volumes;
        // Passing this as context makes Qt run the lambda on the test's thread, queued when the
        // signal comes from another one. The recorded thread shows where it really ran.
        connect(handler.signalObject(), &AgoraSignalObject::signal_joinChannelSuccess, this,
                [&]() { joinThread = QThread::currentThread(); });
        connect(handler.signalObject(), &AgoraSignalObject::signal_remoteVideoDecoded, this,
                [&]() { decodedThread = QThread::currentThread(); });
        connect(handler.signalObject(), &AgoraSignalObject::signal_volumeChanged, this,
                [&](const QMap<uid_t, int> &v) { volumes = v; });
        QSignalSpy devices(handler.signalObject(), &AgoraSignalObject::signal_audioDeviceVolumeChanged);
        engine->joinChannel("key", "room", "", 1);
        agora::standin::currentEngine()->raiseAudioDeviceVolumeChanged(agora::rtc::AUDIO_PLAYOUT_DEVICE, 255, true);
        // Spins the event loop, which the queued signals need to be delivered. The join thread is
        // then checked without a wait, as the join must have arrived before the video.
        QTRY_VERIFY_WITH_TIMEOUT(decodedThread != nullptr, 5000);
        QCOMPARE(joinThread, QThread::currentThread());
        QCOMPARE(decodedThread, QThread::currentThread());
        QTRY_VERIFY(volumes.contains(9));
        QTRY_COMPARE(devices.count(), 1);
        QCOMPARE(devices.at(0).at(0).value<agora::rtc::MEDIA_DEVICE_TYPE>(), agora::rtc::AUDIO_PLAYOUT_DEVICE);
        QCOMPARE(devices.at(0).at(1).toInt(), 255);
        // The engine was given a pointer to the handler, a local variable, so it is released
        // before the handler goes out of scope.
        engine->release();
    }

    // Several engine threads touch the per-channel state at once.
    void concurrentCallbacksKeepTheStateWhole()
    {
        AgoraEngineEventHandler handler;
        auto stats = [&handler]() {
            for (int i = 0; i < 20000; ++i) {
                // Both statistics threads use uids 0 to 49, the same range that the channel thread
                // takes offline, so all three work on the same entries.
                handler.onAudioQuality(uid_t(i % 50), 1, 10, 1);
                handler.onRemoteVideoStats({uid_t(i % 50), 100, 10});
            }
        };
        auto channel = [&handler]() {
            for (int i = 0; i < 5000; ++i) {
                handler.onJoinChannelSuccess("room", 1, 0);
                handler.onUserOffline(uid_t(i % 50), 0);
                handler.onLeaveChannel();
            }
        };
        std::thread a(stats);
        std::thread b(channel);
        std::thread c(stats);
        // All threads must end before the handler and the lambdas they refer to are used further
        // or destroyed. Nothing is checked during the run, as the order of the calls is not fixed.
        a.join();
        b.join();
        c.join();
        QCoreApplication::processEvents();
        // Afterwards the state still works: a fresh join announces a user once.
        handler.onJoinChannelSuccess("room", 1, 0);
        // Created after the threads have ended, so it counts just the two calls below.
        QSignalSpy decoded(handler.signalObject(), &AgoraSignalObject::signal_remoteVideoDecoded);
        handler.onRemoteVideoStats({3, 100, 10});
        handler.onRemoteVideoStats({3, 100, 10});
        QCOMPARE(decoded.count(), 1);
    }
};

// No widgets are used here, so a core application is enough; it still supplies the event loop for
// the queued signals.
QTEST_GUILESS_MAIN(TestAgoraEngineEventHandler)
#include "tst_agoraengineeventhandler.moc"
