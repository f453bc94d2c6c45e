// The teacher board's co-hosting: inviting, authorising, withdrawing and
// watching the students on air, within the limits of the class type, and the
// stream events insofar as they concern co-hosts.
#include "classboard/teacher/teacherclassboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/streamtalktracker.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/largeclassstudentinfo.h"
#include "devices/devicecontroller.h"
#include "foundation/jsonreader.h"
#include "preview/actorspreviewframe.h"
#include "preview/videoholder.h"
#include "report/avqualityreporter.h"
#include "report/reportcatalogue.h"
#include "stream/playeradapter.h"
#include "stream/streamsession.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QtDebug>

// ---------------------------------------------------------------------------
// Switching and dispatch

void TeacherClassBoard::onEnableStreamTalk(bool enabled)
{
    qInfo() << "TeacherClassBoard::onEnableStreamTalk:" << enabled;
    // A repeated value ends here, so the co-hosts are revoked only on a change from enabled to
    // disabled.
    if (!mClassController || mClassController->isStreamTalkEnabled() == enabled) {
        return;
    }
    if (StreamSession *session = StreamSession::current()) {
        session->enableTalk(enabled, QString());
    }
    // Set before the revocation: authorizeUserStream grants nothing while this flag is down.
    mClassController->setStreamTalkEnabled(enabled);
    if (!enabled) {
        revokeAllCoHosts();
    }
}

// Both routes treat the request as a toggle: type 0 withdraws, and so does the type already
// granted. With 3 granted, a second 3 ends the co-hosting, while 1 authorises again with the new
// type.
void TeacherClassBoard::controlUserStream(const QString &userId, StreamType streamType)
{
    qInfo().noquote() << "TeacherClassBoard::controlUserStream:userId=" + userId +
                             ",streamType=" + QString::number(streamType);
    if (userId.isEmpty()) {
        return;
    }
    if (isPartialSmallClass()) {
        authorizeUserStreamForSmallClass(userId, streamType);
    } else {
        authorizeUserStream(userId, streamType);
    }
}

// ---------------------------------------------------------------------------
// One co-host at a time

void TeacherClassBoard::withdrawStreamTalk(const QString &userId)
{
    if (StreamSession *session = StreamSession::current()) {
        session->authorizeStream(userId, 0, false, QString());
    }
    // postStreamRemoved ignores students who are not listed, so taking this one off first keeps a
    // later removal of the stream from withdrawing a second time.
    m_coHosting->withdraw(userId);
    if (mClassController) {
        mClassController->setHasStreamTalker(false);
    }
    stopCurrentStreamTalkToUser(userId);
}

// Allows one co-host at a time. With A listed at type 3, a request for B with 3 withdraws A, then
// authorises and lists B; a request for B with 0 leaves A listed and merely stops the monitor.
void TeacherClassBoard::authorizeUserStream(const QString &userId, StreamType streamType)
{
    ClientContext *ctx = ClientContext::instance();
    if (!ctx || !ctx->currentUser() || !ctx->currentClass()) {
        return;
    }
    // Type 0 skips these checks, so a co-host can be withdrawn when the class is not ongoing or
    // the screen is shared. Repeating the granted type does not skip them: in those states only 0
    // withdraws.
    if (streamType != 0) {
        if (ctx->currentClass()->status() != ClassEntry::StatusOngoing) {
            popTipDialogWithKey(QStringLiteral("cannotauthorizeaudio"), true, nullptr);
            return;
        }
        if (mClassController && mClassController->isSharingScreen()) {
            CoHosting::announce(userId, 0);
            showToast(QStringLiteral("forbidLianMaiOnShareScreen"), 3000);
            return;
        }
    }
    const QMap<QString, StreamType> &coHosts = m_coHosting->users();
    const auto granted = coHosts.constFind(userId);
    if (granted != coHosts.constEnd()) {
        if (streamType == 0 || streamType == granted.value()) {
            qInfo() << "-- unauthorize stream";
            withdrawStreamTalk(userId);
            return;
        }
    } else {
        if (!coHosts.isEmpty() && streamType != 0) {
            // Copied because firstKey refers into the map, and the withdrawal takes that entry
            // out.
            const QString first = coHosts.firstKey();
            qInfo().noquote() << "-- unauthorize user's stream:" + first;
            withdrawStreamTalk(first);
        }
        if (streamType == 0) {
            stopStreamTalkerMonitor();
            return;
        }
    }
    qInfo() << "-- authorize stream";
    // Withdrawals have returned by now, so they work with talk disabled; only a grant needs it
    // enabled.
    if (!mClassController || !mClassController->isStreamTalkEnabled()) {
        return;
    }
    // A student with a raised hand has already asked, so the stream is authorised without a
    // prompt. The context setting testLianMai suppresses the prompt for the others too.
    bool prompt = !LargeClassStudentInfo::instance()->isHandup(userId);
    if (currentContextConfig(QStringLiteral("testLianMai")) == QLatin1String("true")) {
        prompt = false;
    }
    if (StreamSession *session = StreamSession::current()) {
        session->authorizeStream(userId, streamType, prompt, QString());
    }
    // Listed at the invitation, not when the stream arrives: in an interactive large class
    // streamAdded turns away a stream whose actor is not listed.
    m_coHosting->add(userId, streamType);
    trackStreamTalkInvite(userId, prompt);
}

