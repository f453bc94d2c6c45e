#pragma once

#include <QMap>
#include <QString>

// Freezes one key of events that keep looping: count events each closer than
// period to the one before freeze it for resetAfter; the first event after
// that passes and counting starts again. Times come from the process clock.
class LoopPeriodFilter
{
public:
    void setPeriod(int ms) { m_period = ms; }
    void setCount(int count) { m_count = count; }
    void setResetAfter(qint64 ms) { m_resetAfter = ms; }

    // Counts one event now; true when it may be reported.
    bool check();
    // Back to the start state: not frozen, counter 0.
    void reset();

    bool isFrozen() const { return m_frozen; }

private:
    void judgeFrozen(qint64 now);
    void judgeUnfrozen(qint64 now);

    int m_period = 10000;
    int m_count = 3;
    int m_counter = 0;
    qint64 m_resetAfter = 60000;
    qint64 m_frozenSince = 0;
    qint64 m_lastTime = 0;
    bool m_frozen = false;
};

// One LoopPeriodFilter per event key, held by each stream event reporter.
class LoopPeriodFilterGroup
{
public:
    // The first event of a key creates its filter with these settings and
    // passes uncounted; later events are judged by the key's filter.
    bool check(const QString &key, int period, int count, qint64 resetAfter);
    void clear() { m_filters.clear(); }

private:
    QMap<QString, LoopPeriodFilter> m_filters;
};
