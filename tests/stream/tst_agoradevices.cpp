// The Agora service's devices on our engine stand-in: lists, speaker choice,
// volumes both ways, the device tests and the engine's device events.
#include "agoratestfixture.h"

#include "stream/agora/agoracameracaptureadapter.h"
#include "stream/streamcontextsignal.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace agoratest;
using agora::rtc::MEDIA_DEVICE_TYPE;

class TestAgoraDevices : public QObject
{
    Q_OBJECT

private:
    // Set by init() before each test function and data row. It serves both as the object under
    // test and, in some tests, as the direct receiver of engine callbacks.
    AgoraStreamContext *m_context = nullptr;

private slots:
    void init()
    {
        m_context = start();
        QVERIFY(m_context);
        // The engine-side camera id has no prefix; the tests expect the context to add and remove
        // it.
        engine()->setDevices(agora::rtc::VIDEO_CAPTURE_DEVICE, {{QStringLiteral("camA"), QStringLiteral("Camera A")}});
        engine()->setDevices(agora::rtc::AUDIO_RECORDING_DEVICE, {{QStringLiteral("micA"), QStringLiteral("Mic A")}});
        engine()->setDevices(agora::rtc::AUDIO_PLAYOUT_DEVICE, {{QStringLiteral("spkA"), QStringLiteral("Speaker A")},
                                                                {QStringLiteral("spkB"), QStringLiteral("Speaker B")}});
    }
    void cleanup() { stop(); }

    void listsCarryTheCameraPrefix()
    {
        // Cameras alone get the "@device:pnp:" prefix. Microphone and speaker ids pass through
        // unchanged, so code handling ids must know which kind it holds.
        QCOMPARE(m_context->_getCameraDevices(), StreamDeviceMap({{"@device:pnp:camA", "Camera A"}}));
        QCOMPARE(m_context->_getMicDevices(), StreamDeviceMap({{"micA", "Mic A"}}));
        QCOMPARE(m_context->_getAudioPlayerDevices().keys(), QStringList({"spkA", "spkB"}));

        // Without device managers the queries still return: lists are empty, a mute reads as
        // false, and the volume is -1, which cannot be confused with a real volume of 0.
        agora::standin::setDeviceManagersAvailable(false);
        QVERIFY(m_context->_getCameraDevices().isEmpty());
        QVERIFY(m_context->_getMicDevices().isEmpty());
        QCOMPARE(m_context->_getSystemVolume(), -1);
        QVERIFY(!m_context->_isSpeakerMuted());
    }

    void theCameraPrefixIsStrippedForTheEngine_data()
    {
        // The prefix is matched case-sensitively and at most removed. "@DEVICE:pnp:camC" therefore
        // reaches the engine whole, and so does an id without a prefix.
        QTest::addColumn<QString>("cameraId");
        QTest::addColumn<QString>("engineId");
        QTest::newRow("prefixed") << QStringLiteral("@device:pnp:camA") << QStringLiteral("camA");
        QTest::newRow("plain") << QStringLiteral("camB") << QStringLiteral("camB");
        QTest::newRow("prefix in another case")
            << QStringLiteral("@DEVICE:pnp:camC") << QStringLiteral("@DEVICE:pnp:camC");
    }
    void theCameraPrefixIsStrippedForTheEngine()
    {
        QFETCH(QString, cameraId);
        QFETCH(QString, engineId);
        CaptureAdapter *camera = m_context->_createCameraCaptureAdapter();
        camera->setDeviceId(cameraId, QStringLiteral("micA"));
        QCOMPARE(engine()->selectedDevice(agora::rtc::VIDEO_CAPTURE_DEVICE), engineId);
        QCOMPARE(engine()->selectedDevice(agora::rtc::AUDIO_RECORDING_DEVICE), QStringLiteral("micA"));

        // The device test is a second way to the engine and must strip the prefix as well. The
        // microphone id is empty, so this call concerns the camera.
        m_context->_testInputDevices(QString(), cameraId, nullptr);
        QCOMPARE(engine()->selectedDevice(agora::rtc::VIDEO_CAPTURE_DEVICE), engineId);
    }

