// The Agora service on our engine stand-in: its start with the engine's
// settings and log file, configuration updates, joining and leaving the
// channel with the deferred join, engine errors, players bound to remote
// users and volume levels.
#include "agoratestfixture.h"
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "foundation/fileutils.h"
#include "report/streamstateregistry.h"
#include "stream/agora/agoracameracaptureadapter.h"
#include "stream/agora/agoraplayeradapter.h"
#include "stream/agora/agorastreamsession.h"
#include "stream/audioarrivaltracker.h"
#include "stream/streamcontextsignal.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

using namespace agoratest;

namespace {

// "opt|subopt|status|code|extra" of every report request, in order.
QStringList reportLines(const QList<HttpFakeRequest> &requests)
{
    // A query value that the request lacks leaves an empty field between its bars, so the expected
    // texts keep fixed positions: "av_join|av_join||1000|***,room" is a request without a status.
    QStringList lines;
    for (const HttpFakeRequest &request : requests) {
        QStringList fields;
        for (const char *key : {"opt", "subopt", "status", "code", "extra"}) {
            fields << queryValue(request, QString::fromLatin1(key));
        }
        lines << fields.join(QLatin1Char('|'));
    }
    return lines;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. The tests share the report server and several singletons, so init() and
// cleanup() bring these back to a known state around each run, and a test that changes other
// shared state has to restore it itself.
class TestAgoraStreamContext : public QObject
{
    Q_OBJECT

private:
    // Made once in initTestCase() and shared by the tests, so requests of one test would show up
    // in the next if init() did not take them away.
    std::unique_ptr<ReportServerFixture> m_fixture;

    // Taking the requests also removes them from the fixture. A test that makes several checks on
    // the same reports therefore keeps the returned list, and one that polls has to add up the
    // results.
    QStringList takeReports() { return reportLines(m_fixture->takeRequests()); }

private slots:
    void initTestCase()
    {
        // When the check below fails, Qt Test runs none of the test functions, so the others can
        // rely on a working server without asking again.
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
    }

    void init()
    {
        // The registry and the client context are singletons that outlive a test. Their holders
        // and the mirror setting are cleared here, before the test starts a context, because the
        // mirror setting is one of the things the start passes to the engine.
        StreamStateRegistry::instance()->clearHolders();
        ClientContext::instance()->setConfigParam(QStringLiteral("videomirrormode"), QString());
        // The result is dropped on purpose: it empties the server, so that later checks for a
        // report, or for the lack of one, concern the running test alone.
        m_fixture->takeRequests();
    }

    // Runs after each test function and each data row, also when a check failed and the test
    // returned early, so a started context does not reach the next run.
    void cleanup() { stop(); }

    void initialiseSetsTheEngineUpInOrder()
    {
        // The spy has to exist before start(), because the signal is emitted during the start and
        // a later spy would miss it.
        QSignalSpy succeeded(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed);
        AgoraStreamContext *context = start(config(QStringLiteral("vk"), QString(), 50));
        QVERIFY(context);
        QVERIFY(StreamContext::isInitialized());
        QCOMPARE(succeeded.count(), 1);
        QVERIFY(qobject_cast<AgoraStreamSession *>(StreamSession::current()));

        QString dataDir;
        QVERIFY(ensureAppDataDir(dataDir));
        // The name is compared in full, so both the folder below the application data and the
        // format of the time stamp are fixed by this test.
        const QString logFile = dataDir + QStringLiteral("/agoralog/agora_sdk_log_2024_03_01_09_15_02.txt");
        QVERIFY(QFile::exists(logFile));
        // Comparing the whole list fixes the order and the number of the settings, including the
        // getInt that is asked twice. A setting added to the start, moved or dropped makes this
        // fail.
        QCOMPARE(engine()->parameterTexts(),
                 QStringList({
                     QStringLiteral("setInt che.video.renderer.type 9"),
                     QStringLiteral("getInt rtc.addref_media_engine"),
                     QStringLiteral("getInt rtc.addref_media_engine"),
                     QStringLiteral("setParameters {\"rtc.dual_stream_mode\":false,"
                                    "\"che.video.enableLowBitRateStream\":0}"),
                     QStringLiteral("setString che.video.localViewMirrorSetting disableMirror"),
                     QStringLiteral("setString rtc.log_file ") + logFile,
                     QStringLiteral("setObject che.audio.volume_indication {\"interval\":500,\"smooth\":10}"),
                 }));
        const QStringList calls = engine()->calls();
        QCOMPARE(calls.mid(0, 3), QStringList({QStringLiteral("initialize vk"), QStringLiteral("setChannelProfile 0"),
                                               QStringLiteral("enableVideo")}));
        // indexOf() gives -1 for a missing text. A missing setupLocalVideo thus fails the
        // comparison, but a missing mirror setting would pass it; that case is covered by the full
        // list compared above. The order matters here: the mirror mode has to be set before the
        // local view is set up.
        QVERIFY(calls.indexOf(QStringLiteral("setupLocalVideo 0 1 0")) >
                calls.indexOf(QStringLiteral("setString che.video.localViewMirrorSetting disableMirror")));
        QCOMPARE(context->videoProfile(), 50);
        QCOMPARE(context->_getStreamDelay(QString()), 15);

        // A second start while the service runs changes nothing.
        QVERIFY(!AgoraStreamContext::initialize(config(QStringLiteral("other"))));
        QCOMPARE(StreamContext::current(), context);
    }

    void theConfiguredMirrorReachesTheEngine()
    {
        // Set before start(), since the start reads it. With the empty value that init() leaves,
        // the same setting goes out as disableMirror, as the test above expects.
        ClientContext::instance()->setConfigParam(QStringLiteral("videomirrormode"), QStringLiteral("1"));
        start();
        QVERIFY(engine()->parameterTexts().contains(
            QStringLiteral("setString che.video.localViewMirrorSetting forceMirror")));
    }

    void aFailedEngineStartReleasesEverything()
    {
        // The result has to be in place before initialize() is called. It stays in force until the
        // reset further down, without which the second start would be refused too.
        agora::standin::setResult("initialize", 101);
        QSignalSpy failed(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeFailed);
        QSignalSpy succeeded(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed);
        QVERIFY(!AgoraStreamContext::initialize(config()));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(succeeded.count(), 0);
        QVERIFY(!StreamContext::isInitialized());
        // After a failed start a current context still exists, but it holds no engine and
        // isInitialized() is false. A non-null current() is therefore no proof of a running
        // service.
        auto *context = qobject_cast<AgoraStreamContext *>(StreamContext::current());
        QVERIFY(context);
        QVERIFY(!context->engine());
        QVERIFY(!engine()); // the stand-in's engine was released
        // The left-over context and session give way to the next start.
        agora::standin::reset();
        QVERIFY(AgoraStreamContext::initialize(config()));
        QVERIFY(StreamContext::current() != nullptr && engine());
    }

    void aConfigurationUpdateKeepsTheEngineForANewDynamicKey()
    {
        AgoraStreamContext *context = start(config(QStringLiteral("vk"), QStringLiteral("dk1")));
        // The return value tells whether the caller needs a new engine. The vendor key is still
        // vk, so the answer is false and the profile goes from 50 or whatever was set to 30 at
        // once, while the new dynamic key shows its effect at the next join.
        QVERIFY(!context->updateConfig(config(QStringLiteral("vk"), QStringLiteral("dk2"), 30)));
        QCOMPARE(context->videoProfile(), 30);
        // The engine's call list only grows during the test. Remembering its size here lets
        // callsSince() return just the calls of the join, without those of the start.
        const int mark = engine()->calls().size();
        QVERIFY(join(context));
        const QStringList calls = callsSince(mark);
        QVERIFY(calls.contains(QStringLiteral("setVideoProfile 30 false")));
        QVERIFY(calls.contains(QStringLiteral("joinChannel dk2 room  1234")));

        // A new vendor key asks for a new engine and changes nothing here.
        QVERIFY(context->updateConfig(config(QStringLiteral("vk2"), QStringLiteral("dk3"), 20)));
        // The refused update carried profile 20. Finding 30 shows that updateConfig() compares the
        // vendor key before it takes over any other value.
        QCOMPARE(context->videoProfile(), 30);
    }

    void streamIdsReduceTheType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        // Type 3 is 1 + 2 and type 5 is 1 + 4: both contain bit 1 and end in _1. Type 12 is 4 + 8,
        // without bit 1 but with bit 4, and ends in _4. Type 2 has neither and is written
        // unchanged.
        QTest::newRow("camera and audio") << 3 << QStringLiteral("1234_1");
        QTest::newRow("bit 1 wins") << 5 << QStringLiteral("1234_1");
        QTest::newRow("screen") << 12 << QStringLiteral("1234_4");
        QTest::newRow("audio only as is") << 2 << QStringLiteral("1234_2");
    }
    void streamIdsReduceTheType()
    {
        QFETCH(int, type);
        QFETCH(QString, id);
        start();
        // The passed user name does not appear in the expected ids: once the service runs, the id
        // is built from the local user's 1234.
        QCOMPARE(StreamContext::makeStreamId(QStringLiteral("someone else"), type), id);
    }

    void serverRecordingNeedsBothKeys_data()
    {
        QTest::addColumn<QString>("dynamicKey");
        QTest::addColumn<QString>("recordingKey");
        QTest::addColumn<bool>("started");
        QTest::newRow("both") << QStringLiteral("dk") << QStringLiteral("rk") << true;
        QTest::newRow("no dynamic key") << QString() << QStringLiteral("rk") << false;
        QTest::newRow("no recording key") << QStringLiteral("dk") << QString() << false;
    }
    void serverRecordingNeedsBothKeys()
    {
        QFETCH(QString, dynamicKey);
        QFETCH(QString, recordingKey);
        QFETCH(bool, started);
        AgoraStreamContext *context = start(config(QStringLiteral("vk"), dynamicKey, 40, recordingKey));
        const int mark = engine()->calls().size();
        QCOMPARE(context->_startServerRecording(), started);
        // Stopping follows the same rule as starting: with a key missing it returns false as well
        // and sends nothing to the engine.
        QCOMPARE(context->_stopServerRecording(), started);
        const QStringList expected = started
                                         ? QStringList({QStringLiteral("setString rtc.api.start_recording_service rk"),
                                                        QStringLiteral("setString rtc.api.stop_recording_service rk")})
                                         : QStringList();
        // An empty expected list is a check too: with one key missing, neither call may reach the
        // engine.
        QCOMPARE(callsSince(mark), expected);
    }

    void joinKeyAndUid_data()
    {
        QTest::addColumn<QString>("dynamicKey");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("joinCall");
        // The two blanks after the room belong to the expected text, which is compared as a whole
        // list entry. Trimming them would make the check fail.
        QTest::newRow("vendor key without a dynamic key")
            << QString() << QStringLiteral("1234") << QStringLiteral("joinChannel vk room  1234");
        QTest::newRow("the dynamic key wins")
            << QStringLiteral("dk") << QStringLiteral("98765") << QStringLiteral("joinChannel dk room  98765");
    }
    void joinKeyAndUid()
    {
        QFETCH(QString, dynamicKey);
        QFETCH(QString, userId);
        QFETCH(QString, joinCall);
        AgoraStreamContext *context = start(config(QStringLiteral("vk"), dynamicKey));
        // Set after the start and before the join, which is when the id is read: the second row's
        // 98765 has to appear at the end of the join call.
        StreamContext::setLocalUserId(userId);
        // Settings and calls are kept in two lists of different length, so each needs its own
        // mark.
        const int mark = engine()->parameterTexts().size();
        const int callMark = engine()->calls().size();
        QVERIFY(join(context));
        QVERIFY(callsSince(callMark).contains(joinCall));
        // Sending is not enabled yet: both directions go out muted.
        QCOMPARE(parametersSince(mark), QStringList({localVideo(true), localMute(true), videoMute(true)}));
        QCOMPARE(context->joinedChannelId(), QStringLiteral("room"));
        QCOMPARE(StreamSession::current()->currentRoomId(), QStringLiteral("room"));
        // Kept in a variable because the checks below read the same reports several times and a
        // second take would no longer contain them.
        const QStringList reports = takeReports();
        // The join report carries *** in the place of the key, followed by the channel. The loop
        // below then makes sure that the key is in none of the five fields that reportLines()
        // keeps, for the vendor key as well as for the dynamic key.
        QVERIFY(reports.contains(QStringLiteral("av_join|av_join||1000|***,room")));
        QVERIFY(reports.contains(QStringLiteral("av_join_ret|av_join_ret|0|1000|firstjoin")));
        const QString key = dynamicKey.isEmpty() ? QStringLiteral("vk") : dynamicKey;
        for (const QString &report : reports) {
            QVERIFY2(!report.contains(key), qPrintable(report)); // the key stays out of reports
        }

        // Joining again while joined changes nothing; leaving answers once the engine left.
        context->enterRoom(QStringLiteral("room"));
        // This counts the joins since the engine was made, so 1 means that the second enterRoom()
        // did not reach the engine.
        QCOMPARE(engine()->calls().filter(QStringLiteral("joinChannel")).size(), 1);
        QSignalSpy left(StreamSession::current(), &StreamSession::signal_leftStreamRoom);
        context->leaveRoom(QStringLiteral("room"));
        // Leaving is asynchronous: the context is in the leaving state from this call until the
        // engine reports the end, and the signal comes with that end.
        QVERIFY(context->isChannelLeaving());
        QVERIFY(left.wait(5000));
        QVERIFY(!context->isChannelJoined() && !context->isChannelLeaving());
        // A leave while idle answers at once.
        context->leaveRoom(QStringLiteral("room"));
        // Checked without waiting, because this second leave has no engine completion to wait for:
        // the signal is emitted inside leaveRoom().
        QCOMPARE(left.count(), 2);
    }

    void anAssistantJoinsWithoutLocalMedia()
    {
        // The user is set before start() and the join, so that the assistant type is known when
        // the local media are decided. The check after it makes sure that the text was accepted;
        // otherwise the test would run with no user at all.
        ClientContext::instance()->setCurrentUser(
            QStringLiteral(R"({"id":"4321","type":"assistant","name":"A","token":"x"})"));
        QVERIFY(ClientContext::instance()->currentUser());
        AgoraStreamContext *context = start();
        StreamContext::setLocalUserId(QStringLiteral("4321"));
        const int mark = engine()->parameterTexts().size();
        QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
        // This test enters through the session, not the context, and so also covers the path from
        // the session to the context.
        StreamSession::current()->enterStreamRoom(QStringLiteral("room"));
        QVERIFY(entered.wait(5000));
        QVERIFY(!context->isLocalVideoEnabled() && !context->isLocalAudioEnabled());
        // Only the first two settings after the mark are compared; what follows them is left open
        // by this test.
        QCOMPARE(parametersSince(mark).mid(0, 2), QStringList({localVideo(false), localMute(true)}));
        // init() does not reset the current user, so the assistant is removed here to keep it out
        // of the following tests.
        ClientContext::instance()->setCurrentUser(QString());
    }

    // Entering the room while the previous leave still runs joins once the
    // leave is over, rounds of 1000 ms apart, or gives up after ten.
    void enteringDuringALeave_data()
    {
        QTest::addColumn<int>("roundsWhileLeaving");
        QTest::addColumn<bool>("leaveEnds");
        // The limit lies between the two rows: after ten rounds the timer still runs and no error
        // has been emitted, and the eleventh round gives up.
        QTest::newRow("the leave ends within ten rounds") << 10 << true;
        QTest::newRow("the leave outlasts ten rounds") << 11 << false;
    }
    void enteringDuringALeave()
    {
        QFETCH(int, roundsWhileLeaving);
        QFETCH(bool, leaveEnds);
        AgoraStreamContext *context = start();
        QVERIFY(join(context));
        StreamSession *session = StreamSession::current();
        QSignalSpy entered(session, &StreamSession::signal_enteredStreamRoom);
        QSignalSpy left(session, &StreamSession::signal_leftStreamRoom);
        QSignalSpy fatal(session, &StreamSession::signal_streamFatalError);
        // The timer is found by its object name and as a child of the context. Renaming it or
        // giving it another parent breaks this test.
        auto *retryTimer = context->findChild<QTimer *>(QStringLiteral("agoraRetryTimer"));
        QVERIFY(retryTimer);

        // One minute is far longer than the test takes, so the engine's own completion cannot end
        // the leave in between. The rounds and the direct call of onLeftChannel() alone decide
        // what happens.
        engine()->setLeaveDelay(60000);
        context->leaveRoom(QStringLiteral("room"));
        // Since a leave is running, this does not join but remembers room2 and starts the retry
        // timer.
        context->enterRoom(QStringLiteral("room2"));
        QVERIFY(retryTimer->isActive());
        QCOMPARE(retryTimer->interval(), 1000);
        // The rounds the timer would run, driven here without waiting.
        for (int round = 1; round <= roundsWhileLeaving; ++round) {
            context->retryCall();
        }
        if (leaveEnds) {
            QCOMPARE(fatal.count(), 0);
            QVERIFY(retryTimer->isActive());
            // The end of the leave answers the leave itself but does not join yet. The next round
            // does that, which is why the mark is taken between the two.
            context->onLeftChannel(); // the engine's leave completion
            QCOMPARE(left.count(), 1);
            const int mark = engine()->calls().size();
            // This is the eleventh round, the one that gives up in the other row. Here the leave
            // is over, so it joins instead: the state of the leave counts before the number of
            // rounds.
            context->retryCall();
            QVERIFY(callsSince(mark).contains(QStringLiteral("joinChannel vk room2  1234")));
            QVERIFY(entered.wait(5000));
            QCOMPARE(entered.constLast().at(0).toString(), QStringLiteral("room2"));
            return;
        }
        // Giving up does three things: it emits one fatal error, stops the timer and reports the
        // join as failed with status 1.
        QCOMPARE(fatal.count(), 1);
        QVERIFY(!retryTimer->isActive());
        QVERIFY(takeReports().contains(QStringLiteral("av_join_ret|av_join_ret|1|1000|retry to max count")));

        // A later deferred join during the same leave gets its ten rounds again.
        context->enterRoom(QStringLiteral("room3"));
        // The count has started again at zero: ten more rounds leave the number of fatal errors at
        // 1, and the eleventh raises it to 2. Without that restart the first round here would
        // already fail.
        for (int round = 1; round <= 10; ++round) {
            context->retryCall();
        }
        QCOMPARE(fatal.count(), 1);
        context->retryCall();
        QCOMPARE(fatal.count(), 2);
    }

    // The same through the real timer and the engine's own leave completion.
    void aDeferredJoinFollowsTheEngineLeave()
    {
        AgoraStreamContext *context = start();
        QVERIFY(join(context));
        // Created after the first join, so that it records the entry into room2 and not the one
        // into room.
        QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
        // The leave ends after 300 ms, before the first round of the timer at 1000 ms. The wait of
        // 5000 ms leaves room for that round and the join after it.
        engine()->setLeaveDelay(300);
        context->leaveRoom(QStringLiteral("room"));
        context->enterRoom(QStringLiteral("room2"));
        QVERIFY(entered.wait(5000));
        QCOMPARE(entered.constLast().at(0).toString(), QStringLiteral("room2"));
        QVERIFY(context->isChannelJoined());
    }

    void joinFailures_data()
    {
        QTest::addColumn<int>("engineError"); // 0: none
        QTest::addColumn<int>("joinResult");  // the engine's answer to the join call
        QTest::addColumn<QString>("report");
        // A refused call and an engine error differ in the report: the refusal gives just
        // firstjoin, without the result -2, while an error adds its number, as in "firstjoin
        // error:17".
        QTest::newRow("join call refused") << 0 << -2 << QStringLiteral("av_join_ret|av_join_ret|1|1000|firstjoin");
        QTest::newRow("error 17") << 17 << 0 << QStringLiteral("av_join_ret|av_join_ret|1|1000|firstjoin error:17");
        QTest::newRow("error 101") << 101 << 0 << QStringLiteral("av_join_ret|av_join_ret|1|1000|firstjoin error:101");
        QTest::newRow("error 102") << 102 << 0 << QStringLiteral("av_join_ret|av_join_ret|1|1000|firstjoin error:102");
    }
    void joinFailures()
    {
        QFETCH(int, engineError);
        QFETCH(int, joinResult);
        QFETCH(QString, report);
        AgoraStreamContext *context = start();
        agora::standin::setResult("joinChannel", joinResult);
        // Keeps an accepted join pending for the whole test, so that the raised error meets a join
        // in progress and not a joined channel.
        engine()->setJoinDelay(60000);
        // A refused join is answered inside enterRoom(), so the spy has to be there before the
        // call. For that row the count of 1 is checked without any wait.
        QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
        context->enterRoom(QStringLiteral("room"));
        if (engineError) {
            // The error needs a pending join: without one, error 17 is ignored, as the next test
            // shows.
            QVERIFY(context->isChannelJoining());
            engine()->raiseError(engineError, QStringLiteral("join failed"));
            QVERIFY(entered.wait(5000));
        }
        QCOMPARE(entered.count(), 1);
        // A failed join uses the same signal as a successful one. The empty room id is what tells
        // the receiver that it failed.
        QCOMPARE(entered.at(0).at(0).toString(), QString());
        QVERIFY(!context->isChannelJoining() && !context->isChannelJoined());
        QVERIFY(takeReports().contains(report));
        // The refused call is left out, because these settings are checked for the engine errors
        // alone. They are the last three entries of the list, whatever was sent before.
        if (engineError) {
            // Local media is left switched on and unmuted for the next try.
            QCOMPARE(engine()->parameterTexts().mid(engine()->parameterTexts().size() - 3),
                     QStringList({localVideo(false), localMute(false), videoMute(false)}));
        }
    }

    void anEmptyChannelIsReportedAndChangesNothing()
    {
        AgoraStreamContext *context = start();
        const int mark = engine()->calls().size();
        context->enterRoom(QString());
        QVERIFY(!context->isChannelJoining());
        QVERIFY(callsSince(mark).filter(QStringLiteral("joinChannel")).isEmpty());
        QVERIFY(takeReports().contains(QStringLiteral("av_join_ret|av_join_ret|1|1000|channelId is empty")));
        // Errors of a join nobody asked for are ignored.
        QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
        // Done while no channel is joined, so the context is idle when the error comes.
        context->leaveRoom(QString());
        // The handler is called directly and not through the engine, so the count of 0 can be
        // checked at once, without waiting for an event that should not come.
        context->onEngineError(17, QStringLiteral("late"));
        QCOMPARE(entered.count(), 0);
    }

    void deviceErrors_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<int>("deviceCode"); // -1: no device error
        QTest::addColumn<QString>("report"); // "code|extra", empty: none
        // For error 1003 the state decides: inside the channel it gives device code 2 and a
        // report, outside it gives neither. The speaker and microphone rows show that those errors
        // count without a channel as well. Errors 1002 and 4242 are reported but emit no device
        // error.
        QTest::newRow("camera in the channel") << 1003 << true << 2 << QStringLiteral("1000|Agora-camera-error-1003,m");
        QTest::newRow("camera 1501 in the channel")
            << 1501 << true << 2 << QStringLiteral("1000|Agora-camera-error-1501,m");
        QTest::newRow("camera outside channel and test") << 1003 << false << -1 << QString();
        QTest::newRow("speaker") << 1015 << false << 4 << QStringLiteral("1002|Agora-speaker-error-1015,m");
        QTest::newRow("microphone") << 1304 << false << 3 << QStringLiteral("1001|Agora-mic-error-1304,m");
        QTest::newRow("audio") << 1002 << false << -1 << QStringLiteral("1008|Agora-audio-error-1002,m");
        QTest::newRow("any other") << 4242 << false << -1 << QStringLiteral("1006|Agora-error-4242,m");
    }
    void deviceErrors()
    {
        QFETCH(int, error);
        QFETCH(bool, joined);
        QFETCH(int, deviceCode);
        QFETCH(QString, report);
        AgoraStreamContext *context = start();
        if (joined) {
            QVERIFY(join(context));
        }
        // Removes the reports of the start and the join, which would otherwise be collected
        // together with those of the error.
        takeReports();
        // This member keeps its content from one row to the next. Left as it was, it would still
        // hold the previous row's warning, and the wait below would end at once.
        m_lastRequests.clear();
        QSignalSpy deviceError(StreamContextSignal::instance(), &StreamContextSignal::signal_deviceError);
        engine()->raiseError(error, QStringLiteral("m"));
        // The warning serves as an end mark. Once its report is there, the report of the earlier
        // error would be there too, so a row that expects no report or no signal can be checked
        // without waiting for a fixed time.
        engine()->raiseWarning(106, QStringLiteral("timeout"));
        QTRY_VERIFY(takeReportsContainWarning());
        if (deviceCode < 0) {
            QCOMPARE(deviceError.count(), 0);
        } else {
            QCOMPARE(deviceError.count(), 1);
            QCOMPARE(deviceError.at(0).at(0).toInt(), deviceCode);
            QCOMPARE(deviceError.at(0).at(1).toString(), QStringLiteral("m"));
        }
        // Of these errors, only the camera error that was passed on asks for a device retest; the
        // same error outside the channel does not.
        QCOMPARE(context->isDeviceRetestPending(), deviceCode == 2);
        QStringList mediaErrors;
        for (const HttpFakeRequest &request : m_lastRequests) {
            // The collected requests also contain others, such as the one for the warning. Both
            // values have to match for a request to count as the report of a media error.
            if (queryValue(request, QStringLiteral("opt")) == QLatin1String("error") &&
                queryValue(request, QStringLiteral("module")) == QLatin1String("media")) {
                mediaErrors << queryValue(request, QStringLiteral("code")) + QLatin1Char('|') +
                                   queryValue(request, QStringLiteral("extra"));
                QCOMPARE(queryValue(request, QStringLiteral("origcode")), QString::number(error));
                QCOMPARE(queryValue(request, QStringLiteral("sdk_type")), QStringLiteral("agora"));
            }
        }
        // The lists are compared whole, so a report sent twice fails just like a missing one.
        QCOMPARE(mediaErrors, report.isEmpty() ? QStringList() : QStringList(report));
    }

