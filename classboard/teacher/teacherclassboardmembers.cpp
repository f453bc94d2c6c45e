// The teacher board's members: joining, re-joining and leaving users and
// the member list's notices, brought up to date with the class.
#include "classboard/teacher/teacherclassboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/teacherclasscontroller.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "model/plugincontext.h"
#include "devices/devicecontroller.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/scribble/scribbleroom.h"
#include "foundation/jsonreader.h"
#include "im/onlinedocsession.h"
#include "im/onlinelistcommunicator.h"
#include "stream/streamsession.h"
#include "preview/classreward.h"

#include <QtDebug>

namespace {

QString smallClassMode()
{
    return currentContextConfig(QStringLiteral("smallClassMode"));
}

// The configured mode counts only in class mode 4, so a value left in the configuration has no
// effect on other classes.
bool isSmallClass(const char *mode)
{
    return currentContextClassMode(1) == 4 && smallClassMode() == QLatin1String(mode);
}

// The "super" small class keeps its students' microphones off; the teacher
// leaves an assistant's as it is.
bool mutesOnPresenceChange(const User *user)
{
    return isSmallClass("super") && user && user->isStudent();
}

// One-to-many, or a small class whose students do not speak by choice.
bool followsMuteAll()
{
    return currentContextClassMode(1) == 2 ||
           (currentContextClassMode(1) == 4 && smallClassMode() != QLatin1String("partial"));
}

bool isMutingAll(ClassController *controller)
{
    // qobject_cast gives null for a null controller and for one that is not a teacher's, and both
    // then read as not muting.
    auto *teacher = qobject_cast<TeacherClassController *>(controller);
    return teacher && teacher->isMutingAllAudio();
}

bool isAuthorizingAll(ClassController *controller)
{
    // As with the muting test, a missing controller or one of another kind reads as not
    // authorising.
    auto *teacher = qobject_cast<TeacherClassController *>(controller);
    return teacher && teacher->isAuthorizingAll();
}

// Joining and leaving set both flags together. The member list's notices touch only the online
// flag, so a user can be offline in the list and still be in the room.
void setPresence(const QString &userId, bool present)
{
    if (UserState *state = UserManager::instance()->getUserState(userId)) {
        state->setOnline(present);
        state->setInRoom(present);
    }
}

} // namespace

void TeacherClassBoard::streamRemoved(const QString &message)
{
    const QString streamUrl = JsonReader(message).getString(QStringLiteral("streamUrl"));
    // The entry is what links the stream's address to a user and a stream type, so it is looked up
    // before the base handles the removal.
    if (PlayerEntry *entry = playerEntry(streamUrl); entry && entry->user()) {
        removeFloatPreview(entry->userId(), entry->streamType());
    }
    ClassBoard::streamRemoved(message);
    // Comes after the record is dropped, so the view disappears with the last floated stream.
    updateAutoLayoutView();
}

// The base parses the join; the rest brings the newcomer up to date, with documents, colour,
// states, layout and muting. userJoinedAck() does a smaller part of this for the answers to the
// teacher's own join.
User *TeacherClassBoard::userJoined(const QString &json)
{
    ClientContext *context = ClientContext::instance();
    User *user = ClassBoard::userJoined(json);
    const int status = currentClassStatus();
    // In a class that is neither waiting nor ongoing the user is still returned, but nothing is
    // sent and the presence flags stay as they are.
    if (!user || (status != ClassEntry::StatusWaiting && status != ClassEntry::StatusOngoing)) {
        return user;
    }
    // False means that the class has begun to move to another stream service. The welcome is left
    // out here because the join is handled again afterwards.
    if (user->isStudent() && !checkStudentStreamService(json)) {
        return user;
    }
    const QString userId = user->id();
    ClassController *controller = mClassController;
    const bool interactive = controller && controller->isInteractive();
    // A newcomer has none of the open documents yet, so each one on display is sent to that user
    // alone. The large class teacher does not send them.
    if (controller && !controller->isLargeClassTeacher() && m_docManager && OnlineDocSession::instance() &&
        OnlineDocSession::instance()->isEnabled()) {
        for (DocContainer *container : m_docManager->displayedDocContainers()) {
            if (const std::shared_ptr<DocItem> item = container ? container->docItem() : nullptr) {
                item->sendOpenDoc(userId);
            }
        }
    }
    if (interactive && mScribbleRoom) {
        mScribbleRoom->sendScribbleColor(userId);
    }
    if (interactive && status == ClassEntry::StatusOngoing) {
        if (ClassReward *reward = context->classReward().data()) {
            reward->getUserRewardFromServer(userId);
        }
        UserManager *users = UserManager::instance();
        // Two things happen in one pass: the newcomer is set to not authorised, and the state of
        // everyone else is synchronised to the newcomer. Users without a state are skipped.
        for (const QString &id : users->allUserIds()) {
            UserState *state = users->getUserState(id);
            if (!state) {
                continue;
            }
            if (id == userId) {
                state->setAuthorized(false, true, true);
            } else {
                state->syncState(userId);
            }
        }
        // Addressed to the newcomer only. In automatic mode the message carries the current seats,
        // otherwise just the mode.
        sendVideoPreviewModeMessage(m_floatLayout.mode(), userId);
    }
    // A co-host who comes back is still in the co-hosting list, and the value stored there is used
    // to authorise the stream again.
    if (isSmallClass("partial") && m_coHosting->contains(userId)) {
        reauthorizeUserStreamForSmallClass(userId, m_coHosting->users().value(userId));
    }
    DeviceController *devices = controller ? controller->deviceController() : nullptr;
    // During a screen share the newcomer is muted, and the teacher's microphone state is stated
    // for the screen stream, since that is the stream in use then.
    if (devices && controller->isSharingScreen()) {
        devices->setAudioMuted(true, userId);
        if (StreamSession *session = StreamSession::current()) {
            session->updatePlayerStreamDeviceStatus(currentContextUserId(), controller->screenStreamId(), 2,
                                                    devices->microphoneState(QString()));
        }
    }
    // This test, the screen share above and the super class below each suffice to mute. None of
    // them unmutes, so their order does not matter.
    if (devices && followsMuteAll() && isMutingAll(controller)) {
        devices->setAudioMuted(true, userId);
    }
    if (devices && mutesOnPresenceChange(user)) {
        devices->setAudioMuted(true, userId);
    }
    if (PluginContext *plugin = context ? context->pluginContext() : nullptr) {
        plugin->onUserJoined(user);
    }
    // Reached only when the welcome has run to its end; the early returns above leave presence
    // unset.
    setPresence(userId, true);
    syncTimerToUser(userId);
    return user;
}

