#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <ctime>

// How long the calling thread's event loop was held between two of its turns:
// a 5 ms timer notes the time passed and the CPU time the thread itself spent
// since the previous turn. On a loaded machine the time passed also counts the
// time the thread waited for a processor; its own CPU time does not. GUI thread
// of the watching object only.
class EventLoopHoldWatch
{
public:
    EventLoopHoldWatch()
    {
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { noteTurn(); });
        restart();
        m_tick.start();
    }

    // The longest holds since the watch started or was restarted, in ms.
    qint64 longestMs() const { return m_longest; }
    qint64 longestCpuMs() const { return m_longestCpuUs / 1000; }

    // Forgets the holds seen so far.
    void restart()
    {
        m_clock.start();
        m_last = 0;
        m_lastCpuUs = threadCpuUs();
        m_longest = 0;
        m_longestCpuUs = 0;
    }

    // The CPU time the calling thread has used, in microseconds.
    static qint64 threadCpuUs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }

private:
    void noteTurn()
    {
        const qint64 now = m_clock.elapsed();
        const qint64 cpu = threadCpuUs();
        m_longest = qMax(m_longest, now - m_last);
        m_longestCpuUs = qMax(m_longestCpuUs, cpu - m_lastCpuUs);
        m_last = now;
        m_lastCpuUs = cpu;
    }

    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpuUs = 0;
    qint64 m_longest = 0;
    qint64 m_longestCpuUs = 0;
};
