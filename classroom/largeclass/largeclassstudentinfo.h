#pragma once

#include "foundation/safesingleton.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

// One student of the large class as the member list knows it.
struct LargeClassStudentRecord
{
    QString uid;
    QString uname;
    QString avatar;
    bool muted = false;
    bool online = false;
    bool talking = false;
    bool handup = false;
    int talkNum = 0;
    bool canTalk = false;
    int device = 0;
};

// The large class's table of students. Process-wide, created on first use;
// its state is guarded by its own lock.
class LargeClassStudentInfo : public ns_utils::SafeSingleton<LargeClassStudentInfo>
{
    friend class ns_utils::SafeSingleton<LargeClassStudentInfo>;

public:
    using ns_utils::SafeSingleton<LargeClassStudentInfo>::instance;

    // The online student count the member list reported.
    void setMemberCount(int count);
    int memberCount() const;

    // Stores the record under its id (replacing one) and appends the id to the join order.
    void addStudent(const LargeClassStudentRecord &record);
    // Copies the record out; false for an unknown id.
    bool getStudent(const QString &id, LargeClassStudentRecord &record) const;
    void setTalking(const QString &id, bool talking);
    bool isTalking(const QString &id) const;

private:
    LargeClassStudentInfo() = default;
    ~LargeClassStudentInfo() = default;

    mutable QMutex mutex;
    int count = 0;
    QMap<QString, LargeClassStudentRecord> students;
    QStringList joinOrder;
};
