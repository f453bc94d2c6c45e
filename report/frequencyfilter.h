#pragma once

#include "foundation/safesingleton.h"

#include <QHash>
#include <QString>

#include <deque>

// The process-wide rate limit of report operations, keyed by a text each
// operation builds from its event. A key is refused when it repeats within a
// second or when the last minute already holds ten earlier reports of it; a
// key that keeps flooding is blocked until reset(). Times come from the
// process clock. GUI thread only.
class FrequencyFilter : public ns_utils::SafeSingleton<FrequencyFilter>
{
    friend class ns_utils::SafeSingleton<FrequencyFilter>;

public:
    using ns_utils::SafeSingleton<FrequencyFilter>::instance;

    // True when a report with this key may be sent now; a true answer records it.
    bool filter(const QString &key);
    // Forgets every recorded report and every over-count key (leaving the classroom).
    void reset();

    static constexpr qint64 Window = 60000;
    static constexpr qint64 MinGap = 1000;
    static constexpr int MaxPerWindow = 10;
    static constexpr int OverCountLimit = 100;
    static constexpr size_t MaxQueueSize = 2000;

private:
    FrequencyFilter();
    ~FrequencyFilter();

    struct Item
    {
        QString key;
        qint64 time;
    };

    bool isOverLimit(const QString &key);
    void markOverCount(const QString &key);
    void shrinkQueneByTime(qint64 now);

    std::deque<Item> m_queue;
    QHash<QString, int> m_overCount;
};
