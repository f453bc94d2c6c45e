// The main window's road into a class and out again, in process, with a test
// stream context made current and HttpFake as the business server.
#include "clientcontextscope.h"
#include "fakeclock.h"
#include "httpfake.h"
#include "logcapture.h"
#include "mainwindowfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classroom/classroompage.h"
#include "classroom/floatexploreframe.h"
#include "foundation/fileutils.h"
#include "report/logreporterproxy.h"
#include "im/defaultimsession.h"
#include "preview/videolayerwindow.h"
#include "recordingstreamcontext.h"
#include "stream/streamcontextmanager.h"
#include "tools/rewards/studentrankframe.h"
#include "widgets/uiresourcemanager.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <memory>

#include <csignal>
#include <sys/types.h>

namespace {

class TestStreamContext : public RecordingStreamContext
{
    Q_OBJECT
};

// Built at run time because the addresses of the chat page and the business server both contain
// the fake's base URL, which is known once it has started.
HttpFakeReply config(const HttpFake &server)
{
    return HttpFakeReply::json(QByteArray(R"({"status":1,"data":{"streamService":"agora","closepingtest":"1",)"
                                          R"("imPageUrl":")") +
                               server.baseUrl().toUtf8() + R"(/im/chat.html","businessServerUrl":")" +
                               server.baseUrl().toUtf8() + "\"}}");
}

// The class configuration of a partial small class whose ranking page is
// served by the fake.
HttpFakeReply partialClassConfig(const HttpFake &server)
{
    // Differs from config() in two fields: the small class mode is "partial", and the ranking page
    // address is the base URL plus /rank.
    const QByteArray base = server.baseUrl().toUtf8();
    return HttpFakeReply::json(R"({"status":1,"data":{"streamService":"agora","closepingtest":"1",)"
                               R"("smallClassMode":"partial","studentRankUrl":")" +
                               base + R"(/rank","imPageUrl":")" + base + R"(/im/chat.html","businessServerUrl":")" +
                               base + "\"}}");
}

// The category is pasted in without escaping, so it must be plain text that is valid inside a JSON
// string. The answer names record mode 1 whatever the category, which lets the join test see where
// the client chooses another mode.
HttpFakeReply joinAnswer(int status, const char *category)
{
    return HttpFakeReply::json(QByteArray(R"({"status":"ok","time":"2026-12-12 09:00:00","data":{"id":"900001",)"
                                          R"("room_id":"900001","type":"1","category":")") +
                               category + R"(","status":)" + QByteArray::number(status) +
                               R"(,"record_mode":1,"start_time":"2026-12-12 09:10:00",)"
                               R"("end_time":"2026-12-12 09:50:00"},"students":[{"id":"s1","name":"Bo"}]})");
}

// Both limits are inclusive: 1280 x 640 may join, 1279 x 640 may not. The joining tests skip when
// this is false and the small screen test skips when it is true, so on a given screen one group or
// the other runs.
bool screenAllowsJoin()
{
    const QRect geometry = QGuiApplication::primaryScreen()->geometry();
    return geometry.width() >= 1280 && geometry.height() >= 640;
}

} // namespace

class TestMainWindowJoin : public QObject
{
    Q_OBJECT

private:
    // Declared first and therefore destroyed last, so the server outlives the context and the
    // windows that talk to it.
    HttpFake m_server;
    std::unique_ptr<ClientContextScope> m_context;
    std::unique_ptr<MainWindowFixture> m_windows;
    // The test owns the object; the guarded pointer turns null if something else deletes it first,
    // and deleting null in cleanup does nothing.
    QPointer<TestStreamContext> m_stream;

    ClientContext *context() const { return ClientContext::instance(); }

