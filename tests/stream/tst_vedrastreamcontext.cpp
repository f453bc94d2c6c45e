/*
 * Runs the behaviour of VedraStreamContext through a subclass whose service-specific overrides
 * give neutral answers, with the media library controlled and inspected through its Test
 * namespace. Before a test, the library state is reset, a session is made current and a fresh
 * context is built; afterwards the context goes first, then the session, and the library is
 * checked for leftover captures and callbacks. Tests act on the context or push events into the
 * library, then watch the session's signals, the StreamContextSignal hub or the library's own
 * state. Where a result arrives through the event loop, the test has to wait or poll for it
 * instead of reading it at once.
 */
#include "logcapture.h"

#include "platform/vedramedia/vedramediatest.h"
#include "stream/defaultstreamsession.h"
#include "stream/sdkbase/vedramediasdkholder.h"
#include "stream/sdkbase/vedrastreamcontext.h"
#include "stream/streamcontextsignal.h"

#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace Test = VedraMediaSdk::Test;

namespace {

// The common context with the service's own parts answered neutrally, so
// that what the two services share runs on its own.
class PlainVedraContext : public VedraStreamContext
{
    Q_OBJECT

public:
    // Raised by the _updateVolumeLevels override below, so a test can tell that a volume pass has
    // run without needing real sound levels.
    int volumePasses = 0;
    int qualityPasses = 0;

    bool updateConfig(const QString &) override { return false; }
    QString _makeStreamId(const QString &userId, int) const override { return userId; }
    QString _makePlayStreamUrl(const QString &, int) override { return QString(); }
    PlayerAdapter *_createPlayerAdapter() override { return nullptr; }
    CaptureAdapter *_createCameraCaptureAdapter() override { return nullptr; }
    CaptureAdapter *_createScreenCaptureAdapter() override { return nullptr; }
    void _testInputDevices(const QString &, const QString &, QWidget *) override {}
    int _getCaptureSoundLevel() override { return 0; }
    int _getStreamDelay(const QString &) override { return 0; }
    void _updateVolumeLevels() override { ++volumePasses; }
    void _updateStreamQuality() override { ++qualityPasses; }
};

} // namespace

// Qt Test pairs a slot ending in _data with the test of the same name and runs that test once per
// row.
class TestVedraStreamContext : public QObject
{
    Q_OBJECT

private:
    // Owned here. A test may empty it early, and the reset in cleanup() then does nothing.
    std::unique_ptr<PlainVedraContext> m_context;
    // A QPointer because the session can be deleted during a test, as the tear-down test expects.
    // It then turns null, and the delete in cleanup() has no effect.
    QPointer<DefaultStreamSession> m_session;

private slots:
    void initTestCase() { StreamContextSignal::registerMetaTypes(); }

    void init()
    {
        // The library is reset first so that devices, volumes and counters from the previous test
        // cannot leak in. The session is current before the context exists, since the room tests
        // listen for what the context reports through it.
        Test::reset();
        m_session = new DefaultStreamSession;
        StreamSession::setCurrent(m_session);
        m_context = std::make_unique<PlainVedraContext>();
    }

    void cleanup()
    {
        // The context ends while its session is still current. The two checks at the end hold for
        // whatever the test left behind, including a test that failed halfway.
        m_context.reset();
        StreamSession::setCurrent(nullptr);
        delete m_session;
        QCOMPARE(Test::liveCaptures(), 0);
        QVERIFY(!Test::hasDeviceStateCallback());
    }

