/*
 * Exercises the process-wide ReportAPISevice against local HTTP fakes and checks what travels over
 * the wire: the multipart post, how the reply decides the result, the retry after a time-out, and
 * the object-storage road of token, put and record call. m_api plays the upload server, while
 * m_reports collects the events that the code under test sends on the side. Both fakes run for the
 * whole class, so init() clears their recorded requests before each test. The service is a
 * singleton whose storage credentials outlive a test, so storage tests drop them first through
 * storageRecord().
 */
#include "fakeclock.h"
#include "httpfake.h"
#include "objectstoragefake.h"
#include "reportertestkit.h"

#include "foundation/md5.h"
#include "reporter/osshelper.h"
#include "reporter/reportapisevice.h"
#include "reporter/reporterfiles.h"
#include "reporter/reportmanager.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace ripcord;

using namespace TestGrant;

class TestReportApiSevice : public QObject
{
    Q_OBJECT

private:
    HttpFake m_api;
    HttpFake m_reports;
    QTemporaryDir m_dir;

    // The address ends in "/api", so the fakes see paths such as "/api/tool/clientdebugfile". The
    // file is really written below m_dir, because uploadFile() opens r.filePath itself.
    UploadRecord record(const QString &fileName, const QByteArray &content)
    {
        UploadRecord r;
        r.serverUrl = m_api.baseUrl() + QStringLiteral("/api");
        r.fileType = QStringLiteral("log");
        // A fixed text, not computed from content: the tests only check that the field is passed
        // on unchanged.
        r.fileSign = QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
        r.version = QStringLiteral("1.6.4.0");
        r.guid = QStringLiteral("8f3c");
        r.userId = QStringLiteral("u42");
        r.institutionId = QStringLiteral("7");
        // The non-ASCII character makes the later comparison with toUtf8() cover the encoding of
        // the field as well.
        r.description = QStringLiteral("exitcollect_\u8bfe");
        r.filePath = writeFile(m_dir.filePath(fileName), content);
        return r;
    }

    // A record for the object-storage road, with no credentials held yet.
    UploadRecord storageRecord(const QString &fileName, const QByteArray &content)
    {
        // Credentials left by an earlier test would be used again, and the token request the
        // storage tests count would not be made.
        forgetCredentials();
        UploadRecord r = record(fileName, content);
        r.uploadMode = QStringLiteral("oss");
        return r;
    }

    QStringList events() const { return reportedEvents(m_reports); }

    // The status is passed as JSON text, so the caller chooses between a number (200) and a string
    // ("403" with its quotes).
    QByteArray tokenReply(const FakeClock &clock, const QString &endpoint, const QByteArray &status = "200")
    {
        // The expiry is reckoned from the test's own clock, so the grant still has 3600 seconds
        // left however that clock is set.
        return stsTokenReply(clock.currentDateTimeUtc().addSecs(3600), endpoint, status);
    }

    // The token service grants an hour for the storage at endpoint; record
    // calls are accepted.
    void serveGrant(const FakeClock &clock, const ObjectStorageFake &storage)
    {
        // A set reply serves repeated requests, unlike the queued ones, which are used up in
        // order; objectStorageRoad() relies on this for its two record calls.
        m_api.setReply(QStringLiteral("POST"), QStringLiteral("/api/tool/sts/gettoken"),
                       HttpFakeReply::json(tokenReply(clock, storage.endpoint())));
        m_api.setReply(QStringLiteral("POST"), QStringLiteral("/api/tool/clientdebugfilesave"),
                       HttpFakeReply::json("{\"status\":\"1\"}"));
    }

    // The storage belongs to the singleton, so four empty values are the way back to a state in
    // which the next upload must ask for a token.
    void forgetCredentials() { ReportAPISevice::instance()->storage()->setCredentials({}, {}, {}, {}); }

private slots:
    void initTestCase()
    {
        // The fakes are started first, because their addresses are read from them afterwards.
        QVERIFY(m_api.start());
        QVERIFY(m_reports.start());
        ReportManager::instance()->setServerUrl(m_reports.baseUrl());
    }

    void init()
    {
        // Tests count requests from 0 and read request(0), so leftovers of the previous test would
        // shift both.
        m_api.clearRequests();
        m_reports.clearRequests();
    }

