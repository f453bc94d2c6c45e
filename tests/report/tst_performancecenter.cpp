/*
 * Runs the shared PerformanceCenter on made-up CPU and memory figures and checks its warnings, as
 * signals and as key_tip requests at a fake server. Two kinds of time are at work: checks repeat
 * on real timers every few milliseconds, while the five minutes between warnings pass on the
 * fixture's clock. The centre outlives the single test, so initTestCase() installs the probe once,
 * init() clears warning times and read counters, and cleanup() stops the monitors.
 */
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "im/defaultnetworkqualitypolicy.h"
#include "report/frequencyfilter.h"
#include "report/performancecenter.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

class TestPerformanceCenter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    PerformanceCenter *m_center = nullptr;
    std::atomic<int> m_cpuReads{0};
    std::atomic<int> m_memoryReads{0};
    // The CPU figure the probe returns. The CPU test sets it to 90 and leaves it there, so later
    // tests that start the CPU monitor may raise CPU warnings as well.
    int m_cpu = 0;
    int m_used = 0;

    // Takes all pending requests and keeps the key_tip ones as "code:extra", for example "9:cpu
    // excede 75 percent". Requests of other kinds are lost to later calls. The tips are not
    // sorted, which is enough for callers that expect two equal entries.
    QStringList keyTips()
    {
        QStringList tips;
        for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
            if (queryValue(request, "opt") == QLatin1String("key_tip")) {
                tips << queryValue(request, "code") + QLatin1Char(':') + queryValue(request, "extra");
            }
        }
        return tips;
    }

