#include "fakeclock.h"
#include "logcapture.h"
#include "tempappdir.h"

#include "foundation/fileutils.h"
#include "report/pingchecker.h"
#include "report/pingdataloger.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <mutex>
#include <unordered_set>

// Counts the QObjects made since the count began and still alive, through
// Qt's object hooks (the ones debugging tools use); the hooks are installed
// for this test program's whole run. Objects of earlier tests that go while
// the count runs (deleted later, or with their threads) do not count.
extern quintptr qtHookData[];

class LiveObjects
{
public:
    static void install()
    {
        qtHookData[AddQObjectHook] = reinterpret_cast<quintptr>(&added);
        qtHookData[RemoveQObjectHook] = reinterpret_cast<quintptr>(&removed);
    }
    static void begin()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_made.clear();
        s_counting = true;
    }
    static int count()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return int(s_made.size());
    }

private:
    static constexpr int AddQObjectHook = 3;
    static constexpr int RemoveQObjectHook = 4;
    // Called on whichever thread makes or deletes the object.
    static void added(QObject *object)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_counting) {
            s_made.insert(object);
        }
    }
    static void removed(QObject *object)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_made.erase(object);
    }
    static inline std::mutex s_mutex;
    static inline bool s_counting = false;
    static inline std::unordered_set<QObject *> s_made;
};

namespace {

// The fake's output for a host (%1).
const QString Output = QStringLiteral("PING -c 4 -s 20 -- %1\n"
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

// How often the fake ping ran for the host.
int pingRuns(const QString &runsFile, const QString &host)
{
    QFile file(runsFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n').count(host.toUtf8()) : 0;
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
        LiveObjects::install();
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
        LogCapture log;
        PingChecker checker;
        checker.setHost(QStringLiteral("h"));
        QCOMPARE(checker.command(), QStringLiteral("ping -c 4 -s 20 -- h"));
        checker.setIntervalMs(10);
        QSignalSpy results(&checker, &PingChecker::signal_pingResult);
        checker.startPingLoop();
        checker.startPingLoop();
        QCOMPARE(log.count(QStringLiteral("PingChecker::startPingLoop already started")), 1);
        QVERIFY(results.wait());
        QCOMPARE(results.first().first().toString(), Output.arg(QStringLiteral("h")));
        checker.reset();
        QVERIFY(!checker.isStarted());
        // A new start runs a fresh worker.
        results.clear();
        checker.startPingLoop();
        QVERIFY(results.wait());
    }

    void theLoggerWritesEveryPingToItsFile()
    {
        const QString fileName = QStringLiteral("ovc_03_01_09_15_02_ping_h1.txt");
        const QString runs = m_bin.filePath(QStringLiteral("runs.txt"));
        PingDataLoger logger;
        logger.setPingIntervalMs(10);
        logger.stop(); // nothing to stop
        logger.init(fileName, QStringLiteral("h1"));
        QVERIFY(logger.isStarted());
        logger.init(QStringLiteral("ovc_other.txt"), QStringLiteral("h9")); // started: nothing
        // Pings run one after another: once the fourth has started, the outputs
        // of the first three have been handed to this thread.
        QTRY_VERIFY(pingRuns(runs, QStringLiteral("h1")) >= 4);
        QCoreApplication::processEvents(); // and on to the writer
        logger.stop();
        QVERIFY(!logger.isStarted());
        // Lines are buffered until the writer closes the file on its thread.
        QTRY_VERIFY(readLog(fileName).count(QLatin1Char('[')) >= 2);
        const QString text = readLog(fileName);
        QVERIFY2(text.startsWith(Output.arg(QStringLiteral("h1"))), qPrintable(text));
        const QStringList later =
            text.mid(Output.arg(QStringLiteral("h1")).size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(later.size() >= 2, qPrintable(text));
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
        QCOMPARE(pingRuns(runs, QStringLiteral("h9")), 0);
        QVERIFY(!QFile::exists(pingLogPath(QStringLiteral("ovc_other.txt"))));

        // After a stop a new init starts a fresh checker and writer.
        const QString second = QStringLiteral("ovc_second_ping_h2.txt");
        logger.init(second, QStringLiteral("h2"));
        QTRY_VERIFY(pingRuns(runs, QStringLiteral("h2")) >= 2);
        QCoreApplication::processEvents();
        logger.stop();
        QTRY_VERIFY(readLog(second).startsWith(Output.arg(QStringLiteral("h2"))));
    }

    // A restarted checker runs one fresh worker: no output arrives twice.
    void aRestartedCheckerDeliversEachOutputOnce()
    {
        const QString runs = m_bin.filePath(QStringLiteral("runs.txt"));
        const QString host = QStringLiteral("restarted");
        PingChecker checker;
        checker.setHost(host);
        checker.setIntervalMs(10);
        checker.startPingLoop();
        QTRY_VERIFY(pingRuns(runs, host) >= 1);
        checker.reset();
        QSignalSpy results(&checker, &PingChecker::signal_pingResult);
        checker.startPingLoop();
        checker.reset();
        checker.startPingLoop();
        QTRY_VERIFY(results.count() >= 6);
        checker.reset();
        QCoreApplication::processEvents();
        // Every output belongs to one run of the program.
        QVERIFY2(results.count() <= pingRuns(runs, host),
                 qPrintable(QStringLiteral("%1 outputs of %2 runs").arg(results.count()).arg(pingRuns(runs, host))));
    }

    // Stopping needs no later turn of the event loop, which may never come at
    // exit: when stop() returns, the file is complete (closed on the writer's
    // thread) and every object the logger made (checker, writer, both worker
    // threads and their tasks) is gone.
    void stopReleasesEverythingBeforeItReturns()
    {
        const QString fileName = QStringLiteral("ovc_stop_ping_h3.txt");
        const QString runs = m_bin.filePath(QStringLiteral("runs.txt"));
        LiveObjects::begin();
        const int objectsBefore = LiveObjects::count();
        {
            PingDataLoger logger;
            logger.setPingIntervalMs(10);
            logger.init(fileName, QStringLiteral("h3"));
            QTRY_VERIFY(pingRuns(runs, QStringLiteral("h3")) >= 3);
            QVERIFY(LiveObjects::count() > objectsBefore + 1);
            QCoreApplication::processEvents(); // outputs on to the writer
            logger.stop();
            QCOMPARE(LiveObjects::count(), objectsBefore + 1); // the logger itself
            QVERIFY(readLog(fileName).startsWith(Output.arg(QStringLiteral("h3"))));
            logger.init(fileName + QStringLiteral(".2"), QStringLiteral("h4"));
            QTRY_VERIFY(pingRuns(runs, QStringLiteral("h4")) >= 1);
        } // the destructor stops as well
        QCOMPARE(LiveObjects::count(), objectsBefore);
    }

    void emptyNamesStartNothing()
    {
        LogCapture log;
        PingDataLoger logger;
        logger.init(QString(), QStringLiteral("h"));
        logger.init(QStringLiteral("f.txt"), QString());
        QVERIFY(!logger.isStarted());
        QCOMPARE(log.count(QStringLiteral("PingDataLoger::init:filename or hostname is empty,return")), 2);
    }
};

QTEST_GUILESS_MAIN(TestPing)
#include "tst_ping.moc"
