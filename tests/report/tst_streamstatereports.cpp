/*
 * Checks how play, publish and SDK connection events turn into report requests, with a clock the
 * tests move by hand and requests they take in batches. Play events enter through reportPlayState,
 * which works on the holder kept for a service and stream; publish and connection events are
 * called on a holder or reporter directly. Whether an event is sent depends on the state in its
 * holder and on a rate filter. Both last from one call to the next, so init clears them and the
 * order of calls inside a test matters.
 */
#include "logcapture.h"
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "model/usermanager.h"
#include "report/frequencyfilter.h"
#include "report/playstateholder.h"
#include "report/publishstateholder.h"
#include "report/streameventreporter.h"
#include "report/streamstateregistry.h"

#include <QTest>

namespace {

// Gives one value per request, sorted as text, so a test can compare a whole batch without
// depending on arrival order. Duplicates stay in the list, which lets the comparison check the
// number of requests too.
QStringList column(const QList<HttpFakeRequest> &requests, const char *key)
{
    QStringList values;
    for (const HttpFakeRequest &request : requests) {
        values << queryValue(request, key);
    }
    values.sort();
    return values;
}

} // namespace

class TestStreamStateReports : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    // Not owned. It is fetched again once each new fixture is ready.
    StreamStateRegistry *m_registry = nullptr;

    // Takes the requests out of the fixture, so each batch holds just what came in since the
    // previous call.
    QList<HttpFakeRequest> sent() { return m_fixture->takeRequests(); }
    // Moves the fake clock without any real waiting; time-based results therefore come out exact.
    void later(qint64 ms = 1000) { m_fixture->clock().advance(ms); }

