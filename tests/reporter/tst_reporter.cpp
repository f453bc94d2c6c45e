/*
 * Runs whole Reporter attempts over real files and checks which dumps and logs are posted, under
 * which names and signatures, and what remains on disk afterwards. Each test fills the dump folder
 * or a log folder, builds an UploadPara with task(), calls run(), and then looks at the posts in
 * m_api, the events in m_reports and the folder contents. The dump folder and the host's zip
 * folder are fixed places shared by the tests, so init() empties them and resets the fake server's
 * behaviour first. Tests with failing uploads use a driven FakeClock for the pauses between tries,
 * and an UploadTryLedger where a limit spans several reporters.
 */
#include "fakeclock.h"
#include "httpfake.h"
#include "objectstoragefake.h"
#include "reportertestkit.h"

#include "foundation/uploadpara.h"
#include "platform/os/userfolders.h"
#include "reporter/reporter.h"
#include "reporter/reporterfiles.h"
#include "reporter/reportmanager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace ripcord;

namespace {

const QString UploadPath = QStringLiteral("/tool/clientdebugfile");

// The server's acceptance, used as the default reply and inside handlers that refuse or drop only
// some of the posts.
HttpFakeReply uploaded()
{
    return HttpFakeReply::json("{\"status\":\"1\"}");
}

} // namespace

class TestReporter : public QObject
{
    Q_OBJECT

private:
    HttpFake m_api;
    HttpFake m_reports;
    // Ends in a separator, because dump() simply appends the file name.
    QString m_dumpDir;
    QString m_zipRoot; // the host's own "logs/zip/"
    // Made anew by init(); replacing the old one deletes that folder with whatever the last test
    // left in it.
    std::unique_ptr<QTemporaryDir> m_logs;

    UploadPara task(const QString &fileDir = QString())
    {
        // Each test its own description: equal event texts within a second are dropped.
        UploadPara para =
            hostTask(QStringLiteral("upload"), m_api.baseUrl(), QString::fromLatin1(QTest::currentTestFunction()));
        // An empty folder means there are no logs to send, so such a task only deals with dumps.
        para.fileDir = fileDir;
        return para;
    }

    QStringList events() const { return reportedEvents(m_reports); }

    // Polls for up to ten seconds of real time, since events arrive on their own connections and
    // may come after run() has returned. The fake clock has no bearing on this wait.
    bool eventArrives(const QString &text)
    {
        return QTest::qWaitFor([&] { return events().contains(text); }, 10000);
    }

