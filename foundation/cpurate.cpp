#include "foundation/cpurate.h"

#include "foundation/crashthreads.h"
#include "foundation/threadhandover.h"
#include "platform/os/systemfacts.h"

#include <QMutexLocker>
#include <QWaitCondition>
#include <QtConcurrent>

#include <cmath>

// An auto-reset event: one signal releases one wait.
class CpuRate::StopEvent
{
public:
    void signal()
    {
        QMutexLocker locker(&m_mutex);
        m_signalled = true;
        m_condition.wakeAll();
    }

    // True when signalled within the time; resets the event.
    bool wait(int timeoutMs)
    {
        QMutexLocker locker(&m_mutex);
        QDeadlineTimer deadline(timeoutMs);
        while (!m_signalled) {
            if (!m_condition.wait(&m_mutex, deadline)) {
                break;
            }
        }
        const bool signalled = m_signalled;
        m_signalled = false;
        return signalled;
    }

private:
    QMutex m_mutex;
    QWaitCondition m_condition;
    bool m_signalled = false;
};

CpuRate *CpuRate::instance()
{
    static CpuRate *const sampler = new CpuRate();
    return sampler;
}

CpuRate::CpuRate(int intervalMs)
    : m_intervalMs(intervalMs)
{}

CpuRate::~CpuRate()
{
    stop();
    m_loop.waitForFinished();
    threadhandover::takeOver(this);
}

bool CpuRate::start()
{
    QMutexLocker locker(&m_mutex);
    if (m_started) {
        return true;
    }
    // The event exists before the loop is queued, so a stop that comes before
    // the pool thread picks the loop up still ends it.
    auto stopEvent = std::make_shared<StopEvent>();
    m_stopEvent = stopEvent;
    // The pool hands the loop over, and reports its end, inside Qt.
    threadhandover::handOver(this);
    m_loop = QtConcurrent::run([this, stopEvent] {
        threadhandover::takeOver(this);
        prepareThreadForCrashes();
        run(stopEvent);
        threadhandover::handOver(this);
    });
    m_started = true;
    return true;
}

void CpuRate::stop()
{
    std::shared_ptr<StopEvent> stopEvent;
    {
        QMutexLocker locker(&m_mutex);
        stopEvent.swap(m_stopEvent);
    }
    if (stopEvent) {
        stopEvent->signal();
    }
}

void CpuRate::run(const std::shared_ptr<StopEvent> &stopEvent)
{
    for (;;) {
        platform::os::SystemTimes before;
        const bool startRead = platform::os::systemTimes(before);
        if (stopEvent->wait(m_intervalMs)) {
            return;
        }
        platform::os::SystemTimes after;
        if (!startRead || !platform::os::systemTimes(after)) {
            continue;
        }
        const int usage = cpuUsageBetween(before, after);
        if (usage >= 0) {
            m_cpuUsage.store(usage, std::memory_order_relaxed);
        }
        quint64 resident = 0;
        if (platform::os::processResidentMemory(resident)) {
            m_memoryUsage.store(static_cast<int>(resident >> 20), std::memory_order_relaxed);
        }
    }
}

int cpuUsageBetween(const platform::os::SystemTimes &start, const platform::os::SystemTimes &end)
{
    if (end.idle < start.idle || end.kernel < start.kernel || end.user < start.user) {
        return -1; // counters that went back (a restarted source) measure nothing
    }
    const double idle = double(end.idle - start.idle);
    const double total = double(end.kernel - start.kernel) + double(end.user - start.user);
    if (total <= 0) {
        return -1; // nothing measured: the previous figure stands
    }
    return static_cast<int>(std::ceil((total - idle) * 100.0 / total));
}

int cpuUsagePercent()
{
    CpuRate *sampler = CpuRate::instance();
    sampler->start();
    return sampler->cpuUsage();
}

int processMemoryUsage()
{
    CpuRate *sampler = CpuRate::instance();
    sampler->start();
    return sampler->memoryUsage();
}