// The prompt flag picks both the toast and the waiting time, as an invited student must first
// answer. The tracker started here is stopped when the stream arrives, the student refuses or the
// time runs out.
void TeacherClassBoard::trackStreamTalkInvite(const QString &userId, bool prompted)
{
    showToast(prompted ? QStringLiteral("waitAcceptStreamTalkInvite") : QStringLiteral("connectingStreamTalk"), 3000);
    startStreamTalkTracker(userId, streamTalkInviteMs(prompted));
}

// ---------------------------------------------------------------------------
// The partial small class: several co-hosts, relayed by the teacher

void TeacherClassBoard::authorizeUserStreamForSmallClass(const QString &userId, StreamType streamType)
{
    PlayerEntry *entry = nullptr;
    for (PlayerEntry *candidate : mStreams.entries()) {
        if (candidate->userId() == userId) {
            entry = candidate;
            break;
        }
    }
    // The relay works by stream URL, so a student without a player entry can be neither granted
    // nor withdrawn here.
    if (!entry) {
        return;
    }
    StreamSession *session = StreamSession::current();
    const auto granted = m_coHosting->users().constFind(userId);
    if (granted != m_coHosting->users().constEnd() && (streamType == 0 || streamType == granted.value())) {
        qInfo() << "-- unauthorize stream";
        if (session) {
            // The relayed stream is taken away first, then the student's own authorisation.
            session->removeStream(entry->streamUrl());
            session->authorizeStream(userId, 0, false, QString());
        }
        m_coHosting->withdraw(userId);
        // A preview of type 3 floating for this student goes back to its place, since the
        // co-hosting that put it on show has ended.
        if (mActorsPreviewFrame && findFloatPreview(userId, 3)) {
            mActorsPreviewFrame->moveFromPlatform(userId, 3);
            slot_changeFloatToPreview(userId, 3);
        }
        return;
    }
    // Tested after the withdrawal branch, so a full list does not block a withdrawal. A refused
    // student has type 0 announced, the value used here for no co-hosting.
    if (!m_coHosting->hasRoomFor(userId) && streamType != 0) {
        tipOutOfAuthorizeStreamNum();
        CoHosting::announce(userId, 0);
        return;
    }
    // Type 0 for a student who is not listed: there is nothing to withdraw and nothing to grant.
    if (streamType == 0) {
        return;
    }
    qInfo() << "-- authorize stream";
    if (session) {
        const User *user = entry->user();
        // The third argument is the place where postStreamAdded passes the play mode. A request
        // for type 2 gives 3 there, while types 1 and 3 give 2.
        session->addPlayerStream(entry->streamUrl(), entry->streamType(), streamType == 2 ? 3 : 2, userId,
                                 user ? user->name() : QString(), user ? user->type() : QString());
        DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
        // Sent after the stream was added, because the status refers to its URL. Type 1 carries
        // the camera state and type 2 the microphone state; without a device controller both are
        // 0.
        session->updatePlayerStreamDeviceStatus(userId, entry->streamUrl(), 1, devices ? devices->cameraState(userId) : 0);
        session->updatePlayerStreamDeviceStatus(userId, entry->streamUrl(), 2,
                                                devices ? devices->microphoneState(userId) : 0);
        session->authorizeStream(userId, streamType, false, QString());
    }
    m_coHosting->add(userId, streamType);
    // Announced at once, as the player entry shows that the stream is already there. In the large
    // class the announcement waits for postStreamAdded.
    CoHosting::announce(userId, streamType);
}

