/*
 * Writes the present teacher's id into the class record and times the wait for a teacher.
 */
#include "classboard/student/teacherpresence.h"

#include "model/classentry.h"

#include <QTimer>

bool TeacherPresence::updateRecord(ClassEntry *record, QString *formerId) const
{
    if (!record || record->teacherId() == m_teacherId)
        return false;
    // Taken before setTeacherId() overwrites it.
    if (formerId)
        *formerId = record->teacherId();
    record->setTeacherId(m_teacherId);
    return true;
}

void TeacherPresence::awaitTeacher()
{
    QTimer::singleShot(m_absenceDelayMs, this, &TeacherPresence::absenceDelayOver);
}
