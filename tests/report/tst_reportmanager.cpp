/*
 * Follows reports through ReportManager to a main and a backup fake server and checks what happens
 * when sending fails. A failed request is tried once more; after a second failure the report is
 * kept and the line switches, and resendFailedMessages() sends the kept ones through the line in
 * use. The manager, the line choice and the frequency filter are singletons shared by the cases,
 * so init() puts the line and the filter back. Sending is asynchronous, so cases wait for requests
 * or log lines before they compare. The shutdown case must run last.
 */
#include "logcapture.h"
#include "reportserverfixture.h"

#include "model/hosturlcenter.h"
#include "report/frequencyfilter.h"
#include "report/reportexcutor.h"
#include "report/reportmanager.h"
#include "report/reportmsg.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QString ReportServerKey = QStringLiteral("reportServerUrl");

std::unique_ptr<KeyEventMsg> record(const QString &extra)
{
    // Builds the smallest record the cases need. The caller owns it until reportMessage() takes
    // the pointer over.
    auto message = std::make_unique<KeyEventMsg>();
    message->setChannel(QStringLiteral("critical.gif"));
    message->setOpt(QStringLiteral("key_tip"));
    message->setExtra(extra);
    return message;
}

void report(const QString &extra)
{
    ReportManager::instance()->reportMessage(record(extra), true);
}

QList<HttpFakeRequest> withExtra(const QList<HttpFakeRequest> &requests, const QString &extra)
{
    QList<HttpFakeRequest> matching;
    for (const HttpFakeRequest &request : requests) {
        // Selecting by the decoded extra keeps the cases independent of arrival order and
        // separates their reports from the info record that a resend adds.
        if (queryValue(request, QStringLiteral("extra")) == extra) {
            matching.append(request);
        }
    }
    return matching;
}

HttpFakeReply failure()
{
    // The server does answer, but status 500 makes the manager treat the send as failed.
    return HttpFakeReply::json("{}", 500);
}

} // namespace

class TestReportManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;