    void multipartUploadCarriesTheFieldsInOrder()
    {
        m_api.queueReply(QStringLiteral("POST"), QStringLiteral("/api/tool/clientdebugfile"),
                         HttpFakeReply::json("{\"status\":\"1\"}"));
        const UploadRecord r = record(QStringLiteral("log.zip"), "PK zipped logs");
        QVERIFY(ReportAPISevice::instance()->uploadFile(r));

        QCOMPARE(m_api.requestCount(), 1);
        const HttpFakeRequest post = m_api.request(0);
        QCOMPARE(post.path, QStringLiteral("/api/tool/clientdebugfile"));
        // The list comparison is sensitive to order: a field that moved fails here even if its
        // value is right.
        QCOMPARE(partNames(post),
                 (QStringList{"filetype", "md5", "version", "guid", "userid", "instid", "description", "ip", "dump"}));
        QCOMPARE(post.part("filetype"), QByteArray("log"));
        QCOMPARE(post.part("md5"), r.fileSign.toUtf8());
        QCOMPARE(post.part("version"), QByteArray("1.6.4.0"));
        QCOMPARE(post.part("guid"), QByteArray("8f3c"));
        QCOMPARE(post.part("userid"), QByteArray("u42"));
        QCOMPARE(post.part("instid"), QByteArray("7"));
        QCOMPARE(post.part("description"), r.description.toUtf8());
        // record() sets no address, so this value is filled in on the upload side.
        QCOMPARE(post.part("ip"), QByteArray("127.0.0.1"));
        // The file is the last part, named "dump", and carries the bare file name without its
        // folder.
        const HttpFakePart file = post.parts.last();
        QCOMPARE(file.fileName, QByteArray("log.zip"));
        QCOMPARE(file.contentType, QByteArray("application/octet-stream"));
        QCOMPARE(file.content, QByteArray("PK zipped logs"));
    }

