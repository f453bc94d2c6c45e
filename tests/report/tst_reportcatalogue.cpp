/*
 * Calls the report functions one after another and checks the query string each produces on the
 * fake server, including key order, defaults and percent-encoding. The functions take part of
 * their content from singletons: the current user and class, the stream service and the machine's
 * data. init() and enterClass() set up that shared state and cleanup() clears the user and class.
 * A case then sends a report, fetches it with only() or sent(), and compares either single decoded
 * values or the raw end of the query.
 */
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "model/usermanager.h"
#include "foundation/systeminfomanager.h"
#include "report/frequencyfilter.h"
#include "report/reportcatalogue.h"
#include "report/reportmanager.h"
#include "report/streamstateregistry.h"

#include <QTest>
#include <QUrl>

namespace {

// The query keys after the common part, in the order they were sent.
QString tail(const HttpFakeRequest &request, const QString &fromKey)
{
    // The "&" and "=" around the key make the match exact: looking for opt does not stop at
    // "&subopt=". The text stays percent-encoded, so callers compare encoding and key order too. A
    // key that opens the query has no "&" before it and is not found.
    const int at = request.rawQuery.indexOf(QLatin1Char('&') + fromKey + QLatin1Char('='));
    return at < 0 ? QString() : request.rawQuery.mid(at);
}

} // namespace

class TestReportCatalogue : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;

    QList<HttpFakeRequest> sent() { return m_fixture->takeRequests(); }

    HttpFakeRequest only()
    {
        // Fetching drains the list, so a request left over from an earlier step of the case would
        // be counted here too.
        const QList<HttpFakeRequest> requests = sent();
        if (requests.size() != 1) {
            qWarning() << "expected one request, got" << requests.size();
            // QVERIFY cannot be used in a function that returns a value, so a wrong count gives a
            // warning and an empty request. The comparisons on expected values in the caller then
            // fail, and first() is not called on an empty list.
            return HttpFakeRequest();
        }
        return requests.first();
    }

    void enterClass(const QString &category, int status = 2)
    {
        // The category decides whether channel messages are reported, and the status turns up as
        // in_classroom in the join reports, so the cases vary these two and keep the rest fixed.
        ClientContext::instance()->setCurrentClass(
            QStringLiteral("{\"id\":\"L9\",\"category\":\"%1\",\"status\":%2,\"institutionId\":12,\"roomid\":\"c1\"}")
                .arg(category)
                .arg(status));
    }

