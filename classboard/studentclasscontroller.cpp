/*
 * Answers, for a student, what the class mode and the configuration allow: publishing the camera,
 * scribbling, recording. The answers are worked out afresh on every call, so nothing has to be
 * refreshed when the mode or a setting changes. The one value stored here is the teacher's stream
 * URL, which reset() clears after the base's own state.
 */
#include "classboard/studentclasscontroller.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"

bool StudentClassController::isInteractive() const
{
    return classMode() != 3;
}

bool StudentClassController::isLianMaiPublisher() const
{
    if (classMode() != 3 || !currentClass() || !currentClass()->needLianMai()) {
        return false;
    }
    // Without the backup mix the class tests above are enough. With it the user must be known and
    // a student, so a missing context or user gives false.
    if (config(QStringLiteral("backupMixStream")) != QLatin1String("true")) {
        return true;
    }
    const ClientContext *context = ClientContext::instance();
    const User *me = context ? context->currentUser() : nullptr;
    return me && me->isStudent();
}

bool StudentClassController::canPublishCamera() const
{
    switch (classMode()) {
    case 1:
    case 2:
    case 4:
        return true;
    case 3:
        return StudentClassController::isLianMaiPublisher();
    default:
        return false;
    }
}

bool StudentClassController::isScribbleEnabled() const
{
    return ClassController::isScribbleEnabled() && classMode() != 3 &&
           config(QStringLiteral("publishDocumentByVideo")) != QLatin1String("true");
}

bool StudentClassController::joinsScribbleRoom() const
{
    return isScribbleEnabled() && classMode() != 3;
}

bool StudentClassController::showsStreamDeviceStatus() const
{
    return classMode() != 3 || hasStreamTalker();
}

bool StudentClassController::isClientRecordEnabled() const
{
    return config(QStringLiteral("enableStudentRecord")) == QLatin1String("true");
}

int StudentClassController::recordMode() const
{
    return isRecordEnabled() ? 1 : 0;
}

void StudentClassController::reset()
{
    ClassController::reset();
    m_teacherStreamUrl.clear();
}
