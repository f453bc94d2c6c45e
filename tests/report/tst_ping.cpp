#include "fakeclock.h"
#include "messagecapture.h"
#include "tempappdir.h"

#include "foundation/fileutils.h"
#include "report/pingchecker.h"
#include "report/pingdataloger.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {

const QString Output = QStringLiteral("PING -c 4 -s 20 -- h\n"
                                      "28 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=0.1 ms\n"
                                      "\n"
                                      "--- ping statistics ---\n"
                                      "4 packets transmitted, 4 received, 0% packet loss\n"
                                      "rtt min/avg/max/mdev = 0.1/0.2/0.3/0.0 ms\n");

QString pingLogPath(const QString &fileName)
{
    QString dataDir;
    ensureAppDataDir(dataDir);
    return dataDir + QStringLiteral("/logs/") + fileName;
}

int pingRuns(const QString &runsFile)
{
    QFile file(runsFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

QString readLog(const QString &fileName)
{
    QFile file(pingLogPath(fileName));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestPing : public QObject
{
    Q_OBJECT

private:
    TempAppDir m_bin;
    QByteArray m_path;

private slots:
    void initTestCase()
    {
        // The fake program goes first in the search path under the ping's name.
        QVERIFY(!m_bin.copyProgram(QStringLiteral(FAKE_PING), PingChecker::programName()).isEmpty());
        m_path = qgetenv("PATH");
        qputenv("PATH", m_bin.path().toLocal8Bit() + ':' + m_path);
        qputenv("FAKE_PING_RUNS", m_bin.filePath(QStringLiteral("runs.txt")).toLocal8Bit());
    }

    void cleanupTestCase() { qputenv("PATH", m_path); }

    void recordsAreFormatted()
    {
        FakeClock clock;
        clock.setDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 15, 2)));
        PingLogerThreadTask task;
        QCOMPARE(task.formatPingRecord(QString()), QString()); // the first-record flag stays
        QCOMPARE(task.formatPingRecord(QStringLiteral("a\n\nb\n")), QStringLiteral("a\n\nb\n"));
        QCOMPARE(task.formatPingRecord(QStringLiteral("L0\nL1\n\nL2\r\nL3\nL4\n")),
                 QStringLiteral("[2024-03-01T09:15:02]L4L3L2L1"));
        QCOMPARE(task.formatPingRecord(QStringLiteral("x\n\ny")), QStringLiteral("[2024-03-01T09:15:02]yx"));
        QCOMPARE(task.formatPingRecord(QStringLiteral("\n\n")), QString());
    }

    void theCheckerPingsItsHostEveryInterval()
    {
        MessageCapture log;
        PingChecker checker;
        checker.setHost(QStringLiteral("h"));
        QCOMPARE(checker.command(), QStringLiteral("ping -c 4 -s 20 -- h"));
        checker.setIntervalMs(10);
        QSignalSpy results(&checker, &PingChecker::signal_pingResult);
        checker.startPingLoop();
        checker.startPingLoop();
        QCOMPARE(log.count(QStringLiteral("PingChecker::startPingLoop already started")), 1);
        QVERIFY(results.wait());
        QCOMPARE(results.first().first().toString(), Output);
        checker.reset();
        QVERIFY(!checker.isStarted());
        // A new start runs a fresh worker.
        results.clear();
        checker.startPingLoop();
        QVERIFY(results.wait());
    }

    void theLoggerWritesEveryPingToItsFile()
    {
        const QString fileName = QStringLiteral("ovc_03_01_09_15_02_ping_h.txt");
        PingDataLoger logger;
        logger.setPingIntervalMs(10);
        logger.stop(); // nothing to stop
        logger.init(fileName, QStringLiteral("h"));
        QVERIFY(logger.isStarted());
        logger.init(QStringLiteral("ovc_other.txt"), QStringLiteral("h")); // started: nothing
        // Lines are buffered until the file closes, on the writer's thread, by
        // the stop. Pings run one after another: once the fourth has started,
        // the outputs of the first ones are on their way to the writer.
        const QString runs = m_bin.filePath(QStringLiteral("runs.txt"));
        const int before = pingRuns(runs);
        QTRY_VERIFY(pingRuns(runs) >= before + 4);
        logger.stop();
        QVERIFY(!logger.isStarted());
        const QString text = readLog(fileName);
        QVERIFY2(text.startsWith(Output), qPrintable(text));
        const QStringList later = text.mid(Output.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!later.isEmpty(), qPrintable(text));
        for (const QString &line : later) {
            QVERIFY2(QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\]"
                                                       "rtt min/avg/max/mdev = 0.1/0.2/0.3/0.0 ms"
                                                       "4 packets transmitted, 4 received, 0% packet loss"
                                                       "--- ping statistics ---"
                                                       "28 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=0.1 ms$"))
                         .match(line)
                         .hasMatch(),
                     qPrintable(line));
        }
        QVERIFY(!QFile::exists(pingLogPath(QStringLiteral("ovc_other.txt"))));

        // After a stop a new init starts a fresh checker and writer.
        const QString second = QStringLiteral("ovc_second_ping_h.txt");
        logger.init(second, QStringLiteral("h"));
        const int runsBefore = pingRuns(runs);
        QTRY_VERIFY(pingRuns(runs) >= runsBefore + 2);
        logger.stop();
        QVERIFY(readLog(second).startsWith(Output));
    }

    void emptyNamesStartNothing()
    {
        MessageCapture log;
        PingDataLoger logger;
        logger.init(QString(), QStringLiteral("h"));
        logger.init(QStringLiteral("f.txt"), QString());
        QVERIFY(!logger.isStarted());
        QCOMPARE(log.count(QStringLiteral("PingDataLoger::init:filename or hostname is empty,return")), 2);
    }
};

QTEST_GUILESS_MAIN(TestPing)
#include "tst_ping.moc"
