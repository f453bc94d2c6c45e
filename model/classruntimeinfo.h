#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

// What the client learns about classes during one run: which it joined, when
// it entered the current one, whether the message channel is online.
// Created with the client context, owned by it, GUI thread only.
class ClassRuntimeInfo
{
public:
    bool isChannelOnline() const { return m_channelOnline; }
    void setChannelOnline(bool online) { m_channelOnline = online; }

    void addJoinedClassId(const QString &classId) { m_joinedClassIds.insert(classId); }
    // The joined ids joined with "_" in the set's order; "undef" when none.
    QString joinedClassIds() const;

    QString currentClassId() const { return m_currentClassId; }
    void setCurrentClassId(const QString &classId) { m_currentClassId = classId; }

    void setEnterTime(const QDateTime &time) { m_enterTime = time; }
    QDateTime enterTime() const { return m_enterTime; }
    // Milliseconds since the class room was entered; 0 when it was not.
    qint64 msecsSinceEnterClassRoom() const;

    bool isTeacherPresent() const { return m_teacherPresent; }
    // Tells a student's or assistant's client that the teacher came (present)
    // or went: "logout" as a leave, "offline" as lost; other reasons stay
    // silent. The teacher's own client hears nothing. Then keeps present.
    void updateTeacherPresence(bool present, const QString &reason);

private:
    bool m_channelOnline = false;
    QSet<QString> m_joinedClassIds;
    QString m_currentClassId;
    QDateTime m_enterTime;
    bool m_teacherPresent = false;
};
