// The Agora service's capture adapters and players on our engine stand-in:
// what goes out muted, the preview, the shared screen rectangle with its
// loopback sound, and what a player mutes and renders.
#include "agoratestfixture.h"

#include "stream/agora/agoracameracaptureadapter.h"
#include "stream/agora/agoraplayeradapter.h"
#include "stream/agora/agorascreencaptureadapter.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace agoratest;

// Drives camera, screen and player adapters created by a real context and checks the exact engine
// calls they cause. init() gets the context before a test function or data row, and cleanup()
// stops it afterwards. A test notes the length of the engine's call log with mark(), acts on an
// adapter and compares what callsSince() returns from that point. Comparing whole lists also fixes
// the order of the calls and catches extra ones; where other calls may legitimately appear, the
// tests use contains(), filter(), first() or last() instead.
class TestAgoraCapture : public QObject
{
    Q_OBJECT

private:
    // Assigned anew by init() before each test function and data row. Adapters and players are
    // created through it, so a test must not keep one for a later test.
    AgoraStreamContext *m_context = nullptr;

    // The cast to the Agora class is unchecked and relies on the context creating that class. The
    // tests do not delete the returned adapter, unlike the players, which they hold in a
    // unique_ptr.
    AgoraCameraCaptureAdapter *camera()
    {
        return static_cast<AgoraCameraCaptureAdapter *>(m_context->_createCameraCaptureAdapter());
    }
    AgoraScreenCaptureAdapter *screen()
    {
        return static_cast<AgoraScreenCaptureAdapter *>(m_context->_createScreenCaptureAdapter());
    }
    // Gives a position in the call log, not a count to compare. Take it right before the action
    // under test, or set-up calls end up in the compared list.
    int mark() const { return engine()->calls().size(); }

private slots:
    void init()
    {
        // If the check below fails, Qt Test skips the test function, so no test body runs with a
        // null context.
        m_context = start();
        QVERIFY(m_context);
    }
    void cleanup() { stop(); }

    // ---- camera ----

    void startAppliesTheOutgoingMutes_data()
    {
        // The expected columns follow one rule: a medium is muted unless sending is on and that
        // medium is enabled. With sending on and audio off, audioMuted is true while videoMuted
        // stays false.
        QTest::addColumn<bool>("send");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("audioMuted");
        QTest::addColumn<bool>("videoMuted");
        QTest::newRow("sending off mutes both") << false << true << true << true << true;
        QTest::newRow("sending, all enabled") << true << true << true << false << false;
        QTest::newRow("sending, microphone off") << true << false << true << true << false;
        QTest::newRow("sending, camera off") << true << true << false << false << true;
    }
    void startAppliesTheOutgoingMutes()
    {
        QFETCH(bool, send);
        QFETCH(bool, audio);
        QFETCH(bool, video);
        QFETCH(bool, audioMuted);
        QFETCH(bool, videoMuted);
        AgoraCameraCaptureAdapter *adapter = camera();
        const int before = mark();
        // While stopped only the flags change.
        adapter->enableSendStream(send);
        adapter->enableAudio(audio);
        // A preview left on would add its own calls to start(), as
        // videoOffStopsThePreviewAndOnDoesNotRestartIt shows, and the exact list below would no
        // longer match.
        adapter->enablePreview(false);
        QStringList expectedWhileStopped;
        // Switching audio off mutes at the engine at once, even while stopped. In this table that
        // happens in the "microphone off" row; the other rows expect an empty list here.
        if (!audio) {
            expectedWhileStopped << localMute(true);
        }
        QCOMPARE(callsSince(before), expectedWhileStopped);
        // Called after the comparison above and before the next mark, so whatever it logs counts
        // in neither list.
        adapter->enableVideo(video);

        const int started = mark();
        adapter->start();
        // Local video is set before the two mutes, and loopback recording is explicitly turned off
        // at the end. For "microphone off" the middle of the list is local video on, audio muted,
        // video not muted.
        QCOMPARE(
            callsSince(started),
            QStringList({QStringLiteral("enableVideo"), localVideo(video), localMute(audioMuted), videoMute(videoMuted),
                         QStringLiteral("setParameters {\"che.audio.loopback.recording\":false}")}));
        QVERIFY(!adapter->isStopped());
        // A second start() must not repeat the set-up calls, which would otherwise reach the
        // running engine again.
        const int again = mark();
        adapter->start();
        QVERIFY(callsSince(again).isEmpty());

        const int stopped = mark();
        adapter->stop();
        // Stopping mutes both media whatever the row's flags were, and does so before local video
        // is switched off. The expected list is therefore the same for all rows.
        QCOMPARE(callsSince(stopped), QStringList({localMute(true), videoMute(true), localVideo(false)}));
        const int stoppedAgain = mark();
        adapter->stop();
        QVERIFY(callsSince(stoppedAgain).isEmpty());
    }

