/*
 * Watches processor load and memory use in repeated checks, warns by signal and key tip when a
 * threshold is reached, and passes on the levels of a network policy it owns. initialize() sets
 * the default thresholds, so loadSettings() has to come after it or its values are overwritten;
 * the policy must also be in place before the network monitor is started. A check rearms its own
 * timer at its end, for as long as the monitor's name stays in the started list.
 */
#include "report/performancecenter.h"

#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "foundation/clock.h"
#include "foundation/cpurate.h"
#include "foundation/systemhelpers.h"
#include "report/reportcatalogue.h"
#include "report/reportnetquality.h"
#include "report/reportvocabulary.h"

#include <algorithm>

namespace {

qint64 nowSecs()
{
    return Clock::nowMs() / 1000;
}

// The threshold of a configuration key raised to its minimum; an empty or
// missing value keeps the current one, a text that is not a number reads as 0.
void loadThreshold(const char *key, int minimum, int &threshold)
{
    const QString text = currentContextConfig(QLatin1String(key));
    if (!text.isEmpty()) {
        // With a minimum of 20, both "10" and "abc" end as 20.
        threshold = std::max(text.toInt(), minimum);
    }
}

} // namespace

PerformanceProbe PerformanceProbe::system()
{
    PerformanceProbe probe;
    probe.cpuUsagePercent = [] { return ::cpuUsagePercent(); };
    probe.processMemoryMB = [] { return processMemoryUsage(); };
    probe.availableMemoryMB = [] { return availableVirtualMemoryMB(); };
    probe.usedMemoryMB = [] { return usedVirtualMemoryMB(); };
    return probe;
}

PerformanceCenter *PerformanceCenter::instance()
{
    // Never deleted, so the timers and the policy are not torn down during static destruction,
    // when the application object may already be gone.
    static PerformanceCenter *center = new PerformanceCenter();
    return center;
}

PerformanceCenter::PerformanceCenter()
{
    m_cpuTimer.setSingleShot(true);
    m_memoryTimer.setSingleShot(true);
    connect(&m_cpuTimer, &QTimer::timeout, this, &PerformanceCenter::checkCpu);
    connect(&m_memoryTimer, &QTimer::timeout, this, &PerformanceCenter::checkMemory);
}

PerformanceCenter::~PerformanceCenter() = default;

void PerformanceCenter::initialize(std::unique_ptr<NetworkQualityPolicy> policy)
{
    // Only the first policy is kept, and its ownership passes from the pointer to the QObject
    // parent; a later one is destroyed with the argument.
    if (!m_policy && policy) {
        m_policy = policy.release();
        m_policy->setParent(this);
        connect(m_policy, &NetworkQualityPolicy::signal_qualityUpdated, this,
                &PerformanceCenter::signal_networkQuality);
    }
    m_cpuWarningRate = 75;
    m_memoryWarningLevel1 = 1638;
    m_memoryWarningLevel2 = 1843;
    qRegisterMetaType<NetworkQuality>("NetworkQuality");
}

void PerformanceCenter::loadSettings()
{
    loadThreshold("cpuWarningRate", 20, m_cpuWarningRate);
    loadThreshold("memoryWarningLevel1", 300, m_memoryWarningLevel1);
    loadThreshold("memoryWarningLevel2", 500, m_memoryWarningLevel2);
    if (m_policy) {
        m_policy->loadThresholds();
    }
}

void PerformanceCenter::startMonitor(const QString &name)
{
    if (isStarted(name)) {
        return;
    }
    // The name goes in before the first check, which would otherwise return at once and never arm
    // its timer.
    m_startedMonitors.append(name);
    if (name == QLatin1String("cpu")) {
        checkCpu();
    } else if (name == QLatin1String("memory")) {
        checkMemory();
    } else if (name == QLatin1String("network") && m_policy) {
        m_policy->start();
    }
}

void PerformanceCenter::stopMonitor(const QString &name)
{
    // A pending timer is left to fire: its check finds the name gone and returns without rearming.
    m_startedMonitors.removeAll(name);
    if (name == QLatin1String("network") && m_policy) {
        m_policy->stop();
    }
}

void PerformanceCenter::updateNetworkDelay(int delay)
{
    if (m_policy) {
        m_policy->countDelaySample(delay);
    }
}

void PerformanceCenter::resetWarningTimes()
{
    // Zero puts the last warning far in the past, so the next check may warn at once.
    m_lastCpuWarning = 0;
    m_lastMemoryWarning = 0;
}

void PerformanceCenter::checkCpu()
{
    if (!isStarted(QStringLiteral("cpu"))) {
        return;
    }
    const int usage = m_probe.cpuUsagePercent ? m_probe.cpuUsagePercent() : 0;
    ReportNetQuality::instance()->updateCPUUsage(usage);
    const qint64 now = nowSecs();
    // The unsigned cast turns a negative difference, from a clock set back, into a huge one, so
    // warnings are not held up until the clock catches up.
    if (static_cast<quint64>(now - m_lastCpuWarning) >= WarningPauseSecs && usage >= m_cpuWarningRate) {
        m_lastCpuWarning = now;
        emit signal_cpuHigh(usage);
        reportKeyTip(ReportModule::Common, QStringLiteral("9"), QStringLiteral("cpu excede 75 percent"));
    }
    m_cpuTimer.start(m_checkIntervalMs);
}

void PerformanceCenter::checkMemory()
{
    if (!isStarted(QStringLiteral("memory"))) {
        return;
    }
    const qint64 now = nowSecs();
    // During the pause memory is not sampled at all, whereas the processor figure is still passed
    // on.
    if (static_cast<quint64>(now - m_lastMemoryWarning) >= WarningPauseSecs) {
        const int processMB = m_probe.processMemoryMB ? m_probe.processMemoryMB() : 0;
        const int availableMB = m_probe.availableMemoryMB ? m_probe.availableMemoryMB() : 10000;
        const int usedMB = m_probe.usedMemoryMB ? m_probe.usedMemoryMB() : 0;
        ReportNetQuality::instance()->updateMemoryUsage(processMB);
        ReportNetQuality::instance()->updateMemoryFree(availableMB);
        if (usedMB >= m_memoryWarningLevel1) {
            m_lastMemoryWarning = now;
            emit signal_memoryHigh(usedMB);
            // With the defaults, 1700 MB sends tip 10 and 1843 MB sends tip 11. Both share one
            // pause, so a rise to the second level within it is not reported until it ends.
            if (usedMB < m_memoryWarningLevel2) {
                reportKeyTip(ReportModule::Common, QStringLiteral("10"), QStringLiteral("memery-usage-is-high"));
            } else {
                reportKeyTip(ReportModule::Common, QStringLiteral("11"),
                             QStringLiteral("memery-usage-too-high-must-exit"));
            }
        }
    }
    m_memoryTimer.start(m_checkIntervalMs);
}
