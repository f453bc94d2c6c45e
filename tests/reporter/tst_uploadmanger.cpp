/*
 * Drives the real upload manager singleton through a local socket and direct calls, with two fake
 * HTTP servers standing in for the upload API and the event report server. Commands sent as JSON
 * either refresh the current info or put an upload on the queue; folder scans feed the same queue,
 * and run() works it off. The tests then check request counts, log lines, queue contents and what
 * is left on disk. The manager outlives each test, so a test that leaves tasks or a changed
 * current info behind would disturb the next; hence the draining and restoring at the end of many
 * of them.
 */
#include "fakeclock.h"
#include "httpfake.h"
#include "reportertestkit.h"

#include "foundation/localclientwrapper.h"
#include "foundation/localsocketmsg.h"
#include "foundation/uploadpara.h"
#include "reporter/reporter.h"
#include "reporter/reporterfiles.h"
#include "reporter/reportmanager.h"
#include "reporter/uploadmanger.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace ripcord;

// The command server and task queue inside this process. The watchdog tick is
// set far beyond the test's length: a host-gone verdict would end the process.
class TestUploadManger : public QObject
{
    Q_OBJECT

private:
    // Upload tasks built by record() go here, so its request count is the number of upload tries
    // made.
    HttpFake m_api;
    // Receives what ReportManager sends; kept apart from m_api so that events never distort the
    // upload counts.
    HttpFake m_reports;
    // Folder the scan looks through, ending in a slash; set once in initTestCase from the data
    // directory of Lumora, the program name the records carry.
    QString m_zipRoot;

    UploadManger *manager() { return UploadManger::instance(); }

    UploadPara record(const QString &type, const QString &description) const
    {
        return hostTask(type, m_api.baseUrl(), description);
    }

    // Takes the same way in as a real client. The manager handles the data from its event loop, so
    // callers wait for the effect with a QTRY macro instead of checking at once.
    static bool send(const QString &data)
    {
        LocalClientWrapper client;
        return client.synchSendDataToServer(reporterServerName(), data, 5);
    }

    QStringList events() const { return reportedEvents(m_reports); }

    // Works the queue off with every upload answered.
    void drain()
    {
        // The success reply stays set after drain() returns, so a test that needs failures has to
        // set its own reply first.
        m_api.setDefaultReply(HttpFakeReply::json("{\"status\":\"1\"}"));
        manager()->run();
        QVERIFY(manager()->queuedTasks().isEmpty());
    }

private slots:
    void initTestCase()
    {
        // Ten hours in milliseconds. It is set before startServer(), so during the tests the idle
        // count moves only when a test calls the check itself.
        qputenv("RIPCORD_TICK_MS", "36000000");
        QVERIFY(m_api.start());
        QVERIFY(m_reports.start());
        m_api.setDefaultReply(HttpFakeReply::json("{\"status\":\"1\"}"));
        ReportManager::instance()->setServerUrl(m_reports.baseUrl());
        QVERIFY(manager()->startServer());
        QVERIFY(manager()->isHostAlive());
        QString hostDir;
        QVERIFY(getMasterProcessDataDir(QStringLiteral("Lumora"), hostDir));
        m_zipRoot = hostDir + QStringLiteral("logs/zip/");
        // Known starting point: later tests compare against the description "current", and scanned
        // folders without an info file take their description from it.
        manager()->setCurrentInfo(record(QStringLiteral("updateinfo"), QStringLiteral("current")));
    }

    // QtTest calls this before each test function. Request counts restart at zero and no folder
    // from an earlier test can be scanned, but the manager's queue and current info are not reset
    // here.
    void init()
    {
        m_api.clearRequests();
        m_reports.clearRequests();
        QDir(m_zipRoot).removeRecursively();
    }

