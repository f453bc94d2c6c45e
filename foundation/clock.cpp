#include "foundation/clock.h"

#include <atomic>
#include <thread>

namespace {

// The installed clock, and how many reads of it run now on any thread:
// installing another clock waits until none does, so a clock a test frees
// right after it is replaced is never read by a worker thread that loaded it
// just before.
std::atomic<const Clock *> s_installed{nullptr};
std::atomic<int> s_readers{0};

// What `current()` hands out: it lives as long as the process and forwards
// each read to the clock installed at that moment.
class InstalledClock final : public Clock
{
public:
    qint64 currentMSecsSinceEpoch() const override
    {
        // Sequentially consistent on both sides: a read either counts before
        // the installer looks, or loads the clock installed after the store.
        s_readers.fetch_add(1);
        const Clock *clock = s_installed.load();
        const qint64 now = clock ? clock->currentMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
        s_readers.fetch_sub(1);
        return now;
    }
};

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
    static const InstalledClock clock;
    return clock;
}

void Clock::install(const Clock *clock)
{
    s_installed.store(clock);
    while (s_readers.load() != 0) {
        std::this_thread::yield();
    }
}

qint64 SystemClock::currentMSecsSinceEpoch() const
{
    return QDateTime::currentMSecsSinceEpoch();
}
