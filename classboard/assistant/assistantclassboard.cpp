/*
 * Extends the student's class board with what an assistant can do: ask the teacher to change the
 * stream service, check another user's devices remotely, and see streams placed by their play
 * mode. Both requests open a modal prompt and run a timer, and their answers arrive as signals
 * while the prompt may still be open. The timers, a reset, and for the service request the
 * teacher's joining or leaving withdraw them again. A timer id of 0 means that no timer runs. In
 * class mode 3 stream placing is left to the base classes.
 */
#include "classboard/assistant/assistantclassboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "classboard/assistantclasscontroller.h"
#include "classboard/classboardreactions.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "devices/remotedevicechecksession.h"
#include "devices/remotedevicecontroller.h"
#include "devices/test/stepdevicetestdialog.h"
#include "foundation/jsonreader.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"
#include "stream/streamsession.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QTimerEvent>
#include <QtDebug>

namespace {

const int ToastMs = 3000;

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

} // namespace

AssistantClassBoard::AssistantClassBoard(QWidget *parent)
    : StudentClassBoard(parent)
{}

AssistantClassBoard::~AssistantClassBoard() = default;

AssistantClassController *AssistantClassBoard::assistantController() const
{
    // Null when there is no controller or it is of another class, so each caller tests the result.
    return qobject_cast<AssistantClassController *>(mClassController.data());
}

QString AssistantClassBoard::requestedStreamService() const
{
    const AssistantClassController *controller = assistantController();
    return controller ? controller->requestedStreamService() : QString();
}

QString AssistantClassBoard::roomTeacherId() const
{
    const QString id = teacherId();
    // The id remembered in userJoined fills in while teacherId() is still empty.
    return id.isEmpty() ? mJoinedTeacherId : id;
}

void AssistantClassBoard::setup()
{
    // Without this guard a second call would double the connections below, and each signal would
    // run its slot twice.
    if (mSetupDone) {
        return;
    }
    StudentClassBoard::setup();
    connect(NotificationCenter::instance(), &NotificationCenter::signal_changeStreamService, this,
            &ClassBoard::onChangeStreamSdk);
    connect(NotificationCenter::instance(), &NotificationCenter::signal_remoteCheckDevices, this,
            &AssistantClassBoard::onRemoteCheckDevices);
    if (RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance()) {
        connect(check, &RemoteDeviceCheckSession::signal_deviceCheckAccept, this,
                &AssistantClassBoard::onRemoteDeviceCheckAccept);
        connect(check, &RemoteDeviceCheckSession::signal_deviceCheckRejected, this,
                &AssistantClassBoard::onRemoteDeviceCheckRejected);
    }
}

void AssistantClassBoard::streamContextInitialized()
{
    StudentClassBoard::streamContextInitialized();
    if (StreamSession *session = StreamSession::current()) {
        // This may run again for the same session. The unique connection keeps one acknowledgement
        // from showing its toast twice.
        connect(session, &StreamSession::signal_notifyChangeStreamServiceAck, this,
                &AssistantClassBoard::onNotifyChangeStreamServiceAck, Qt::UniqueConnection);
    }
}

void AssistantClassBoard::reset()
{
    StudentClassBoard::reset();
    stopRemoteCheckCountdown();
    clearStreamServiceRequest();
    mJoinedTeacherId.clear();
}

void AssistantClassBoard::stopRemoteCheckCountdown()
{
    // Called from each way a check can end, sometimes twice for the same check, so every step has
    // to do no harm when nothing is running. Closing the prompt ends the exec() in
    // onRemoteCheckDevices.
    if (mRemoteCheckTimerId != 0) {
        killTimer(mRemoteCheckTimerId);
        mRemoteCheckTimerId = 0;
    }
    if (mRemoteCheckPrompt) {
        mRemoteCheckPrompt->close();
    }
    mRemoteCheckSecondsLeft = 0;
}

void AssistantClassBoard::clearStreamServiceRequest()
{
    if (mStreamServiceTimerId != 0) {
        killTimer(mStreamServiceTimerId);
        mStreamServiceTimerId = 0;
    }
    // Emptying the name lets the same service be asked for again; while it is set,
    // requestChangeStreamSdk does not send a repeat.
    if (AssistantClassController *controller = assistantController()) {
        controller->setRequestedStreamService(QString());
    }
}

// ---------------------------------------------------------------------------
// Stream service