    void theSpeakerChoice()
    {
        // Engine set-up picked the system's playback device.
        QCOMPARE(m_context->_getCurrentSpeaker(), QStringLiteral("spkA"));
        QCOMPARE(engine()->selectedDevice(agora::rtc::AUDIO_PLAYOUT_DEVICE), QStringLiteral("spkA"));
        int mark = engine()->calls().size();
        // Choosing the speaker already in use reports success, 1, without touching the engine.
        QCOMPARE(m_context->_setCurrentSpeaker(QStringLiteral("spkA")), 1);
        QVERIFY(callsSince(mark).isEmpty());
        QCOMPARE(m_context->_setCurrentSpeaker(QStringLiteral("spkB")), 1);
        QCOMPARE(engine()->selectedDevice(agora::rtc::AUDIO_PLAYOUT_DEVICE), QStringLiteral("spkB"));
        // A refused choice is still remembered.
        agora::standin::setResult("setPlaybackDevice", -3);
        // The result is 0 for the refused device, but _getCurrentSpeaker() returns it all the
        // same. A caller has to look at the result to learn whether the engine took the choice.
        QCOMPARE(m_context->_setCurrentSpeaker(QStringLiteral("spkC")), 0);
        QCOMPARE(m_context->_getCurrentSpeaker(), QStringLiteral("spkC"));
    }

    void volumeScaling_data()
    {
        // The rows fit volume * 254 / 100 cut to a whole number: 50 gives 127, and 1 gives 2.54,
        // so 2.
        QTest::addColumn<int>("systemVolume");
        QTest::addColumn<int>("engineVolume");
        QTest::newRow("full") << 100 << 254;
        QTest::newRow("half") << 50 << 127;
        QTest::newRow("one") << 1 << 2;
    }
    void volumeScaling()
    {
        QFETCH(int, systemVolume);
        QFETCH(int, engineVolume);
        const int mark = engine()->calls().size();
        m_context->_setSystemVolume(systemVolume);
        // One volume change makes two engine calls with the same scaled value, the output volume
        // parameter first and the playback device second.
        QCOMPARE(callsSince(mark), QStringList({QStringLiteral("setInt che.audio.output.volume %1").arg(engineVolume),
                                                QStringLiteral("setPlaybackDeviceVolume %1").arg(engineVolume)}));
    }

    void volumeReading_data()
    {
        // Reading fits volume * 100 / 255 cut down: 254 gives 99.6, so 99, and 2 gives 0.78, so 0.
        // The scale differs from the one for writing, so 100 is sent as 254 and reads back as 99.
        QTest::addColumn<int>("engineVolume");
        QTest::addColumn<int>("systemVolume");
        QTest::addColumn<int>("eventVolume");
        QTest::newRow("255") << 255 << 100 << 100;
        QTest::newRow("254") << 254 << 99 << 99;
        QTest::newRow("128") << 128 << 50 << 50;
        QTest::newRow("2") << 2 << 0 << 0;
    }
    void volumeReading()
    {
        QFETCH(int, engineVolume);
        QFETCH(int, systemVolume);
        QFETCH(int, eventVolume);
        engine()->setPlaybackVolume(engineVolume);
        QCOMPARE(m_context->_getSystemVolume(), systemVolume);
        // A failing engine read is reported as -1 and not as the last known volume.
        agora::standin::setResult("getPlaybackDeviceVolume", -1);
        QCOMPARE(m_context->_getSystemVolume(), -1);

        QSignalSpy mute(StreamContextSignal::instance(), &StreamContextSignal::signal_speakerMuteChanged);
        QSignalSpy volume(StreamContextSignal::instance(), &StreamContextSignal::signal_speakerVolumeChanged);
        // The engine's volume read is still set to fail here, so the expected figure has to come
        // from the event itself. The event is raised on the engine and arrives later, hence the
        // wait.
        engine()->raiseAudioDeviceVolumeChanged(agora::rtc::AUDIO_PLAYOUT_DEVICE, engineVolume, true);
        QVERIFY(volume.wait(5000));
        QCOMPARE(volume.at(0).at(0).toInt(), eventVolume);
        // Checked without a wait of its own, so the mute signal must be delivered no later than
        // the volume signal. One engine event gives both.
        QCOMPARE(mute.count(), 1);
        QCOMPARE(mute.at(0).at(0).toBool(), true);
    }

