// The real Ripcord program beside a stand-in host, against local fakes of the
// upload API with its token service, of object storage and of the report
// server. The watchdog tick is shortened to 100 ms (RIPCORD_TICK_MS).
#include "httpfake.h"
#include "objectstoragefake.h"
#include "reportertestkit.h"
#include "sanitizerslowdown.h"
#include "tempappdir.h"
#include "testaccounts.h"

#include "foundation/localclientwrapper.h"
#include "foundation/localsocketmsg.h"
#include "foundation/uploadpara.h"
#include "platform/os/userfolders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// Lets a whole reply be a column of test data, as failingServerAndGoneHostEndWithDumpsKept_data
// uses it. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(HttpFakeReply)

namespace {

// The same value goes onto the command line and into the host's parameters, so a report can be
// checked against it whichever of the two it was built from.
const QString Guid = QStringLiteral("3b9f0c1d");

// Whether the process ended by itself with exit code 0.
bool endedCleanly(QProcess *process)
{
    // The exit code means something only after a normal exit, so the exit status is tested first.
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

// How the process ended, with what it wrote to its standard error.
QString exitReport(QProcess *process)
{
    // Reading the standard error empties it, so a second call for the same process would return
    // the text without it. badCommandLines reads that output itself and does not come here.
    return QStringLiteral("status %1 code %2 %3")
        .arg(process->exitStatus())
        .arg(process->exitCode())
        .arg(QString::fromUtf8(process->readAllStandardError()));
}

} // namespace

// Runs the reporter as a process of its own and judges it from outside: by the requests at the
// three fakes, its log files, its exit and what is left on disk. init builds a new program folder
// and new fakes for each function or data row, and cleanup ends what is still running. As the
// processes work on their own, results are polled with the QTRY macros or awaited with a limit,
// while states that must not change are checked after a point the log has shown to be reached.
class TestRipcordProgram : public QObject
{
    Q_OBJECT

private:
    // Holds the program copies and serves as their working directory, so it has to outlive the
    // processes and is released last.
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<HttpFake> m_api;
    std::unique_ptr<HttpFake> m_reports;
    std::unique_ptr<ObjectStorageFake> m_storage;
    QString m_ripcord;
    QString m_hostProgram;
    // Holds what start() launched and what twoAccountsKeepToThemselves adds by hand. cleanup
    // relies on it to end and delete the processes.
    QList<QProcess *> m_processes;

    // The stand-in host's program name: unique to this test process, so that
    // a classroom client running elsewhere on the machine is never taken for it.
    static QString hostName() { return QStringLiteral("LumoraHost%1").arg(QCoreApplication::applicationPid()); }

    QString hostDataDir() const
    {
        // Computed in the test process. Programs launched through start() inherit its environment,
        // so they arrive at the same data location. The path ends in a slash, and callers append
        // file names directly.
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + hostName() +
               QLatin1Char('/');
    }

    // The user's own dump folder, as the reporter started from here sees it.
    static QString dumpDir() { return platform::os::userTempFolder() + QStringLiteral("/Vedra_dmp/"); }

    QStringList options(const QString &description, const QString &dir = QString()) const
    {
        // Each option is followed by its value, and --writelog comes last. Callers depend on both:
        // one replaces the value behind --user, another overwrites the last element to switch the
        // log. The empty --mode leads to the multipart upload, in contrast to "oss" in
        // hostInfoFile.
        return {QStringLiteral("--url"),       m_api->baseUrl(),
                QStringLiteral("--mg"),        Guid,
                QStringLiteral("--mn"),        hostName(),
                QStringLiteral("--mv"),        QStringLiteral("1.6.4.0"),
                QStringLiteral("--inst"),      QStringLiteral("7"),
                QStringLiteral("--user"),      QStringLiteral("u42"),
                QStringLiteral("--desc"),      description,
                QStringLiteral("--mode"),      QString(),
                QStringLiteral("--noupload"),  QStringLiteral("0"),
                QStringLiteral("--dir"),       dir,
                QStringLiteral("--searchlog"), QStringLiteral("0"),
                QStringLiteral("--reporturl"), m_reports->baseUrl(),
                QStringLiteral("--writelog"),  QStringLiteral("1")};
    }

    // replyWaitMs, when set, shortens the reporter's waits for the upload API.
    QProcess *start(const QString &program, const QStringList &arguments, int replyWaitMs = 0)
    {
        auto *process = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A tick of 100 ms makes the watchdog's limit of twenty ticks pass in about two seconds.
        environment.insert(QStringLiteral("RIPCORD_TICK_MS"), QStringLiteral("100"));
        // With 0 the variable is not set by this function, so the program is not given a shortened
        // wait.
        if (replyWaitMs > 0) {
            environment.insert(QStringLiteral("RIPCORD_REPLY_WAIT_MS"), QString::number(replyWaitMs));
        }
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(m_app->path());
        // Returns without waiting for the program to come up. The caller has to use waitForStarted
        // or waitForFinished before relying on it.
        process->start(program, arguments);
        // Recorded even if the start fails, so that cleanup deletes the object in that case too.
        m_processes.append(process);
        return process;
    }

