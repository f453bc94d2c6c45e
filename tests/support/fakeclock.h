#pragma once

#include "foundation/clock.h"

#include <atomic>

// A clock the test moves by hand. Installed for the whole process while it
// lives, so that every throttle, time-out and time stamp reads it.
class FakeClock final : public Clock
{
public:
    // Starts at the given instant (default 2024-03-01T09:15:02 local time).
    explicit FakeClock(qint64 startMs = defaultStart());
    ~FakeClock() override;
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    qint64 currentMSecsSinceEpoch() const override { return m_now.load(); }

    void setMSecsSinceEpoch(qint64 ms) { m_now.store(ms); }
    void setDateTime(const QDateTime &time) { m_now.store(time.toMSecsSinceEpoch()); }
    void advance(qint64 ms) { m_now.fetch_add(ms); }

    static qint64 defaultStart();

private:
    std::atomic<qint64> m_now;
};
