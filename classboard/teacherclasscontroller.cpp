/*
 * Works out the teacher's record mode from the configuration and class mode, and applies mute-all
 * and authorise-all to the class. The toggles flip a flag in this object, apply it to the devices
 * or the member states, then store it in the local data with the lesson id. setCurrentClass()
 * reads the mute flag back and drops it when the stored id is another lesson's. It sets the flag
 * only, so restoreMuteAllAudio() has to run afterwards for the devices to follow.
 */
#include "classboard/teacherclasscontroller.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "devices/devicecontroller.h"
#include "report/reportcatalogue.h"
#include "widgets/toasttipmanager.h"

#include <QtDebug>

namespace {

const QString kMutingAllAudio = QStringLiteral("mutingAllAudio");
const QString kAllUserAuthorized = QStringLiteral("allUserAuthorized");
const QString kStateMemoryClassId = QStringLiteral("stateMemory_ClassId");

// setCurrentClass() compares the stored text with "true", so the spelling here and there must
// agree.
QString trueFalse(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// A failed write is only logged; callers carry on with the values in memory.
void saveLocalData()
{
    if (ClientContext *context = ClientContext::instance(); context && !context->saveLocalData()) {
        qWarning() << "TeacherClassController: the local data could not be written";
    }
}

} // namespace

bool TeacherClassController::isLargeClassTeacher() const
{
    return classMode() == 3;
}

bool TeacherClassController::isServerRecordEnabled() const
{
    return config(QStringLiteral("enableServerRecord")) == QLatin1String("true");
}

bool TeacherClassController::isClientRecordEnabled() const
{
    return config(QStringLiteral("enableClientRecord")) == QLatin1String("true");
}

int TeacherClassController::recordMode() const
{
    // The order of the tests matters: a large class gives 4 whatever the configuration says, and
    // client recording gives 1 before "recordMode" is read. "composite" gives 3 in class mode 1
    // but falls through to 1 in class mode 2.
    if (isLargeClassTeacher()) {
        return 4;
    }
    if (!isRecordEnabled()) {
        return 0;
    }
    if (isClientRecordEnabled()) {
        return 1;
    }
    const QString mode = config(QStringLiteral("recordMode"));
    if (mode == QLatin1String("document")) {
        return 2;
    }
    if (mode == QLatin1String("composite") && classMode() == 1) {
        return 3;
    }
    return 1;
}

QString TeacherClassController::lessonId() const
{
    return currentClass() ? currentClass()->lessonId() : QString();
}

void TeacherClassController::setCurrentClass(ClassEntry *entry)
{
    // The base class goes first because lessonId() below reads the current class.
    ClassController::setCurrentClass(entry);
    ClientContext *context = ClientContext::instance();
    if (!context) {
        return;
    }
    m_mutingAllAudio = context->localData(kMutingAllAudio) == QLatin1String("true");
    m_authorizingAll = false;
    const QString remembered = context->localData(kStateMemoryClassId);
    if (remembered.isEmpty() || remembered != lessonId()) {
        m_mutingAllAudio = false;
        m_authorizingAll = false;
        const int mode = classMode();
        // With lesson "A" stored and mute-all on, entering "B" clears the flag in every mode.
        // Modes 2 and 4 also store "B" and empty the mute text; in mode 1 the entry for "A" stays,
        // so going back to "A" finds it again.
        if (mode == 2 || mode == 4) {
            context->setLocalData(kStateMemoryClassId, lessonId());
            context->setLocalData(kMutingAllAudio, QString());
        }
    }
}

void TeacherClassController::reset()
{
    // The local data is not touched, so entering the same lesson again can bring mute-all back.
    ClassController::reset();
    m_primaryStreamId.clear();
    m_secondaryStreamId.clear();
    m_mutingAllAudio = false;
    m_authorizingAll = false;
}

void TeacherClassController::restoreMuteAllAudio()
{
    // With the flag off nothing is sent, so this never unmutes anyone.
    if (m_mutingAllAudio) {
        deviceController()->setAllAudioMuted(true);
    }
}

void TeacherClassController::toggleMuteAllAudio()
{
    qInfo() << "TeacherClassController::toggleMuteAllAudio:" << m_mutingAllAudio;
    // Flipped first, since the devices and the stored text both take the new value.
    m_mutingAllAudio = !m_mutingAllAudio;
    deviceController()->setAllAudioMuted(m_mutingAllAudio);
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(kMutingAllAudio, trueFalse(m_mutingAllAudio));
        context->setLocalData(kStateMemoryClassId, lessonId());
        saveLocalData();
    }
}

void TeacherClassController::toggleAuthorizeAllUsers()
{
    qInfo() << "TeacherClassController::toggleAuthorizeAllUsers:" << m_authorizingAll;
    m_authorizingAll = !m_authorizingAll;
    showToast(0, m_authorizingAll ? QStringLiteral("allUserAuthorizedtip") : QStringLiteral("noneUserAuthorizedtip"),
              3000);
    applyAuthorizeAll(m_authorizingAll);
    reportKeyTipWithParams(QStringLiteral("common"), QStringLiteral("18"), QStringLiteral("authorize_all"),
                           {{QStringLiteral("authorize_all"), trueFalse(m_authorizingAll)}}, 0,
                           QStringLiteral("authorize_all"), QString());
}

void TeacherClassController::revokeAllAuthorizations()
{
    // The members' own states decide what is withdrawn, so authorisations given singly go too,
    // even when this flag was already off.
    m_authorizingAll = false;
    applyAuthorizeAll(false);
}

void TeacherClassController::applyAuthorizeAll(bool authorized)
{
    UserManager *users = UserManager::instance();
    const User *me = users->currentUser();
    for (const QString &id : users->allUserIds()) {
        if (me && id == me->id()) {
            continue;
        }
        UserState *state = users->getUserState(id);
        // Members already in the wanted state are skipped, so setAuthorized() runs for real
        // changes only.
        if (state->isAuthorized() != authorized) {
            state->setAuthorized(authorized, true, true);
        }
    }
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(kAllUserAuthorized, trueFalse(authorized));
        context->setLocalData(kStateMemoryClassId, lessonId());
        saveLocalData();
    }
}
