// The scribble room over our engine stand-in and a real scribble server:
// loading the engine, entering and leaving, colours, room errors, a dropped
// connection, and who owns the engine's objects.
#include "reportserverfixture.h"
#include "scribble/scribbleenginehooks.h"
#include "scribble/scribbleserver.h"

#include "model/clientcontext.h"
#include "im/joinstatehandler.h"
#include "model/notificationcenter.h"
#include "im/connectstatehandler.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "logcapture.h"
#include "report/frequencyfilter.h"
#include "tempappdir.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The build sets this folder. The hooks below and ScribbleRoom::setEngineFolder() in init() both
// use it, so tests ask about the same library files the room loads.
const QString kEngineDir = QStringLiteral(LUMORA_SCRIBBLE_ENGINE_DIR);

// Hooks into the library the tests expect when newScribble is "true", in any letter case.
ScribbleEngineHooks doodle()
{
    return ScribbleEngineHooks(kEngineDir + QStringLiteral("/libdoodle.so"));
}

// Hooks into the library the tests expect for the other values of newScribble, such as "false" or
// "no".
ScribbleEngineHooks scribble()
{
    return ScribbleEngineHooks(kEngineDir + QStringLiteral("/libscribble.so"));
}

} // namespace

// Each test joins three parts in one process: a local scribble server from init(), a client
// configuration and report receiver from startClient(), and one or more ScribbleRoom objects over
// the engine library. A test acts on the room or the server, then checks the other sides: the
// room's signals and log, the server's members and strokes, the engine's live objects and the
// reports sent. startClient() has to come before a room's initialize(), and initialize() before
// enter().
class TestScribbleRoom : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScribbleServer> m_server;
    // Null until startClient() runs, because each test picks its own configuration.
    // reportsWithOpt() uses it unchecked, so a test has to call startClient() first.
    std::unique_ptr<ReportServerFixture> m_fixture;

    // A client whose engine is the new one unless newScribble says otherwise.
    void startClient(const QJsonObject &extra = {})
    {
        // Both address keys name the local server, so the room reaches it with either engine
        // library.
        QJsonObject config{{QStringLiteral("newScribble"), QStringLiteral("true")},
                           {QStringLiteral("scribbleServerUrl"), m_server->url()},
                           {QStringLiteral("newScribbleServerUrl"), m_server->url()},
                           {QStringLiteral("ossBucketName"), QStringLiteral("bucket-1")}};
        // insert() replaces the value of a key that is already there, so extra wins over the
        // defaults: {"newScribble": "false"} turns the "true" above into "false".
        for (auto it = extra.begin(); it != extra.end(); ++it)
            config.insert(it.key(), it.value());
        m_fixture = std::make_unique<ReportServerFixture>(config);
        QVERIFY(m_fixture->isReady());
        ClientContext::instance()->setCurrentUser(
            QStringLiteral("{\"id\":\"7001\",\"name\":\"Wu\",\"type\":\"teacher\",\"token\":\"t\"}"));
        // The class id L9 is also the default lesson of enter() and the room the tests ask the
        // server about.
        ClientContext::instance()->setCurrentClass(
            QStringLiteral("{\"id\":\"L9\",\"category\":\"1\",\"status\":2,\"institutionId\":12,\"roomid\":\"c1\"}"));
        // Takes away what the start itself sent, so that a test counts only reports of its own
        // actions.
        m_fixture->takeRequests();
    }

    // Lets outstanding reports arrive before it filters them. Reading does not use them up: a
    // second call for the same opt gives the earlier ones again, so counts are totals since
    // startClient().
    QList<HttpFakeRequest> reportsWithOpt(const QString &opt)
    {
        m_fixture->settle();
        return m_fixture->requestsWithOpt(opt);
    }

    // Enters and waits for the answer; the code of EnterRoomResult.
    int enter(ScribbleRoom &room, const QString &userId, int role = 1, int roomType = 2,
              const QString &lesson = QStringLiteral("L9"))
    {
        // The spy is connected before EnterRoom(). wait() only counts a signal that comes while it
        // waits, so the answer has to arrive through the event loop. Without one in ten seconds
        // the result is -100, which differs from the 0 of a success and the 4031 of the refused
        // enter.
        QSignalSpy result(&room, &ScribbleRoom::EnterRoomResult);
        room.EnterRoom(role, lesson, userId, roomType);
        if (!result.wait(10000))
            return -100;
        return result.first().first().toInt();
    }

