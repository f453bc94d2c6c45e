/*
 * Accepted reports are queued with their time, and a new one is judged by scanning the queue for
 * its key. Keys that exceed the window's count also enter a table that outlives the queue and can
 * block them for good. Refused calls are not queued, so they do not extend the wait: with calls
 * every 300 ms, the one at 0 passes, those at 300, 600 and 900 fail, and 1200 passes.
 */
#include "report/frequencyfilter.h"

#include "foundation/clock.h"

#include <QDebug>

FrequencyFilter::FrequencyFilter() = default;

FrequencyFilter::~FrequencyFilter() = default;

bool FrequencyFilter::filter(const QString &key)
{
    if (isOverLimit(key)) {
        return false;
    }
    const qint64 now = Clock::nowMs();
    shrinkQueneByTime(now);
    int count = 0;
    for (const Item &item : m_queue) {
        if (item.key == key) {
            // A clock that went backwards counts as too frequent.
            if (now - item.time >= MinGap) {
                ++count;
            } else {
                qDebug().noquote() << "FrequencyFilter too freq:" << key;
                return false;
            }
        }
        if (count > MaxPerWindow) {
            qDebug().noquote() << "FrequencyFilter overcount:" << key;
            markOverCount(key);
            return false;
        }
    }
    m_queue.push_back({key, now});
    return true;
}

void FrequencyFilter::reset()
{
    m_queue.clear();
    m_overCount.clear();
}

bool FrequencyFilter::isOverLimit(const QString &key)
{
    auto it = m_overCount.find(key);
    if (it == m_overCount.end()) {
        return false;
    }
    // Every call with a marked key counts, accepted or not. Starting from 10, the 90th call after
    // marking reaches 100 and is blocked; the equality test logs that only once.
    const int counter = ++it.value();
    if (counter == OverCountLimit) {
        qCritical().noquote() << "FrequencyFilter to max count limit:" << key;
        return true;
    }
    return counter > OverCountLimit;
}

void FrequencyFilter::markOverCount(const QString &key)
{
    if (!m_overCount.contains(key)) {
        m_overCount.insert(key, MaxPerWindow);
    }
}

void FrequencyFilter::shrinkQueneByTime(qint64 now)
{
    while (!m_queue.empty() && now - m_queue.front().time > Window) {
        m_queue.pop_front();
    }
    // A full queue is dropped whole, recent entries included, while the over-count table stays.
    if (m_queue.size() >= MaxQueueSize) {
        qDebug() << "FrequencyFilter::shrinkQueneByTime:to max size";
        m_queue.clear();
    }
}
