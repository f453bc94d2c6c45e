#include "recording/recorders/clocktimer.h"

#include "foundation/clock.h"

#include <QtGlobal>

namespace {
// How often a running timer looks at the clock: late by at most this much.
constexpr qint64 kPollMs = 200;
} // namespace

ClockTimer::ClockTimer(QObject *parent)
    : QObject(parent)
    , m_poll(this) // moves with the timer to another thread
{
    m_poll.setSingleShot(true);
    connect(&m_poll, &QTimer::timeout, this, &ClockTimer::check);
}

void ClockTimer::start(qint64 delayMs)
{
    m_deadline = Clock::nowMs() + qMax<qint64>(0, delayMs);
    armPoll();
}

void ClockTimer::stop()
{
    m_poll.stop();
}

void ClockTimer::check()
{
    if (Clock::nowMs() < m_deadline) {
        armPoll();
        return;
    }
    emit timeout();
}

void ClockTimer::armPoll()
{
    m_poll.start(int(qBound<qint64>(0, m_deadline - Clock::nowMs(), kPollMs)));
}
