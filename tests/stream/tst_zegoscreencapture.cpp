// The Zego screen share on our SDK stand-in: frames of the capture module or
// of a window snapshot provider reach the SDK only while it captures on the
// auxiliary channel; module errors restart the module a limited number of
// times and wait for an unlocked desktop; the encode size follows the screen
// and the capture size; an adapter that goes away while running leaves
// nothing behind that could call it.
#include "reportserverfixture.h"
#include "zegotestkit.h"

#include "model/notificationcenter.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "stream/zego/zegoexternalcapturefactory.h"
#include "stream/zego/zegoscreencaptureadapter.h"

#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace zegotest;

namespace {

// A window that keeps repainting, so a snapshot provider keeps producing.
class BusyWidget : public QWidget
{
public:
    BusyWidget()
    {
        resize(160, 120);
        connect(&timer, &QTimer::timeout, this, [this] { update(); });
        timer.start(20);
    }

protected:
    // Alternates the colour so that each paint differs from the one before: the first is red, the
    // second blue.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), (++frames % 2) ? Qt::red : Qt::blue); }

private:
    QTimer timer;
    int frames = 0;
};

} // namespace

// The report fixture and the recording IM session are made once for the run. The service is
// started anew for each test by init(), logged in to room "r1" of a one-to-one class, and ended by
// cleanup().
class TestZegoScreenCapture : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    // Keeps the messages sent to the class; init() empties the list, so a test counts only its
    // own.
    RecordingImSession *m_im = nullptr;
    ZegoStreamContext *m_context = nullptr;

    ZegoScreenCaptureAdapter *screen()
    {
        return dynamic_cast<ZegoScreenCaptureAdapter *>(StreamContext::createScreenCaptureAdapter());
    }

    // A screen share of a 640 x 360 region under the stream id "u1_6".
    ZegoScreenCaptureAdapter *prepared(bool sending)
    {
        // The adapter comes back stopped, and the caller decides when start() runs. With sending
        // false it then captures without publishing until enableSendStream(true) is called.
        ZegoScreenCaptureAdapter *adapter = screen();
        ScreenCaptureContent content;
        content.screenSize = QSize(640, 360);
        adapter->setCaptureContent(content);
        adapter->setCaptureSize(QSize(1280, 720));
        adapter->setVideoEncodeParams(800, 30);
        adapter->setPublishStream(QStringLiteral("u1_6"));
        adapter->enableSendStream(sending);
        return adapter;
    }

