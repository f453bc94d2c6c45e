// The real Lumora program, copied into a temporary application folder and run
// under Xvfb with HttpFake as business, page and report server.
#include "httpfake.h"
#include "tempappdir.h"
#include "xwindows.h"

#include "foundation/stringcrypto.h"
#include "platform/os/windowbus.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include <csignal>
#include <sys/types.h>

namespace {

const char kPage[] = "<html><body><p>start page</p></body></html>";
constexpr int kProgramWaitMs = 60000;

QByteArray appIni(const QString &base, const QString &startMode)
{
    return QStringLiteral(
               "{\"startMode\":\"%2\",\"appId\":\"1\",\"evniornment\":\"develop\","
               "\"businessServerUrl\":\"%1\",\"businessServerUrlbackup\":\"%1\","
               "\"configServerUrl\":\"%1\",\"startPageUrl\":\"%1/start\",\"startPageUrlbackup\":\"%1/start\","
               "\"bridgePageUrl\":\"%1/start\",\"reportServerUrl\":\"%1/report\","
               "\"reportServerUrlbackup\":\"%1/report\",\"scribbleServerUrl\":\"%1\",\"closepingtest\":\"1\"}")
        .arg(base, startMode)
        .toUtf8();
}

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

const QJsonObject kUser{{"id", "u42"}, {"type", "student"}, {"name", "Zoe Neil"}, {"token", "tok-secret-42"}};
const QJsonObject kClass{{"id", "lesson-7"},   {"title", "Maths"}, {"category", "1vs1"}, {"status", 0},
                         {"institutionId", 0}, {"lessonType", 0},  {"command", "cmd-7"}};

// A class link as the web page hands it over: user and class as
// percent-encoded Base64 of their JSON.
QString webLink(const QString &usign)
{
    const auto encoded = [](const QJsonObject &object) {
        return QString::fromLatin1(
            QUrl::toPercentEncoding(QString::fromLatin1(compactJson(object).toUtf8().toBase64())));
    };
    return QStringLiteral("ovcr://start?app=1&usign=%1&encodedata=1&user=%2&class=%3")
        .arg(usign, encoded(kUser), encoded(kClass));
}

// The reporter's starts as its stand-in recorded them: process id and arguments.
struct ReporterStart
{
    qint64 pid = 0;
    QStringList arguments;

    QString option(const QString &name) const
    {
        const int at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    }
};

} // namespace