    // Makes the class current and puts the join state at 1, the starting point the tests use for
    // joinClassRoom. A failed QVERIFY returns from this helper alone, so a caller has to look at
    // currentTestFailed() before it goes on.
    void makeClass(const QString &category, int status = 1)
    {
        context()->setCurrentClass(QStringLiteral("{\"id\":\"900001\",\"title\":\"Fractions\",\"type\":\"1\","
                                                  "\"category\":\"%1\",\"status\":%2,\"roomid\":\"900001\"}")
                                       .arg(category)
                                       .arg(status));
        QVERIFY(context()->currentClass());
        context()->setJoinState(1);
    }

private slots:
    void initTestCase()
    {
        // Must come before the replies are set, because config() writes the server's base URL into
        // them.
        QVERIFY(m_server.start());
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"), config(m_server));
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"), config(m_server));
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/large/lines"), config(m_server));
        // The chat page the classroom loads once the board is ready.
        m_server.setReply(QStringLiteral("GET"), QStringLiteral("/im/chat.html"),
                          HttpFakeReply{200, "<html><body></body></html>", "text/html", {}, 0, false});
    }

    void init()
    {
        // The context is new for each test here, so files written beside the program and
        // configuration values are set up again for each row.
        m_context = std::make_unique<ClientContextScope>(
            QStringLiteral("{\"businessServerUrl\":\"%1\",\"startMode\":\"isolated\",\"appId\":\"7\","
                           "\"streamService\":\"agora\",\"closepingtest\":\"1\"}")
                .arg(m_server.baseUrl())
                .toUtf8());
        QVERIFY(m_context->isReady());
        UiResourceManager::instance()->loadUiTables(QString());
        context()->setCurrentUser(
            QStringLiteral("{\"id\":\"7001\",\"type\":\"teacher\",\"name\":\"Ann\",\"token\":\"t\"}"));
        QVERIFY(context()->currentUser());
        // The stream context is made current and flagged as initialised before the manager is
        // initialised, and the windows come last, when everything a join needs is in place.
        m_stream = new TestStreamContext();
        StreamContext::setCurrent(m_stream);
        StreamContext::setInitialized(true);
        StreamContextManager::instance()->initializeStreamContext();
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        // Drops the requests made during start-up, so that a test finds its own traffic in the
        // list.
        m_server.clearRequests();
    }

    void cleanup()
    {
        // The partial small class test replaces this reply; putting it back keeps the change out
        // of the next test, whose init runs before it could set its own.
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"), config(m_server));
        // The windows go first while the stream context and the client context still exist. The
        // context is unpublished before it is deleted, so no dangling current pointer is left.
        m_windows.reset();
        StreamContext::setInitialized(false);
        StreamContext::setCurrent(nullptr);
        delete m_stream.data();
        m_context.reset();
    }

