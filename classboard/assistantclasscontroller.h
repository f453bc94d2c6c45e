#pragma once

#include "classboard/studentclasscontroller.h"

// The assistant's class controller: a student's, without client recording.
class AssistantClassController : public StudentClassController
{
    Q_OBJECT

public:
    using StudentClassController::StudentClassController;

    bool isClientRecordEnabled() const override { return false; }
};