class TestLumoraProgram : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<HttpFake> m_server;
    QString m_program;
    QList<QProcess *> m_running;
    QByteArray m_stderr;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_data->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_data->filePath(QStringLiteral("cache")));
        return env;
    }

    // With captureErrors false the program's standard error goes nowhere.
    QProcess *start(const QStringList &arguments = QStringList(), bool captureErrors = true)
    {
        auto *process = new QProcess(this);
        process->setProcessEnvironment(environment());
        // In the develop environment the client copies its log lines to its
        // standard error once its configuration is read; the log file itself
        // reaches the disk in blocks and at exit.
        if (captureErrors) {
            connect(process, &QProcess::readyReadStandardError, this,
                    [this, process] { m_stderr += process->readAllStandardError(); });
        } else {
            process->setStandardOutputFile(QProcess::nullDevice());
            process->setStandardErrorFile(QProcess::nullDevice());
        }
        process->start(m_program, arguments);
        m_running << process;
        return process;
    }

    // Runs the program to its end; its exit code, -1 when it did not end.
    int run(const QStringList &arguments = QStringList())
    {
        QProcess *process = start(arguments);
        if (!process->waitForFinished(kProgramWaitMs)) {
            return -1;
        }
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2;
    }

    QString localDataPath() const { return m_data->filePath(QStringLiteral("data/Lumora/local.dat")); }

    QStringList logFiles() const
    {
        QStringList files;
        QDirIterator it(m_data->path(), {QStringLiteral("ovc_*.txt")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        files.sort();
        return files;
    }

    QStringList logLines() const
    {
        QStringList lines;
        for (const QString &file : logFiles()) {
            QFile in(file);
            if (in.open(QIODevice::ReadOnly | QIODevice::Text)) {
                lines += QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
            }
        }
        return lines;
    }

    // The index of the first line holding the text at or after from; -1 when none.
    int lineIndex(const QStringList &lines, const QString &text, int from = 0) const
    {
        for (int i = qMax(0, from); i < lines.size(); ++i) {
            if (lines.at(i).contains(text)) {
                return i;
            }
        }
        return -1;
    }

    bool logHolds(const QString &text) const
    {
        return lineIndex(logLines(), text) >= 0 || QString::fromUtf8(m_stderr).contains(text);
    }

    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const HttpFakeRequest &request : m_server->requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    // Every running process of the program copy, the ones it started itself
    // included.
    QList<qint64> programProcesses() const
    {
        QList<qint64> pids;
        const QString program = QFileInfo(m_program).canonicalFilePath();
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (isPid && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).canonicalFilePath() == program) {
                pids << pid;
            }
        }
        return pids;
    }

    // The web start's business answers: the user's and the class's settings.
    void serveClassSettings()
    {
        const QByteArray settings = QStringLiteral("{\"status\":1,\"message\":\"ok\",\"time\":\"2026-12-12 10:00:00\","
                                                   "\"data\":{\"businessServerUrl\":\"%1\",\"closepingtest\":\"1\"}}")
                                        .arg(m_server->baseUrl())
                                        .toUtf8();
        for (const char *path : {"/service/ini/user", "/service/ini/class"}) {
            m_server->setReply(QStringLiteral("POST"), QString::fromLatin1(path),
                               HttpFakeReply{200, settings, "application/json", {}, 0, false});
        }
    }

    // A client started from a class link in web mode, up with its windows.
    QProcess *startFromWeb(const QString &usign)
    {
        if (!m_app->writeFile(QStringLiteral("app.ini"), appIni(m_server->baseUrl(), QStringLiteral("web")))) {
            return nullptr;
        }
        serveClassSettings();
        QProcess *client = start({webLink(usign)});
        if (!QTest::qWaitFor([this] { return logHolds(QStringLiteral("RelaybayProxy::initialize")); },
                             kProgramWaitMs)) {
            return nullptr;
        }
        return client;
    }

    // The reporter program beside the client is the stand-in that records its starts.
    bool installReporter() const
    {
        return !m_app->copyProgram(QStringLiteral(REPORTER_STANDIN), QStringLiteral("Ripcord")).isEmpty();
    }

    QList<ReporterStart> reporterStarts() const
    {
        QList<ReporterStart> starts;
        for (const QByteArray &line : m_app->readFile(QStringLiteral("standin_starts.txt")).split('\n')) {
            const int space = line.indexOf(' ');
            if (space < 0) {
                continue;
            }
            ReporterStart start;
            start.pid = line.left(space).toLongLong();
            for (const QJsonValue &value : QJsonDocument::fromJson(line.mid(space + 1)).array()) {
                start.arguments << value.toString();
            }
            starts << start;
        }
        return starts;
    }

    // The upload occasions the reporter was started for, from the
    // description each start carries ("client_exit_..." and so on).
    QStringList reporterUploads() const
    {
        QStringList uploads;
        for (const ReporterStart &start : reporterStarts()) {
            uploads << start.option(QStringLiteral("--desc")).section(QLatin1Char('_'), 0, 1);
        }
        return uploads;
    }