    void theSessionsSendSwitchReachesTheAdapter()
    {
        AgoraCameraCaptureAdapter *adapter = camera();
        adapter->start();
        QVERIFY(!adapter->isSendStreamEnabled());
        const int before = mark();
        // The signal is emitted on the current session, not on the adapter, so this covers the
        // connection between them. The flag is checked straight after the emit without running an
        // event loop, so the delivery has to be direct.
        emit StreamSession::current()->signal_enableSendStream(true);
        QVERIFY(adapter->isSendStreamEnabled());
        QCOMPARE(callsSince(before), QStringList({localMute(false), videoMute(false)}));
    }

    void videoOffStopsThePreviewAndOnDoesNotRestartIt()
    {
        AgoraCameraCaptureAdapter *adapter = camera();
        adapter->start();
        QVERIFY(engine()->calls().contains(QStringLiteral("startPreview")));
        // Marked after start(), so the startPreview seen above is not part of the filtered list.
        const int before = mark();
        adapter->enableVideo(false);
        adapter->enableVideo(true);
        const QStringList calls = callsSince(before);
        // The filter matches both startPreview and stopPreview. A list holding just stopPreview
        // therefore also proves that switching video on again did not restart the preview.
        QCOMPARE(calls.filter(QStringLiteral("Preview")), QStringList({QStringLiteral("stopPreview")}));
        QVERIFY(adapter->isPreviewEnabled()); // the wish for a preview stays
        QCOMPARE(calls.last(), localVideo(true));
    }

    void devicesAreSelectedOnlyWhenAnIdChanges()
    {
        AgoraCameraCaptureAdapter *adapter = camera();
        adapter->setDeviceId(QStringLiteral("@device:pnp:camA"), QStringLiteral("micA"));
        // Repeating both ids is a no-op. When one id differs, both devices are sent again,
        // microphone first: changing micA to micB also logs the unchanged camera, without its
        // "@device:pnp:" prefix.
        int before = mark();
        adapter->setDeviceId(QStringLiteral("@device:pnp:camA"), QStringLiteral("micA"));
        QVERIFY(callsSince(before).isEmpty());
        adapter->setDeviceId(QStringLiteral("@device:pnp:camA"), QStringLiteral("micB"));
        QCOMPARE(callsSince(before),
                 QStringList({QStringLiteral("setRecordingDevice micB"), QStringLiteral("setVideoDevice camA")}));
        before = mark();
        // Clearing the ids counts as a change too, so the engine is called for both devices and
        // the log shows (null) for each.
        adapter->setDeviceId(QString(), QString());
        QCOMPARE(callsSince(before),
                 QStringList({QStringLiteral("setRecordingDevice (null)"), QStringLiteral("setVideoDevice (null)")}));
    }