void AssistantClassBoard::requestChangeStreamSdk(const QString &serviceName, bool)
{
    qInfo().noquote() << "AssistantClassBoard::requestChangeStreamSdk:" + serviceName;
    if (roomTeacherId().isEmpty()) {
        showToast(QStringLiteral("cannotChangeStreamSdkBeforeTeacherJoin"), ToastMs);
        return;
    }
    auto *prompt = new ConfirmDialog(this, 2, true);
    prompt->setText(uiString(QStringLiteral("notifyChangeStreamSdkPrompt")));
    mStreamServicePrompt = prompt;
    const QPointer<AssistantClassBoard> self(this);
    // Kept for comparing addresses and not dereferenced, so it does not matter if the class is
    // gone after the prompt.
    const ClassEntry *before = mCurrentClass.data();
    const QPointer<ConfirmDialog> guard(prompt);
    prompt->exec();
    // The prompt ran its own event loop: the board (and the prompt with it)
    // or its class may be gone.
    const bool confirmed = guard && guard->isOkClicked();
    // The answer has been read by now. If the board took the prompt with it, the guard is null and
    // the delete does nothing.
    delete guard.data();
    // The board is tested first, because mCurrentClass is a member and may be read only while the
    // board exists.
    if (!self || self->mCurrentClass.data() != before) {
        return;
    }
    if (!confirmed) {
        return;
    }
    // Looked up again because the teacher may have joined or left while the prompt was open, which
    // makes the check before it out of date.
    const QString teacher = roomTeacherId();
    const User *teacherUser = teacher.isEmpty() ? nullptr : UserManager::instance()->findUser(teacher);
    AssistantClassController *controller = assistantController();
    if (!teacherUser) {
        showToast(QStringLiteral("cannotChangeStreamSdkBeforeTeacherJoin"), ToastMs);
    } else if (teacherUser->clientType().isEmpty()) {
        showToast(QStringLiteral("teacherClientCannotSupportChangeStreamSdkByAssistant"), ToastMs);
    } else if (!controller || controller->requestedStreamService() == serviceName) {
        showToast(QStringLiteral("sendChangeStreamService"), ToastMs);
    } else {
        // Set before sending, since onNotifyChangeStreamServiceAck compares the answer with this
        // name.
        controller->setRequestedStreamService(serviceName);
        if (StreamSession *session = StreamSession::current()) {
            session->notifyChangeStreamService(serviceName, teacher);
        }
        showToast(QStringLiteral("sendChangeStreamService"), ToastMs);
        // A request for a different service replaces the earlier one. If the old timer kept
        // running, it would clear the new request too early.
        if (mStreamServiceTimerId != 0) {
            killTimer(mStreamServiceTimerId);
        }
        mStreamServiceTimerId = startTimer(mWaits.streamServiceRequestMs, Qt::CoarseTimer);
    }
}

void AssistantClassBoard::onNotifyChangeStreamServiceAck(const QString &serviceName, const QString &fromActorId)
{
    qInfo().noquote() << "AssistantClassBoard::onNotifyChangeStreamServiceAck:" + serviceName + ", from=" + fromActorId;
    // The answer counts if it names the service still being asked for and comes from the room's
    // teacher. After a timeout or reset the requested name is empty, so a late answer is dropped,
    // and the test for an empty name keeps a blank answer from matching that state.
    if (!serviceName.isEmpty() && requestedStreamService() == serviceName && !fromActorId.isEmpty() &&
        fromActorId == roomTeacherId()) {
        showToast(QStringLiteral("teacherIsChangingStreamService"), ToastMs);
    }
}

void AssistantClassBoard::timerEvent(QTimerEvent *event)
{
    if (mRemoteCheckTimerId != 0 && event->timerId() == mRemoteCheckTimerId) {
        // With 3 seconds left, the first two ticks show 2 and 1 on the button, and the third
        // reaches 0 and cancels the check.
        --mRemoteCheckSecondsLeft;
        if (mRemoteCheckSecondsLeft <= 0) {
            if (RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance()) {
                check->cancelCheckDevices(false);
            }
            stopRemoteCheckCountdown();
        } else {
            updateRemoteCheckButton();
        }
        return;
    }
    if (mStreamServiceTimerId != 0 && event->timerId() == mStreamServiceTimerId) {
        clearStreamServiceRequest();
        return;
    }
    // Timers not started here belong to the base classes and have to be passed on, or they would
    // have no effect.
    StudentClassBoard::timerEvent(event);
}

void AssistantClassBoard::updateRemoteCheckButton()
{
    if (mRemoteCheckPrompt) {
        // The seconds follow the button's text in brackets, as in "(12s)" for twelve left.
        mRemoteCheckPrompt->setOkButtonText(
            QStringLiteral("%1(%2s)").arg(uiString(QStringLiteral("cancel"))).arg(mRemoteCheckSecondsLeft));
    }
}

