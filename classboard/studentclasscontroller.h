#pragma once

#include "model/classcontroller.h"

// The student's class controller. It keeps the URL of the teacher-side
// stream a large-class student plays.
class StudentClassController : public ClassController
{
    Q_OBJECT

public:
    using ClassController::ClassController;

    Role role() const override { return StudentRole; }

    // Not in a large class.
    bool isInteractive() const override;
    bool canShareScreen() const override { return false; }
    // Class modes 1, 2 and 4; in a large class only a co-streaming student
    // (and, with the backup mix, only a student).
    bool canPublishCamera() const override;
    bool isLianMaiPublisher() const override;
    bool isScribbleEnabled() const override;
    bool joinsScribbleRoom() const override;
    bool showsStreamDeviceStatus() const override;
    // Configuration "enableStudentRecord" is "true".
    bool isClientRecordEnabled() const override;
    // 1 when recording is enabled, else 0.
    int recordMode() const override;
    QString teacherStreamUrl() const override { return m_teacherStreamUrl; }
    void setTeacherStreamUrl(const QString &url) override { m_teacherStreamUrl = url; }
    void reset() override;

private:
    QString m_teacherStreamUrl;
};
