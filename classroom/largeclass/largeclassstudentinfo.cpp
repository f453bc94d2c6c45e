/*
 * Keeps the student table and the reported member count behind one mutex, which each method holds
 * for its whole body; records are copied in and out, so no caller is left with a reference into
 * the map.
 */
#include "largeclassstudentinfo.h"

#include <QMutexLocker>

void LargeClassStudentInfo::setMemberCount(int newCount)
{
    QMutexLocker locker(&mutex);
    count = newCount;
}

int LargeClassStudentInfo::memberCount() const
{
    QMutexLocker locker(&mutex);
    return count;
}

void LargeClassStudentInfo::addStudent(const LargeClassStudentRecord &record)
{
    QMutexLocker locker(&mutex);
    students.insert(record.uid, record);
    joinOrder.append(record.uid);
}

bool LargeClassStudentInfo::getStudent(const QString &id, LargeClassStudentRecord &record) const
{
    QMutexLocker locker(&mutex);
    const auto found = students.constFind(id);
    if (found == students.constEnd()) {
        return false;
    }
    record = *found;
    return true;
}

void LargeClassStudentInfo::setTalking(const QString &id, bool talking)
{
    QMutexLocker locker(&mutex);
    const auto found = students.find(id);
    if (found != students.end()) {
        found->talking = talking;
    }
}

bool LargeClassStudentInfo::isTalking(const QString &id) const
{
    QMutexLocker locker(&mutex);
    // For an unknown id value() gives a default record, so the answer is false and the map gains
    // no entry.
    return students.value(id).talking;
}