    void otherVolumeEventsGiveTheirMutes()
    {
        QSignalSpy mic(StreamContextSignal::instance(), &StreamContextSignal::signal_microphoneMuteChanged);
        QSignalSpy app(StreamContextSignal::instance(), &StreamContextSignal::signal_applicationMuteChanged);
        QSignalSpy volume(StreamContextSignal::instance(), &StreamContextSignal::signal_speakerVolumeChanged);
        // These calls go straight to the context's handler, so the signals can be counted without
        // waiting.
        m_context->onAudioDeviceVolumeChanged(agora::rtc::AUDIO_RECORDING_DEVICE, 10, true);
        m_context->onAudioDeviceVolumeChanged(agora::rtc::AUDIO_APPLICATION_PLAYOUT_DEVICE, 10, false);
        // A camera type has no volume: the event adds to none of the three signals, which is why
        // the counts for microphone and application stay at 1.
        m_context->onAudioDeviceVolumeChanged(agora::rtc::VIDEO_CAPTURE_DEVICE, 10, true);
        QCOMPARE(mic.count(), 1);
        QCOMPARE(app.count(), 1);
        QCOMPARE(app.at(0).at(0).toBool(), false);
        QCOMPARE(volume.count(), 0);
    }

    void mutesGoThroughTheManagers()
    {
        m_context->_setSpeakerMuted(true);
        QVERIFY(m_context->_isSpeakerMuted());
        m_context->_setMicrophoneMuted(true);
        QVERIFY(m_context->_isMicrophoneMuted());
        m_context->_setAppAudioMuted(true);
        QVERIFY(m_context->_isAppAudioMuted());
        // The application was just muted, yet a failing query reads as not muted. A false result
        // can thus also mean that the state could not be read.
        agora::standin::setResult("getApplicationMute", -1);
        QVERIFY(!m_context->_isAppAudioMuted());
    }

    void deviceEvents_data()
    {
        // Inputs are the engine's numbers, outputs the application's. The unplugged camera goes in
        // as type 3, id "c", state 8 and comes out as type 1, the prefixed id and state 2. Types
        // without a counterpart, here -1 and 4, become 0.
        QTest::addColumn<int>("engineType");
        QTest::addColumn<QString>("engineId");
        QTest::addColumn<int>("engineState");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("state");
        QTest::newRow("speaker active") << 0 << QStringLiteral("s") << 1 << 3 << QStringLiteral("s") << 1;
        QTest::newRow("microphone disabled") << 1 << QStringLiteral("m") << 2 << 2 << QStringLiteral("m") << 3;
        QTest::newRow("camera unplugged") << 3 << QStringLiteral("c") << 8 << 1 << QStringLiteral("@device:pnp:c") << 2;
        // The state is a set of bits: 8 | 4 | 1 is 13. Bit 1 is tested before the others, so the
        // result is 1 and not the 2 that bit 8 gives alone.
        QTest::newRow("bit 1 wins") << 3 << QStringLiteral("c") << (8 | 4 | 1) << 1 << QStringLiteral("@device:pnp:c")
                                    << 1;
        QTest::newRow("not present") << 1 << QStringLiteral("m") << 4 << 2 << QStringLiteral("m") << 4;
        // This device id leads to state 5, although the engine state is 0, which gives 0 in the
        // "unknown" row.
        QTest::newRow("general device") << -1 << QStringLiteral("General-device-guid") << 0 << 0
                                        << QStringLiteral("General-device-guid") << 5;
        QTest::newRow("unknown") << 4 << QStringLiteral("x") << 0 << 0 << QStringLiteral("x") << 0;
    }
    void deviceEvents()
    {
        QFETCH(int, engineType);
        QFETCH(QString, engineId);
        QFETCH(int, engineState);
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(int, state);
        // The spy has to exist before the event is raised, or the signal could be missed.
        QSignalSpy changed(StreamContextSignal::instance(), &StreamContextSignal::signal_deviceChanged);
        engine()->raiseDeviceStateChanged(MEDIA_DEVICE_TYPE(engineType), engineId, engineState);
        QVERIFY(changed.wait(5000));
        QCOMPARE(changed.at(0).at(0).toInt(), type);
        QCOMPARE(changed.at(0).at(1).toString(), id);
        QCOMPARE(changed.at(0).at(2).toInt(), state);
    }