    QString dump(const QString &name) const { return m_dumpDir + name; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_api.start());
        QVERIFY(m_reports.start());
        ReportManager::instance()->setServerUrl(m_reports.baseUrl());
        m_dumpDir = tempDumpDir();
        QVERIFY(!m_dumpDir.isEmpty());
        QString hostDir;
        // The name matches the "Lumora" prefix of the dumps; the zip folder below this data folder
        // is where the tests place their collection folders.
        QVERIFY(getMasterProcessDataDir(QStringLiteral("Lumora"), hostDir));
        m_zipRoot = hostDir + QStringLiteral("logs/zip/");
    }

    void init()
    {
        m_api.clearRequests();
        // A handler left by an earlier test would go on answering, and the default reply may still
        // be a refusal.
        m_api.setHandler(nullptr);
        m_api.setDefaultReply(uploaded());
        m_reports.clearRequests();
        // Several tests leave dumps behind on purpose, and the next reporter would send them. The
        // folder is made again because the tests write straight into it.
        QDir(m_dumpDir).removeRecursively();
        QDir().mkpath(m_dumpDir);
        QDir(m_zipRoot).removeRecursively();
        QDir().mkpath(m_zipRoot);
        m_logs = std::make_unique<QTemporaryDir>();
    }

    void dumpGoesUpZippedWithItsSignature()
    {
        // The companion holds two signatures and the last one counts: "5f2a-final" is sent,
        // without its line end. Other_1.dmp lacks the host's prefix and must be neither sent nor
        // removed.
        writeFile(dump(QStringLiteral("Lumora_1.dmp")), "MDMP dump bytes");
        writeFile(dump(QStringLiteral("Lumora_1.txt")),
                  "Program: Lumora\r\nCrash Signature: first\r\nx\nCrash Signature: 5f2a-final\r\n");
        writeFile(dump(QStringLiteral("Other_1.dmp")), "not the host's");

        Reporter reporter(task());
        QVERIFY(reporter.run());

        QCOMPARE(m_api.requestCount(), 1);
        const HttpFakeRequest post = m_api.request(0);
        QCOMPARE(post.part("filetype"), QByteArray("dump"));
        QCOMPARE(post.part("md5"), QByteArray("5f2a-final"));
        QCOMPARE(post.part("description"), QByteArray("dumpGoesUpZippedWithItsSignature"));
        QCOMPARE(post.parts.last().fileName, QByteArray("Lumora_1.zip"));
        QCOMPARE(archiveEntries(post.parts.last().content), (QStringList{"Lumora_1.dmp", "Lumora_1.txt"}));

        // After a success the dump and its companion are gone, and so is the archive made from
        // them.
        QCOMPARE(QDir(m_dumpDir).entryList(QDir::Files), QStringList{"Other_1.dmp"});
        // Events travel on connections of their own and arrive in any order.
        QVERIFY(eventArrives(QStringLiteral("upload-dump-success-5f2a-final")));
        QVERIFY(eventArrives(QStringLiteral("start-run-dumpGoesUpZippedWithItsSignature")));
        QVERIFY(eventArrives(QStringLiteral("upload-dump-begin:5f2a-final")));
        QVERIFY(eventArrives(QStringLiteral("log-upload-filedir-is-empty:dump-dumpGoesUpZippedWithItsSignature")));
        // Every event of the attempt speaks for the task.
        const HttpFakeRequest event = m_reports.request(0);
        QCOMPARE(event.query.queryItemValue(QStringLiteral("guid")), QStringLiteral("machine-1"));
        QCOMPARE(event.query.queryItemValue(QStringLiteral("uid")), QStringLiteral("u42"));
        QCOMPARE(event.query.queryItemValue(QStringLiteral("instid")), QStringLiteral("7"));
        QCOMPARE(event.query.queryItemValue(QStringLiteral("utype")), QStringLiteral("none"));
        QCOMPARE(event.query.queryItemValue(QStringLiteral("cv")), QStringLiteral("1.6.4.0"));
    }

    void dumpWithoutCompanionGoesUpAsItIs()
    {
        // Without a .txt beside it the dump is not zipped: it goes up under its own name with an
        // empty signature, and the description gets the prefix "dumpfile_".
        writeFile(dump(QStringLiteral("Lumora_2.dmp")), "raw dump");
        Reporter reporter(task());
        QVERIFY(reporter.run());
        const HttpFakeRequest post = m_api.request(0);
        QCOMPARE(post.parts.last().fileName, QByteArray("Lumora_2.dmp"));
        QCOMPARE(post.parts.last().content, QByteArray("raw dump"));
        QCOMPARE(post.part("md5"), QByteArray());
        QCOMPARE(post.part("description"), QByteArray("dumpfile_dumpWithoutCompanionGoesUpAsItIs"));
        QVERIFY(QDir(m_dumpDir).entryList(QDir::Files).isEmpty());
        QVERIFY(eventArrives(QStringLiteral("zip-dump-file-path-failed")));
    }

    void failedDumpStaysForTheNextAttempt()
    {
        FakeClock clock;
        ClockDriver driver(clock, 100);
        // The HTTP exchange succeeds and only the status refuses, which is enough to use up the
        // tries.
        m_api.setDefaultReply(HttpFakeReply::json("{\"status\":\"0\"}"));
        writeFile(dump(QStringLiteral("Lumora_3.dmp")), "dump");
        writeFile(dump(QStringLiteral("Lumora_3.txt")), "Crash Signature: sig3\n");
        Reporter reporter(task());
        QVERIFY(!reporter.run());
        QCOMPARE(m_api.requestCount(), Reporter::DumpUploadTries);
        // Both files are kept and no Lumora_3.zip is left, so the next attempt starts from the
        // same state.
        QCOMPARE(QDir(m_dumpDir).entryList(QDir::Files), (QStringList{"Lumora_3.dmp", "Lumora_3.txt"}));
        QVERIFY(eventArrives(QStringLiteral("upload-dump-failed-sig3")));
    }

    void hostNameIsNoWildcard()
    {
        writeFile(dump(QStringLiteral("Lumora_6.dmp")), "another program's dump");
        writeFile(dump(QStringLiteral("*_6.dmp")), "the host's dump");
        UploadPara para = task();
        // The host's name is taken literally. Used as a file pattern, "*" would match Lumora_6.dmp
        // too, and that dump would be sent and deleted.
        para.masterName = QStringLiteral("*");
        Reporter reporter(para);
        QVERIFY(reporter.run());
        QCOMPARE(m_api.requestCount(), 1);
        QCOMPARE(m_api.request(0).parts.last().fileName, QByteArray("*_6.dmp"));
        QCOMPARE(QDir(m_dumpDir).entryList(QDir::Files), QStringList{"Lumora_6.dmp"});
    }

    // Only regular files are taken from the dump folder: a link's target is no
    // dump of the host, and a FIFO or a device would block the reporter.
    void plantedEntriesAreSkipped()
    {
        const QString secret = writeFile(m_logs->filePath(QStringLiteral("secret")), "someone else's file");
        // The link points to a regular file, so a check that follows links would let it pass; the
        // content check below would then find the text.
        QVERIFY(QFile::link(secret, dump(QStringLiteral("Lumora_link.dmp"))));
        // /dev/zero never ends, so reading it to the end would not finish.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dump(QStringLiteral("Lumora_device.dmp"))));
        // Opening a FIFO for reading blocks until someone writes, and nobody does here.
        QCOMPARE(::mkfifo(QFile::encodeName(dump(QStringLiteral("Lumora_fifo.dmp"))).constData(), 0600), 0);
        writeFile(dump(QStringLiteral("Lumora_a.dmp")), "dump a");
        // A companion that is no regular file counts as absent: the dump goes up unzipped and
        // without a signature, as "Lumora_a.dmp=".
        QCOMPARE(::mkfifo(QFile::encodeName(dump(QStringLiteral("Lumora_a.txt"))).constData(), 0600), 0);
        writeFile(dump(QStringLiteral("Lumora_b.dmp")), "dump b");
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dump(QStringLiteral("Lumora_b.txt"))));
        // The signature is read from the file's top only.
        writeFile(dump(QStringLiteral("Lumora_c.dmp")), "dump c");
        // As the last signature wins, reading the whole file would yield "beyond". It lies more
        // than twice MaxSignatureFileSize into the file, so "top" is the only one seen.
        writeFile(dump(QStringLiteral("Lumora_c.txt")), "Crash Signature: top\n" +
                                                            QByteArray(2 * Reporter::MaxSignatureFileSize, 'x') +
                                                            "\nCrash Signature: beyond\n");

        Reporter reporter(task());
        QVERIFY(reporter.run());
        QStringList sent;
        // Each post is reduced to "name=signature" and the list is sorted, so the check does not
        // depend on the order of upload.
        for (const HttpFakeRequest &request : m_api.requests()) {
            sent << QString::fromUtf8(request.parts.last().fileName) + QLatin1Char('=') +
                        QString::fromUtf8(request.part("md5"));
            QVERIFY(!request.parts.last().content.contains("someone else's file"));
        }
        sent.sort();
        QCOMPARE(sent, (QStringList{"Lumora_a.dmp=", "Lumora_b.dmp=", "Lumora_c.zip=top"}));
        // QDir::System is needed for the FIFOs and device links to be listed. The two odd
        // companions stay although their dumps went, while Lumora_c went with its companion.
        QCOMPARE(
            QDir(m_dumpDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{"Lumora_a.txt", "Lumora_b.txt", "Lumora_device.dmp", "Lumora_fifo.dmp", "Lumora_link.dmp"}));
        // The text is 19 bytes long, so the link's target was neither deleted nor cut short.
        QCOMPARE(QFile(secret).size(), qint64(19));
    }

    // A dump the server keeps refusing gets a bounded number of tries in one
    // run of the reporter and then stays for the next run.
    void dumpTriesAreBoundedPerRun()
    {
        FakeClock clock;
        ClockDriver driver(clock, 100);
        m_api.setDefaultReply(HttpFakeReply::json("{}", 500));
        writeFile(dump(QStringLiteral("Lumora_7.dmp")), "dump");
        writeFile(dump(QStringLiteral("Lumora_7.txt")), "Crash Signature: sig7\n");
        // The ledger outlives the reporters that share it, which is how tries are counted across
        // attempts.
        UploadTryLedger ledger;
        for (int attempt = 0; attempt < UploadTryLedger::TriesPerRun; ++attempt) {
            Reporter reporter(task());
            reporter.setTryLedger(&ledger);
            QVERIFY(!reporter.run());
        }
        // TriesPerRun counts attempts, and each attempt makes DumpUploadTries posts, hence the
        // product.
        QCOMPARE(m_api.requestCount(), UploadTryLedger::TriesPerRun * Reporter::DumpUploadTries);

        LogCapture log;
        Reporter later(task());
        later.setTryLedger(&ledger);
        // A dump that is passed over is no failure: run() succeeds and the number of posts stays
        // the same.
        QVERIFY(later.run());
        QCOMPARE(m_api.requestCount(), UploadTryLedger::TriesPerRun * Reporter::DumpUploadTries);
        QVERIFY(log.contains(QStringLiteral("Reporter::uploadDumpFiles:tries used up, left for the next run:")));
        QCOMPARE(QDir(m_dumpDir).entryList(QDir::Files), (QStringList{"Lumora_7.dmp", "Lumora_7.txt"}));

        // A new dump of the same run still gets its tries.
        m_api.setDefaultReply(uploaded());
        // The limit belongs to the dump, not to the ledger as a whole, so Lumora_8 is sent and
        // removed while Lumora_7 still waits.
        writeFile(dump(QStringLiteral("Lumora_8.dmp")), "new dump");
        Reporter fresh(task());
        fresh.setTryLedger(&ledger);
        QVERIFY(fresh.run());
        QCOMPARE(QDir(m_dumpDir).entryList(QDir::Files), (QStringList{"Lumora_7.dmp", "Lumora_7.txt"}));
    }

    void failedTriesOfAServerAreBoundedOnceTheHostIsGone_data()
    {
        QTest::addColumn<bool>("hostGone");
        // While the host runs, two dumps each get TriesPerRun attempts of DumpUploadTries posts.
        // Once it is gone, FailedTriesPerServer limits the single posts to that server, whichever
        // dump they belong to.
        QTest::addColumn<int>("posts");
        // Beside a running host the reporter stays anyway: each dump has its tries.
        QTest::newRow("host running") << false << 2 * UploadTryLedger::TriesPerRun * Reporter::DumpUploadTries;
        QTest::newRow("host gone") << true << UploadTryLedger::FailedTriesPerServer;
    }

    // Without its host the reporter gives a failing server a fixed number of
    // tries in the run, however many dumps wait; another server still gets its own.
    void failedTriesOfAServerAreBoundedOnceTheHostIsGone()
    {
        QFETCH(bool, hostGone);
        QFETCH(int, posts);
        FakeClock clock;
        ClockDriver driver(clock, 100);
        m_api.setDefaultReply(HttpFakeReply::json("{}", 500));
        for (const QString &name : {QStringLiteral("Lumora_1"), QStringLiteral("Lumora_2")}) {
            writeFile(dump(name + QStringLiteral(".dmp")), "dump");
            writeFile(dump(name + QStringLiteral(".txt")), "Crash Signature: " + name.toUtf8());
        }
        UploadTryLedger ledger;
        // Set before the first run, so that the failures are held against the server's limit from
        // the start.
        ledger.setEnding(hostGone);
        for (int attempt = 0; attempt < UploadTryLedger::TriesPerRun; ++attempt) {
            Reporter reporter(task());
            reporter.setTryLedger(&ledger);
            // Only the number of posts matters here, so the result is not checked.
            reporter.run();
        }
        QCOMPARE(m_api.requestCount(), posts);
        // Two dumps with their companions: nothing was deleted and no archive was left.
        QCOMPARE(QDir(m_dumpDir).entryList(QDir::Files).size(), 4);
        if (!hostGone) {
            return;
        }

        HttpFake other;
        QVERIFY(other.start());
        other.setDefaultReply(uploaded());
        UploadPara elsewhere = task();
        // The same ledger and the same dumps, only another address: two posts are enough to empty
        // the folder, so the limit reached before was tied to the first server.
        elsewhere.serverUrl = other.baseUrl();
        Reporter reporter(elsewhere);
        reporter.setTryLedger(&ledger);
        QVERIFY(reporter.run());
        QCOMPARE(other.requestCount(), 2);
        QVERIFY(QDir(m_dumpDir).entryList(QDir::Files).isEmpty());
    }

    // Through object storage a dump is uploaded only when the put succeeded;
    // the record call is still made.
    void rejectedStoragePutKeepsTheDump()
    {
        FakeClock clock;
        ClockDriver driver(clock, 100);
        // This storage expects another secret than the token reply grants, so it rejects the
        // signed puts.
        ObjectStorageFake storage(TestGrant::Bucket, TestGrant::KeyId, QStringLiteral("not the secret handed out"),
                                  TestGrant::Token);
        QVERIFY(storage.start());
        m_api.setReply(
            QStringLiteral("POST"), QStringLiteral("/tool/sts/gettoken"),
            HttpFakeReply::json(stsTokenReply(clock.currentDateTimeUtc().addSecs(3600), storage.endpoint())));
        writeFile(dump(QStringLiteral("Lumora_9.dmp")), "dump");
        writeFile(dump(QStringLiteral("Lumora_9.txt")), "Crash Signature: sig9\n");
        UploadPara para = task();
        para.uploadMode = QStringLiteral("oss");
        Reporter reporter(para);
        QVERIFY(!reporter.run());
        QCOMPARE(storage.rejected(), Reporter::DumpUploadTries);
        // Each try makes its own record call. Those calls get the accepting default reply, and the
        // dump is kept all the same.
        QCOMPARE(requestsTo(m_api, QStringLiteral("/tool/clientdebugfilesave")).size(), Reporter::DumpUploadTries);
        QCOMPARE(QDir(m_dumpDir).entryList(QDir::Files), (QStringList{"Lumora_9.dmp", "Lumora_9.txt"}));
        QVERIFY(eventArrives(QStringLiteral("upload-dump-failed-sig9")));
    }

    void noUploadTouchesNothing()
    {
        writeFile(dump(QStringLiteral("Lumora_4.dmp")), "dump");
        const QString log = writeFile(m_logs->filePath(QStringLiteral("log_a.txt")), "a");
        UploadPara para = task(m_logs->path());
        // With this set, run() reports success without a post and leaves both the dump and the log
        // in place; the start event is still sent.
        para.noUpload = QStringLiteral("1");
        Reporter reporter(para);
        QVERIFY(reporter.run());
        QCOMPARE(m_api.requestCount(), 0);
        QVERIFY(QFile::exists(dump(QStringLiteral("Lumora_4.dmp"))));
        QVERIFY(QFile::exists(log));
        QVERIFY(eventArrives(QStringLiteral("start-run-noUploadTouchesNothing")));
    }

    void nothingToDoIsASuccess()
    {
        Reporter reporter(task());
        QVERIFY(reporter.run());
        QCOMPARE(m_api.requestCount(), 0);
        QVERIFY(eventArrives(QStringLiteral("no-file-to-upload")));
        // Nothing stands between the colon and the dash here, whereas a run that sent a dump has
        // "dump" in that place.
        QVERIFY(eventArrives(QStringLiteral("log-upload-filedir-is-empty:-nothingToDoIsASuccess")));
    }

    void logsGoUpAsOneArchiveInsideTheFolder()
    {
        // The folder is named without its final "/": the archive still goes inside.
        const QString folder = m_zipRoot + QStringLiteral("240301091502_0");
        writeFile(folder + QStringLiteral("/log_ovc_1.txt"), "main log");
        writeFile(folder + QStringLiteral("/log__obs1.log"), "obs log");
        // The name begins like a log but ends in neither .txt nor .log, so it is left out of the
        // archive. It is lost with the folder all the same.
        writeFile(folder + QStringLiteral("/log__vmvm_log_1"), "not matched, removed with the folder");
        writeFile(folder + QStringLiteral("/log_ovc_uploadinfo.txt"), "{}");

        Reporter reporter(task(folder));
        QVERIFY(reporter.run());
        QCOMPARE(m_api.requestCount(), 1);
        const HttpFakeRequest post = m_api.request(0);
        QCOMPARE(post.part("filetype"), QByteArray("log"));
        QCOMPARE(post.parts.last().fileName, QByteArray("log.zip"));
        QCOMPARE(archiveEntries(post.parts.last().content),
                 (QStringList{"log__obs1.log", "log_ovc_1.txt", "log_ovc_uploadinfo.txt"}));
        // For logs the signature is the MD5 of the archive as sent, unlike dumps, whose signature
        // is read from the companion.
        QCOMPARE(post.part("md5"),
                 QCryptographicHash::hash(post.parts.last().content, QCryptographicHash::Md5).toHex());
        QVERIFY(!QFileInfo::exists(folder));
        // This is the path that joining folder and "log.zip" without a separator would give.
        QVERIFY(!QFileInfo::exists(m_zipRoot + QStringLiteral("240301091502_0log.zip")));
        QVERIFY(eventArrives(QStringLiteral("logfile-upload-success:") + QString::fromLatin1(post.part("md5"))));
    }

    void logFileLimits()
    {
        const QString folder = m_logs->path();
        const QString small = writeFile(folder + QStringLiteral("/log_small.txt"), "s");
        QFile justBelow(folder + QStringLiteral("/log_below.log"));
        // resize() sets the length without the test having to write the content. One byte below
        // MaxLogFileSize is still accepted.
        QVERIFY(justBelow.open(QIODevice::WriteOnly) && justBelow.resize(Reporter::MaxLogFileSize - 1));
        justBelow.close();
        QFile limit(folder + QStringLiteral("/log_limit.txt"));
        // Exactly MaxLogFileSize is already too large; the event below reports 104857600 bytes
        // against a limit of 104857600.
        QVERIFY(limit.open(QIODevice::WriteOnly) && limit.resize(Reporter::MaxLogFileSize));
        limit.close();
        const QDateTime created = fileCreationTime(QFileInfo(small));

        FakeClock clock;
        Reporter reporter(task(folder));
        QStringList found;
        // A file seemingly made 60 seconds from now has an age of -60, which the event shows as
        // "timespace--60-". That alone does not exclude it.
        clock.setDateTime(created.addSecs(-60)); // made "in the future"
        reporter.getLogFilePathList(folder, QStringLiteral("log_*"), found);
        QCOMPARE(found, (QStringList{justBelow.fileName(), small}));
        QVERIFY(eventArrives(QStringLiteral("ripcord-ReportAPISevice-logfile-error-filesize-104857600-filesizeLimit-"
                                            "104857600-timespace--60- timespaceLimit-2592000")));

        found.clear();
        // One second below the age limit of 2592000 seconds, which is 30 days, the file is still
        // taken.
        clock.setDateTime(created.addSecs(Reporter::MaxLogFileAgeSeconds - 1));
        reporter.getLogFilePathList(folder, QStringLiteral("log_small.txt"), found);
        QCOMPARE(found, QStringList{small});
        found.clear();
        // At the full limit it is refused. The extra 999 milliseconds stay below the next whole
        // second, so the age is still 2592000 seconds.
        clock.setDateTime(created.addSecs(Reporter::MaxLogFileAgeSeconds).addMSecs(999));
        reporter.getLogFilePathList(folder, QStringLiteral("log_small.txt"), found);
        QCOMPARE(found, QStringList());
    }

    void unzippableLogsGoUpOneByOne()
    {
        FakeClock clock;
        ClockDriver driver(clock, 100);
        const QString folder = m_zipRoot + QStringLiteral("c/");
        const QString a = writeFile(folder + QStringLiteral("log_a.txt"), "a");
        const QString b = writeFile(folder + QStringLiteral("log_b.log"), "b");
        // A folder where the archive should go makes every zip attempt fail.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("log.zip/x")));
        // Only log_b.log is refused, which lets one run show both outcomes.
        m_api.setHandler([](const HttpFakeRequest &request) {
            return request.parts.last().fileName == "log_b.log" ? HttpFakeReply::json("{\"status\":\"0\"}")
                                                                : uploaded();
        });

        Reporter reporter(task(folder));
        QVERIFY(!reporter.run());
        // log_a.txt takes one post and log_b.log uses up its tries. What was accepted is deleted
        // at once, what was refused stays.
        QCOMPARE(m_api.requestCount(), 1 + Reporter::LogUploadTries);
        QCOMPARE(m_api.request(0).part("description"), QByteArray("unzip_unzippableLogsGoUpOneByOne"));
        QVERIFY(!QFile::exists(a));
        QVERIFY(QFile::exists(b));
        QVERIFY(eventArrives(QStringLiteral("upload-log-zipFiles-failed")));
        QVERIFY(eventArrives(QStringLiteral("upload-logfile-uploadFile-failed:") + Reporter::fileMd5(b)));

        // Once everything went up, the folder goes as well.
        m_api.setHandler(nullptr);
        // log_b.log is the only log left. With it sent, the folder goes, blocking "log.zip" folder
        // and all.
        Reporter again(task(folder));
        QVERIFY(again.run());
        QVERIFY(!QFileInfo::exists(folder));
    }

    // Only a folder the log collection made goes after its upload; any other
    // stays whole, foreign files included, and gets no archive of ours.
    void onlyCollectionFoldersGoAfterTheirUpload_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("zipFails");
        QTest::addColumn<bool>("removed");
        QTest::newRow("collection folder") << "collection" << false << true;
        // The path leads through "other/..", so it has to be resolved before it can be recognised
        // as a collection folder.
        QTest::newRow("collection folder by a detour") << "detour" << false << true;
        QTest::newRow("outside") << "outside" << false << false;
        QTest::newRow("outside, one by one") << "outside" << true << false;
        // Removing the zip folder itself would take the other collections with it.
        QTest::newRow("the zip folder itself") << "root" << false << false;
        // Only a direct child of the zip folder counts as a collection folder, not something
        // deeper.
        QTest::newRow("below a collection folder") << "nested" << false << false;
        // The link lies outside the zip folder; where it points does not make it a collection
        // folder.
        QTest::newRow("link to a collection folder") << "link" << false << false;
    }

    void onlyCollectionFoldersGoAfterTheirUpload()
    {
        QFETCH(QString, kind);
        QFETCH(bool, zipFails);
        QFETCH(bool, removed);
        QString folder;
        // Differs from folder for the detour and the link, where the task names the same place by
        // another path.
        QString files; // where the files lie
        if (kind == QLatin1String("collection")) {
            folder = files = m_zipRoot + QStringLiteral("240301_0/");
        } else if (kind == QLatin1String("detour")) {
            // The folder has to exist, or the ".." behind it could not be followed on disk.
            QVERIFY(QDir().mkpath(m_zipRoot + QStringLiteral("other")));
            files = m_zipRoot + QStringLiteral("240301_0/");
            folder = m_zipRoot + QStringLiteral("other/../240301_0/");
        } else if (kind == QLatin1String("outside")) {
            folder = files = m_logs->filePath(QStringLiteral("mine/"));
        } else if (kind == QLatin1String("root")) {
            folder = files = m_zipRoot;
        } else if (kind == QLatin1String("nested")) {
            folder = files = m_zipRoot + QStringLiteral("240301_0/inner/");
        } else if (kind == QLatin1String("link")) {
            files = m_zipRoot + QStringLiteral("240301_0/");
            QVERIFY(QDir().mkpath(files));
            QVERIFY(QFile::link(stripTrailingSlash(files), m_logs->filePath(QStringLiteral("link"))));
            folder = m_logs->filePath(QStringLiteral("link/"));
        }
        const QString log = writeFile(files + QStringLiteral("log_ovc_1.txt"), "main log");
        // Matches no log pattern, so it shows whether the folder is kept or removed as a whole.
        const QString foreign = writeFile(files + QStringLiteral("notes.dat"), "not a log");
        // The archive of a foreign folder's logs is made in the user's own
        // temporary folder; a folder in its place makes every zip fail.
        const QString blocker = platform::os::userTempFolder() + QStringLiteral("/log.zip");
        if (zipFails) {
            QVERIFY(QDir().mkpath(blocker + QStringLiteral("/x")));
        }

        LogCapture capture;
        Reporter reporter(task(folder));
        const bool uploaded = reporter.run();
        // Removed before the checks, because a failing check returns at once. The blocker lies
        // outside the folders init() clears and would make zipping fail in later tests.
        QDir(blocker).removeRecursively();
        // Guards request(0) in the lines below.
        QVERIFY(m_api.requestCount() >= 1);
        QCOMPARE(m_api.request(0).part("filetype"), QByteArray("log"));
        if (removed) {
            QVERIFY(uploaded);
            QVERIFY(!QFileInfo::exists(files));
        } else {
            QVERIFY(QFile::exists(log));
            QVERIFY(QFile::exists(foreign));
            QVERIFY(!QFileInfo::exists(files + QStringLiteral("log.zip")));
            QVERIFY(uploaded);
            QVERIFY(capture.contains(QStringLiteral("Reporter::uploadAllLogFiles:not a log collection folder, kept:")));
            // The posted name tells which way was taken: the archive, or the single log when
            // zipping failed.
            QCOMPARE(m_api.request(0).parts.last().fileName,
                     zipFails ? QByteArray("log_ovc_1.txt") : QByteArray("log.zip"));
        }
        // Whatever the row, the zip folder itself has to survive.
        QVERIFY(QFileInfo(m_zipRoot).isDir());
    }

    void vanishingDumpFolderLosesNothingElse()
    {
        FakeClock clock;
        ClockDriver driver(clock, 100);
        writeFile(dump(QStringLiteral("Lumora_5.dmp")), "dump");
        writeFile(dump(QStringLiteral("Lumora_5.txt")), "Crash Signature: sig5\n");
        const QString folder = m_zipRoot + QStringLiteral("d/");
        writeFile(folder + QStringLiteral("log_a.txt"), "a");
        const QString dumpDir = m_dumpDir;
        // The folder disappears while the first post is being answered, and the dropped connection
        // makes that try fail. Log posts are accepted as usual.
        m_api.setHandler([dumpDir](const HttpFakeRequest &request) {
            if (request.part("filetype") == "dump") {
                QDir(dumpDir).removeRecursively(); // gone while its upload is on the way
                return HttpFakeReply::dropped();
            }
            return uploaded();
        });

        Reporter reporter(task(folder));
        QVERIFY(!reporter.run());
        // The dump's later tries find nothing to send; the logs still went up.
        QCOMPARE(m_api.requestCount(), 2);
        QCOMPARE(m_api.request(1).parts.last().fileName, QByteArray("log.zip"));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(eventArrives(QStringLiteral("upload-dump-failed-sig5")));
        // The archive is made inside the dump folder, so it vanished too, and the later tries
        // already fail at opening it.
        QVERIFY(eventArrives(QStringLiteral("ripcord:ReportAPISevice-open dump file ") + dump("Lumora_5.zip") +
                             QStringLiteral(" error")));

        Reporter next(task(folder));
        // With both folders gone there is nothing to do, which counts as a success; the number of
        // posts stays at two.
        QVERIFY(next.run());
        QCOMPARE(m_api.requestCount(), 2);
    }
};

QTEST_GUILESS_MAIN(TestReporter)
#include "tst_reporter.moc"
