#pragma once

#include "classboard/classcontroller.h"

// The teacher's class controller: recording follows the configuration.
class TeacherClassController : public ClassController
{
    Q_OBJECT

public:
    using ClassController::ClassController;

    // Configuration "enableServerRecord" is "true".
    bool isServerRecordEnabled() const override;
    // Configuration "enableClientRecord" is "true".
    bool isClientRecordEnabled() const override;
    // 4 in a large class; else 0 without recording, 1 with client recording,
    // else by configuration "recordMode": "document" 2, "composite" 3 in a
    // one-to-one class, anything else 1.
    int recordMode() const override;
};
