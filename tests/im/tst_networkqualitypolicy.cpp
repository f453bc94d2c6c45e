/*
 * Turns delay samples and upstream loss reports into one quality level per evaluation period and
 * checks that level, along with the forwarding of online changes and the limits put on configured
 * thresholds. Samples enter by direct calls or as JSON text through the stream hub, and the level
 * comes out of signal_qualityUpdated into a QSignalSpy. Samples count only between start and stop,
 * so each period test starts the policy, feeds it without returning to the event loop, and then
 * waits. A client context is made before every test and dropped after it, so configuration set by
 * one row does not reach the next.
 */
#include "clientcontextscope.h"

#include "app/clientcontext.h"
#include "classboard/notificationcenter.h"
#include "im/defaultnetworkqualitypolicy.h"
#include "stream/streamcontextsignal.h"

#include <QSignalSpy>
#include <QTest>

class TestNetworkQualityPolicy : public QObject
{
    Q_OBJECT

private:
    // Qt Test calls init and cleanup around every data row too, so this is rebuilt per row.
    // thresholdsAreLimited depends on that: its badLostRate rows expect badDelay to be back at
    // 1500 after the badDelay rows changed it.
    std::unique_ptr<ClientContextScope> m_context;

    // Runs one evaluation period with the given delays; the level it emits.
    static int judge(const QList<int> &delays)
    {
        DefaultNetworkQualityPolicy policy;
        policy.setEvaluationIntervalMs(10);
        QSignalSpy updated(&policy, &NetworkQualityPolicy::signal_qualityUpdated);
        policy.start();
        for (int delay : delays) {
            policy.countDelaySample(delay);
        }
        // A policy that stays silent until the spy's timeout gives -1, a level no row expects. It
        // therefore fails the comparison instead of passing for level 0.
        if (!updated.wait()) {
            return -1;
        }
        return updated.first().first().toInt();
    }

private slots:
    // The spy can store the signal's argument only if its type is known to the meta-type system
    // under the name the signal uses.
    void initTestCase() { qRegisterMetaType<NetworkQuality>("NetworkQuality"); }

    void init()
    {
        m_context = std::make_unique<ClientContextScope>();
        // A failed check here makes Qt Test skip the test function, so no policy runs on a context
        // that is not ready.
        QVERIFY(m_context->isReady());
    }

    void cleanup() { m_context.reset(); }

    void levelOfAPeriod_data()
    {
        QTest::addColumn<QList<int>>("delays");
        QTest::addColumn<int>("level");
        QTest::newRow("no samples") << QList<int>() << 0;
        // The two rows differ in one sample at the edge of the default bad delay, 1500. 1501 is
        // bad, so 4 of 10 or 40 % exceeds the 30 % limit and gives 3; 1500 itself is still good,
        // and 3 of 10 is exactly 30 %, which does not exceed it.
        QTest::newRow("4 of 10 bad") << QList<int>{2000, 2000, 2000, 1501, 10, 10, 10, 10, 10, 10} << 3;
        QTest::newRow("3 of 10 bad") << QList<int>{2000, 2000, 2000, 1500, 10, 10, 10, 10, 10, 10} << 0;
    }

    void levelOfAPeriod()
    {
        QFETCH(QList<int>, delays);
        QFETCH(int, level);
        QCOMPARE(judge(delays), level);
    }

    // Upstream loss reaches the policy through the stream hub; a rate above
    // "badLostRate" (20) is bad, and more than 30 % bad samples make grade 3.
    void levelOfLostRates_data()
    {
        QTest::addColumn<QList<int>>("lostRates");
        QTest::addColumn<int>("level");
        QTest::newRow("4 of 10 bad") << QList<int>{21, 50, 90, 21, 0, 0, 0, 0, 0, 0} << 3;
        QTest::newRow("3 of 10 bad") << QList<int>{21, 50, 90, 20, 0, 0, 0, 0, 0, 0} << 0;
        // No minimum number of samples applies: one bad report out of one is 100 %.
        QTest::newRow("1 of 1 bad") << QList<int>{100} << 3;
        QTest::newRow("all at the limit") << QList<int>{20, 20, 20} << 0;
    }

    void levelOfLostRates()
    {
        QFETCH(QList<int>, lostRates);
        QFETCH(int, level);
        DefaultNetworkQualityPolicy policy;
        policy.setEvaluationIntervalMs(50);
        QSignalSpy updated(&policy, &NetworkQualityPolicy::signal_qualityUpdated);
        policy.start();
        for (int rate : lostRates) {
            // The report is JSON text, as the hub carries it. upFps is 0 in every row, including
            // those that expect level 0, so a zero frame rate does not by itself make these
            // periods bad.
            emit StreamContextSignal::instance()->signal_streamQosUpdated(
                QStringLiteral("rtmp://host/live/u1"), QStringLiteral("{\"upFps\":0,\"upLostRate\":%1}").arg(rate));
        }
        QVERIFY(updated.wait());
        QCOMPARE(updated.first().first().toInt(), level);
        // The next period starts from nothing.
        updated.clear();
        // Nothing is fed in the second period, so a 0 after a 3 shows that the old samples were
        // dropped. It also shows that a period without samples still emits, and that the policy
        // goes on without a new start.
        QVERIFY(updated.wait());
        QCOMPARE(updated.first().first().toInt(), 0);
    }

