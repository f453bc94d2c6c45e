#include "fakeclock.h"
#include "httpfake.h"
#include "sanitizerslowdown.h"
#include "tempappdir.h"
#include "testfiles.h"

#include "app/appcontexthost.h"
#include "foundation/fileutils.h"
#include "foundation/globals.h"
#include "foundation/localclientwrapper.h"
#include "foundation/localsocketmsg.h"
#include "foundation/simplefilelog.h"
#include "foundation/systeminfomanager.h"
#include "foundation/uploadpara.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "report/logreporterproxy.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {

// The stand-in reporter runs ten steps nicer than the test (as the real one
// does): on a busy machine its start, its answers and its end may take many
// seconds, so every wait on it (and on the report server it reaches) is a
// wide safety net.
constexpr int kReporterWaitMs = 60000 * sanitizerSlowdown;

struct Start
{
    qint64 pid = 0;
    QStringList arguments;
};

QString optionValue(const QStringList &arguments, const QString &option)
{
    const int at = arguments.indexOf(option);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

// The nice value of a process (the 19th field of its stat line); 100 when
// it cannot be read.
int niceOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 100;
    }
    const QByteArray text = stat.readAll();
    // After the command name, which may hold blanks: state is the first field.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 16 ? fields.at(16).toInt() : 100;
}

