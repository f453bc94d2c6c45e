/*
 * Gathers delay, CPU and memory samples between two reports and sends their averages in one
 * record. The update methods only add to running sums; report divides them, sends the record and
 * clears them for the next period. The stream quality is a last-known value and carries over.
 */
#include "report/reportnetquality.h"

#include "model/hosturlcenter.h"
#include "foundation/systeminfomanager.h"
#include "report/reportfill.h"
#include "report/reportmsg.h"
#include "report/streamstateregistry.h"

#include <QDebug>

#include <memory>

ReportNetQuality::ReportNetQuality() = default;

ReportNetQuality::~ReportNetQuality() = default;

// Samples 1 to 20 are summed; the 21st clears the series, and the 22nd is the first of the new
// one.
bool ReportNetQuality::Series::add(int value)
{
    sum += value;
    ++count;
    if (count > MaxSamples) {
        // The sample that overflows the series is lost with the others.
        clear();
        return false;
    }
    return true;
}

// Unlike the series, delays have no sample limit; they add up until report clears them.
void ReportNetQuality::addChannelDelay(int delay)
{
    m_delaySum += delay;
    ++m_delayCount;
    if (delay > m_delayMax) {
        m_delayMax = delay;
    }
}

void ReportNetQuality::updateCPUUsage(int percent)
{
    if (percent < 1 || percent > 100) {
        return;
    }
    if (!m_cpu.add(percent)) {
        qDebug() << "ReportNetQuality::updateCPUUsage:exceed count";
    }
}

void ReportNetQuality::updateMemoryUsage(int mb)
{
    m_memoryUsed.add(mb);
}

void ReportNetQuality::updateMemoryFree(int mb)
{
    m_memoryFree.add(mb);
}

void ReportNetQuality::report()
{
    // Without a record the method leaves before the reset, so the samples stay for the next
    // report.
    auto record = newReportRecord<NetQualityMsg>(QStringLiteral("netQuality.gif"));
    if (!record) {
        return;
    }
    // Integer division drops the fraction: delays 10, 20 and 31 give 61 / 3 = 20.
    record->setChannelDelayAvg(m_delayCount > 0 ? m_delaySum / m_delayCount : 0);
    record->setChannelDelayMax(m_delayMax);
    if (m_cpu.count > 0) {
        record->setCpuUsage(m_cpu.sum / m_cpu.count);
    }
    if (m_memoryUsed.count > 0) {
        record->setMemUsage(m_memoryUsed.sum / m_memoryUsed.count);
    }
    // With no samples the record keeps its own default, which is 10000 for free memory and 0 for
    // the other averages.
    if (m_memoryFree.count > 0) {
        record->setMemFree(m_memoryFree.sum / m_memoryFree.count);
    }
    record->setSdkType(StreamStateRegistry::instance()->streamService());
    record->setStreamQuality(QString::number(m_streamQuality));
    int totalMB = 0;
    int availableMB = 0;
    if (SystemInfoManager *info = SystemInfoManager::instance()) {
        info->memoryStatus(totalMB, availableMB);
    }
    // Share of memory in use, in percent: 8000 total with 2000 available gives 75. An unknown
    // total of 0 gives 0 and avoids dividing by zero.
    record->setMemRatio(totalMB > 0 ? static_cast<int>((totalMB - availableMB) * 100.0 / totalMB) : 0);
    const QString imServer = HostUrlCenter::instance()->url(QStringLiteral("imserverUrl"));
    record->setExtra(imServer.contains(QLatin1String("ak-")) ? QStringLiteral("AK") : QStringLiteral("WS"));
    sendReport(std::move(record));
    m_delayMax = 0;
    m_delaySum = 0;
    m_delayCount = 0;
    m_cpu.clear();
    m_memoryUsed.clear();
    m_memoryFree.clear();
}