    void errorEighteenEndsTheChannel()
    {
        AgoraStreamContext *context = start();
        QVERIFY(join(context));
        QSignalSpy left(StreamSession::current(), &StreamSession::signal_leftStreamRoom);
        // No leaveRoom() is called in this test: the error alone has to end the joined state and
        // emit the same signal as a normal leave.
        engine()->raiseError(18, QStringLiteral("left"));
        QVERIFY(left.wait(5000));
        QVERIFY(!context->isChannelJoined());
    }

    // Losing the connection drops the local quality, is reported, and the
    // engine's own re-join is reported again; remote audio is reported once.
    void connectionLossAndRejoin()
    {
        AudioArrivalTracker::instance()->joinClassRoom();
        AgoraStreamContext *context = start();
        agora::standin::RemoteUser user;
        user.uid = 77;
        user.volume = 120;
        // The user and the statistics are set before the join, so they are in place when the
        // channel starts. The statistics of 500 and 15 give quality 1, the value that the later
        // drop to 4 is compared with.
        engine()->addRemoteUser(user);
        engine()->setLocalVideoStats(500, 15);
        QSignalSpy quality(StreamContextSignal::instance(), &StreamContextSignal::signal_streamQualityChanged);
        QVERIFY(join(context));
        QVERIFY(quality.wait(5000)); // the first local statistics rate the stream
        QCOMPARE(quality.constLast().at(0).toInt(), 1);

        engine()->loseConnection(true);
        // The rate goes back up with the re-joined channel's statistics, so look for the drop itself.
        auto dropped = [&quality]() {
            for (const QList<QVariant> &emitted : qAsConst(quality)) {
                if (emitted.at(0).toInt() == 4) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(dropped(), 5000);
        QStringList reports;
        // The macro evaluates its expression again and again, and takeReports() removes what it
        // returns, so the reports are added up. The inner brackets keep the comma from splitting
        // the macro's argument.
        QTRY_VERIFY_WITH_TIMEOUT(
            (reports += takeReports(), reports.contains(QStringLiteral("av_join_ret|av_join_ret|0|1000|rejoin:room"))),
            5000);
        QVERIFY(reports.contains(QStringLiteral("av_disconnect|||1000|")));
        // The filter runs over everything collected since the start, the re-join included, so the
        // audio of user 77 must not be reported a second time for the joined channel.
        QCOMPARE(reports.filter(QStringLiteral("user-audio-come:77")).size(), 1);
        QVERIFY(context->isChannelJoined()); // the channel never left
    }

    // A remote user's first frame binds the player of the user's camera or
    // screen stream, but only while this client may send.
    void aFirstFrameBindsAPlayerOnlyWhileSending()
    {
        AgoraStreamContext *context = start();
        QWidget cameraFrame;
        QWidget screenFrame;
        // The test owns these players. They are declared after the widgets and so are destroyed
        // before them, and both are gone before cleanup() stops the context.
        std::unique_ptr<AgoraPlayerAdapter> camera(static_cast<AgoraPlayerAdapter *>(context->_createPlayerAdapter()));
        std::unique_ptr<AgoraPlayerAdapter> screen(static_cast<AgoraPlayerAdapter *>(context->_createPlayerAdapter()));
        camera->setVideoFrame(&cameraFrame);
        // The id names the user and the kind of stream: 77_1 waits for the camera of user 77, and
        // 78_4 below for the screen of user 78.
        camera->setStreamUrl(QStringLiteral("77_1"), 3);
        screen->setVideoFrame(&screenFrame);
        screen->setStreamUrl(QStringLiteral("78_4"), 4);
        agora::standin::RemoteUser withFrame;
        withFrame.uid = 77;
        engine()->addRemoteUser(withFrame);
        agora::standin::RemoteUser statisticsOnly; // announced by its statistics
        statisticsOnly.uid = 78;
        statisticsOnly.decodesFirstFrame = false;
        statisticsOnly.receivedBitrate = 300;
        statisticsOnly.receivedFrameRate = 12;

        QSignalSpy qos(StreamContextSignal::instance(), &StreamContextSignal::signal_streamQosUpdated);
        QVERIFY(join(context));
        // The first statistics come after the first frame's event.
        QTRY_VERIFY_WITH_TIMEOUT(qos.count() >= 1, 5000);
        // A uid of 0 means not bound. Because the first frame's event has already passed by now,
        // this shows that the frame was noticed without a binding, and not that the check came too
        // early.
        QCOMPARE(camera->remoteUid(), 0);

        const int mark = engine()->calls().size();
        // The decoded user is remembered, so switching the sending on binds the waiting player
        // inside this call; no second first frame is needed.
        context->enableStreamSend(true);
        QCOMPARE(camera->remoteUid(), 77);
        // The engine gets the window as a number. winId() also creates the native window if the
        // widget has none yet, which matters here because the widget is never shown.
        const QString cameraWindow = QString::number(quintptr(cameraFrame.winId()));
        QVERIFY(callsSince(mark).contains(QStringLiteral("setupRemoteVideo %1 1 77").arg(cameraWindow)));
        QVERIFY(callsSince(mark).contains(QStringLiteral("setObject rtc.audio.mute_peer {\"uid\":77,\"mute\":false}")));

        // While sending, a user whose video only its statistics announce
        // binds the screen player, drawn whole.
        engine()->addRemoteUser(statisticsOnly);
        // This user decodes no first frame, so the binding has to come from the received bitrate
        // of 300 and frame rate of 12. They arrive with a later round of statistics, hence the
        // wait.
        QTRY_COMPARE_WITH_TIMEOUT(screen->remoteUid(), 78, 5000);
        const QString screenWindow = QString::number(quintptr(screenFrame.winId()));
        // The second number is the way of drawing: 3 for the screen stream, where the camera
        // stream above got 1.
        QVERIFY(callsSince(mark).contains(QStringLiteral("setupRemoteVideo %1 3 78").arg(screenWindow)));

        // A player registered later for a decoded user is bound at once.
        std::unique_ptr<AgoraPlayerAdapter> late(static_cast<AgoraPlayerAdapter *>(context->_createPlayerAdapter()));
        // This player has no widget and asks for an id that the camera player already has. It is
        // still bound within the call, because user 77 is known as decoded.
        late->setStreamUrl(QStringLiteral("77_1"), 3);
        QCOMPARE(late->remoteUid(), 77);
    }

    void theContextDeletesPlayersLeftWhenItEnds()
    {
        AgoraStreamContext *context = start();
        // A QPointer becomes null when its object is deleted, so it can show the deletion without
        // owning the player.
        QPointer<PlayerAdapter> player = context->_createPlayerAdapter();
        // The id puts the player into the context's registry; a player without an id is not
        // deleted with the context, as the next test shows.
        static_cast<AgoraPlayerAdapter *>(player.data())->setStreamUrl(QStringLiteral("5_1"), 1);
        QPointer<CaptureAdapter> camera = context->_createCameraCaptureAdapter();
        // There is one camera adapter for each context: asking again returns the existing object.
        QCOMPARE(context->_createCameraCaptureAdapter(), camera.data());
        context->_uninitialize();
        // Checked with no event loop in between, so the objects have to be deleted during
        // _uninitialize() itself.
        QVERIFY(!player);
        QVERIFY(!camera);
        QVERIFY(!StreamContext::current() && !StreamSession::current());
    }

    // Players outside the registry (no id, or an id a later player took)
    // outlive the context: giving them an id or deleting them afterwards
    // must not touch the freed context (AddressSanitizer reports it).
    void playersTheContextDoesNotHoldOutliveIt()
    {
        AgoraStreamContext *context = start();
        std::unique_ptr<AgoraPlayerAdapter> withoutId(
            static_cast<AgoraPlayerAdapter *>(context->_createPlayerAdapter()));
        std::unique_ptr<AgoraPlayerAdapter> displaced(
            static_cast<AgoraPlayerAdapter *>(context->_createPlayerAdapter()));
        QPointer<PlayerAdapter> holder = context->_createPlayerAdapter();
        // The order matters: displaced takes the id first and holder takes it over, so the
        // registry ends up with holder and no longer knows displaced.
        displaced->setStreamUrl(QStringLiteral("5_1"), 1);
        static_cast<AgoraPlayerAdapter *>(holder.data())->setStreamUrl(QStringLiteral("5_1"), 1);
        context->_uninitialize();
        // Runs deletions that were put off with deleteLater(), for all objects. Without it, an
        // object could still be waiting for the event loop when the players are used below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!holder);

        // These calls have no expected values. They cover the ways in which a player could reach
        // back to its context, now that it is gone, and the test passes if none of them does.
        withoutId->setStreamUrl(QStringLiteral("6_1"), 1);
        withoutId->setPlayMedia(2);
        withoutId->bindRemoteUser(6);
        withoutId->playStream();
        displaced->setStreamUrl(QStringLiteral("7_1"), 1);
        withoutId.reset();
        displaced.reset();

        // A new context starts clean: nothing of the old players reaches it.
        AgoraStreamContext *next = start();
        QVERIFY(next);
        std::unique_ptr<AgoraPlayerAdapter> fresh(static_cast<AgoraPlayerAdapter *>(next->_createPlayerAdapter()));
        // The same id that displaced was given while there was no context. It has to be free in
        // the new one.
        fresh->setStreamUrl(QStringLiteral("7_1"), 1);
        QCOMPARE(fresh->url(), QStringLiteral("7_1"));
    }

    // Engine volumes (0-255) become the capture level and per-object levels.
    void volumesBecomeLevels_data()
    {
        QTest::addColumn<int>("localVolume");
        QTest::addColumn<int>("remoteVolume");
        QTest::addColumn<int>("captureLevel");
        QTest::addColumn<int>("localLevel");
        QTest::addColumn<int>("remoteLevel");
        // The capture level is a percentage of 255, rounded down: 128 * 100 / 255 is 50.2 and
        // gives 50, and 2 * 100 / 255 is 0.8 and gives 0. The other levels do not rise steadily
        // with the volume: 0 gives 2, while 2 and 50 give 1, 101 and 128 give 3 and 255 gives 4.
        QTest::newRow("full") << 255 << 0 << 100 << 4 << 2;
        QTest::newRow("half") << 128 << 50 << 50 << 3 << 1;
        QTest::newRow("quiet") << 2 << 101 << 0 << 1 << 3;
    }
    void volumesBecomeLevels()
    {
        QFETCH(int, localVolume);
        QFETCH(int, remoteVolume);
        QFETCH(int, captureLevel);
        QFETCH(int, localLevel);
        QFETCH(int, remoteLevel);
        AgoraStreamContext *context = start();
        CaptureAdapter *camera = context->_createCameraCaptureAdapter();
        std::unique_ptr<AgoraPlayerAdapter> player(static_cast<AgoraPlayerAdapter *>(context->_createPlayerAdapter()));
        player->setStreamUrl(QStringLiteral("7_1"), 3);
        // Bound by hand, so that the volumes can be matched to a player without joining a channel.
        player->bindRemoteUser(7);
        QSignalSpy levels(StreamContextSignal::instance(), &StreamContextSignal::signal_streamVolumedChanged);
        // Uid 0 stands for the local user, whose volume goes to the camera adapter and the capture
        // level. Uid 7 is matched through the bound player.
        context->onVolumeChanged({{0, localVolume}, {7, remoteVolume}, {9, 200}});
        QCOMPARE(context->_getCaptureSoundLevel(), captureLevel);
        // All volumes of one call arrive in a single signal, as a map from the object to its
        // level.
        QCOMPARE(levels.count(), 1);
        const auto map = levels.at(0).at(0).value<StreamVolumeLevels>();
        QCOMPARE(map.size(), 2); // user 9 has no player
        QCOMPARE(map.value(camera), localLevel);
        QCOMPARE(map.value(player.get()), remoteLevel);
    }

    void qualityAndQosTexts()
    {
        AgoraStreamContext *context = start();
        QSignalSpy quality(StreamContextSignal::instance(), &StreamContextSignal::signal_streamQualityChanged);
        context->onStreamQuality(2);
        context->onStreamQuality(2);
        // The signal is emitted for a change, not for each rating: the second 2 equals the first
        // and stays silent.
        QCOMPARE(quality.count(), 1);
        QCOMPARE(context->publishQuality(), 2);
        // The texts are stored unchanged under the given key, and the two directions are kept
        // apart: sent streams in one map and played ones in the other.
        context->onPublishQosUpdated(QStringLiteral("1234_"), QStringLiteral("{\"upFps\": 15}"));
        context->onPlayQosUpdated(QStringLiteral("7_"), QStringLiteral("{\"downFps\": 12}"));
        QCOMPARE(context->upQosByStream().value(QStringLiteral("1234_")), QStringLiteral("{\"upFps\": 15}"));
        QCOMPARE(context->downQosByStream().value(QStringLiteral("7_")), QStringLiteral("{\"downFps\": 12}"));
    }

private:
    // A member because the polling in deviceErrors() goes through takeReportsContainWarning()
    // several times, and the test reads the requests afterwards.
    QList<HttpFakeRequest> m_lastRequests;

    // Collects requests until the warning 106's report came, which the
    // engine raised after the error under test.
    bool takeReportsContainWarning()
    {
        // Added to the list and not assigned: each poll takes the new requests away from the
        // fixture, so the error's report may arrive in an earlier poll than the warning's.
        m_lastRequests += m_fixture->takeRequests();
        for (const HttpFakeRequest &request : qAsConst(m_lastRequests)) {
            if (queryValue(request, QStringLiteral("extra")) == QLatin1String("agora-join-timeout:106")) {
                return true;
            }
        }
        return false;
    }
};

// The macro creates the application object before the tests run, which the widgets, timers and
// signal waits need. The class has Q_OBJECT inside a source file, so the moc output has to be
// included after it.
QTEST_MAIN(TestAgoraStreamContext)
#include "tst_agorastreamcontext.moc"
