// The stream layer's shared contracts: the forwarders with and without a
// running service, the teardown of the process-wide pointers, the hub's
// delivery across threads, the capture and player bases, the co-hosting
// watchdog and the audio arrival report.
#include "recordingstreamcontext.h"
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "report/frequencyfilter.h"
#include "foundation/threadhandover.h"
#include "stream/audioarrivaltracker.h"
#include "stream/defaultstreamsession.h"
#include "stream/streamcontextsignal.h"
#include "model/streammessagecache.h"
#include "stream/streamtalkermonitor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimerEvent>

namespace {

// Records the watchdog's traffic instead of sending it.
class TalkerSession : public DefaultStreamSession
{
    Q_OBJECT

public:
    // Both lists keep call order, and a repeated ping stays visible as a second entry, which the
    // counts in the tests rely on.
    QStringList pings;
    QList<QPair<QString, bool>> acks;

    void pingStreamTalker(const QString &actorId) override { pings << actorId; }
    void streamTalkerAck(const QString &actorId, bool talking) override { acks.append({actorId, talking}); }
};

// Delivers timer events straight to the watchdog, with no event loop in between, so a countdown of
// ten ticks runs at once. The caller reads the id while the timer is running, because a stopped
// watchdog reports timerId 0.
void tick(QObject *watchdog, int timerId, int times = 1)
{
    for (int i = 0; i < times; ++i) {
        QTimerEvent event(timerId);
        QCoreApplication::sendEvent(watchdog, &event);
    }
}

} // namespace