    void aPreviewFrameWaitsForTheDeviceTestToEnd()
    {
        AgoraCameraCaptureAdapter *adapter = camera();
        QWidget w1;
        QWidget w2;
        // The device test's widget takes precedence over the normal preview frame. The later
        // setPreviewFrame() call is remembered but must not reach the engine or change
        // previewWidget() while the test widget is set.
        adapter->setTestPreviewFrame(&w1);
        const int before = mark();
        adapter->setPreviewFrame(&w2);
        QVERIFY(callsSince(before).isEmpty());
        QCOMPARE(adapter->previewWidget(), &w1);
        // Ending the test goes through the context, which has to reach the adapter. Only then does
        // the remembered w2 become the preview widget and get handed to the engine by its window
        // id.
        m_context->_stopDeviceTest();
        QCOMPARE(adapter->previewWidget(), &w2);
        QVERIFY(callsSince(before).contains(QStringLiteral("setupLocalVideo %1 1 0").arg(quintptr(w2.winId()))));
    }

    void resetDevicesOnlyWhileStopped()
    {
        AgoraCameraCaptureAdapter *adapter = camera();
        QWidget frame;
        adapter->setPreviewFrame(&frame);
        adapter->setDeviceId(QStringLiteral("c"), QStringLiteral("m"));
        adapter->enableSendStream(true);
        adapter->start();
        // On a running adapter the reset has no effect, so the camera id survives. After stop()
        // the same call clears the camera id, the send flag and the preview widget.
        adapter->resetDevices();
        QCOMPARE(adapter->videoDevice(), QStringLiteral("c"));
        adapter->stop();
        adapter->resetDevices();
        QVERIFY(adapter->videoDevice().isEmpty() && !adapter->isSendStreamEnabled());
        QVERIFY(!adapter->previewWidget());
    }

    // ---- screen ----

    void aScreenRectangleBecomesTheRegion()
    {
        AgoraScreenCaptureAdapter *adapter = screen();
        // The second argument comes back as captureFreq 10 in the start call below.
        adapter->setVideoEncodeParams(800, 10);
        int before = mark();
        // The engine wants edges, not position and size. Left 100 plus width 800 gives right 900,
        // and top 50 plus height 600 gives bottom 650.
        adapter->updateCaptureScreen(QPoint(100, 50), QSize(800, 600));
        QVERIFY(callsSince(before).isEmpty()); // stored only while stopped
        adapter->enableSendStream(true);
        QVERIFY(callsSince(before).isEmpty());
        // Capture begins here because both conditions are now met: the adapter is started and
        // sending is on. Either one alone starts nothing.
        adapter->start();
        QVERIFY(callsSince(before).contains(
            QStringLiteral("setObject che.video.start_screen_capture "
                           "{\"id\":0,\"captureFreq\":10,\"top\":50,\"left\":100,\"bottom\":650,\"right\":900}")));
        before = mark();
        adapter->updateCaptureScreen(QPoint(100, 50), QSize(800, 600));
        QVERIFY(callsSince(before).isEmpty());
        // While capturing, a changed rectangle goes out as a region update and the capture is not
        // restarted. An unchanged one, as just above, is dropped.
        adapter->updateCaptureScreen(QPoint(0, 0), QSize(1920, 1080));
        QCOMPARE(callsSince(before),
                 QStringList({QStringLiteral("setObject che.video.update_screen_capture_region "
                                             "{\"top\":0,\"left\":0,\"bottom\":1080,\"right\":1920}")}));
        before = mark();
        // On stop() the capture ends before anything else is logged. When sending is switched off
        // instead, the audio mute comes first, as aFailingScreenStartGivesTheScreenCaptureError
        // checks.
        adapter->stop();
        QCOMPARE(callsSince(before).first(), QStringLiteral("setBool che.video.stop_screen_capture true"));
    }

