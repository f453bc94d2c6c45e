// The real Lumora program, copied into a temporary application folder and run
// under Xvfb with HttpFake as business, page and report server.
#include "httpfake.h"
#include "tempappdir.h"

#include "platform/os/windowbus.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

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

    QProcess *start(const QStringList &arguments = QStringList())
    {
        auto *process = new QProcess(this);
        process->setProcessEnvironment(environment());
        // In the develop environment the client copies its log lines to its
        // standard error once its configuration is read; the log file itself
        // reaches the disk in blocks and at exit.
        connect(process, &QProcess::readyReadStandardError, this,
                [this, process] { m_stderr += process->readAllStandardError(); });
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
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"), appIni(m_server->baseUrl(), QStringLiteral("web"))));
        const QByteArray settings = QStringLiteral("{\"status\":1,\"message\":\"ok\",\"time\":\"2026-12-12 10:00:00\","
                                                   "\"data\":{\"businessServerUrl\":\"%1\",\"closepingtest\":\"1\"}}")
                                        .arg(m_server->baseUrl())
                                        .toUtf8();
        for (const char *path : {"/service/ini/user", "/service/ini/class"}) {
            m_server->setReply(QStringLiteral("POST"), QString::fromLatin1(path),
                               HttpFakeReply{200, settings, "application/json", {}, 0, false});
        }
        const auto encoded = [](const QJsonObject &object) {
            return QString::fromLatin1(
                QUrl::toPercentEncoding(QString::fromLatin1(compactJson(object).toUtf8().toBase64())));
        };
        const QString link = QStringLiteral("ovcr://start?app=1&usign=sig-9&encodedata=1&user=%1&class=%2")
                                 .arg(encoded(kUser), encoded(kClass));
        QProcess *client = start({link});
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("RelaybayProxy::initialize")), kProgramWaitMs);
        QCOMPARE(client->state(), QProcess::Running);
        QVERIFY(logHolds(QStringLiteral("--class:") + compactJson(kClass)));
        // Both records took: the main window opens the class's bridge page.
        QVERIFY(logHolds(QStringLiteral("MainWindow::direct start from web")));
        QVERIFY(!logHolds(QStringLiteral("parse error")));
        // The user's token and the signature stay out of the log.
        QVERIFY(!logHolds(QStringLiteral("tok-secret-42")));
        QVERIFY(!logHolds(QStringLiteral("sig-9")));
    }
};

QTEST_GUILESS_MAIN(TestLumoraProgram)
#include "tst_lumoraprogram.moc"