    // After stop the hub's samples no longer count.
    void lostRatesIgnoredAfterStop()
    {
        DefaultNetworkQualityPolicy policy;
        policy.setEvaluationIntervalMs(50);
        QSignalSpy updated(&policy, &NetworkQualityPolicy::signal_qualityUpdated);
        policy.start();
        policy.stop();
        // 99 is far above the limit of 20 and would be one bad sample of one, level 3, if it were
        // counted now or kept for the next start.
        emit StreamContextSignal::instance()->signal_streamQosUpdated(QStringLiteral("u"),
                                                                      QStringLiteral("{\"upLostRate\":99}"));
        policy.start();
        QVERIFY(updated.wait());
        QCOMPARE(updated.first().first().toInt(), 0);
    }

    // Online changes go to the classroom whether the policy runs or not.
    void onlineChangeReachesClassroom()
    {
        DefaultNetworkQualityPolicy policy;
        QSignalSpy changed(NotificationCenter::instance(), &NotificationCenter::signal_networkStateChanged);
        policy.onNetworkStateChanged(false);
        policy.start();
        policy.onNetworkStateChanged(true);
        // No event loop runs between the calls and this count, so both changes must have been
        // passed on synchronously, the first while stopped and the second while running.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).first().toBool(), false);
        QCOMPARE(changed.at(1).first().toBool(), true);
        policy.stop();
    }

    void samplesCountOnlyWhileRunning()
    {
        DefaultNetworkQualityPolicy policy;
        policy.setEvaluationIntervalMs(10);
        QSignalSpy updated(&policy, &NetworkQualityPolicy::signal_qualityUpdated);
        for (int i = 0; i < 10; ++i) {
            policy.countDelaySample(5000);
        }
        policy.start();
        QVERIFY(updated.wait());
        QCOMPARE(updated.first().first().toInt(), 0);
        // Taken while running, this one sample would make the period 100 % bad; the stop that
        // follows has to discard it.
        policy.countDelaySample(5000);
        policy.stop(); // clears the period
        QVERIFY(!policy.isRunning());
        policy.start();
        // Drops the levels of the first run, so that first() below belongs to the period after the
        // restart.
        updated.clear();
        QVERIFY(updated.wait());
        QCOMPARE(updated.first().first().toInt(), 0);
    }

    void thresholdsAreLimited_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("badDelay below") << "badDelay"
                                        << "20" << 50.0;
        QTest::newRow("badDelay above") << "badDelay"
                                        << "9000" << 5000.0;
        // Text that is no number ends at the lower bound of 50, not at the default of 1500.
        QTest::newRow("badDelay not a number") << "badDelay"
                                               << "slow" << 50.0;
        QTest::newRow("badLostRate zero") << "badLostRate"
                                          << "0" << 1.0;
        QTest::newRow("badFpsRatio above one") << "badFpsRatio"
                                               << "1.5" << 1.0;
        QTest::newRow("badDelayRatio") << "badDelayRatio"
                                       << "0.5" << 0.5;
        QTest::newRow("badLostRateRatio above one") << "badLostRateRatio"
                                                    << "3" << 1.0;
    }

    void thresholdsAreLimited()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(double, expected);
        ClientContext::instance()->setConfigParam(key, text);
        DefaultNetworkQualityPolicy policy;
        // The configured text has to be set before this call, which reads it into the policy.
        policy.loadThresholds();
        // Pairs each config key with its getter so that one test body serves every row. An unknown
        // key would yield 0.0, which no row expects.
        const QMap<QString, double> values{{QStringLiteral("badDelay"), policy.badDelay()},
                                           {QStringLiteral("badLostRate"), policy.badLostRate()},
                                           {QStringLiteral("badFpsRatio"), policy.badFpsRatio()},
                                           {QStringLiteral("badDelayRatio"), policy.badDelayRatio()},
                                           {QStringLiteral("badLostRateRatio"), policy.badLostRateRatio()}};
        QCOMPARE(values.value(key), expected);
        // Empty values leave the defaults.
        QCOMPARE(policy.badDelay() == 1500, key != QLatin1String("badDelay"));
    }
};

QTEST_GUILESS_MAIN(TestNetworkQualityPolicy)
#include "tst_networkqualitypolicy.moc"
