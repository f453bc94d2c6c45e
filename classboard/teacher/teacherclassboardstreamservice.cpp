// The teacher's request to switch the class to another stream service.
#include "classboard/teacher/teacherclassboard.h"

#include <QtDebug>

void TeacherClassBoard::requestChangeStreamSdk(const QString &streamServiceName, bool force)
{
    qInfo() << "TeacherClassBoard::requestChangeStreamSdk:" << streamServiceName << force;
}