User *TeacherClassBoard::userJoinedAck(const QString &json)
{
    // The answer to the teacher's own join carries the member as a join
    // does: it is parsed by the join handler, not by the base's answer. An
    // answering teacher is still present, as the base's answer tells.
    ClientContext *context = ClientContext::instance();
    if (JsonReader(json).getString(QStringLiteral("actorType")) == QLatin1String("teacher") && context) {
        context->setTeacherOnline(true, QString());
    }
    User *user = ClassBoard::userJoined(json);
    const int status = currentClassStatus();
    if (!user) {
        return user;
    }
    // Unlike in userJoined(), another class status does not end the handling. It only skips the
    // check of the stream service.
    if (user->isStudent() && (status == ClassEntry::StatusWaiting || status == ClassEntry::StatusOngoing) &&
        !checkStudentStreamService(json)) {
        return user;
    }
    const QString userId = user->id();
    ClassController *controller = mClassController;
    const bool interactive = controller && controller->isInteractive();
    if (interactive && mScribbleRoom) {
        mScribbleRoom->sendScribbleColor(userId);
    }
    if (interactive && status == ClassEntry::StatusOngoing) {
        if (ClassReward *reward = context->classReward().data()) {
            reward->getUserRewardFromServer(userId);
        }
        // Here the teacher is the one who joined, so a member already present is authorised if the
        // class is authorising everyone and otherwise has its authorisation synchronised.
        if (UserState *state = UserManager::instance()->getUserState(userId)) {
            if (isAuthorizingAll(controller)) {
                state->setAuthorized(true, true, true);
            } else {
                state->syncAuthorize(userId);
            }
        }
    }
    if (DeviceController *devices = controller ? controller->deviceController() : nullptr) {
        // Tested first because followsMuteAll() is also true for the super class. Without this
        // branch an assistant there would be muted or unmuted along with the rest.
        if (isSmallClass("super")) {
            if (mutesOnPresenceChange(user)) {
                devices->setAudioMuted(true, userId);
            }
        } else if (followsMuteAll()) {
            // Sets the state both ways: while everyone is being muted the member is muted,
            // otherwise unmuted. userJoined() only ever mutes.
            devices->setAudioMuted(isMutingAll(controller), userId);
        }
    }
    setPresence(userId, true);
    return user;
}

QString TeacherClassBoard::userLeft(const QString &message)
{
    const QString result = ClassBoard::userLeft(message);
    const QString userId = JsonReader(message).getString(QStringLiteral("actorId"));
    // Without an id there is nobody to clean up after, and the base has already handled the
    // message.
    if (userId.isEmpty()) {
        return result;
    }
    // A co-host who leaves has to give up the co-hosting as well, or the user would still be
    // listed for the mix and on a return.
    if (m_coHosting->contains(userId)) {
        controlUserStream(userId, 0);
    }
    // A student of the super class is left muted on the way out, just as on the way in.
    if (mutesOnPresenceChange(UserManager::instance()->findUser(userId)) && mClassController) {
        if (DeviceController *devices = mClassController->deviceController()) {
            devices->setAudioMuted(true, userId);
        }
    }
    setPresence(userId, false);
    return result;
}

