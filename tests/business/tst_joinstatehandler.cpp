/*
 * Checks when the end of a document recovery makes the notification hub announce that the user may
 * operate again. init() prepares a client context with a teacher logged in, and each row then sets
 * a class status, or no class, before calling the handler. The signal and the log line are
 * expected together or not at all.
 */
#include "clientcontextscope.h"
#include "logcapture.h"

#include "app/clientcontext.h"
#include "business/joinstatehandler.h"
#include "classboard/notificationcenter.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestJoinStateHandler : public QObject
{
    Q_OBJECT

private:
    // Lives for one test: init() makes it before ClientContext is used and cleanup() drops it.
    std::unique_ptr<ClientContextScope> m_context;

private slots:
    void init()
    {
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        // Classes become current only for a user.
        ClientContext::instance()->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\"}"));
    }

    void cleanup() { m_context.reset(); }

    void oneHandlerAndOneHubPerProcess()
    {
        QVERIFY(JoinStateHandler::instance());
        QCOMPARE(JoinStateHandler::instance(), JoinStateHandler::instance());
        QVERIFY(NotificationCenter::instance());
        QCOMPARE(NotificationCenter::instance(), NotificationCenter::instance());
    }

    // Only statuses 1 and 2 count as active; without a class, or with 3 or 4, the call must have
    // no effect.
    void recoveryOutcomeCountsOnlyInAnActiveClass_data()
    {
        QTest::addColumn<int>("status"); // 0: no current class
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("heard");
        QTest::newRow("no class") << 0 << true << false;
        QTest::newRow("waiting") << 1 << true << true;
        QTest::newRow("ongoing, failed") << 2 << false << true;
        QTest::newRow("finished") << 3 << true << false;
        QTest::newRow("expired") << 4 << true << false;
    }

    void recoveryOutcomeCountsOnlyInAnActiveClass()
    {
        QFETCH(int, status);
        QFETCH(bool, ok);
        QFETCH(bool, heard);
        if (status > 0) {
            ClientContext::instance()->setCurrentClass(
                QStringLiteral("{\"id\":\"c1\",\"institutionId\":1001,\"status\":%1}").arg(status));
        }
        // Log capture and spy must both exist before the call, because signal and log line are
        // produced during it and are checked without running the event loop.
        LogCapture log;
        QSignalSpy enabled(NotificationCenter::instance(), &NotificationCenter::signal_enable_user_operate);

        JoinStateHandler::instance()->recoverDocFinished(ok);

        QCOMPARE(enabled.count(), heard ? 1 : 0);
        if (heard) {
            // Recovery unlocks the tools whatever its outcome.
            QCOMPARE(enabled.first().first().toBool(), true);
        }
        const QString line = QStringLiteral("JoinStateHandler::recoverDocFinished:") +
                             (ok ? QStringLiteral("true") : QStringLiteral("false"));
        // The log keeps the real outcome while the signal does not: in the row "ongoing, failed"
        // the line ends in "false", yet the signal carries true.
        QCOMPARE(log.contains(line), heard);
    }
};

QTEST_GUILESS_MAIN(TestJoinStateHandler)
#include "tst_joinstatehandler.moc"
