// The real Lumora program, copied into a temporary application folder and run
// under Xvfb with HttpFake as business, page and report server.
#include "lumorafixture.h"
#include "xwindows.h"

#include "foundation/stringcrypto.h"
#include "platform/os/windowbus.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kProgramWaitMs = LumoraFixture::kProgramWaitMs;

} // namespace

class TestLumoraProgram : public LumoraFixture
{
    Q_OBJECT

private slots:
    void init()
    {
        m_reporterStandIn = QStringLiteral(REPORTER_STANDIN);
        QVERIFY(setUpRun(QStringLiteral(LUMORA_PROGRAM)));
    }

    void cleanup()
    {
        const QStringList outside = tearDownRun();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    void missingAppIniEndsWithOne()
    {
        QVERIFY(QFile::remove(m_app->filePath(QStringLiteral("app.ini"))));
        QCOMPARE(run(), 1);
        QVERIFY(logHolds(QStringLiteral("main: initialize failed")));
    }

    void fiddlerOptionWithoutItsProgramEndsWithOne()
    {
        QCOMPARE(run({QStringLiteral("--fiddler")}), 1);
        QVERIFY(logHolds(QStringLiteral("Main: fiddler has not started, cannot run Orvanta with fiddler proxy")));
    }

    void updaterHoldingItsLockEndsWithOne()
    {
        QLockFile updater(
            platform::os::namedLockPath(QStringLiteral("ovupdate.exe-A4E7CF18-EE32-4141-99EF-475C8C39EDE2")));
        QVERIFY(updater.tryLock(0));
        QCOMPARE(run(), 1);
        QVERIFY(logHolds(QStringLiteral("main: failed to create ovupdate shared memory ")));
    }

    void instanceLockTakenEndsWithOne()
    {
        QLockFile instance(platform::os::namedLockPath(QStringLiteral("Lumora-A4E7CF18-EE32-4141-99EF-475C8C39EDE1")));
        QVERIFY(instance.tryLock(0));
        QCOMPARE(run(), 1);
        QVERIFY(logHolds(QStringLiteral("main: failed to create shared memory ")));
    }

    void consoleStartWithoutUserWithUnknownOptionEnds()
    {
        QVERIFY(writeAppIni(QStringLiteral("console")));
        // The parser's own error report ends the program.
        QVERIFY(run({QStringLiteral("--nonsense=1")}) != 0);
    }

    void instanceStillStartingIsKept()
    {
        // A console start without user or class waits in the class-entry
        // dialog: its single-instance server answers, its windows are not up
        // yet. It is starting, not stale: a second start hands over to it.
        QVERIFY(writeAppIni(QStringLiteral("console")));
        QProcess *first = start();
        QTRY_VERIFY_WITH_TIMEOUT(!xwindows::shownWindowsOf(programPid(first)).isEmpty(), kProgramWaitMs);
        QCOMPARE(run(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(xwindows::shownWindowsOf(programPid(first)).size(), 1);
    }

    void hungBusinessServerShowsAWindowAndKeepsTheInstance()
    {
        // A first run signs in on the start page, which stores the login.
        serveClassSettings();
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/start"),
                           HttpFakeReply{200,
                                         "<html><body><script>webAdapter.loginResponse(JSON.stringify("
                                         "{id:'42',type:'teacher',name:'T',token:'tok-1'}));"
                                         "new Image().src='/signedin';</script></body></html>",
                                         "text/html",
                                         {},
                                         0,
                                         false});
        QProcess *first = start();
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo(QStringLiteral("/signedin")) == 1, kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("--userName=T")), kProgramWaitMs);
        QVERIFY(platform::os::postMessage(platform::os::findWindow(QStringLiteral("MainWindow"), QString()),
                                          platform::os::wm::Close));
        QVERIFY(first->waitForFinished(kProgramWaitMs));

        // The user's configuration now never comes: the stored login waits
        // for it before any of the main windows exist.
        m_server->setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"), HttpFakeReply::never());
        m_server->clearRequests();
        QProcess *waiting = start();
        QVERIFY(waiting->waitForStarted(kProgramWaitMs));
        // A window shows while the configuration is still awaited, not once
        // its request gave up (20 s): told by the client's log, not by a span
        // that a busy machine stretches.
        QTRY_VERIFY_WITH_TIMEOUT(!xwindows::shownWindowsOf(programPid(waiting)).isEmpty(), kProgramWaitMs);
        QVERIFY(!logHolds(QStringLiteral("getUserConfigParams-timeout")));
        // The request may reach the fake server after the window shows.
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo(QStringLiteral("/service/ini/user")) >= 1, kProgramWaitMs);
        QVERIFY(!platform::os::findWindow(QString(), QStringLiteral("HuxWindow")));

