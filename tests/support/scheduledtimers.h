#pragma once

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QTimerEvent>

#include <functional>

// What a product scheduled, rather than how long it seemed to take: a late
// tick on a busy machine changes a measured span, never these.

// The timers the object itself runs now (QObject::startTimer), with their
// ids and intervals (ms).
inline QList<QAbstractEventDispatcher::TimerInfo> scheduledTimers(QObject *object)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(object->thread());
    return dispatcher ? dispatcher->registeredTimers(object) : QList<QAbstractEventDispatcher::TimerInfo>();
}

inline QList<int> scheduledTimerIntervals(QObject *object)
{
    QList<int> intervals;
    for (const QAbstractEventDispatcher::TimerInfo &timer : scheduledTimers(object)) {
        intervals << timer.interval;
    }
    return intervals;
}

// Counts the ticks of one timer of an object and notes, at each, a state
// read just before the object handles the tick: which tick did a thing.
class TimerTickWatch : public QObject
{
public:
    TimerTickWatch(QObject *watched, int timerId, std::function<bool()> state)
        : m_watched(watched)
        , m_timerId(timerId)
        , m_state(std::move(state))
    {
        watched->installEventFilter(this);
    }
    ~TimerTickWatch() override { m_watched->removeEventFilter(this); }

    // The state before each tick, in order.
    const QList<bool> &statesBeforeTicks() const { return m_states; }
    int ticks() const { return m_states.size(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_watched && event->type() == QEvent::Timer &&
            static_cast<QTimerEvent *>(event)->timerId() == m_timerId) {
            m_states << m_state();
        }
        return false;
    }

private:
    QObject *m_watched;
    int m_timerId;
    std::function<bool()> m_state;
    QList<bool> m_states;
};
