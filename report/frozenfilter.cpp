/*
 * Each event goes through check(), which either collects its time or, while frozen, tests whether
 * the freeze has lasted long enough. The window is anchored at the first collected event and does
 * not slide. Events refused during a freeze are not stored and do not prolong it.
 */
#include "report/frozenfilter.h"

#include "foundation/clock.h"

#include <QDebug>

bool FrozenFilter::check()
{
    const qint64 now = Clock::nowMs();
    if (m_frozen) {
        judgeUnfrozen(now);
    } else {
        m_times.push_back(now);
        judgeFrozen();
    }
    // The event that triggers the freeze is itself refused.
    return !m_frozen;
}

void FrozenFilter::reset()
{
    m_times.clear();
    m_frozen = false;
    m_frozenSince = 0;
}

void FrozenFilter::judgeFrozen()
{
    if (m_times.empty()) {
        return;
    }
    const qint64 now = Clock::nowMs();
    const qint64 sinceFirst = now - m_times.front();
    if (m_times.size() >= static_cast<size_t>(m_maxCount) && sinceFirst < m_window) {
        qDebug() << "FrozenFilter::judgeFrozen:frozen" << now;
        m_frozen = true;
        m_frozenSince = now;
        m_times.clear();
    } else if (sinceFirst >= m_window) {
        // This also discards the event just added, so the next one opens the new window.
        m_times.clear();
        qDebug() << "FrozenFilter::judgeFrozen:restart" << now;
    }
}

void FrozenFilter::judgeUnfrozen(qint64 now)
{
    // The event that thaws the filter is reported but not counted.
    if (now - m_frozenSince > m_unfreezeAfter) {
        m_times.clear();
        m_frozen = false;
        qDebug() << "FrozenFilter::judgeFrozen:unfrozen" << now;
    }
}
