/*
 * Judges network quality over short evaluation periods and compares the level carried by the first
 * signal of a period. Samples arrive on two paths: delays are handed straight to the policy, while
 * upstream loss is published by a service and travels through the stream signal hub. Periods end
 * only while the event loop runs, so a test feeds its samples after start and then waits on a
 * signal spy. Service, session and message cache are shared through static accessors, which is why
 * cleanup takes them down after each test.
 */
#include "clientcontextscope.h"
#include "recordingstreamcontext.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "stream/defaultnetworkqualitypolicy.h"
#include "stream/defaultstreamsession.h"
#include "stream/streamcontextsignal.h"
#include "model/streammessagecache.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A running service whose own publications report upstream statistics.
class PublishingContext : public RecordingStreamContext
{
    Q_OBJECT

public:
    // Stores the statistics before announcing them, so a listener that looks them up on the signal
    // already finds the new value.
    void publishQos(const QString &url, const QString &json)
    {
        keepOwnUpQos(url, json);
        emit StreamContextSignal::instance()->signal_streamQosUpdated(url, json);
    }
};

const QString OwnUrl = QStringLiteral("rtmp://host/live/u1");

// The loss rate goes in without quotes and is a JSON number, whereas the quality grade is a
// string. Both placeholders are filled by one arg call, so a percent sign inside the url is not
// taken for a placeholder.
QString qualityMessage(const QString &url, int lostRate)
{
    return QStringLiteral("{\"api\":\"updateStreamQuality\",\"streamUrl\":\"%1\",\"quality\":\"3\","
                          "\"qos\":{\"upFps\":15,\"upLostRate\":%2},\"version\":\"1.0\"}")
        .arg(url, QString::number(lostRate));
}

// The actor stays p1 for any url, so two streams added this way differ only in their address.
QString addStreamMessage(const QString &url)
{
    return QStringLiteral("{\"api\":\"addStream\",\"actorId\":\"p1\",\"actorName\":\"P\",\"actorType\":"
                          "\"student\",\"streamUrl\":\"%1\",\"streamType\":\"3\",\"playMode\":\"1\"}")
        .arg(url);
}

} // namespace

class TestNetworkQualityPolicy : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_context;

    // Runs one evaluation period with the given delays; the level it emits.
    static int judge(const QList<int> &delays)
    {
        DefaultNetworkQualityPolicy policy;
        policy.setEvaluationIntervalMs(10);
        QSignalSpy updated(&policy, &NetworkQualityPolicy::signal_qualityUpdated);
        // Start has to come before the samples, because a stopped policy drops them.
        policy.start();
        for (int delay : delays) {
            // The loop does not return to the event loop, so the period cannot end between two
            // samples and all of them are judged together.
            policy.countDelaySample(delay);
        }
        if (!updated.wait()) {
            // No data row expects -1, so a signal that does not arrive within the spy's default
            // wait fails the comparison.
            return -1;
        }
        return updated.first().first().toInt();
    }