// Repeats the authorisation and the announcement without touching the co-host list or the relayed
// stream. Unlike the toggle above, the same type sent again does not withdraw. A student without a
// player entry is passed over.
void TeacherClassBoard::reauthorizeUserStreamForSmallClass(const QString &userId, StreamType streamType)
{
    qInfo().noquote() << "TeacherClassBoard::reauthorizeUserStreamForSmallClass:userId=" + userId +
                             ", streamType=" + QString::number(streamType);
    for (PlayerEntry *entry : mStreams.entries()) {
        if (entry->userId() == userId) {
            if (StreamSession *session = StreamSession::current()) {
                session->authorizeStream(userId, streamType, false, QString());
            }
            CoHosting::announce(userId, streamType);
            return;
        }
    }
}

// Takes the small class route without looking at the class type, which controlUserStream does
// before choosing; callers have to know that it applies.
void TeacherClassBoard::toggleUserStreamAuthorization(const QString &userId, StreamType streamType)
{
    authorizeUserStreamForSmallClass(userId, streamType);
}

void TeacherClassBoard::tipOutOfAuthorizeStreamNum()
{
    const QString text =
        UiResourceManager::instance()->getString(QStringLiteral("outofAuthorizeStreamNum")).arg(maxAuthorizeStreamNum());
    popTipDialog(text, true, this);
}

// ---------------------------------------------------------------------------
// Refusal, time-outs and the end of a co-host

void TeacherClassBoard::onRejectStreamTalk(const QString &actorId, const QString &actorName, const QString &reason)
{
    qInfo().noquote() << "TeacherClassBoard::onRejectStreamTalk:actorId=" + actorId + ",actorName=" + actorName +
                             ", reason=" + reason;
    // Read before the tracker is stopped, since the tracker is what tells whether this student was
    // being waited for. A refusal from someone else shows no toast.
    const bool pending = mStreamTalkTracker && mStreamTalkTracker->userId() == actorId;
    if (mClassController && mClassController->isStreamTalkEnabled() && pending) {
        showToast(QStringLiteral("streamTalkInviteIsRejected"), 3000);
    }
    stopStreamTalkTracker(actorId);
    // A refusing student is no longer invited: the teacher's next request of
    // the same type invites again instead of withdrawing.
    m_coHosting->withdraw(actorId);
}

// Ends an unanswered invitation through the normal withdrawal: type 0 finds the student listed and
// goes on to withdrawStreamTalk. If the student has left the list meanwhile, for example by
// refusing, only the tracker is stopped and no toast appears.
void TeacherClassBoard::pendingStreamTalkTimeout(const QString &userId)
{
    qInfo().noquote() << "TeacherClassBoard::pendingStreamTalkTimeout:" + userId;
    stopStreamTalkTracker(userId);
    if (!m_coHosting->contains(userId)) {
        return;
    }
    authorizeUserStream(userId, 0);
    showToast(QStringLiteral("pendingStreamTalkTimeout"), 3000);
}

// Undoes what an arrived stream set up in the large class: the mix, the monitor and the player
// entry, along with the tracker and the floating preview. A user unknown to UserManager ends it
// before any of these steps.
void TeacherClassBoard::stopCurrentStreamTalkToUser(const QString &userId)
{
    qInfo().noquote() << "TeacherClassBoard::stopCurrentStreamTalkToUser:" + userId;
    if (!UserManager::instance()->findUser(userId)) {
        qInfo() << "--user is null";
        return;
    }
    stopStreamTalkTracker(userId);
    // The list is emptied before the update, the same order in which postStreamAdded fills it.
    m_coHosting->setMixedStreams({});
    updateMixStreams();
    hideFloatPreview();
    stopStreamTalkerMonitor();
    removePlayerEntryOfUser(userId);
    AVQualityReporter::instance()->setStreamTalkerId(QString());
}