bool isRunning(qint64 pid)
{
    // A killed stand-in is reaped by the system (it was started detached).
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

QString dataDir()
{
    QString dir;
    ensureAppDataDir(dir);
    return dir;
}

QStringList collectionFolders()
{
    return QDir(dataDir() + QStringLiteral("/logs/zip")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The proxy against a stand-in of the reporter program that records its
// command lines and the frames it receives, with a local report server.
class TestLogReporterProxy : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<FakeClock> m_clock;
    HttpFake m_reportServer;
    LogReporterProxy *m_proxy = nullptr;
    QString m_reportUrl;
    // A program of the reporter's name that another client runs from its own
    // folder, started before any reporter of this test, so it comes first in
    // a lookup by name.
    QTemporaryDir m_otherFolder;
    QProcess m_otherReporter;

    QList<Start> starts() const
    {
        QList<Start> result;
        const QList<QByteArray> lines = m_app->readFile(QStringLiteral("standin_starts.txt")).split('\n');
        for (const QByteArray &line : lines) {
            const int space = line.indexOf(' ');
            if (space < 0) {
                continue;
            }
            Start start;
            start.pid = line.left(space).toLongLong();
            for (const QJsonValue &value : QJsonDocument::fromJson(line.mid(space + 1)).array()) {
                start.arguments << value.toString();
            }
            result << start;
        }
        return result;
    }

    QList<LocalSocketMsg> frames() const
    {
        QList<LocalSocketMsg> result;
        const QList<QByteArray> lines = m_app->readFile(QStringLiteral("standin_frames.txt")).split('\n');
        for (const QByteArray &line : lines) {
            if (!line.isEmpty()) {
                result << LocalSocketMsg::fromJson(QString::fromUtf8(line));
            }
        }
        return result;
    }

    QList<QJsonObject> commands(const QString &cmdType) const
    {
        QList<QJsonObject> result;
        for (const LocalSocketMsg &frame : frames()) {
            const QJsonObject command = QJsonDocument::fromJson(frame.data.toUtf8()).object();
            if (command.value(QStringLiteral("cmdType")).toString() == cmdType) {
                result << command;
            }
        }
        return result;
    }

    QStringList infoReports() const
    {
        QStringList texts;
        for (const HttpFakeRequest &request : m_reportServer.requests()) {
            if (request.query.queryItemValue(QStringLiteral("itype")) == QLatin1String("info")) {
                texts << request.query.queryItemValue(QStringLiteral("extra"), QUrl::FullyDecoded);
            }
        }
        return texts;
    }

    QJsonObject uploadInfo() const
    {
        return QJsonDocument::fromJson(readTestFile(uploadInfoFilePath(QString(), false))).object();
    }

    static QString guid() { return SystemInfoManager::instance()->guid(); }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
        setGlobalAppName(QStringLiteral("Lumora"));
        setGlobalDebugFlag(false);
        m_clock = std::make_unique<FakeClock>();
        QVERIFY(m_reportServer.start());
        m_reportUrl = m_reportServer.baseUrl() + QLatin1Char('/');
        m_app = std::make_unique<TempAppDir>();
        m_proxy = LogReporterProxy::instance();
        QCOMPARE(m_proxy->programName(), QStringLiteral("Ripcord"));
        const QString standInName = QStringLiteral("Ripcord-%1").arg(QCoreApplication::applicationPid());
        m_proxy->setProgramName(standInName);
        QVERIFY(!m_app->copyProgram(QStringLiteral(REPORTER_STANDIN), standInName).isEmpty());
        const QString otherProgram = m_otherFolder.filePath(standInName);
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), otherProgram));
        m_otherReporter.start(otherProgram, {QStringLiteral("600")});
        QVERIFY(m_otherReporter.waitForStarted());
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"),
                                 QStringLiteral("{\"businessServerUrl\":\"https://api.lumora.test/\","
                                                "\"reportServerUrl\":\"%1\",\"uploadLogMode\":\"2\","
                                                "\"evniornment\":\"online\"}")
                                     .arg(m_reportUrl)
                                     .toUtf8()));
        QVERIFY(initializeClientContext());
        // The test's data folder outlives a run: start without its logs.
        QVERIFY(utility::removeDirectory(dataDir() + QStringLiteral("/logs")));
        QVERIFY(QDir().mkpath(dataDir() + QStringLiteral("/logs")));
        m_proxy->setPingIntervalMs(100);
    }

    void cleanupTestCase()
    {
        m_otherReporter.kill();
        m_otherReporter.waitForFinished();
        m_proxy->stopProxy();
        for (const Start &start : starts()) {
            if (isRunning(start.pid)) {
                ::kill(pid_t(start.pid), SIGKILL);
            }
        }
        SimpleFileLog::instance()->close();
        uninitializeClientContext();
    }

    // First start on a machine: nothing to collect, the reporter searches for
    // itself, and the upload-info file holds the same record.
    void firstStart()
    {
        QVERIFY(!QFile::exists(uploadInfoFilePath(QString(), false)));
        m_proxy->launchProxy(LogReporterProxy::ClientStart);
        QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, kReporterWaitMs);
        const QString version = ClientContext::instance()->version();
        QCOMPARE(starts().at(0).arguments, (QStringList{"--url",       "https://api.lumora.test/",
                                                        "--mg",        guid(),
                                                        "--mn",        "Lumora",
                                                        "--mv",        version,
                                                        "--inst",      "0",
                                                        "--user",      "0",
                                                        "--desc",      "client_start_undef",
                                                        "--mode",      "2",
                                                        "--noupload",  "0",
                                                        "--dir",       "",
                                                        "--searchlog", "1",
                                                        "--reporturl", m_reportUrl,
                                                        "--writelog",  "0"}));
        QCOMPARE(QString::fromUtf8(readTestFile(uploadInfoFilePath(QString(), false))),
                 QStringLiteral("{\"classId\":\"\",\"cmdType\":\"upload\",\"description\":\"client_start_undef\","
                                "\"fileDir\":\"\",\"fileType\":\"\",\"guid\":\"%1\",\"institutionId\":\"0\","
                                "\"masterName\":\"Lumora\",\"noUpload\":\"0\",\"searchLog\":\"1\","
                                "\"serverUrl\":\"https://api.lumora.test/\",\"uploadMode\":\"2\",\"userId\":\"0\","
                                "\"version\":\"%2\"}\n")
                     .arg(guid(), version));
        QCOMPARE(collectionFolders(), QStringList());
        // The reporter's work yields to the client's: it runs ten steps nicer.
        QCOMPARE(niceOf(starts().at(0).pid), qMin(niceOf(QCoreApplication::applicationPid()) + 10, 19));
    }

    void pingsAtTheTimerPeriod()
    {
        QCOMPARE(LogReporterProxy::PingIntervalMs, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(frames().size() >= 3, kReporterWaitMs);
        const QList<LocalSocketMsg> received = frames();
        for (int i = 0; i < received.size(); ++i) {
            QCOMPARE(received.at(i).data, QStringLiteral("{\"cmdType\":\"ping\"}"));
            QCOMPARE(received.at(i).index, i);
            QCOMPARE(received.at(i).needAck, 0);
        }
    }

    // After the login and after the class join the reporter hears the new
    // user and class, and the upload-info file follows.
    void freshParametersAfterLoginAndClassJoin()
    {
        ClientContext *context = ClientContext::instance();
        // The login and the class join fetch their configuration from the business server.
        HttpFake business;
        QVERIFY(business.start());
        const QString businessUrl = business.baseUrl();
        business.setReply(
            QStringLiteral("POST"), QStringLiteral("/service/ini/user"),
            HttpFakeReply::json(
                QStringLiteral("{\"status\":1,\"data\":{\"businessServerUrl\":\"%1\"}}").arg(businessUrl).toUtf8()));
        business.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"),
                          HttpFakeReply::json("{\"status\":1,\"data\":{\"streamService\":\"agora\"}}"));
        context->setConfigParam(QStringLiteral("businessServerUrl"), businessUrl);
        context->setCurrentUser(
            QStringLiteral("{\"type\":\"student\",\"id\":\"u42\",\"name\":\"Ann\",\"mobile\":\"13800000000\"}"));
        m_proxy->updateReporterInfo();
        QTRY_COMPARE_WITH_TIMEOUT(commands(QStringLiteral("updateinfo")).size(), 1, kReporterWaitMs);
        QJsonObject sent = commands(QStringLiteral("updateinfo")).at(0);
        QCOMPARE(sent.value(QStringLiteral("userId")).toString(), QStringLiteral("u42"));
        QCOMPARE(sent.value(QStringLiteral("description")).toString(), QStringLiteral("undef,13800000000"));
        QCOMPARE(sent.value(QStringLiteral("classId")).toString(), QString());

        context->runtimeInfo()->addJoinedClassId(QStringLiteral("L100"));
        context->setCurrentClass(
            QStringLiteral("{\"id\":\"L100\",\"roomid\":\"C7\",\"institutionId\":12,\"category\":\"1vsN\"}"));
        m_proxy->updateReporterInfo();
        QTRY_COMPARE_WITH_TIMEOUT(commands(QStringLiteral("updateinfo")).size(), 2, kReporterWaitMs);
        sent = commands(QStringLiteral("updateinfo")).at(1);
        QCOMPARE(sent.value(QStringLiteral("classId")).toString(), QStringLiteral("C7"));
        QCOMPARE(sent.value(QStringLiteral("institutionId")).toString(), QStringLiteral("12"));
        QCOMPARE(sent.value(QStringLiteral("description")).toString(), QStringLiteral("L100,13800000000"));
        QCOMPARE(sent.value(QStringLiteral("serverUrl")).toString(), businessUrl);
        QCOMPARE(sent.value(QStringLiteral("guid")).toString(), guid());

        QJsonObject written = uploadInfo();
        QCOMPARE(written.value(QStringLiteral("cmdType")).toString(), QStringLiteral("upload"));
        written.insert(QStringLiteral("cmdType"), QStringLiteral("updateinfo"));
        QCOMPARE(written, sent);
    }

    // The class being set rewrites the upload-info file with a copy of the
    // logs; no reporter is started.
    void classSetCopiesTheLogs()
    {
        const QString log = dataDir() + QStringLiteral("/logs/ovc_2024_03_01_09_15_02.txt");
        QVERIFY(m_app->writeFile(QDir(m_app->path()).relativeFilePath(log), "line\n"));
        const int startsBefore = starts().size();
        m_proxy->slot_onUpdateReportFilePara();

        const QJsonObject written = uploadInfo();
        const QString folder = written.value(QStringLiteral("fileDir")).toString();
        QVERIFY(folder.startsWith(dataDir() + QStringLiteral("/logs/zip/")));
        QVERIFY(QFile::exists(folder + QStringLiteral("log_ovc_2024_03_01_09_15_02.txt")));
        QVERIFY(QFile::exists(log));
        QCOMPARE(written.value(QStringLiteral("classId")).toString(), QStringLiteral("C7"));
        QCOMPARE(written.value(QStringLiteral("description")).toString(), QStringLiteral("L100,13800000000"));
        QCOMPARE(starts().size(), startsBefore);
        QVERIFY(QFile::remove(log));
    }

    // A start after a run that ended without its exit upload: the earlier
    // run's parameters are used but for the server, which is this run's
    // configuration's; its logs are moved into a new folder.
    void startAfterAnEarlierRun_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expectedDescription");
        QTest::newRow("plain") << "c9,139"
                               << "client_start_c9,139";
        QTest::newRow("already prefixed") << "client_exit_c9"
                                          << "client_exit_c9";
    }

    void startAfterAnEarlierRun()
    {
        QFETCH(QString, description);
        QFETCH(QString, expectedDescription);
        // The earlier run ended: its upload-info file and its log are closed.
        SimpleFileLog::instance()->close();
        UploadPara earlier;
        earlier.cmdType = QStringLiteral("upload");
        earlier.serverUrl = QStringLiteral("https://old.lumora.test/");
        earlier.guid = QStringLiteral("0123456789abcdef0123456789abcdef");
        earlier.masterName = QStringLiteral("Lumora");
        earlier.version = QStringLiteral("1.6.3.0");
        earlier.institutionId = QStringLiteral("3");
        earlier.userId = QStringLiteral("u-old");
        earlier.description = description;
        earlier.uploadMode = QStringLiteral("1");
        earlier.noUpload = QStringLiteral("1");
        earlier.fileDir = QStringLiteral("/elsewhere/");
        earlier.searchLog = QStringLiteral("1");
        earlier.classId = QStringLiteral("C-old");
        const QString infoPath = uploadInfoFilePath(QString(), false);
        const QByteArray earlierText = earlier.toJson().toUtf8() + "\n";
        {
            QFile info(infoPath);
            QVERIFY(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
            info.write(earlierText);
        }
        const QString log = dataDir() + QStringLiteral("/logs/ovc_2024_02_29_20_00_00.txt");
        QVERIFY(m_app->writeFile(QDir(m_app->path()).relativeFilePath(log), "earlier run\n"));

        const QStringList arguments = m_proxy->startProxy(LogReporterProxy::ClientStart);
        const QString folder = optionValue(arguments, QStringLiteral("--dir"));
        QVERIFY(folder.startsWith(dataDir() + QStringLiteral("/logs/zip/")));
        // The earlier run's record, but this run's server.
        const QString server = HostUrlCenter::instance()->url(QStringLiteral("businessServerUrl"));
        QVERIFY(!server.isEmpty() && server != earlier.serverUrl);
        QCOMPARE(arguments, (QStringList{"--url",       server,
                                         "--mg",        "0123456789abcdef0123456789abcdef",
                                         "--mn",        "Lumora",
                                         "--mv",        "1.6.3.0",
                                         "--inst",      "3",
                                         "--user",      "u-old",
                                         "--desc",      expectedDescription,
                                         "--mode",      "1",
                                         "--noupload",  "0",
                                         "--dir",       folder,
                                         "--searchlog", "0",
                                         "--reporturl", m_reportUrl,
                                         "--writelog",  "0"}));
        // Both were closed, so both were moved.
        QCOMPARE(readTestFile(folder + QStringLiteral("log_ovc_2024_02_29_20_00_00.txt")), QByteArray("earlier run\n"));
        QCOMPARE(readTestFile(folder + uploadInfoFileName(true)), earlierText);
        QVERIFY(!QFile::exists(log));

        UploadPara now = earlier;
        now.serverUrl = server;
        now.description = expectedDescription;
        now.noUpload = QStringLiteral("0");
        now.fileDir = folder;
        now.searchLog = QStringLiteral("0");
        QCOMPARE(readTestFile(infoPath), now.toJson().toUtf8() + "\n");
    }

    // Only an uninterrupted run of more than five failed sends restarts the
    // reporter: the one running the program beside the client is ended (not
    // another client's of the same name) and started for upload type 4.
    void restartAfterARunOfFailures()
    {
        QCOMPARE(starts().size(), 1);
        const qint64 firstPid = starts().at(0).pid;
        QVERIFY(isRunning(firstPid));

        for (int i = 0; i < 3; ++i) {
            m_proxy->slot_OnSendResult(QStringLiteral("ping"), 2);
        }
        m_proxy->slot_OnSendResult(QStringLiteral("ping"), 0);
        for (int i = 0; i < LogReporterProxy::RestartThreshold; ++i) {
            m_proxy->slot_OnSendResult(QStringLiteral("ping"), i % 2 ? 1 : 2);
        }
        QVERIFY(isRunning(firstPid));
        QCOMPARE(starts().size(), 1);

        QTest::ignoreMessage(QtDebugMsg, "LogReporterProxy::slot_OnSendResult:send failed exced 5 times,restart proxy");
        m_proxy->slot_OnSendResult(QStringLiteral("ping"), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(firstPid), kReporterWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 2, kReporterWaitMs);
        QCOMPARE(m_otherReporter.state(), QProcess::Running);
        const QStringList arguments = starts().at(1).arguments;
        QVERIFY2(optionValue(arguments, QStringLiteral("--desc")).startsWith(QLatin1String("client_reportercrash_")),
                 qPrintable(arguments.join(QLatin1Char(' '))));
        QCOMPARE(optionValue(arguments, QStringLiteral("--searchlog")), QStringLiteral("0"));
        QCOMPARE(optionValue(arguments, QStringLiteral("--user")), QStringLiteral("u42"));
    }

    // End to end: a reporter that stops answering is restarted after the
    // sixth ping in a row failed to connect, and is pinged again.
    void reporterThatStopsAnsweringIsRestarted()
    {
        const int startsBefore = starts().size();
        const qint64 mutedPid = starts().last().pid;
        QTRY_VERIFY(isRunning(mutedPid));
        LocalClientWrapper client;
        // The restarted stand-in may take a while to listen on a loaded machine.
        // The macro evaluates its condition again after success; the frame must
        // go only once, or the second send finds the stand-in already mute.
        bool muted = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            muted = muted || client.synchSendDataToServer(reporterServerName(), QStringLiteral("standin:mute"), 5),
            kReporterWaitMs);

        // Each failing ping waits out its connect time on the fake clock.
        QElapsedTimer elapsed;
        elapsed.start();
        while (starts().size() == startsBefore && elapsed.elapsed() < kReporterWaitMs) {
            m_clock->advance(1000);
            QTest::qWait(20);
        }
        QCOMPARE(starts().size(), startsBefore + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(mutedPid), kReporterWaitMs);
        QVERIFY(optionValue(starts().last().arguments, QStringLiteral("--desc"))
                    .startsWith(QLatin1String("client_reportercrash_")));
        const int pingsBefore = commands(QStringLiteral("ping")).size();
        QTRY_VERIFY_WITH_TIMEOUT(commands(QStringLiteral("ping")).size() > pingsBefore, kReporterWaitMs);
    }

    // A held start packs nothing and starts no reporter until it is let go;
    // the class set before then comes after it: the earlier run's logs are
    // moved for the start's upload, then the class's record replaces the
    // earlier run's.
    void heldStartGoesBeforeTheClassRecord()
    {
        SimpleFileLog::instance()->close();
        UploadPara earlier;
        earlier.cmdType = QStringLiteral("upload");
        earlier.serverUrl = QStringLiteral("https://old.lumora.test/");
        earlier.guid = guid();
        earlier.masterName = QStringLiteral("Lumora");
        earlier.version = QStringLiteral("1.6.3.0");
        earlier.institutionId = QStringLiteral("3");
        earlier.userId = QStringLiteral("u-old");
        earlier.description = QStringLiteral("c9");
        earlier.noUpload = QStringLiteral("0");
        earlier.classId = QStringLiteral("C-old");
        {
            QFile info(uploadInfoFilePath(QString(), false));
            QVERIFY(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
            info.write(earlier.toJson().toUtf8() + "\n");
        }
        const QString log = dataDir() + QStringLiteral("/logs/ovc_2024_02_28_20_00_00.txt");
        QVERIFY(m_app->writeFile(QDir(m_app->path()).relativeFilePath(log), "earlier run\n"));
        const int startsBefore = starts().size();

        m_proxy->holdLaunch(LogReporterProxy::ClientStart);
        QCoreApplication::processEvents();
        QVERIFY(QFile::exists(log));
        QCOMPARE(starts().size(), startsBefore);

        m_proxy->slot_onUpdateReportFilePara();
        QTRY_COMPARE_WITH_TIMEOUT(starts().size(), startsBefore + 1, kReporterWaitMs);
        const QStringList arguments = starts().last().arguments;
        QCOMPARE(optionValue(arguments, QStringLiteral("--user")), QStringLiteral("u-old"));
        QCOMPARE(optionValue(arguments, QStringLiteral("--desc")), QStringLiteral("client_start_c9"));
        const QString folder = optionValue(arguments, QStringLiteral("--dir"));
        QCOMPARE(readTestFile(folder + QStringLiteral("log_ovc_2024_02_28_20_00_00.txt")), QByteArray("earlier run\n"));
        QVERIFY(!QFile::exists(log));
        const QJsonObject written = uploadInfo();
        QCOMPARE(written.value(QStringLiteral("classId")).toString(), QStringLiteral("C7"));
        QCOMPARE(written.value(QStringLiteral("description")).toString(), QStringLiteral("L100,13800000000"));

        // Let go, the start is not made twice.
        m_proxy->launchHeld();
        QCoreApplication::processEvents();
        QCOMPARE(starts().size(), startsBefore + 1);
    }

    // Fresh parameters asked for while the start is held (a start page that
    // signs its user in from its load handler) wait for the start: no
    // reporter starts and nothing is sent or written before it is let go;
    // then the start comes first and the parameters follow it, to the
    // reporter and in the upload-info file.
    void freshParametersWaitForTheHeldStart()
    {
        ClientContext *context = ClientContext::instance();
        const int startsBefore = starts().size();
        const int updatesBefore = commands(QStringLiteral("updateinfo")).size();
        const QByteArray infoBefore = readTestFile(uploadInfoFilePath(QString(), false));

        m_proxy->holdLaunch(LogReporterProxy::ClientStart);
        m_proxy->updateReporterInfo();
        // What the client knows by the time the start is let go is sent.
        context->setConfigParam(QStringLiteral("uploadLogMode"), QStringLiteral("7"));
        QCoreApplication::processEvents();
        QCOMPARE(starts().size(), startsBefore);
        QCOMPARE(commands(QStringLiteral("updateinfo")).size(), updatesBefore);
        QCOMPARE(readTestFile(uploadInfoFilePath(QString(), false)), infoBefore);

        m_proxy->launchHeld();
        QTRY_COMPARE_WITH_TIMEOUT(starts().size(), startsBefore + 1, kReporterWaitMs);
        QVERIFY(optionValue(starts().last().arguments, QStringLiteral("--desc"))
                    .startsWith(QLatin1String("client_start_")));
        QTRY_COMPARE_WITH_TIMEOUT(commands(QStringLiteral("updateinfo")).size(), updatesBefore + 1, kReporterWaitMs);
        QCOMPARE(commands(QStringLiteral("updateinfo")).last().value(QStringLiteral("uploadMode")).toString(),
                 QStringLiteral("7"));
        const QJsonObject written = uploadInfo();
        QCOMPARE(written.value(QStringLiteral("uploadMode")).toString(), QStringLiteral("7"));
        QCOMPARE(written.value(QStringLiteral("cmdType")).toString(), QStringLiteral("upload"));
        context->setConfigParam(QStringLiteral("uploadLogMode"), QString());

        // Let go, neither is made twice.
        m_proxy->launchHeld();
        QCoreApplication::processEvents();
        QCOMPARE(starts().size(), startsBefore + 1);
        QCOMPARE(commands(QStringLiteral("updateinfo")).size(), updatesBefore + 1);
    }

    // In a develop or test environment the parameters ask for no upload and
    // no logs are collected, unless uploads on test are asked for.
    void noUploadInTestEnvironments_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("uploadOnTest");
        QTest::addColumn<QString>("noUpload");
        QTest::newRow("test") << "test"
                              << ""
                              << "1";
        QTest::newRow("develop") << "develop"
                                 << "false"
                                 << "1";
        QTest::newRow("test, uploads asked for") << "test"
                                                 << "true"
                                                 << "0";
        QTest::newRow("online") << "online"
                                << ""
                                << "0";
    }

    void noUploadInTestEnvironments()
    {
        QFETCH(QString, environment);
        QFETCH(QString, uploadOnTest);
        QFETCH(QString, noUpload);
        ClientContext *context = ClientContext::instance();
        context->setConfigParam(QStringLiteral("evniornment"), environment);
        context->setConfigParam(QStringLiteral("uploadLogOnTest"), uploadOnTest);
        const QString log = dataDir() + QStringLiteral("/zegolog/zegoavlog1.txt");
        QVERIFY(m_app->writeFile(QDir(m_app->path()).relativeFilePath(log), "zego\n"));

        const QStringList arguments = m_proxy->startProxy(LogReporterProxy::LeaveRoom);
        context->setConfigParam(QStringLiteral("evniornment"), QStringLiteral("online"));
        context->setConfigParam(QStringLiteral("uploadLogOnTest"), QString());

        QCOMPARE(optionValue(arguments, QStringLiteral("--noupload")), noUpload);
        QVERIFY(optionValue(arguments, QStringLiteral("--desc")).startsWith(QLatin1String("client_leaveroom_")));
        const QString folder = optionValue(arguments, QStringLiteral("--dir"));
        QCOMPARE(folder.isEmpty(), noUpload == QLatin1String("1"));
        QCOMPARE(QFile::exists(log), noUpload == QLatin1String("1"));
        QFile::remove(log);
    }

    void failuresAreReported()
    {
        ClientContext *context = ClientContext::instance();
        m_clock->advance(60000);
        context->setConfigParam(QStringLiteral("businessServerUrl"), QString());
        QCOMPARE(m_proxy->startProxy(LogReporterProxy::Help), QStringList());
        context->setConfigParam(QStringLiteral("businessServerUrl"), QStringLiteral("https://api.lumora.test/"));
        QTRY_VERIFY_WITH_TIMEOUT(
            infoReports().contains(QStringLiteral("LogReporterProxy::startProxy-generateUploadPara-failed")),
            kReporterWaitMs);

        // The zip folder cannot be made where a file stands.
        m_clock->advance(60000);
        const QString zip = dataDir() + QStringLiteral("/logs/zip");
        QVERIFY(utility::removeDirectory(zip));
        QVERIFY(m_app->writeFile(QDir(m_app->path()).relativeFilePath(zip), "in the way"));
        QCOMPARE(m_proxy->startProxy(LogReporterProxy::Help), QStringList());
        QFile::remove(zip);
        // Two reports, two requests: either may reach the server first.
        QTRY_VERIFY_WITH_TIMEOUT(
            infoReports().contains(QStringLiteral("LogReporterProxy::startProxy-movelogfiles-failed")),
            kReporterWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(infoReports().contains(QStringLiteral("log-upload-logfile-error:make-zip-dir-failed")),
                                 kReporterWaitMs);
    }

    // After stopProxy nothing more reaches the reporter or the upload-info file.
    void stoppedProxyStaysQuiet()
    {
        const QByteArray before = readTestFile(uploadInfoFilePath(QString(), false));
        const int updatesBefore = commands(QStringLiteral("updateinfo")).size();
        m_proxy->stopProxy();
        m_proxy->updateReporterInfo();
        QCOMPARE(readTestFile(uploadInfoFilePath(QString(), false)), before);
        QCOMPARE(commands(QStringLiteral("updateinfo")).size(), updatesBefore);
    }
};

QTEST_GUILESS_MAIN(TestLogReporterProxy)
#include "tst_logreporterproxy.moc"
