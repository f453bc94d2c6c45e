#include "tempappdir.h"

#include "foundation/cpurate.h"
#include "platform/os/kernelfs.h"

#include <QSaveFile>
#include <QTest>
#include <QThreadPool>

#include <unistd.h>

// The sampler reads the processor times and the process's memory from the
// kernel's files; a fixture tree stands for them.
class TestCpuRate : public QObject
{
    Q_OBJECT

private:
    TempAppDir m_proc;

    // Replaced whole, as the kernel's file never shows half a line.
    void writeStat(quint64 user, quint64 system, quint64 idle)
    {
        QSaveFile file(m_proc.filePath(QStringLiteral("stat")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("cpu  %1 0 %2 %3 0 0 0 0 0 0\ncpu0 1 0 1 1 0 0 0 0 0 0\n")
                       .arg(user)
                       .arg(system)
                       .arg(idle)
                       .toLatin1());
        QVERIFY(file.commit());
    }

private slots:
    void initTestCase()
    {
        platform::os::setProcRoot(m_proc.path());
        writeStat(100, 50, 1000);
        const qint64 pages = (100ll << 20) / sysconf(_SC_PAGESIZE); // 100 MB resident
        QVERIFY(m_proc.writeFile(QStringLiteral("self/statm"),
                                 QByteArray::number(pages * 3) + ' ' + QByteArray::number(pages) + " 10 10 0 10 0\n"));
    }

    void cleanupTestCase()
    {
        CpuRate::instance()->stop();
        platform::os::setProcRoot(QString());
    }

    void figuresOfEachInterval()
    {
        CpuRate *rate = CpuRate::instance();
        rate->stop(); // before any start: nothing, and sampling still starts later
        rate->setIntervalMs(20);
        QCOMPARE(cpuUsagePercent(), 0); // nothing measured yet
        QCOMPARE(processMemoryUsage(), 0);
        QTRY_COMPARE(processMemoryUsage(), 100);

        // Half of the next interval busy: 50 percent; unchanged times give no new figure.
        writeStat(150, 100, 1100);
        QTRY_COMPARE(cpuUsagePercent(), 50);
        // A sliver of busy time rounds up to one percent.
        writeStat(151, 100, 1400);
        QTRY_COMPARE(cpuUsagePercent(), 1);
        writeStat(151, 100, 1500);
        QTRY_COMPARE(cpuUsagePercent(), 0);
    }

    void stopEndsTheLoopForGood()
    {
        CpuRate *rate = CpuRate::instance();
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 1);
        rate->stop();
        rate->stop();
        QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        QVERIFY(rate->start());
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        writeStat(500, 100, 1500);
        QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        QCOMPARE(cpuUsagePercent(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCpuRate)
#include "tst_cpurate.moc"