private slots:
    void init()
    {
        // Every case starts on the main line with nothing kept for a resend.
        HostUrlCenter::instance()->changeLineManually(ReportServerKey, false);
        // The filter would otherwise still hold keys from earlier cases.
        FrequencyFilter::instance()->reset();
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
    }

    void cleanup() { m_fixture.reset(); }

    void sendsOneGetPerRecord()
    {
        report(QStringLiteral("hello world"));
        QVERIFY(m_fixture->mainLine().waitForRequests(1));
        const HttpFakeRequest request = m_fixture->mainLine().request(0);
        QCOMPARE(request.method, QStringLiteral("GET"));
        // The configured address without "/" gets one before the channel.
        QCOMPARE(request.path, QStringLiteral("/r/critical.gif"));
        // The id opens the query. Later cases read it to follow the numbering.
        QVERIFY(request.rawQuery.startsWith(QStringLiteral("id=")));
        // The time comes from the fixture's fake clock, so it can be compared literally, with the
        // space as %20 and the colons as %3A.
        QVERIFY(request.rawQuery.contains(QStringLiteral("&time=2024-03-01%2009%3A15%3A02%3A000&")));
        QCOMPARE(queryValue(request, QStringLiteral("extra")), QStringLiteral("hello world"));
    }

    void aFailedSendIsRetriedOnce()
    {
        // This reply is used for one request, so the first try fails and the retry gets the
        // server's normal answer.
        m_fixture->mainLine().queueReply(QStringLiteral("GET"), QStringLiteral("/r/critical.gif"), failure());
        report(QStringLiteral("retry me"));
        QVERIFY(m_fixture->mainLine().waitForRequests(2));
        const QList<HttpFakeRequest> requests = m_fixture->mainLine().requests();
        // The retry repeats the very same URL with the same id, so both tries can be recognised as
        // one report.
        QCOMPARE(requests.at(0).target, requests.at(1).target);
        // The retry succeeded: no line switch, nothing kept.
        QVERIFY(m_fixture->settle());
        QCOMPARE(m_fixture->mainLine().requestCount(), 2);
        QVERIFY(!HostUrlCenter::instance()->isUsingBackup(ReportServerKey));
        ReportManager::instance()->resendFailedMessages();
        // Gives a wrongly sent request time to arrive before counting. With nothing kept, a resend
        // sends neither a report nor the info record.
        QVERIFY(m_fixture->settle());
        QCOMPARE(m_fixture->mainLine().requestCount(), 2);
    }

    void aSecondFailureSwitchesTheLineAndTheNextTickResends()
    {
        LogCapture log;
        // As the default reply, the failure applies to the retry as well, which is what makes the
        // line switch.
        m_fixture->mainLine().setDefaultReply(failure());
        report(QStringLiteral("lost once"));
        QVERIFY(m_fixture->mainLine().waitForRequests(2));
        // The server having seen both tries does not mean that the manager has handled the second
        // answer yet, so the log line is awaited before the line is checked.
        QTRY_COMPARE(log.count(QStringLiteral("ReportManager:report failed")), 1);
        QVERIFY(HostUrlCenter::instance()->isUsingBackup(ReportServerKey));
        const QString original = m_fixture->mainLine().request(0).rawQuery;
        QCOMPARE(m_fixture->mainLine().request(1).rawQuery, original);
        // The switch sends nothing by itself: the kept report waits for the next resend.
        QCOMPARE(m_fixture->backupLine().requestCount(), 0);

        // The tick resends the URL, rewritten to the backup line, with its own
        // id, and says how many it resends.
        ReportManager::instance()->resendFailedMessages();
        // Two requests are due: the kept report and the info record with the number resent.
        QVERIFY(m_fixture->backupLine().waitForRequests(2));
        const QList<HttpFakeRequest> resent =
            withExtra(m_fixture->backupLine().requests(), QStringLiteral("lost once"));
        QCOMPARE(resent.size(), 1);
        QCOMPARE(resent.first().path, QStringLiteral("/b/critical.gif"));
        // Just the address changes, from "/r/" on the main line to "/b/" on the backup. The query,
        // with its id and time, stays as first sent.
        QCOMPARE(resent.first().rawQuery, original);
        const QList<HttpFakeRequest> info =
            withExtra(m_fixture->backupLine().requests(), QStringLiteral("ReportManager-ResentFailedMsg:1"));
        QCOMPARE(info.size(), 1);
        QCOMPARE(info.first().path, QStringLiteral("/b/common.gif"));
        QCOMPARE(queryValue(info.first(), QStringLiteral("itype")), QStringLiteral("info"));
        QCOMPARE(m_fixture->mainLine().requestCount(), 2);

        // Nothing is left for the next tick.
        ReportManager::instance()->resendFailedMessages();
        QCOMPARE(m_fixture->backupLine().requestCount(), 2);
    }

    void aUrlFailingAfterTheSwitchMovesToTheLineInUse()
    {
        LogCapture log;
        m_fixture->mainLine().setDefaultReply(failure());
        report(QStringLiteral("first"));
        report(QStringLiteral("second"));
        // Two reports with two tries each make four requests, and all of them go to the main line.
        QVERIFY(m_fixture->mainLine().waitForRequests(4));
        QTRY_COMPARE(log.count(QStringLiteral("ReportManager:report failed")), 2);
        // The first report to fail for good switches the line. The second one's URL belongs to the
        // line already left, so it is rewritten to the line in use and no further switch takes
        // place.
        QCOMPARE(log.countStartingWith(QStringLiteral("reportServerUrl-ChangeLine:")), 1);
        QCOMPARE(log.countStartingWith(QStringLiteral("reportServerUrl-Change failed url:")), 1);
        ReportManager::instance()->resendFailedMessages();
        // "first", "second" and the info record, which gives the number as 2.
        QVERIFY(m_fixture->backupLine().waitForRequests(3));
        const QList<HttpFakeRequest> requests = m_fixture->backupLine().requests();
        QCOMPARE(withExtra(requests, QStringLiteral("first")).size(), 1);
        QCOMPARE(withExtra(requests, QStringLiteral("second")).size(), 1);
        QCOMPARE(withExtra(requests, QStringLiteral("ReportManager-ResentFailedMsg:2")).size(), 1);
        // One switch only: a second one would have brought the line back.
        QVERIFY(HostUrlCenter::instance()->isUsingBackup(ReportServerKey));
    }

    // A server that takes requests and never answers must not hold the queue:
    // each request times out, is retried once, and the line switches, so the
    // later reports and the kept one go through the backup line.
    void aNeverAnsweringServerLetsLaterReportsThroughTheBackupLine()
    {
        LogCapture log;
        m_fixture->mainLine().setDefaultReply(HttpFakeReply::never());
        // A short limit lets the unanswered requests fail quickly. The manager is shared, so the
        // default is put back at the end of the case.
        ReportManager::instance()->setTransferTimeout(300);
        // More than the six connections a host is given at once.
        for (int i = 0; i < 8; ++i) {
            report(QStringLiteral("held-%1").arg(i));
        }
        // The wait is generous because the switch needs a report to time out twice first.
        QTRY_VERIFY_WITH_TIMEOUT(HostUrlCenter::instance()->isUsingBackup(ReportServerKey), 20000);
        // Reported after the switch, so it goes straight to the backup line, while the held
        // reports stay there until the resend below.
        report(QStringLiteral("later"));
        QVERIFY(m_fixture->backupLine().waitForRequests(1));
        QCOMPARE(withExtra(m_fixture->backupLine().requests(), QStringLiteral("later")).size(), 1);
        // The resend covers what has already failed, so all eight must be given up before it is
        // called.
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("ReportManager:report failed")), 8, 20000);
        ReportManager::instance()->resendFailedMessages();
        // Ten requests: "later", the eight held ones and the info record.
        QVERIFY(m_fixture->backupLine().waitForRequests(10));
        QVERIFY(m_fixture->settle());
        // held-7 was the last to be queued, so its arrival, once, shows that the waiting reports
        // were kept as well.
        QCOMPARE(withExtra(m_fixture->backupLine().requests(), QStringLiteral("held-7")).size(), 1);
        ReportManager::instance()->setTransferTimeout(ReportExcutor::DefaultTransferTimeoutMs);
    }

    void atMostTheOldestHundredAreResent()
    {
        LogCapture log;
        // A main line that refuses connections fails fast. (It is stopped once
        // it has served a request: a fake stopped before it listens never stops.)
        report(QStringLiteral("served"));
        QVERIFY(m_fixture->mainLine().waitForRequests(1));
        QVERIFY(m_fixture->settle());
        m_fixture->mainLine().stop();
        for (int i = 0; i < 150; ++i) {
            report(QStringLiteral("bulk-%1").arg(i));
        }
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("ReportManager:report failed")), 150, 30000);
        ReportManager::instance()->resendFailedMessages();
        // The log line is written during the call itself, so no waiting is needed here.
        QCOMPARE(log.count(QStringLiteral("ReportManager:resentFailedMsg drop exception")), 1);
        // One hundred kept reports and the info record make 101.
        QVERIFY(m_fixture->backupLine().waitForRequests(101, 30000));
        const QList<HttpFakeRequest> requests = m_fixture->backupLine().requests();
        // The info record names the number that was kept, 150, not the 100 that are sent.
        QCOMPARE(withExtra(requests, QStringLiteral("ReportManager-ResentFailedMsg:150")).size(), 1);
        int bulk = 0;
        for (const HttpFakeRequest &request : requests) {
            // Adds 1 for a bulk report and 0 for the others, "served" not being on this line and
            // the info record not matching.
            bulk += queryValue(request, QStringLiteral("extra")).startsWith(QStringLiteral("bulk-"));
        }
        QCOMPARE(bulk, 100);
    }

    void aRecordWithoutUrlLeavesItsIdToTheNext()
    {
        LogCapture log;
        report(QStringLiteral("a"));
        QVERIFY(m_fixture->mainLine().waitForRequests(1));
        // Ids run on over the whole process, so the case measures from the first one it sees and
        // not from a fixed number.
        const int firstId = queryValue(m_fixture->mainLine().request(0), QStringLiteral("id")).toInt();
        auto noChannel = record(QStringLiteral("b"));
        // Without a channel no URL can be formed. The record is dropped with two log lines and its
        // id is not used up, which is why "c" gets firstId + 1 and not firstId + 2.
        noChannel->setChannel(QString());
        ReportManager::instance()->reportMessage(std::move(noChannel), true);
        QCOMPARE(log.count(QStringLiteral("ReportExcutor::generateReqUrl:channel is null")), 1);
        QCOMPARE(log.count(QStringLiteral("ReportManager::generateReqUrl failed")), 1);
        report(QStringLiteral("c"));
        QVERIFY(m_fixture->mainLine().waitForRequests(2));
        const QList<HttpFakeRequest> c = withExtra(m_fixture->mainLine().requests(), QStringLiteral("c"));
        QCOMPARE(c.size(), 1);
        QCOMPARE(queryValue(c.first(), QStringLiteral("id")).toInt(), firstId + 1);
    }

    void overLongUrlsAreLoggedAndSent()
    {
        report(QStringLiteral("probe"));
        QVERIFY(m_fixture->mainLine().waitForRequests(1));
        // The number of digits in the id is part of the URL's length, so the ids the next two
        // records will get must be known beforehand.
        const int probeId = queryValue(m_fixture->mainLine().request(0), QStringLiteral("id")).toInt();
        // A record whose URL, under the given id, has exactly the given length.
        const auto sized = [this](int id, int length) {
            auto message = std::make_unique<keyTipExtraParamMsg>();
            message->setChannel(QStringLiteral("critical.gif"));
            message->setId(id);
            // The same time as the fixture's clock gives, so the URL measured here is as long as
            // the one sent.
            message->setTime(QStringLiteral("2024-03-01 09:15:02:000"));
            // An empty p is added first, so that the measured length already includes the key and
            // its "=".
            message->addParam(QStringLiteral("p"), QString());
            const int bare =
                QString(m_fixture->mainLine().baseUrl() + QStringLiteral("/r/critical.gif?") + message->toQuery())
                    .size();
            // The second addParam() replaces the empty value. With a bare length of 200 and a
            // wanted 1999, 1799 letters are filled in; "x" is not percent-encoded, so each adds
            // exactly one character.
            message->addParam(QStringLiteral("p"), QString(length - bare, QLatin1Char('x')));
            return message;
        };

        LogCapture log;
        ReportManager::instance()->reportMessage(sized(probeId + 1, 1999), true);
        QCOMPARE(log.countStartingWith(QStringLiteral("ReportExcutor:url length exceed:")), 0);
        // The limit is reached at 2000 characters: 1999 logs nothing, and this one logs the first
        // message.
        ReportManager::instance()->reportMessage(sized(probeId + 2, 2000), true);
        QCOMPARE(log.countStartingWith(QStringLiteral("ReportExcutor:url length exceed:")), 1);
        // The probe and both long records arrive, so exceeding the limit does not stop the
        // sending.
        QVERIFY(m_fixture->mainLine().waitForRequests(3));
    }

    // Last: the queue stays shut for the rest of the process.
    void nothingIsSentAfterShutdown()
    {
        // Test functions run in the order they are declared, so a case placed after this one would
        // find the reporter gone.
        LogCapture log;
        m_fixture->mainLine().setDefaultReply(failure());
        // Leaves one failed report behind, so that the resend after the shutdown has something it
        // could send.
        report(QStringLiteral("kept"));
        QVERIFY(m_fixture->mainLine().waitForRequests(2));
        QTRY_COMPARE(log.count(QStringLiteral("ReportManager:report failed")), 1);

        ReportManager::instance()->shutdown();
        report(QStringLiteral("after"));
        // A report made after shutdown() is dropped with this log line.
        QCOMPARE(log.count(QStringLiteral("ReportManager::reportMessage: reporter is null")), 1);
        ReportManager::instance()->resendFailedMessages();
        QSignalSpy mainSpy(&m_fixture->mainLine(), &HttpFake::requestReceived);
        QSignalSpy backupSpy(&m_fixture->backupLine(), &HttpFake::requestReceived);
        // wait() runs the event loop for 300 ms and returns false if no signal comes. A request to
        // the main line in that time would be counted by the other spy.
        QVERIFY(!backupSpy.wait(300));
        QCOMPARE(mainSpy.count(), 0);
        // Still the two tries of "kept" from before the shutdown.
        QCOMPARE(m_fixture->mainLine().requestCount(), 2);
        QCOMPARE(m_fixture->backupLine().requestCount(), 0);
    }
};

QTEST_MAIN(TestReportManager)
#include "tst_reportmanager.moc"
