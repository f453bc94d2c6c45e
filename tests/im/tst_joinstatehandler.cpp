/*
 * Drives the process-wide join handler through reported outcomes of the av, channel, scribble and
 * document recovery steps, and checks the result codes it publishes through the notification
 * center. Before each test the handler is reset and given a fake clock, a user, an ongoing class
 * and a window for toasts; teardown releases these in reverse order. Signal spies are set up
 * before the steps they observe. Time-outs are measured on the fake clock but noticed by a
 * periodic check in real time, so those tests first advance the clock and then let the event loop
 * run.
 */
#include "clientcontextscope.h"
#include "fakeclock.h"
#include "logcapture.h"

#include "model/clientcontext.h"
#include "im/joinstatehandler.h"
#include "model/notificationcenter.h"
#include "im/connectstatehandler.h"
#include "widgets/toasttipmanager.h"

#include <QHash>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

namespace {

JoinStateHandler *handler()
{
    return JoinStateHandler::instance();
}

} // namespace

class TestJoinStateHandler : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_context;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_host;

    void setClassStatus(int status)
    {
        // The status numbers follow the table of recoveryOutcomeCountsOnlyInAnActiveClass: 1
        // waiting, 2 ongoing, 3 finished, 4 expired.
        ClientContext::instance()->setCurrentClass(
            QStringLiteral("{\"id\":\"c1\",\"institutionId\":1001,\"status\":%1}").arg(status));
    }

    QList<int> results(const QSignalSpy &spy)
    {
        QList<int> out;
        for (const QList<QVariant> &args : spy) {
            // Turning the enum into int lets the expected lists be written as plain numbers and
            // printed when a comparison fails.
            out << int(args.first().value<eJoinStateResult>());
        }
        return out;
    }

