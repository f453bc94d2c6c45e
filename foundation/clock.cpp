#include "foundation/clock.h"

#include <atomic>

namespace {

const SystemClock &systemClock()
{
    static const SystemClock clock;
    return clock;
}

std::atomic<const Clock *> &installedClock()
{
    static std::atomic<const Clock *> clock{nullptr};
    return clock;
}

} // namespace

Clock::~Clock() = default;

QDateTime Clock::currentDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch(), Qt::LocalTime);
}

QDateTime Clock::currentDateTimeUtc() const
{
    return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch(), Qt::UTC);
}

const Clock &Clock::current()
{
    const Clock *clock = installedClock().load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void Clock::install(const Clock *clock)
{
    installedClock().store(clock, std::memory_order_release);
}

qint64 SystemClock::currentMSecsSinceEpoch() const
{
    return QDateTime::currentMSecsSinceEpoch();
}
