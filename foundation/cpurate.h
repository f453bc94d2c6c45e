#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Measures in the background how busy the machine's processors are and how
// much memory the client's process holds, so that GUI-thread callers read the
// latest figures at once. The loop runs on one thread of the global
// QtConcurrent pool from the first request until stop(); the pool waits for it
// at exit, so the shutdown calls stop().
class CpuRate : public QObject
{
public:
    // The process-wide sampler, created on first use.
    static CpuRate *instance();

    // Hands the sampling loop to the pool once; true.
    bool start();
    // Ends the loop at once when it waits, else at its next wait. There is no
    // restart. Any thread.
    void stop();

    // The sampling loop; returns when stopped.
    void run();

    // Percent of the last interval in which the processors ran, rounded up; 0
    // until the first interval ends.
    int cpuUsage() const { return m_cpuUsage.load(std::memory_order_relaxed); }
    // The process's resident memory at the end of the last interval, MB.
    int memoryUsage() const { return m_memoryUsage.load(std::memory_order_relaxed); }

    // The length of one sampling interval (4000 ms); set before start.
    void setIntervalMs(int ms) { m_intervalMs = ms; }

private:
    CpuRate();
    ~CpuRate() override;

    std::atomic<int> m_cpuUsage{0};
    std::atomic<int> m_memoryUsage{0};
    std::atomic<bool> m_started{false};
    int m_intervalMs = 4000;

    std::mutex m_stopMutex;
    std::condition_variable m_stopCondition;
    bool m_stopRequested = false;
};

// Starts the sampler on first use and gives its latest figures.
int cpuUsagePercent();
int processMemoryUsage();
