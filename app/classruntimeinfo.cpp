/*
 * Reports the joined class ids and the time since entering the classroom, with fixed answers when
 * nothing is recorded.
 */
#include "app/classruntimeinfo.h"

#include "foundation/clock.h"

#include <QStringList>

QString ClassRuntimeInfo::joinedClassIds() const
{
    if (m_joinedClassIds.isEmpty()) {
        return QStringLiteral("undef");
    }
    QStringList ids;
    for (const QString &id : m_joinedClassIds) {
        ids.append(id);
    }
    return ids.join(QLatin1Char('_'));
}

// Gives 0 until an entry time is set.
qint64 ClassRuntimeInfo::msecsSinceEnterClassRoom() const
{
    if (!m_enterTime.isValid()) {
        return 0;
    }
    return m_enterTime.msecsTo(Clock::current().currentDateTime());
}