    void volumeLevels_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("level");
        // The pairs sit on both sides of each step: 1 to 25 gives level 1, 26 to 50 gives 2, 51 to
        // 80 gives 3 and 81 upwards gives 4. Zero and below give 2, not the lowest level, so the
        // result does not rise steadily with the volume.
        const QList<QPair<int, int>> table{{-5, 2}, {0, 2},  {1, 1},  {25, 1}, {26, 2},
                                           {50, 2}, {51, 3}, {80, 3}, {81, 4}, {100, 4}};
        for (const auto &row : table) {
            QTest::addRow("%d", row.first) << row.first << row.second;
        }
    }

    void volumeLevels()
    {
        QFETCH(int, volume);
        QFETCH(int, level);
        QCOMPARE(VedraStreamContext::volumeLevel(volume), level);
    }

    void enteringAndLeavingTheRoom()
    {
        QSignalSpy entered(m_session.data(), &StreamSession::signal_enteredStreamRoom);
        QSignalSpy left(m_session.data(), &StreamSession::signal_leftStreamRoom);

        // Leaving without having entered must stay silent; the later count of 1 therefore belongs
        // to the real leave alone.
        m_context->onLeftRoom(QStringLiteral("r1"));
        QCOMPARE(left.count(), 0);

        m_context->onEnterRoom(QStringLiteral("r1"));
        QCOMPARE(entered.count(), 1);
        QCOMPARE(entered.at(0).at(0).toString(), QStringLiteral("r1"));
        QCOMPARE(QString::fromStdString(Test::confId()), QStringLiteral("r1"));
        QVERIFY(Test::hasDeviceStateCallback());
        QVERIFY(m_context->areRoomTimersRunning());
        // No device was plugged in by this test, so these ids are the ones the library offers
        // after a reset, collected on entry.
        QCOMPARE(m_context->_getCameraDevices().keys(), QStringList{QStringLiteral("camera-0")});
        QCOMPARE(m_context->_getDefaultSpeaker(), QStringLiteral("speaker-0"));
        QCOMPARE(m_context->_getCurrentSpeaker(), QStringLiteral("speaker-0"));
        QCOMPARE(QString::fromStdString(Test::currentSpeaker()), QStringLiteral("speaker-0"));

        // A second entry keeps the first room and answers with an empty id.
        m_context->onEnterRoom(QStringLiteral("r2"));
        QCOMPARE(entered.count(), 2);
        QCOMPARE(entered.at(1).at(0).toString(), QString());
        QCOMPARE(m_context->streamRoomId(), QStringLiteral("r1"));

        // Polling turns the event loop, without which no timer could fire. One counted pass is
        // enough, so the test does not depend on the interval.
        QTRY_VERIFY(m_context->volumePasses > 0);

        m_context->onLeftRoom(QStringLiteral("r1"));
        QCOMPARE(left.count(), 1);
        QVERIFY(!Test::hasDeviceStateCallback());
        QVERIFY(Test::confId().empty());
        QVERIFY(!m_context->areRoomTimersRunning());
        QVERIFY(m_context->streamRoomId().isEmpty());
    }

    void aSystemVolumeSetBeforeTheRoomIsAppliedOnEntry()
    {
        // With no room yet, 40 is kept as pending. The outside change then brings the library to
        // 10, and entry has to replace that 10 with the 40 and clear the pending value to 0, so
        // that a later entry does not apply it again.
        m_context->_setSystemVolume(40);
        QCOMPARE(m_context->pendingSpeakerVolume(), 40);
        Test::changeVolume(VedraMediaSdk::VolumeSpeaker, 10, false);
        QTRY_COMPARE(m_context->_getSystemVolume(), 10);

        m_context->onEnterRoom(QStringLiteral("r1"));
        QCOMPARE(m_context->_getSystemVolume(), 40);
        QCOMPARE(m_context->pendingSpeakerVolume(), 0);
        m_context->onLeftRoom(QStringLiteral("r1"));
    }

    void speakerChoice()
    {
        Test::plugDevice(VedraMediaSdk::DeviceSpeaker, "speaker-1", "Second");
        // The result is 1 for success and 0 for failure.
        QCOMPARE(m_context->_setCurrentSpeaker(QStringLiteral("speaker-1")), 1);
        QCOMPARE(QString::fromStdString(Test::currentSpeaker()), QStringLiteral("speaker-1"));
        // A speaker the library does not know fails but stays chosen.
        QCOMPARE(m_context->_setCurrentSpeaker(QStringLiteral("gone")), 0);
        QCOMPARE(m_context->_getCurrentSpeaker(), QStringLiteral("gone"));
        // Asking again for the id already held answers 1, although the first attempt with it
        // failed. An empty id is answered with 1 as well.
        QCOMPARE(m_context->_setCurrentSpeaker(QStringLiteral("gone")), 1);
        QCOMPARE(m_context->_setCurrentSpeaker(QString()), 1);
    }

    void muteSwitchesReadBeforeWriting()
    {
        QVERIFY(!m_context->_isSpeakerMuted());
        m_context->_setSpeakerMuted(true);
        QVERIFY(m_context->_isSpeakerMuted());
        QCOMPARE(m_context->_getSystemVolume(), 50); // the volume is kept
        // The speaker is muted at this point, so this shows that the application's mute is a
        // separate switch.
        QVERIFY(!m_context->_isAppAudioMuted());
        m_context->_setAppAudioMuted(true);
        QVERIFY(m_context->_isAppAudioMuted());
    }

    void hotPluggedDevicesReachTheHubOnTheGuiThread_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("camera") << int(VedraMediaSdk::DeviceCamera);
        QTest::newRow("microphone") << int(VedraMediaSdk::DeviceMicrophone);
        QTest::newRow("speaker") << int(VedraMediaSdk::DeviceSpeaker);
    }

    void hotPluggedDevicesReachTheHubOnTheGuiThread()
    {
        QFETCH(int, kind);
        m_context->onEnterRoom(QStringLiteral("r1"));
        QList<QThread *> threads;
        QSignalSpy changed(StreamContextSignal::instance(), &StreamContextSignal::signal_deviceChanged);
        // A direct connection runs the lambda in the emitting thread, so the list records where
        // the hub really emitted. A queued one would record the receiver's thread and prove
        // nothing.
        const auto connection = connect(
            StreamContextSignal::instance(), &StreamContextSignal::signal_deviceChanged, this,
            [&threads] { threads << QThread::currentThread(); }, Qt::DirectConnection);

        Test::plugDevice(kind, "added-1", "Plugged");
        // wait() succeeds on an emission made while it runs. The hub must therefore report later,
        // through the event loop, and not from inside plugDevice().
        QVERIFY(changed.wait());
        // The last argument is 1 for an arrival and 2 for a removal.
        QCOMPARE(changed.at(0), (QVariantList{kind, QStringLiteral("added-1"), 1}));
        Test::unplugDevice(kind, "added-1");
        QVERIFY(changed.wait());
        QCOMPARE(changed.at(1), (QVariantList{kind, QStringLiteral("added-1"), 2}));
        QCOMPARE(threads,
                 (QList<QThread *>{QCoreApplication::instance()->thread(), QCoreApplication::instance()->thread()}));
        // The receiver is the test object, which outlives this function, while the lambda refers
        // to the local list. The connection must end before that list does.
        disconnect(connection);
        m_context->onLeftRoom(QStringLiteral("r1"));
    }

    void aDeviceSignalWithoutChangeOnlyRefreshesTheList()
    {
        QSignalSpy changed(StreamContextSignal::instance(), &StreamContextSignal::signal_deviceChanged);
        // The handler is called directly, with no room entered. Its argument 0 stands for neither
        // arrival nor removal, yet the list is read again and grows from camera-0 to two entries.
        Test::plugDevice(VedraMediaSdk::DeviceCamera, "camera-1", "Second");
        m_context->onCameraDeviceChanged(0);
        QCOMPARE(m_context->_getCameraDevices().size(), 2);
        // An arrival that added nothing new reports nothing either.
        m_context->onCameraDeviceChanged(1);
        QCOMPARE(changed.count(), 0);
    }

    void outsideVolumeChangesReachTheHub_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("application") << int(VedraMediaSdk::VolumeApplication) << true
                                     << QStringList{QStringLiteral("app:true")};
        QTest::newRow("speaker") << int(VedraMediaSdk::VolumeSpeaker) << false
                                 << QStringList{QStringLiteral("speaker:false"), QStringLiteral("volume:30")};
        // A muted speaker reports its mute state alone. The row above, unmuted, expects the mute
        // state first and then the volume of 30.
        QTest::newRow("speaker muted") << int(VedraMediaSdk::VolumeSpeaker) << true
                                       << QStringList{QStringLiteral("speaker:true")};
        QTest::newRow("microphone") << int(VedraMediaSdk::VolumeMicrophone) << true
                                    << QStringList{QStringLiteral("mic:true")};
    }

    void outsideVolumeChangesReachTheHub()
    {
        QFETCH(int, kind);
        QFETCH(bool, muted);
        QFETCH(QStringList, expected);
        StreamContextSignal *hub = StreamContextSignal::instance();
        QStringList seen;
        // Declared after the list, so it is destroyed before it and takes the connections along
        // while the captured references are still valid.
        QObject receiver;
        const auto b = [](bool v) { return QString::fromLatin1(v ? "true" : "false"); };
        connect(hub, &StreamContextSignal::signal_applicationMuteChanged, &receiver,
                [&](bool m) { seen << QStringLiteral("app:") + b(m); });
        connect(hub, &StreamContextSignal::signal_speakerMuteChanged, &receiver,
                [&](bool m) { seen << QStringLiteral("speaker:") + b(m); });
        connect(hub, &StreamContextSignal::signal_microphoneMuteChanged, &receiver,
                [&](bool m) { seen << QStringLiteral("mic:") + b(m); });
        connect(hub, &StreamContextSignal::signal_speakerVolumeChanged, &receiver,
                [&](int v) { seen << QStringLiteral("volume:%1").arg(v); });

        m_context->onEnterRoom(QStringLiteral("r1"));
        Test::changeVolume(kind, 30, muted);
        QTRY_COMPARE(seen, expected);
        m_context->onLeftRoom(QStringLiteral("r1"));
    }

    void theSpeakerTestLoopsItsFileUntilStopped()
    {
        Test::plugDevice(VedraMediaSdk::DeviceSpeaker, "speaker-1", "Second");
        m_context->_testSpeaker(QStringLiteral("speaker-1"), QStringLiteral("/tmp/ding.wav"));
        QVERIFY(m_context->isSpeakerTestRunning());
        QCOMPARE(Test::liveCaptures(), 1);
        // Counts starts of the file, not running tests: it is 1 here and goes up with each repeat
        // in the loop below.
        QCOMPARE(Test::overlayStarts(), 1);
        QCOMPARE(QString::fromStdString(Test::currentSpeaker()), QStringLiteral("speaker-1"));

        // A second request while it plays changes the speaker only.
        m_context->_testSpeaker(QString(), QStringLiteral("/tmp/other.wav"));
        QCOMPARE(Test::liveCaptures(), 1);

        // Ending the one playing file must make the context start it again, taking the count from
        // 1 to 2 and then to 3. Two rounds show that the restart itself can be repeated.
        for (int round = 2; round <= 3; ++round) {
            QCOMPARE(Test::completeOverlayFiles(), 1);
            QTRY_COMPARE(Test::overlayStarts(), round);
        }

        // An empty path is the request to stop. The capture is gone afterwards, so there is no
        // overlay left to complete.
        m_context->_testSpeaker(QString(), QString());
        QVERIFY(!m_context->isSpeakerTestRunning());
        QCOMPARE(Test::liveCaptures(), 0);
        QCOMPARE(Test::completeOverlayFiles(), 0);

        // Stopping with no test running is harmless.
        m_context->stopTestSpeaker();
    }

    void theSpeakerTestPathMustEndBeforeTheVolume_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        const QString base = QStringLiteral("/tmp/");
        // The limit counts UTF-8 bytes. The base has 5, so 5 + 4114 = 4119 is accepted and 5 +
        // 4115 = 4120 is refused.
        QTest::newRow("4119 bytes") << base + QString(4114, QLatin1Char('a')) << true;
        QTest::newRow("4120 bytes") << base + QString(4115, QLatin1Char('a')) << false;
        // A two-byte character across the boundary counts with both bytes.
        QTest::newRow("multibyte 4120") << base + QString(4113, QLatin1Char('a')) + QChar(0x00e9) << false;
        QTest::newRow("multibyte 4119") << base + QString(4112, QLatin1Char('a')) + QChar(0x00e9) << true;
    }

    void theSpeakerTestPathMustEndBeforeTheVolume()
    {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        // Must exist before the call, whose refusal it has to catch.
        LogCapture log;
        m_context->_testSpeaker(QString(), path);
        QCOMPARE(m_context->isSpeakerTestRunning(), accepted);
        QCOMPARE(Test::overlayStarts(), accepted ? 1 : 0);
        QCOMPARE(log.countContaining(QStringLiteral("audio file path too long")), accepted ? 0 : 1);
        m_context->stopTestSpeaker();
    }

    void aCameraOpenErrorAsksForACameraRetest()
    {
        QVERIFY(!m_context->isDeviceRetestPending());
        // The flag is read straight after the emit, with no turn of the event loop, so the context
        // has to react synchronously. Code 3 leaves it alone and code 2 sets it.
        emit StreamContextSignal::instance()->signal_deviceError(3, QStringLiteral("failed to open microphone"));
        QVERIFY(!m_context->isDeviceRetestPending());
        emit StreamContextSignal::instance()->signal_deviceError(2, QStringLiteral("failed to open camera"));
        QVERIFY(m_context->isDeviceRetestPending());
    }

    void theCommonTearDownEndsContextAndSession()
    {
        // The library is acquired up front so that the later isInitialised() check shows the
        // tear-down giving it back, not a library that was never started.
        QVERIFY(VedraMediaSdkHolder::acquire());
        // A plain pointer, because _uninitialize() brings about the context's own deletion; a
        // smart pointer here would delete it a second time.
        auto *context = new PlainVedraContext;
        QPointer<PlainVedraContext> guard(context);
        StreamContext::setCurrent(context);
        StreamContext::setInitialized(true);
        QSignalSpy uninitialized(StreamContextSignal::instance(), &StreamContextSignal::signal_uninitialized);

        context->_uninitialize();
        QCOMPARE(uninitialized.count(), 1);
        QVERIFY(!StreamContext::isInitialized());
        QVERIFY(!StreamContext::current());
        QVERIFY(!StreamSession::current());
        QVERIFY(!Test::isInitialised());
        // Both objects are deleted later, from the event loop, which is why this is polled while
        // the checks above are immediate.
        QTRY_VERIFY(!guard && !m_session);
    }

    void aContextEndedInsideARoomUnregistersItsReceiver()
    {
        m_context->onEnterRoom(QStringLiteral("r1"));
        m_context->_testSpeaker(QString(), QStringLiteral("/tmp/ding.wav"));
        // Neither onLeftRoom() nor stopTestSpeaker() has been called, so the destructor alone has
        // to remove the callback and release the test's capture.
        m_context.reset();
        QVERIFY(!Test::hasDeviceStateCallback());
        QCOMPARE(Test::liveCaptures(), 0);
        // Events after the end reach nobody.
        Test::plugDevice(VedraMediaSdk::DeviceCamera, "camera-9", "Late");
        QCOMPARE(Test::completeOverlayFiles(), 0);
    }
};

// Creates a QCoreApplication, which supplies the event loop the waits need without requiring a
// display.
QTEST_GUILESS_MAIN(TestVedraStreamContext)
#include "tst_vedrastreamcontext.moc"
