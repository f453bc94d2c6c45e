#pragma once

#include <QObject>
#include <QString>

// The common interface of the stream services. Two process-wide values live
// beside it because the stream layer reads them without the client context:
// the local user's id and the student-seat count of the class mode, both set
// by the client context. GUI thread only.
class StreamContext : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The current user's id; the Agora and Zego contexts use it as their
    // local user id.
    static void setLocalUserId(const QString &userId);
    static QString localUserId();

    // Seats for students in the class mode (1, 6, 0, or the small-class limit).
    static void setMaxStudentCount(int count);
    static int maxStudentCount();
};