private slots:
    void initTestCase()
    {
        m_center = PerformanceCenter::instance();
        QCOMPARE(PerformanceCenter::instance(), m_center);
        m_center->initialize(std::make_unique<DefaultNetworkQualityPolicy>());
        // The lambdas capture this test object, so no monitor may still be checking once it is
        // gone.
        PerformanceProbe probe;
        probe.cpuUsagePercent = [this] {
            ++m_cpuReads;
            return m_cpu;
        };
        // Counted apart from the used memory below: this counter shows whether a memory check took
        // place, while m_used is the figure that signal_memoryHigh passes on.
        probe.processMemoryMB = [this] {
            ++m_memoryReads;
            return 512;
        };
        probe.availableMemoryMB = [] { return 4096; };
        probe.usedMemoryMB = [this] { return m_used; };
        m_center->setProbe(probe);
        m_center->setCheckIntervalMs(5);
    }

    void init()
    {
        FrequencyFilter::instance()->reset();
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        // A warning given in the previous test would otherwise silence this one for five minutes
        // of clock time.
        m_center->resetWarningTimes();
        m_cpuReads = 0;
        m_memoryReads = 0;
    }

    // The monitors stop before the fixture goes, since their checks depend on its clock and report
    // to its server. Stopping covers all three names, whichever of them the test started.
    void cleanup()
    {
        m_center->stopMonitor(QStringLiteral("cpu"));
        m_center->stopMonitor(QStringLiteral("memory"));
        m_center->stopMonitor(QStringLiteral("network"));
        m_fixture.reset();
    }

    // A figure under the minimum of 20 is raised to it, and text that is no number ends there too.
    // An empty setting leaves the default of 75 alone.
    void thresholdsFromTheConfiguration_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rate");
        QTest::newRow("below the minimum") << "10" << 20;
        QTest::newRow("not a number") << "busy" << 20;
        QTest::newRow("empty keeps the default") << "" << 75;
        QTest::newRow("a number") << "60" << 60;
    }

    void thresholdsFromTheConfiguration()
    {
        QFETCH(QString, text);
        QFETCH(int, rate);
        // Goes back to the defaults first: the row with the empty text expects 75, though the row
        // before it ended at 20.
        m_center->initialize(std::make_unique<DefaultNetworkQualityPolicy>());
        ClientContext *context = ClientContext::instance();
        context->setConfigParam(QStringLiteral("cpuWarningRate"), text);
        context->setConfigParam(QStringLiteral("memoryWarningLevel1"), QStringLiteral("100"));
        context->setConfigParam(QStringLiteral("memoryWarningLevel2"), QStringLiteral("2000"));
        m_center->loadSettings();
        QCOMPARE(m_center->cpuWarningRate(), rate);
        // The configured 100 is raised to the minimum of 300, while 2000 for the second level is
        // taken as it is.
        QCOMPARE(m_center->memoryWarningLevel1(), 300);
        QCOMPARE(m_center->memoryWarningLevel2(), 2000);
        // Drops the rate of this row, because the CPU test expects the default 75 in its tip.
        m_center->initialize(std::make_unique<DefaultNetworkQualityPolicy>());
    }

    void highCpuIsWarnedOncePerFiveMinutes()
    {
        m_cpu = 90;
        QSignalSpy high(m_center, &PerformanceCenter::signal_cpuHigh);
        m_center->startMonitor(QStringLiteral("cpu"));
        m_center->startMonitor(QStringLiteral("cpu")); // runs once
        // The first check runs inside startMonitor(), so one read is already there without an
        // event loop. A second read would mean that the repeated start had not been ignored.
        QCOMPARE(m_cpuReads.load(), 1);
        QCOMPARE(high.count(), 1);
        QCOMPARE(high.first().first().toInt(), 90);
        QTRY_VERIFY(m_cpuReads >= 5); // checks go on, on the same figure
        QCOMPARE(high.count(), 1);
        // One second short of the five minutes. The next advance of 1000 ms makes it 300000 ms,
        // and the second warning is due.
        m_fixture->clock().advance(299000);
        const int reads = m_cpuReads;
        // Waits for two more reads: the second shows that the check behind the first has run its
        // course, so an early warning would have been seen.
        QTRY_VERIFY(m_cpuReads >= reads + 2);
        QCOMPARE(high.count(), 1);
        m_fixture->clock().advance(1000);
        QTRY_COMPARE(high.count(), 2);
        QCOMPARE(keyTips(),
                 (QStringList{QStringLiteral("9:cpu excede 75 percent"), QStringLiteral("9:cpu excede 75 percent")}));
        m_center->stopMonitor(QStringLiteral("cpu"));
        QVERIFY(!m_center->startedMonitors().contains(QStringLiteral("cpu")));
    }

    // A stop followed at once by a start leaves one chain of checks, not two.
    void aQuickStopAndStartKeepsOneChainOfChecks()
    {
        // Six further checks take one chain about six intervals, 240 ms, and two chains about
        // three, 120 ms. The bar of four intervals, 160 ms, lies between them and leaves room for
        // timers that fire a little early.
        constexpr int interval = 40;
        m_center->setCheckIntervalMs(interval);
        m_center->startMonitor(QStringLiteral("cpu"));
        m_center->stopMonitor(QStringLiteral("cpu"));
        m_center->startMonitor(QStringLiteral("cpu"));
        m_center->stopMonitor(QStringLiteral("cpu"));
        // Read before the last chain starts, so that a stalled machine only lengthens the span.
        QElapsedTimer elapsed;
        elapsed.start();
        m_center->startMonitor(QStringLiteral("cpu"));
        QCOMPARE(m_cpuReads.load(), 3); // each start checks at once
        QTRY_VERIFY(m_cpuReads >= 3 + 6);
        // Two or more chains would run the six checks in three intervals or less.
        QVERIFY2(elapsed.elapsed() >= 4 * interval, qPrintable(QString::number(elapsed.elapsed())));
        // The interval belongs to the shared centre and init() does not set it, so it goes back to
        // the 5 ms other tests count on.
        m_center->setCheckIntervalMs(5);
    }

    void memoryWarnings_data()
    {
        QTest::addColumn<int>("used");
        QTest::addColumn<QString>("tip");
        QTest::newRow("high") << 1700 << "10:memery-usage-is-high";
        QTest::newRow("too high") << 1900 << "11:memery-usage-too-high-must-exit";
    }

    void memoryWarnings()
    {
        QFETCH(int, used);
        QFETCH(QString, tip);
        m_used = used;
        QSignalSpy high(m_center, &PerformanceCenter::signal_memoryHigh);
        m_center->startMonitor(QStringLiteral("memory"));
        QCOMPARE(high.count(), 1);
        QCOMPARE(high.first().first().toInt(), used);
        QCOMPARE(m_memoryReads.load(), 1);
        // The figures are not even read in the five minutes after a warning.
        const int cpuBefore = m_cpuReads;
        m_center->startMonitor(QStringLiteral("cpu"));
        // The CPU monitor serves as a yardstick: with the same interval, five CPU checks mean that
        // the memory monitor has had its turns too.
        QTRY_VERIFY(m_cpuReads >= cpuBefore + 5);
        QCOMPARE(m_memoryReads.load(), 1);
        m_fixture->clock().advance(300000);
        QTRY_COMPARE(high.count(), 2);
        // The filter drops the CPU tips that the yardstick monitor may have sent.
        QCOMPARE(keyTips().filter(QStringLiteral("memery")), (QStringList{tip, tip}));
        m_used = 0;
    }

    void networkQualityIsPassedOn()
    {
        // The centre owns the policy and initialize() replaces it, so the test asks for the
        // current one instead of keeping a pointer.
        auto *policy = qobject_cast<DefaultNetworkQualityPolicy *>(m_center->networkQualityPolicy());
        QVERIFY(policy);
        policy->setEvaluationIntervalMs(20);
        QSignalSpy quality(m_center, &PerformanceCenter::signal_networkQuality);
        m_center->updateNetworkDelay(5000); // not running: not counted
        m_center->startMonitor(QStringLiteral("network"));
        QVERIFY(policy->isRunning());
        // Four of the ten delays are 2000 ms and six are 100 ms, which the policy rates as 3. The
        // 5000 sent before the start must not join them, or five of eleven would be slow.
        for (int i = 0; i < 10; ++i) {
            m_center->updateNetworkDelay(i < 4 ? 2000 : 100);
        }
        QVERIFY(quality.wait());
        QCOMPARE(quality.first().first().toInt(), 3);
        m_center->stopMonitor(QStringLiteral("network"));
        QVERIFY(!policy->isRunning());
    }
};

QTEST_MAIN(TestPerformanceCenter)
#include "tst_performancecenter.moc"
