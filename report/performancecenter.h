#pragma once

#include "report/networkqualitypolicy.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

// Where the performance monitor reads the machine's figures; tests replace it.
struct PerformanceProbe
{
    std::function<int()> cpuUsagePercent;   // whole machine, percent
    std::function<int()> processMemoryMB;   // the client's resident memory
    std::function<int()> availableMemoryMB; // memory still available to the client
    std::function<int()> usedMemoryMB;      // the client's memory measured against the warning levels

    static PerformanceProbe system();
};

// Watches CPU and memory while a class runs, warns the class board when
// either is under pressure, and passes on the network quality policy's
// judgement. Its figures also feed the periodic network quality report.
// GUI thread only.
class PerformanceCenter : public QObject
{
    Q_OBJECT

public:
    // Created on first use, without a lock.
    static PerformanceCenter *instance();

    // Takes the network quality policy (the first one given stays) and sets
    // the default thresholds. Runs before everything but instance().
    void initialize(std::unique_ptr<NetworkQualityPolicy> policy);
    // Reads "cpuWarningRate", "memoryWarningLevel1" and "memoryWarningLevel2".
    void loadSettings();

    // "cpu", "memory" or "network"; each starts once.
    void startMonitor(const QString &name);
    void stopMonitor(const QString &name);
    void updateNetworkDelay(int delay);

    int cpuWarningRate() const { return m_cpuWarningRate; }
    int memoryWarningLevel1() const { return m_memoryWarningLevel1; }
    int memoryWarningLevel2() const { return m_memoryWarningLevel2; }
    QStringList startedMonitors() const { return m_startedMonitors; }
    NetworkQualityPolicy *networkQualityPolicy() const { return m_policy; }

    void setProbe(const PerformanceProbe &probe) { m_probe = probe; }
    // The pause between two checks of one monitor (5000 ms).
    void setCheckIntervalMs(int ms) { m_checkIntervalMs = ms; }
    // Forgets when the last warnings were given.
    void resetWarningTimes();

    // A warning of one kind is given at most once in this many seconds.
    static constexpr qint64 WarningPauseSecs = 300;

signals:
    void signal_cpuHigh(int rate);
    void signal_memoryHigh(int size);
    void signal_networkQuality(NetworkQuality quality);

private:
    PerformanceCenter();
    ~PerformanceCenter() override;

    void checkCpu();
    void checkMemory();
    bool isStarted(const QString &name) const { return m_startedMonitors.contains(name); }

    QStringList m_startedMonitors;
    QPointer<NetworkQualityPolicy> m_policy;
    int m_cpuWarningRate = 75;
    int m_memoryWarningLevel1 = 1638;
    int m_memoryWarningLevel2 = 1843;
    PerformanceProbe m_probe = PerformanceProbe::system();
    int m_checkIntervalMs = 5000;
    qint64 m_lastCpuWarning = 0;
    qint64 m_lastMemoryWarning = 0;
    // One pending check per monitor: a stop and a quick restart never leave
    // two chains of checks running side by side.
    QTimer m_cpuTimer;
    QTimer m_memoryTimer;
};