    void framesItCannotUseChangeNothing()
    {
        LogCapture log;
        manager()->checkHostAppIsAlive(); // one silent tick
        QCOMPARE(manager()->idleTicks(), 1);

        QVERIFY(sendRawFrame("{\"index\":0,\"data\":\"unfinished"));
        QVERIFY(sendRawFrame("no JSON at all"));
        // Waiting for both log lines proves the two frames were handled before the idle count is
        // read; otherwise the next check could pass simply because nothing had arrived yet.
        QTRY_COMPARE(log.countContaining(QStringLiteral("UploadManger::slot_OnRecvClientData:data is empty")), 2);
        QCOMPARE(manager()->idleTicks(), 1); // not a sign of life

        // Well-formed data with an unknown command still counts as a sign of life and resets the
        // idle count, yet its masterName must not leak into the current info.
        QVERIFY(send(QStringLiteral("{\"cmdType\":\"reboot\",\"masterName\":\"Other\"}")));
        QTRY_COMPARE(manager()->idleTicks(), 0);
        QCOMPARE(manager()->currentInfo()->description, QStringLiteral("current"));
        QCOMPARE(manager()->currentInfo()->masterName, QStringLiteral("Lumora"));
        QVERIFY(manager()->queuedTasks().isEmpty());
        QVERIFY(manager()->isHostAlive());
    }

    void updateinfoBecomesTheCurrentInfo()
    {
        UploadPara info = record(QStringLiteral("updateinfo"), QStringLiteral("after login"));
        info.uploadMode = QStringLiteral("oss");
        QVERIFY(send(info.toJson()));
        QTRY_COMPARE(manager()->currentInfo()->description, QStringLiteral("after login"));
        QCOMPARE(manager()->currentInfo()->uploadMode, QStringLiteral("oss"));
        QVERIFY(manager()->queuedTasks().isEmpty());
        manager()->setCurrentInfo(record(QStringLiteral("updateinfo"), QStringLiteral("current")));
    }

    void uploadWithoutProgramIsRefused()
    {
        LogCapture log;
        UploadPara upload = record(QStringLiteral("upload"), QStringLiteral("no program"));
        // An upload must name its program; without it the task is refused before it reaches either
        // the queue or the current info.
        upload.masterName.clear();
        QVERIFY(send(upload.toJson()));
        QTRY_VERIFY(log.contains(QStringLiteral("addToUploadFileToQueue-param-not-valide")));
        QVERIFY(manager()->queuedTasks().isEmpty());
        QCOMPARE(manager()->currentInfo()->description, QStringLiteral("current"));
    }

    void queuedFolderMatchesByItsLastPart()
    {
        UploadPara task = record(QStringLiteral("upload"), QStringLiteral("queued"));
        task.fileDir = m_zipRoot + QStringLiteral("240301_10/");
        manager()->addToUploadFileToQueue(task);
        QCOMPARE(manager()->queuedTasks().size(), 1);
        QCOMPARE(manager()->queuedTasks().first().attempts, UploadManger::QueuedAttempts);
        QVERIFY(manager()->isDirQueued(QStringLiteral("240301_10")));
        // A prefix, a suffix and an empty name must all fail: only the whole last part counts. The
        // queued path ends in a slash, so a plain split would leave an empty last part that an
        // empty name could match.
        QVERIFY(!manager()->isDirQueued(QStringLiteral("240301_1")));
        QVERIFY(!manager()->isDirQueued(QStringLiteral("40301_10")));
        QVERIFY(!manager()->isDirQueued(QString()));
        drain();
        manager()->setCurrentInfo(record(QStringLiteral("updateinfo"), QStringLiteral("current")));
    }