        // A second start meanwhile hands over and ends; the first waits on.
        QCOMPARE(run(), 0);
        QCOMPARE(waiting->state(), QProcess::Running);
    }

    void startUpRunsInOrderAndShowsTheStartPage()
    {
        QProcess *client = start();
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("RelaybayProxy::initialize")), kProgramWaitMs);
        QTRY_VERIFY(platform::os::findWindow(QString(), QStringLiteral("HuxWindow")));
        // The start page is asked for and its load reported finished.
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo(QStringLiteral("/start")) >= 1, kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::webViewLoadFinished")), kProgramWaitMs);

        // A second start without arguments hands over and ends with 0, without a log of its own,
        // saying why on its terminal; the running client's log keeps the hand-over.
        const int logsBefore = logFiles().size();
        QCOMPARE(run(), 0);
        QCOMPARE(logFiles().size(), logsBefore);
        QCOMPARE(client->state(), QProcess::Running);
        QVERIFY2(m_stderr.contains("this start handed its command line to it and ends"),
                 m_stderr.right(2000).constData());

        // A 20 KB argument: the sender leaves it out; the running client stays.
        QCOMPARE(run({QString(20 * 1024, QLatin1Char('x'))}), 0);
        QCOMPARE(client->state(), QProcess::Running);

        // Closing the window ends the client with 0; its log holds the
        // start-up in order.
        QVERIFY(platform::os::postMessage(platform::os::findWindow(QStringLiteral("MainWindow"), QString()),
                                          platform::os::wm::Close));
        QVERIFY(client->waitForFinished(kProgramWaitMs));
        QCOMPARE(client->exitCode(), 0);
        const QStringList lines = logLines();
        QVERIFY(lineIndex(lines,
                          QStringLiteral(
                              "SingleApplication::onRecvCommand: a second start handed its command line over")) >= 0);
        int at = 0;
        // The version line is written straight to the file; the rest passes the log bridge.
        QVERIFY(lineIndex(lines, QStringLiteral("[msg]")) >= 0);
        for (const char *text : {"main: threadId=", "main: serialization center:", "main: client version=",
                                 "StreamContextManager::initializeStreamContext",
                                 "RemoteDeviceCheckSession::initialize", "RelaybayProxy::initialize"}) {
            const int found = lineIndex(lines, QString::fromLatin1(text), at);
            QVERIFY2(found >= 0, text);
            at = found;
        }
    }

    // Where no session bus runs (none named, no bus socket in the runtime
    // folder), the client starts none: neither the accessibility bridge at
    // its first window nor the web pages' notification icon runs
    // dbus-launch, which forks the client and, where it is installed, leaves
    // a bus daemon for the display. The start page shows as ever.
    void noSessionBusIsStartedWhereNoneRuns()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        struct Environment
        {
            const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
            const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
            const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
            const bool hadRuntimeDir = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
            ~Environment()
            {
                hadAddress ? qputenv("DBUS_SESSION_BUS_ADDRESS", address) : qunsetenv("DBUS_SESSION_BUS_ADDRESS");
                hadRuntimeDir ? qputenv("XDG_RUNTIME_DIR", runtimeDir) : qunsetenv("XDG_RUNTIME_DIR");
            }
        } restored;
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        m_alsoTraced = QStringList{QStringLiteral("execve")};

        QProcess *client = start();
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::webViewLoadFinished")), kProgramWaitMs);
        QVERIFY(requestsTo(QStringLiteral("/start")) >= 1);
        QVERIFY(platform::os::postMessage(platform::os::findWindow(QStringLiteral("MainWindow"), QString()),
                                          platform::os::wm::Close));
        QVERIFY(client->waitForFinished(kProgramWaitMs));
        QCOMPARE(client->exitCode(), 0);

        QByteArray traced;
        for (const QString &log : qAsConst(m_traceLogs)) {
            QFile in(log);
            QVERIFY(in.open(QIODevice::ReadOnly));
            traced += in.readAll();
        }
        QVERIFY(traced.contains("execve("));
        QVERIFY2(!traced.contains("dbus-launch"), "the client ran dbus-launch");
    }

    void testIsolatedStartLogsInWithoutARequest()
    {
        QVERIFY(writeAppIni(QStringLiteral("testisolated")));
        // The test mode reads the user's and the class's settings from the application folder.
        const QByteArray settings =
            QStringLiteral("{\"businessServerUrl\":\"%1\",\"closepingtest\":\"1\"}").arg(m_server->baseUrl()).toUtf8();
        QVERIFY(m_app->writeFile(QStringLiteral("user_config.ini"), settings));
        QVERIFY(m_app->writeFile(QStringLiteral("class_config.ini"), settings));
        QProcess *client = start({QStringLiteral("--app=1"), QStringLiteral("--user=") + compactJson(testUser()),
                                  QStringLiteral("--class=") + compactJson(testClass())});
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("RelaybayProxy::initialize")), kProgramWaitMs);
        QCOMPARE(client->state(), QProcess::Running);
        QVERIFY(logHolds(QStringLiteral("roomId:lesson-7")));
        QVERIFY(!logHolds(QStringLiteral("login failed")));
        QCOMPARE(requestsTo(QStringLiteral("/tovanli/user/login")), 0);
    }

    void webStartWithEncodedLinkSetsUserAndClass()
    {
        QProcess *client = startFromWeb(QStringLiteral("sig-9"));
        QVERIFY(client);
        QCOMPARE(client->state(), QProcess::Running);
        QVERIFY(logHolds(QStringLiteral("--class:") + compactJson(testClass())));
        // Both records took: the main window opens the class's bridge page.
        QVERIFY(logHolds(QStringLiteral("MainWindow::direct start from web")));
        QVERIFY(!logHolds(QStringLiteral("parse error")));
        // The user's token and the signature stay out of the log.
        QVERIFY(!logHolds(QStringLiteral("tok-secret-42")));
        QVERIFY(!logHolds(QStringLiteral("sig-9")));
    }

    void consoleStartWithoutUserShowsTheDialogAndClosingItEndsWithOne()
    {
        QVERIFY(writeAppIni(QStringLiteral("console")));
        QProcess *client = start();
        QTRY_VERIFY_WITH_TIMEOUT(!xwindows::shownWindowsOf(programPid(client)).isEmpty(), kProgramWaitMs);
        // The class-entry dialog is the only window: the main windows come after it.
        const QList<xwindows::TopLevel> shown = xwindows::shownWindowsOf(programPid(client));
        QCOMPARE(shown.size(), 1);
        QVERIFY(!platform::os::findWindow(QString(), QStringLiteral("HuxWindow")));

        QVERIFY(xwindows::requestClose(shown.first().id));
        QVERIFY(client->waitForFinished(kProgramWaitMs));
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(client->exitCode(), 1);
        QVERIFY(logHolds(QStringLiteral("main: enterClassRoom failed")));
        QCOMPARE(requestsTo(QStringLiteral("/tovanli/user/login")), 0);
    }

    void secondStartWithAnotherSignatureIsRefused()
    {
        // Signed in from the link, on the start page (no class to enter).
        QProcess *client = startFromWeb(QStringLiteral("sig-9"), false);
        QVERIFY(client);
        QTRY_VERIFY(platform::os::findWindow(QString(), QStringLiteral("HuxWindow")));
        const int windowsBefore = xwindows::shownWindowsOf(programPid(client)).size();

        QCOMPARE(run({QStringLiteral("ovcr://start?app=1&usign=sig-other")}), 0);

        // The running client refuses the link with its one-button tip and
        // enters nothing.
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("--usign not equal: ")), kProgramWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(xwindows::shownWindowsOf(programPid(client)).size(), windowsBefore + 1,
                                  kProgramWaitMs);
        QVERIFY(!logHolds(QStringLiteral("signal_activeClient")));
        QVERIFY(!logHolds(QStringLiteral("sig-other")));
        QVERIFY(!logHolds(QStringLiteral("sig-9")));
        // Closing the tip leaves the client as it was.
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(programPid(client))) {
            if (window.title == QLatin1String("Dialog")) {
                QVERIFY(xwindows::requestClose(window.id));
            }
        }
        QTRY_COMPARE(xwindows::shownWindowsOf(programPid(client)).size(), windowsBefore);
        QCOMPARE(client->state(), QProcess::Running);
    }

    void exitEndsWithZeroTellsTheReporterAndSavesLocalData()
    {
        QVERIFY(installReporter());
        m_traced = false;
        QProcess *client = startFromWeb(QStringLiteral("sig-9"), false);
        QVERIFY(client);
        QTRY_COMPARE(reporterUploads(), QStringList{QStringLiteral("client_start")});
        // The signature came with the link and is kept for the next run.
        QVERIFY(!QFile::exists(localDataPath()));

        QVERIFY(platform::os::postMessage(platform::os::findWindow(QStringLiteral("MainWindow"), QString()),
                                          platform::os::wm::Close));
        QVERIFY(client->waitForFinished(kProgramWaitMs));
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(client->exitCode(), 0);
        QVERIFY(logHolds(QStringLiteral("MainWindow::exitApp")));
        QTRY_COMPARE(reporterUploads(), (QStringList{QStringLiteral("client_start"), QStringLiteral("client_exit")}));
        // The user's own data folder keeps it; nothing is written beside the program.
        QVERIFY(!QFile::exists(m_app->filePath(QStringLiteral("local.dat"))));
        QFile localData(localDataPath());
        QVERIFY(localData.open(QIODevice::ReadOnly));
        const QString stored = utility::decryptString(localData.readAll());
        QVERIFY2(QJsonDocument::fromJson(stored.toUtf8()).object().contains(QStringLiteral("usign")),
                 qPrintable(stored));
    }

    void restartStartsANewClientThatShowsTheStartPage()
    {
        // The first load asks for the restart; the page after it reports
        // that it was shown.
        m_server->queueReply(QStringLiteral("GET"), QStringLiteral("/start"),
                             HttpFakeReply{200,
                                           "<html><body><script>webAdapter.restartClient();</script></body></html>",
                                           "text/html",
                                           {},
                                           0,
                                           false});
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/start"),
                           HttpFakeReply{200,
                                         "<html><body onload=\"new Image().src='/shown';\">start page</body></html>",
                                         "text/html",
                                         {},
                                         0,
                                         false});
        // The restarted client inherits the first one's standard error, which
        // must outlive the first one.
        m_traced = false;
        QProcess *first = start({}, false);
        const qint64 firstPid = first->processId();
        QVERIFY(first->waitForFinished(kProgramWaitMs));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/shown")), 1, kProgramWaitMs);
        QCOMPARE(requestsTo(QStringLiteral("/start")), 2);
        const QList<qint64> running = programProcesses();
        QCOMPARE(running.size(), 1);
        QVERIFY(running.first() != firstPid);
        QTRY_VERIFY(platform::os::findWindow(QString(), QStringLiteral("HuxWindow")));
    }
};

QTEST_GUILESS_MAIN(TestLumoraProgram)
#include "tst_lumoraprogram.moc"
