/*
 * Sends Qt log messages through logBridgeMessageHandler and checks both places they end up: lines
 * in a log file and error tips at a local report server. The server, the open log and the
 * installed handler are set up once for the whole run, so lines and tips pile up from test to
 * test. Each test therefore searches for its own message prefix, and some depend on what earlier
 * tests left behind. A record need not be in the file when the log call returns, so the checks
 * poll with the QTRY macros.
 */
#include "reportserverfixture.h"

#include "foundation/filelogrecorder.h"
#include "foundation/globals.h"
#include "report/logbridge.h"
#include "foundation/logrecorder.h"
#include "report/frequencyfilter.h"

#include <QFile>
#include <QTest>

#include <thread>

#include <unistd.h>

namespace {

const QString LogName = QStringLiteral("ovc_bridge_test.txt");

// Flushes first, so that buffered records are in the file before it is read. A file that cannot be
// opened gives an empty list, which looks the same as a log without lines.
QStringList logLines()
{
    processLog().flush();
    // The name is appended directly, so the folder has to end with a slash.
    QFile file(FileLogRecorder::logFolder(LogSettings::client()) + LogName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Reads the file afresh on every call, which lets QTRY_COMPARE see lines that arrive while it
// polls.
QStringList linesWith(const QString &text)
{
    QStringList matching;
    for (const QString &line : logLines()) {
        if (line.contains(text)) {
            matching << line;
        }
    }
    return matching;
}

} // namespace

class TestLogBridge : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    // The handler that was active before the test's own, put back in cleanupTestCase().
    QtMessageHandler m_previous = nullptr;

private slots:
    void initTestCase()
    {
        FrequencyFilter::instance()->reset();
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        processLog().open(LogName);
        QVERIFY(processLog().isOpen());
        m_previous = qInstallMessageHandler(logBridgeMessageHandler);
    }

    void cleanupTestCase()
    {
        // Taken down in the reverse order of the setup: the bridge stops and the old handler
        // returns before the log closes, so no record is sent to a closed log.
        LogBridge::instance()->stop();
        qInstallMessageHandler(m_previous);
        processLog().close();
        m_fixture.reset();
    }

    void recordsBeforeStartAreLost()
    {
        qDebug("Test::before: not written");
        LogBridge::instance()->start();
        qDebug("Test::after: written");
        QTRY_COMPARE(linesWith(QStringLiteral("Test::after:")).size(), 1);
        // Checked after the later record has arrived, so a zero means the earlier one was dropped
        // and is not just late.
        QCOMPARE(linesWith(QStringLiteral("Test::before:")).size(), 0);
        QVERIFY(linesWith(QStringLiteral("Test::after:")).first().startsWith(QStringLiteral("[DEBUG][")));
    }

    void criticalFromWorkerIsWrittenOnTheGuiThreadAndReported()
    {
        LogBridge::instance()->start();
        // The kernel's id of the test's own thread. The expected line carries it although the
        // worker logs the message, which shows where the writing happens.
        const QString guiThread = QString::number(static_cast<qlonglong>(gettid()));
        std::thread worker([] { qCritical("Worker::run: disk & cache are gone"); });
        worker.join();
        QTRY_COMPARE(linesWith(QStringLiteral("Worker::run:")).size(), 1);
        const QString line = linesWith(QStringLiteral("Worker::run:")).first();
        QCOMPARE(
            line,
            QStringLiteral("[CRITICAL][2024-03-01T09:15:02][%1]Worker::run: disk & cache are gone").arg(guiThread));

        QTRY_VERIFY(!m_fixture->requestsWithOpt(QStringLiteral("error")).isEmpty());
        // The wait above ends at the first tip. Settling before the count gives a duplicate time
        // to show up.
        QVERIFY(m_fixture->settle());
        const QList<HttpFakeRequest> tips = m_fixture->requestsWithOpt(QStringLiteral("error"));
        QCOMPARE(tips.size(), 1);
        const HttpFakeRequest tip = tips.first();
        QCOMPARE(tip.path, QStringLiteral("/r/critical.gif"));
        QCOMPARE(queryValue(tip, QStringLiteral("module")), QStringLiteral("common"));
        QCOMPARE(queryValue(tip, QStringLiteral("code")), QStringLiteral("1"));
        // The message holds an ampersand on purpose: sent unescaped, it would end the value at
        // "Worker::run: disk ".
        QCOMPARE(queryValue(tip, QStringLiteral("extra")), QStringLiteral("Worker::run: disk & cache are gone"));
        QVERIFY(tip.rawQuery.contains(QStringLiteral("&sdk_type=&")));
    }

    void secretsAreMaskedBeforeWritingAndReporting()
    {
        LogBridge::instance()->start();
        qCritical("Login::send: token=tk-4411 {\"password\":\"pw-77\"}");
        QTRY_COMPARE(linesWith(QStringLiteral("Login::send:")).size(), 1);
        const QString line = linesWith(QStringLiteral("Login::send:")).first();
        QVERIFY(line.endsWith(QStringLiteral("Login::send: token=*** {\"password\":\"***\"}")));

        // Two tips are the one from the worker test before this and the one sent here, so this
        // test needs the other to have run first.
        QTRY_VERIFY(m_fixture->requestsWithOpt(QStringLiteral("error")).size() >= 2);
        QVERIFY(m_fixture->settle());
        for (const HttpFakeRequest &tip : m_fixture->requestsWithOpt(QStringLiteral("error"))) {
            QVERIFY(!tip.rawQuery.contains(QStringLiteral("tk-4411")));
            QVERIFY(!tip.rawQuery.contains(QStringLiteral("pw-77")));
        }
    }

    void infoOnlyWithTheDebugFlag()
    {
        LogBridge::instance()->start();
        setGlobalDebugFlag(false);
        qInfo("Test::info: hidden");
        qWarning("Test::warning: shown");
        QTRY_COMPARE(linesWith(QStringLiteral("Test::warning:")).size(), 1);
        QVERIFY(linesWith(QStringLiteral("Test::warning:")).first().startsWith(QStringLiteral("[WARNING][")));
        // The warning was logged after the info record, so once it is in the file a written info
        // record would be there too.
        QCOMPARE(linesWith(QStringLiteral("Test::info:")).size(), 0);

        setGlobalDebugFlag(true);
        qInfo("Test::info: shown");
        QTRY_COMPARE(linesWith(QStringLiteral("Test::info: shown")).size(), 1);
        QVERIFY(linesWith(QStringLiteral("Test::info: shown")).first().startsWith(QStringLiteral("[INFO][")));
        setGlobalDebugFlag(false);
    }

    // A record logged from inside the log writer would feed on itself: while
    // the debug flag is set it is dropped and reported once as an error tip.
    void recordsOfTheLogWriterItselfAreDropped()
    {
        LogBridge::instance()->start();
        setGlobalDebugFlag(true);
        // QMessageLogger is used directly to give the records a source file and function of the
        // log writer; qDebug() would pass this test's own.
        QMessageLogger("../foundation/filewriter.cpp", 42, "FileWriter::write").debug("Test::self: dropped");
        QMessageLogger("../foundation/logrecorder.cpp", 7, "LogRecorder::write").warning("Test::self: dropped");
        qDebug("Test::self: other code is written");
        QTRY_COMPARE(linesWith(QStringLiteral("Test::self: other")).size(), 1);
        QCOMPARE(linesWith(QStringLiteral("Test::self: dropped")).size(), 0);
        // Counts the tips with the fixed text sent for dropped records; each comparison adds 0 or
        // 1. Two records are dropped above, yet the count must end at 1.
        const auto selfTips = [this] {
            int count = 0;
            for (const HttpFakeRequest &request : m_fixture->requestsWithOpt(QStringLiteral("error"))) {
                count += queryValue(request, QStringLiteral("extra")) ==
                         QLatin1String("can-not-use-qdebug-in-record-module");
            }
            return count;
        };
        QTRY_VERIFY(selfTips() >= 1);
        QVERIFY(m_fixture->settle());
        QCOMPARE(selfTips(), 1); // the report filter lets one text through at a time

        // Without the debug flag nothing is looked for.
        setGlobalDebugFlag(false);
        // The same source file and function as the first dropped record, so the flag alone makes
        // the difference.
        QMessageLogger("../foundation/filewriter.cpp", 42, "FileWriter::write").debug("Test::self: kept");
        QTRY_COMPARE(linesWith(QStringLiteral("Test::self: kept")).size(), 1);
    }

    void stopAndStartAgain()
    {
        LogBridge::instance()->stop();
        QVERIFY(!LogBridge::instance()->isStarted());
        qDebug("Test::stopped: lost");
        LogBridge::instance()->start();
        LogBridge::instance()->start(); // once is enough
        qDebug("Test::restarted: written");
        QTRY_COMPARE(linesWith(QStringLiteral("Test::restarted:")).size(), 1);
        // A record logged while stopped is not kept for the next start. The count of 1 above also
        // shows that the second start() does not double the lines.
        QCOMPARE(linesWith(QStringLiteral("Test::stopped:")).size(), 0);
    }
};

QTEST_MAIN(TestLogBridge)
#include "tst_logbridge.moc"