private slots:
    void init()
    {
        // The clock is in place before the handler is reset and used, so the join times of a test
        // are taken from it.
        m_clock = std::make_unique<FakeClock>();
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        // Classes become current only for a user.
        ClientContext::instance()->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\"}"));
        m_host = std::make_unique<QWidget>();
        m_host->resize(800, 600);
        m_host->show();
        ToastTipManager::instance()->setHostWidget(m_host.get(), 10, 0);
        ToastTipManager::instance()->enableToasts();
        // Both handlers are singletons and would otherwise carry steps, timers or a started state
        // over from the previous test.
        handler()->reset();
        ConnectStateHandler::instance()->reset();
        // Results are published in a waiting or ongoing class, so the tests that do not set a
        // status themselves depend on this one.
        setClassStatus(2);
    }

    void cleanup()
    {
        // The handler goes first so that none of its timers fires once the context is gone. The
        // toasts are reset while their host widget still exists.
        handler()->reset();
        ToastTipManager::instance()->reset();
        m_host.reset();
        m_context.reset();
        m_clock.reset();
    }

    void oneHandlerPerProcess() { QCOMPARE(JoinStateHandler::instance(), JoinStateHandler::instance()); }

    void recoveryOutcomeCountsOnlyInAnActiveClass_data()
    {
        QTest::addColumn<int>("status"); // 0: no current class
        QTest::addColumn<bool>("heard");
        QTest::newRow("no class") << 0 << false;
        QTest::newRow("waiting") << 1 << true;
        QTest::newRow("ongoing") << 2 << true;
        QTest::newRow("finished") << 3 << false;
        QTest::newRow("expired") << 4 << false;
    }

    void recoveryOutcomeCountsOnlyInAnActiveClass()
    {
        QFETCH(int, status);
        QFETCH(bool, heard);
        // Status 0 is a marker of this table and is never put into a class; it selects the branch
        // without a current class.
        if (status > 0) {
            setClassStatus(status);
        } else {
            ClientContext::instance()->clearCurrentClass();
        }
        QSignalSpy enabled(NotificationCenter::instance(), &NotificationCenter::signal_enable_user_operate);
        QSignalSpy stopped(NotificationCenter::instance(), &NotificationCenter::signal_stop_join_waiting);

        // A complete successful join without scribble, followed by a finished recovery.
        handler()->start();
        handler()->avJoin();
        handler()->channelJoin();
        handler()->channelJoinFinished(true);
        handler()->avJoinFinished(true);
        handler()->recoverDocFinished(true);

        // The number of results is left open, because a finished recovery can publish a second
        // one, as the row "all three, then a recovery" shows. The operate signal must come exactly
        // once.
        QCOMPARE(stopped.isEmpty(), !heard);
        QCOMPARE(enabled.count(), heard ? 1 : 0);
        if (heard) {
            QCOMPARE(enabled.first().first().toBool(), true);
        }
    }

    // Runs one reported step by its name.
    static void runStep(const QString &step)
    {
        JoinStateHandler *h = handler();
        const QHash<QString, std::function<void()>> steps{
            {QStringLiteral("av"), [h] { h->avJoin(); }},
            {QStringLiteral("avOk"), [h] { h->avJoinFinished(true); }},
            {QStringLiteral("avFail"), [h] { h->avJoinFinished(false); }},
            {QStringLiteral("channel"), [h] { h->channelJoin(); }},
            {QStringLiteral("channelOk"), [h] { h->channelJoinFinished(true); }},
            {QStringLiteral("channelFail"), [h] { h->channelJoinFinished(false); }},
            {QStringLiteral("scribble"), [h] { h->scribbleJoin(); }},
            {QStringLiteral("scribbleOk"), [h] { h->scribbleJoinFinished(true); }},
            {QStringLiteral("scribbleFail"), [h] { h->scribbleJoinFinished(false); }},
            {QStringLiteral("recover"), [h] { h->startRecoverDoc(); }},
            {QStringLiteral("recoverOk"), [h] { h->recoverDocFinished(true); }},
            {QStringLiteral("recoverFail"), [h] { h->recoverDocFinished(false); }},
        };
        // Looking up an unknown name would yield an empty std::function, and calling that throws.
        // The macro leaves just this helper, so the remaining steps of the row still run, but the
        // test is already marked as failed.
        QVERIFY2(steps.contains(step), qPrintable(step));
        steps.value(step)();
    }

    // Each road of outcomes and the result codes the classroom hears, in order.
    void resultsOfTheJoinRoads_data()
    {
        QTest::addColumn<QString>("steps");
        // Codes as the rows use them: 0 success, 1 av failed, 2 channel failed, 3 scribble failed,
        // 4 scribble failed after the channel had, 5 channel failed after scribble had, 6 recovery
        // failed.
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("scribble never started") << "av channel channelOk avOk" << QList<int>{0};
        // The first 0 comes with scribbleOk, since a started scribble holds success back;
        // recoverOk then publishes the second.
        QTest::newRow("all three, then a recovery")
            << "av channel scribble channelOk avOk scribbleOk recover recoverOk" << QList<int>{0, 0};
        QTest::newRow("scribble started, not finished") << "av channel scribble channelOk avOk" << QList<int>{};
        QTest::newRow("av failed") << "av channel avFail" << QList<int>{1};
        // Once av has succeeded, a failure counts again only after a new avJoin.
        QTest::newRow("av fail after success without new join") << "av channel avOk avFail" << QList<int>{};
        QTest::newRow("channel failed") << "av channel channelFail" << QList<int>{2};
        QTest::newRow("scribble failed") << "av scribble scribbleFail" << QList<int>{3};
        // The first failure gets its own code and the second the combined one: channelFail gives
        // 2, then scribbleFail gives 4. In the opposite order, in the next row, the codes are 3
        // and 5.
        QTest::newRow("scribble fails after channel")
            << "channel scribble channelFail scribbleFail" << QList<int>{2, 4};
        QTest::newRow("channel fails after scribble")
            << "channel scribble scribbleFail channelFail" << QList<int>{3, 5};
        QTest::newRow("av fails while both failed")
            << "av channel scribble scribbleFail channelFail avFail" << QList<int>{3, 5, 1};
        // The successes after the failed recovery give no 0 here, because that result is delayed
        // and no event loop runs between the steps.
        QTest::newRow("recovery failed") << "av channel recover recoverFail channelOk avOk" << QList<int>{6};
        QTest::newRow("recovery pending") << "av channel recover channelOk avOk" << QList<int>{};
        QTest::newRow("recovery arrives later") << "av channel recover channelOk avOk recoverOk" << QList<int>{0};
        QTest::newRow("repeated success runs the check once")
            << "av channel channelOk avOk avOk channelOk" << QList<int>{0};
    }

    void resultsOfTheJoinRoads()
    {
        QFETCH(QString, steps);
        QFETCH(QList<int>, expected);
        QSignalSpy stopped(NotificationCenter::instance(), &NotificationCenter::signal_stop_join_waiting);
        handler()->start();
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            runStep(step);
        }
        QCOMPARE(results(stopped), expected);
        // The connect handler, reset in init, must have been started exactly in the rows that
        // reach a success.
        QCOMPARE(ConnectStateHandler::instance()->isStarted(), expected.contains(0));
    }

    void startShowsTheWaitingToastAndSuccessClosesIt()
    {
        QSignalSpy started(NotificationCenter::instance(), &NotificationCenter::signal_start_join_waiting);
        handler()->start();
        QCOMPARE(started.count(), 1);
        QVERIFY(ToastTipManager::instance()->isTipShowing(QStringLiteral("waitingconnect")));
        handler()->avJoin();
        handler()->channelJoin();
        handler()->channelJoinFinished(false);
        QVERIFY(ToastTipManager::instance()->isTipShowing(QStringLiteral("channelconnectfailed")));
        // A success is accepted after a failure without a new channelJoin. Together with the av
        // success it completes the join, which closes the failure toast.
        handler()->channelJoinFinished(true);
        handler()->avJoinFinished(true);
        // The toast may need the event loop to close, so the check is repeated until it holds or
        // times out.
        QTRY_VERIFY(!ToastTipManager::instance()->isTipShowing(QStringLiteral("channelconnectfailed")));
    }

    void bothFailedToastClosesOnLaterSuccess()
    {
        handler()->start();
        handler()->channelJoin();
        handler()->scribbleJoin();
        handler()->channelJoinFinished(false);
        handler()->scribbleJoinFinished(false);
        // Result 4 stacks its own standing toast under the waiting one.
        QVERIFY(ToastTipManager::instance()->isTipShowing(QStringLiteral("scribbleconnectfailed")));
        // The channel is still failed and av was never started, so there is no overall success
        // here; the scribble success alone must close its toast.
        handler()->scribbleJoinFinished(true);
        QTRY_VERIFY(!ToastTipManager::instance()->isTipShowing(QStringLiteral("scribbleconnectfailed")));
    }

    void avJoinTimesOutAfterThirtySeconds()
    {
        LogCapture log;
        QSignalSpy stopped(NotificationCenter::instance(), &NotificationCenter::signal_stop_join_waiting);
        handler()->avJoin();
        handler()->channelJoin();
        handler()->channelJoinFinished(true);

        // Exactly 30 s is not yet a time-out: one check passes without result.
        m_clock->advance(30 * 1000);
        // Waits in real time for a little longer than one check interval, so that a check runs
        // while the fake clock stands at exactly 30 s.
        QTest::qWait(JoinStateHandler::kCheckIntervalMs + 300);
        QVERIFY(stopped.isEmpty());

        // The clock now stands at 31 s after avJoin, past the limit, and the next check must
        // report code 1.
        m_clock->advance(1000);
        QVERIFY(stopped.wait(JoinStateHandler::kCheckIntervalMs * 2));
        QCOMPARE(results(stopped), QList<int>{1});
        QVERIFY(log.contains(QStringLiteral("JoinStateHandler::timerEvent:av timeout")));
        // The outcome after a time-out is still heard.
        handler()->avJoinFinished(true);
        // The channel had already succeeded, so the late av success completes the join at once and
        // adds the 0.
        QCOMPARE(results(stopped), (QList<int>{1, 0}));
    }

    void scribbleJoinTimesOutAfterFiftySeconds()
    {
        LogCapture log;
        QSignalSpy stopped(NotificationCenter::instance(), &NotificationCenter::signal_stop_join_waiting);
        handler()->channelJoin();
        handler()->scribbleJoin();
        // This publishes 2 immediately. It also decides the code of the later time-out: scribble
        // failing after the channel gives 4, where alone it would give 3.
        handler()->channelJoinFinished(false);
        m_clock->advance(51 * 1000);
        // The earlier 2 does not satisfy this wait, which returns true only for a signal emitted
        // after it began.
        QVERIFY(stopped.wait(JoinStateHandler::kCheckIntervalMs * 2));
        QCOMPARE(results(stopped), (QList<int>{2, 4}));
        QVERIFY(log.contains(QStringLiteral("JoinStateHandler::timerEvent:scribble timeout")));
    }

    void failedRecoveryTurnsIntoSuccessThreeSecondsLater()
    {
        QSignalSpy stopped(NotificationCenter::instance(), &NotificationCenter::signal_stop_join_waiting);
        handler()->start();
        handler()->avJoin();
        handler()->channelJoin();
        handler()->startRecoverDoc();
        handler()->recoverDocFinished(false);
        handler()->channelJoinFinished(true);
        handler()->avJoinFinished(true);
        // Both successes have been reported by now, yet 6 is still the sole result.
        QCOMPARE(results(stopped), QList<int>{6});
        QVERIFY(ToastTipManager::instance()->isTipShowing(QStringLiteral("docrecoverfailed")));
        // The fake clock is not advanced in this test, so the delayed success depends on a timer
        // running in real time.
        QVERIFY(stopped.wait(JoinStateHandler::kResultDelayMs * 2));
        QCOMPARE(results(stopped), (QList<int>{6, 0}));
    }

    void resetStopsTheTimers()
    {
        QSignalSpy stopped(NotificationCenter::instance(), &NotificationCenter::signal_stop_join_waiting);
        handler()->avJoin();
        handler()->reset();
        // Had the reset left av pending, 60 s would exceed its 30 s limit and the next check would
        // publish a 1. The wait below covers a full check interval in real time to show that
        // nothing comes.
        m_clock->advance(60 * 1000);
        QVERIFY(!stopped.wait(JoinStateHandler::kCheckIntervalMs + 500));
    }
};

// The tests show widgets, which need a QApplication; this macro creates one when Qt Widgets is in
// use.
QTEST_MAIN(TestJoinStateHandler)
#include "tst_joinstatehandler.moc"