    // The host's parameters as the classroom client hands them over after a
    // login: uploads go through object storage.
    QString hostInfoFile(const QString &description) const
    {
        UploadPara info(UploadPara::Form::Reporter);
        // The command type is what sets this apart from the command line, whose record says
        // "upload": it replaces the reporter's parameters and does not ask for an upload at once.
        info.cmdType = QStringLiteral("updateinfo");
        info.serverUrl = m_api->baseUrl();
        info.guid = Guid;
        info.masterName = hostName();
        info.version = QStringLiteral("1.6.4.0");
        info.institutionId = QStringLiteral("7");
        info.userId = QStringLiteral("u42");
        info.description = description;
        // Differs from the empty --mode in options(). A test can tell by the road an upload takes
        // which of the two parameter sets was in force.
        info.uploadMode = QStringLiteral("oss");
        info.noUpload = QStringLiteral("0");
        return writeFile(m_app->filePath(QStringLiteral("hostinfo.json")), info.toJson().toUtf8());
    }

    QString ownLogs() const
    {
        // The logs of several reporter processes are joined, so text from a second start is found
        // as well. The files are read anew on each call, which makes the function usable as a
        // condition for polling.
        QString text;
        // The reporter's own data folder, where its log lives.
        const QDir logs(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/Ripcord/logs"));
        for (const QString &name : logs.entryList({QStringLiteral("ripcord_*.log")}, QDir::Files, QDir::Name)) {
            QFile file(logs.filePath(name));
            file.open(QIODevice::ReadOnly);
            text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    QStringList events() const { return reportedEvents(*m_reports); }

private slots:
    void init()
    {
        // Created first, because the program copies are placed in it.
        m_app = std::make_unique<TempAppDir>();
        m_ripcord = m_app->copyProgram(QStringLiteral(RIPCORD_PROGRAM), QStringLiteral("Ripcord"));
        // The copy is named as hostName() says, the same name that options() passes with --mn, so
        // the reporter looks for exactly this program.
        m_hostProgram = m_app->copyProgram(QStringLiteral(RIPCORD_FAKE_HOST), hostName());
        // An empty path stands for a copy that failed. Stopping here is clearer than a later start
        // that cannot work.
        QVERIFY(!m_ripcord.isEmpty() && !m_hostProgram.isEmpty());

        m_api = std::make_unique<HttpFake>();
        m_reports = std::make_unique<HttpFake>();
        m_storage = std::make_unique<ObjectStorageFake>(TestGrant::Bucket, TestGrant::KeyId, TestGrant::Secret,
                                                        TestGrant::Token);
        // The storage has to be running before the token reply is built, since that reply carries
        // its endpoint.
        QVERIFY(m_api->start() && m_reports->start() && m_storage->start());
        // The program reads the system clock.
        m_api->setReply(QStringLiteral("POST"), QStringLiteral("/tool/sts/gettoken"),
                        HttpFakeReply::json(stsTokenReply(QDateTime::currentDateTimeUtc().addSecs(3600),
                                                          m_storage->endpoint(), "\"200\"")));
        // The answer with which uploads count as accepted. Functions about a failing server
        // replace it after init.
        m_api->setDefaultReply(HttpFakeReply::json("{\"status\":\"1\"}"));

        // Both folders depend on the process id or the user, not on the test function, so files
        // left by an earlier function would be collected and uploaded in this one.
        QDir(hostDataDir()).removeRecursively();
        QDir(dumpDir()).removeRecursively();
    }

    void cleanup()
    {
        // Qt Test calls cleanup after a failed function as well. A QVERIFY that returns early can
        // leave a host or reporter running, and this loop ends it.
        for (QProcess *process : qAsConst(m_processes)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                // Waits until the killed process is really gone before its object is deleted and
                // its folder removed.
                process->waitForFinished(5000);
            }
            delete process;
        }
        // The pointers were deleted above and must not be seen by the next function's cleanup.
        m_processes.clear();
        // The fakes go only after the programs that talk to them, and the folder with the program
        // files goes last.
        m_storage.reset();
        m_reports.reset();
        m_api.reset();
        m_app.reset();
    }

    void uploadsDumpThenCollectsTheLogsOfAHostThatHasGone()
    {
        // The dump and its text file share the base name, which is how they are recognised as
        // belonging together.
        writeFile(dumpDir() + hostName() + QStringLiteral("_20240301.dmp"), "MDMP crash dump");
        // Two signature lines, of which the last counts: the upload below has to carry 7ac1e2 and
        // not "early".
        writeFile(dumpDir() + hostName() + QStringLiteral("_20240301.txt"),
                  "Crash Signature: early\nmodule list\nCrash Signature: 7ac1e2\n");
        const QString hostLog =
            writeFile(hostDataDir() + QStringLiteral("logs/ovc_2024_03_01_09_15_02.txt"), "the host's main log");
        writeFile(hostDataDir() + QStringLiteral("agoralog/agorasdk.log.txt"), "media log");

        // The host pings once per 100 ms tick and hands over parameters with the description
        // "login" and object storage as the mode, while the reporter starts with "startup" and an
        // empty mode. The two sets can be told apart in everything that follows.
        QProcess *host = start(m_hostProgram, {QStringLiteral("--ping-ms"), QStringLiteral("100"),
                                               QStringLiteral("--updateinfo"), hostInfoFile(QStringLiteral("login"))});
        QVERIFY(host->waitForStarted());
        QProcess *ripcord = start(m_ripcord, options(QStringLiteral("startup")));
        QVERIFY(ripcord->waitForStarted());

        // The dump goes up zipped with its companion, by the multipart road.
        QVERIFY(m_api->waitForRequests(1, 20000));
        // The first request has to be the dump. It still follows the command line: multipart form
        // and the description "startup".
        const HttpFakeRequest dumpPost = m_api->request(0);
        QCOMPARE(dumpPost.path, QStringLiteral("/tool/clientdebugfile"));
        // The order of the parts is compared too. The file comes last, which is why parts.last()
        // is used for it below.
        QCOMPARE(partNames(dumpPost),
                 (QStringList{"filetype", "md5", "version", "guid", "userid", "instid", "description", "ip", "dump"}));
        QCOMPARE(dumpPost.part("filetype"), QByteArray("dump"));
        QCOMPARE(dumpPost.part("md5"), QByteArray("7ac1e2"));
        QCOMPARE(dumpPost.part("guid"), Guid.toUtf8());
        QCOMPARE(dumpPost.part("description"), QByteArray("startup"));
        QCOMPARE(dumpPost.parts.last().fileName, (hostName() + QStringLiteral("_20240301.zip")).toUtf8());
        QCOMPARE(
            archiveEntries(dumpPost.parts.last().content),
            (QStringList{hostName() + QStringLiteral("_20240301.dmp"), hostName() + QStringLiteral("_20240301.txt")}));
        // The folder is emptied only after the server's answer has been handled, which can be
        // later than the arrival of the request, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(dumpDir()).entryList(QDir::Files).isEmpty(), 10000);

        // The host is served while it pings.
        QTRY_VERIFY_WITH_TIMEOUT(ownLogs().contains(QStringLiteral("recv updateinfo:")), 10000);
        // About five ticks during which nothing may happen: the reporter must still run and the
        // host's log must be untouched.
        QTest::qWait(500);
        QCOMPARE(ripcord->state(), QProcess::Running);
        QVERIFY(QFile::exists(hostLog));

        // The host goes; its logs are collected, go up through object storage,
        // and the reporter ends.
        host->kill();
        QVERIFY(host->waitForFinished(5000));
        // The limit covers noticing the loss, collecting, uploading and ending. None of these is
        // triggered by the test beyond killing the host.
        QVERIFY(ripcord->waitForFinished(30000));
        QCOMPARE(ripcord->exitStatus(), QProcess::NormalExit);
        QVERIFY2(endedCleanly(ripcord), qPrintable(exitReport(ripcord)));

        // One upload through object storage asks for one token, and none of its requests was
        // rejected by the storage.
        QCOMPARE(requestsTo(*m_api, QStringLiteral("/tool/sts/gettoken")).size(), 1);
        QCOMPARE(m_storage->rejected(), 0);
        QCOMPARE(m_storage->keys().size(), 1);
        const QString key = m_storage->keys().first();
        // The key is built from the kind of upload and the user id: log/u42/ followed by a name
        // ending in .zip.
        QVERIFY2(key.startsWith(QStringLiteral("log/u42/")) && key.endsWith(QStringLiteral(".zip")), qPrintable(key));
        // The folders are flattened into name prefixes: logs/ovc_2024_03_01_09_15_02.txt becomes
        // log_ovc_2024_03_01_09_15_02.txt, and the file of the media log folder gets a longer
        // prefix of its own.
        QCOMPARE(archiveEntries(m_storage->object(key)),
                 (QStringList{"log__agoraagorasdk.log.txt", "log_ovc_2024_03_01_09_15_02.txt"}));

        // With object storage the file itself does not go to the API. A record is posted instead,
        // whose last part is fileurl where the multipart form has dump.
        const QList<HttpFakeRequest> records = requestsTo(*m_api, QStringLiteral("/tool/clientdebugfilesave"));
        QCOMPARE(records.size(), 1);
        QCOMPARE(partNames(records[0]), (QStringList{"filetype", "md5", "version", "guid", "userid", "instid",
                                                     "description", "ip", "fileurl"}));
        QCOMPARE(records[0].part("filetype"), QByteArray("log"));
        // "exitcollect_" is put in front of the description from the host's parameters. "login" in
        // place of "startup" proves that updateinfo replaced the values of the command line.
        QCOMPARE(records[0].part("description"), QByteArray("exitcollect_login"));
        // For logs this field is the MD5 of the uploaded archive as hex digits, whereas for a dump
        // it holds the crash signature.
        QCOMPARE(records[0].part("md5"),
                 QCryptographicHash::hash(m_storage->object(key), QCryptographicHash::Md5).toHex());
        // The address in the record must lead to the stored object, so it is fetched and compared
        // byte for byte.
        QCOMPARE(m_storage->fetch(QString::fromUtf8(records[0].part("fileurl"))), m_storage->object(key));

        // After a successful upload both the host's original log and the working folders under
        // logs/zip have to be gone.
        QVERIFY(!QFile::exists(hostLog));
        QVERIFY(
            QDir(hostDataDir() + QStringLiteral("logs/zip")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

        const QString logMd5 = QString::fromLatin1(records[0].part("md5"));
        // Named in the order of the two runs, "startup" and "exitcollect_login". The loop below
        // checks only that each event arrived, not its position or how often.
        const QStringList expected = {
            QStringLiteral("start-run-startup"),           QStringLiteral("upload-dump-begin:7ac1e2"),
            QStringLiteral("upload-dump-success-7ac1e2"),  QStringLiteral("log-upload-filedir-is-empty:dump-startup"),
            QStringLiteral("start-run-exitcollect_login"), QStringLiteral("no-file-to-upload"),
            QStringLiteral("upload-log-begin:") + logMd5,  QStringLiteral("logfile-upload-success:") + logMd5,
        };
        for (const QString &event : expected) {
            QVERIFY2(events().contains(event),
                     qPrintable(event + QStringLiteral(" missing from ") + events().join(QLatin1Char('|'))));
        }
        // Goes over the complete traffic, so an unexpected event with a wrong guid would fail here
        // even though its text is not in the list.
        for (const HttpFakeRequest &request : m_reports->requests()) {
            QCOMPARE(request.path, QStringLiteral("/common.gif"));
            QCOMPARE(request.query.queryItemValue(QStringLiteral("type")), QStringLiteral("ripcord"));
            QCOMPARE(request.query.queryItemValue(QStringLiteral("guid")), Guid);
        }
        const QString log = ownLogs();
        QVERIFY(log.contains(QStringLiteral("UploadManger::checkHostAppIsAlive:client is exit")));
        QVERIFY(log.contains(QStringLiteral("UploadManger::run: can exit")));
    }

    void secondStartHandsItsParametersOver()
    {
        // Started without --updateinfo, so this host only pings. The check near the end that no
        // "recv updateinfo:" was logged depends on it.
        QProcess *host = start(m_hostProgram, {QStringLiteral("--ping-ms"), QStringLiteral("100")});
        QVERIFY(host->waitForStarted());
        QProcess *first = start(m_ripcord, options(QStringLiteral("first")));
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(events().contains(QStringLiteral("start-run-first")), 20000);
        // Waits until the first reporter has finished its starting run. What is sent from here on
        // is then handled by an idle reporter.
        QTRY_VERIFY_WITH_TIMEOUT(ownLogs().contains(QStringLiteral("UploadManger::run: free now")), 10000);

        // Frames the reporter cannot use are logged and change nothing.
        QVERIFY(sendRawFrame("this is no JSON"));
        LocalClientWrapper client;
        // Well-formed JSON with a command the reporter does not know, in contrast to the raw frame
        // before it, which is no JSON at all.
        QVERIFY(client.synchSendDataToServer(reporterServerName(), QStringLiteral("{\"cmdType\":\"reboot\"}"), 5));
        QTRY_VERIFY_WITH_TIMEOUT(
            ownLogs().contains(QStringLiteral("UploadManger::slot_OnRecvClientData:data is empty")), 10000);

        // A folder named without its final "/" and holding one file the upload leaves out.
        const QString folder = m_app->filePath(QStringLiteral("handover"));
        // The two log files are expected in the archive, while notes.dat has to be left out of it
        // and still stay in the folder.
        writeFile(folder + QStringLiteral("/log_ovc_1.txt"), "first log");
        writeFile(folder + QStringLiteral("/log__obs1.log"), "obs log");
        writeFile(folder + QStringLiteral("/notes.dat"), "left out");

        QElapsedTimer timer;
        timer.start();
        QProcess *second = start(m_ripcord, options(QStringLiteral("second"), folder));
        // The second hands over and ends without an upload of its own: its
        // start, one frame and its end, widened as a sanitizer slows them.
        QVERIFY(second->waitForFinished(15000 * sanitizerSlowdown));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QVERIFY2(endedCleanly(second), qPrintable(exitReport(second)));
        QVERIFY2(timer.elapsed() < 8000 * sanitizerSlowdown, qPrintable(QString::number(timer.elapsed())));

        // The first performs the upload the second asked for. The folder lies
        // outside the log collection: it is left as it was.
        QTRY_VERIFY_WITH_TIMEOUT(
            ownLogs().contains(QStringLiteral("Reporter::uploadAllLogFiles:not a log collection folder, kept:")),
            20000);
        const QList<HttpFakeRequest> posts = requestsTo(*m_api, QStringLiteral("/tool/clientdebugfile"));
        // One post in total: the first reporter had no dump to send at its start, and the second
        // sent nothing itself.
        QCOMPARE(posts.size(), 1);
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{"log__obs1.log", "log_ovc_1.txt", "notes.dat"}));
        // The description comes from the second command line, although the first process did the
        // upload.
        QCOMPARE(posts[0].part("description"), QByteArray("second"));
        QCOMPARE(posts[0].parts.last().fileName, QByteArray("log.zip"));
        QCOMPARE(archiveEntries(posts[0].parts.last().content), (QStringList{"log__obs1.log", "log_ovc_1.txt"}));
        // An upload on request does not end the first reporter. It stays for as long as its host
        // lives.
        QCOMPARE(first->state(), QProcess::Running);

        const QString log = ownLogs();
        // The two lines come from different processes, the first from the receiving reporter and
        // the second from the one that handed over. ownLogs joins the files of both.
        QVERIFY(log.contains(QStringLiteral("UploadManger::slot_OnRecvClientData:recv upload:")));
        QVERIFY(log.contains(QStringLiteral("server is running, about to exit...")));
        QVERIFY(!log.contains(QStringLiteral("recv updateinfo:")));

        host->kill();
        QVERIFY(host->waitForFinished(5000));
        // With the host gone the first reporter has to end by itself, which also shows that the
        // handed-over upload did not leave it stuck.
        QVERIFY(first->waitForFinished(30000));
        QVERIFY2(endedCleanly(first), qPrintable(exitReport(first)));
    }

    void silentHostCountsAsGoneAfterTwentyTicks()
    {
        // The host's process stays but it never pings: a hung client.
        const QString hostLog = writeFile(hostDataDir() + QStringLiteral("logs/ovc_hung.txt"), "hung host's log");
        // One ping per 3600000 ms is one per hour, so none falls into the time of this test.
        QProcess *host = start(m_hostProgram, {QStringLiteral("--ping-ms"), QStringLiteral("3600000")});
        QVERIFY(host->waitForStarted());
        QProcess *ripcord = start(m_ripcord, options(QStringLiteral("hung")));
        QVERIFY(ripcord->waitForStarted());
        QElapsedTimer timer;
        // Started once the reporter is running. Twenty ticks of 100 ms give the 2000 ms that are
        // the least it may take. The log line speaks of 100 s, which the shortened tick turns into
        // about two.
        timer.start();
        QVERIFY(ripcord->waitForFinished(30000));
        QVERIFY2(endedCleanly(ripcord), qPrintable(exitReport(ripcord)));
        // More than 20 ticks of 100 ms.
        QVERIFY2(timer.elapsed() >= 2000, qPrintable(QString::number(timer.elapsed())));
        // The host still runs, so it was its silence that ended the reporter and not a missing
        // process.
        QCOMPARE(host->state(), QProcess::Running);
        QTRY_VERIFY(events().contains(QStringLiteral("client-is-not-alive:exced-100s-no-ping")));
        // The logs of a hung host are kept: its process still exists and may go on writing.
        // Compare the first test, where they are collected after the host has gone.
        QVERIFY(QFile::exists(hostLog));
        QVERIFY(ownLogs().contains(QStringLiteral("UploadManger::checkHostAppIsAlive:100s no host signal recv")));
        // The two reasons for ending are logged differently, and only the one for silence may
        // appear.
        QVERIFY(!ownLogs().contains(QStringLiteral("client is exit")));
    }

    // Only regular files are taken from the dump folder; a planted link, FIFO
    // or device neither goes up nor holds the reporter, which ends by itself
    // once it finds no host.
    void plantedEntriesAreSkippedAndTheReporterEnds()
    {
        // Neither a link nor a FIFO creates its parent folders, so the dump folder has to exist
        // first.
        QVERIFY(QDir().mkpath(dumpDir()));
        // Lies outside the dump folder. Its text would show up in an upload if the link were
        // followed.
        const QString secret = writeFile(m_app->filePath(QStringLiteral("secret.txt")), "not a dump");
        QVERIFY(QFile::link(secret, dumpDir() + hostName() + QStringLiteral("_link.dmp")));
        QCOMPARE(::mkfifo(QFile::encodeName(dumpDir() + hostName() + QStringLiteral("_fifo.dmp")).constData(), 0600),
                 0);
        const QByteArray device = QFile::encodeName(dumpDir() + hostName() + QStringLiteral("_device.dmp"));
        // Creating a device node needs privileges. Without them a link to a device takes its
        // place, so the entry count at the end is the same either way.
        if (::mknod(device.constData(), S_IFCHR | 0600, ::makedev(1, 5)) != 0) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), QFile::decodeName(device))); // not root
        }
        writeFile(dumpDir() + hostName() + QStringLiteral("_real.dmp"), "the real dump");
        // The companion of the good dump is a FIFO. Reading it would block, so the dump has to go
        // up without it.
        QCOMPARE(::mkfifo(QFile::encodeName(dumpDir() + hostName() + QStringLiteral("_real.txt")).constData(), 0600),
                 0);

