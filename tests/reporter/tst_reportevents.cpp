/*
 * Checks how report events leave the process: as GET requests whose query carries the identity,
 * the time and the event text. A local HttpFake receives them for the whole run, and its request
 * list is cleared before each function. The identity, the report address and the frequency filter
 * belong to the process, so functions that change the identity or the address put them back, and
 * the functions use event texts of their own. The case without an identity is declared first,
 * before any function sets one.
 */
#include "fakeclock.h"
#include "httpfake.h"
#include "reportertestkit.h"

#include "reporter/frequencyfilter.h"
#include "reporter/reportevents.h"
#include "reporter/reportmanager.h"
#include "reporter/reportmsg.h"

#include <QRegularExpression>
#include <QTest>

using namespace ripcord;

class TestReportEvents : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, because the ReportManager instance keeps its address from
    // initTestCase onwards.
    HttpFake m_server;

    QStringList extras() const { return reportedEvents(m_server); }

private slots:
    void initTestCase()
    {
        // The server has to be running before its address is passed on.
        QVERIFY(m_server.start());
        ReportManager::instance()->setServerUrl(m_server.baseUrl());
    }

    // Qt Test calls this before each function and each data row, so the counts given to
    // waitForRequests begin at zero.
    void init() { m_server.clearRequests(); }

    void eventBeforeAnyAttemptCarriesEmptyIdentity()
    {
        FakeClock clock;
        reportEvent(QStringLiteral("first-event"));
        QVERIFY(m_server.waitForRequests(1));
        const HttpFakeRequest request = m_server.request(0);
        QCOMPARE(request.method, QStringLiteral("GET"));
        QCOMPARE(request.path, QStringLiteral("/common.gif"));
        // Matched against the raw query to see the encoding itself: the blank in the time becomes
        // %20 and the colons %3A. The id is only required to be digits, and the identity fields
        // are present but empty.
        const QRegularExpression shape(QStringLiteral(
            "^id=\\d+&time=2024-03-01%2009%3A15%3A02%3A000&guid=&uid=&os=windows&instid=&utype=&cv=&type=ripcord"
            "&extra=first-event$"));
        QVERIFY2(shape.match(request.rawQuery).hasMatch(), qPrintable(request.rawQuery));
    }

    void valuesAreEncodedAndTheExtraIsCut()
    {
        // The guid contains "&uid=x". Sent unencoded it would split into a second uid field, which
        // the check for exactly one uid value would catch.
        ReportMsgBase::setIdentity({QStringLiteral("g&uid=x"), QStringLiteral("u 1"), QStringLiteral("7"),
                                    QStringLiteral("none"), QStringLiteral("1.6.4.0")});
        // One character that takes three bytes in UTF-8, then 599 letters, 600 characters in all.
        // The cut keeps 500 characters, which are 502 bytes, so it is counted in characters and
        // not in bytes.
        const QString longText = QStringLiteral("\u6a21") + QString(599, QLatin1Char('a'));
        reportEvent(longText);
        QVERIFY(m_server.waitForRequests(1));
        const HttpFakeRequest request = m_server.request(0);
        QCOMPARE(request.query.queryItemValue(QStringLiteral("guid"), QUrl::FullyDecoded), QStringLiteral("g&uid=x"));
        QCOMPARE(request.query.allQueryItemValues(QStringLiteral("uid"), QUrl::FullyDecoded),
                 QStringList{QStringLiteral("u 1")});
        QCOMPARE(request.query.queryItemValue(QStringLiteral("instid")), QStringLiteral("7"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("utype")), QStringLiteral("none"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("cv")), QStringLiteral("1.6.4.0"));
        QCOMPARE(extras(), QStringList{longText.left(500)});
        // The identity belongs to the process, so it is emptied again for the functions that
        // follow.
        ReportMsgBase::setIdentity({});
    }

    void repeatsAreThrottled()
    {
        FakeClock clock;
        LogCapture log;
        reportEvent(QStringLiteral("twice"));
        // At 999 ms the repeat is refused, and 1 ms later the same text passes. The gap is thus
        // measured from the last accepted report: a refused one does not start it anew.
        clock.advance(999);
        reportEvent(QStringLiteral("twice"));
        QVERIFY(log.contains(QStringLiteral("FrequencyFilter too freq: twice")));
        clock.advance(1);
        reportEvent(QStringLiteral("twice"));
        QVERIFY(m_server.waitForRequests(2));
        // Two requests have already arrived. This short real wait gives a wrongly sent third one
        // time to show up before the texts are compared.
        QTest::qWait(50);
        QCOMPARE(extras(), (QStringList{QStringLiteral("twice"), QStringLiteral("twice")}));
    }

    void atMostElevenEqualTextsIn30Seconds()
    {
        FakeClock clock;
        LogCapture log;
        FrequencyFilter *filter = FrequencyFilter::instance();
        for (int i = 0; i < 11; ++i) {
            QVERIFY(filter->filter(QStringLiteral("flood")));
            // 1100 ms is longer than the minimum gap of 1000 ms, so only the count limit can
            // refuse here. The eleven texts are accepted at 0, 1100 and so on up to 11000 ms.
            clock.advance(1100);
        }
        QVERIFY(!filter->filter(QStringLiteral("flood")));
        QVERIFY(log.contains(QStringLiteral("FrequencyFilter overcount: flood")));
        // The count is kept per text, so a flood of one event does not silence another.
        QVERIFY(filter->filter(QStringLiteral("other text")));
        // The oldest entries leave the window after 30 s and make room again.
        clock.advance(30000 - 10 * 1100 + 1);
        // The clock now stands at 12100 + 19001 = 31101 ms. The entries of 0 and 1100 ms are more
        // than 30000 ms old and drop out, leaving nine of the eleven accepted ones.
        QVERIFY(filter->filter(QStringLiteral("flood")));
    }

    void serverAddress_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        QTest::newRow("slash added") << "http://r.example/x"
                                     << "http://r.example/x/";
        QTest::newRow("slash kept") << "http://r.example/"
                                    << "http://r.example/";
        // A single backslash at the end, written twice for C++, counts as a final separator, so no
        // slash is added behind it.
        QTest::newRow("backslash kept") << "http://r.example\\"
                                        << "http://r.example\\";
    }

    void serverAddress()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        ReportManager *manager = ReportManager::instance();
        const QString before = manager->serverUrl();
        manager->setServerUrl(given);
        QCOMPARE(manager->serverUrl(), kept);
        // An empty address is ignored and does not erase the stored one.
        manager->setServerUrl(QString());
        QCOMPARE(manager->serverUrl(), kept);
        // Later functions still need the address of the local server.
        manager->setServerUrl(before);
    }

    void pendingReportsCanBeAwaited()
    {
        // The earlier functions' reports reached the server, but a slow
        // machine (a sanitizer build) may still await their answers.
        ReportManager *manager = ReportManager::instance();
        manager->waitForPendingReports(20000);
        QCOMPARE(manager->pendingCount(), 0);
        // The lambda runs at once and yields the reply. Its 200 ms delay keeps the report
        // unanswered long enough for the pending count to be seen at 1.
        m_server.setDefaultReply([] {
            HttpFakeReply reply = HttpFakeReply::json("{}");
            reply.delayMs = 200;
            return reply;
        }());
        reportEvent(QStringLiteral("slow-event"));
        QCOMPARE(manager->pendingCount(), 1);
        // The limit lies far above the 200 ms delay. The zero count afterwards shows that the wait
        // ended because the answer had come.
        manager->waitForPendingReports(10000);
        QCOMPARE(manager->pendingCount(), 0);
        m_server.setDefaultReply(HttpFakeReply::json("{}"));
    }
};

// The event loop of this QCoreApplication serves the network requests; no display is needed.
QTEST_GUILESS_MAIN(TestReportEvents)
#include "tst_reportevents.moc"
