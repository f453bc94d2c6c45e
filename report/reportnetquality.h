#pragma once

#include "foundation/safesingleton.h"

// Collects the signalling channel's delays, the client's CPU and memory
// figures and the class board's stream quality, and sends them as one
// "netQuality.gif" record per period. GUI thread only; no lock.
class ReportNetQuality : public ns_utils::SafeSingleton<ReportNetQuality>
{
    friend class ns_utils::SafeSingleton<ReportNetQuality>;

public:
    using ns_utils::SafeSingleton<ReportNetQuality>::instance;

    void addChannelDelay(int delay);
    void setStreamQuality(int quality) { m_streamQuality = quality; }
    // Percent; values outside 1..100 are ignored.
    void updateCPUUsage(int percent);
    // The process's memory, MB.
    void updateMemoryUsage(int mb);
    // Free memory, MB.
    void updateMemoryFree(int mb);

    // Sends the period's figures and starts a new period (the message
    // channel's 30000 ms tick while it is connected).
    void report();

    // Samples a series holds before it starts again from empty.
    static constexpr int MaxSamples = 20;

private:
    ReportNetQuality();
    ~ReportNetQuality();

    struct Series
    {
        int sum = 0;
        int count = 0;
        // False when the series reached its limit and started again.
        bool add(int value);
        void clear() { sum = count = 0; }
    };

    int m_streamQuality = 0;
    int m_delayMax = 0;
    int m_delaySum = 0;
    int m_delayCount = 0;
    Series m_cpu;
    Series m_memoryUsed;
    Series m_memoryFree;
};
