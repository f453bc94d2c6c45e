// The flush a signal handler or the termination thread asks for: it has run
// when the call returns, even after an earlier call gave up waiting, and a
// flusher ending while a call walks the living flushers harms neither.
#include "foundation/logflusher.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class TestLogFlusher : public QObject
{
    Q_OBJECT

private slots:
    // The first flush is held past the wait (a writer holding the log's lock
    // when the request came); the call gives up, the flush ends later and
    // answers. The next call waits for its own flush, not for that answer.
    void aLateAnswerIsNotTheNextFlushs()
    {
        std::mutex gate;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> flushes{0};
        LogFlusher flusher([&] {
            if (flushes.load() == 0) {
                std::unique_lock<std::mutex> lock(gate);
                opened.wait(lock, [&] { return open; });
            }
            ++flushes;
        });

        QElapsedTimer clock;
        clock.start();
        LogFlusher::flushFromSignal();
        QVERIFY(clock.elapsed() >= LogFlusher::DelayMs - 50);
        QCOMPARE(flushes.load(), 0);
        {
            std::lock_guard<std::mutex> lock(gate);
            open = true;
        }
        opened.notify_all();
        QTRY_COMPARE(flushes.load(), 1);

        LogFlusher::flushFromSignal();
        QCOMPARE(flushes.load(), 2);
    }

    // Flushers come and go on one thread while another keeps asking them all
    // to flush: every call returns, and none touches a flusher that ended.
    void flushersEndingDuringAWalk()
    {
        std::atomic<bool> done{false};
        std::atomic<int> walks{0};
        std::thread walker([&] {
            while (!done.load()) {
                LogFlusher::flushFromSignal();
                ++walks;
            }
        });
        for (int i = 0; i < 200; ++i) {
            auto flusher = std::make_unique<LogFlusher>([] {});
            flusher->markWritten();
        }
        QTRY_VERIFY(walks.load() > 0);
        done.store(true);
        walker.join();
    }
};

QTEST_GUILESS_MAIN(TestLogFlusher)
#include "tst_logflusher.moc"
