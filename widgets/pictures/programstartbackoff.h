#pragma once

#include <QString>
#include <QtGlobal>

// How soon the picture program is started again after starts that failed
// (a program that ended before it read a byte of a picture: a bound, its
// sandbox or Qt could not be set up, or it died on its way there). Each
// failed start in a row doubles the pause before the next start, from
// FirstPauseMs up to LongestPauseMs; a program that began on a picture ends
// the run. After RunOfFailures failed starts in a row the program cannot
// start for now: pictures are refused at once with why, and a picture that
// comes once the pause is over tries a start again. Times are the Clock's
// (foundation/clock.h), handed in by the caller. GUI thread only.
class ProgramStartBackoff final
{
public:
    static constexpr qint64 FirstPauseMs = 500;
    static constexpr qint64 LongestPauseMs = 30000;
    static constexpr int RunOfFailures = 3;

    // Whether a program may start at nowMs: no failed start, or the pause
    // after the last one is over (or the clock went back before it began).
    bool mayStart(qint64 nowMs) const { return nowMs >= m_nextStartMs || nowMs < m_nextStartMs - m_pauseMs; }
    // Whether a start failed since a program last began on a picture: then
    // only one program at a time is started, to try.
    bool isTrying() const { return m_failures > 0; }
    // Whether the last RunOfFailures starts or more failed in a row.
    bool cannotStart() const { return m_failures >= RunOfFailures; }
    // Why the last start failed.
    const QString &reason() const { return m_reason; }
    // The pause from the last failed start to the next start, in ms.
    qint64 pauseMs() const { return m_pauseMs; }

    // A program ended at its start, at nowMs, for reason. true where this
    // failure makes the run of RunOfFailures: the caller tells why once.
    bool failed(qint64 nowMs, const QString &reason);
    // A program began on a picture: the next start waits for nothing.
    void began();

private:
    int m_failures = 0;
    qint64 m_pauseMs = 0;
    qint64 m_nextStartMs = 0;
    QString m_reason;
};
