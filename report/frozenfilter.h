#pragma once

#include <QtGlobal>

#include <vector>

// Damps the events of one source: when maxCount events arrive within the
// window the filter freezes, refuses everything for unfreezeAfter, and then
// lets the next event through and starts counting afresh. Times come from the
// process clock. Not locked: one owner, one thread.
class FrozenFilter
{
public:
    void setWindow(qint64 ms) { m_window = ms; }
    void setMaxCount(int count) { m_maxCount = count; }
    void setUnfreezeAfter(qint64 ms) { m_unfreezeAfter = ms; }

    // Records one event now; true when it may be reported.
    bool check();
    // Back to the start state: not frozen, no events.
    void reset();

    bool isFrozen() const { return m_frozen; }

private:
    void judgeFrozen();
    void judgeUnfrozen(qint64 now);

    std::vector<qint64> m_times;
    qint64 m_window = 30000;
    qint64 m_unfreezeAfter = 60000;
    qint64 m_frozenSince = 0;
    bool m_frozen = false;
    int m_maxCount = 10;
};
