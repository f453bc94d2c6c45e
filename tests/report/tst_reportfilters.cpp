/*
 * Tests three rate filters by replaying lists of event times on a fake clock and comparing the
 * answer to each event. The filters are not handed a clock; FakeClock replaces the time they read,
 * so it has to exist before they are used. FrequencyFilter is a singleton and is reset before each
 * case, while FrozenFilter and LoopPeriodFilterGroup are built anew inside theirs. Most rows sit
 * on a boundary, with one event at the limit and another just past it.
 */
#include "fakeclock.h"

#include "report/frequencyfilter.h"
#include "report/frozenfilter.h"
#include "report/loopperiodfilter.h"

#include <QTest>

// Each case is a list of event times (ms after the start) and the answers.
using Events = QList<qint64>;
using Answers = QList<bool>;

class TestReportFilters : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> m_clock;
    qint64 m_start = 0;

    // Sets an absolute time relative to the start, so a case can also turn the clock back, as the
    // row with 5000 and then 4000 does.
    void at(qint64 ms) { m_clock->setMSecsSinceEpoch(m_start + ms); }

private slots:
    void init()
    {
        m_clock = std::make_unique<FakeClock>();
        m_start = m_clock->currentMSecsSinceEpoch();
        // init() runs before each data row too, so a row never sees the events of the one before.
        FrequencyFilter::instance()->reset();
    }

    void cleanup() { m_clock.reset(); }

    void frequencyFilterGaps_data()
    {
        QTest::addColumn<Events>("times");
        QTest::addColumn<Answers>("answers");
        QTest::newRow("999 ms is too frequent") << Events{0, 999} << Answers{true, false};
        QTest::newRow("1000 ms passes") << Events{0, 1000} << Answers{true, true};
        // The event at 500 is refused and leaves no trace: 1000 is measured against 0 and passes.
        // Had it been recorded, the gap would be 500 and the answer false.
        QTest::newRow("a refused report is not recorded") << Events{0, 500, 1000} << Answers{true, false, true};
        QTest::newRow("a clock that went back is too frequent") << Events{5000, 4000} << Answers{true, false};
        // Twelve reports 2 s apart: eleven pass within the minute.
        Events twelve;
        Answers elevenPass;
        // The times run from 0 to 22000. The gap of 2000 ms is long enough throughout, so the
        // twelfth can be refused just for the eleven already in the minute.
        for (int i = 0; i < 12; ++i) {
            twelve << i * 2000;
            elevenPass << (i < 11);
        }
        QTest::newRow("eleven per minute") << twelve << elevenPass;
        // An item exactly 60000 ms old stays in the window, one 60001 ms old goes.
        Events window;
        // Eleven events from 0 to 10000 fill the minute, and the rows below add a twelfth.
        for (int i = 0; i < 11; ++i) {
            window << i * 1000;
        }
        Answers elevenTrue;
        for (int i = 0; i < 11; ++i) {
            elevenTrue << true;
        }
        QTest::newRow("60000 ms old still counts") << (Events(window) << 60000) << (Answers(elevenTrue) << false);
        // At 60001 the item from time 0 is dropped, ten remain and the new one passes. At 60000 it
        // still counts, so eleven remain and the new one is refused.
        QTest::newRow("60001 ms old is dropped") << (Events(window) << 60001) << (Answers(elevenTrue) << true);
    }

    void frequencyFilterGaps()
    {
        QFETCH(Events, times);
        QFETCH(Answers, answers);
        FrequencyFilter *filter = FrequencyFilter::instance();
        for (int i = 0; i < times.size(); ++i) {
            at(times.at(i));
            QCOMPARE(filter->filter(QStringLiteral("key")), answers.at(i));
        }
    }

    void keysAreCountedApart()
    {
        FrequencyFilter *filter = FrequencyFilter::instance();
        QVERIFY(filter->filter(QStringLiteral("a")));
        QVERIFY(filter->filter(QStringLiteral("b")));
        QVERIFY(!filter->filter(QStringLiteral("a")));
    }

    void overCountKeyIsBlockedAfterItsNinetiethCheck()
    {
        FrequencyFilter *filter = FrequencyFilter::instance();
        qint64 t = 0;
        // Eleven events pass, and t ends at 22000. The check that follows is the twelfth within
        // the minute and the first to go over the count.
        for (int i = 0; i < 11; ++i, t += 2000) {
            at(t);
            QVERIFY(filter->filter(QStringLiteral("flood")));
        }
        at(t);
        // An expected message must be announced before the call that prints it, and the case fails
        // if it does not appear.
        QTest::ignoreMessage(QtDebugMsg, "FrequencyFilter overcount: flood");
        QVERIFY(!filter->filter(QStringLiteral("flood"))); // enters the table with 10
        // The next 89 checks are judged normally: a minute later the key passes.
        t += 61000;
        at(t);
        QVERIFY(filter->filter(QStringLiteral("flood"))); // counter 11
        // Takes the counter from 12 to 99. Each step of 61000 ms empties the one-minute window, so
        // neither gap nor count can refuse the key, and what ends the series is the counter alone.
        for (int i = 0; i < 88; ++i) {
            t += 61000;
            at(t);
            QVERIFY2(filter->filter(QStringLiteral("flood")), qPrintable(QString::number(i)));
        }
        t += 61000;
        at(t);
        QTest::ignoreMessage(QtCriticalMsg, "FrequencyFilter to max count limit: flood");
        QVERIFY(!filter->filter(QStringLiteral("flood"))); // the 90th: counter 100
        t += 61000;
        at(t);
        // Waiting no longer helps once the counter has reached 100. The block holds for this key
        // alone and lasts until reset().
        QVERIFY(!filter->filter(QStringLiteral("flood")));
        QVERIFY(filter->filter(QStringLiteral("other")));

        filter->reset();
        QVERIFY(filter->filter(QStringLiteral("flood")));
    }

    void fullQueueIsClearedForEveryKey()
    {
        FrequencyFilter *filter = FrequencyFilter::instance();
        QVERIFY(filter->filter(QStringLiteral("early")));
        // "early" and k1 to k1999 make 2000 items. They share one time, so none can leave the
        // queue by age.
        for (int i = 1; i < 2000; ++i) {
            QVERIFY(filter->filter(QStringLiteral("k%1").arg(i)));
        }
        // 2000 items queued: the next call forgets them all, so "early" passes
        // although it was reported within the second.
        QTest::ignoreMessage(QtDebugMsg, "FrequencyFilter::shrinkQueneByTime:to max size");
        QVERIFY(filter->filter(QStringLiteral("early")));
        // The call above recorded "early" again after the clearing, so a repeat at the same time
        // is refused as usual.
        QVERIFY(!filter->filter(QStringLiteral("early")));
    }

    void frozenFilter_data()
    {
        QTest::addColumn<Events>("times");
        QTest::addColumn<Answers>("answers");
        // Window 10000, 8 events, frozen for 60000.
        QTest::newRow("the eighth in 10 s freezes") << Events{0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}
                                                    << Answers{true, true, true, true, true, true, true, false, false};
        // The event at 7 freezes the filter. At 60007, exactly 60000 ms later, it is still frozen;
        // 60008 thaws it and passes without being counted. So 60009 to 60015 are the seven that
        // may pass, and 60016, the eighth counted, freezes it again.
        QTest::newRow("frozen for a minute, then thawed and counting anew")
            << Events{0, 1, 2, 3, 4, 5, 6, 7, 60007, 60008, 60009, 60010, 60011, 60012, 60013, 60014, 60015, 60016}
            << Answers{true, true, true, true, true, true, true, false, false,
                       true, true, true, true, true, true, true, true,  false};
        // At 10000 the window is over with three events in it, so counting restarts, and 10000 to
        // 10006 are just seven. Without the restart the event at 10004 would be the eighth and be
        // refused.
        QTest::newRow("fewer than eight restart the window")
            << Events{0, 1000, 2000, 10000, 10001, 10002, 10003, 10004, 10005, 10006}
            << Answers{true, true, true, true, true, true, true, true, true, true};
    }

    void frozenFilter()
    {
        QFETCH(Events, times);
        QFETCH(Answers, answers);
        FrozenFilter filter;
        filter.setWindow(10000);
        filter.setMaxCount(8);
        filter.setUnfreezeAfter(60000);
        for (int i = 0; i < times.size(); ++i) {
            at(times.at(i));
            QVERIFY2(filter.check() == answers.at(i), qPrintable(QStringLiteral("event %1").arg(i)));
        }
    }

    void loopPeriodFilterGroup_data()
    {
        QTest::addColumn<Events>("times");
        QTest::addColumn<Answers>("answers");
        // The limit of 3 counts the events that follow the first within the period: 1000, 2000 and
        // 3000 are allowed, and 4000 goes over it.
        QTest::newRow("events 1 s apart: four pass, the fifth freezes")
            << Events{0, 1000, 2000, 3000, 4000, 5000} << Answers{true, true, true, true, false, false};
        // Frozen at 4000, the key is still refused at 64000, exactly 60000 ms later. The event at
        // 64001 passes and starts a new count, so again four pass and the fifth, at 68000, is
        // refused.
        QTest::newRow("thawed after more than a minute, then counting again")
            << Events{0, 1000, 2000, 3000, 4000, 64000, 64001, 65000, 66000, 67000, 68000}
            << Answers{true, true, true, true, false, false, true, true, true, true, false};
        // From 3000 to 33000 is exactly the period of 30000, which is enough to reset. Otherwise
        // 33000 would be the fifth event and be refused.
        QTest::newRow("a pause of a period resets the counter")
            << Events{0, 1000, 2000, 3000, 33000, 34000, 35000} << Answers{true, true, true, true, true, true, true};
    }

    void loopPeriodFilterGroup()
    {
        QFETCH(Events, times);
        QFETCH(Answers, answers);
        LoopPeriodFilterGroup group;
        for (int i = 0; i < times.size(); ++i) {
            at(times.at(i));
            QVERIFY2(group.check(QStringLiteral("onDisconnect"), 30000, 3, 60000) == answers.at(i),
                     qPrintable(QStringLiteral("event %1").arg(i)));
            // Another key is judged on its own.
            QVERIFY(group.check(QStringLiteral("other-%1").arg(i), 30000, 3, 60000));
        }
        // In the first two rows the key is frozen at this point, so passing right after clear()
        // shows that the frozen state is forgotten as well.
        group.clear();
        QVERIFY(group.check(QStringLiteral("onDisconnect"), 30000, 3, 60000));
    }
};

// No window is needed, so this main creates just a core application and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestReportFilters)
#include "tst_reportfilters.moc"
