#pragma once

#include <QDateTime>

// The one clock that code which waits, throttles, stamps or times out reads.
// Production uses the system clock; tests install a fake to run minutes of
// behaviour in milliseconds. Qt timers stay real timers.
class Clock
{
public:
    virtual ~Clock();

    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual qint64 currentMSecsSinceEpoch() const = 0;

    QDateTime currentDateTime() const;    // local time
    QDateTime currentDateTimeUtc() const;

    // The clock in use; never null.
    static const Clock &current();
    static qint64 nowMs() { return current().currentMSecsSinceEpoch(); }

    // Installs a clock for the whole process (tests); nullptr restores the
    // system clock. The caller keeps ownership; once this returns, no thread
    // reads the clock installed before, so it may be freed.
    static void install(const Clock *clock);
};

class SystemClock final : public Clock
{
public:
    qint64 currentMSecsSinceEpoch() const override;
};
