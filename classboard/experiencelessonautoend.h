#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class ClassEntry;
struct ClassBoardWaits;

// Ends an experience lesson from the teacher's board once its time is up: a
// toast warns when the lesson's time has run out, and the class ends after
// the warning wait, unless the board has moved on to another class by then.
// Each class entry is scheduled once. The timers stop with this object.
// GUI thread only.
class ExperienceLessonAutoEnd : public QObject
{
    Q_OBJECT

public:
    // The waits are read when they are due; isCurrent tells whether an entry
    // is still the board's class. Both outlive this object.
    ExperienceLessonAutoEnd(const ClassBoardWaits &waits, std::function<bool(const ClassEntry *)> isCurrent);
    ~ExperienceLessonAutoEnd() override;

    // Schedules the end of the entry, an ongoing experience lesson. The delay
    // until the warning in milliseconds, or -1 when the entry is scheduled
    // already.
    int schedule(const ClassEntry *entry);

private:
    const ClassBoardWaits &m_waits;
    std::function<bool(const ClassEntry *)> m_isCurrent;
    QPointer<const ClassEntry> m_scheduledFor;
};