private slots:
    void init()
    {
        m_server = std::make_unique<HttpFake>();
        QVERIFY(m_server->start());
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/start"),
                           HttpFakeReply{200, kPage, "text/html", {}, 0, false});
        m_app = std::make_unique<TempAppDir>();
        m_data = std::make_unique<QTemporaryDir>();
        m_program = m_app->copyProgram(QStringLiteral(LUMORA_PROGRAM), QStringLiteral("Lumora"));
        QVERIFY(!m_program.isEmpty());
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"), appIni(m_server->baseUrl(), QStringLiteral("isolated"))));
    }

    void cleanup()
    {
        for (QProcess *process : qAsConst(m_running)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        qDeleteAll(m_running);
        m_running.clear();
        // Processes started detached: a restarted client and reporter stand-ins.
        for (const qint64 pid : programProcesses()) {
            ::kill(pid_t(pid), SIGKILL);
        }
        for (const ReporterStart &start : reporterStarts()) {
            ::kill(pid_t(start.pid), SIGKILL);
        }
        m_stderr.clear();
        m_server.reset();
        m_app.reset();
        m_data.reset();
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
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"), appIni(m_server->baseUrl(), QStringLiteral("console"))));
        // The parser's own error report ends the program.
        QVERIFY(run({QStringLiteral("--nonsense=1")}) != 0);
    }

    void answeringInstanceWithoutItsWindowIsEnded()
    {
        // A console start without user or class waits in the class-entry
        // dialog: its single-instance server answers, its windows are not up.
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"), appIni(m_server->baseUrl(), QStringLiteral("console"))));
        QProcess *stale = start();
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("main: client version=")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("ClientContext::initialize")), kProgramWaitMs);
        QProcess *second = start();
        QVERIFY(stale->waitForFinished(kProgramWaitMs));
        QCOMPARE(stale->exitStatus(), QProcess::CrashExit);
        // The second start went on without a server of its own and holds the
        // instance lock: a third start fails there.
        QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::Running &&
                                     QFile::exists(platform::os::namedLockPath(
                                         QStringLiteral("Lumora-A4E7CF18-EE32-4141-99EF-475C8C39EDE1"))),
                                 kProgramWaitMs);
        QCOMPARE(run(), 1);
    }

    void startUpRunsInOrderAndShowsTheStartPage()
    {
        QProcess *client = start();
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("RelaybayProxy::initialize")), kProgramWaitMs);
        QTRY_VERIFY(platform::os::findWindow(QString(), QStringLiteral("HuxWindow")));
        // The start page is asked for and its load reported finished.
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo(QStringLiteral("/start")) >= 1, kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::webViewLoadFinished")), kProgramWaitMs);

        // A second start without arguments hands over and ends with 0, without a log of its own.
        const int logsBefore = logFiles().size();
        QCOMPARE(run(), 0);
        QCOMPARE(logFiles().size(), logsBefore);
        QCOMPARE(client->state(), QProcess::Running);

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

    void testIsolatedStartLogsInWithoutARequest()
    {
        QVERIFY(
            m_app->writeFile(QStringLiteral("app.ini"), appIni(m_server->baseUrl(), QStringLiteral("testisolated"))));
        // The test mode reads the user's and the class's settings from the application folder.
        const QByteArray settings =
            QStringLiteral("{\"businessServerUrl\":\"%1\",\"closepingtest\":\"1\"}").arg(m_server->baseUrl()).toUtf8();
        QVERIFY(m_app->writeFile(QStringLiteral("user_config.ini"), settings));
        QVERIFY(m_app->writeFile(QStringLiteral("class_config.ini"), settings));
        QProcess *client = start({QStringLiteral("--app=1"), QStringLiteral("--user=") + compactJson(kUser),
                                  QStringLiteral("--class=") + compactJson(kClass)});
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
        QVERIFY(logHolds(QStringLiteral("--class:") + compactJson(kClass)));
        // Both records took: the main window opens the class's bridge page.
        QVERIFY(logHolds(QStringLiteral("MainWindow::direct start from web")));
        QVERIFY(!logHolds(QStringLiteral("parse error")));
        // The user's token and the signature stay out of the log.
        QVERIFY(!logHolds(QStringLiteral("tok-secret-42")));
        QVERIFY(!logHolds(QStringLiteral("sig-9")));
    }

    void consoleStartWithoutUserShowsTheDialogAndClosingItEndsWithOne()
    {
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"), appIni(m_server->baseUrl(), QStringLiteral("console"))));
        QProcess *client = start();
        QTRY_VERIFY_WITH_TIMEOUT(!xwindows::shownWindowsOf(client->processId()).isEmpty(), kProgramWaitMs);
        // The class-entry dialog is the only window: the main windows come after it.
        const QList<xwindows::TopLevel> shown = xwindows::shownWindowsOf(client->processId());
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
        QProcess *client = startFromWeb(QStringLiteral("sig-9"));
        QVERIFY(client);
        QTRY_VERIFY(platform::os::findWindow(QString(), QStringLiteral("HuxWindow")));
        const int windowsBefore = xwindows::shownWindowsOf(client->processId()).size();

        QCOMPARE(run({QStringLiteral("ovcr://start?app=1&usign=sig-other")}), 0);

        // The running client refuses the link with its one-button tip and
        // enters nothing.
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("--usign not equal: ")), kProgramWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(xwindows::shownWindowsOf(client->processId()).size(), windowsBefore + 1,
                                  kProgramWaitMs);
        QVERIFY(!logHolds(QStringLiteral("signal_activeClient")));
        QVERIFY(!logHolds(QStringLiteral("sig-other")));
        QVERIFY(!logHolds(QStringLiteral("sig-9")));
        // Closing the tip leaves the client as it was.
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(client->processId())) {
            if (window.title == QLatin1String("Dialog")) {
                QVERIFY(xwindows::requestClose(window.id));
            }
        }
        QTRY_COMPARE(xwindows::shownWindowsOf(client->processId()).size(), windowsBefore);
        QCOMPARE(client->state(), QProcess::Running);
    }

    void exitEndsWithZeroTellsTheReporterAndSavesLocalData()
    {
        QVERIFY(installReporter());
        QProcess *client = startFromWeb(QStringLiteral("sig-9"));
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
