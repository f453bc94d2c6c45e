#pragma once

#include "classboard/classcontroller.h"

// The student's class controller.
class StudentClassController : public ClassController
{
    Q_OBJECT

public:
    using ClassController::ClassController;

    // Configuration "enableStudentRecord" is "true".
    bool isClientRecordEnabled() const override;
};