private slots:
    void init()
    {
        // The filter is shared by the whole process and holds back equal reports, so one test's
        // reports could otherwise swallow those of the next.
        FrequencyFilter::instance()->reset();
        m_server = std::make_unique<ScribbleServer>();
        // The server has to run before startClient(), which writes its address into the
        // configuration.
        QVERIFY(m_server->start());
        ScribbleRoom::setEngineFolder(kEngineDir);
    }

    // Qt Test runs this after each test function and each data row, also after a failure, so
    // shared state is put back here and not at the end of a test. The client goes before the
    // server it is configured for.
    void cleanup()
    {
        ClientContext::instance()->clearCurrentClass();
        m_fixture.reset();
        m_server.reset();
        ScribbleRoom::setEngineFolder(QString());
    }

    void libraryChoiceAndInitForms_data()
    {
        QTest::addColumn<QString>("newScribble");
        QTest::addColumn<QString>("scribblePort");
        QTest::addColumn<bool>("newEngine");
        // The port the engine was last initialised with. The new engine gets 0 whatever
        // scribbleport says; the other one gets the configured port, or 9311 when that is missing,
        // 0 or not a number.
        QTest::addColumn<int>("port");
        QTest::newRow("true") << "true" << "" << true << 0;
        QTest::newRow("TRUE") << "TRUE" << "" << true << 0;
        // A port is configured here, yet the expected value stays 0: the new engine is not given
        // it.
        QTest::newRow("True") << "True" << "1234" << true << 0;
        QTest::newRow("false, port missing") << "false" << "" << false << 9311;
        QTest::newRow("missing, port 0") << "" << "0" << false << 9311;
        // The text has to be a number as a whole: "93a" gives 9311, not 93.
        QTest::newRow("port not a number") << "no" << "93a" << false << 9311;
        QTest::newRow("port given") << "" << "4567" << false << 4567;
    }

    void libraryChoiceAndInitForms()
    {
        QFETCH(QString, newScribble);
        QFETCH(QString, scribblePort);
        QFETCH(bool, newEngine);
        QFETCH(int, port);
        QJsonObject extra{{QStringLiteral("newScribble"), newScribble}};
        // An empty cell leaves the key out of the configuration altogether, which is the "port
        // missing" case.
        if (!scribblePort.isEmpty())
            extra.insert(QStringLiteral("scribbleport"), scribblePort);
        startClient(extra);
        ScribbleRoom room;
        QVERIFY(room.initialize());
        // Both libraries are asked about, so that loading the right one together with the wrong
        // one fails as well.
        const ScribbleEngineHooks loaded = newEngine ? doodle() : scribble();
        const ScribbleEngineHooks other = newEngine ? scribble() : doodle();
        QVERIFY(loaded.isLoaded());
        QVERIFY(!other.isLoaded());
        QString url;
        QString bucket;
        // lastInit() returns the port and fills in the address and bucket through its two
        // pointers.
        QCOMPARE(loaded.lastInit(&url, &bucket), port);
        QCOMPARE(url, m_server->url());
        QCOMPARE(bucket, QStringLiteral("bucket-1"));
        QVERIFY(room.uninitialize());
        // This was the only room, so its uninitialize() unloads the library. The hooks made above
        // do not keep it loaded.
        QVERIFY(!loaded.isLoaded());
    }

    void failedLoadsReportAndReturnFalse_data()
    {
        QTest::addColumn<QString>("library"); // what the engine folder holds as libscribble.so
        QTest::addColumn<QString>("serverUrl");
        // Kept apart from extra because an address that is too long is logged in other words than
        // it is reported.
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("extra");
        QTest::newRow("missing") << "" << "127.0.0.1" << "scribble-moudle-int-failed:load-failed"
                                 << "scribble-moudle-int-failed:load-failed";
        // The test copies this library under the name libscribble.so, so the load succeeds and the
        // search for the entry function is what fails.
        QTest::newRow("no entry point") << "libscribble_nocreate.so" << "127.0.0.1"
                                        << "scribble-moudle-int-failed:get-func-failed"
                                        << "scribble-moudle-int-failed:get-func-failed";
        // 50 characters: one more than the engine's buffer takes before its zero.
        QTest::newRow("address too long") << "libscribble.so" << QString(QStringLiteral("http://127.0.0.1:1/") + QString(31, QLatin1Char('a')))
                                          << "longer than the engine takes"
                                          << "scribble-moudle-int-failed:config-too-long";
    }

    void failedLoadsReportAndReturnFalse()
    {
        QFETCH(QString, library);
        QFETCH(QString, serverUrl);
        QFETCH(QString, logged);
        QFETCH(QString, extra);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!library.isEmpty())
            QVERIFY(QFile::copy(kEngineDir + QLatin1Char('/') + library, folder.filePath(QStringLiteral("libscribble.so"))));
        // Replaces the folder set in init() with one that holds only the row's library, or
        // nothing. The folder is a local of the test, so it lasts until the room is gone.
        ScribbleRoom::setEngineFolder(folder.path());
        startClient({{QStringLiteral("newScribble"), QStringLiteral("false")},
                     {QStringLiteral("scribbleServerUrl"), serverUrl}});
        // Capturing starts before initialize(), whose message is the one looked for.
        LogCapture log;
        ScribbleRoom room;
        QVERIFY(!room.initialize());
        QVERIFY(log.contains(logged));
        // Holds for the address that is too long as well, where the library itself can be loaded:
        // a failed initialize() leaves no engine behind.
        QVERIFY(!ScribbleRoom::isEngineLoaded());
        const QList<HttpFakeRequest> errors = reportsWithOpt(QStringLiteral("error"));
        // A failed start sends one error report. Module and code are the same in all rows; only
        // extra tells the causes apart.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(queryValue(errors.first(), QStringLiteral("module")), QStringLiteral("scribble"));
        QCOMPARE(queryValue(errors.first(), QStringLiteral("code")), QStringLiteral("3001"));
        QCOMPARE(queryValue(errors.first(), QStringLiteral("extra")), extra);
        // Nothing to enter: the room only logs.
        room.EnterRoom(1, QStringLiteral("L9"), QStringLiteral("7001"), 2);
        QVERIFY(log.contains(QStringLiteral("ScribbleRoom::EnterRoom but not init")));
    }

    void secondRoomSharesTheLibraryAndOutlivesTheFirst()
    {
        startClient();
        auto first = std::make_unique<ScribbleRoom>();
        ScribbleRoom second;
        QVERIFY(first->initialize());
        QVERIFY(second.initialize());
        // The second initialize() joins the engine already loaded and does not initialise it
        // again.
        QCOMPARE(doodle().initCount(), 1);
        QCOMPARE(enter(*first, QStringLiteral("7001")), 0);
        QCOMPARE(enter(second, QStringLiteral("7002"), 2), 0);
        ScribbleContext *context = second.createOrGetContextByDocId(QStringLiteral("doc-1"));
        QVERIFY(context);
        QWidget host;
        host.resize(400, 300);
        context->show(&host);
        context->setShowRect(0, 0, 400, 300);
        // One engine room for each of the two entered rooms; showing a document adds none to this
        // count.
        QCOMPARE(doodle().liveObjects(0), 2);

        // The first room lets go; the second still draws over the loaded library.
        first.reset();
        QVERIFY(doodle().isLoaded());
        QCOMPARE(doodle().liveObjects(0), 1);
        second.setDrawEnabled(true);
        second.setDrawMode(2);
        // show(&host) puts the canvas somewhere below host, so it is found by object name, and
        // mouse events go straight to it.
        QWidget *canvas = host.findChild<QWidget *>(QStringLiteral("scribbleCanvas"));
        QVERIFY(canvas);
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(canvas, QPoint(60, 40));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(100, 80));
        QVERIFY(context->haveStoke());
        // The stroke is known locally at once but reaches the server over the connection, so this
        // check is repeated until it holds.
        QTRY_COMPARE(m_server->strokes(QStringLiteral("L9"), QStringLiteral("doc-1"), 0).size(), 1);

        second.uninitialize();
        // The library goes only when the last room lets go: the first was destroyed above, and
        // this was the second.
        QVERIFY(!doodle().isLoaded());
    }

    // The part of extra after the comma follows the server's address: AK when the host starts with
    // "ak-", WS otherwise.
    void enterAndLeaveThroughTheServer_data()
    {
        QTest::addColumn<QString>("serverPrefix");
        QTest::addColumn<QString>("joinExtra");
        QTest::newRow("WS") << "" << "2,WS";
        QTest::newRow("AK") << "ak-" << "2,AK";
    }

    void enterAndLeaveThroughTheServer()
    {
        QFETCH(QString, serverPrefix);
        QFETCH(QString, joinExtra);
        // An "ak-" line is told apart by its address; the host part still
        // reaches the local server.
        startClient({{QStringLiteral("scribbleServerUrl"),
                      QStringLiteral("http://%1127.0.0.1:%2").arg(serverPrefix).arg(m_server->port())},
                     {QStringLiteral("newScribbleServerUrl"), m_server->url()}});
        // Called before the enter in both tests that read tuya_join_ret reports.
        JoinStateHandler::instance()->scribbleJoin();
        ScribbleRoom room;
        QVERIFY(room.initialize());
        QCOMPARE(enter(room, QStringLiteral("7001")), 0);
        QVERIFY(room.isEntered());
        QCOMPARE(m_server->members(QStringLiteral("L9")), QList<qint64>{7001});

        QList<HttpFakeRequest> joins = reportsWithOpt(QStringLiteral("tuya_join"));
        QCOMPARE(joins.size(), 1);
        QCOMPARE(queryValue(joins.first(), QStringLiteral("extra")), joinExtra);
        QList<HttpFakeRequest> results = reportsWithOpt(QStringLiteral("tuya_join_ret"));
        QCOMPARE(results.size(), 1);
        QCOMPARE(queryValue(results.first(), QStringLiteral("status")), QStringLiteral("0"));

        room.LeaveRoom();
        QVERIFY(!room.isEntered());
        // The room counts itself as out as soon as LeaveRoom() returns, while the server learns of
        // it later, so only the server's side is waited for.
        QTRY_VERIFY(m_server->members(QStringLiteral("L9")).isEmpty());
        QCOMPARE(reportsWithOpt(QStringLiteral("tuya_leave")).size(), 1);
    }

    void refusedEnterGivesTheServersCode()
    {
        startClient();
        // Has to be set before the enter it is to refuse. The code then reaches EnterRoomResult
        // unchanged, and the report carries status 1 with code and text joined as "code-4031,room
        // full".
        m_server->refuseEnters(4031, QStringLiteral("room full"));
        JoinStateHandler::instance()->scribbleJoin();
        ScribbleRoom room;
        QVERIFY(room.initialize());
        QCOMPARE(enter(room, QStringLiteral("7001")), 4031);
        QVERIFY(!room.isEntered());
        const QList<HttpFakeRequest> results = reportsWithOpt(QStringLiteral("tuya_join_ret"));
        QCOMPARE(results.size(), 1);
        QCOMPARE(queryValue(results.first(), QStringLiteral("status")), QStringLiteral("1"));
        QCOMPARE(queryValue(results.first(), QStringLiteral("extra")), QStringLiteral("code-4031,room full"));
    }

    void userIdsBecomeNumbers_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<qint64>("entered");
        QTest::addColumn<bool>("logged");
        QTest::newRow("number") << "7001" << qint64(7001) << false;
        // Only the last nine digits are kept: 1234567890123 becomes 567890123.
        QTest::newRow("13 digits") << "1234567890123" << qint64(567890123) << false;
        // An id that is no number becomes 0 and is logged, yet the enter still succeeds.
        QTest::newRow("letters") << "teacher-x" << qint64(0) << true;
    }

    void userIdsBecomeNumbers()
    {
        QFETCH(QString, userId);
        QFETCH(qint64, entered);
        QFETCH(bool, logged);
        startClient();
        LogCapture log;
        ScribbleRoom room;
        QVERIFY(room.initialize());
        QCOMPARE(enter(room, userId), 0);
        QCOMPARE(m_server->members(QStringLiteral("L9")), QList<qint64>{entered});
        // Compared with the flag in both directions, so a shortened id must not be logged as a
        // failure.
        QCOMPARE(log.contains(QStringLiteral("ScribbleRoom::Scribble:translateId id failed")), logged);
    }

    void enteringUsersGetColoursInTurn()
    {
        startClient();
        LogCapture log;
        ScribbleRoom teacher;
        QVERIFY(teacher.initialize());
        QCOMPARE(enter(teacher, QStringLiteral("7001")), 0);
        // A room is a QObject and can be neither copied nor moved, so the vector holds pointers.
        std::vector<std::unique_ptr<ScribbleRoom>> students;
        const QStringList ids{QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13"),
                              QStringLiteral("14"), QStringLiteral("15")};
        for (const QString &id : ids) {
            students.push_back(std::make_unique<ScribbleRoom>());
            QVERIFY(students.back()->initialize());
            QCOMPARE(enter(*students.back(), id, 2), 0);
        }
        // The teacher's room handed the colours out as the users came in (each
        // room of this process hears of those who came after it: 5 + 4 + ... + 1).
        QTRY_COMPARE(log.countContaining(QStringLiteral("ScribbleRoom::notifyEnterRoom,userid:")), 15);
        // Four colours are handed out in order and then start over: user 15, the fifth, gets the
        // colour of user 11 again.
        const QList<QRgb> expected{0xff00afe9, 0xffffc600, 0xff00d122, 0xff000000, 0xff00afe9};
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(teacher.colorForUser(ids.at(i)).rgba(), expected.at(i));
        // A comes back and keeps its colour.
        students.front()->LeaveRoom();
        QCOMPARE(enter(*students.front(), ids.first(), 2), 0);
        QCOMPARE(teacher.colorForUser(ids.first()).rgba(), QRgb(0xff00afe9));
        // User 16 is the sixth to get a colour, hence the second one in the list. Had the return
        // of user 11 used up a turn, it would be the third, 0xff00d122.
        QCOMPARE(teacher.colorForUser(QStringLiteral("16")).rgba(), QRgb(0xffffc600));
    }

    void roomErrorsReportedFourTimesPerEnter()
    {
        startClient();
        ScribbleRoom room;
        QVERIFY(room.initialize());
        QCOMPARE(enter(room, QStringLiteral("7001")), 0);
        LogCapture log;
        // Counts the error reports with code 3000 over the whole test, so the numbers below are
        // totals and not counts for one enter.
        auto roomErrors = [this] {
            int count = 0;
            for (const HttpFakeRequest &request : reportsWithOpt(QStringLiteral("error")))
                count += queryValue(request, QStringLiteral("code")) == QLatin1String("3000");
            return count;
        };
        // The report rate filter would let equal reports through once; it is
        // cleared before each, so that what is counted is the room's own limit.
        auto pushError = [&](int seen) {
            // Clears the filter, then pushes one error and waits until the room has logged it.
            // seen is the total of such log lines since the capture began, not the number since
            // the last enter, which is why the push after the second enter waits for 6.
            FrequencyFilter::instance()->reset();
            m_server->pushRoomError(QStringLiteral("L9"), QStringLiteral("quota exceeded"));
            return QTest::qWaitFor(
                [&] { return log.countContaining(QStringLiteral("ScribbleRoom::onNotifyRoomErrorInfo:")) == seen; },
                10000);
        };
        for (int i = 1; i <= 5; ++i)
            QVERIFY(pushError(i));
        // The fifth error is still logged, as pushError(5) has shown, but no longer reported.
        QCOMPARE(roomErrors(), 4);
        room.LeaveRoom();
        QCOMPARE(enter(room, QStringLiteral("7001")), 0);
        QVERIFY(pushError(6));
        // The new enter starts the limit afresh: 4 from before and 1 new make 5.
        QCOMPARE(roomErrors(), 5);
    }

    void droppedConnectionDisablesDrawingUntilBack()
    {
        startClient();
        // The handler is one object for the whole process, so the start here is paired with the
        // reset() at the test's end.
        ConnectStateHandler::instance()->start();
        ScribbleRoom room;
        QVERIFY(room.initialize());
        QCOMPARE(enter(room, QStringLiteral("7001")), 0);
        room.setDrawEnabled(true);
        room.setDrawMode(2);
        QWidget host;
        host.resize(400, 300);
        ScribbleContext *context = room.createOrGetContextByDocId(QStringLiteral("doc-1"));
        context->show(&host);
        context->setShowRect(0, 0, 400, 300);
        QWidget *canvas = host.findChild<QWidget *>(QStringLiteral("scribbleCanvas"));
        auto drag = [canvas] {
            QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(10, 10));
            QTest::mouseMove(canvas, QPoint(50, 50));
            QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(90, 90));
        };
        // The two notices run in opposite senses: when the connection is lost, the frame signal
        // carries false (disable) and the network signal true (disconnected). Both turn round when
        // it is back.
        QSignalSpy frame(NotificationCenter::instance(), &NotificationCenter::signal_enableScribbleFrame);
        QSignalSpy network(NotificationCenter::instance(), &NotificationCenter::signal_net_disconnect);
        QSignalSpy lost(&room, &ScribbleRoom::signal_scribbleDisconnect);
        QSignalSpy back(&room, &ScribbleRoom::signal_scribbleReconnect);

        m_server->dropMember(7001);
        QVERIFY(lost.wait(10000));
        // Checked without a further wait: by the time signal_scribbleDisconnect has been seen,
        // both notices have to be out.
        QCOMPARE(frame.size(), 1);
        QCOMPARE(frame.first().first().toBool(), false);
        QCOMPARE(network.size(), 1);
        QCOMPARE(network.first().first().toBool(), true);
        QCOMPARE(reportsWithOpt(QStringLiteral("tuya_disconnect")).size(), 1);
        // Drawing is off while the connection is away.
        drag();
        // Nothing was drawn in this document before, so false shows that the drag left no stroke.
        QVERIFY(!context->haveStoke());
        QVERIFY(back.isEmpty());

        // The room comes back without a new EnterRoom() call; the server only has to admit the
        // member again.
        m_server->allowBack(7001);
        QVERIFY(back.wait(10000));
        QCOMPARE(frame.size(), 2);
        QCOMPARE(frame.last().first().toBool(), true);
        QCOMPARE(network.size(), 2);
        QCOMPARE(network.last().first().toBool(), false);
        QCOMPARE(reportsWithOpt(QStringLiteral("tuya_reconnect")).size(), 1);
        QTRY_COMPARE(m_server->members(QStringLiteral("L9")), QList<qint64>{7001});
        // The test does not call setDrawEnabled() or setDrawMode() again: the choices made before
        // the loss have to be in force once more.
        drag();
        QVERIFY(context->haveStoke());
        // Exactly one stroke: the drag made while the connection was away is not sent afterwards.
        QTRY_COMPARE(m_server->strokes(QStringLiteral("L9"), QStringLiteral("doc-1"), 0).size(), 1);
        ConnectStateHandler::instance()->reset();
    }

    // The engine holds the room's callback objects by plain pointer, and a
    // shown document's area keeps the engine room alive past the room's own
    // reference. Whichever way the room lets its engine room go (a second
    // enter, a leave, its end), the engine room leaves the server's room and
    // calls none of the callback objects freed with it: a member entering
    // later is heard once, by the engine room in use only (a call into a
    // freed callback object is a heap-use-after-free under AddressSanitizer).
    void aRoomLetGoCallsNoFreedCallback_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QList<qint64>>("staying"); // the room's members once the room let go
        QTest::addColumn<int>("heard");             // the newcomer's enters the room's log holds
        // The old engine room leaves and the new one enters under the same id, so one member
        // stays. Hearing the newcomer twice would mean the old engine room still calls back.
        QTest::newRow("entered again") << "enter" << QList<qint64>{7001} << 1;
        QTest::newRow("left") << "leave" << QList<qint64>{} << 0;
        QTest::newRow("destroyed") << "destroy" << QList<qint64>{} << 0;
    }

    void aRoomLetGoCallsNoFreedCallback()
    {
        QFETCH(QString, how);
        QFETCH(QList<qint64>, staying);
        QFETCH(int, heard);
        startClient();
        // A second room of the process keeps the engine loaded throughout.
        ScribbleRoom newcomer;
        // Only initialised for now; it enters after the other room has let go. Without it,
        // destroying that room would unload the library whose live objects are counted below.
        QVERIFY(newcomer.initialize());
        auto room = std::make_unique<ScribbleRoom>();
        QVERIFY(room->initialize());
        QCOMPARE(enter(*room, QStringLiteral("7001")), 0);
        QWidget host;
        host.resize(400, 300);
        ScribbleContext *context = room->createOrGetContextByDocId(QStringLiteral("doc-1"));
        QVERIFY(context);
        context->show(&host);
        // The test depends on this area: it holds a reference to the engine room, so the room's
        // own reference is not the last one.
        QVERIFY(context->isAreaCreated());
        QCOMPARE(doodle().liveObjects(0), 1);

        if (how == QLatin1String("enter")) {
            // Enters again without a leave, so the room has to let go of its first engine room by
            // itself.
            QCOMPARE(enter(*room, QStringLiteral("7001")), 0);
        } else if (how == QLatin1String("leave")) {
            room->LeaveRoom();
        } else {
            // The room ends while the widget its document was shown in still exists.
            room.reset();
        }
        QTRY_COMPARE(m_server->members(QStringLiteral("L9")), staying);
        // Only the engine room in use lives on.
        QTRY_COMPARE(doodle().liveObjects(0), staying.size());

        // Starts only now, so enters logged earlier are not counted.
        LogCapture log;
        QCOMPARE(enter(newcomer, QStringLiteral("8002"), 2), 0);
        QTRY_COMPARE(m_server->members(QStringLiteral("L9")).size(), staying.size() + 1);
        // The newcomer's own room does not log its own enter, which is why the rows with no other
        // member expect 0.
        QTRY_COMPARE(log.countContaining(QStringLiteral("ScribbleRoom::notifyEnterRoom,userid: 8002")), heard);
    }

    void disconnectOutsideTheRoomIsNotReported()
    {
        startClient();
        ScribbleRoom room;
        QVERIFY(room.initialize());
        QCOMPARE(enter(room, QStringLiteral("7001")), 0);
        room.LeaveRoom();
        QSignalSpy lost(&room, &ScribbleRoom::signal_scribbleDisconnect);
        m_server->dropMember(7001);
        // Nothing can be waited for when no signal should come, so the test gives the server's
        // message a short fixed time to arrive.
        QTest::qWait(50);
        QVERIFY(lost.isEmpty());
        // The room left before the drop, so neither the signal nor a tuya_disconnect report may
        // follow.
        QCOMPARE(reportsWithOpt(QStringLiteral("tuya_disconnect")).size(), 0);
    }
};

QTEST_MAIN(TestScribbleRoom)
#include "tst_scribbleroom.moc"
