#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// Puts a log's buffered lines on disk at most a second after they were
// written, however busy or stuck the writing threads are, so that a killed
// or crashed process keeps the lines that explain its end. Writers keep their
// batching; this only adds the late flush.
//
// Each flusher runs one thread of its own that waits on a pipe. The flush
// function runs on that thread and serialises itself with the writers (the
// log's own mutex). A flusher that lives is reachable from signal handlers
// through flushFromSignal.
class LogFlusher
{
public:
    static constexpr int DelayMs = 1000;

    explicit LogFlusher(std::function<void()> flush);
    // Ends the thread; the owner must not hold what flush() takes.
    ~LogFlusher();
    LogFlusher(const LogFlusher &) = delete;
    LogFlusher &operator=(const LogFlusher &) = delete;

    // After a write that left lines in a buffer: a flush follows within DelayMs.
    void markWritten();

    // Async-signal-safe: has every living flusher flush now and waits for them
    // up to DelayMs in all (a writer interrupted while holding its log's lock
    // would keep its flusher waiting for ever).
    static void flushFromSignal();

private:
    void run();
    bool ask(char command) const;

    std::function<void()> m_flush;
    int m_commandRead = -1;
    int m_commandWrite = -1;
    int m_doneRead = -1;
    int m_doneWrite = -1;
    std::atomic<bool> m_dirty{false};
    // Tickets of flushFromSignal: a caller waits until the flush thread has
    // served its own ticket, so an answer an earlier caller gave up on (which
    // may reach the pipe at any moment) never passes for a later one.
    std::atomic<std::uint32_t> m_flushAsked{0};
    std::atomic<std::uint32_t> m_flushServed{0};
    std::thread m_thread;
};
