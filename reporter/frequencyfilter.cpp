/*
 * Decides whether an event text may be sent now from the times at which texts passed before.
 * Expired entries are removed first, so the count that follows covers only the window.
 */
#include "reporter/frequencyfilter.h"

#include "foundation/clock.h"

#include <QDebug>

#include <algorithm>

namespace ripcord {

bool FrequencyFilter::filter(const QString &text)
{
    const qint64 now = Clock::nowMs();
    m_passed.erase(std::remove_if(m_passed.begin(), m_passed.end(),
                                  [now](const auto &entry) { return now - entry.second > WindowMs; }),
                   m_passed.end());
    int count = 0;
    for (const auto &entry : qAsConst(m_passed)) {
        if (entry.first != text) {
            continue;
        }
        // A clock that went backwards counts as too frequent as well.
        if (now - entry.second < MinGapMs) {
            qDebug().noquote() << "FrequencyFilter too freq:" << text;
            return false;
        }
        ++count;
    }
    // The current text is not in the count yet: with 10 remembered passes an eleventh is accepted,
    // with 11 the next is refused.
    if (count > MaxPerWindow) {
        qDebug().noquote() << "FrequencyFilter overcount:" << text;
        return false;
    }
    m_passed.append({text, now});
    return true;
}

} // namespace ripcord