        // No host is started in this test, so nothing but the reporter's own check can end it.
        QProcess *ripcord = start(m_ripcord, options(QStringLiteral("planted")));
        QVERIFY(ripcord->waitForFinished(30000));
        QVERIFY2(endedCleanly(ripcord), qPrintable(exitReport(ripcord)));

        const QList<HttpFakeRequest> posts = requestsTo(*m_api, QStringLiteral("/tool/clientdebugfile"));
        QCOMPARE(posts.size(), 1);
        // A .dmp name and the plain bytes: with no usable companion the dump is sent as it is,
        // whereas with one it travels as a .zip.
        QCOMPARE(posts[0].parts.last().fileName, (hostName() + QStringLiteral("_real.dmp")).toUtf8());
        QCOMPARE(posts[0].parts.last().content, QByteArray("the real dump"));
        // The uploaded dump is gone, and left are the link, the FIFO, the device and the FIFO
        // companion. QDir::System is needed for the listing to include FIFOs and devices.
        QCOMPARE(QDir(dumpDir()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 4);
    }

    void failingServerAndGoneHostEndWithDumpsKept_data()
    {
        QTest::addColumn<HttpFakeReply>("reply");
        // The first server answers at once with status 500, the second takes the request and stays
        // silent. The second row is the reason for shortening the reply wait.
        QTest::newRow("refusing") << HttpFakeReply::json("{}", 500);
        QTest::newRow("never answering") << HttpFakeReply::never();
    }