    void leftBehindFoldersAreQueuedOnce()
    {
        QDir().mkpath(m_zipRoot + QStringLiteral("a_empty"));
        // A folder holding only subfolders counts as empty too and is removed together with them.
        QDir().mkpath(m_zipRoot + QStringLiteral("B_subonly/inner"));
        UploadPara saved = record(QStringLiteral("upload"), QStringLiteral("from-file"));
        // These values are set so that the scan has something to override: the saved task keeps
        // its own description behind a prefix, but gets the real folder, and both flags go back to
        // "0".
        saved.noUpload = QStringLiteral("1");
        saved.searchLog = QStringLiteral("1");
        saved.fileDir = QStringLiteral("/elsewhere/");
        writeFile(m_zipRoot + QStringLiteral("c_info/log_ovc_uploadinfo.txt"), saved.toJson().toUtf8());
        // Both %1 marks take the same number, so i = 3 gives d03/log_ovc_3.txt. With the three
        // folders above that makes twelve, two more than one scan looks at.
        for (int i = 1; i <= 9; ++i) {
            writeFile(m_zipRoot + QStringLiteral("d0%1/log_ovc_%1.txt").arg(i), "log");
        }

        manager()->checkUploadDirAndAddToTaskQue();
        QVERIFY(!QFileInfo::exists(m_zipRoot + QStringLiteral("a_empty")));
        QVERIFY(!QFileInfo::exists(m_zipRoot + QStringLiteral("B_subonly")));
        QList<UploadPara> queued = manager()->queuedTasks();
        QCOMPARE(queued.size(), 8); // ten folders looked at, two of them empty
        const UploadPara fromFile = queued.first();
        QCOMPARE(fromFile.fileDir, m_zipRoot + QStringLiteral("c_info/"));
        QCOMPARE(fromFile.description, QStringLiteral("checkexist_from-file"));
        QCOMPARE(fromFile.noUpload, QStringLiteral("0"));
        QCOMPARE(fromFile.searchLog, QStringLiteral("0"));
        QCOMPARE(fromFile.cmdType, QStringLiteral("upload"));
        QCOMPARE(fromFile.attempts, UploadManger::ScanAttempts);
        QCOMPARE(queued[1].fileDir, m_zipRoot + QStringLiteral("d01/"));
        QCOMPARE(queued[1].description, QStringLiteral("checkexist_current"));
        // The ten places went to a_empty, B_subonly, c_info and d01 to d07, so d08 and d09 wait
        // for the next scan.
        QCOMPARE(queued.last().fileDir, m_zipRoot + QStringLiteral("d07/"));

        // Queued folders are not queued again.
        manager()->checkUploadDirAndAddToTaskQue();
        queued = manager()->queuedTasks();
        // With the empty folders gone, ten remain and all fit in one scan: eight are already
        // queued, and d08 and d09 are added behind them.
        QCOMPARE(queued.size(), 10);
        QCOMPARE(queued[8].fileDir, m_zipRoot + QStringLiteral("d08/"));
        QCOMPARE(queued[9].fileDir, m_zipRoot + QStringLiteral("d09/"));

        drain();
        QCOMPARE(m_api.requestCount(), 10);
        // A successful upload removes its folder.
        QVERIFY(subDirNames(m_zipRoot).isEmpty());
    }

    // Beside a running host a refused log folder has its tries once per run
    // of the reporter: queuing it again (a command, a scan) posts nothing.
    void aRefusedLogFolderIsNotTriedAgainInTheSameRun()
    {
        FakeClock clock;
        ClockDriver driver(clock, 500);
        m_api.setDefaultReply(HttpFakeReply::json("{}", 500));
        QTemporaryDir dir;
        const QString log = writeFile(dir.filePath(QStringLiteral("refused/log_ovc_1.txt")), "keep me");
        UploadPara upload = record(QStringLiteral("upload"), QStringLiteral("refused"));
        upload.fileDir = dir.filePath(QStringLiteral("refused/"));

        manager()->addToUploadFileToQueue(upload);
        manager()->run();
        // All the tries the ledger allows are used up by this single run, which is why the count
        // must stay the same after the loop below.
        QCOMPARE(m_api.requestCount(), UploadTryLedger::TriesPerRun * Reporter::LogUploadTries);
        for (int again = 0; again < 3; ++again) {
            manager()->addToUploadFileToQueue(upload);
            manager()->run();
        }
        QCOMPARE(m_api.requestCount(), UploadTryLedger::TriesPerRun * Reporter::LogUploadTries);
        // The refused tasks still leave the queue, and the log file stays on disk.
        QVERIFY(manager()->queuedTasks().isEmpty());
        QVERIFY(QFile::exists(log));

        // Another folder still gets its tries.
        writeFile(dir.filePath(QStringLiteral("other/log_ovc_2.txt")), "new");
        // Given without a trailing slash this time. The ledger counts per folder, so this one
        // starts fresh, and one answered request adds exactly 1 to the total.
        upload.fileDir = dir.filePath(QStringLiteral("other"));
        m_api.setDefaultReply(HttpFakeReply::json("{\"status\":\"1\"}"));
        manager()->addToUploadFileToQueue(upload);
        drain();
        QCOMPARE(m_api.requestCount(), UploadTryLedger::TriesPerRun * Reporter::LogUploadTries + 1);
        manager()->setCurrentInfo(record(QStringLiteral("updateinfo"), QStringLiteral("current")));
    }

