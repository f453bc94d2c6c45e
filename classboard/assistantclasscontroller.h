#pragma once

#include "classboard/studentclasscontroller.h"

// The assistant's class controller: a student's that records nothing, joins
// no scribble room and publishes a camera only in a one-to-one class. It
// remembers the stream service it last asked the teacher to switch to, across
// resets.
class AssistantClassController : public StudentClassController
{
    Q_OBJECT

public:
    using StudentClassController::StudentClassController;

    Role role() const override { return AssistantRole; }

    bool canPublishCamera() const override { return classMode() == 1; }
    bool joinsScribbleRoom() const override { return false; }
    bool isServerRecordEnabled() const override { return false; }
    bool isClientRecordEnabled() const override { return false; }

    QString requestedStreamService() const override { return m_requestedStreamService; }
    void setRequestedStreamService(const QString &name) { m_requestedStreamService = name; }

private:
    QString m_requestedStreamService;
};
