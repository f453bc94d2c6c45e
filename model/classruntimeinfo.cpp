/*
 * Turns stored facts of the run into answers: an id text, a duration measured with the shared
 * Clock, and teacher notices sent when a report differs from the stored presence.
 */
#include "model/classruntimeinfo.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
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

qint64 ClassRuntimeInfo::msecsSinceEnterClassRoom() const
{
    if (!m_enterTime.isValid()) {
        return 0;
    }
    return m_enterTime.msecsTo(Clock::current().currentDateTime());
}

void ClassRuntimeInfo::updateTeacherPresence(bool present, const QString &reason)
{
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    const bool listening = user && !user->isTeacher();
    // Comparing with the stored flag makes repeated reports silent: a second "present" in a row
    // finds m_teacherPresent already true and emits nothing.
    if (listening && present && !m_teacherPresent) {
        emit NotificationCenter::instance()->signal_TeacherJoin();
    } else if (listening && !present && m_teacherPresent) {
        if (reason == QLatin1String("logout")) {
            emit NotificationCenter::instance()->signal_TeacherLeave();
        } else if (reason == QLatin1String("offline")) {
            emit NotificationCenter::instance()->signal_TeacherOffLine();
        }
    }
    // Stored whatever the reason or user, so the next report is compared with the latest one.
    m_teacherPresent = present;
}
