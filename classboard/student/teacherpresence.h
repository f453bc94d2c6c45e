#pragma once

#include <QObject>
#include <QString>

class ClassEntry;

// Whether the class's teacher is in the room, as the student's board hears
// it: the teacher's id from the teacher's join until the teacher leaves or
// the class resets, and the wait after entering an ongoing class that the
// teacher has not joined, after which the board says the teacher is out.
// Held by the board. GUI thread only.
class TeacherPresence : public QObject
{
    Q_OBJECT

public:
    // Empty while no teacher is in the room.
    QString teacherId() const { return m_teacherId; }
    bool isPresent() const { return !m_teacherId.isEmpty(); }
    // True for the id of the teacher in the room; never for an empty id.
    bool isTeacher(const QString &actorId) const { return !actorId.isEmpty() && actorId == m_teacherId; }

    void arrive(const QString &teacherId) { m_teacherId = teacherId; }
    void leave() { m_teacherId.clear(); }

    // The class record follows the teacher in the room: when it names
    // another teacher it gets this one. Returns whether it changed, with the
    // id it named before in formerId.
    bool updateRecord(ClassEntry *record, QString *formerId = nullptr) const;

    // How long the wait lasts (10000 ms); tests shorten it.
    void setAbsenceDelayMs(int ms) { m_absenceDelayMs = ms; }
    // Starts a wait; each wait ends on its own, also when the teacher came
    // meanwhile: the receiver checks the room then.
    void awaitTeacher();

signals:
    void absenceDelayOver();

private:
    QString m_teacherId;
    int m_absenceDelayMs = 10000;
};
