/*
 * Runs the rtc stream service against the library's test controls in VedraMediaSdk::Test and
 * checks what the application sees of it. Each test holds an RtcServiceScope for its length, acts
 * through static StreamContext calls or the scope's context and session, then reads signals, the
 * JSON kept per stream or the library's counters. Quality and volume updates are called directly,
 * so their results can be read on return; only frame rates and device errors need waiting. Since
 * the adapters belong to the running service, the scope has to outlive every use of them.
 */
#include "rtcservicescope.h"

#include "stream/rtc/rtccameracaptureadapter.h"
#include "stream/rtc/rtcplayeradapter.h"
#include "stream/rtc/rtcscreencaptureadapter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

namespace Test = VedraMediaSdk::Test;

namespace {

// Gives -1 when the text does not parse, the key is absent or the value is no integer, so a
// missing member never passes for a measured 0.
int member(const QString &json, const char *key)
{
    return QJsonDocument::fromJson(json.toUtf8()).object().value(QLatin1String(key)).toInt(-1);
}

} // namespace

class TestRtcStreamContext : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, when the local scope has
    // already been destroyed. A count other than 0 therefore means a capture or player outlived
    // its service.
    void cleanup()
    {
        QCOMPARE(Test::liveCaptures(), 0);
        QCOMPARE(Test::livePlayers(), 0);
    }

    void aFailedStartIsAnnouncedAndTriedAgain()
    {
        // With false the scope leaves the start to the test, which needs the first attempt to
        // fail.
        RtcServiceScope scope(false);
        StreamContextSignal *hub = StreamContextSignal::instance();
        QSignalSpy failed(hub, &StreamContextSignal::signal_initializeFailed);
        QSignalSpy succeeded(hub, &StreamContextSignal::signal_initializeSuccessed);
        const QString config = QStringLiteral(R"({"appId": "app1", "userId": "t1", "userName": "Teacher"})");

        Test::setInitialiseFails(true);
        RtcStreamContext::initialize(config);
        QCOMPARE(failed.count(), 1);
        // A failed start leaves a context object but no session, and the service does not count as
        // initialized. The same configuration must be able to start it afterwards.
        QVERIFY(scope.context());
        QVERIFY(!StreamContext::isInitialized());
        QVERIFY(!StreamSession::current());

        Test::setInitialiseFails(false);
        RtcStreamContext::initialize(config);
        QCOMPARE(succeeded.count(), 1);
        QVERIFY(StreamContext::isInitialized());
        QVERIFY(scope.session());
        QCOMPARE(Test::appId(), std::string("app1"));
        QCOMPARE(Test::userId(), std::string("t1"));
        QCOMPARE(Test::userName(), std::string("Teacher"));
        QVERIFY(QString::fromStdString(Test::logPath()).endsWith(QLatin1String("/vmlog/")));
        QVERIFY(StreamContext::supportsAction(QStringLiteral("downLostRate")));

        // A running service stays as it is.
        RtcStreamContext::initialize(config);
        QCOMPARE(succeeded.count(), 1);

        QSignalSpy ended(hub, &StreamContextSignal::signal_uninitialized);
        scope.context()->_uninitialize();
        QCOMPARE(ended.count(), 1);
        QVERIFY(!Test::isInitialised());
    }

    // The suffix comes from the flags in the type: 5 is 4 + 1 and gives 1, so the camera flag wins
    // over the 4 it also holds; 12 is 8 + 4 and gives 4; 2 has neither flag and is used as it is.
    void streamIds_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::newRow("camera flag") << 5 << QStringLiteral("u1_1");
        QTest::newRow("screen flag") << 12 << QStringLiteral("u1_4");
        QTest::newRow("other") << 2 << QStringLiteral("u1_2");
    }

    void streamIds()
    {
        QFETCH(int, type);
        QFETCH(QString, id);
        RtcServiceScope scope;
        QCOMPARE(StreamContext::makeStreamId(QStringLiteral("u1"), type), id);
        // This service plays by stream id, so it has no URL to offer for any of these types.
        QVERIFY(StreamContext::makePlayStreamUrl(QStringLiteral("u1"), type).isEmpty());
    }

    void aNewUserIdIsSwitchedInPlace()
    {
        RtcServiceScope scope;
        // False means the running service took the change itself, as the user id read back shows.
        // Another app id gives true, although the user id is the same as before.
        QVERIFY(!scope.context()->updateConfig(QStringLiteral(R"({"appId": "app1", "userId": "t2"})")));
        QCOMPARE(Test::userId(), std::string("t2"));
        QVERIFY(scope.context()->updateConfig(QStringLiteral(R"({"appId": "app2", "userId": "t2"})")));
    }

    void publishMessagesOfTheSession()
    {
        RtcServiceScope scope;
        QSignalSpy published(scope.session(), &RtcStreamSession::signal_streamPublished);
        QSignalSpy stopped(scope.session(), &RtcStreamSession::signal_streamStopped);
        scope.session()->onMessage(QStringLiteral(R"({"api":"rtc_resumePublishStream","streamUrl":"a_1"})"));
        scope.session()->onMessage(QStringLiteral(R"({"api":"rtc_stopPublishStream","streamUrl":"b_1"})"));
        // QSignalSpy::value(0) yields an empty entry when nothing was emitted, so a missing signal
        // ends as a failed comparison and not as an out-of-range access. No event loop runs in
        // between: onMessage has to emit before it returns.
        QCOMPARE(published.value(0).value(0).toString(), QStringLiteral("a_1"));
        QCOMPARE(stopped.value(0).value(0).toString(), QStringLiteral("b_1"));
    }

    void aPublishedStreamIsReceivedAtItsRate()
    {
        RtcServiceScope scope;
        RtcStreamContext *context = scope.context();
        StreamContextSignal *hub = StreamContextSignal::instance();
        QSignalSpy entered(scope.session(), &StreamSession::signal_enteredStreamRoom);
        emit scope.session()->signal_joinRoom(QStringLiteral("room1"));
        QCOMPARE(entered.value(0).value(0).toString(), QStringLiteral("room1"));

        auto *camera = static_cast<RtcCameraCaptureAdapter *>(StreamContext::createCameraCaptureAdapter());
        // Asking again returns the adapter that exists; there is one camera capture per service.
        QCOMPARE(StreamContext::createCameraCaptureAdapter(), camera);
        // Everything is configured before start(). The 400 and 15 set here are the bitrate and
        // frame rate expected from both ends below.
        camera->setDeviceId(QStringLiteral("camera-0"), QStringLiteral("microphone-0"));
        camera->setVideoEncodeParams(400, 15);
        camera->setPublishStream(QStringLiteral("t1_1"));
        camera->enableSendStream(true);
        camera->start();
        QVERIFY(Test::isPublished("t1_1"));
        QCOMPARE(StreamContext::getStreamDelay(QStringLiteral("t1_1")), 15);

        // The player receives the stream this same process publishes, so one stream yields both
        // the download and the upload figures.
        auto *player = static_cast<RtcPlayerAdapter *>(StreamContext::createPlayerAdapter());
        player->setStreamUrl(QStringLiteral("t1_1"), 3);
        player->playStream();

        QSignalSpy qualityChanged(hub, &StreamContextSignal::signal_streamQualityChanged);
        QSignalSpy qos(hub, &StreamContextSignal::signal_streamQosUpdated);
        // Once a second of frames went through, both ends count the rate.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The whole lambda is evaluated again on each try, with events processed in
                // between. Until a rate exists, member() may give -1, which is 16 away from 15 and
                // keeps the loop going; 14 to 16 ends it.
                context->_updateStreamQuality();
                const QString down = context->downQosByStream().value(QStringLiteral("t1_1"));
                const QString up = context->upQosByStream().value(QStringLiteral("t1_1"));
                return qAbs(member(down, "downFps") - 15) <= 1 && qAbs(member(up, "upFps") - 15) <= 1;
            }(),
            10000);
        const QString down = context->downQosByStream().value(QStringLiteral("t1_1"));
        const QString up = context->upQosByStream().value(QStringLiteral("t1_1"));
        QCOMPARE(member(down, "downBitrate"), 400);
        QCOMPARE(member(down, "downQuality"), 1);
        // Compares the raw text, as key order and spacing are part of what is expected here and
        // are lost once the JSON is parsed.
        QVERIFY(down.startsWith(QLatin1String("{\"downBitrate\": 400, \"downFps\": ")));
        QCOMPARE(member(up, "upBitrate"), 400);
        QVERIFY(up.startsWith(QLatin1String("{\"upBitrate\": 400, \"upFps\": ")));
        QCOMPARE(context->publishQuality(), 1);
        // The quality signal has to come once however many passes the loop above took, because it
        // reports a change of grade. The qos signal repeats.
        QCOMPARE(qualityChanged.count(), 1);
        QVERIFY(qos.count() >= 2);

        emit scope.session()->signal_leaveRoom(QStringLiteral("room1"));
        QVERIFY(context->streamRoomId().isEmpty());
    }

    // The worse of the two losses decides the grade: 0 gives 1, 1 and 3 give 2, 4 and 9 give 3, 10
    // gives 4. The rows sit at the edges of these ranges, and "0 and 3" and "9" have the audio as
    // the worse side.
    void lossGrades_data()
    {
        QTest::addColumn<uint>("videoLost");
        QTest::addColumn<uint>("audioLost");
        QTest::addColumn<int>("quality");
        QTest::newRow("none") << 0u << 0u << 1;
        QTest::newRow("0 and 3") << 0u << 3u << 2;
        QTest::newRow("1") << 1u << 0u << 2;
        QTest::newRow("4") << 4u << 2u << 3;
        QTest::newRow("9") << 2u << 9u << 3;
        QTest::newRow("10 and 2") << 10u << 2u << 4;
    }

    void lossGrades()
    {
        QFETCH(uint, videoLost);
        QFETCH(uint, audioLost);
        QFETCH(int, quality);
        RtcServiceScope scope;
        RtcStreamContext *context = scope.context();
        Test::publishRemote("r_1", 160, 120, 15, 100);
        // Both directions get the same losses but different jitter, 12 down and 7 up, so figures
        // taken from the wrong stream would show.
        Test::setNetwork("r_1", videoLost, audioLost, 12);
        Test::setNetwork("t1_1", videoLost, audioLost, 7);
        auto *player = static_cast<RtcPlayerAdapter *>(StreamContext::createPlayerAdapter());
        player->setStreamUrl(QStringLiteral("r_1"), 3);
        player->playStream();
        auto *camera = StreamContext::createCameraCaptureAdapter();
        camera->setPublishStream(QStringLiteral("t1_1"));
        camera->enableSendStream(true);
        camera->start();

        // One call is enough here: loss and jitter are set outright, unlike a frame rate, which
        // has to be counted over time.
        context->_updateStreamQuality();
        const QString down = context->downQosByStream().value(QStringLiteral("r_1"));
        QCOMPARE(member(down, "downQuality"), quality);
        QCOMPARE(member(down, "downLostRate"), int(qMax(videoLost, audioLost)));
        QCOMPARE(member(down, "downJitter"), 12);
        const QString up = context->upQosByStream().value(QStringLiteral("t1_1"));
        QCOMPARE(member(up, "upQuality"), quality);
        QCOMPARE(member(up, "upJitter"), 7);
        QCOMPARE(context->publishQuality(), quality);
    }

    void thirtyTwoPlayersAtMost()
    {
        RtcServiceScope scope;
        // QPointer turns null when its player is deleted, which lets the list be checked after the
        // service has deleted the players.
        QList<QPointer<PlayerAdapter>> players;
        for (int i = 0; i < RtcStreamContext::MaxPlayers; ++i) {
            players << StreamContext::createPlayerAdapter();
            QVERIFY(players.last());
        }
        QVERIFY(!StreamContext::createPlayerAdapter());
        // Deleting a player frees its slot, and the next one takes that slot instead of a new
        // number: index 5 is reused and the total is back at the maximum.
        delete players.at(5).data();
        auto *again = static_cast<RtcPlayerAdapter *>(StreamContext::createPlayerAdapter());
        QVERIFY(again);
        QCOMPARE(again->index(), 5);
        QCOMPARE(Test::livePlayers(), RtcStreamContext::MaxPlayers);

        // Every player follows the playback volume, and the service's end
        // deletes them all.
        StreamContext::setPlaybackVolume(30);
        scope.context()->_uninitialize();
        QCOMPARE(Test::livePlayers(), 0);
        QVERIFY(!players.first());
    }

    void volumeLevelsOfPlayersAndOneCapture()
    {
        RtcServiceScope scope;
        StreamContextSignal *hub = StreamContextSignal::instance();
        Test::publishRemote("r_1", 160, 120, 15, 100);
        Test::setStreamAudioLevel("r_1", 90);
        Test::setMicrophoneLevel(60);
        auto *player = StreamContext::createPlayerAdapter();
        player->setStreamUrl(QStringLiteral("r_1"), 3);
        player->playStream();
        StreamContext::createPlayerAdapter(); // not playing: no level
        CaptureAdapter *camera = StreamContext::createCameraCaptureAdapter();
        CaptureAdapter *screen = StreamContext::createScreenCaptureAdapter();
        // Both captures use the same microphone, yet just the camera may report its level, or one
        // voice would be announced twice.
        for (CaptureAdapter *capture : {camera, screen}) {
            capture->setDeviceId(QString(), QStringLiteral("microphone-0"));
            capture->start();
        }
        QSignalSpy levels(hub, &StreamContextSignal::signal_streamVolumedChanged);
        QSignalSpy cameraLevel(camera, &CaptureAdapter::signal_volumeIndicationChanged);
        QSignalSpy screenLevel(screen, &CaptureAdapter::signal_volumeIndicationChanged);

        scope.context()->_updateVolumeLevels();
        QCOMPARE(levels.count(), 1);
        const auto map = levels.at(0).at(0).value<StreamVolumeLevels>();
        // Raw levels are turned into steps: the stream's 90 becomes 4 here, and the microphone's
        // 60 becomes 3 below.
        QCOMPARE(map, (StreamVolumeLevels{{player, 4}}));
        QCOMPARE(cameraLevel.count(), 1);
        QCOMPARE(cameraLevel.at(0).at(0).toInt(), 3);
        QCOMPARE(screenLevel.count(), 0);
    }

    void aCameraThatFailedToOpenIsRestartedByTheNextTest()
    {
        RtcServiceScope scope;
        RtcStreamContext *context = scope.context();
        auto *camera = static_cast<RtcCameraCaptureAdapter *>(StreamContext::createCameraCaptureAdapter());
        // No device of this id is plugged in yet, so opening it fails after start() has returned.
        camera->setDeviceId(QStringLiteral("camera-usb"), QStringLiteral("microphone-0"));
        // Emitted on the library's thread; collected here on the GUI thread.
        QStringList errors;
        // As the connection's context object it makes the lambda run on this thread, so the list
        // needs no lock. It is declared after the list and so destroyed first, which ends the
        // connection while the list still exists.
        QObject receiver;
        connect(StreamContextSignal::instance(), &StreamContextSignal::signal_deviceError, &receiver,
                [&](int code, const QString &text) { errors << QString::number(code) + QLatin1Char(':') + text; });
        camera->start();
        QTRY_COMPARE(errors, QStringList{QStringLiteral("2:failed to open camera")});
        QTRY_VERIFY(context->isDeviceRetestPending());
        // The failure does not stop the capture. That is why plugging the device in is not enough
        // and the next test has to restart it.
        QVERIFY(!camera->isStopped());

        Test::plugDevice(VedraMediaSdk::DeviceCamera, "camera-usb", "USB Camera");
        const int starts = Test::captureStarts();
        QWidget preview;
        StreamContext::testInputDevices(QStringLiteral("microphone-0"), QStringLiteral("camera-usb"), &preview);
        QCOMPARE(Test::captureStarts(), starts + 1);
        QVERIFY(!context->isDeviceRetestPending());
        QCOMPARE(camera->testPreviewWidget(), &preview);
        // Without a failure in between the next test leaves the camera alone.
        StreamContext::testInputDevices(QStringLiteral("microphone-0"), QStringLiteral("camera-usb"), &preview);
        QCOMPARE(Test::captureStarts(), starts + 1);

        StreamContext::stopDeviceTest();
        QVERIFY(!camera->testPreviewWidget());
        // The test ran on the class camera, so no separate test capture was ever made.
        QVERIFY(!context->deviceTestCapture());
    }

    void aDeviceTestWithoutAClassCameraUsesItsOwnCapture()
    {
        RtcServiceScope scope;
        RtcStreamContext *context = scope.context();
        QWidget wide;
        // The capture size follows the shape of the preview: 400 by 200 is 2:1 and gets 640x360,
        // while the square widget further down gets 640x480. The widget must have its size before
        // the test starts.
        wide.resize(400, 200);
        StreamContext::testInputDevices(QStringLiteral("microphone-0"), QStringLiteral("camera-0"), &wide);
        RtcCameraCaptureAdapter *test = context->deviceTestCapture();
        QVERIFY(test);
        QVERIFY(!test->isStopped());
        QVERIFY(!test->isSendStreamEnabled());
        QCOMPARE(test->size(), QSize(640, 360));
        QCOMPARE(Test::liveCaptures(), 1);

        Test::setMicrophoneLevel(30);
        QCOMPARE(StreamContext::getCaptureSoundLevel(), 30);
        StreamContext::setMicrophoneMuted(true);
        QVERIFY(StreamContext::isMicrophoneMuted());
        // Empties the recorded calls, so that the comparison below sees nothing but what
        // startEchoTest does: it unmutes the local monitor.
        Test::takeCaptureCalls();
        QVERIFY(StreamContext::startEchoTest(true));
        QCOMPARE(Test::takeCaptureCalls(), std::vector<std::string>{"muteLocalMonitor:0"});

        // Both devices empty: the test capture stops and stays for later.
        StreamContext::testInputDevices(QString(), QString(), nullptr);
        QVERIFY(test->isStopped());
        QCOMPARE(context->deviceTestCapture(), test);
        QCOMPARE(Test::liveCaptures(), 0);
        // The echo test needs a running capture and is refused once that has stopped.
        QVERIFY(!StreamContext::startEchoTest(true));

        QWidget tall;
        tall.resize(300, 300);
        // The stopped capture is used again. With no microphone named it runs with video alone.
        StreamContext::testInputDevices(QString(), QStringLiteral("camera-0"), &tall);
        QCOMPARE(test->size(), QSize(640, 480));
        QVERIFY(!test->isAudioEnabled());
        StreamContext::stopDeviceTest();
        QVERIFY(test->isStopped());
    }
};

QTEST_MAIN(TestRtcStreamContext)
#include "tst_rtcstreamcontext.moc"