private slots:
    void initTestCase()
    {
        registerTypes();
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        m_im = new RecordingImSession;
        m_im->open(QString());
        StreamContext::setLocalUserId(QStringLiteral("u1"));
    }

    void init()
    {
        ZegoStandIn::reset();
        m_im->sent.clear();
        ClientContext::instance()->setClassMode(QStringLiteral("1vs1"));
        m_context = start();
        QVERIFY(m_context);
        QVERIFY(login(m_context, QStringLiteral("r1")));
    }

    // Qt Test runs this after a failed test as well, so the next init() does not meet a service
    // that still runs.
    void cleanup() { stop(); }

    void moduleFramesReachTheSdkOnlyWhileItCaptures()
    {
        // Two counters are compared here: frames the module delivered, which grow as soon as it
        // runs, and frames the SDK received, which may grow only while the share is published.
        ZegoScreenCaptureAdapter *adapter = prepared(false);
        adapter->start();
        QVERIFY(ZegoStandIn::screenCaptureRunning());
        // Not publishing: the SDK has no capture device for the channel.
        const int before = ZegoStandIn::screenFramesDelivered();
        QTRY_VERIFY(ZegoStandIn::screenFramesDelivered() >= before + 3);
        QCOMPARE(ZegoStandIn::externalFramesReceived(), 0);

        adapter->enableSendStream(true);
        // The share takes two channels: the picture goes out on channel 1, the sound on channel 0
        // under the same id with "audio_" in front.
        QCOMPARE(ZegoStandIn::publishedStream(1), std::string("u1_6"));
        QCOMPARE(ZegoStandIn::publishedStream(0), std::string("audio_u1_6"));
        QTRY_VERIFY(ZegoStandIn::externalFramesReceived() >= 3);

        // Stopped publishing: the SDK stops and releases the device.
        adapter->enableSendStream(false);
        ZegoStandIn::flush();
        QVERIFY(!ZegoStandIn::auxCaptureDeviceCapturing());
        const int received = ZegoStandIn::externalFramesReceived();
        const int delivered = ZegoStandIn::screenFramesDelivered();
        // Three more frames from the module prove that it still runs. Without them an unchanged
        // SDK count could just mean that no frame was made.
        QTRY_VERIFY(ZegoStandIn::screenFramesDelivered() >= delivered + 3);
        QCOMPARE(ZegoStandIn::externalFramesReceived(), received);
        // The audio stream is withdrawn from the class.
        QCOMPARE(m_im->withApi(QStringLiteral("zego_stopPublishStream")).size(), 1);
    }

    void publishingSwitchesTheCameraOutsideTheLargeClass()
    {
        ZegoScreenCaptureAdapter *adapter = prepared(true);
        // Drops the calls logged by init() and prepared(), so that the counts below cover start()
        // alone.
        ZegoStandIn::takeCalls();
        adapter->start();
        std::vector<std::string> calls = ZegoStandIn::takeCalls();
        // The audio stream is published on channel 0, so the camera goes off there for as long as
        // the share runs; stop() below switches it on again.
        QCOMPARE(countCalls(calls, "EnableCamera 0 0"), 1);
        QCOMPARE(countCalls(calls, "StartPublish2 audio_u1_6"), 1);
        // A member joining later hears of the audio stream.
        StreamSession::current()->userJoined(QStringLiteral("s2"), QStringLiteral("student"));
        const auto told = m_im->withApi(QStringLiteral("zego_publishStream"));
        QVERIFY(!told.isEmpty());
        // The last message is the one for the newcomer; the list can also hold the announcement
        // made to the class when the stream was published.
        QCOMPARE(told.constLast().target, QStringLiteral("s2"));
        QCOMPARE(parsedJsonObject(told.constLast().message).value("streamId").toString(), QStringLiteral("audio_u1_6"));
        adapter->stop();
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "EnableCamera 1 0"), 1);
    }

    void largeClassPublishesNoAudioStream()
    {
        // init() has already started the service with the default configuration, so it is ended
        // and started again with a push address.
        stop();
        ZegoStandIn::reset();
        m_context = start(config(signature(), 0, true, QStringLiteral("rtmp://push.example/live")));
        QVERIFY(m_context);
        QVERIFY(login(m_context, QStringLiteral("r1")));
        ZegoScreenCaptureAdapter *adapter = prepared(true);
        ZegoStandIn::takeCalls();
        adapter->start();
        const std::vector<std::string> calls = ZegoStandIn::takeCalls();
        QCOMPARE(countCalls(calls, "EnableCamera"), 0);
        QCOMPARE(countCalls(calls, "StartPublish2 audio_"), 0);
        // The target is the configured push address, a slash and the stream id.
        QCOMPARE(ZegoStandIn::customPublishTarget(1), std::string("rtmp://push.example/live/u1_6"));
    }

    void errorsRestartTheModuleFiveTimes()
    {
        ZegoScreenCaptureAdapter *adapter = prepared(false);
        adapter->start();
        QCOMPARE(ZegoStandIn::screenCaptureStarts(), 1);
        // One error more than the limit. Five of them lead to a restart, so the module is started
        // 1 + 5 = 6 times in all.
        for (int i = 0; i < 6; ++i) {
            ZegoStandIn::raiseScreenCaptureError(4);
        }
        // Errors reach the adapter with a delay. Waiting for the recorded error first keeps the
        // next check from passing on a 0 read before a restart was pending.
        QTRY_COMPARE(adapter->lastError(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(adapter->pendingRestarts(), 0, 5000);
        QCOMPARE(adapter->restarts(), 5);
        QCOMPARE(ZegoStandIn::screenCaptureStarts(), 6);
        QCOMPARE(ZegoScreenCaptureAdapter::errorText(4), QStringLiteral("CaptureErrorCaptureFunctionFailed"));
        // A code without a name of its own gives a fixed text.
        QCOMPARE(ZegoScreenCaptureAdapter::errorText(9), QStringLiteral("Unknown"));
    }

    void lockedDesktopWaitsForTheUnlock()
    {
        ZegoScreenCaptureAdapter *adapter = prepared(false);
        adapter->start();
        emit NotificationCenter::instance()->signal_lockDesktop();
        ZegoStandIn::raiseScreenCaptureError(1);
        QTRY_COMPARE(adapter->lastError(), 1);
        // The pending restart runs out while the desktop is locked and starts nothing, so the
        // count of starts stays at 1. The error stays recorded, and it is what makes the unlock
        // start the module.
        QTRY_COMPARE_WITH_TIMEOUT(adapter->pendingRestarts(), 0, 5000);
        QCOMPARE(ZegoStandIn::screenCaptureStarts(), 1);
        emit NotificationCenter::instance()->signal_unlockDesktop();
        // Checked without waiting: the module starts while the unlock signal is being emitted, and
        // the recorded error is cleared with it.
        QCOMPARE(ZegoStandIn::screenCaptureStarts(), 2);
        QCOMPARE(adapter->lastError(), 0);
        // Without a recorded error an unlock changes nothing.
        emit NotificationCenter::instance()->signal_unlockDesktop();
        QCOMPARE(ZegoStandIn::screenCaptureStarts(), 2);
    }

    void providerReplacesTheModuleWhileRunning()
    {
        BusyWidget window;
        window.show();
        // A window that is not yet exposed gets no paint events, so the provider would have
        // nothing new to show.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowSnapShotProvider provider;
        provider.setSourceWidget(&window);

        ZegoScreenCaptureAdapter *adapter = prepared(true);
        adapter->start();
        QVERIFY(ZegoStandIn::screenCaptureRunning());
        // The source changes hands within the call: the module is stopped and the provider
        // started, while the share itself goes on.
        adapter->setExternalScreenProvider(&provider);
        QVERIFY(!ZegoStandIn::screenCaptureRunning());
        QVERIFY(provider.isRunning());
        // Read after the module has stopped, so the frames that follow come from the provider.
        const int received = ZegoStandIn::externalFramesReceived();
        QTRY_VERIFY_WITH_TIMEOUT(ZegoStandIn::externalFramesReceived() >= received + 2, 10000);

        adapter->setExternalScreenProvider(nullptr);
        QVERIFY(!provider.isRunning());
        QVERIFY(ZegoStandIn::screenCaptureRunning());
        adapter->stop();
        QVERIFY(!ZegoStandIn::screenCaptureRunning());
    }

    void encodeSizes_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("capture");
        QTest::addColumn<QSize>("encoded");
        // The limit is 1.1 times the capture height, here 792. A height of 1440 is above it, so
        // the height becomes 720 and the width 2560 x 720 / 1440 = 1280.
        QTest::newRow("scaled to the capture height") << QSize(2560, 1440) << QSize(1280, 720) << QSize(1280, 720);
        QTest::newRow("within 1.1 times") << QSize(1366, 768) << QSize(1280, 720) << QSize(1366, 768);
        // 720 x 1.1 = 792: a height of 792 stays, 794 (below 1.2 times) is scaled.
        QTest::newRow("at 1.1 times") << QSize(1408, 792) << QSize(1280, 720) << QSize(1408, 792);
        // 1410 x 720 / 794 is about 1278.6, which is cut to the even number 1278.
        QTest::newRow("just above 1.1 times") << QSize(1410, 794) << QSize(1280, 720) << QSize(1278, 720);
        // 767 is below the limit of 792, so nothing is scaled; each odd side just loses one pixel.
        QTest::newRow("odd sides") << QSize(1365, 767) << QSize(1280, 720) << QSize(1364, 766);
        QTest::newRow("zero capture size") << QSize(1920, 1080) << QSize(0, 0) << QSize(0, 0);
        QTest::newRow("no capture size") << QSize(1920, 1080) << QSize() << QSize(0, 0);
    }

    void encodeSizes()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, capture);
        QFETCH(QSize, encoded);
        ZegoScreenCaptureAdapter *adapter = this->screen();
        // QSize() is invalid while QSize(0, 0) is valid, so the last row leaves the capture size
        // unset and the row before it sets it to zero.
        if (capture.isValid()) {
            adapter->setCaptureSize(capture);
        }
        QCOMPARE(adapter->encodeSize(screen), encoded);
        adapter->updateCaptureScreen(QPoint(0, 0), screen);
        QCOMPARE(ZegoStandIn::encodeResolution(1), std::make_pair(encoded.width(), encoded.height()));
        // The same region again changes nothing.
        ZegoStandIn::takeCalls();
        adapter->updateCaptureScreen(QPoint(0, 0), screen);
        QVERIFY(ZegoStandIn::takeCalls().empty());
    }

    void runningAdapterDestroyedLeavesNothingBehind()
    {
        QPointer<ZegoScreenCaptureAdapter> adapter = prepared(true);
        adapter->start();
        QTRY_VERIFY(ZegoStandIn::externalFramesReceived() >= 1);
        // There is no stop() before this: the destructor alone has to stop the module and end the
        // publishing. cleanup() then ends a service whose screen adapter is already gone.
        delete adapter.data();
        QVERIFY(!ZegoStandIn::screenCaptureRunning());
        QCOMPARE(ZegoStandIn::publishedStream(1), std::string());
        ZegoStandIn::flush();
        QVERIFY(!ZegoStandIn::auxCaptureDeviceCapturing());
        // The module is gone: an error of the machine reaches nobody.
        ZegoStandIn::raiseScreenCaptureError(1);
        QVERIFY(!ZegoStandIn::screenCaptureRunning());
    }

    void endingTheServiceStopsTheShareBeforeTheSdk()
    {
        ZegoScreenCaptureAdapter *adapter = prepared(true);
        adapter->start();
        QTRY_VERIFY(ZegoStandIn::externalFramesReceived() >= 1);
        // Emptied after the start, so the stop found below belongs to the end of the service.
        ZegoStandIn::takeCalls();
        m_context->_uninitialize();
        const std::vector<std::string> calls = ZegoStandIn::takeCalls();
        const auto stopCapture = std::find(calls.begin(), calls.end(), "zego_screencapture_stop_capture");
        const auto uninit = std::find(calls.begin(), calls.end(), "UninitSDK");
        QVERIFY(stopCapture != calls.end());
        // The log keeps the order of the calls, so a smaller position means an earlier call.
        QVERIFY(stopCapture < uninit);
        QVERIFY(!ZegoStandIn::screenCaptureRunning());
    }
};

// Painting and exposing widgets needs a QApplication, which the guiless main does not make.
QTEST_MAIN(TestZegoScreenCapture)
#include "tst_zegoscreencapture.moc"