void TeacherClassBoard::streamContextInitialized()
{
    ClassBoard::streamContextInitialized();
    // The connections are made after the base has done its part, to the session current by then.
    // Qt::UniqueConnection keeps a repeated call on the same session from delivering each signal
    // twice.
    if (StreamSession *session = StreamSession::current()) {
        connect(session, &StreamSession::signal_streamDeviceStatusUpdated, this,
                &TeacherClassBoard::streamDeviceStatusUpdated, Qt::UniqueConnection);
        connect(session, &StreamSession::signal_rejectTalk, this, &TeacherClassBoard::onRejectStreamTalk,
                Qt::UniqueConnection);
        connect(session, &StreamSession::signal_notifyChangeStreamService, this,
                &TeacherClassBoard::onStreamServiceChangeNotify, Qt::UniqueConnection);
    }
}

// The member list's notice is separate from the room join. For a student who is already in the
// room it serves to send the states once more, now that the student is online in the list.
void TeacherClassBoard::slotMemberEnterRoom(const OnlineMemberItem &item)
{
    UserManager *users = UserManager::instance();
    User *user = users->findUser(item.uid);
    UserState *state = user ? users->getUserState(item.uid) : nullptr;
    if (!state) {
        return;
    }
    // Marked online in every class mode, before the tests below limit who has states sent.
    state->setOnline(true);
    const int mode = currentContextClassMode(1);
    // isInRoom() is set by the join handlers through setPresence(). If the notice arrives before
    // the join, it stops here and the join does the sending.
    if ((mode != 2 && mode != 4) || !user->isStudent() || !state->isInRoom()) {
        return;
    }
    qInfo().noquote() << "TeacherClassBoard::slotMemberEnterRoom online " + item.uid;
    if (currentClassStatus() != ClassEntry::StatusOngoing || !mClassController) {
        return;
    }
    state->syncState(QString());
    DeviceController *devices = mClassController->deviceController();
    StreamSession *session = StreamSession::current();
    if (session && devices) {
        // While the screen is shared, the microphone is reported on the screen stream. Otherwise
        // the camera stream carries both states, with 1 for the camera and 2 for the microphone.
        if (mClassController->isSharingScreen()) {
            session->updatePlayerStreamDeviceStatus(currentContextUserId(), mClassController->screenStreamId(), 2,
                                                    devices->microphoneState(QString()));
        } else {
            session->updateStreamDeviceStatus(mClassController->cameraStreamId(), 1, devices->cameraState(QString()));
            session->updateStreamDeviceStatus(mClassController->cameraStreamId(), 2,
                                              devices->microphoneState(QString()));
        }
        // The member is told its own muting again, sound and picture separately.
        session->sendRemoteAudio(item.uid, devices->isAudioMuted(item.uid));
        session->sendRemoteVideo(item.uid, devices->isVideoMuted(item.uid));
    }
    // The value is the one already stored, so nothing about the authorisation itself changes; it
    // is applied again for the member who has just come online.
    state->setAuthorized(state->isAuthorized(), true, true);
}

void TeacherClassBoard::slotMemberOffline(const QString &userId, bool offline)
{
    if (UserState *state = UserManager::instance()->getUserState(userId)) {
        // The room flag is left alone on purpose of the next notice: slotMemberEnterRoom() goes on
        // only for a student still marked as in the room. The offline argument is merely logged.
        state->setOnline(false);
    }
    qInfo().noquote() << "TeacherClassBoard::slotMemberOffline offline " + userId << offline;
}

// False only when a change of service has been started, which tells the join handlers to stop.
// Without a common service the teacher sees a toast and the join goes on.
bool TeacherClassBoard::checkStudentStreamService(const QString &json)
{
    ClientContext *context = ClientContext::instance();
    const int mode = currentContextClassMode(1);
    // Services are negotiated in class modes 1, 2 and 4; in the others a join is accepted without
    // looking at them.
    if (mode != 1 && mode != 2 && mode != 4) {
        return true;
    }
    JsonReader reader(json);
    const QString supported = reader.getString(QStringLiteral("supportStreamServices"));
    const QString current = reader.getString(QStringLiteral("streamService"));
    const QString service = pickStreamServiceForStudent(supported, current);
    const QString classService = context ? context->streamService() : QString();
    if (!service.isEmpty() && service != classService) {
        // The join is handled again once the class has moved to the service.
        doChangeStreamSdk(classService, service, true);
        return false;
    }
    if (service.isEmpty()) {
        showToast(QStringLiteral("studentStreamServiceNotSupported"), 3000);
    }
    return true;
}

QString TeacherClassBoard::pickStreamServiceForStudent(const QString &supported, const QString &current) const
{
    ClientContext *context = ClientContext::instance();
    const QString classService = context ? context->streamService() : QString();
    // Staying with the class's service comes first, as a switch affects everyone. A student who
    // lists no services is taken to manage with it.
    if (supported.isEmpty() || supported.contains(classService)) {
        return classService;
    }
    const QString teacherServices = context ? context->supportedStreamServices() : QString();
    if (!teacherServices.contains(current)) {
        return current;
    }
    const QStringList own = teacherServices.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // The student's order decides. With the student on "b" and supporting "a;b", and the teacher
    // supporting "b;c" while the class uses "c", "a" is passed over and "b" is returned.
    for (const QString &service : supported.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (own.contains(service)) {
            return service;
        }
    }
    // Empty means that no service is shared, which checkStudentStreamService() turns into the
    // toast.
    return QString();
}
