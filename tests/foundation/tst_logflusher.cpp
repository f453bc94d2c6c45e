// The flush a signal handler or the termination thread asks for: it has run
// when the call returns, even after an earlier call gave up waiting, and a
// flusher ending while a call walks the living flushers harms neither.
#include "foundation/logflusher.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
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
    // answers. The next call waits for its own flush, not for that answer,
    // even when that answer reaches the pipe while the next call is waiting.
    void aLateAnswerIsNotTheNextFlushs()
    {
        std::mutex gate;
        std::condition_variable opened;
        bool started = false;
        bool finishing = false;
        std::atomic<int> flushes{0};
        LogFlusher flusher([&] {
            if (flushes.load() == 0) {
                std::unique_lock<std::mutex> lock(gate);
                opened.wait(lock, [&] { return started; });
                ++flushes;
                // Counted, but its answer is not written until the next call
                // has begun.
                opened.wait(lock, [&] { return finishing; });
                return;
            }
            // A slow disk: a call that took the late answer for this flush's
            // would return before it ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(LogFlusher::DelayMs / 5));
            ++flushes;
        });
        const auto open = [&](bool &which) {
            {
                std::lock_guard<std::mutex> lock(gate);
                which = true;
            }
            opened.notify_all();
        };

        QElapsedTimer clock;
        clock.start();
        LogFlusher::flushFromSignal();
        QVERIFY(clock.elapsed() >= LogFlusher::DelayMs - 50);
        QCOMPARE(flushes.load(), 0);
        open(started);
        QTRY_COMPARE(flushes.load(), 1);

        std::atomic<bool> calling{false};
        std::thread finisher([&] {
            while (!calling.load()) {
                std::this_thread::yield();
            }
            open(finishing);
        });
        calling.store(true);
        LogFlusher::flushFromSignal();
        finisher.join();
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