// ---------------------------------------------------------------------------
// Remote device check, checking side

void AssistantClassBoard::onRemoteCheckDevices(const QString &userId)
{
    qInfo().noquote() << "AssistantClassBoard::onRemoteCheckDevices:" + userId;
    RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance();
    // A refused request returns before any timer or prompt exists, so there is nothing to undo.
    if (!check || !check->requestCheckDevices(userId)) {
        qInfo() << "--failed to request";
        showToast(QStringLiteral("failedToRequestRemoteCheckDevices"), ToastMs);
        return;
    }
    if (mRemoteCheckTimerId != 0) {
        killTimer(mRemoteCheckTimerId);
    }
    // Started before exec(), whose event loop delivers the ticks. The count set on the next line
    // is in place in time, because no tick can arrive before control returns to an event loop.
    mRemoteCheckTimerId = startTimer(mWaits.remoteCheckTickMs, Qt::CoarseTimer);
    mRemoteCheckSecondsLeft = check->requestTimeout();
    auto *prompt = new ConfirmDialog(this, 1, true);
    prompt->setText(uiString(QStringLiteral("requestRemoteCheckDevicePrompt")));
    mRemoteCheckPrompt = prompt;
    // Needs both the prompt and the count set above; otherwise the button would show no seconds
    // until the first tick.
    updateRemoteCheckButton();
    const QPointer<AssistantClassBoard> self(this);
    const ClassEntry *before = mCurrentClass.data();
    const QPointer<ConfirmDialog> guard(prompt);
    prompt->exec();
    // The prompt ran its own event loop: the board (and the prompt with it)
    // or its class may be gone.
    delete guard.data();
    if (!self || self->mCurrentClass.data() != before) {
        return;
    }
    RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance();
    // The prompt can close because of the user, the timeout, or the other side's answer. Only a
    // request that is still pending and has no device controller is cancelled here, so an accepted
    // check goes on.
    if (session && !session->remoteDeviceController() && !session->pendingPeerId().isEmpty()) {
        session->cancelCheckDevices(false);
    }
    stopRemoteCheckCountdown();
}

void AssistantClassBoard::onRemoteDeviceCheckAccept(const QString &userId)
{
    qInfo().noquote() << "AssistantClassBoard::onRemoteDeviceCheckAccept:" + userId;
    stopRemoteCheckCountdown();
    MainWindowBase *window = MainWindowBase::instance();
    ModalDialogSignal *waiter = window ? window->createModalDialogSignal() : nullptr;
    if (waiter) {
        // The acceptance arrives inside the request prompt's event loop. Opening the test dialog
        // once the modal dialog has closed, and queued, keeps it from running nested in that loop.
        connect(waiter, &ModalDialogSignal::signal_modalClosed, this, &AssistantClassBoard::showRemoteDeviceTest,
                Qt::QueuedConnection);
    } else {
        showRemoteDeviceTest();
    }
}

void AssistantClassBoard::onRemoteDeviceCheckRejected(const QString &userId)
{
    qInfo().noquote() << "AssistantClassBoard::onRemoteDeviceCheckRejected:" + userId;
    if (RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance()) {
        // True is passed when the other side refused; the timeout and a prompt closed on this side
        // pass false.
        check->cancelCheckDevices(true);
    }
    stopRemoteCheckCountdown();
    showToast(QStringLiteral("remoteUserRejectDeviceCheck"), ToastMs);
}

void AssistantClassBoard::showRemoteDeviceTest()
{
    RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance();
    RemoteDeviceController *remote = check ? check->remoteDeviceController() : nullptr;
    // This can run some time after the acceptance, so the check may have ended meanwhile. An open
    // test dialog also stops it, which prevents a second one.
    if (!remote || mDeviceCheck.testDialog()) {
        return;
    }
    // Gives the check the player of the first stream found for that user. Without a match the
    // dialog opens with no player set here.
    for (PlayerEntry *entry : mStreams.entries()) {
        if (entry->userId() == remote->remoteUserId()) {
            remote->setRemotePlayer(entry->player());
            break;
        }
    }
    // The slider frame is the parent while it is visible, otherwise the core video frame.
    QWidget *parent = mSliderFrame && mSliderFrame->isVisible() ? static_cast<QWidget *>(mSliderFrame)
                                                                : static_cast<QWidget *>(mCoreVideoFrame);
    auto *dialog = new StepDeviceTestDialog(remote, true, parent);
    dialog->setup();
    mDeviceCheck.runTestDialog(dialog);
}