    void theEchoTestIsRefusedWhileJoined()
    {
        QVERIFY(m_context->_startEchoTest(true));
        QVERIFY(m_context->_startEchoTest(false));
        // Stopping succeeds once per started test; with none running it reports failure.
        QVERIFY(!m_context->_startEchoTest(false)); // none running
        agora::standin::setResult("startEchoTest", -7);
        QVERIFY(!m_context->_startEchoTest(true));
        // Restores the engine's success result, so the refusal below can only stem from the
        // channel. The log check confirms that the engine is not even asked.
        agora::standin::setResult("startEchoTest", 0);

        QVERIFY(join(m_context));
        const int mark = engine()->calls().size();
        QVERIFY(!m_context->_startEchoTest(true));
        QVERIFY(!callsSince(mark).contains(QStringLiteral("startEchoTest")));
    }

    void testsAreOnlyOfferedOutsideTheChannel()
    {
        QVERIFY(m_context->_supportsDeviceTest(QStringLiteral("speakerListen")));
        QVERIFY(m_context->_supportsDeviceTest(QStringLiteral("camera")));
        // Test names are compared case-sensitively.
        QVERIFY(!m_context->_supportsDeviceTest(QStringLiteral("Camera")));
        QVERIFY(m_context->_canTestSpeaker());
        // The long delay keeps the join pending for the rest of the test, so the joining state can
        // be examined without a race.
        engine()->setJoinDelay(60000);
        m_context->enterRoom(QStringLiteral("room"));
        QVERIFY(m_context->isChannelJoining());
        QVERIFY(!m_context->_canTestSpeaker());
        // _supportsDeviceTest() tells whether a kind of test exists and ignores the channel.
        // _canTestSpeaker() tells whether it may run now, and turns false as soon as joining
        // begins.
        QVERIFY(m_context->_supportsDeviceTest(QStringLiteral("speakerListen")));
        // Tests asked for while joining do nothing.
        const int mark = engine()->calls().size();
        m_context->_testSpeaker(QStringLiteral("spkA"), QStringLiteral("a.wav"));
        m_context->_testInputDevices(QStringLiteral("micA"), QStringLiteral("camA"), nullptr);
        QVERIFY(callsSince(mark).isEmpty());
    }

