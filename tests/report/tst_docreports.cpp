/*
 * Drives the document and scribble report functions against a fake HTTP server and checks the
 * query strings that reach it. A test makes report calls, moves the fixture's clock where elapsed
 * time matters, then collects the requests through sent() or opts(). Both take the requests away
 * from the server, so a later call sees just what was sent since. The frequency filter and the
 * current user are process-wide, so init() resets the one and cleanup() clears the other to keep
 * tests independent.
 */
#include "logcapture.h"
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "model/usermanager.h"
#include "report/frequencyfilter.h"
#include "report/reportonlinedocinfo.h"
#include "report/scribblereports.h"

#include <QTest>

namespace {

// Holds two Chinese characters and a space, so that a wrong charset or a second round of encoding
// shows up in a comparison.
const QString ChineseUrl = QStringLiteral("http://cdn.example.com/\u8bfe \u4ef6.mp4");
// The same URL percent-encoded whole, as one query value: a slash becomes %2F, the space %20, and
// each Chinese character two GB2312 bytes where UTF-8 would need three.
const QString ChineseUrlGb2312 = QStringLiteral("http%3A%2F%2Fcdn.example.com%2F%BF%CE%20%BC%FE.mp4");

} // namespace

class TestDocReports : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;

    // Takes the pending requests and orders them by their id parameter, so tests can index them
    // without relying on arrival order. The ids are compared as numbers: as text, 10 would come
    // before 9.
    QList<HttpFakeRequest> sent()
    {
        QList<HttpFakeRequest> requests = m_fixture->takeRequests();
        std::sort(requests.begin(), requests.end(), [](const HttpFakeRequest &a, const HttpFakeRequest &b) {
            return queryValue(a, "id").toInt() < queryValue(b, "id").toInt();
        });
        return requests;
    }

    // Gives the opt names in id order. It consumes the requests, so a test that also needs other
    // parameters must call sent() and read the names from its result.
    QStringList opts()
    {
        QStringList names;
        for (const HttpFakeRequest &request : sent()) {
            names << queryValue(request, "opt");
        }
        return names;
    }