    // A server that refuses every upload, or takes each whole and never
    // answers, cannot keep the reporter alive once its host is gone: it gets
    // nine tries in the run however many dumps wait (one dump's three attempts
    // of three), the reporter ends by itself within those tries, each event
    // goes out a bounded number of times, and the dumps stay for the next run.
    void failingServerAndGoneHostEndWithDumpsKept()
    {
        QFETCH(HttpFakeReply, reply);
        // Handed to the program through start(). The pause on the next line is not passed on: it
        // only serves to compute the time limit.
        const int replyWaitMs = 1000;
        const int retryPauseMs = 3000;
        const int allowedTries = 9;
        m_api->setDefaultReply(reply);
        QStringList kept;
        // Two dumps with different signatures and a companion each, so kept holds four paths. One
        // dump alone would not show that the tries are limited for the whole run.
        for (const QString &name : {QStringLiteral("_500a"), QStringLiteral("_500b")}) {
            kept << writeFile(dumpDir() + hostName() + name + QStringLiteral(".dmp"), "dump")
                 << writeFile(dumpDir() + hostName() + name + QStringLiteral(".txt"),
                              "Crash Signature: s" + name.toUtf8());
        }

        QElapsedTimer timer;
        timer.start();
        QProcess *ripcord = start(m_ripcord, options(QStringLiteral("refused")), replyWaitMs);
        // The limit: every allowed try with its whole wait and pause, and a
        // margin for start, host lookup and the last reports, which a
        // sanitizer slows.
        const int limitMs = allowedTries * (replyWaitMs + retryPauseMs) + 15000 * sanitizerSlowdown;
        // Without a sanitizer slowdown limitMs is 9 * (1000 + 3000) + 15000 = 51000 ms. Waiting 30
        // s longer than that lets a slow run fail below with its measured time.
        QVERIFY(ripcord->waitForFinished(limitMs + 30000));
        QVERIFY2(endedCleanly(ripcord), qPrintable(exitReport(ripcord)));
        QVERIFY2(timer.elapsed() < limitMs, qPrintable(QString::number(timer.elapsed())));
        for (const QString &file : qAsConst(kept)) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
        }
        const QList<HttpFakeRequest> posts = requestsTo(*m_api, QStringLiteral("/tool/clientdebugfile"));
        // Exactly nine, not nine for each dump. The second dump must not open a new round of
        // attempts.
        QCOMPARE(posts.size(), allowedTries);
        QVERIFY(ownLogs().contains(QStringLiteral("left for the next run")));

