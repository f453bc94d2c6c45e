#pragma once

#include "foundation/safesingleton.h"

#include <QList>
#include <QPair>
#include <QString>

namespace ripcord {

// The reporter's rate filter of event texts: a text passes unless the same text
// passed less than a second ago or more than ten times within the last 30 s.
// Refused texts are not remembered. Main thread only.
class FrequencyFilter : public ns_utils::SafeSingleton<FrequencyFilter>
{
public:
    // True when the text may be sent now; a passing text is remembered.
    bool filter(const QString &text);

    static constexpr qint64 WindowMs = 30000;
    static constexpr qint64 MinGapMs = 1000;
    static constexpr int MaxPerWindow = 10;

private:
    friend class ns_utils::SafeSingleton<FrequencyFilter>;
    FrequencyFilter() = default;

    QList<QPair<QString, qint64>> m_passed; // oldest first
};

} // namespace ripcord