// ---------------------------------------------------------------------------
// Members

User *AssistantClassBoard::userJoined(const QString &json)
{
    User *user = StudentClassBoard::userJoined(json);
    // A request made before the teacher came in, or came back, no longer stands: the prompt is
    // closed and the requested name and its timer are cleared.
    if (user && user->isTeacher()) {
        mJoinedTeacherId = user->id();
        if (mStreamServicePrompt) {
            mStreamServicePrompt->close();
        }
        clearStreamServiceRequest();
    }
    // Both casts give null when no dialog is open or it is testing something other than a remote
    // device, and the condition below then fails.
    auto *step = qobject_cast<StepDeviceTestDialog *>(mDeviceCheck.testDialog());
    auto *remote = step ? qobject_cast<RemoteDeviceController *>(step->deviceController()) : nullptr;
    // A student who joins again has lost its side of the check.
    if (user && step && step->isInClassRoomTest() && remote && remote->remoteUserId() == user->id()) {
        step->close();
        if (RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance()) {
            check->closeCheckDevices();
        }
    }
    return user;
}

QString AssistantClassBoard::userLeft(const QString &message)
{
    JsonReader reader(message);
    const QString actorId = reader.getString(QStringLiteral("actorId"));
    // Read before the base class handles the leaving, so the comparison uses the teacher as known
    // until now.
    const QString teacher = roomTeacherId();
    if (!actorId.isEmpty() && actorId == teacher) {
        if (mStreamServicePrompt) {
            mStreamServicePrompt->close();
        }
        clearStreamServiceRequest();
        mJoinedTeacherId.clear();
    }
    return StudentClassBoard::userLeft(message);
}

// ---------------------------------------------------------------------------
// Streams

void AssistantClassBoard::streamAdded(const QString &message)
{
    // Streams reported while there is no main window are dropped.
    if (MainWindowBase::instance()) {
        StudentClassBoard::streamAdded(message);
    }
}

void AssistantClassBoard::streamRemoved(const QString &message)
{
    StudentClassBoard::streamRemoved(message);
}

void AssistantClassBoard::streamChanged(const QString &message)
{
    // Calls ClassBoard directly, so any handling in StudentClassBoard is bypassed.
    ClassBoard::streamChanged(message);
}

bool AssistantClassBoard::changeCaptureByStream(const QString &, StreamPlayMode)
{
    // Refuses whatever stream or mode is given, so a stream does not change the capture on this
    // board.
    return false;
}

