#pragma once

#include "foundation/safesingleton.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

// One student of the large class as the member list shows it. Copied in and
// out of the table.
struct LargeClassStudentRecord
{
    QString uid;
    QString uname;
    QString avatar;
    bool muted = false;   // may not chat
    bool online = false;  // in the room
    bool talking = false; // co-streaming on the platform
    bool handup = false;
    int talkNum = 0;
    bool canTalk = false; // may be invited to talk
    int device = 0;       // device state, passed on to the page
};

// The large class's table of students: the records by id, the order in which
// they joined, and the member count the channel reported. Process-wide,
// created on first use; every operation takes the table's own lock, so any
// thread may read it. Setters ignore an unknown id; getters answer false or 0.
class LargeClassStudentInfo : public ns_utils::SafeSingleton<LargeClassStudentInfo>
{
    friend class ns_utils::SafeSingleton<LargeClassStudentInfo>;

public:
    using ns_utils::SafeSingleton<LargeClassStudentInfo>::instance;

    // Stores the record under its id, replacing a known one. A new id goes to
    // the end of the join order; a known id keeps its place, so a student who
    // enters again is listed once.
    void addStudent(const LargeClassStudentRecord &record);
    bool getStudent(const QString &id, LargeClassStudentRecord &record) const;
    bool contains(const QString &id) const;
    // The id at a position of the join order; empty when out of range.
    QString idAt(int position) const;

    void setOnline(const QString &id, bool online);
    void muteUser(const QString &id, bool muted);
    void muteAll(bool muted);
    void setTalking(const QString &id, bool talking);
    bool isTalking(const QString &id) const;
    // An empty id sets the flag of every student.
    void setHandup(const QString &id, bool handup);
    bool isHandup(const QString &id) const;
    // An empty id sets the flag of every student.
    void setCanTalk(const QString &id, bool canTalk);
    bool canTalk(const QString &id) const;
    void setTalkNum(const QString &id, int talkNum);
    int talkNum(const QString &id) const;

    int onlineCount() const;
    // The online student count the channel reported; clear() keeps it.
    void setMemberCount(int count);
    int memberCount() const;

    // Empties the records and both orders.
    void clear();

    // The member-list page's data: a compact JSON object {"data": [...]} with
    // one entry per online student, the talking students first (the one found
    // last first), then those who may talk or are muted, then the others, each
    // group in join order; offline students keep their place but are left
    // out. Names travel as Base64 of their UTF-8 bytes. The text is safe to
    // paste into script source: U+2028, U+2029 and "</" are escaped.
    // memberText, when given, makes the page's text of each student's name
    // and avatar (a member's own text) before it is escaped or encoded: the
    // name goes in Base64, where no later pass over the JSON text sees it.
    using MemberText = std::function<QString(const QString &)>;
    QString memberListJson(const MemberText &memberText = {}) const;

private:
    LargeClassStudentInfo() = default;
    ~LargeClassStudentInfo() = default;

    template<typename Function> void update(const QString &id, Function change);

    mutable QMutex mutex;
    QMap<QString, LargeClassStudentRecord> students;
    QStringList joinOrder;
    int count = 0;
};