private slots:
    void init()
    {
        // Without this, reports made by one test could hold back those of the next.
        FrequencyFilter::instance()->reset();
        m_fixture = std::make_unique<ReportServerFixture>(
            QJsonObject{{QStringLiteral("scribbleServerUrl"), QStringLiteral("wss://ak-board.example.com")}});
        QVERIFY(m_fixture->isReady());
    }

    // Qt Test calls this after a failed test too. A user left over from scribbleAuthorisation()
    // would spoil that test's first check, which expects nobody to be logged in.
    void cleanup()
    {
        UserManager::instance()->clear();
        m_fixture.reset();
    }

    void anOpeningAndItsResult()
    {
        ReportOnlineDocInfo info;
        // Long enough that the timeout cannot add a third request while the test runs.
        info.setTimeoutMs(60000);
        info.startOpenDoc(QStringLiteral("d1"), ChineseUrl, 7);
        // The fake clock supplies the duration: 1500 ms pass between start and finish, hence
        // duration=1500 below.
        m_fixture->clock().advance(1500);
        info.onOpenFinished(QStringLiteral("d1"), 0, QStringLiteral("success:") + ChineseUrl, 7);
        const QList<HttpFakeRequest> requests = sent();
        QCOMPARE(requests.size(), 2);
        const HttpFakeRequest open = requests.at(0);
        QCOMPARE(queryValue(open, "opt"), QStringLiteral("open_doc"));
        QCOMPARE(queryValue(open, "docurl"), ChineseUrl); // the URL itself, encoded once for the query
        QCOMPARE(queryValue(open, "extra"), QStringLiteral("docid-d1,7"));
        const HttpFakeRequest result = requests.at(1);
        QCOMPARE(queryValue(result, "opt"), QStringLiteral("open_doc_ret"));
        // Compared undecoded, because the encoding itself is under test: the result carries the
        // URL in GB2312, unlike the opening above.
        QVERIFY2(result.rawQuery.contains(QStringLiteral("&docid=d1&doctype=7&docurl=") + ChineseUrlGb2312 +
                                          QStringLiteral("&duration=1500&status=0")),
                 qPrintable(result.rawQuery));
    }

    // The timeout runs on a real 10 ms timer, so the test spins the event loop until the second
    // request is there. That one has status 2 and doctype 0, although the document was opened with
    // type 8.
    void aSlowOpeningTimesOut()
    {
        ReportOnlineDocInfo info;
        info.setTimeoutMs(10);
        info.startOpenDoc(QStringLiteral("d2"), QStringLiteral("http://x/a"), 8);
        QTRY_COMPARE(m_fixture->mainLine().requestCount(), 2);
        QList<HttpFakeRequest> requests = sent();
        QCOMPARE(queryValue(requests.at(1), "status"), QStringLiteral("2"));
        QCOMPARE(queryValue(requests.at(1), "extra"), QStringLiteral("timeout"));
        QCOMPARE(queryValue(requests.at(1), "doctype"), QStringLiteral("0"));

        // A result arriving later still reports itself.
        info.onOpenFinished(QStringLiteral("d2"), 1, QStringLiteral("failed,code:3,msg:gone"), 8);
        requests = sent();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(queryValue(requests.first(), "status"), QStringLiteral("1"));
        QCOMPARE(queryValue(requests.first(), "extra"), QStringLiteral("failed,code:3,msg:gone"));
    }

    // The mismatched result is logged and sends nothing. The opening therefore stays without an
    // open_doc_ret, neither from the result nor from the timeout.
    void aResultForAnotherDocumentOnlyCancelsTheTimeout()
    {
        LogCapture log;
        ReportOnlineDocInfo info;
        info.setTimeoutMs(10);
        info.startOpenDoc(QStringLiteral("d3"), QStringLiteral("http://x/a"), 5);
        info.onOpenFinished(QStringLiteral("other"), 0, QString(), 5);
        QCOMPARE(log.count(QStringLiteral("opendoc-finished:docid not match")), 1);
        info.reportOpenOfflineDoc(QStringLiteral("d4"), QStringLiteral("file:///a b.pdf"), 1);
        QCOMPARE(opts(), (QStringList{QStringLiteral("open_doc"), QStringLiteral("open_offline_doc")}));
    }

    // The ampersand in the file name must arrive as %26; left bare it would end the docname
    // parameter early. The raw query is checked for that reason.
    void uploadResult()
    {
        reportUploadDocRet(QStringLiteral("d5"), ChineseUrl, QStringLiteral("Lesson 1 & 2.pptx"), 1, 0,
                           QStringLiteral("ok"));
        const QList<HttpFakeRequest> requests = sent();
        QCOMPARE(requests.size(), 1);
        QVERIFY2(requests.first().rawQuery.endsWith(QStringLiteral("&docid=d5&doctype=1&docurl=") + ChineseUrlGb2312 +
                                                    QStringLiteral("&docname=Lesson%201%20%26%202.pptx&status=0")),
                 qPrintable(requests.first().rawQuery));
    }

    void scribbleAuthorisation()
    {
        reportScribbleAuthorized(true); // no user: owner "u"
        QList<HttpFakeRequest> requests = sent();
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests.first().rawQuery.endsWith(QStringLiteral("&extra=authorize&sdk_type=&ownerid=u&guestid=")));

        // From here on the owner is the current user's id, t1, instead of the fallback "u".
        ClientContext::instance()->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\"}"));
        reportScribbleAuth(true, QStringLiteral("g1"));
        reportScribbleAuth(false, QStringLiteral("g2")); // replaces g1 as pending
        // Five calls give three requests. The result for g1 is dropped because g2 has taken its
        // place, the first result for g2 is sent and ends the wait, and the second finds nothing
        // pending.
        reportScribbleAuthRet(true, QStringLiteral("g1"), 0);
        reportScribbleAuthRet(false, QStringLiteral("g2"), 3);
        reportScribbleAuthRet(false, QStringLiteral("g2"), 3); // no longer pending
        requests = sent();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(queryValue(requests.at(0), "opt"), QStringLiteral("scribble_auth"));
        QCOMPARE(queryValue(requests.at(1), "opt"), QStringLiteral("scribble_unauth"));
        QVERIFY(requests.at(2).rawQuery.endsWith(
            QStringLiteral("&opt=scribble_unauth_ret&extra=&sdk_type=&ownerid=t1&guestid=g2&status=3")));
    }

    void scribbleRoom()
    {
        reportScribbleDisconnect(); // not in the room
        reportScribbleEnterRoom(1);
        reportScribbleEnterRoomRet(0, QStringLiteral("ok"));
        // The first disconnect in the room is reported. The next comes 500 ms later and is
        // swallowed, so tuya_disconnect appears once in the list.
        reportScribbleDisconnect();
        m_fixture->clock().advance(500);
        reportScribbleDisconnect(); // within the second
        reportScribbleReconnected();
        reportScribbleLeaveRoom();
        // Now 1500 ms have passed since the reported disconnect, so the one-second limit cannot be
        // what keeps the next one silent; having left the room is.
        m_fixture->clock().advance(1000);
        reportScribbleDisconnect(); // left
        const QList<HttpFakeRequest> requests = sent();
        QStringList names;
        for (const HttpFakeRequest &request : requests) {
            names << queryValue(request, "opt");
        }
        QCOMPARE(names, (QStringList{QStringLiteral("tuya_join"), QStringLiteral("tuya_join_ret"),
                                     QStringLiteral("tuya_disconnect"), QStringLiteral("tuya_reconnect"),
                                     QStringLiteral("tuya_leave")}));
        QCOMPARE(queryValue(requests.at(0), "extra"), QStringLiteral("1,AK"));
        QVERIFY(requests.at(1).rawQuery.endsWith(QStringLiteral("&extra=ok&sdk_type=&status=0")));

        // A failed entry leaves the room.
        reportScribbleEnterRoom(2);
        reportScribbleEnterRoomRet(4, QStringLiteral("timeout"));
        // Moves past the one-second limit again, so that the missing tuya_disconnect can be put
        // down to the failed entry.
        m_fixture->clock().advance(1000);
        reportScribbleDisconnect();
        QCOMPARE(opts(), (QStringList{QStringLiteral("tuya_join"), QStringLiteral("tuya_join_ret")}));
    }
};

// The class is declared in a source file, so its moc output has to be included here; without it
// the program would not link.
QTEST_MAIN(TestDocReports)
#include "tst_docreports.moc"