    // Collections that never went up do not pile up without bound: a scan
    // deletes the oldest beyond the limit and keeps the newest.
    void oldCollectionsAreBounded()
    {
        const int made = UploadManger::MaxKeptCollections + 5;
        // Made oldest first (a tie in time keeps the name order).
        for (int i = 1; i <= made; ++i) {
            // Zero padding to two digits makes name order equal to creation order, so c09 sorts
            // before c10; this holds while made stays below 100.
            writeFile(m_zipRoot + QStringLiteral("c%1/log_ovc_1.txt").arg(i, 2, 10, QLatin1Char('0')), "log");
        }
        manager()->checkUploadDirAndAddToTaskQue();
        const QStringList left = subDirNames(m_zipRoot);
        QCOMPARE(left.size(), UploadManger::MaxKeptCollections);
        // Five more than the limit were made, so c01 to c05 are deleted and c06 is the oldest
        // left.
        QCOMPARE(left.first(), QStringLiteral("c06"));
        QCOMPARE(left.last(), QStringLiteral("c%1").arg(made));
        // The scan also queued tasks for these folders. They are emptied from the queue with the
        // folders already gone, so that none of them reaches the next test.
        QDir(m_zipRoot).removeRecursively();
        drain();
    }

    void unansweredUploadsAreTriedThreeTimesAndLoseNothing()
    {
        FakeClock clock;
        ClockDriver driver(clock, 500);
        HttpFake silent;
        QVERIFY(silent.start());
        silent.setDefaultReply(HttpFakeReply::never());
        QTemporaryDir dir;
        const QString log = writeFile(dir.filePath(QStringLiteral("pending/log_ovc_1.txt")), "keep me");
        UploadPara upload = record(QStringLiteral("upload"), QStringLiteral("silent server"));
        // The address comes from the task itself, so the requests reach the silent server and not
        // m_api.
        upload.serverUrl = silent.baseUrl();
        upload.fileDir = dir.filePath(QStringLiteral("pending/"));

        // Capturing starts before the command is sent, so no line of the run is missed.
        LogCapture capture;
        QVERIFY(send(upload.toJson()));
        // This line marks the end of the whole run; the counts below are final only after it. The
        // limit is 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(capture.contains(QStringLiteral("UploadManger::run: free now")), 60000);
        // Three attempts of two tries each; then the task is dropped.
        QCOMPARE(silent.requestCount(), 3 * 2);
        QCOMPARE(capture.countContaining(QStringLiteral("ReportAPISevice::uploadFile net error")), 3 * 2);
        QVERIFY(manager()->queuedTasks().isEmpty());
        QVERIFY(manager()->isHostAlive());
        QVERIFY(QFile::exists(log));
        // The archive made for the upload is removed after failure, while the log it was made from
        // is kept.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pending/log.zip"))));
        // The failure event travels to the report server separately and may arrive after the run
        // has ended, so it is waited for.
        QTRY_VERIFY(!events().filter(QStringLiteral("upload-logfile-uploadFile-failed:")).isEmpty());
        manager()->setCurrentInfo(record(QStringLiteral("updateinfo"), QStringLiteral("current")));
    }
};

// Creates a QCoreApplication without a GUI, which gives the sockets and QTRY waits their event
// loop.
QTEST_GUILESS_MAIN(TestUploadManger)
#include "tst_uploadmanger.moc"