    void replyDecidesTheResult_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("uploaded");
        // Success takes both HTTP 200 and a JSON status of 1, as text or as number. The last row
        // pairs an accepting body with a 500 to show that the body alone is not enough.
        QTest::newRow("status text 1") << 200 << QByteArray("{\"status\":\"1\"}") << true;
        QTest::newRow("status number 1") << 200 << QByteArray("{\"status\":1,\"msg\":\"ok\"}") << true;
        QTest::newRow("status 0") << 200 << QByteArray("{\"status\":\"0\"}") << false;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << false;
        QTest::newRow("server error") << 500 << QByteArray("{\"status\":\"1\"}") << false;
    }

    void replyDecidesTheResult()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(bool, uploaded);
        m_api.queueReply(QStringLiteral("POST"), QStringLiteral("/api/tool/clientdebugfile"),
                         HttpFakeReply::json(body, httpStatus));
        QCOMPARE(ReportAPISevice::instance()->uploadFile(record(QStringLiteral("a.zip"), "x")), uploaded);
        // Events travel apart from the upload's own reply, so two of them are awaited before the
        // list is searched once.
        if (httpStatus != 200) {
            QVERIFY(m_reports.waitForRequests(2));
            QVERIFY(events().contains(QStringLiteral("ripcord:ReportAPISevice-uploadFile-net-error")));
        }
    }

    void unreadableFileIsReportedWithoutARequest()
    {
        UploadRecord r = record(QStringLiteral("b.zip"), "x");
        // Only the path is spoilt; the rest of the record stays valid, so the failure can come
        // from nothing but opening the file.
        r.filePath = m_dir.filePath(QStringLiteral("gone.zip"));
        LogCapture log;
        QVERIFY(!ReportAPISevice::instance()->uploadFile(r));
        QCOMPARE(m_api.requestCount(), 0);
        QVERIFY(log.contains(QStringLiteral("open dump file error")));
        QVERIFY(m_reports.waitForRequests(1));
        // The one request awaited above may carry another event, hence the polling for this text.
        QTRY_VERIFY(events().contains(QStringLiteral("ripcord:ReportAPISevice-open dump file ") + r.filePath +
                                      QStringLiteral(" error")));
    }

    void hangingServerTimesOutAndTheNextTryGoesThrough()
    {
        // The waits pass on the fake clock, so the test does not sit through the real time-out and
        // pause.
        FakeClock clock;
        ClockDriver driver(clock, 100);
        m_api.queueReply(QStringLiteral("POST"), QStringLiteral("/api/tool/clientdebugfile"), HttpFakeReply::never());
        m_api.queueReply(QStringLiteral("POST"), QStringLiteral("/api/tool/clientdebugfile"),
                         HttpFakeReply::json("{\"status\":\"1\"}"));
        const UploadRecord r = record(QStringLiteral("c.zip"), "content");
        const qint64 start = clock.currentMSecsSinceEpoch();
        // The first post gets no answer and runs into the time-out, then comes the pause, and the
        // second post takes the queued acceptance. Two tries are thus just enough.
        QVERIFY(ReportAPISevice::instance()->uploadWithRetry(r, 2));
        // One full wait and one pause passed on the process clock.
        QVERIFY(clock.currentMSecsSinceEpoch() - start >=
                ReportAPISevice::UploadWaitMs + ReportAPISevice::RetryPauseMs);
        QCOMPARE(m_api.requestCount(), 2);
        // The second try must send the whole file again, not what the first one left unread.
        QCOMPARE(m_api.request(1).parts.last().content, QByteArray("content"));
        QTRY_VERIFY(
            events().contains(QStringLiteral("ripcord:ReportAPISevice-uploadFile-net-error time out ") + r.filePath));
    }

    void objectStorageRoad()
    {
        FakeClock clock;
        ClockDriver driver(clock, 1);
        ObjectStorageFake storage(Bucket, KeyId, Secret, Token);
        QVERIFY(storage.start());
        serveGrant(clock, storage);
        const UploadRecord r = storageRecord(QStringLiteral("log.zip"), "PK logs via storage");
        QVERIFY(ReportAPISevice::instance()->uploadFile(r));

        const QList<HttpFakeRequest> tokens = requestsTo(m_api, QStringLiteral("/api/tool/sts/gettoken"));
        QCOMPARE(tokens.size(), 1);
        QCOMPARE(tokens[0].method, QStringLiteral("POST"));
        QCOMPARE(tokens[0].query.queryItemValue(QStringLiteral("appuniqid")),
                 QString::fromLatin1(ReportAPISevice::AppId));
        QCOMPARE(tokens[0].header("appid"), QByteArray("2001"));
        // The signature is computed here from its plain form, "appuniqid=<id>&appkey=<key>", as
        // MD5 in hex, so the check follows AppId and AppKey if they change.
        QByteArray signed_ = "appuniqid=";
        signed_ += ReportAPISevice::AppId;
        signed_ += "&appkey=";
        signed_ += ReportAPISevice::AppKey;
        const QByteArray sign = QCryptographicHash::hash(signed_, QCryptographicHash::Md5).toHex();
        QCOMPARE(tokens[0].header("appsign"), sign);

        QCOMPARE(storage.rejected(), 0);
        QCOMPARE(storage.keys().size(), 1);
        const QString key = storage.keys().first();
        QCOMPARE(storage.object(key), QByteArray("PK logs via storage"));
        QCOMPARE(storage.http().request(0).header("x-oss-meta-author"), QByteArray("oss"));

        const QList<HttpFakeRequest> records = requestsTo(m_api, QStringLiteral("/api/tool/clientdebugfilesave"));
        QCOMPARE(records.size(), 1);
        QCOMPARE(partNames(records[0]), (QStringList{"filetype", "md5", "version", "guid", "userid", "instid",
                                                     "description", "ip", "fileurl"}));
        const QString address = QString::fromUtf8(records[0].part("fileurl"));
        // The bucket stands as a path segment of its own, between two slashes, not as part of the
        // host name.
        QVERIFY(address.contains(QLatin1Char('/') + Bucket + QLatin1Char('/')));
        // Fetching by the recorded address proves that the server was given one that leads to the
        // file.
        QCOMPARE(storage.fetch(address), QByteArray("PK logs via storage"));

        // Credentials an hour from expiry are used again without a token request.
        QVERIFY(ReportAPISevice::instance()->uploadFile(r));
        QCOMPARE(requestsTo(m_api, QStringLiteral("/api/tool/sts/gettoken")).size(), 1);
        QCOMPARE(requestsTo(m_api, QStringLiteral("/api/tool/clientdebugfilesave")).size(), 2);
    }

    // The record call is still made, but a file that never reached the storage
    // has not been uploaded.
    void recordCallFollowsAFailedPut()
    {
        FakeClock clock;
        // The token reply grants another secret than the one this storage expects, so the put is
        // signed wrongly and rejected.
        ObjectStorageFake storage(Bucket, KeyId, QStringLiteral("not the secret handed out"), Token);
        QVERIFY(storage.start());
        serveGrant(clock, storage);
        const UploadRecord r = storageRecord(QStringLiteral("d.zip"), "x");
        LogCapture log;
        // The record call is answered with status "1", so the false result can only stem from the
        // put.
        QVERIFY(!ReportAPISevice::instance()->uploadFile(r));
        QCOMPARE(storage.rejected(), 1);
        QVERIFY(log.contains(QStringLiteral("put object from buffer failed")));
        QCOMPARE(requestsTo(m_api, QStringLiteral("/api/tool/clientdebugfilesave")).size(), 1);
    }

    void tokenFailures_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("hang");
        // The refusal is a status inside an ordinary HTTP 200 reply. In the time-out row the
        // status goes unused, as no reply is sent.
        QTest::newRow("refused") << QByteArray("\"403\"") << false;
        QTest::newRow("time-out") << QByteArray("200") << true;
    }

    void tokenFailures()
    {
        QFETCH(QByteArray, status);
        QFETCH(bool, hang);
        FakeClock clock;
        ClockDriver driver(clock, 100);
        m_api.setReply(QStringLiteral("POST"), QStringLiteral("/api/tool/sts/gettoken"),
                       hang ? HttpFakeReply::never()
                            : HttpFakeReply::json(tokenReply(clock, QStringLiteral("127.0.0.1:1"), status)));
        QVERIFY(!ReportAPISevice::instance()->uploadFile(storageRecord(QStringLiteral("e.zip"), "x")));
        QCOMPARE(m_api.requestCount(), 1); // no record call
        // A failed request must leave no credentials that pass for usable, so the next upload asks
        // again.
        QVERIFY(ReportAPISevice::instance()->storage()->needsNewToken());
        if (hang) {
            QTRY_VERIFY(events().contains(QStringLiteral("ripcord:ReportAPISevice-getStsToken-net-error")));
        }
    }

    void objectKeyShape()
    {
        FakeClock clock;
        // The clock supplies the date and time folders of the key, here "2024-03-01/09.15.02".
        clock.setDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 15, 2)));
        UploadRecord r = record(QStringLiteral("log.zip"), "x");
        // The creation time comes from the file system, not from the fake clock, so it is read
        // back from the file.
        const QString created =
            fileCreationTime(QFileInfo(r.filePath)).toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss_zzz"));
        const QString guidPart =
            utility::md5Hex(QStringLiteral("8f3c")).left(4) + QLatin1Char('_') + created + QStringLiteral("_8f3c.zip");
        QCOMPARE(ReportAPISevice::objectKey(r), QStringLiteral("log/u42/2024-03-01/09.15.02/") +
                                                    utility::md5Hex(QStringLiteral("1_6_4_0")).left(4) +
                                                    QStringLiteral("_1_6_4_0/") + guidPart);

        // Empty fields fall back: the type to "log", the version to "1_4_9_2", the guid to 32 hex
        // digits not known beforehand, which is why a pattern is matched. Its
        // "\d{4}(_\d\d){5}_\d{3}" covers the creation time down to milliseconds.
        r.fileType.clear();
        r.version.clear();
        r.guid.clear();
        const QString key = ReportAPISevice::objectKey(r);
        const QString versionPart = utility::md5Hex(QStringLiteral("1_4_9_2")).left(4) + QStringLiteral("_1_4_9_2");
        const QRegularExpression shape(QStringLiteral("^log/u42/2024-03-01/09\\.15\\.02/") + versionPart +
                                       QStringLiteral("/[0-9a-f]{4}_\\d{4}(_\\d\\d){5}_\\d{3}_[0-9a-f]{32}\\.zip$"));
        QVERIFY2(shape.match(key).hasMatch(), qPrintable(key));
    }
};

QTEST_GUILESS_MAIN(TestReportApiSevice)
#include "tst_reportapisevice.moc"
