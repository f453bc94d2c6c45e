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