private slots:
    void init()
    {
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        m_registry = StreamStateRegistry::instance();
        m_registry->clearHolders(); // also resets the rate filter
        // The service that events carry when their reporter names none; sdkConnectionEvents
        // expects it back as sdk_type.
        m_registry->setStreamService(QStringLiteral("agora"));
    }

    // Drops the fixture before the next init builds another. Without this, the assignment in init
    // would construct the new fixture while the old one still existed.
    void cleanup() { m_fixture.reset(); }

    // With no current class, and with the categories 1vsN and 4, the class does not count as
    // small; category 2 does.
    void registryBasics()
    {
        QVERIFY(!m_registry->isSmallClassType());
        // A class becomes current only for a user.
        ClientContext::instance()->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\"}"));
        ClientContext::instance()->setCurrentClass(QStringLiteral("{\"id\":\"L1\",\"category\":\"1vsN\"}"));
        QVERIFY(!m_registry->isSmallClassType()); // type 3
        ClientContext::instance()->setCurrentClass(QStringLiteral("{\"id\":\"L1\",\"category\":\"4\"}"));
        QVERIFY(!m_registry->isSmallClassType());
        ClientContext::instance()->setCurrentClass(QStringLiteral("{\"id\":\"L1\",\"category\":\"2\"}"));
        QVERIFY(m_registry->isSmallClassType());
        ClientContext::instance()->clearCurrentClass();
        // The key is the service, an underscore and the stream id; the underscore inside "s_1"
        // passes through unchanged.
        QCOMPARE(StreamStateRegistry::holderKey(QStringLiteral("zego"), QStringLiteral("s_1")),
                 QStringLiteral("zego_s_1"));
        // The same pair must give the same holder, because separate reportPlayState calls rely on
        // finding the state the earlier ones left.
        QCOMPARE(m_registry->playHolder(QStringLiteral("zego"), QStringLiteral("s")),
                 m_registry->playHolder(QStringLiteral("zego"), QStringLiteral("s")));
        QVERIFY(m_registry->playHolder(QStringLiteral("zego"), QStringLiteral("s")) !=
                m_registry->playHolder(QStringLiteral("agora"), QStringLiteral("s")));
    }

    void startSuccessAndStopAreReportedOncePerPlay()
    {
        LogCapture log;
        reportPlayState(QStringLiteral("start"), QStringLiteral("zego"), QStringLiteral("s1"), 0);
        later();
        // Refused although a second has passed: the holder is still playing, as the log line
        // shows.
        reportPlayState(QStringLiteral("start"), QStringLiteral("zego"), QStringLiteral("s1"), 0);
        QCOMPARE(log.count(QStringLiteral("PlayStateHolder::startPlay:is already Playing")), 1);
        reportPlayState(QStringLiteral("started"), QStringLiteral("zego"), QStringLiteral("s1"), 0);
        later();
        reportPlayState(QStringLiteral("started"), QStringLiteral("zego"), QStringLiteral("s1"), 0);
        // Event names are case-sensitive. "Start" begins no play, so the stop for s2 has nothing
        // to end and neither call sends a request.
        reportPlayState(QStringLiteral("Start"), QStringLiteral("zego"), QStringLiteral("s2"), 0);
        reportPlayState(QStringLiteral("stop"), QStringLiteral("zego"), QStringLiteral("s2"), 0);
        reportPlayState(QStringLiteral("stop"), QStringLiteral("zego"), QStringLiteral("s1"), 0);
        QList<HttpFakeRequest> requests = sent();
        // Seven calls leave three requests, all for s1: one start (1026), one success (1015) and
        // one stop (1027). The repeated start, the repeated success and both s2 calls add nothing.
        QCOMPARE(column(requests, "code"),
                 (QStringList{QStringLiteral("1015"), QStringLiteral("1026"), QStringLiteral("1027")}));
        for (const HttpFakeRequest &request : requests) {
            QCOMPARE(queryValue(request, "sdk_type"), QStringLiteral("zego"));
            QCOMPARE(queryValue(request, "stream_id"), QStringLiteral("s1"));
            QCOMPARE(queryValue(request, "opt"), QStringLiteral("av_event"));
            QCOMPARE(queryValue(request, "module"), QStringLiteral("media"));
        }
        QCOMPARE(column(requests, "extra"), (QStringList{QStringLiteral("play_s1"), QStringLiteral("play_success_s1"),
                                                         QStringLiteral("stop_play_s1")}));

        // A new start after the stop reports again and allows one more success.
        later();
        reportPlayState(QStringLiteral("start"), QStringLiteral("zego"), QStringLiteral("s1"), 0);
        reportPlayState(QStringLiteral("started"), QStringLiteral("zego"), QStringLiteral("s1"), 0);
        QCOMPARE(column(sent(), "code"), (QStringList{QStringLiteral("1015"), QStringLiteral("1026")}));
    }

    void statusChangesAndErrorsShareTheFrozenFilter()
    {
        LogCapture log;
        // Every call names the same service and stream, so all of them meet in one holder. The "#"
        // in the id would cut a query short if it were sent unencoded, so reading it back whole
        // also checks the encoding.
        const auto status = [](int code) {
            reportPlayState(QStringLiteral("update"), QStringLiteral("agora"), QStringLiteral("s#1"), code);
        };
        status(3);
        status(3); // unchanged: nothing, not even a filter check
        status(4);
        // The clock has not moved yet. These two changes are the first two checks the filter
        // counts.
        QList<HttpFakeRequest> requests = sent();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.first().path, QStringLiteral("/r/common.gif"));
        QCOMPARE(column(requests, "extra"), (QStringList{QStringLiteral("agora-PlaystatusChange-3-s#1"),
                                                         QStringLiteral("agora-PlaystatusChange-4-s#1")}));
        QCOMPARE(queryValue(requests.first(), "itype"), QStringLiteral("media"));

        // A zero error code is not an event: it does not count towards the eight.
        reportPlayState(QStringLiteral("error"), QStringLiteral("agora"), QStringLiteral("s#1"), 0);
        for (int code = 5; code < 9; ++code) {
            status(code); // checks three to six
        }
        reportPlayState(QStringLiteral("error"), QStringLiteral("agora"), QStringLiteral("s#1"), -2); // seven
        requests = sent();
        // Four status changes, 5 to 8, and the one error with a code other than zero.
        QCOMPARE(requests.size(), 5);
        QCOMPARE(column(requests, "code").count(QStringLiteral("1028")), 1);
        for (const HttpFakeRequest &request : requests) {
            if (queryValue(request, "code") == QLatin1String("1028")) {
                // The double dash is the separator followed by the minus sign of -2.
                QCOMPARE(queryValue(request, "extra"), QStringLiteral("agora-PlayError--2-s#1"));
                QCOMPARE(queryValue(request, "orig_code"), QStringLiteral("-2"));
                QCOMPARE(queryValue(request, "subopt"), QStringLiteral("fail_pull"));
            }
        }

        status(9); // the eighth within 10 s freezes
        // The text is compared as it is logged, spelling included, so a change to the message in
        // the reporting code has to be made here too.
        QCOMPARE(log.count(QStringLiteral("reportPlayState:PlayStateHolder::onPlayStatus:to frequncy: 9")), 1);
        // 59 seconds into the freeze, a play error is refused as well: errors and status changes
        // share one count.
        later(59000);
        reportPlayState(QStringLiteral("error"), QStringLiteral("agora"), QStringLiteral("s#1"), 7);
        QCOMPARE(log.count(QStringLiteral("reportPlayState:PlayStateHolder::onPlayError:to frequncy: 7")), 1);
        status(9); // the last status was kept although refused
        QCOMPARE(sent().size(), 0);
        // Brings the time since the freeze to 60001 ms, and status 10 passes. The error refused at
        // 59 seconds did not start the freeze again.
        later(1001);
        status(10);
        QCOMPARE(column(sent(), "extra"), QStringList{QStringLiteral("agora-PlaystatusChange-10-s#1")});
    }

    // A "buffered" with no "buffering" before it sends nothing. The time then runs from
    // "buffering" to the first "buffered", 1500 ms; the second one, 3000 ms after the start, adds
    // no further bufferplay.
    void bufferingIsTimed()
    {
        reportPlayState(QStringLiteral("buffered"), QStringLiteral("vm"), QStringLiteral("rtmp://a/b c"), 0);
        QCOMPARE(sent().size(), 0);
        reportPlayState(QStringLiteral("buffering"), QStringLiteral("vm"), QStringLiteral("rtmp://a/b c"), 0);
        later(1500);
        reportPlayState(QStringLiteral("buffered"), QStringLiteral("vm"), QStringLiteral("rtmp://a/b c"), 0);
        later(1500);
        reportPlayState(QStringLiteral("buffered"), QStringLiteral("vm"), QStringLiteral("rtmp://a/b c"), 0);
        const QList<HttpFakeRequest> requests = sent();
        QCOMPARE(column(requests, "subopt"), (QStringList{QStringLiteral("buffernull"), QStringLiteral("bufferplay")}));
        for (const HttpFakeRequest &request : requests) {
            QCOMPARE(queryValue(request, "buffer_url"), QStringLiteral("rtmp://a/b c"));
            // The decoded value alone would not show how the URL travelled. The raw query must
            // have the colon and slashes escaped and the space as %20, not as a plus sign.
            QVERIFY(request.rawQuery.contains(QStringLiteral("&buffer_url=rtmp%3A%2F%2Fa%2Fb%20c")));
            if (queryValue(request, "subopt") == QLatin1String("bufferplay")) {
                QCOMPARE(queryValue(request, "buffertime"), QStringLiteral("1500"));
                QCOMPARE(queryValue(request, "code"), QStringLiteral("1023"));
            }
        }
    }

    void leavingTheClassroomForgetsEveryHolder()
    {
        reportPlayState(QStringLiteral("start"), QStringLiteral("agora"), QStringLiteral("s1"), 0);
        // Keeping this pointer holds the old holder in memory after the registry lets go of it. A
        // new holder therefore cannot get the same address, which the last comparison of this test
        // depends on.
        QSharedPointer<PlayStateHolder> held = m_registry->playHolder(QStringLiteral("agora"), QStringLiteral("s1"));
        QVERIFY(held->isPlaying());
        m_registry->clearHolders();
        // A fresh holder in its start state, and the rate filter forgot the key.
        reportPlayState(QStringLiteral("start"), QStringLiteral("agora"), QStringLiteral("s1"), 0);
        QCOMPARE(column(sent(), "code"), (QStringList{QStringLiteral("1026"), QStringLiteral("1026")}));
        QVERIFY(m_registry->playHolder(QStringLiteral("agora"), QStringLiteral("s1")) != held);
    }

    void publishReports()
    {
        QSharedPointer<PublishStateHolder> holder =
            m_registry->publishHolder(QStringLiteral("agora"), QStringLiteral("p1"));
        // Nothing is being published yet, so this stop sends no request; the one stoppublish
        // expected below belongs to the later call.
        holder->stopPublish();
        holder->startPublish();
        later();
        holder->startPublish();
        holder->onPublishError(5);
        // The error did not end the publish, so this stop is still reported.
        holder->stopPublish();
        const QList<HttpFakeRequest> requests = sent();
        QCOMPARE(column(requests, "code"),
                 (QStringList{QStringLiteral("1018"), QStringLiteral("1020"), QStringLiteral("1029")}));
        QCOMPARE(column(requests, "extra"),
                 (QStringList{QStringLiteral("publish-error-5-p1"), QStringLiteral("startpublish-p1"),
                              QStringLiteral("stoppublish-p1")}));

        // The SDK's publish-started events: four pass, the fifth is frozen.
        for (int i = 0; i < 5; ++i) {
            later();
            // Unlike startPublish, this is not held back by the publish state: the holder was
            // stopped above and the same call still reports four times. Only the filter ends the
            // series.
            holder->onStartPublish();
        }
        const QList<HttpFakeRequest> started = sent();
        QCOMPARE(started.size(), 4);
        QCOMPARE(queryValue(started.first(), "opt"), QStringLiteral("av_event"));
        QCOMPARE(queryValue(started.first(), "subopt"), QStringLiteral("on_publish_start"));
        QCOMPARE(queryValue(started.first(), "code"), QStringLiteral("1019"));
    }

    void sdkConnectionEvents()
    {
        StreamEventReporter reporter;
        for (int i = 0; i < 5; ++i) {
            later();
            reporter.onDisconnect();
        }
        later();
        // Passes one second after the fifth disconnect was refused, so reconnects are not caught
        // in the disconnects' freeze. It is sent as av_join_ret with the extra "rejoin".
        reporter.onReconnect();
        reporter.onDeviceError(QStringLiteral("1501"), QStringLiteral("camera busy"));
        const QList<HttpFakeRequest> requests = sent();
        QCOMPARE(column(requests, "opt"), (QStringList{QStringLiteral("av_disconnect"), QStringLiteral("av_disconnect"),
                                                       QStringLiteral("av_disconnect"), QStringLiteral("av_disconnect"),
                                                       QStringLiteral("av_join_ret"), QStringLiteral("error")}));
        for (const HttpFakeRequest &request : requests) {
            // The reporter names no service: the events send the one in use, a
            // media error sends exactly the none it is given.
            const bool mediaError = queryValue(request, "opt") == QLatin1String("error");
            QCOMPARE(queryValue(request, "sdk_type"), mediaError ? QString() : QStringLiteral("agora"));
            if (mediaError) {
                // A device error sends its code under "origcode", while a play error uses
                // "orig_code"; the two keys are not interchangeable.
                QCOMPARE(queryValue(request, "origcode"), QStringLiteral("1501"));
                QCOMPARE(queryValue(request, "extra"), QStringLiteral("camera busy"));
            }
            if (queryValue(request, "opt") == QLatin1String("av_join_ret")) {
                QCOMPARE(queryValue(request, "extra"), QStringLiteral("rejoin"));
                QCOMPARE(queryValue(request, "status"), QStringLiteral("0"));
            }
        }
    }
};

// The test class is declared in this .cpp file, so its moc output has to be included here, after
// the class.
QTEST_MAIN(TestStreamStateReports)
#include "tst_streamstatereports.moc"
