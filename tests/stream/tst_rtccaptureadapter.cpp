/*
 * Checks the camera and screen capture adapters by the calls they make to the media library, which
 * the test library records as text such as a name, a colon and the arguments. Taking the recorded
 * calls also empties the record, so a check sees just what happened since the previous take. A
 * fresh service scope is built for each test and supplies the adapters. Calls made before start
 * are kept by the adapter and reach the library later, so the order of settings, start and send
 * switch is what most tests are about.
 */
#include "rtcservicescope.h"

#include "stream/rtc/rtccameracaptureadapter.h"
#include "stream/rtc/rtcscreencaptureadapter.h"

#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <algorithm>

namespace Test = VedraMediaSdk::Test;

namespace {

using Calls = std::vector<std::string>;

// Compares whole entries, so looking for "start" does not match a longer call that merely begins
// with it, and arguments have to be given in full.
bool has(const Calls &calls, const std::string &call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

bool hasPrefix(const Calls &calls, const std::string &prefix)
{
    // A call shorter than the prefix simply does not match, because compare clips the length to
    // the string.
    return std::any_of(calls.begin(), calls.end(),
                       [&](const std::string &call) { return call.compare(0, prefix.size(), prefix) == 0; });
}

} // namespace

class TestRtcCaptureAdapter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RtcServiceScope> m_scope;

    // The cast is unchecked and holds only while the scope's rtc service is the one that creates
    // adapters.
    RtcCameraCaptureAdapter *camera()
    {
        return static_cast<RtcCameraCaptureAdapter *>(StreamContext::createCameraCaptureAdapter());
    }
    // Repeated calls must give the same adapter: screenEncodeSizes sets the region through one
    // call and reads the result through the next.
    RtcScreenCaptureAdapter *screen()
    {
        return static_cast<RtcScreenCaptureAdapter *>(StreamContext::createScreenCaptureAdapter());
    }

private slots:
    void init() { m_scope = std::make_unique<RtcServiceScope>(); }

    void cleanup()
    {
        // The scope has to go first, since the count below shows that ending the service released
        // its captures.
        m_scope.reset();
        QCOMPARE(Test::liveCaptures(), 0);
    }

    void screenEncodeSizes_data()
    {
        QTest::addColumn<QSize>("region");
        QTest::addColumn<QSize>("encoded");
        // Heights up to 198, which is 180 plus a tenth, are encoded as they are. At 199 the
        // picture is scaled to a height of 180 and its width becomes 1000 * 180 / 199, about
        // 904.5, giving 904. Full hd gives 1920 * 180 / 1080 = 320.
        QTest::newRow("within the slack") << QSize(1000, 198) << QSize(1000, 198);
        QTest::newRow("just above") << QSize(1000, 199) << QSize(904, 180);
        QTest::newRow("full hd") << QSize(1920, 1080) << QSize(320, 180);
        QTest::newRow("small") << QSize(320, 190) << QSize(320, 190);
    }

    void screenEncodeSizes()
    {
        QFETCH(QSize, region);
        QFETCH(QSize, encoded);
        screen()->updateCaptureScreen(QPoint(0, 0), region);
        QCOMPARE(screen()->encodeSize(), encoded);
    }

    void theScreenCapturesOnlyWhilePublishing()
    {
        RtcScreenCaptureAdapter *adapter = screen();
        adapter->setSpeakerCapture(false, false); // no capture yet: nothing
        adapter->updateCaptureScreen(QPoint(10, 20), QSize(1920, 1080));
        QVERIFY(Test::takeCaptureCalls().empty());

        // The region set earlier is applied now, with its encoded size of 320 by 180. The capture
        // is only prepared; it does not run yet.
        adapter->start();
        Calls calls = Test::takeCaptureCalls();
        QVERIFY(has(calls, "setEncodeResolution:320,180,15"));
        QVERIFY(has(calls, "setScreenRegion:10,20,1920,1080,15"));
        QVERIFY(has(calls, "mixSpeakerSound:1,0"));
        // The screen region, not external frames, is what the capture takes.
        QVERIFY(has(calls, "setScreenCaptureOption:2"));
        QVERIFY(!has(calls, "setScreenCaptureOption:1"));
        QVERIFY(!has(calls, "start"));

        adapter->setPublishStream(QStringLiteral("t1_4"));
        // A url alone does not publish. The send switch is the last condition, and turning it on
        // both starts the capture and begins publishing.
        QVERIFY(!Test::isPublished("t1_4"));
        adapter->enableSendStream(true);
        calls = Test::takeCaptureCalls();
        QVERIFY(has(calls, "start"));
        QVERIFY(has(calls, "beginPublish"));
        QVERIFY(Test::isPublished("t1_4"));

        // A moved region applies at once; sending ends with the switch.
        adapter->updateCaptureScreen(QPoint(0, 0), QSize(800, 600));
        QVERIFY(has(Test::takeCaptureCalls(), "setScreenRegion:0,0,800,600,15"));
        adapter->enableSendStream(false);
        QVERIFY(!Test::isPublished("t1_4"));
        adapter->stop();
        QCOMPARE(Test::liveCaptures(), 0);
    }

