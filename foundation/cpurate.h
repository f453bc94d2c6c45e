#pragma once

#include <QFuture>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <memory>

namespace platform::os {
struct SystemTimes;
}

// Samples, in the background, how busy the processors are and how much memory
// the process holds, so that the GUI thread reads the latest figures at once.
// The loop runs on one thread of the global QtConcurrent pool from the first
// start until stop; the program's shutdown stops it before the pool is waited
// for. The figures are 0 until the first interval has completed.
class CpuRate : public QObject
{
public:
    // The process-wide sampler (four-second interval), made on first call and
    // kept to the end of the process.
    static CpuRate *instance();

    // A sampler of its own with the given interval; tests use short ones.
    explicit CpuRate(int intervalMs = DefaultIntervalMs);
    // Stops the loop and waits for it to return.
    ~CpuRate() override;

    // Hands the loop to the pool on the first call; later calls, also after a
    // stop, do nothing. Always true.
    bool start();
    // Ends the loop: at once when it waits, at its next wait otherwise. Only
    // the first call after start acts; a stop before any start does nothing.
    void stop();

    // System-wide processor use over the last interval in percent, rounded up.
    int cpuUsage() const { return m_cpuUsage.load(std::memory_order_relaxed); }
    // Resident memory of the process at the end of the last interval, in MB.
    int memoryUsage() const { return m_memoryUsage.load(std::memory_order_relaxed); }

    static constexpr int DefaultIntervalMs = 4000;

private:
    class StopEvent;

    void run(const std::shared_ptr<StopEvent> &stopEvent);

    const int m_intervalMs;
    std::atomic<int> m_cpuUsage{0};
    std::atomic<int> m_memoryUsage{0};
    QMutex m_mutex; // guards the two members below
    bool m_started = false;
    std::shared_ptr<StopEvent> m_stopEvent;
    QFuture<void> m_loop;
};

// Processor use between two readings in percent, rounded up; -1 when no
// processor time passed between them.
int cpuUsageBetween(const platform::os::SystemTimes &start, const platform::os::SystemTimes &end);

// CpuRate::start on the process-wide sampler, then its figure.
int cpuUsagePercent();
int processMemoryUsage();
