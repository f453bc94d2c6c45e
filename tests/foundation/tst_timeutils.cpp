/*
 * Checks the time helpers with the process's clock replaced, so that expected stamps can be
 * written out as text, and checks the replacing itself against a second thread. Code reads the
 * time through Clock::nowMs() and tests swap the source with Clock::install(); a null pointer
 * takes the test's clock out again. A clock must be taken out before it is destroyed. The month,
 * HTTP date and difference checks use fixed inputs and need no clock.
 */
#include "fakeclock.h"

#include "foundation/timeutils.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <thread>

class TestTimeUtils : public QObject
{
    Q_OBJECT

private slots:
    void stampsArePadded()
    {
        // The instant is built from local time, so the expected text is the same in any time zone.
        // One-digit parts show the padding: 7:08:09 on 5 March gives 0305070809 after the year.
        FakeClock clock(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::LocalTime).toMSecsSinceEpoch());
        QCOMPARE(utility::timestampString(), QStringLiteral("20240305070809"));
        QCOMPARE(utility::msecsTimestamp(), QString::number(clock.currentMSecsSinceEpoch()));
        // The name starts with hour, minute, second and three millisecond digits: 07, 08, 09, 000,
        // then an underscore.
        QCOMPARE(utility::uniqueTimeName().left(10), QStringLiteral("070809000_"));
    }

    // A worker thread reads the clock while the test thread installs and
    // frees clocks: once a clock is replaced it is never read again, so a
    // test may free its clock while the process's threads still run.
    void aReplacedClockIsNoLongerRead()
    {
        class CheckedClock final : public Clock
        {
        public:
            explicit CheckedClock(std::atomic<int> *lateReads)
                : m_lateReads(lateReads)
            {
            }
            qint64 currentMSecsSinceEpoch() const override
            {
                // A read that takes a while, as one preempted would.
                QElapsedTimer reading;
                reading.start();
                // The read spins for 20 microseconds and looks at the flag only afterwards, so a
                // read that began before free() and outlasts it is counted.
                while (reading.nsecsElapsed() < 20000) {
                }
                if (m_freed.load()) {
                    ++*m_lateReads;
                }
                return 1000;
            }
            void free()
            {
                // The order matters: the flag may be set only once install() has returned. The
                // test passes only if no read of this clock is still under way by then.
                Clock::install(nullptr);
                m_freed.store(true);
            }

        private:
            // The counter lives outside the clock, so it adds up late reads over all rounds.
            std::atomic<int> *m_lateReads;
            std::atomic<bool> m_freed{false};
        };

        std::atomic<int> lateReads{0};
        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            while (!done.load()) {
                Clock::nowMs();
                ++reads;
            }
        });
        for (int i = 0; i < 2000; ++i) {
            // The clock lives on the stack for one round, so a read after the end of the round
            // would touch a destroyed object.
            CheckedClock clock(&lateReads);
            Clock::install(&clock);
            const int before = reads.load();
            QElapsedTimer waited;
            waited.start();
            // Waits until the reader has counted another read, so that free() meets a busy reader;
            // the one-second limit keeps a stalled reader from hanging the test.
            while (reads.load() == before && waited.elapsed() < 1000) {
                std::this_thread::yield();
            }
            clock.free();
        }
        // The reader loops until this is set, so joining first would never return.
        done.store(true);
        reader.join();
        QCOMPARE(lateReads.load(), 0);
        // The test clocks return exactly 1000, so a larger value shows that the last one is out of
        // use.
        QCOMPARE(Clock::nowMs() > 1000, true);
    }

    void monthNumbers()
    {
        QCOMPARE(utility::monthNumber(QStringLiteral("Jan")), QStringLiteral("01"));
        QCOMPARE(utility::monthNumber(QStringLiteral("Dec")), QStringLiteral("12"));
        // Names are matched by case, and an unknown one gives an empty string.
        QCOMPARE(utility::monthNumber(QStringLiteral("jan")), QString());
        QCOMPARE(utility::monthNumber(QString()), QString());
    }

    void parseHttpDate_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("valid");
        QTest::newRow("rfc 7231") << QStringLiteral("Tue, 05 Mar 2019 07:28:00 GMT") << true;
        QTest::newRow("unknown month") << QStringLiteral("Tue, 05 Mrz 2019 07:28:00 GMT") << false;
        QTest::newRow("one-digit day") << QStringLiteral("Tue, 5 Mar 2019 07:28:00 GMT") << false;
        QTest::newRow("too few parts") << QStringLiteral("Tue, 05 Mar") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void parseHttpDate()
    {
        QFETCH(QString, header);
        QFETCH(bool, valid);
        const QDateTime parsed = utility::parseHttpDate(header);
        QCOMPARE(parsed.isValid(), valid);
        if (valid) {
            // The clock reading is the GMT instant shown in the local zone.
            const QDateTime gmt(QDate(2019, 3, 5), QTime(7, 28, 0), Qt::UTC);
            // Comparing text leaves the time zone marking out and checks only the reading: in a
            // zone one hour ahead of GMT both sides show 08:28:00.
            QCOMPARE(parsed.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                     gmt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        }
    }

    void msecsBetweenIsSigned()
    {
        const QDateTime start(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
        // The result is the second argument minus the first, so swapping them flips the sign.
        QCOMPARE(utility::msecsBetween(start, start.addMSecs(1500)), 1500);
        QCOMPARE(utility::msecsBetween(start.addMSecs(1500), start), -1500);
    }
};

QTEST_GUILESS_MAIN(TestTimeUtils)
#include "tst_timeutils.moc"