void TeacherClassBoard::removePlayerEntryOfUser(const QString &userId)
{
    for (PlayerEntry *entry : mStreams.entries()) {
        if (entry->userId() == userId) {
            // This entry is already on its way out: postStreamRemoved reached this method through
            // the withdrawal, and removing it here would take it out twice.
            if (entry == m_entryBeingRemoved) {
                return;
            }
            mStreams.remove(entry);
            // Leaves the loop at once, because the removal may change the list being walked.
            return;
        }
    }
}

void TeacherClassBoard::onPingStreamTalkerTimeout(const QString &userId)
{
    qInfo().noquote() << "TeacherClassBoard::onPingStreamTalkerTimeout:" + userId;
    if (m_coHosting->contains(userId)) {
        showToast(QStringLiteral("lianMaiPingStudentTimeout"), 3000);
    }
    // Reported whether or not the student is still listed; only the toast depends on that.
    reportUserOperation(QStringLiteral("media"), QStringLiteral("1012"), QStringLiteral("end_lianmaiStu"),
                        {{QStringLiteral("guestid"), userId}, {QStringLiteral("reason"), QStringLiteral("3")}},
                        QStringLiteral("timeout_end_lianmaiStu:%1").arg(userId), 0);
    // Type 0 withdraws a listed student. For one no longer listed, the large class route just
    // stops the monitor and the small class route does nothing.
    controlUserStream(userId, 0);
}

// ---------------------------------------------------------------------------
// Stream events

void TeacherClassBoard::streamAdded(const QString &message)
{
    if (isInteractiveLargeClass()) {
        const QString actorId = JsonReader(message).getString(QStringLiteral("actorId"));
        // The co-hosting may have been withdrawn while the student was still connecting. The
        // stream is then refused at the session, and the base class does not get the message.
        if (!m_coHosting->contains(actorId)) {
            qInfo() << "TeacherClassBoard::streamAdded: reject the user stream because it's lianmai is cancelled";
            if (StreamSession *session = StreamSession::current()) {
                session->authorizeStream(actorId, 0, false, QString());
            }
            CoHosting::announce(actorId, 0);
            return;
        }
    }
    ClassBoard::streamAdded(message);
}

void TeacherClassBoard::postStreamAdded(PlayerEntry *entry)
{
    if (!entry) {
        return;
    }
    ClassBoard::postStreamAdded(entry);
    // Entries with play mode 0 get the base handling and nothing of the co-hosting below.
    if (entry->playMode() == 0) {
        return;
    }
    qInfo().noquote() << "TeacherClassBoard::postStreamAdded:" + entry->streamUrl();
    const QString userId = entry->userId();
    StreamSession *session = StreamSession::current();
    // The list decides what becomes of the stream. For a listed student it is relayed in a partial
    // small class or mixed and monitored in an interactive large one; for an unlisted student a
    // small class takes it out of the relay and type 0 is announced.
    if (m_coHosting->contains(userId)) {
        if (isPartialSmallClass()) {
            if (session) {
                const User *user = entry->user();
                session->addPlayerStream(entry->streamUrl(), entry->streamType(), entry->playMode(), userId,
                                         user ? user->name() : QString(), user ? user->type() : QString());
            }
        } else if (isInteractiveLargeClass()) {
            // The list is replaced, not extended, which fits the single co-host of this class
            // type.
            m_coHosting->setMixedStreams({entry->streamUrl()});
            updateMixStreams();
            if (mClassController) {
                mClassController->setHasStreamTalker(true);
            }
            startStreamTalkerMonitor(userId);
        }
        // The arrival ends the wait begun by trackStreamTalkInvite, so its time-out cannot
        // withdraw a connected student.
        stopStreamTalkTracker(userId);
        CoHosting::announce(userId, entry->streamType());
    } else {
        if (isPartialSmallClass() && session) {
            session->removeStream(entry->streamUrl());
        }
        CoHosting::announce(userId, 0);
    }
    if (const FloatingPreview *floating = findFloatPreview(userId, entry->streamType())) {
        // The copy keeps the values valid whatever the sends below do to the floating preview
        // behind the pointer.
        const FloatingPreview copy = *floating;
        sendVideoPreviewModeMessage(m_floatLayout.mode(), userId);
        sendChangePreviewToFloat(userId, copy.streamType, userId);
        sendFloatPreviewGeometry(userId, copy.streamType, copy.geometry, copy.contentSize, userId);
    }
}