    void deviceAndVideoChangesOnARunningCamera()
    {
        RtcCameraCaptureAdapter *adapter = camera();
        adapter->setDeviceId(QStringLiteral("camera-0"), QStringLiteral("microphone-0"));
        adapter->start();
        QVERIFY(has(Test::takeCaptureCalls(), "setCamera:camera-0"));

        // The second camera has to exist before it can be chosen.
        Test::plugDevice(VedraMediaSdk::DeviceCamera, "camera-1", "Second");
        adapter->setDeviceId(QStringLiteral("camera-1"), QStringLiteral("microphone-0"));
        Calls calls = Test::takeCaptureCalls();
        QVERIFY(has(calls, "setCamera:camera-1"));
        // The microphone id is the same as before, so the running microphone must not be set
        // again.
        QVERIFY(!hasPrefix(calls, "setMicrophone:"));

        adapter->enableVideo(false);
        // Compared as a whole list, so order and absence of further calls matter: mute first, then
        // release the camera by an empty id, then fall back to the small resolution.
        QCOMPARE(Test::takeCaptureCalls(), (Calls{"muteVideo:1", "setCamera:", "setCaptureResolution:240,180,15"}));
        adapter->enableVideo(true);
        // The chosen camera is remembered while video is off and comes back without another
        // setDeviceId.
        QVERIFY(has(Test::takeCaptureCalls(), "setCamera:camera-1"));
    }

    void publishUrlAndSendSwitch()
    {
        RtcCameraCaptureAdapter *adapter = camera();
        // Started and switched on, but an empty url counts as none, so nothing is published until
        // a real one is set.
        adapter->setPublishStream(QString());
        adapter->enableSendStream(true);
        adapter->start();
        QVERIFY(!has(Test::takeCaptureCalls(), "beginPublish"));

        adapter->setPublishStream(QStringLiteral("t1_1"));
        QVERIFY(Test::isPublished("t1_1"));
        // Removal acts only on the url being published; another one leaves the stream running.
        adapter->removePublishStream(QStringLiteral("other_1"));
        QVERIFY(Test::isPublished("t1_1"));
        adapter->removePublishStream(QStringLiteral("t1_1"));
        QVERIFY(!Test::isPublished("t1_1"));
        // No url is set at this point, and an empty one must still not pass as a match.
        QVERIFY(!adapter->isPublishStream(QString()));

        // The URL and the switch survive a stop and apply at the next start.
        adapter->setPublishStream(QStringLiteral("t1_1"));
        adapter->stop();
        QVERIFY(!Test::isPublished("t1_1"));
        adapter->start();
        QVERIFY(Test::isPublished("t1_1"));

        // The session's switch reaches the adapter.
        emit m_scope->session()->signal_enableSendStream(false);
        QVERIFY(!Test::isPublished("t1_1"));
    }

    void aPreviewSetDuringADeviceTestWaitsForItsEnd()
    {
        // The three widgets differ in size, so the recorded size tells which of them the preview
        // was given to.
        QWidget first;
        first.resize(100, 50);
        QWidget test;
        test.resize(200, 100);
        QWidget later;
        later.resize(300, 150);
        RtcCameraCaptureAdapter *adapter = camera();
        adapter->setPreviewFrame(&first);
        adapter->start();
        QVERIFY(has(Test::takeCaptureCalls(), "setPreviewWindow:1,0,0,100,50"));

        adapter->setTestPreviewFrame(&test);
        QVERIFY(has(Test::takeCaptureCalls(), "setPreviewWindow:1,0,0,200,100"));
        // During the device test the new preview is only remembered: no library call, and the test
        // widget stays current.
        adapter->setPreviewFrame(&later);
        QVERIFY(Test::takeCaptureCalls().empty());
        QCOMPARE(adapter->previewWidget(), &test);

        // A null test frame ends the device test. The preview goes to the widget set meanwhile,
        // not back to the first one.
        adapter->setTestPreviewFrame(nullptr);
        QVERIFY(has(Test::takeCaptureCalls(), "setPreviewWindow:1,0,0,300,150"));
        QCOMPARE(adapter->previewWidget(), &later);
    }

    void captureEventsBecomeDeviceErrorsUntilTheCaptureIsGone()
    {
        RtcCameraCaptureAdapter *adapter = camera();
        adapter->start();
        // Emitted on the library's thread; collected here on the GUI thread.
        QStringList errors;
        // As the connection's context object it makes the lambda run on this thread, so the list
        // needs no lock. Being declared after the list, it is destroyed first and takes the
        // connection with it.
        QObject receiver;
        connect(StreamContextSignal::instance(), &StreamContextSignal::signal_deviceError, &receiver,
                [&](int code, const QString &text) { errors << QString::number(code) + QLatin1Char(':') + text; });
        Test::raiseCaptureEvent(VedraMediaSdk::CaptureMicrophoneOpenFailed);
        // The error crosses threads, so the check has to run the event loop until it arrives.
        QTRY_COMPARE(errors, QStringList{QStringLiteral("3:failed to open microphone")});

        // Restarted captures get fresh receivers; stopped ones are released
        // with theirs, and the library calls neither afterwards.
        for (int round = 0; round < 3; ++round) {
            adapter->stop();
            adapter->start();
        }
        // Four starts and three stops leave one capture; more would mean that a stop had kept its
        // old one.
        QCOMPARE(Test::liveCaptures(), 1);
        adapter->stop();
        QCOMPARE(Test::liveCaptures(), 0);
        Test::raiseCaptureEvent(VedraMediaSdk::CaptureCameraOpenFailed);
        // Delivers anything still queued, so an error wrongly raised after the stop would be
        // counted below.
        QCoreApplication::processEvents();
        QCOMPARE(errors.size(), 1);
    }
};

QTEST_MAIN(TestRtcCaptureAdapter)
#include "tst_rtccaptureadapter.moc"