    void joinReachesTheClassroomPageAndTheImJoin_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("recordMode");
        // The top of the video layer's class backdrop.
        QTest::addColumn<QColor>("backdrop");
        // The fake answers with record mode 1 in both rows; the large class is expected to end up
        // with 4 all the same, so that value has to come from the client.
        QTest::newRow("one-to-one keeps the answer's record mode") << "1vs1" << 1 << QColor(236, 240, 243);
        QTest::newRow("a waiting large class records in mode 4") << "largeClass" << 4 << QColor(40, 52, 70);
    }

    void joinReachesTheClassroomPageAndTheImJoin()
    {
        if (!screenAllowsJoin()) {
            QSKIP("screen below the join size");
        }
        QFETCH(QString, category);
        QFETCH(int, recordMode);
        QFETCH(QColor, backdrop);
        // Set before joinClassRoom, which asks the server during the call.
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"),
                          joinAnswer(1, category.toLatin1().constData()));
        makeClass(category);
        // Stops here if makeClass failed; without it the test would go on to dereference a class
        // that is not there.
        if (QTest::currentTestFailed()) {
            return;
        }
        DialogAnswerer answerer;
        LogCapture log;

        m_windows->mainWindow->joinClassRoom(context()->currentClass());

        QVERIFY(m_windows->mainWindow->classRoomPage());
        // Checked without polling: joinClassRoom returns after the server's answer has been
        // handled. Being in the classroom and the end of the join come later and are waited for.
        QCOMPARE(context()->joinState(), 2);
        QCOMPARE(context()->currentClass()->recordMode(), recordMode);
        QTRY_VERIFY(m_windows->mainWindow->isInClassRoom());
        // The classroom's chat frame opened the IM session: its room is
        // joined, and the join ends when the board has read the first class
        // status after that.
        QTRY_VERIFY(!m_windows->mainWindow->isJoining());
        QVERIFY(DefaultImSession::instance()->isOpened());
        QCOMPARE(DefaultImSession::instance()->roomId(), context()->currentClass()->lessonId());
        // Guards the order of opening and joining: a join tried on a closed session would leave
        // this line in the log even if a later attempt succeeded.
        QCOMPARE(log.countStartingWith(QStringLiteral("DefaultImSession::join: session is not open")), 0);
        QVERIFY(answerer.texts.isEmpty());
        // The list also holds configuration and page requests, so it is searched for the join path
        // instead of being compared by position or count.
        bool joined = false;
        for (const HttpFakeRequest &request : m_server.requests()) {
            joined = joined || request.path == QLatin1String("/tovanli/class/join");
        }
        QVERIFY(joined);
        // Behind the classroom, the video layer shows the class kind's backdrop.
        const QImage layer = m_windows->videoLayer->grab().toImage();
        const QColor top = layer.pixelColor(layer.width() / 2, 1);
        // A difference of up to 6 per channel is accepted. For the red value 236 that means 230 to
        // 242, far from the 40 of the other backdrop, so the rows cannot be confused.
        QVERIFY2(qAbs(top.red() - backdrop.red()) <= 6 && qAbs(top.green() - backdrop.green()) <= 6 &&
                     qAbs(top.blue() - backdrop.blue()) <= 6,
                 qPrintable(top.name()));
    }

    // The partial small class as the class configuration from the business
    // server names it: the floating bar offers the ranking, and pressing its
    // button shows the ranking page the page server was asked for.
    void aPartialSmallClassShowsTheRankingPage()
    {
        if (!screenAllowsJoin()) {
            QSKIP("screen below the join size");
        }
        // The profile is kept from the first use that finds it: none before here.
        QVERIFY(m_context->app().writeFile(
            QStringLiteral("profile.ini"),
            R"({"smallClass":{"ui":{"controlBar":{"buttons":["docmgr","studentRank","snapShot"]}}}})"));
        // Has to be in place before makeClass, since the small class mode is compared directly
        // after the class is made current.
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"), partialClassConfig(m_server));
        // A page of one colour that a grab of the panel finds.
        m_server.setReply(QStringLiteral("GET"), QStringLiteral("/rank"),
                          HttpFakeReply{200, "<html><body style=\"background:#ff00ff\"></body></html>", "text/html",
                                        {}, 0, false});
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), joinAnswer(1, "smallClass"));
        makeClass(QStringLiteral("smallClass"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(context()->smallClassMode(), QStringLiteral("partial"));
        DialogAnswerer answerer;

        m_windows->mainWindow->joinClassRoom(context()->currentClass());

        QTRY_VERIFY(m_windows->mainWindow->isInClassRoom());
        ClassRoomPage *page = m_windows->mainWindow->classRoomPage();
        QVERIFY(page);
        FloatExploreFrame *bar = page->floatExploreFrame();
        QVERIFY(bar);
        auto *button = bar->findChild<QToolButton *>(QStringLiteral("studentRankButton"));
        // A missing button means that the bar did not take "studentRank" from the profile or did
        // not accept the class as partial.
        QVERIFY(button);
        // Shown in the ongoing class, usable once the board's documents are back.
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible() && button->isEnabled(), 20000);
        // The starting point for the click: no panel is open yet, so the panel seen afterwards was
        // opened by the button.
        QCOMPARE(bar->openPanel(), int(FloatExploreFrame::NoPanel));

        QTest::mouseClick(button, Qt::LeftButton);

        QTRY_COMPARE(bar->openPanel(), int(FloatExploreFrame::StudentRankPanel));
        HttpFakeRequest rank;
        // Searches the full request list at each poll and copies the match out, so its query can
        // be checked after the wait. The page loads in its own time, hence 20 seconds in place of
        // the macro's default of 5.
        const auto rankRequested = [&] {
            for (const HttpFakeRequest &request : m_server.requests()) {
                if (request.path == QLatin1String("/rank")) {
                    rank = request;
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(rankRequested(), 20000);
        // The ranking page must be told who is asking and about which lesson: 900001 is the id
        // given by makeClass, 7001 the user set in init.
        QCOMPARE(rank.query.queryItemValue(QStringLiteral("lesson")), QStringLiteral("900001"));
        QCOMPARE(rank.query.queryItemValue(QStringLiteral("userid")), QStringLiteral("7001"));
        StudentRankFrame *frame = bar->studentRankFrame();
        QVERIFY(frame);
        QTRY_VERIFY(frame->isVisible());
        // The request alone does not prove that the page is shown, so the panel is grabbed again
        // and again until its centre has the page's colour, #ff00ff or 255, 0, 255.
        QTRY_COMPARE_WITH_TIMEOUT(frame->grab().toImage().pixelColor(frame->width() / 2, frame->height() / 2),
                                  QColor(255, 0, 255), 20000);
        QVERIFY(answerer.texts.isEmpty());
    }

    void joinWithoutAnswerTimesOut()
    {
        if (!screenAllowsJoin()) {
            QSKIP("screen below the join size");
        }
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), HttpFakeReply::never());
        makeClass(QStringLiteral("1vs1"));
        DialogAnswerer answerer;

        m_windows->mainWindow->joinClassRoom(context()->currentClass());

        // Compared as soon as the call returns, so joinClassRoom must come back only after the
        // wait for an answer has run out and the dialog has been answered.
        QCOMPARE(answerer.texts,
                 QStringList{UiResourceManager::instance()->getString(QStringLiteral("networkTimeout"))});
        QCOMPARE(context()->joinState(), 0);
        QVERIFY(!m_windows->mainWindow->isJoining());
        // The leave with reason 2 clears the class.
        QTRY_VERIFY(!context()->currentClass());
        // Replaces the reply that never comes, so a later join on this path does not run into the
        // same timeout.
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), joinAnswer(1, "1vs1"));
    }

    void leaveReasons_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("classKept");
        QTest::addColumn<int>("page");
        // In the page column 1 means back in the classroom and 0 means out of it. A kept class
        // goes with page 1 because the same class is joined again.
        QTest::newRow("0 returns to the start page") << 0 << false << 0;
        QTest::newRow("10 joins the same class again") << 10 << true << 1;
        QTest::newRow("12 shows the start page and joins again") << 12 << true << 1;
    }

    void leaveReasons()
    {
        if (!screenAllowsJoin()) {
            QSKIP("screen below the join size");
        }
        QFETCH(int, reason);
        QFETCH(bool, classKept);
        QFETCH(int, page);
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), joinAnswer(1, "1vs1"));
        makeClass(QStringLiteral("1vs1"));
        DialogAnswerer answerer;
        m_windows->mainWindow->joinClassRoom(context()->currentClass());
        QTRY_VERIFY(m_windows->mainWindow->isInClassRoom());
        // Removes the requests of the first join; otherwise the wait below would be satisfied by
        // them and would prove nothing about the second.
        m_server.clearRequests();

        // The call goes by name, and invokeMethod returns false if the slot or its argument type
        // does not match. Within one thread it runs directly, so the class can be checked on the
        // next line.
        QVERIFY(
            QMetaObject::invokeMethod(m_windows->mainWindow, "leaveClassRoom", Q_ARG(eLeaveFrom, eLeaveFrom(reason))));

        QCOMPARE(bool(context()->currentClass()), classKept);
        if (classKept) {
            // The re-join runs a millisecond later and joins on the server again.
            QVERIFY(m_server.waitForRequests(1));
            QTRY_VERIFY(m_windows->mainWindow->isInClassRoom());
        } else {
            QVERIFY(!m_windows->mainWindow->isInClassRoom());
        }
        // Both sides must agree: with page 1 there has to be a classroom page and a join state of
        // 2, with page 0 at least one of them must be missing.
        QCOMPARE(page == 1, bool(m_windows->mainWindow->classRoomPage()) && context()->joinState() == 2);
    }

    void leaveAfterTenMinutesAsksForTheLogUpload_data()
    {
        QTest::addColumn<qint64>("inRoomMs");
        QTest::addColumn<bool>("uploaded");
        // The limit is exclusive: 600000 ms in the room asks for no upload, one millisecond more
        // does.
        QTest::newRow("ten minutes and a millisecond") << qint64(600001) << true;
        QTest::newRow("exactly ten minutes") << qint64(600000) << false;
    }

    void leaveAfterTenMinutesAsksForTheLogUpload()
    {
        if (!screenAllowsJoin()) {
            QSKIP("screen below the join size");
        }
        QFETCH(qint64, inRoomMs);
        QFETCH(bool, uploaded);
        // The reporter beside the program is the stand-in that records its starts.
        const QString reporterName = QStringLiteral("Ripcord-%1").arg(QCoreApplication::applicationPid());
        QVERIFY(!m_context->app().copyProgram(QStringLiteral(REPORTER_STANDIN), reporterName).isEmpty());
        LogReporterProxy::instance()->setProgramName(reporterName);
        // The uploads gather the logs from the client's log folder.
        QString dataDir;
        QVERIFY(ensureAppDataDir(dataDir));
        QVERIFY(QDir().mkpath(dataDir + QStringLiteral("/logs")));
        // Made before the join, so that the time of entering and the time of leaving are both
        // taken from the fake clock and differ by what advance() adds.
        FakeClock clock;
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), joinAnswer(1, "1vs1"));
        makeClass(QStringLiteral("1vs1"));
        DialogAnswerer answerer;
        m_windows->mainWindow->joinClassRoom(context()->currentClass());
        QTRY_VERIFY(m_windows->mainWindow->isInClassRoom());

        clock.advance(inRoomMs);
        QVERIFY(QMetaObject::invokeMethod(m_windows->mainWindow, "leaveClassRoom", Q_ARG(eLeaveFrom, eLeaveFrom(0))));

        // A help upload asked for afterwards marks the end of what the leave asked for.
        LogReporterProxy::instance()->launchProxy(LogReporterProxy::Help);
        LogReporterProxy::instance()->stopProxy();
        QStringList uploads;
        const auto readStarts = [&] {
            // The whole file is read again at each poll, so the list starts empty to avoid
            // counting a start twice.
            uploads.clear();
            for (const QByteArray &line : m_context->app().readFile(QStringLiteral("standin_starts.txt")).split('\n')) {
                const int space = line.indexOf(' ');
                if (space > 0) {
                    ::kill(pid_t(line.left(space).toLongLong()), SIGKILL);
                    const QString arguments = QString::fromUtf8(line.mid(space + 1));
                    // Takes what follows the "--desc" argument and keeps its first two parts
                    // between underscores: client_help_x becomes client_help, so whatever comes
                    // after the kind of upload does not matter.
                    uploads << arguments.section(QStringLiteral("\"--desc\",\""), 1).section(QLatin1Char('_'), 0, 1);
                }
            }
            // When an upload is expected both names must have appeared; otherwise the help upload
            // is enough to end the wait.
            return uploads.contains(QStringLiteral("client_help")) &&
                   (!uploaded || uploads.contains(QStringLiteral("client_leaveroom")));
        };
        QTRY_VERIFY(readStarts());
        // Decides the row without an upload, where the wait above ends whether or not a leave
        // upload was recorded.
        QCOMPARE(uploads.contains(QStringLiteral("client_leaveroom")), uploaded);
    }

    void smallScreenRefusesTheJoinAndFreesTheState()
    {
        if (screenAllowsJoin()) {
            QSKIP("screen large enough to join");
        }
        makeClass(QStringLiteral("1vs1"));
        DialogAnswerer answerer;
        // The refusal comes within the call: the dialog, the state and the cleared class are all
        // checked without polling, and no classroom page may have been made.
        m_windows->mainWindow->joinClassRoom(context()->currentClass());
        QCOMPARE(answerer.texts,
                 QStringList{UiResourceManager::instance()->getString(QStringLiteral("displayResolutionNotEnough"))});
        // Nothing is left to refuse later joins and log-outs.
        QCOMPARE(context()->joinState(), 0);
        QVERIFY(!context()->currentClass());
        QVERIFY(!m_windows->mainWindow->classRoomPage());
    }
};

QTEST_MAIN(TestMainWindowJoin)
#include "tst_mainwindowjoin.moc"
