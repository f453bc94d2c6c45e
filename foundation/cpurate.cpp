#include "foundation/cpurate.h"

#include "platform/os/kernelfs.h"

#include <QtConcurrent>

#include <chrono>
#include <cmath>

#include <unistd.h>

namespace {

struct SystemTimes
{
    quint64 idle = 0;
    quint64 total = 0;
};

// The machine-wide processor times of /proc/stat; false when unreadable.
// Waiting for I/O counts as idle; the guest times are already part of user.
bool readSystemTimes(SystemTimes &times)
{
    bool ok = false;
    const QList<QByteArray> fields =
        platform::os::readKernelLine(platform::os::procRoot() + QStringLiteral("/stat"), &ok).simplified().split(' ');
    if (!ok) {
        return false;
    }
    if (fields.size() < 5 || fields.first() != "cpu") {
        return false;
    }
    quint64 values[8] = {};
    for (int i = 0; i < 8 && i + 1 < fields.size(); ++i) {
        values[i] = fields.at(i + 1).toULongLong();
    }
    times.idle = values[3] + values[4];
    times.total = 0;
    for (quint64 value : values) {
        times.total += value;
    }
    return true;
}

// The resident set of the process in MB; -1 when unreadable.
int residentMemoryMB()
{
    bool ok = false;
    const QList<QByteArray> fields =
        platform::os::readKernelLine(platform::os::procRoot() + QStringLiteral("/self/statm"), &ok)
            .simplified()
            .split(' ');
    if (!ok || fields.size() < 2) {
        return -1;
    }
    const quint64 bytes = fields.at(1).toULongLong() * static_cast<quint64>(sysconf(_SC_PAGESIZE));
    return static_cast<int>(bytes >> 20);
}

} // namespace

CpuRate *CpuRate::instance()
{
    static CpuRate *rate = new CpuRate();
    return rate;
}

CpuRate::CpuRate() = default;

CpuRate::~CpuRate() = default;

bool CpuRate::start()
{
    if (m_started.exchange(true)) {
        return true;
    }
    QtConcurrent::run([this] { run(); });
    return true;
}

void CpuRate::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        if (m_stopRequested) {
            return;
        }
        // Before any start the request is not kept: a later start still samples.
        if (!m_started.load()) {
            return;
        }
        m_stopRequested = true;
    }
    m_stopCondition.notify_all();
}

void CpuRate::run()
{
    // Each pass measures from the previous pass's reading, so no time between
    // two waits goes unmeasured.
    SystemTimes previous;
    bool previousRead = readSystemTimes(previous);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_stopMutex);
            if (m_stopCondition.wait_for(lock, std::chrono::milliseconds(m_intervalMs),
                                         [this] { return m_stopRequested; })) {
                return;
            }
        }
        SystemTimes current;
        const bool currentRead = readSystemTimes(current);
        if (previousRead && currentRead && current.total > previous.total) {
            const quint64 total = current.total - previous.total;
            const quint64 idle = current.idle >= previous.idle ? current.idle - previous.idle : 0;
            const double busy = static_cast<double>(total - qMin(idle, total));
            m_cpuUsage.store(static_cast<int>(std::ceil(busy * 100.0 / static_cast<double>(total))),
                             std::memory_order_relaxed);
        }
        if (currentRead) {
            previous = current;
            previousRead = true;
        }
        const int memory = residentMemoryMB();
        if (memory >= 0) {
            m_memoryUsage.store(memory, std::memory_order_relaxed);
        }
    }
}

int cpuUsagePercent()
{
    CpuRate *rate = CpuRate::instance();
    rate->start();
    return rate->cpuUsage();
}

int processMemoryUsage()
{
    CpuRate *rate = CpuRate::instance();
    rate->start();
    return rate->memoryUsage();
}