private slots:
    // The signal spy stores arguments as variants and can do so only for registered types.
    void initTestCase() { qRegisterMetaType<NetworkQuality>("NetworkQuality"); }

    // Runs before each data row as well as each plain test, so the rows do not share a client
    // context.
    void init()
    {
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
    }

    void cleanup()
    {
        // Runs after failed tests too. The initialized flag is dropped first, so the service no
        // longer counts as running while it is destroyed, and the client context goes last because
        // it was created first.
        StreamContext::setInitialized(false);
        StreamContext::destroyAll();
        StreamMessageCache::instance()->clear();
        m_context.reset();
    }

    // The running service with its own publication known.
    PublishingContext *startService()
    {
        // The flag is set last, when both service and session are in place. The caller only
        // borrows the returned pointer and must not delete it; cleanup ends the service.
        auto *service = new PublishingContext;
        StreamContext::setCurrent(service);
        StreamSession::setCurrent(new DefaultStreamSession);
        StreamContext::setInitialized(true);
        return service;
    }

    void levelOfAPeriod_data()
    {
        QTest::addColumn<QList<int>>("delays");
        QTest::addColumn<int>("level");
        // A period without samples still emits, with level 0.
        QTest::newRow("no samples") << QList<int>() << 0;
        // This row and the next differ in one sample. 1501 is over the default delay limit of 1500
        // and 1500 itself is not, so 4 of 10 bad samples give level 3 while 3 of 10 give 0.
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
        // The fourth rate sits exactly on the limit and is not bad. That leaves 3 of 10, which is
        // 30 % and not more than 30 %.
        QTest::newRow("3 of 10 bad") << QList<int>{21, 50, 90, 20, 0, 0, 0, 0, 0, 0} << 0;
        // There is no minimum number of samples: a single bad one makes 100 %.
        QTest::newRow("1 of 1 bad") << QList<int>{100} << 3;
        QTest::newRow("all at the limit") << QList<int>{20, 20, 20} << 0;
    }

    void levelOfLostRates()
    {
        QFETCH(QList<int>, lostRates);
        QFETCH(int, level);
        PublishingContext *service = startService();
        DefaultNetworkQualityPolicy policy;
        policy.setEvaluationIntervalMs(50);
        QSignalSpy updated(&policy, &NetworkQualityPolicy::signal_qualityUpdated);
        policy.start();
        for (int rate : lostRates) {
            // The frame rate is 0 in all samples, yet some rows expect level 0, so a zero frame
            // rate must not count as bad here.
            service->publishQos(OwnUrl, QStringLiteral("{\"upFps\":0,\"upLostRate\":%1}").arg(rate));
        }
        QVERIFY(updated.wait());
        QCOMPARE(updated.first().first().toInt(), level);
        // The next period starts from nothing.
        updated.clear();
        QVERIFY(updated.wait());
        QCOMPARE(updated.first().first().toInt(), 0);
    }

    // After stop the hub's samples no longer count.
    void lostRatesIgnoredAfterStop()
    {
        PublishingContext *service = startService();
        DefaultNetworkQualityPolicy policy;
        policy.setEvaluationIntervalMs(50);
        QSignalSpy updated(&policy, &NetworkQualityPolicy::signal_qualityUpdated);
        policy.start();
        policy.stop();
        // If this sample were counted, it would be 1 of 1 bad and the level would be 3. The
        // restart that follows is needed to get a signal at all.
        service->publishQos(OwnUrl, QStringLiteral("{\"upLostRate\":99}"));
        policy.start();
        QVERIFY(updated.wait());
        QCOMPARE(updated.first().first().toInt(), 0);
    }

    // A peer's quality reports stay with the peer's tile: they never judge
    // this client's network, naming this client's own address included, and
    // only streams of the class are kept, however many addresses are named.
    void peersReportsDoNotJudgeTheLocalNetwork()
    {
        PublishingContext *service = startService();
        // Seeds the client's own statistics with no loss. The policy does not exist yet, so this
        // is not a sample; it is the value that a peer's report must not overwrite.
        service->publishQos(OwnUrl, QStringLiteral("{\"upFps\":15,\"upLostRate\":0}"));
        StreamSession *session = StreamSession::current();
        const QString peerUrl = QStringLiteral("rtmp://host/live/p1");
        // The stream has to be in the class first, since reports about unknown addresses are
        // dropped.
        session->onMessage(addStreamMessage(peerUrl));

        DefaultNetworkQualityPolicy policy;
        policy.setEvaluationIntervalMs(200);
        QSignalSpy updated(&policy, &NetworkQualityPolicy::signal_qualityUpdated);
        QSignalSpy tiles(StreamContextSignal::instance(), &StreamContextSignal::signal_remoteStreamQualityChanged);
        policy.start();
        // The middle report names the client's own address with 80 % loss. It must raise no tile
        // signal, count as no sample and leave the stored statistics at 0.
        for (const QString &url : {peerUrl, OwnUrl, peerUrl}) {
            session->onMessage(qualityMessage(url, 80));
        }
        QCOMPARE(tiles.count(), 2); // the peer's own stream, twice
        QCOMPARE(tiles.constFirst().constFirst().toString(), peerUrl);
        QVERIFY(updated.wait());
        QCOMPARE(updated.constFirst().constFirst().toInt(), 0);
        QCOMPARE(service->upQosByStream().value(OwnUrl), QStringLiteral("{\"upFps\":15,\"upLostRate\":0}"));

        // Twenty thousand invented addresses leave the maps at the class's size.
        for (int i = 0; i < 20000; ++i) {
            // None of the addresses x0 to x19999 was added to the class, so none may leave an
            // entry behind.
            session->onMessage(qualityMessage(QStringLiteral("x%1").arg(i), 80));
        }
        QCOMPARE(QStringList(service->remoteQualities().keys()), QStringList{peerUrl});
        // One entry for the client's own stream and one for the peer's.
        QCOMPARE(service->upQosByStream().size(), 2);

        // A stream that left the class takes its entries with it.
        const QString otherUrl = QStringLiteral("rtmp://host/live/p2");
        session->onMessage(addStreamMessage(otherUrl));
        session->onMessage(QStringLiteral("{\"api\":\"removeStream\",\"streamUrl\":\"%1\"}").arg(peerUrl));
        // Gives the maps an entry that has to stay, so the checks tell removing one stream from
        // emptying everything.
        session->onMessage(qualityMessage(otherUrl, 5));
        QCOMPARE(QStringList(service->remoteQualities().keys()), QStringList{otherUrl});
        // The comparison depends on order: the address ending in p2 sorts before the one ending in
        // u1.
        QCOMPARE(QStringList(service->upQosByStream().keys()), (QStringList{otherUrl, OwnUrl}));

        // The client's own bad upstream still counts.
        updated.clear();
        // Three bad samples out of three give level 3, which shows that the flood of peer messages
        // did not cut off the client's own path.
        for (int i = 0; i < 3; ++i) {
            service->publishQos(OwnUrl, QStringLiteral("{\"upFps\":15,\"upLostRate\":80}"));
        }
        QVERIFY(updated.wait());
        QCOMPARE(updated.constFirst().constFirst().toInt(), 3);
        policy.stop();
    }

    // Online changes go to the classroom whether the policy runs or not.
    void onlineChangeReachesClassroom()
    {
        DefaultNetworkQualityPolicy policy;
        QSignalSpy changed(NotificationCenter::instance(), &NotificationCenter::signal_networkStateChanged);
        // Sent before start, the second change after it. The spy must hold both, in this order.
        policy.onNetworkStateChanged(false);
        policy.start();
        policy.onNetworkStateChanged(true);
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
        // Ten delays of 5000 would give level 3 if the stopped policy had kept them.
        for (int i = 0; i < 10; ++i) {
            policy.countDelaySample(5000);
        }
        policy.start();
        QVERIFY(updated.wait());
        QCOMPARE(updated.first().first().toInt(), 0);
        policy.countDelaySample(5000);
        policy.stop(); // clears the period
        QVERIFY(!policy.isRunning());
        policy.start();
        // Safe after start because no event is processed in between, so only signals from before
        // the stop are discarded.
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
        // Text that is not a number ends at the lower limit of 50, not at the default of 1500.
        QTest::newRow("badDelay not a number") << "badDelay"
                                               << "slow" << 50.0;
        QTest::newRow("badLostRate zero") << "badLostRate"
                                          << "0" << 1.0;
        QTest::newRow("badFpsRatio above one") << "badFpsRatio"
                                               << "1.5" << 1.0;
        // Lies within the limits and passes unchanged, unlike the other ratios, which are capped
        // at 1.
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
        // Must precede loadThresholds, which is what brings the configured text into the policy.
        // The policy is not started here, so the test loads by hand.
        ClientContext::instance()->setConfigParam(key, text);
        DefaultNetworkQualityPolicy policy;
        policy.loadThresholds();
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
