/*
 * Tests the processor and memory figures at two levels. The calculation between two snapshots is
 * checked on fixture files alone. The sampler is checked while it runs on the global thread pool
 * and reads a temporary /proc that the test rewrites under it. Because the proc root and the pool
 * are shared by the whole process, each test stops its sampler and waits for the pool to go idle
 * before the next one begins.
 */
#include "foundation/cpurate.h"
#include "platform/os/kernelfs.h"
#include "platform/os/systemfacts.h"
#include "tests/platform/kernelfixtures.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace {

platform::os::SystemTimes timesOf(const QString &name)
{
    platform::os::SystemTimes times;
    platform::os::parseSystemTimes(readFixture(name), times);
    return times;
}

// Replaces a file in one step, so the sampler never reads half of it.
bool replaceFile(const QString &path, const QByteArray &content)
{
    // QSaveFile writes to a temporary file and renames it on commit. If an earlier step fails, the
    // old content stays.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

// A /proc of its own that the test rewrites while a sampler reads it.
class ProcTree
{
public:
    // The folder and both files exist before the root is switched, so a sampler finds complete
    // figures from its first read.
    ProcTree()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("self"));
        setStat(QStringLiteral("cpu/start.stat"));
        setResidentKb(204800);
        platform::os::setProcRoot(m_dir.path());
    }
    // An empty root ends the redirection. Declare the tree before the sampler, so that the sampler
    // is destroyed first.
    ~ProcTree() { platform::os::setProcRoot(QString()); }

    bool setStat(const QString &fixtureName)
    {
        return replaceFile(m_dir.filePath(QStringLiteral("stat")), readFixture(fixtureName));
    }
    bool setResidentKb(int kb)
    {
        return replaceFile(m_dir.filePath(QStringLiteral("self/status")),
                           QStringLiteral("Name:\tLumora\nVmRSS:\t%1 kB\n").arg(kb).toUtf8());
    }

private:
    QTemporaryDir m_dir;
};

// Waits for the whole global pool, so true means no sampler is running there any more.
bool poolIdleWithin(int ms)
{
    return QThreadPool::globalInstance()->waitForDone(ms);
}

} // namespace

class TestCpuRate : public QObject
{
    Q_OBJECT

private slots:
    void usageOverOneInterval_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("percent");
        QTest::newRow("fully idle") << "cpu/idle.stat" << 0;
        QTest::newRow("fully busy") << "cpu/busy.stat" << 100;
        // 1 of 400 ticks is 0.25 percent; it shows as 1, so slight activity never looks like none.
        QTest::newRow("one busy tick in 400 rounds up") << "cpu/slight.stat" << 1;
        QTest::newRow("user, nice, system, irq, softirq, iowait") << "cpu/mixed.stat" << 53;
        // Start and end are the same snapshot; -1 keeps "nothing measured" apart from an idle 0.
        QTest::newRow("no time passed") << "cpu/start.stat" << -1;
    }

    void usageOverOneInterval()
    {
        QFETCH(QString, end);
        QTEST(cpuUsageBetween(timesOf(QStringLiteral("cpu/start.stat")), timesOf(end)), "percent");
    }

    void countersGoingBackMeasureNothing()
    {
        QCOMPARE(cpuUsageBetween(timesOf(QStringLiteral("cpu/busy.stat")), timesOf(QStringLiteral("cpu/idle.stat"))),
                 -1);
    }

    void samplerFollowsTheProcFigures()
    {
        ProcTree proc;
        CpuRate sampler(20);
        QCOMPARE(sampler.cpuUsage(), 0);
        QCOMPARE(sampler.memoryUsage(), 0);
        QVERIFY(sampler.start());
        // The memory figure also serves as a signal: once it changes, a sample has been taken.
        QTRY_COMPARE_WITH_TIMEOUT(sampler.memoryUsage(), 200, 10000); // 204800 kB
        QCOMPARE(sampler.cpuUsage(), 0);                              // unchanged times measure nothing

        QVERIFY(proc.setStat(QStringLiteral("cpu/mixed.stat")));
        QTRY_COMPARE_WITH_TIMEOUT(sampler.cpuUsage(), 53, 10000);
        // 1048575 / 1024 is just under 1024, so rounding to nearest would give 1024.
        QVERIFY(proc.setResidentKb(1048575));
        QTRY_COMPARE_WITH_TIMEOUT(sampler.memoryUsage(), 1023, 10000); // rounded down

        // Unreadable times, then times that went back, leave the figure as it was.
        QVERIFY(QFile::remove(QDir(platform::os::procRoot()).filePath(QStringLiteral("stat"))));
        // 4096 kB shows as 4, which proves the sampler was still reading after the times vanished.
        QVERIFY(proc.setResidentKb(4096));
        QVERIFY(proc.setStat(QStringLiteral("cpu/start.stat")));
        QTRY_COMPARE_WITH_TIMEOUT(sampler.memoryUsage(), 4, 10000);
        QCOMPARE(sampler.cpuUsage(), 53);

        sampler.stop();
        QVERIFY(poolIdleWithin(5000));
    }

    void stopEndsAWaitAtOnce()
    {
        ProcTree proc;
        CpuRate sampler; // four-second interval
        sampler.start();
        sampler.stop();
        // One second is well below the four-second interval, so this passes only if stop()
        // interrupts the wait.
        QVERIFY(poolIdleWithin(1000));
        QCOMPARE(sampler.cpuUsage(), 0);
        sampler.stop(); // a second stop does nothing

        sampler.start(); // no restart after a stop
        // With no time allowed, the pool must already be idle; a restarted sampler would occupy
        // it.
        QVERIFY(poolIdleWithin(0));
    }

    void stopBeforeStartDoesNothing()
    {
        ProcTree proc;
        CpuRate sampler(20);
        sampler.stop();
        sampler.start();
        // Unlike a stop after a start, an early stop leaves the sampler usable, and the figure
        // proves it runs.
        QTRY_COMPARE_WITH_TIMEOUT(sampler.memoryUsage(), 200, 10000);
        sampler.stop();
        QVERIFY(poolIdleWithin(5000));
    }

    // Kept last: it stops the shared instance, and a stopped sampler does not start again.
    void processWideSamplerStartsOnFirstRead()
    {
        QCOMPARE(cpuUsagePercent(), 0); // the first interval has not ended yet
        QCOMPARE(processMemoryUsage(), 0);
        CpuRate::instance()->stop();
        QVERIFY(poolIdleWithin(1000));
    }
};

QTEST_GUILESS_MAIN(TestCpuRate)
#include "tst_cpurate.moc"
