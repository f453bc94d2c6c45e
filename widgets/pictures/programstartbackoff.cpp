/*
 * Counts failed starts in a row and sets when the next may come, until began() clears the run.
 */
#include "widgets/pictures/programstartbackoff.h"

bool ProgramStartBackoff::failed(qint64 nowMs, const QString &reason)
{
    ++m_failures;
    m_pauseMs = m_pauseMs == 0 ? FirstPauseMs : qMin(2 * m_pauseMs, LongestPauseMs);
    m_nextStartMs = nowMs + m_pauseMs;
    m_reason = reason;
    // Equality, so a fourth failure in a row returns false.
    return m_failures == RunOfFailures;
}

void ProgramStartBackoff::began()
{
    m_failures = 0;
    m_pauseMs = 0;
    // With m_pauseMs zero too, mayStart() holds at any nowMs.
    m_nextStartMs = 0;
    m_reason.clear();
}
