/*
 * Drives ZegoCallback through ZegoStandIn and the SDK-style calls, and checks the signals that
 * come out of its ZegoSignalObject. Before each test init() resets the shared SDK state, registers
 * a new callback, logs in to "room" and flushes, so login events are out of the way. Event tests
 * attach spies or lambdas first, then raise events, and then flush or run the event loop before
 * comparing. The grading and loss-rate tests call static functions from data tables.
 */
#include "platform/zego/zegoavkit.h"
#include "platform/zego/zegostandin.h"
#include "stream/zego/zegocallback.h"
#include "stream/zego/zegosignalobject.h"

#include <QtTest>

namespace {
const unsigned char kSignature[32] = {};
}

class TestZegoCallback : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any connection is made. Arguments of queued signals are copied through
    // Qt's meta-type system, so their types must be known there by then.
    void initTestCase()
    {
        ZegoSignalObject::registerMetaTypes();
        qRegisterMetaType<StreamQuality>("StreamQuality");
    }

    void init()
    {
        ZegoStandIn::reset();
        callback = std::make_unique<ZegoCallback>();
        // The callbacks are set before InitSDK() and LoginChannel(), so they are in place for
        // events those calls cause.
        ZEGO::AV::SetCallback2(callback.get());
        ZEGO::AV::SetDeviceStateCallback(callback.get());
        ZEGO::MIXSTREAM::SetMixStreamCallback(callback.get());
        QVERIFY(ZEGO::AV::InitSDK(1, kSignature, 32));
        QVERIFY(ZEGO::AV::LoginChannel("u1", "u1", "room", 1));
        // Without this flush, login events could still be pending when a test starts counting
        // signals.
        ZegoStandIn::flush();
    }

    void cleanup()
    {
        ZegoStandIn::reset(); // no event reaches the callback after this
        callback.reset();
    }

    // The rows fit these limits, tried from the best grade down: 1 needs rtt up to 30 and no loss,
    // 2 needs rtt up to 60 and loss up to 3, and 4 applies from rtt 200 or loss 10. Everything
    // else is 3. The worse of the two values decides: rtt 0 with loss 10 is still 4.
    void grades_data()
    {
        QTest::addColumn<int>("rtt");
        QTest::addColumn<int>("loss");
        QTest::addColumn<int>("grade");
        QTest::newRow("clean and fast") << 30 << 0 << 1;
        QTest::newRow("little loss") << 60 << 3 << 2;
        QTest::newRow("a little slower") << 31 << 0 << 2;
        QTest::newRow("heavy loss, fast") << 0 << 10 << 4;
        QTest::newRow("slow, no loss") << 200 << 0 << 4;
        QTest::newRow("in between") << 100 << 5 << 3;
        // Each limit and its neighbour.
        QTest::newRow("any loss, fast") << 30 << 1 << 2;
        QTest::newRow("loss 4, fast") << 60 << 4 << 3;
        QTest::newRow("loss 3, a little slower") << 61 << 3 << 3;
        QTest::newRow("loss 9") << 0 << 9 << 3;
        QTest::newRow("just below the slow limit") << 199 << 0 << 3;
    }
    void grades()
    {
        QFETCH(int, rtt);
        QFETCH(int, loss);
        QFETCH(int, grade);
        QCOMPARE(ZegoCallback::qualityGrade(rtt, loss), grade);
    }

    // Loss arrives on a scale of 0 to 255 and is rounded to the nearest percent: 1 is about 0.4
    // and gives 0, 2 is about 0.8 and gives 1, and 128 is about 50.2 and gives 50. Truncation
    // would fail the second row.
    void lossRates_data()
    {
        QTest::addColumn<int>("loss");
        QTest::addColumn<int>("percent");
        QTest::newRow("all lost") << 255 << 100;
        QTest::newRow("one") << 1 << 0;
        QTest::newRow("two rounds up") << 2 << 1;
        QTest::newRow("half") << 128 << 50;
    }
    void lossRates()
    {
        QFETCH(int, loss);
        QFETCH(int, percent);
        QCOMPARE(ZegoCallback::lossRate(loss), percent);
    }

    // Events leave the SDK's thread and reach receivers queued on theirs.
    void publishAndPlayEventsArriveOnTheReceiversThread()
    {
        ZegoSignalObject *sig = callback->getSignalObject();
        QStringList seen;
        bool offThread = false;
        // Remembers a call on a wrong thread even if later ones are right. Because the lambdas are
        // connected with this as context, they run on the test's thread and the list needs no
        // lock.
        const auto note = [&](const QString &line) {
            offThread |= QThread::currentThread() != thread();
            seen << line;
        };
        connect(sig, &ZegoSignalObject::signal_publishStateUpdated, this, [&](const QString &id, int state, int index) {
            note(QStringLiteral("publish %1 %2 %3").arg(id).arg(state).arg(index));
        });
        connect(sig, &ZegoSignalObject::signal_publishQosUpdated, this,
                [&](const QString &id, const QString &json, int index) {
                    note(QStringLiteral("upqos %1 %2 %3").arg(id, json).arg(index));
                });
        connect(sig, &ZegoSignalObject::signal_publishQualityUpdated, this,
                [&](const QString &id, StreamQuality quality, int index) {
                    note(QStringLiteral("quality %1 %2 %3").arg(id).arg(quality).arg(index));
                });
        connect(sig, &ZegoSignalObject::signal_playStateUpdated, this,
                [&](const QString &channel, const QString &id, int state) {
                    note(QStringLiteral("play %1 %2 %3").arg(channel, id).arg(state));
                });
        connect(sig, &ZegoSignalObject::signal_playQosUpdated, this,
                [&](const QString &id, const QString &json) { note(QStringLiteral("downqos %1 %2").arg(id, json)); });

        // The auxiliary channel should be reported as index 1, the last number in the three
        // publishing lines below.
        QVERIFY(ZEGO::AV::StartPublish2("u1_4", "u1_4", 0, nullptr, ZEGO::AV::PUBLISH_CHN_AUX));
        // The stream is added before PlayStream() so that there is something to play.
        ZegoStandIn::addCloudStream("u2_1");
        QVERIFY(ZEGO::AV::PlayStream("u2_1", 3));
        // Queued calls are delivered only while this thread's event loop runs, which the macro
        // does as it retries; a flush alone would not fill the list.
        QTRY_COMPARE(seen.size(), 5);
        QVERIFY(!offThread);
        // Order matters as well as content. The quality numbers agree with the grades table: delay
        // 20 without loss gives 1, delay 40 with loss 1 gives 2.
        QCOMPARE(seen, (QStringList{
                           "publish u1_4 0 1",
                           "upqos u1_4 {\"upQuality\": 1, \"upBitrate\": 800, \"upLostRate\": 0, \"upDelay\": 20, "
                           "\"upFps\": 15} 1",
                           "quality u1_4 1 1",
                           "play room u2_1 0",
                           "downqos u2_1 {\"downQuality\": 2, \"downBitrate\": 600, \"downLostRate\": 1, "
                           "\"downDelay\": 40, \"downFps\": 15}",
                       }));
    }

    void deviceEventsKeepTheirTypes()
    {
        ZegoSignalObject *sig = callback->getSignalObject();
        // QSignalSpy records directly on the emitting thread, so the counts can be read after
        // flush() without running an event loop here.
        QSignalSpy changed(sig, &ZegoSignalObject::signal_deviceChanged);
        QSignalSpy volume(sig, &ZegoSignalObject::signal_deviceVolumeChanged);
        QSignalSpy error(sig, &ZegoSignalObject::signal_deviceError);
        ZegoStandIn::raiseVideoDeviceState("cam1", ZEGO::AV::Device_Deleted);
        ZegoStandIn::raiseAudioDeviceState(ZEGO::AV::AudioDevice_Output, "spk1", ZEGO::AV::Device_Added);
        ZegoStandIn::raiseVolumeChange(ZEGO::AV::AudioDevice_Output, "spk1", ZEGO::AV::Volume_Simple, 70, true);
        ZegoStandIn::raiseDeviceError("d3d", -5);
        ZegoStandIn::flush();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toInt(), 2); // cameras always report type 2
        // Reading the argument back as DeviceState checks that the enum travels as its own
        // registered type.
        QCOMPARE(changed.at(0).at(2).value<DeviceState>(), ZEGO::AV::Device_Deleted);
        QCOMPARE(changed.at(1).at(0).toInt(), 1);
        QCOMPARE(volume.count(), 1);
        QCOMPARE(volume.at(0).at(2).value<VolumeType>(), ZEGO::AV::Volume_Simple);
        QCOMPARE(volume.at(0).at(3).toUInt(), 70u);
        QCOMPARE(volume.at(0).at(4).toBool(), true);
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("d3d"));
        QCOMPARE(error.at(0).at(1).toInt(), -5);
    }

    void mixResultsListTheMissingStreams()
    {
        QSignalSpy mixed(callback->getSignalObject(), &ZegoSignalObject::signal_mixStreamResult);
        ZEGO::MIXSTREAM::MixStreamInput inputs[2] = {};
        qstrcpy(inputs[0].szStreamID, "u7_1");
        qstrcpy(inputs[1].szStreamID, "u8_1");
        ZEGO::MIXSTREAM::MixStreamConfig config = {};
        qstrcpy(config.szStreamID, "mix");
        // The config holds only a pointer to the local array, which therefore has to stay alive
        // until the request has been handled.
        config.pInputStreamList = inputs;
        config.nInputStreamCount = 2;
        QVERIFY(ZEGO::MIXSTREAM::MixStream(config, 1));
        ZegoStandIn::flush();
        QCOMPARE(mixed.count(), 1);
        QCOMPARE(mixed.at(0).at(0).toInt(), 150);
        // Neither input was added with addCloudStream(), so both are reported missing, in the
        // order they were listed.
        QCOMPARE(mixed.at(0).at(1).toStringList(), (QStringList{"u7_1", "u8_1"}));
    }

    void connectionEvents()
    {
        QSignalSpy lost(callback->getSignalObject(), &ZegoSignalObject::signal_disconnect);
        QSignalSpy back(callback->getSignalObject(), &ZegoSignalObject::signal_reconnect);
        QSignalSpy logout(callback->getSignalObject(), &ZegoSignalObject::signal_logoutChannel);
        ZegoStandIn::raiseDisconnect(7);
        ZegoStandIn::raiseReconnect();
        // The logout comes after the reconnect and names the channel that init() logged in to,
        // with code 0.
        QVERIFY(ZEGO::AV::LogoutChannel());
        ZegoStandIn::flush();
        QCOMPARE(lost.count(), 1);
        QCOMPARE(back.count(), 1);
        QCOMPARE(logout.count(), 1);
        QCOMPARE(logout.at(0).at(0).toString(), QStringLiteral("room"));
        QCOMPARE(logout.at(0).at(1).toInt(), 0);
    }

private:
    // Owned here, while the SDK receives only a raw pointer in init(); cleanup() must therefore
    // reset the SDK before releasing it.
    std::unique_ptr<ZegoCallback> callback;
};

// No widgets are used, so a core application is enough to provide the event loop for queued
// signals.
QTEST_GUILESS_MAIN(TestZegoCallback)
#include "tst_zegocallback.moc"