// The tests work on process-wide pointers and singletons, so what one of them installs would be
// seen by the next. Contexts and sessions are therefore created with plain new and handed over,
// and cleanup() deletes them, even after a check has failed and left the test early.
class TestStreamLayer : public QObject
{
    Q_OBJECT

private:
    // One fixture serves the whole run. Its recorded requests thus pile up across tests, and a
    // test that counts them has to drain the old ones first.
    std::unique_ptr<ReportServerFixture> m_fixture;

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
    }

    // Qt Test calls this after each test function. The flag has to be lowered first: while it is
    // set, destroyAll() leaves everything in place and the next test would start with the previous
    // test's context.
    void cleanup()
    {
        StreamContext::setInitialized(false);
        StreamContext::destroyAll();
    }

    void forwardersAreNeutralWithoutAService()
    {
        // Without a current context each forwarder answers with an empty or zero value of its
        // return type, so callers need no check of their own. The setter further down has no
        // result to compare and only has to return.
        QVERIFY(!StreamContext::current());
        QCOMPARE(StreamContext::makeStreamId(QStringLiteral("u1"), 3), QString());
        QVERIFY(!StreamContext::supportsScreenCapture());
        QVERIFY(StreamContext::getCameraDevices().isEmpty());
        QVERIFY(!StreamContext::createPlayerAdapter());
        QCOMPARE(StreamContext::setCurrentSpeaker(QStringLiteral("s")), 0);
        QVERIFY(!streamSupportsVolumeIndication());
        StreamContext::setPlaybackVolume(30);

        // The hub exists even without a service, so this spy shows that the quality update stops
        // in the forwarder and is not announced to listeners.
        QSignalSpy remote(StreamContextSignal::instance(), &StreamContextSignal::signal_remoteStreamQualityChanged);
        StreamContext::updateRemoteStreamQuality(QStringLiteral("u"), 2, QStringLiteral("{}"));
        QCOMPARE(remote.count(), 0);
    }

    void forwardersReachCurrentAndSecondary()
    {
        auto *current = new RecordingStreamContext;
        auto *secondary = new RecordingStreamContext;
        StreamContext::setCurrent(current);
        StreamContext::setSecondary(secondary);
        QCOMPARE(StreamContext::makeStreamId(QStringLiteral("u1"), 3), QStringLiteral("u1_3"));
        QCOMPARE(StreamContext::getCameraDevices().value(QStringLiteral("c1")), QStringLiteral("Cam"));
        StreamContext::setPlaybackVolume(40);
        QCOMPARE(StreamContext::setCurrentSpeaker(QStringLiteral("s2")), 7);
        // Only the two setters leave a record, in call order, and both contexts get the same two
        // entries. The result 7 is passed back from the service, where the case without one gave
        // 0.
        QCOMPARE(current->calls, QStringList({"volume:40", "speaker:s2"}));
        QCOMPARE(secondary->calls, QStringList({"volume:40", "speaker:s2"}));

        QSignalSpy remote(StreamContextSignal::instance(), &StreamContextSignal::signal_remoteStreamQualityChanged);
        QSignalSpy qos(StreamContextSignal::instance(), &StreamContextSignal::signal_streamQosUpdated);
        // The stream is entered as a received one before its quality is reported. The cache is
        // process-wide, so it is emptied again right after the update and later tests do not find
        // this entry.
        StreamMessageCache::instance()->receivedStreams.insert(QStringLiteral("rtmp://x"), QString());
        StreamContext::updateRemoteStreamQuality(QStringLiteral("rtmp://x"), 2, QStringLiteral("{\"a\":1}"));
        StreamMessageCache::instance()->clear();
        QCOMPARE(remote.count(), 1);
        // Argument 1 of the signal is the JSON text exactly as it was passed in. The number 2
        // travels separately and ends up in the context's remote qualities under the stream's
        // address.
        QCOMPARE(qos.constFirst().at(1).toString(), QStringLiteral("{\"a\":1}"));
        QCOMPARE(current->remoteQualities().value(QStringLiteral("rtmp://x")), 2);
        StreamContext::clearStreamQos();
        QVERIFY(current->upQosByStream().isEmpty());
    }

    void destroyAllRespectsInitialisationAndSharedSecondary()
    {
        // Guarded pointers tell whether the objects themselves are gone, which the static
        // current() and secondary() cannot show: those could be cleared while the object lives on.
        QPointer<StreamContext> current = new RecordingStreamContext;
        QPointer<StreamSession> session = new DefaultStreamSession;
        StreamContext::setCurrent(current);
        StreamContext::setSecondary(current); // the same object: deleted once
        StreamSession::setCurrent(session);

        // Raw values: a guarded pointer turns null with the object and would
        // compare equal to a current pointer that was cleared as well.
        StreamContext *const rawContext = current.data();
        StreamSession *const rawSession = session.data();
        // With the flag set, destroyAll() must neither delete the objects nor clear the three
        // pointers, so both sides are checked.
        StreamContext::setInitialized(true);
        StreamContext::destroyAll();
        QVERIFY(!current.isNull() && !session.isNull());
        QCOMPARE(StreamContext::current(), rawContext);
        QCOMPARE(StreamContext::secondary(), rawContext);
        QCOMPARE(StreamSession::current(), rawSession);

        // Now the same call deletes the context and the session. Current and secondary name one
        // object here, so deleting through each pointer in turn would free it twice; all three
        // pointers must be null afterwards.
        StreamContext::setInitialized(false);
        StreamContext::destroyAll();
        QVERIFY(current.isNull() && session.isNull());
        QVERIFY(!StreamContext::current() && !StreamContext::secondary() && !StreamSession::current());
    }

    void hubRegistersTypesAndDeliversAcrossThreads()
    {
        QCOMPARE(StreamContextSignal::instance(), StreamContextSignal::instance());
        // A queued connection copies its arguments by their registered type name. With a name
        // missing here, Qt would drop the delivery to another thread with only a warning.
        for (const char *name : {"StreamQuality", "StreamType", "StreamVolumeLevels", "StreamDeviceWorkingState"}) {
            QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
        }
        // A service emitting from its library's thread: the listener still
        // runs on the GUI thread.
        QThread *seenOn = nullptr;
        // Starts at a value that is never emitted, so that 3 can only come from the signal.
        StreamQuality seen = -1;
        QObject listener;
        // Passing the listener as context object decides the thread: it lives on the GUI thread,
        // so an emission from elsewhere is queued there instead of running the lambda in place.
        // The listener is declared after the captured variables and is destroyed before them,
        // which ends the connection while the references are still valid.
        connect(StreamContextSignal::instance(), &StreamContextSignal::signal_streamQualityChanged, &listener,
                [&](StreamQuality quality) {
                    seenOn = QThread::currentThread();
                    seen = quality;
                });
        QMap<QObject *, StreamVolumeLevel> levels{{&listener, 4}};
        QSignalSpy volumes(StreamContextSignal::instance(), &StreamContextSignal::signal_streamVolumedChanged);
        // The spy records on the emitting thread; its records are read here
        // once that thread has ended.
        static int spyRecords = 0;
        // The map is captured by value, so the thread works on its own copy. The handover comes
        // after both emissions and is matched by the takeover on the same static address below,
        // once the thread has been waited for.
        std::unique_ptr<QThread> sdk(QThread::create([levels] {
            emit StreamContextSignal::instance()->signal_streamQualityChanged(3);
            emit StreamContextSignal::instance()->signal_streamVolumedChanged(levels);
            threadhandover::handOver(&spyRecords);
        }));
        sdk->start();
        // After the wait both signals have been emitted, so the queued call is already posted,
        // though it has not run yet.
        QVERIFY(sdk->wait(5000));
        threadhandover::takeOver(&spyRecords);
        // Spins the event loop until the queued lambda has run; a plain comparison would still see
        // -1.
        QTRY_COMPARE(seen, 3);
        QCOMPARE(seenOn, QThread::currentThread());
        QTRY_COMPARE(volumes.count(), 1);
    }

    void captureAdapterResetAndTestPreview()
    {
        PlainCaptureAdapter capture;
        capture.setDeviceId(QStringLiteral("cam"), QStringLiteral("mic"));
        capture.setVideoEncodeParams(800, 15);
        capture.start();
        capture.resetDevices(); // a running adapter keeps everything
        QCOMPARE(capture.videoDevice(), QStringLiteral("cam"));
        QCOMPARE(capture.cleared, 0);
        capture.stop();
        // Video is switched off so that the reset has something to undo: a stopped adapter drops
        // its device, goes from 15 frames per second back to 0 and has video enabled again.
        capture.enableVideo(false);
        capture.resetDevices();
        QVERIFY(capture.videoDevice().isEmpty() && capture.isVideoEnabled());
        QCOMPARE(capture.frameRate(), 0);
        // The counter was still 0 after the refused reset, so exactly one reset got through.
        QCOMPARE(capture.cleared, 1);

        QVERIFY(!capture.setTestPreviewFrame(nullptr)); // null right after construction: nothing to restore
        QVERIFY(!capture.previewWidget());
        QWidget preview;
        QWidget test;
        QWidget other;
        capture.setPreviewFrame(&preview);
        QVERIFY(capture.setTestPreviewFrame(&test));
        QCOMPARE(capture.previewWidget(), &test);
        capture.setPreviewFrame(&other); // while testing: only the frame to return to changes
        QCOMPARE(capture.previewWidget(), &test);
        // Null ends the test preview and restores the frame that was set last. That is the one set
        // during the test, not the one that was showing when it began.
        QVERIFY(capture.setTestPreviewFrame(nullptr));
        QCOMPARE(capture.previewWidget(), &other);
    }

    // Each row gives the wanted media, the types in the stream and the expected result. Zero for
    // both means no limit. Otherwise only what is in both masks plays: 2 and 1 share nothing, 2
    // and 3 share 2, which is audio, and 4 and 6 share 4, the screen video.
    void playerMediaMask_data()
    {
        QTest::addColumn<int>("playMedia");
        QTest::addColumn<int>("streamTypes");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("video");
        QTest::newRow("everything") << 0 << 0 << true << true;
        QTest::newRow("audio wanted, video stream") << 2 << 1 << false << false;
        QTest::newRow("audio of audio and video") << 2 << 3 << true << false;
        QTest::newRow("screen video") << 4 << 6 << false << true;
    }

    void playerMediaMask()
    {
        QFETCH(int, playMedia);
        QFETCH(int, streamTypes);
        PlainPlayerAdapter player;
        player.setStreamUrl(QStringLiteral("u"), streamTypes);
        player.setPlayMedia(playMedia);
        // Both flags are results of mediaToPlay(). Starting from false, a true in the table must
        // have been written by the player.
        bool audio = false;
        bool video = false;
        player.mediaToPlay(audio, video);
        QTEST(audio, "audio");
        QTEST(video, "video");
    }

    // The context as QObject parent owns the player and deletes it with itself. Whoever keeps the
    // player longer needs a guarded pointer, since a raw one would dangle after this.
    void heldPlayerTurnsNullWhenItsContextEnds()
    {
        auto *context = new RecordingStreamContext;
        QPointer<PlayerAdapter> held = new PlainPlayerAdapter;
        held->setParent(context);
        delete context;
        QVERIFY(held.isNull());
    }

    void monitorTimesOutOnTheTenthTickAndAcksRefill()
    {
        auto *session = new TalkerSession;
        StreamSession::setCurrent(session);
        StreamTalkerMonitor monitor(QStringLiteral("s1"));
        // The long first interval keeps the timer from firing by itself during the test, so the
        // countdown moves only through tick().
        monitor.setIntervals(60000, 10);
        QSignalSpy timeout(&monitor, &StreamTalkerMonitor::signal_pingTimeout);
        monitor.start();
        monitor.start(); // already running: no second ping
        QCOMPARE(session->pings, QStringList{"s1"});
        const int id = monitor.timerId();
        // The countdown starts at 10: nine ticks leave one and stay silent, and the tenth reports
        // the timeout with the user's id and stops the timer.
        tick(&monitor, id, 9);
        QCOMPARE(timeout.count(), 0);
        tick(&monitor, id);
        QCOMPARE(timeout.count(), 1);
        QCOMPARE(timeout.constFirst().constFirst().toString(), QStringLiteral("s1"));
        QCOMPARE(monitor.timerId(), 0);

        // Acknowledgements refill to 12 and bring one follow-up ping each
        // exchange; another user's change nothing.
        monitor.start();
        // The id is read again because the timeout ended the first timer and the restart began
        // another one.
        const int id2 = monitor.timerId();
        emit session->signal_streamTalkerAck(QStringLiteral("s2"), true);
        QCOMPARE(monitor.ticksLeft(), 10);
        // Two acknowledgements in a row set the countdown to 12 rather than adding to it. They
        // also bring one follow-up ping together, which makes three: one from each start and this
        // one.
        emit session->signal_streamTalkerAck(QStringLiteral("s1"), true);
        emit session->signal_streamTalkerAck(QStringLiteral("s1"), true);
        QCOMPARE(monitor.ticksLeft(), 12);
        QTRY_COMPARE(session->pings.size(), 3);
        // The total of three may already be reached while a surplus ping is still pending. The
        // extra wait gives it time to show up before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(session->pings.size(), 3);
        // Eleven of the twelve ticks leave one, so the count stays at the single timeout from the
        // first run.
        tick(&monitor, id2, 11);
        QCOMPARE(timeout.count(), 1);

        // An acknowledgement with false ends the watch in another way than silence does: the
        // monitor stops at once and asks for the user's stream to be controlled with value 0, and
        // no timeout is reported.
        QSignalSpy control(NotificationCenter::instance(), &NotificationCenter::signal_controlUserStream);
        emit session->signal_streamTalkerAck(QStringLiteral("s1"), false);
        QCOMPARE(control.count(), 1);
        QCOMPARE(control.constFirst().at(0).toString(), QStringLiteral("s1"));
        QCOMPARE(control.constFirst().at(1).toInt(), 0);
        QCOMPARE(monitor.timerId(), 0);
        QCOMPARE(timeout.count(), 1);
    }

    void ackerAnswersPingsWithTheTalkerFlag()
    {
        auto *session = new TalkerSession;
        StreamSession::setCurrent(session);
        ClientContext::instance()->setCurrentUser(
            QStringLiteral(R"({"id":"s1","type":"student","name":"S","token":"t"})"));
        ClassController *controller = ClientContext::instance()->classController();
        QVERIFY(controller);
        // The acker is not given this flag; it comes back as the second value of the
        // acknowledgement checked below.
        controller->setHasStreamTalker(true);
        StreamTalkerPingAcker acker(QStringLiteral("s1"));
        QSignalSpy timeout(&acker, &StreamTalkerPingAcker::signal_pingTimeout);
        acker.start();
        // Starting only arms the countdown. Unlike the monitor, whose start sends a ping, this
        // side speaks only when it is asked.
        QVERIFY(session->acks.isEmpty());
        emit session->signal_pingStreamTalker(QStringLiteral("s1"));
        emit session->signal_pingStreamTalker(QStringLiteral("s1")); // same second: answered once
        emit session->signal_pingStreamTalker(QStringLiteral("x"));
        QCOMPARE(session->acks.size(), 1);
        QCOMPARE(session->acks.constFirst(), qMakePair(QStringLiteral("s1"), true));
        // The answering side has twelve ticks: eleven pass without effect and the twelfth reports
        // the timeout.
        tick(&acker, acker.timerId(), 11);
        QCOMPARE(timeout.count(), 0);
        tick(&acker, acker.timerId());
        QCOMPARE(timeout.count(), 1);
    }

    void audioArrivalIsReportedOncePerUserAndRoom()
    {
        AudioArrivalTracker *tracker = AudioArrivalTracker::instance();
        QCOMPARE(tracker, AudioArrivalTracker::instance());
        // Throws away the requests of earlier tests, so that the first call of arrivals() sees
        // only what follows.
        m_fixture->takeRequests();
        // Each call empties the fixture's list, so the second result holds only reports made after
        // the first. Other kinds of report are skipped by their prefix, and sorting makes the
        // comparison independent of the order in which requests came in.
        const auto arrivals = [this] {
            QStringList extras;
            for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
                const QString extra = request.query.queryItemValue(QStringLiteral("extra"), QUrl::FullyDecoded);
                if (extra.startsWith(QLatin1String("user-audio-come:"))) {
                    extras << extra;
                }
            }
            extras.sort();
            return extras;
        };
        tracker->joinClassRoom();
        tracker->onAudioQuality(QStringLiteral("u7"));
        // The report's own repeat filter forgets, so only the tracker can
        // keep the second callback of the same user from being reported.
        FrequencyFilter::instance()->reset();
        tracker->onAudioQuality(QStringLiteral("u7"));
        tracker->onAudioQuality(QStringLiteral("u8"));
        // Three callbacks give two reports, because the tracker already knows u7 at the second
        // one.
        QCOMPARE(arrivals(), QStringList({"user-audio-come:u7", "user-audio-come:u8"}));
        // Joining again forgets who was heard, so u7 counts as new. The repeat filter is reset as
        // well, or it could hold back a report that the tracker has allowed.
        tracker->joinClassRoom();
        QVERIFY(!tracker->hasArrived(QStringLiteral("u7")));
        FrequencyFilter::instance()->reset();
        tracker->onAudioQuality(QStringLiteral("u7"));
        QVERIFY(tracker->hasArrived(QStringLiteral("u7")));
        QCOMPARE(arrivals(), QStringList({"user-audio-come:u7"}));
    }
};

QTEST_MAIN(TestStreamLayer)
#include "tst_streamlayer.moc"
