/*
 * Registers itself as the Clock while alive; the destructor installs null, not any earlier clock.
 */
#include "fakeclock.h"

FakeClock::FakeClock(qint64 startMs)
    : m_now(startMs)
{
    Clock::install(this);
}

FakeClock::~FakeClock()
{
    Clock::install(nullptr);
}

qint64 FakeClock::defaultStart()
{
    return QDateTime(QDate(2024, 3, 1), QTime(9, 15, 2), Qt::LocalTime).toMSecsSinceEpoch();
}