void AssistantClassBoard::postStreamAdded(PlayerEntry *entry)
{
    // Class mode 3 uses the student's placing; the rules below are for the other modes.
    if (currentContextClassMode(0) == 3) {
        StudentClassBoard::postStreamAdded(entry);
        return;
    }
    if (!entry) {
        return;
    }
    qInfo().noquote() << "AssistantClassBoard::postStreamAdded:" + entry->streamUrl();
    User *user = entry->user();
    PlayerAdapter *player = entry->player();
    const StreamType type = entry->streamType();
    // Mode 1 puts the stream in the main area, mode 2 in a seat, and mode 3 plays it without
    // giving it a place.
    switch (entry->playMode()) {
    case 1:
        unmaskContentFrame();
        // The type is a set of bits, and bit 4 marks a screen share: 6 (4 + 2) takes this branch,
        // 3 does not.
        if (type & 4) {
            // If the main area already shows video, its present occupant is moved to the preview
            // to make room; otherwise the area is switched from content to video.
            if (mContentMode == 1) {
                changeCoreVideoToPreview(nullptr);
            } else {
                flipContentToVideo();
            }
            addScreenSharePlayer(entry);
            if (mClassController) {
                mClassController->setSharingScreen(true);
            }
        } else if (PreviewVideoHolder *seat = addSeatStream(user, player, VideoHolder::PlayerSource, type)) {
            // The stream gets a seat first and is then swapped into the main area. When no seat
            // can be had, nothing is moved.
            changePreviewToCoreVideo(seat);
        }
        break;
    case 2: {
        VideoHolder *holder = nullptr;
        if (user && user->isTeacher()) {
            hideShareScreenOnTeacher();
        }
        // Someone other than the teacher may already have a place. A floating holder is tried
        // first, then the main area if it shows the same user with exactly the same types, and a
        // new seat is the last choice.
        if (user && !user->isTeacher()) {
            holder = findFloatVideoHolder(user->id(), type);
            if (!holder && isCoreVideoUser(user->id()) && mCoreVideoHolder->streamTypes() == unsigned(type)) {
                holder = mCoreVideoHolder;
                // The stream stays in the main area, so the entry is put back to mode 1. That also
                // makes the mode 2 test further down skip the geometry request.
                entry->setPlayMode(1);
                mCoreVideoHolder->setSource(VideoHolder::PlayerSource, player);
            }
        }
        if (!holder) {
            holder = addSeatStream(user, player, VideoHolder::PlayerSource, type);
        }
        // With no seat left, the method ends here, without the geometry request and the other
        // steps after the switch.
        if (!holder) {
            qInfo() << "--playerOutOfLimit";
            return;
        }
        holder->onRendered();
        break;
    }
    case 3:
        if (player) {
            player->playStream();
        }
        break;
    default:
        break;
    }
    // Class status 2 is an ongoing class. The teacher's stream uncovers the content in whichever
    // play mode it came.
    if (user && user->isTeacher() && currentClassStatus() == 2) {
        unmaskContentFrame();
    }
    // The mode is read again instead of reusing the switch value, because the case for mode 2 may
    // have changed it to 1.
    if (entry->playMode() == 2) {
        if (StreamSession *session = StreamSession::current()) {
            session->requestStreamGeometry(entry->userId(), type, entry->streamUrl(), roomTeacherId());
        }
    }
    // In class mode 4 with the "partial" setting, the arrival of a student's stream is passed on
    // as an accepted authorization. The seat and the floating holder are looked up separately,
    // since either may exist.
    if (currentContextClassMode(0) == 4 &&
        currentContextConfig(QStringLiteral("smallClassMode")) == QLatin1String("partial") && user &&
        user->isStudent() && mActorsPreviewFrame) {
        if (PreviewVideoHolder *seat = mActorsPreviewFrame->findVideoHolder(user->id(), type)) {
            seat->onStreamAuthorizationAccept(user->id(), type);
        }
        if (PreviewVideoHolder *floating = mActorsPreviewFrame->findFloatVideoHolder(user->id(), type)) {
            floating->onStreamAuthorizationAccept(user->id(), type);
        }
    }
}

void AssistantClassBoard::postStreamChanged(PlayerEntry *entry)
{
    if (currentContextClassMode(0) == 3) {
        ClassBoard::postStreamChanged(entry);
        return;
    }
    if (!entry) {
        return;
    }
    PlayerAdapter *player = entry->player();
    // Worked out before the switch, whose branches change the core holder. The null test keeps an
    // entry without a player from matching a holder without a source.
    const bool coreIsThis = player && mCoreVideoHolder->source() == player;
    const StreamType type = entry->streamType();
    switch (entry->playMode()) {
    case 1:
        // The order of the tests matters: a screen share first brings the video area up, a stream
        // already in the main area just updates its types, and a seated one is swapped in. One
        // with no place yet is treated as new.
        if (mContentMode != 1 && (type & 4)) {
            mCoreVideoHolder->setStreamTypes(unsigned(type));
            flipContentToVideo();
        } else if (coreIsThis) {
            mCoreVideoHolder->setStreamTypes(unsigned(type));
        } else if (PreviewVideoHolder *seat = findSeat(entry->userId(), type)) {
            changePreviewToCoreVideo(seat);
        } else {
            postStreamAdded(entry);
        }
        break;
    case 2:
        // A stream leaving the main area is moved down to the preview. Any other goes through
        // postStreamAdded, which reuses a floating holder or adds a seat.
        if (coreIsThis) {
            mCoreVideoHolder->setStreamTypes(unsigned(type));
            changeCoreVideoToPreview(nullptr);
        } else {
            postStreamAdded(entry);
        }
        break;
    case 3:
        // Mode 3 has no place on the board, so the stream loses its seat. If it filled the main
        // area, that is emptied and the content comes back.
        removeSeatStream(entry->userId(), type);
        if (coreIsThis) {
            mCoreVideoHolder->reset();
            restoreContent();
        }
        break;
    default:
        break;
    }
}

void AssistantClassBoard::postStreamRemoved(PlayerEntry *entry)
{
    ClassBoard::postStreamRemoved(entry);
    // Counterpart of the flag set in postStreamAdded, with class mode 3 left out in the same way.
    // The entry is read after the base call, so that call must not free it.
    if (currentContextClassMode(0) != 3 && entry && (entry->streamType() & 4) && mClassController) {
        mClassController->setSharingScreen(false);
    }
}
