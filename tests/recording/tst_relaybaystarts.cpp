// The gateway program as the proxy starts it, seen from outside: the
// stand-in "Relaybay" beside the client as a real process, its journal, the
// start reports at a report server fake. Only the gateway the proxy started
// counts as its own; its start is reported when the outcome changes; one
// that ends before its window shows is started again less and less often,
// and a command waits a minute for a window at most. The retries run on the
// fake clock.
//
// The proxy is one per process: the functions run in the order written, and
// each leaves no command waiting and no gateway of its own running.
#include "logcapture.h"
#include "programprocesses.h"
#include "reportserverfixture.h"

#include "platform/os/processes.h"
#include "platform/os/windowbus.h"
#include "recording/relaybayproxy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

constexpr int kWaitMs = 20000;

} // namespace

class TestRelaybayStarts : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReportServerFixture> m_fixture;

    QString gatewayPath() const { return m_fixture->app().filePath(QStringLiteral("Relaybay")); }
    QList<qint64> ownGateways() const { return programProcesses(gatewayPath()); }
    QByteArray journal() const { return m_fixture->app().readFile(QStringLiteral("relaybay-journal.txt")); }

    void installGateway(const QByteArray &control = QByteArray())
    {
        QVERIFY(!m_fixture->app().copyProgram(QStringLiteral(RELAYBAY), QStringLiteral("Relaybay")).isEmpty());
        if (!control.isEmpty()) {
            QVERIFY(m_fixture->app().writeFile(QStringLiteral("Relaybay.control"), control));
        }
    }

    // The gateway start reports since the last call, as "<status> <text>".
    QStringList startReports()
    {
        QStringList reports;
        for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
            if (queryValue(request, QStringLiteral("subopt")) == QLatin1String("start_record_proxy_result")) {
                reports << queryValue(request, QStringLiteral("status")) + QLatin1Char(' ') +
                               queryValue(request, QStringLiteral("extra"));
            }
        }
        return reports;
    }

    // Returns once the proxy's thread has done what it was doing.
    static void settleProxy()
    {
        QMetaObject::invokeMethod(
            RelaybayProxy::instance(), [] {}, Qt::BlockingQueuedConnection);
    }

    // A second passes on the clock; the proxy has looked for the gateway
    // again once the command waits on (or has reached the gateway's journal).
    void retry(LogCapture &log, const QByteArray &delivered = QByteArray())
    {
        settleProxy(); // the retry is armed: the second starts now
        const int looks = log.count(QStringLiteral("startRelaybay"));
        m_fixture->clock().advance(1000);
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("startRelaybay")) > looks ||
                                     (!delivered.isEmpty() && journal().contains(delivered)),
                                 kWaitMs);
        settleProxy();
    }

    static QByteArray commandLine(int command, const QByteArray &data)
    {
        return " command " + QByteArray::number(command) + ' ' + QByteArray(data).append('\0').toHex();
    }

    void endGateway()
    {
        RelaybayProxy::instance()->sendCommand(2000, QByteArrayLiteral("eixt"));
        QTRY_VERIFY_WITH_TIMEOUT(ownGateways().isEmpty(), kWaitMs);
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        RelaybayProxy::initialize();
    }

    void cleanup()
    {
        // A function that failed half-way leaves no gateway to the next.
        for (qint64 pid : ownGateways()) {
            ::kill(pid_t(pid), SIGKILL);
        }
        m_fixture.reset();
    }

    // Two failed starts in a row are reported once; the start that then
    // succeeds is reported again, and the waiting command reaches it.
    void startReportedWhenItsOutcomeChanges()
    {
        LogCapture log;
        RelaybayProxy::instance()->asyncSendCommand(7, QByteArrayLiteral("seven")); // no gateway beside the client
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("RelaybayProxy::startRelaybay:failed")), 1, kWaitMs);
        retry(log);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("RelaybayProxy::startRelaybay:failed")), 2, kWaitMs);
        installGateway();
        retry(log);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("RelaybayProxy::startRelaybay:success")), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(platform::os::findWindow(QString(), RelaybayProxy::gatewayWindowTitle()), kWaitMs);
        retry(log, commandLine(7, "seven"));
        QTRY_VERIFY_WITH_TIMEOUT(journal().contains(commandLine(7, "seven")), kWaitMs);

        QCOMPARE(startReports(), QStringList({QStringLiteral("1 failed"), QStringLiteral("0 success")}));
        QCOMPARE(journal().count(" start "), 1);
        endGateway();
    }

    // Another client's gateway of the same name, still without its window,
    // is not taken for this client's own: this client starts its own, and
    // the other runs on.
    void anotherClientsGatewayIsNotOurs()
    {
        const QString folder = m_fixture->app().filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(QStringLiteral(RELAYBAY), folder + QStringLiteral("/Relaybay")));
        QFile(folder + QStringLiteral("/Relaybay"))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(m_fixture->app().writeFile(QStringLiteral("other/Relaybay.control"), "window none\n"));
        qint64 other = 0;
        QVERIFY(QProcess::startDetached(folder + QStringLiteral("/Relaybay"), {QStringLiteral("hux")}, folder, &other));
        QTRY_VERIFY_WITH_TIMEOUT(QFile(folder + QStringLiteral("/relaybay-journal.txt")).size() > 0, kWaitMs);
        installGateway();

        LogCapture log;
        RelaybayProxy::instance()->asyncSendCommand(7, QByteArrayLiteral("seven"));
        QTRY_COMPARE_WITH_TIMEOUT(ownGateways().size(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(platform::os::findWindow(QString(), RelaybayProxy::gatewayWindowTitle()), kWaitMs);
        retry(log, commandLine(7, "seven"));
        QTRY_VERIFY_WITH_TIMEOUT(journal().contains(commandLine(7, "seven")), kWaitMs);
        QVERIFY(platform::os::processLives(other));
        endGateway();
        QVERIFY(platform::os::processLives(other));
        ::kill(pid_t(other), SIGKILL);
    }

    // A gateway that ends before its window shows is started again after
    // 2 s, 4 s, 8 s, 16 s ..., logged and reported once; the waiting
    // commands share one retry a second and are dropped after a minute.
    void gatewayEndingAtStartIsStartedLessOften()
    {
        installGateway("exit-at-start\n");
        LogCapture log;
        RelaybayProxy::instance()->asyncSendCommand(7, QByteArrayLiteral("seven"));
        RelaybayProxy::instance()->asyncSendCommand(8, QByteArrayLiteral("eight"));
        QTRY_COMPARE_WITH_TIMEOUT(journal().count(" start "), 1, kWaitMs);
        settleProxy();
        const QString dropped = QStringLiteral("RelaybayProxy::sendCommand: no gateway window after 60 tries");
        int seconds = 0;
        while (log.countContaining(dropped) == 0) {
            QVERIFY2(++seconds <= 60, "the commands wait longer than a minute");
            // Each gateway has ended before the next second: the schedule
            // of starts does not depend on how fast the machine is.
            QTRY_VERIFY_WITH_TIMEOUT(ownGateways().isEmpty(), kWaitMs);
            const int looks = log.count(QStringLiteral("startRelaybay"));
            m_fixture->clock().advance(1000);
            QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("startRelaybay")) > looks || log.countContaining(dropped),
                                     kWaitMs);
            settleProxy();
            if (seconds <= 3) {
                QTest::qWait(300); // a second retry chain would show by then
                QCOMPARE(log.count(QStringLiteral("startRelaybay")), looks + 1);
            }
        }
        QCOMPARE(seconds, 60);
        QCOMPARE(log.countContaining(dropped), 2);
        // Started at 0, 3, 8, 17 and 34 s: not every second.
        QCOMPARE(journal().count(" start "), 5);
        QCOMPARE(log.countContaining(QStringLiteral("the gateway ended before its window showed")), 1);
        const QStringList reports = startReports();
        QCOMPARE(reports.count(QStringLiteral("1 ended before its window showed")), 1);
        QVERIFY2(reports.size() <= 2, qPrintable(reports.join(QLatin1Char('|'))));

        // Nothing waits any more: no retry, no start.
        m_fixture->clock().advance(60000);
        QTest::qWait(600);
        QCOMPARE(journal().count(" start "), 5);
    }
};

QTEST_GUILESS_MAIN(TestRelaybayStarts)
#include "tst_relaybaystarts.moc"
