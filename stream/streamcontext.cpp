#include "stream/streamcontext.h"

namespace {

QString s_localUserId;
int s_maxStudentCount = 0;

} // namespace

void StreamContext::setLocalUserId(const QString &userId)
{
    s_localUserId = userId;
}

QString StreamContext::localUserId()
{
    return s_localUserId;
}

void StreamContext::setMaxStudentCount(int count)
{
    s_maxStudentCount = count;
}

int StreamContext::maxStudentCount()
{
    return s_maxStudentCount;
}