private slots:
    void init()
    {
        FrequencyFilter::instance()->reset();
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        ClientContext::instance()->setCurrentUser(
            QStringLiteral("{\"id\":\"u1\",\"name\":\"Li\",\"type\":\"student\",\"mobile\":\"138\"}"));
        // This is the sdk_type expected wherever a report falls back to the service in use.
        StreamStateRegistry::instance()->setStreamService(QStringLiteral("agora"));
    }

    void cleanup()
    {
        // The class and user live in singletons that outlast the fixture.
        // joinWithoutClassHasNoClassStatus() relies on no class being left over from the case
        // before.
        ClientContext::instance()->clearCurrentClass();
        UserManager::instance()->clear();
        m_fixture.reset();
    }

    void keyTipsAndErrorTips()
    {
        enterClass(QStringLiteral("1vsN"));
        reportKeyTip(QStringLiteral("common"), QStringLiteral("9"), QStringLiteral("cpu & memory"));
        const HttpFakeRequest keyTip = only();
        QCOMPARE(keyTip.path, QStringLiteral("/r/critical.gif"));
        // sdk_type was not passed in: "agora" comes from the registry set in init(). The "&" of
        // the text must arrive as %26, or the extra value would end after "cpu ".
        QCOMPARE(tail(keyTip, QStringLiteral("opt")),
                 QStringLiteral("&opt=key_tip&extra=cpu%20%26%20memory&sdk_type=agora&app=window_client"
                                "&module=common&code=9&status=0"));

        // An error tip names exactly the service it is given, even none.
        reportErrorTip(QStringLiteral("common"), QStringLiteral("1"), QStringLiteral("boom"), QString());
        QCOMPARE(tail(only(), QStringLiteral("opt")),
                 QStringLiteral("&opt=error&extra=boom&sdk_type=&app=window_client&module=common&code=1&status=0"));

        reportMediaError(QStringLiteral("1040"), QStringLiteral("no camera"), QStringLiteral("zego"),
                         QStringLiteral("-7"));
        // Compared with an error tip, the media error has one more key, origcode, which follows
        // status.
        QCOMPARE(tail(only(), QStringLiteral("opt")),
                 QStringLiteral("&opt=error&extra=no%20camera&sdk_type=zego&app=window_client&module=media"
                                "&code=1040&status=0&origcode=-7"));
    }

    void forwardersFillTheirDefaults()
    {
        reportReplayTip(QStringLiteral("t1"));
        HttpFakeRequest request = only();
        QCOMPARE(queryValue(request, "module"), QStringLiteral("replay"));
        QCOMPARE(queryValue(request, "code"), QStringLiteral("2008"));
        QCOMPARE(queryValue(request, "opt"), QStringLiteral("key_tip"));

        reportReplayError(QStringLiteral("t2"));
        request = only();
        QCOMPARE(queryValue(request, "code"), QStringLiteral("2001"));
        QCOMPARE(queryValue(request, "opt"), QStringLiteral("error"));
        // The replay error sends an empty sdk_type although the registry holds "agora"; the key
        // itself stays in the query.
        QVERIFY(request.rawQuery.contains(QStringLiteral("&sdk_type=&")));

        reportCommonKeyTip(QStringLiteral("t3"));
        request = only();
        QCOMPARE(queryValue(request, "module"), QStringLiteral("common"));
        QCOMPARE(queryValue(request, "code"), QStringLiteral("40"));
    }

    void theRateFilterKeysOnTheEvent()
    {
        const ReportParams params{{QStringLiteral("stream_id"), QStringLiteral("s1")}};
        reportMediaEvent(QStringLiteral("1026"), QStringLiteral("start_pull"), params, QStringLiteral("zego"),
                         QStringLiteral("play_s1"));
        // Same event and same text at the same fake time, so the filter drops it. The next call
        // differs in its text alone, "play_s2", and passes, which makes two requests out of three
        // calls.
        reportMediaEvent(QStringLiteral("1026"), QStringLiteral("start_pull"), params, QStringLiteral("zego"),
                         QStringLiteral("play_s1"));
        reportMediaEvent(QStringLiteral("1026"), QStringLiteral("start_pull"), params, QStringLiteral("zego"),
                         QStringLiteral("play_s2"));
        const QList<HttpFakeRequest> requests = sent();
        QCOMPARE(requests.size(), 2);
        for (const HttpFakeRequest &request : requests) {
            // The expected tail is built from the request's own extra, so the check does not
            // depend on which of the two arrived first.
            const QString extra = queryValue(request, "extra");
            QCOMPARE(tail(request, QStringLiteral("opt")),
                     QStringLiteral("&opt=av_event&extra=%1&sdk_type=zego&subopt=start_pull&app=window_client"
                                    "&module=media&code=1026&status=0&stream_id=s1")
                         .arg(extra));
        }
        // 1000 ms is the shortest gap the frequency filter accepts, so "play_s1" may be reported
        // again.
        m_fixture->clock().advance(1000);
        reportMediaEvent(QStringLiteral("1026"), QStringLiteral("start_pull"), params, QString(),
                         QStringLiteral("play_s1"));
        // With an empty service a media event falls back to the registry's "agora", unlike
        // reportErrorTip(), which sends the empty value.
        QCOMPARE(queryValue(only(), "sdk_type"), QStringLiteral("agora"));
    }

    void fixedEventsEncodeTheirTextsOnce()
    {
        reportDeviceChanged(1, QStringLiteral("HD Cam #1"), 0, 1);
        HttpFakeRequest request = only();
        QCOMPARE(queryValue(request, "extra"), QStringLiteral("name:HD Cam #1,type:1,fore:0,new:1"));
        // One round of encoding turns "#" into %23 and a space into %20. A second round would turn
        // the percent signs into %25 and give %2520 for the space.
        QVERIFY(request.rawQuery.contains(QStringLiteral("&device_name=HD%20Cam%20%231&")));
        QCOMPARE(queryValue(request, "subopt"), QStringLiteral("device_changed"));
        QCOMPARE(queryValue(request, "code"), QStringLiteral("1004"));

        reportInlinePageChange(QStringLiteral("https://pages.example.com/a?x=1"),
                               QStringLiteral("https://pages.example.com/b"));
        request = only();
        // Page addresses are cut down to their host: path "/a" and query "x=1" appear neither in
        // from_url nor in extra.
        QCOMPARE(queryValue(request, "from_url"), QStringLiteral("pages.example.com"));
        QCOMPARE(queryValue(request, "to_url"), QStringLiteral("pages.example.com"));
        QCOMPARE(queryValue(request, "extra"), QStringLiteral("fromUrl:pages.example.com,toUrl:pages.example.com"));

        reportRecordServerChanged(QStringLiteral("record_server_changed"), QString(),
                                  QStringLiteral("http://rec.example.com/a?b=1&c=2"), 0);
        request = only();
        // Here the address is kept whole. Its own "&c=2" must be encoded, or it would be read as a
        // further parameter of the report.
        QCOMPARE(queryValue(request, "extra"), QStringLiteral("http://rec.example.com/a?b=1&c=2"));
        // The query has no subopt key at all, not even an empty one, whereas an empty sdk_type is
        // still sent.
        QVERIFY(!request.rawQuery.contains(QStringLiteral("subopt")));

        reportInfo(QStringLiteral("info a+b&c#d"));
        request = only();
        QCOMPARE(request.path, QStringLiteral("/r/common.gif"));
        QCOMPARE(queryValue(request, "itype"), QStringLiteral("info"));
        // "+", "&" and "#" each have a meaning of their own in a URL, so getting the text back
        // unchanged shows that they were encoded.
        QCOMPARE(queryValue(request, "extra"), QStringLiteral("info a+b&c#d"));

        reportDeviceTest(2, QStringLiteral("id&1"), QStringLiteral("Mic (USB)"), true, 1, 0);
        request = only();
        QCOMPARE(queryValue(request, "device_id"), QStringLiteral("id&1"));
        // The flag is sent as the word "true", while the join reports below use the same key for a
        // number.
        QCOMPARE(queryValue(request, "in_classroom"), QStringLiteral("true"));
        QCOMPARE(queryValue(request, "opt"), QStringLiteral("useropt"));
    }

    void classroomEvents()
    {
        StreamStateRegistry *registry = StreamStateRegistry::instance();
        // Both flags are raised first, so that the checks after the join can show that joining a
        // class clears them.
        registry->setObsRecorderFoundReported(true);
        registry->setVmRecorderFoundReported(true);
        enterClass(QStringLiteral("1vsN"), 1);
        reportJoinClassroom(QStringLiteral("join"));
        HttpFakeRequest request = only();
        // enterClass() was given status 1, and that is the value sent. endsWith() also fixes
        // in_classroom as the last key.
        QVERIFY(tail(request, QStringLiteral("opt")).endsWith(QStringLiteral("&in_classroom=1")));
        QVERIFY(!registry->obsRecorderFoundReported());
        QVERIFY(!registry->vmRecorderFoundReported());

        reportJoinClassroomRet(3, QStringLiteral("ok"));
        // The result code 3 comes after the class status, under a key of its own.
        QVERIFY(tail(only(), QStringLiteral("opt")).endsWith(QStringLiteral("&in_classroom=1&status=3")));

        reportClassOperateRet(false, 0, QString());
        // The first argument selects the event: false gives end_class_ret.
        QCOMPARE(queryValue(only(), "opt"), QStringLiteral("end_class_ret"));

        reportChannelResend(5, 2, 7);
        QVERIFY(tail(only(), QStringLiteral("opt")).endsWith(QStringLiteral("&count=5&uccount=2&cachecount=7")));

        reportChannelMsgRecv(QStringLiteral("addstream"), QStringLiteral("{}"), QString());
        QVERIFY(tail(only(), QStringLiteral("opt")).endsWith(QStringLiteral("&subopt=addstream&data=%7B%7D")));

        // In a large class the channel's messages are not reported.
        enterClass(QStringLiteral("largeClass"));
        // The name misleads: isSmallClassType() is true for the category "largeClass", and in such
        // a class reportChannelMsgRecv() sends nothing.
        QVERIFY(registry->isSmallClassType());
        reportChannelMsgRecv(QStringLiteral("addstream"), QStringLiteral("{}"), QStringLiteral("other"));
        // A disconnect is still reported in a large class. It also shows that sending works, so
        // the missing message is not due to a dead connection.
        reportChannelDisconnect();
        const QList<HttpFakeRequest> requests = sent();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(queryValue(requests.first(), "opt"), QStringLiteral("channel_disconnect"));
    }

    void joinWithoutClassHasNoClassStatus()
    {
        reportJoinClassroom(QStringLiteral("early"));
        QVERIFY(tail(only(), QStringLiteral("opt")).endsWith(QStringLiteral("&in_classroom=")));
    }

    void machineReports()
    {
        // init() has already set a user, so it must be removed to reach the case without one.
        // Clearing UserManager makes currentUser() null, and reportDeviceInfo() then sends
        // nothing.
        UserManager::instance()->clear();
        QVERIFY(!ClientContext::instance()->currentUser());
        reportDeviceInfo();
        QCOMPARE(sent().size(), 0);

        ClientContext::instance()->setCurrentUser(QStringLiteral("{\"id\":\"u2\",\"type\":\"teacher\"}"));
        reportDeviceInfo();
        HttpFakeRequest request = only();
        QCOMPARE(request.path, QStringLiteral("/r/device.gif"));
        // The resolution depends on the machine the test runs on, so it is read at run time and
        // encoded the same way as the report does it.
        const QString resolution = SystemInfoManager::instance()->getResolutionRatio();
        QVERIFY(tail(request, QStringLiteral("net"))
                    .startsWith(QStringLiteral("&net=&netdesc=&cpu=Intel%28R%29%20Core%28TM%29%20i7-10510U%20CPU%20%40"
                                               "%201.80GHz&mem=15935&res=") +
                                QString(QUrl::toPercentEncoding(resolution)) + QStringLiteral("&mv=&type=1")));
        QCOMPARE(queryValue(request, "guid"), ReportServerFixture::fixtureGuid());

        SystemInfoManager::instance()->setCameraName(QStringLiteral("Cam #1"));
        SystemInfoManager::instance()->setMicrophoneName(QStringLiteral("Mic"));
        SystemInfoManager::instance()->setSpeakerName(QStringLiteral("Speaker"));
        reportMediaDeviceInfo();
        request = only();
        QCOMPARE(request.path, QStringLiteral("/r/mediaDevice.gif"));
        // The whole end of the query is compared, so type=2 must be the last key. The device
        // report above has type=1 for the same user, so the value does not follow from the user.
        // ep is sent empty, and on a mismatch the raw query is printed.
        QVERIFY2(
            tail(request, QStringLiteral("cam")) ==
                QStringLiteral("&cam=Cam%20%231&mic=Mic&ep=&sk=Speaker&net=0&sdk_type=agora"
                               "&cpu=Intel%28R%29%20Core%28TM%29%20i7-10510U%20CPU%20%40%201.80GHz&mem=15935&type=2"),
            qPrintable(request.rawQuery));
    }

    void commonTexts()
    {
        reportCommonMessage(QStringLiteral("media"), QStringLiteral("agora-PlaystatusChange-3-s1"));
        reportCommonMessage(QStringLiteral("media"), QStringLiteral("agora-PlaystatusChange-3-s1"));
        sendCommonTipMsg(QStringLiteral("MainWindow"), QStringLiteral("same"));
        sendCommonTipMsg(QStringLiteral("MainWindow"), QStringLiteral("same"));
        const QList<HttpFakeRequest> requests = sent();
        // Four calls give three requests: one of the repeats is dropped, and the other pair goes
        // out twice although the fake time stands still.
        QCOMPARE(requests.size(), 3);
        for (const HttpFakeRequest &request : requests) {
            QCOMPARE(request.path, QStringLiteral("/r/common.gif"));
            // opt has no value in these reports but keeps its place directly before extra.
            QVERIFY(request.rawQuery.contains(QStringLiteral("&opt=&extra=")));
        }
    }
};

QTEST_MAIN(TestReportCatalogue)
#include "tst_reportcatalogue.moc"
