/*
 * Ends a lesson with two chained single-shot timers: the first runs until the lesson's time is up
 * and shows the toast, the second then ends the class. Both hold the entry through a QPointer and
 * check it again when they fire, so a deleted or replaced class ends the chain.
 */
#include "classboard/experiencelessonautoend.h"

#include "classboard/classboardreactions.h"
#include "foundation/clock.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QTimer>
#include <QtDebug>

ExperienceLessonAutoEnd::ExperienceLessonAutoEnd(const ClassBoardWaits &waits,
                                                 std::function<bool(const ClassEntry *)> isCurrent)
    : m_waits(waits)
    , m_isCurrent(std::move(isCurrent))
{}

ExperienceLessonAutoEnd::~ExperienceLessonAutoEnd() = default;

int ExperienceLessonAutoEnd::schedule(const ClassEntry *entry)
{
    if (m_scheduledFor == entry) {
        return -1;
    }
    m_scheduledFor = entry;
    // With a start 10 minutes ago and a wait of 30 minutes, 20 minutes or 1200000 ms remain.
    const qint64 due = entry->startTime().toMSecsSinceEpoch() + m_waits.experienceLessonEndMs;
    // A start far in the future must not overflow into an early end.
    const int delay = timerInterval(due - Clock::nowMs(), 1);
    const QPointer<const ClassEntry> scheduled(entry);
    QTimer::singleShot(delay, this, [this, scheduled] {
        if (!scheduled || !m_isCurrent(scheduled)) {
            return;
        }
        ::showToast(0, UiResourceManager::instance()->getString(QStringLiteral("experienceClassroomAutoEndClass")),
                    5000);
        QTimer::singleShot(timerInterval(m_waits.experienceEndWarningMs), this, [this, scheduled] {
            // The scheduled entry is const, so endClass() needs the context's own pointer.
            // Equality with the non-null scheduled entry also proves that pointer is not null.
            ClassEntry *live = currentContextClass();
            if (!scheduled || !m_isCurrent(scheduled) || live != scheduled) {
                return;
            }
            int requestResult = 0;
            live->endClass(requestResult);
            qInfo().noquote() << "ClassBoard::experienceLessonAutoEndClass:" + live->lessonId() + "," +
                                     live->category();
        });
    });
    return delay;
}