        const QStringList sent = events();
        QVERIFY2(sent.size() < 50, qPrintable(sent.join(QLatin1Char('|'))));
        // No text may occur more often than there are tries. Together with the total below 50 this
        // catches an event that is repeated on each watchdog tick.
        for (const QString &event : sent) {
            QVERIFY2(sent.count(event) <= allowedTries, qPrintable(event));
        }
        // No host was started, and its absence must be reported a single time even though the
        // tries go on for many ticks.
        QCOMPARE(sent.count(QStringLiteral("client-is-not-alive:exced-100s-no-ping")), 1);
    }

    // A log folder named on the command line and a server that refuses
    // every upload: three attempts of two tries, then the reporter ends by
    // itself and the folder stays as it was.
    void refusingServerWithALogFolderEndsAndKeepsIt()
    {
        // The refusals come at once, so the reply wait does not need to be shortened here.
        m_api->setDefaultReply(HttpFakeReply::json("{}", 500));
        const QString folder = m_app->filePath(QStringLiteral("mylogs"));
        const QString log = writeFile(folder + QStringLiteral("/log_ovc_1.txt"), "a log line");

        QElapsedTimer timer;
        timer.start();
        QProcess *ripcord = start(m_ripcord, options(QStringLiteral("refused logs"), folder));
        // The same limit is used for the wait and for the elapsed time. It is wide because the
        // pauses between the tries run at their real length.
        QVERIFY(ripcord->waitForFinished(120000 * sanitizerSlowdown));
        QVERIFY2(endedCleanly(ripcord), qPrintable(exitReport(ripcord)));
        QVERIFY2(timer.elapsed() < 120000 * sanitizerSlowdown, qPrintable(QString::number(timer.elapsed())));
        // Three attempts of two tries make six requests. Dumps are tried differently, three times
        // three.
        QCOMPARE(requestsTo(*m_api, QStringLiteral("/tool/clientdebugfile")).size(), 3 * 2);
        QVERIFY(QFile::exists(log));
        // Compares the whole content of the folder, so an archive or working folder left behind by
        // the failed attempts would show up.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"log_ovc_1.txt"});
    }

    // Two accounts on one machine: each has its reporter, which serves its own
    // host, uploads its own user's dumps and ends when its own host goes; no
    // account reads the other's dumps.
    void twoAccountsKeepToThemselves()
    {
        QString reason;
        // Running programs under other accounts is not possible everywhere. The test is then
        // skipped with the reason and not counted as failed.
        if (!TestAccounts::available(&reason)) {
            QSKIP(qPrintable(reason));
        }
        TestAccounts accounts;
        QVERIFY(accounts.isValid());
        const QList<uint> uids = {TestAccounts::FirstUid, TestAccounts::SecondUid};
        QHash<uint, QString> dumps;
        QHash<uint, QProcess *> hosts;
        QHash<uint, QProcess *> reporters;

        for (uint uid : uids) {
            // Each account gets its own copies of both programs. The two hosts still share one
            // name, which is what makes it possible to confuse them.
            const QString ripcord =
                accounts.copyProgram(uid, QStringLiteral(RIPCORD_PROGRAM), QStringLiteral("Ripcord"));
            const QString host = accounts.copyProgram(uid, QStringLiteral(RIPCORD_FAKE_HOST), hostName());
            QVERIFY(!ripcord.isEmpty() && !host.isEmpty());

            // What the bug-report tool of that account left: its own private folder.
            const QString own = accounts.sharedTemp() + QStringLiteral("/lumora-%1").arg(uid);
            QVERIFY(QDir().mkpath(own + QStringLiteral("/Vedra_dmp")));
            ::chmod(QFile::encodeName(own).constData(), 0700);
            ::chmod(QFile::encodeName(own + QStringLiteral("/Vedra_dmp")).constData(), 0700);
            // The name and the content hold the user id, so an upload can be traced back to the
            // account whose folder it came from.
            dumps[uid] = writeFile(own + QStringLiteral("/Vedra_dmp/%1_%2.dmp").arg(hostName()).arg(uid),
                                   QByteArray("dump of ") + QByteArray::number(uid));
            writeFile(own + QStringLiteral("/Vedra_dmp/%1_%2.txt").arg(hostName()).arg(uid),
                      "Crash Signature: s" + QByteArray::number(uid) + "\n");
            // Handed over after the files have been written. The reporter runs as this user and
            // has to be able to read the dump and later delete it.
            QVERIFY(TestAccounts::giveTo(own, uid));

            UploadPara info(UploadPara::Form::Reporter);
            info.cmdType = QStringLiteral("updateinfo");
            info.serverUrl = m_api->baseUrl();
            info.guid = Guid;
            info.masterName = hostName();
            info.userId = QStringLiteral("user%1").arg(uid);
            // Different for each account, so the logs below can show whose host reached which
            // reporter.
            info.description = QStringLiteral("login%1").arg(uid);
            const QString infoFile =
                writeFile(accounts.home(uid) + QStringLiteral("/hostinfo.json"), info.toJson().toUtf8());
            QVERIFY(TestAccounts::giveTo(infoFile, uid));

            QProcessEnvironment environment = accounts.environment(uid);
            environment.insert(QStringLiteral("RIPCORD_TICK_MS"), QStringLiteral("100"));
            hosts[uid] = new QProcess(this);
            // These processes are not launched through start(), so they are entered here for
            // cleanup to end them.
            m_processes.append(hosts[uid]);
            accounts.start(
                *hosts[uid], uid, host,
                {QStringLiteral("--ping-ms"), QStringLiteral("100"), QStringLiteral("--updateinfo"), infoFile},
                environment);
            QVERIFY(hosts[uid]->waitForStarted());

            QStringList arguments = options(QStringLiteral("start%1").arg(uid));
            // options() gives the same user for everyone. The value behind --user is replaced so
            // that each upload names its own account.
            arguments[arguments.indexOf(QStringLiteral("--user")) + 1] = QStringLiteral("user%1").arg(uid);
            reporters[uid] = new QProcess(this);
            m_processes.append(reporters[uid]);
            accounts.start(*reporters[uid], uid, ripcord, arguments, environment);
            QVERIFY(reporters[uid]->waitForStarted());
        }
        // Does the work of ownLogs() for one account, whose data folder lies under its own home
        // and not under the test's data location.
        const auto ownLog = [&accounts](uint uid) {
            QString text;
            const QDir logs(accounts.home(uid) + QStringLiteral("/data/Ripcord/logs"));
            for (const QString &name : logs.entryList({QStringLiteral("ripcord_*.log")}, QDir::Files)) {
                QFile file(logs.filePath(name));
                file.open(QIODevice::ReadOnly);
                text += QString::fromUtf8(file.readAll());
            }
            return text;
        };

        // Each reporter listens and its own host reaches it.
        for (uint uid : uids) {
            // The one of the two ids that is not uid.
            const uint other = uid == uids[0] ? uids[1] : uids[0];
            QTRY_VERIFY_WITH_TIMEOUT(ownLog(uid).contains(QStringLiteral("recv updateinfo:")), 20000);
            QVERIFY(ownLog(uid).contains(QStringLiteral("login%1").arg(uid)));
            // The host's parameters must not reach the wrong reporter, although both hosts have
            // the same program name and both reporters run at the same time.
            QVERIFY(!ownLog(uid).contains(QStringLiteral("login%1").arg(other)));
            QCOMPARE(reporters[uid]->state(), QProcess::Running);
        }

        // Each uploads its own user's dump, once, under its own user.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(*m_api, QStringLiteral("/tool/clientdebugfile")).size(), 2, 20000);
        QStringList sent;
        for (const HttpFakeRequest &post : requestsTo(*m_api, QStringLiteral("/tool/clientdebugfile"))) {
            const QStringList entries = archiveEntries(post.parts.last().content);
            QCOMPARE(entries.size(), 2);
            // Joins the user named in the form with the first archive entry. A dump uploaded by
            // the wrong reporter would give a pair whose ids differ.
            sent << QString::fromUtf8(post.part("userid")) + QLatin1Char(':') + entries.first();
        }
        // The two uploads can arrive in either order. The expected list names the first id first,
        // so that id also has to sort first as text.
        sent.sort();
        // The first arg() fills both places marked %1 with the id, and the second puts the host
        // name into %2, giving for example user5:NAME_5.dmp for id 5.
        QCOMPARE(sent, (QStringList{QStringLiteral("user%1:%2_%1.dmp").arg(uids[0]).arg(hostName()),
                                    QStringLiteral("user%1:%2_%1.dmp").arg(uids[1]).arg(hostName())}));
        for (uint uid : uids) {
            QTRY_VERIFY(!QFile::exists(dumps[uid]));
        }

        // Neither account can look into the other's dump folder.
        for (uint uid : uids) {
            const uint other = uid == uids[0] ? uids[1] : uids[0];
            const QString otherDumps = accounts.sharedTemp() + QStringLiteral("/lumora-%1/Vedra_dmp").arg(other);
            // Listing the other account's folder has to fail. The same command on the account's
            // own folder succeeds right after, so the failure is not caused by the command itself.
            QVERIFY(accounts.run(uid, QStringLiteral("/bin/ls"), {otherDumps}) != 0);
            QCOMPARE(accounts.run(uid, QStringLiteral("/bin/ls"),
                                  {accounts.sharedTemp() + QStringLiteral("/lumora-%1/Vedra_dmp").arg(uid)}),
                     0);
        }

        // The first host goes: only its reporter ends, although a program of
        // the same name still runs for the other account.
        hosts[uids[0]]->kill();
        QVERIFY(hosts[uids[0]]->waitForFinished(5000));
        QVERIFY(reporters[uids[0]]->waitForFinished(30000));
        QVERIFY2(endedCleanly(reporters[uids[0]]), qPrintable(exitReport(reporters[uids[0]])));
        // The other reporter must not take the loss of a program with the same name for the loss
        // of its own host.
        QCOMPARE(reporters[uids[1]]->state(), QProcess::Running);

        hosts[uids[1]]->kill();
        // Only now does the second host go, and the second reporter has to end in the same way as
        // the first.
        QVERIFY(hosts[uids[1]]->waitForFinished(5000));
        QVERIFY(reporters[uids[1]]->waitForFinished(30000));
        QVERIFY2(endedCleanly(reporters[uids[1]]), qPrintable(exitReport(reporters[uids[1]])));
    }

    void heldMutexWithoutServerEndsTheStart_data()
    {
        QTest::addColumn<QString>("writeLog");
        // The two rows differ only in the log switch. The behaviour has to be the same, with a
        // trace in the log in one case and none in the other.
        QTest::newRow("own log on") << QStringLiteral("1");
        QTest::newRow("own log off") << QStringLiteral("0");
    }

    void heldMutexWithoutServerEndsTheStart()
    {
        QFETCH(QString, writeLog);
        // Another reporter holds the instance lock but does not serve.
        QLockFile held(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                       QStringLiteral("/5cf19cbf-8e3d-4909-834e-7fdac98cab07_m.lock"));
        // Does not wait, since the lock should be free at this point. The object lives until the
        // function returns, so the lock stays held for the reporter's whole run.
        QVERIFY(held.tryLock(0));
        // Bait: a start that went on despite the lock would upload this file and remove it.
        writeFile(dumpDir() + hostName() + QStringLiteral("_1.dmp"), "dump");

        QStringList arguments = options(QStringLiteral("probe"));
        // Replaces the value of --writelog, which options() places last.
        arguments.last() = writeLog;
        QProcess *ripcord = start(m_ripcord, arguments);
        QVERIFY(ripcord->waitForFinished(15000));
        QVERIFY2(endedCleanly(ripcord), qPrintable(exitReport(ripcord)));
        // No request at all and the dump still in place: the start gave up before doing any upload
        // work. It ends with code 0, so a held lock is not an error.
        QCOMPARE(m_api->requestCount(), 0);
        QVERIFY(QFile::exists(dumpDir() + hostName() + QStringLiteral("_1.dmp")));
        if (writeLog == QLatin1String("1")) {
            const QString log = ownLogs();
            QVERIFY(log.contains(QStringLiteral("[DEBUG]")));
            QVERIFY(log.contains(QStringLiteral("other instance is running, about to exit...")));
        } else {
            QVERIFY(!QFileInfo::exists(m_app->filePath(QStringLiteral("logs"))));
        }
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        // Two kinds of failure with different exit codes: a line that cannot be parsed ends with
        // 1, and one that parses but lacks the address or the guid ends with 255.
        QTest::newRow("undeclared option")
            << QStringList{"--url", "http://x", "--mg", "g", "--classid", "9"} << 1 << "Unknown option 'classid'.";
        // The option stands at the very end, so there is nothing left to take as its value.
        QTest::newRow("option without value")
            << QStringList{"--mg", "g", "--url"} << 1 << "Missing value after '--url'.";
        QTest::newRow("no url") << QStringList{"--mg", "g", "--mn", "Lumora"} << 255 << "param is null:";
        QTest::newRow("empty guid") << QStringList{"--url", "http://x", "--mg", ""} << 255 << "param is null:";
    }

    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        QProcess *ripcord = start(m_ripcord, arguments);
        QVERIFY(ripcord->waitForFinished(10000));
        // A crash also yields an exit code, so the normal exit is checked before the code is
        // compared.
        QCOMPARE(ripcord->exitStatus(), QProcess::NormalExit);
        QCOMPARE(ripcord->exitCode(), exitCode);
        const QString errors = QString::fromUtf8(ripcord->readAllStandardError());
        // On a mismatch the whole error output is shown, since the expected text is only a part of
        // it.
        QVERIFY2(errors.contains(error), qPrintable(errors));
        QCOMPARE(m_reports->requestCount(), 0);
        QVERIFY(!QFileInfo::exists(m_app->filePath(QStringLiteral("logs"))));
    }
};

// Provides the QCoreApplication whose process id goes into hostName(), and the event loop that the
// QTRY macros run while polling.
QTEST_GUILESS_MAIN(TestRipcordProgram)
#include "tst_ripcordprogram.moc"