    void loopbackWithTheMicrophoneOff()
    {
        AgoraScreenCaptureAdapter *adapter = screen();
        adapter->enableSendStream(true);
        adapter->setSpeakerCapture(true, false);
        adapter->start();
        int before = mark();
        // Muting the outgoing audio would also silence the loopback sound. So the adapter mutes
        // first, turns loopback on, silences the recording signal, and only then unmutes; the
        // microphone is already silent when audio goes out again.
        adapter->enableAudio(false);
        // The system sound goes out; the microphone's signal is silenced.
        QCOMPARE(
            callsSince(before),
            QStringList({localMute(true), QStringLiteral("setParameters {\"che.audio.loopback.recording\":true}"),
                         QStringLiteral("setParameters {\"che.audio.record.signal.mute\":true}"), localMute(false)}));
        before = mark();
        // Without loopback there is nothing left to send, as audio is still disabled from above.
        // The signal mute is lifted and the ordinary mute takes over again.
        adapter->setSpeakerCapture(false, true);
        QCOMPARE(
            callsSince(before),
            QStringList({QStringLiteral("setParameters {\"che.audio.loopback.recording\":false}"),
                         QStringLiteral("setParameters {\"che.audio.record.signal.mute\":false}"), localMute(true)}));
    }

    void aLoopbackWishWaitsForTheStart()
    {
        AgoraScreenCaptureAdapter *adapter = screen();
        int before = mark();
        adapter->setSpeakerCapture(true, false);
        adapter->enableSendStream(true);
        QVERIFY(callsSince(before).isEmpty());
        before = mark();
        adapter->start();
        const QStringList calls = callsSince(before);
        const QStringList starts = calls.filter(QStringLiteral("setObject che.video.start_screen_capture"));
        QCOMPARE(starts.size(), 1);
        // indexOf() gives -1 for a missing entry, which would pass the "before" comparison alone,
        // hence the check for >= 0. Loopback has to be on before the screen capture starts.
        const int loopback = calls.indexOf(QStringLiteral("setParameters {\"che.audio.loopback.recording\":true}"));
        QVERIFY(loopback >= 0 && loopback < calls.indexOf(starts.first()));
    }

    void aFailingScreenStartGivesTheScreenCaptureError()
    {
        AgoraScreenCaptureAdapter *adapter = screen();
        // The failure is arranged before start(), yet no error may appear until sending is
        // switched on, since the capture is not attempted earlier.
        agora::standin::setResult("startScreenCapture", -5);
        QSignalSpy error(adapter, &CaptureAdapter::signal_screenCaptureError);
        adapter->start(); // not sending: no capture yet
        QCOMPARE(error.count(), 0);
        emit StreamSession::current()->signal_enableSendStream(true);
        QCOMPARE(error.count(), 1);
        // The signal carries the code 4 and its name as text. The engine's own result, -5, appears
        // in neither argument.
        QCOMPARE(error.at(0).at(0).toInt(), 4);
        QCOMPARE(error.at(0).at(1).toString(), QStringLiteral("CaptureErrorCaptureFunctionFailed"));

        // Switching sending off stops the capture between the two mutes.
        const int before = mark();
        // The stop call is sent even though the capture had failed to start.
        emit StreamSession::current()->signal_enableSendStream(false);
        QCOMPARE(callsSince(before),
                 QStringList(
                     {localMute(true), QStringLiteral("setBool che.video.stop_screen_capture true"), videoMute(true)}));
    }

    void resetClearsTheContentOnlyWhileStopped()
    {
        AgoraScreenCaptureAdapter *adapter = screen();
        ScreenCaptureContent content;
        content.screenPosition = QPoint(5, 5);
        content.screenSize = QSize(10, 10);
        adapter->setCaptureContent(content);
        adapter->start();
        adapter->resetDevices();
        QCOMPARE(adapter->captureContent().screenSize, QSize(10, 10));
        adapter->stop();
        adapter->resetDevices();
        // QSize() is the invalid size (-1, -1), not 0 x 0, so this checks that the content is back
        // at its default.
        QCOMPARE(adapter->captureContent().screenSize, QSize());
    }

    // ---- players ----

