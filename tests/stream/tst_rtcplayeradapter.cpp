/*
 * Plays streams through the rtc player adapter and judges it mostly by the play-state reports that
 * arrive at a fake report server. Status changes come from the library's thread and reports arrive
 * over the network, so the tests poll while the event loop runs. Polling gathers the reports seen
 * so far into one list, which later checks search without waiting. The service scope is local to
 * each test, so its players are gone before cleanup counts them.
 */
#include "reportserverfixture.h"
#include "rtcservicescope.h"

#include "report/streamstateregistry.h"
#include "stream/rtc/rtcplayeradapter.h"

#include <QSignalSpy>
#include <QtTest>

namespace Test = VedraMediaSdk::Test;

// The rtc player through the stand-in's cloud, seen in the play-state
// reports that reach the report server.
class TestRtcPlayerAdapter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_reports;
    QStringList m_extras; // "extra" of every report so far

    // Taken requests are gone from the server, so their text is kept in the list; otherwise a
    // report read while waiting for another would be lost.
    void collect()
    {
        for (const HttpFakeRequest &request : m_reports->takeRequests()) {
            m_extras << queryValue(request, QStringLiteral("extra"));
        }
    }

    // Gathers before it looks, which makes it fit for repeated polling.
    bool reported(const QString &extra)
    {
        collect();
        return m_extras.contains(extra);
    }

private slots:
    void init()
    {
        m_reports = std::make_unique<ReportServerFixture>();
        QVERIFY(m_reports->isReady());
        // The registry is shared by the whole process, so holders left by an earlier test have to
        // go.
        StreamStateRegistry::instance()->clearHolders();
        m_extras.clear();
    }

    void cleanup()
    {
        m_reports.reset();
        QCOMPARE(Test::livePlayers(), 0);
    }

    void aPlayIsReportedFromStartToEnd()
    {
        RtcServiceScope scope;
        Test::publishRemote("s_1", 320, 240, 15, 300);
        auto *player = static_cast<RtcPlayerAdapter *>(StreamContext::createPlayerAdapter());
        int errors = 0; // the signals come from the library's thread
        int statuses = 0;
        // Both lambdas run on this object's thread, so the plain counters are not touched by the
        // library's thread.
        QObject receiver;
        connect(player, &RtcPlayerAdapter::signal_error, &receiver, [&] { ++errors; });
        connect(player, &RtcPlayerAdapter::signal_statuschanged, &receiver, [&] { ++statuses; });
        player->setStreamUrl(QStringLiteral("s_1"), 3);
        player->playStream();
        // The second call on a playing stream must change nothing; the single play_s_1 report
        // below shows that.
        player->playStream();
        QVERIFY(player->isPlaying());

        // Waits for the last report of the start-up. The other start reports are then expected to
        // be in the list already and are checked without polling.
        QTRY_VERIFY(reported(QStringLiteral("rtc-PlaystatusChange-2010-s_1")));
        QCOMPARE(m_extras.count(QStringLiteral("play_s_1")), 1);
        QVERIFY(m_extras.contains(QStringLiteral("play_success_s_1")));
        QVERIFY(m_extras.contains(QStringLiteral("rtc-PlaystatusChange-2000-s_1")));
        // The data-flowing notice is no error.
        QCOMPARE(errors, 0);

        // A stall, then the publisher goes away.
        Test::injectStall("s_1");
        QTRY_VERIFY(reported(QStringLiteral("rtc-PlaystatusChange-2009-s_1")));
        Test::stopRemote("s_1");
        QTRY_VERIFY(reported(QStringLiteral("rtc-PlaystatusChange-2002-s_1")));

        player->stopStream();
        QTRY_VERIFY(reported(QStringLiteral("stop_play_s_1")));
        QVERIFY(!player->isPlaying());
        // The four status reports above, 2000, 2010, 2009 and 2002, account for the lower bound;
        // further changes are allowed.
        QVERIFY(statuses >= 4);
    }

    void anAddressNobodyPublishesTimesOut()
    {
        RtcServiceScope scope;
        // Has to be set before playing, so that the failure comes within the polling time.
        Test::setPlayTimeout(50);
        auto *player = static_cast<RtcPlayerAdapter *>(StreamContext::createPlayerAdapter());
        QList<int> errors; // emitted on the library's thread, collected here
        QObject receiver;
        connect(player, &RtcPlayerAdapter::signal_error, &receiver, [&](int code) { errors << code; });
        player->setStreamUrl(QStringLiteral("nobody_1"), 3);
        player->playStream();
        // Comparing the whole list also demands that the timeout is signalled just once.
        QTRY_COMPARE(errors, QList<int>{int(VedraMediaSdk::PlayConnectTimeout)});
        QTRY_VERIFY(reported(QStringLiteral("rtc-PlayError-1001-nobody_1")));
    }

    void aNewUrlRestartsAPlayingStreamWithoutANewStart()
    {
        RtcServiceScope scope;
        Test::publishRemote("a_1", 160, 120, 15, 100);
        Test::publishRemote("b_1", 160, 120, 15, 100);
        auto *player = static_cast<RtcPlayerAdapter *>(StreamContext::createPlayerAdapter());
        int statuses = 0; // from the library's thread
        QObject receiver;
        connect(player, &RtcPlayerAdapter::signal_statuschanged, &receiver, [&] { ++statuses; });
        player->setStreamUrl(QStringLiteral("a_1"), 3);
        player->playStream();
        QTRY_VERIFY(statuses >= 1);

        // An empty url is ignored and the current stream stays.
        player->setStreamUrl(QString(), 3);
        QCOMPARE(player->url(), QStringLiteral("a_1"));
        // No second playStream follows: the adapter has to carry on playing with the new address
        // by itself.
        player->setStreamUrl(QStringLiteral("b_1"), 3);
        QCOMPARE(player->url(), QStringLiteral("b_1"));
        QVERIFY(player->isPlaying());
        QTRY_VERIFY(player->readStatistics().receivedCheck > 0);
        // Nothing else in this test fetches the reports, so without this call the check below
        // would pass on an empty list.
        collect();
        QVERIFY(!m_extras.contains(QStringLiteral("play_b_1")));
    }
};

QTEST_MAIN(TestRtcPlayerAdapter)
#include "tst_rtcplayeradapter.moc"