    void inputTestsOutsideTheChannel()
    {
        QWidget preview;
        QWidget other;
        QCOMPARE(m_context->_getCurrentSpeaker(), QStringLiteral("spkA"));
        int mark = engine()->calls().size();
        // The camera test comes first, then the microphone's, and in each the device is selected
        // before its test starts. The preview's window id goes to the engine with the camera test.
        m_context->_testInputDevices(QStringLiteral("micA"), QStringLiteral("@device:pnp:camA"), &preview);
        const QString window = QString::number(quintptr(preview.winId()));
        QCOMPARE(
            callsSince(mark),
            QStringList({QStringLiteral("setVideoDevice camA"), QStringLiteral("startVideoDeviceTest ") + window,
                         QStringLiteral("setRecordingDevice micA"), QStringLiteral("startRecordingDeviceTest 500")}));
        // The same camera again: no restart, the new widget is ignored.
        mark = engine()->calls().size();
        // Ids are compared with those of the running tests, and nothing is restarted when both
        // match.
        m_context->_testInputDevices(QStringLiteral("micA"), QStringLiteral("@device:pnp:camA"), &other);
        QVERIFY(callsSince(mark).isEmpty());

        // A speaker test beside it; stopping the microphone restarts the speaker's.
        m_context->_testSpeaker(QStringLiteral("spkB"), QStringLiteral("/tmp/a b.wav"));
        QCOMPARE(engine()->selectedDevice(agora::rtc::AUDIO_PLAYOUT_DEVICE), QStringLiteral("spkB"));
        mark = engine()->calls().size();
        // Empty ids stop the two input tests. The speaker test that was started before must
        // survive this, so it is started again with its file path, space included.
        m_context->_testInputDevices(QString(), QString(), nullptr);
        QCOMPARE(callsSince(mark),
                 QStringList({QStringLiteral("stopVideoDeviceTest"), QStringLiteral("stopRecordingDeviceTest"),
                              QStringLiteral("startPlaybackDeviceTest /tmp/a b.wav")}));
        // The test's speaker is not the chosen one.
        QCOMPARE(m_context->_getCurrentSpeaker(), QStringLiteral("spkA"));

        mark = engine()->calls().size();
        m_context->_stopDeviceTest();
        // The input tests have already ended, so just the speaker test is left to stop.
        QCOMPARE(callsSince(mark), QStringList({QStringLiteral("stopPlaybackDeviceTest")}));
        mark = engine()->calls().size();
        m_context->_stopDeviceTest();
        QVERIFY(callsSince(mark).isEmpty()); // every test id was cleared
    }

    void aCameraTestInTheChannelShowsTheLocalVideo()
    {
        auto *camera = static_cast<AgoraCameraCaptureAdapter *>(m_context->_createCameraCaptureAdapter());
        QWidget classFrame;
        QWidget testFrame;
        // This frame is set first so that the end of the test can show it being restored.
        camera->setPreviewFrame(&classFrame);
        camera->setDeviceId(QStringLiteral("@device:pnp:camA"), QStringLiteral("micA"));
        camera->start();
        QVERIFY(join(m_context));
        // A camera error in the channel asks for a re-open at the next test.
        m_context->onEngineError(1003, QStringLiteral("camera"));
        QVERIFY(m_context->isDeviceRetestPending());
        const int mark = engine()->calls().size();
        // Inside the channel the camera is already open for sending, so the test borrows the
        // adapter's preview and moves it to the test widget. The pending re-open is carried out
        // once and its flag cleared.
        m_context->_testInputDevices(QStringLiteral("micA"), QStringLiteral("@device:pnp:camA"), &testFrame);
        QCOMPARE(camera->previewWidget(), &testFrame);
        QVERIFY(!m_context->isDeviceRetestPending());
        const QStringList calls = callsSince(mark);
        // The new window has to be set before the preview is stopped and started, so this must be
        // the first call.
        QCOMPARE(calls.first(), QStringLiteral("setupLocalVideo %1 1 0").arg(quintptr(testFrame.winId())));
        QVERIFY(calls.contains(QStringLiteral("stopPreview")) && calls.contains(QStringLiteral("startPreview")));
        // The filter covers the engine's video, recording and playback tests alike; none may run
        // while joined.
        QVERIFY(calls.filter(QStringLiteral("DeviceTest")).isEmpty());

        // Takes the test widget away, and the adapter falls back to the frame set before.
        m_context->_stopDeviceTest();
        QCOMPARE(camera->previewWidget(), &classFrame);
    }
};

// QTEST_MAIN is needed here for the QWidgets used as preview windows.
QTEST_MAIN(TestAgoraDevices)
#include "tst_agoradevices.moc"