void TeacherClassBoard::postStreamChanged(PlayerEntry *entry)
{
    if (!entry) {
        return;
    }
    ClassBoard::postStreamChanged(entry);
    qInfo().noquote() << "TeacherClassBoard::postStreamChanged:" + entry->streamUrl();
    // Only listed students in a partial small class are relayed, so only their changes are passed
    // on.
    if (isPartialSmallClass() && m_coHosting->contains(entry->userId())) {
        if (StreamSession *session = StreamSession::current()) {
            const User *user = entry->user();
            session->changePlayerStream(entry->streamUrl(), entry->streamType(), entry->playMode(), entry->userId(),
                                        user ? user->name() : QString(), user ? user->type() : QString(), true);
        }
    }
}

void TeacherClassBoard::postStreamRemoved(PlayerEntry *entry)
{
    if (!entry) {
        return;
    }
    qInfo().noquote() << "TeacherClassBoard::postStreamRemoved:" + entry->streamUrl();
    if (isPartialSmallClass()) {
        if (StreamSession *session = StreamSession::current()) {
            session->removeStream(entry->streamUrl());
        }
    }
    // Copied before the base class handles the removal; afterwards the entry serves only as an
    // address to compare.
    const QString userId = entry->userId();
    ClassBoard::postStreamRemoved(entry);
    if (!m_coHosting->contains(userId)) {
        return;
    }
    if (isInteractiveLargeClass()) {
        // Marks the entry for the call below, which runs through withdrawStreamTalk and
        // stopCurrentStreamTalkToUser to removePlayerEntryOfUser. The mark has to be cleared
        // afterwards, or an entry at the same address would later be skipped.
        m_entryBeingRemoved = entry;
        authorizeUserStream(userId, 0);
        m_entryBeingRemoved = nullptr;
    } else {
        m_coHosting->withdraw(userId);
    }
}

void TeacherClassBoard::streamDeviceStatusUpdated(const QString &json)
{
    if (!isPartialSmallClass()) {
        return;
    }
    JsonReader reader(json);
    const QString actorId = reader.getString(QStringLiteral("actorId"));
    const QString streamUrl = reader.getString(QStringLiteral("streamUrl"));
    const int streamType = reader.getInt(QStringLiteral("streamType"), 0);
    const int status = reader.getInt(QStringLiteral("status"), 0);
    // Only co-hosts are relayed, so the device status of other students is dropped.
    if (!m_coHosting->contains(actorId)) {
        return;
    }
    if (StreamSession *session = StreamSession::current()) {
        session->updatePlayerStreamDeviceStatus(actorId, streamUrl, streamType, status);
    }
}

void TeacherClassBoard::onStreamDeviceStatusChanged(const QString &userId, StreamType streamType,
                                                    StreamDeviceStatus status)
{
    ClassBoard::onStreamDeviceStatusChanged(userId, streamType, status);
    // With a holder showing type 3, a change of type 1 or 3 to a status other than 1 refreshes the
    // documents; a change of type 2 does not, as its lowest bit is clear.
    if (mCoreVideoHolder && mCoreVideoHolder->source() && mCoreVideoHolder->userId() == userId &&
        mCoreVideoHolder->streamTypes() == 3 && (streamType & 1) && status != 1) {
        refreshDocuments();
    }
    DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
    // Here the type must be exactly 1, whereas the bit test above accepts 3 as well. The mix is
    // updated only during an ongoing class and once the stream room is entered.
    if (currentContextClassMode(1) == 3 && streamType == 1 && currentClassStatus() == ClassEntry::StatusOngoing &&
        devices && devices->isStreamRoomEntered()) {
        updateMixStreams();
    }
}