    void playMediaMutesPeers_data()
    {
        // In these rows a mask of 0 mutes nothing, even audio for types 4. Otherwise audio plays
        // when the mask has bit 2, and video plays when a video bit is in both mask and types.
        // Mask 1 with types 2 gives 1 & 2 = 0, so video is muted too.
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("types");
        QTest::addColumn<bool>("audioMuted");
        QTest::addColumn<bool>("videoMuted");
        QTest::newRow("audio only of a camera stream") << 2 << 3 << false << true;
        QTest::newRow("everything") << 0 << 3 << false << false;
        QTest::newRow("everything of a screen") << 0 << 4 << false << false;
        QTest::newRow("video of an audio-only stream") << 1 << 2 << true << true;
        QTest::newRow("screen video") << 4 << 4 << true << false;
    }
    void playMediaMutesPeers()
    {
        QFETCH(int, mask);
        QFETCH(int, types);
        QFETCH(bool, audioMuted);
        QFETCH(bool, videoMuted);
        // The test owns the player. It is destroyed at the end of the function, before cleanup()
        // stops the engine.
        std::unique_ptr<AgoraPlayerAdapter> player(
            static_cast<AgoraPlayerAdapter *>(m_context->_createPlayerAdapter()));
        player->setStreamUrl(QStringLiteral("3000000001_1"), types);
        int before = mark();
        player->setPlayMedia(mask);
        QVERIFY(callsSince(before).isEmpty()); // not bound yet
        // The uid is above the largest int, so the cast wraps it to -1294967295. The calls below
        // must show 3000000001 again, which proves that the engine gets it as unsigned.
        player->bindRemoteUser(int(3000000001u));
        before = mark();
        player->setPlayMedia(mask);
        // Indexed by a bool to give the JSON words: b[0] is "false" and b[1] is "true".
        const QString b[] = {QStringLiteral("false"), QStringLiteral("true")};
        QCOMPARE(
            callsSince(before),
            QStringList(
                {QStringLiteral("setObject rtc.audio.mute_peer {\"uid\":3000000001,\"mute\":%1}").arg(b[audioMuted]),
                 QStringLiteral("setObject rtc.video.mute_peer {\"uid\":3000000001,\"mute\":%1}").arg(b[videoMuted])}));
    }

    void renderModeAndWindows_data()
    {
        QTest::addColumn<int>("types");
        QTest::addColumn<int>("renderMode");
        QTest::newRow("camera") << 3 << 1;
        QTest::newRow("screen") << 4 << 3;
    }
    void renderModeAndWindows()
    {
        QFETCH(int, types);
        QFETCH(int, renderMode);
        // Declared before the player so that it is destroyed after it; the player holds this
        // widget's window until then.
        QWidget frame;
        std::unique_ptr<AgoraPlayerAdapter> player(
            static_cast<AgoraPlayerAdapter *>(m_context->_createPlayerAdapter()));
        player->setStreamUrl(QStringLiteral("9_1"), types);
        int before = mark();
        player->stopStream(); // before binding: only the report
        QVERIFY(callsSince(before).isEmpty());
        player->pause(true);
        QVERIFY(!player->isPaused()); // a stopped player is not paused

        player->setVideoFrame(&frame);
        player->bindRemoteUser(9);
        const QString window = QString::number(quintptr(frame.winId()));
        // The window was set before binding, so binding has to pass it on. The mark still dates
        // from before stopStream(), hence only the last call is compared.
        QCOMPARE(callsSince(before).last(), QStringLiteral("setupRemoteVideo %1 %2 9").arg(window).arg(renderMode));
        player->playStream();
        QVERIFY(player->isPlaying());
        player->pause(true);
        // Pausing does not end playing: both states are true at once.
        QVERIFY(player->isPaused() && player->isPlaying());
        before = mark();
        player->stopStream();
        // Stopping detaches the window by passing 0, with the same render mode and uid as when it
        // was attached.
        QCOMPARE(callsSince(before), QStringList({QStringLiteral("setupRemoteVideo 0 %1 9").arg(renderMode)}));
    }
};

// QTEST_MAIN sets up the application object that the QWidgets need. The .moc include has to stay
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestAgoraCapture)
#include "tst_agoracapture.moc"
