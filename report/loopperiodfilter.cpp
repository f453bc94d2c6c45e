/*
 * Judges each event at the moment check() is called, without a timer: a running filter counts
 * short gaps between events, and a frozen one refuses events until one comes late enough to thaw
 * it.
 */
#include "report/loopperiodfilter.h"

#include "foundation/clock.h"

#include <QDebug>

bool LoopPeriodFilter::check()
{
    const qint64 now = Clock::nowMs();
    if (m_frozen) {
        judgeUnfrozen(now);
    } else {
        judgeFrozen(now);
    }
    return !m_frozen;
}

void LoopPeriodFilter::reset()
{
    m_frozen = false;
    m_counter = 0;
    m_lastTime = 0;
    m_frozenSince = 0;
}

void LoopPeriodFilter::judgeFrozen(qint64 now)
{
    const qint64 elapsed = now - m_lastTime;
    if (elapsed <= 0) {
        m_counter = 0;
    } else if (elapsed < m_period) {
        ++m_counter;
    } else {
        m_counter = 0;
    }
    m_lastTime = now;
    // With a count of 3, a first event leaves the counter at 0 and three more at short gaps raise
    // it to 3, so the fourth is itself refused.
    if (m_counter >= m_count) {
        m_frozen = true;
        m_frozenSince = now;
        qDebug() << "LoopPeriodFilter::judgeFrozen:frozen report";
    }
}

void LoopPeriodFilter::judgeUnfrozen(qint64 now)
{
    if (now - m_frozenSince > m_resetAfter) {
        m_frozen = false;
        m_counter = 0;
        // Zero makes the next gap count as a long one, so that event starts again at 0.
        m_lastTime = 0;
        qDebug() << "LoopPeriodFilter::judgeFrozen:unfrozen report" << now;
    }
}

bool LoopPeriodFilterGroup::check(const QString &key, int period, int count, qint64 resetAfter)
{
    auto it = m_filters.find(key);
    if (it != m_filters.end()) {
        return it->check();
    }
    LoopPeriodFilter filter;
    filter.setPeriod(period);
    filter.setCount(count);
    filter.setResetAfter(resetAfter);
    m_filters.insert(key, filter);
    return true;
}
