// The student's streams, hands-up and co-hosting ("lianmai"): the teacher's
// streams in every class mode, the own stream's authorisation and the
// large class's invitation to go on stage.
#include "classboard/student/studentclassboard.h"
#include "classboard/student/streamtalkprompt.h"

#include "documents/scribble/scribbleroom.h"
#include "preview/floatpreviewframe.h"
#include "stream/captureadapter.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "stream/largeclasslinemanager.h"
#include "devices/devicecontroller.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "report/reportcatalogue.h"
#include "stream/captureadapter.h"
#include "stream/streamsession.h"
#include "stream/streamtalkermonitor.h"
#include "widgets/animationbutton.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtDebug>

namespace {

QString ownId()
{
    return currentContextUserId();
}

// The student's board takes a one-to-one class when there is no context.
int mode()
{
    return currentContextClassMode(1);
}

// Text that is not a JSON object, including an empty message, gives an empty object, so later
// lookups yield empty strings and zeros instead of failing.
QJsonObject objectOf(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

} // namespace

// True in mode 3 when the class entry exists and asks for lianmai. The "backupMixStream" setting
// of "true" then rules it out for everyone but a known student; with no current user and that
// setting on, the answer is false. userAuthorizedStream() relies on this test to choose the stage
// flow.
bool StudentClassBoard::isLargeClassWithStreamTalk() const
{
    if (mode() != 3)
        return false;
    const ClassEntry *entry = currentClass();
    if (!entry || !entry->needLianMai())
        return false;
    const User *user = ClientContext::instance()->currentUser();
    return ClientContext::instance()->configParam(QStringLiteral("backupMixStream")) != QLatin1String("true") ||
           (user && user->isStudent());
}

// Hands-up.

void StudentClassBoard::handsUpBtnPress()
{
    mHandsUp.press();
}

void StudentClassBoard::handsUpBtnRelease()
{
    mHandsUp.release();
}

// Nothing is refreshed or reported while the hands-up button is missing or hidden, so a late
// update for a student whose button was taken away has no effect.
void StudentClassBoard::onHandsUpUpdated(bool handsUp)
{
    qInfo() << "StudentClassBoard::onHandsUpUpdated:" << handsUp;
    if (!mButtons.handsUp() || !mButtons.handsUp()->isVisible())
        return;
    // The user's state is refreshed before the report goes out, for raising and lowering alike.
    if (UserManager::instance()) {
        if (UserState *state = UserManager::instance()->currentUserState())
            updateUserState(state);
    }
    if (handsUp) {
        reportUserOperation(QStringLiteral("common"), QStringLiteral("55"), QStringLiteral("handup"), ReportParams(),
                            QStringLiteral("student_handup"), 0);
    } else {
        // Lowering goes through the same release path as the button itself, so the press state
        // does not outlive a hand that was lowered from elsewhere.
        handsUpBtnRelease();
        reportUserOperation(QStringLiteral("common"), QStringLiteral("63"), QStringLiteral("cancel_hand_up"),
                            ReportParams(), QStringLiteral("cancel_hand_up"), 0);
    }
}

void StudentClassBoard::resetHandsUp()
{
    mHandsUp.reset();
}

// Streams.

void StudentClassBoard::streamAdded(const QString &message)
{
    const QJsonObject object = objectOf(message);
    // Only a teacher's stream in mode 3 needs the mixed, teacher and screen URLs sorted out below;
    // the base class handles the rest unchanged.
    if (mode() != 3 || object.value(QStringLiteral("actorType")).toString() != QLatin1String("teacher")) {
        ClassBoard::streamAdded(message);
        return;
    }
    const QString mixed = object.value(QStringLiteral("streamUrl")).toString();
    const QString teacherUrl = object.value(QStringLiteral("teacherStreamUrl")).toString();
    const QString screenUrl = object.value(QStringLiteral("screenStreamUrl")).toString();
    // Stage state and first are both read before anything changes. first is used again after
    // announce(), where it must still describe the time before this message.
    const bool onStage = mClassController && mClassController->hasStreamTalker();
    const bool first = mTeacherStream.isEmpty();
    // The first message is shown through the base class. Later ones only move the controller's URL
    // while the student is off the stage. On the stage, a teacher URL without a screen URL means
    // the shared screen has ended, and a screen URL that differs from the stored one means a new
    // screen is to be added. A message repeating the known screen URL matches no branch and is
    // just stored.
    if (first) {
        if (mClassController)
            mClassController->setTeacherStreamUrl(mixed);
        ClassBoard::streamAdded(message);
    } else if (!onStage) {
        if (mClassController)
            mClassController->setTeacherStreamUrl(mixed);
    } else if (!teacherUrl.isEmpty() && screenUrl.isEmpty()) {
        // The stored screen URL still comes from earlier messages, because announce() runs after
        // these branches. That is what lets the old screen stream be found and removed here.
        if (!mTeacherStream.screenUrl().isEmpty())
            doRemoveStream(mTeacherStream.screenUrl());
        if (mClassController)
            mClassController->setTeacherStreamUrl(teacherUrl);
    } else if (!screenUrl.isEmpty() && screenUrl != mTeacherStream.screenUrl()) {
        // The core video makes room before the screen stream is added with type 4, the same type
        // runStreamTalkFlow() uses for a screen.
        changeCoreVideoToPreview();
        doAddStream(object.value(QStringLiteral("roomId")).toString(), object.value(QStringLiteral("actorId")).toString(),
                    object.value(QStringLiteral("actorName")).toString(),
                    object.value(QStringLiteral("actorType")).toString(), screenUrl, 4, 1,
                    object.value(QStringLiteral("streamService")).toString());
        if (mClassController)
            mClassController->setTeacherStreamUrl(screenUrl);
    }
    // On the stage the teacher's name is left as it was; only messages received off the stage
    // update it.
    if (!onStage)
        mLargeClass.setTeacherName(object.value(QStringLiteral("actorName")).toString());
    // The message is kept because runStreamTalkFlow() later reads the URLs, room and actor from it
    // when the student goes on or off the stage. Storing it earlier would defeat the comparisons
    // with the previous screen URL above.
    mTeacherStream.announce(message);
    if (first) {
        // The key is set before the content frame is unmasked, and only for the first message, so
        // later ones do not disturb a mask put up in the meantime.
        mMaskKey = QStringLiteral("largeClassStreamAdded");
        unmaskContentFrame();
    }
}

void StudentClassBoard::streamResumed(const QString &message)
{
    ClassBoard::streamResumed(message);
}

// Runs the base class first, then needs an entry with a player; without one there is neither
// unmasking nor a geometry request.
void StudentClassBoard::postStreamAdded(PlayerEntry *entry)
{
    ClassBoard::postStreamAdded(entry);
    if (!entry || !entry->player())
        return;
    // The teacher's picture lifts the mask only while the class is ongoing, so a stream that
    // arrives before the start or after the end leaves the mask in place.
    const User *user = entry->user();
    if (user && user->isTeacher() && currentClassStatus() == ClassEntry::StatusOngoing)
        unmaskContentFrame();
    // Outside mode 3, with the teacher present, the teacher is asked for this stream's geometry.
    if (mode() != 3 && mTeacher.isPresent() && StreamSession::current())
        StreamSession::current()->requestStreamGeometry(entry->userId(), entry->streamType(), entry->streamUrl(),
                                                        mTeacher.teacherId());
}

void StudentClassBoard::streamRemoved(const QString &message)
{
    ClassBoard::streamRemoved(message);
    if (mode() != 3 || mTeacherStream.isEmpty())
        return;
    // Only the end of the mixed stream resets the large class. When the separate teacher or screen
    // stream goes, the stored message and the stage stay as they are.
    if (!mTeacherStream.isMix(objectOf(message).value(QStringLiteral("streamUrl")).toString()))
        return;
    // This has to come before clear(), while mTeacherStream still holds the two URLs that
    // stopLianMai() removes.
    if (mClassController && mClassController->hasStreamTalker())
        stopLianMai(mTeacherStream.screenUrl(), mTeacherStream.teacherUrl());
    mTeacherStream.clear();
    if (mClassController)
        mClassController->setTeacherStreamUrl(QString());
    mLineNotices.closeToasts();
    if (LargeClassLineManager::instance())
        LargeClassLineManager::instance()->resetPlayback();
}

// The own stream's authorisation.

void StudentClassBoard::userAuthorizedStream(const QString &userId, StreamType streamType, bool prompt)
{
    qInfo().noquote() << "StudentClassBoard::userAuthorizedStream:userId=" + userId + ",streamType=" +
                             QString::number(streamType) + ",prompt=" + (prompt ? "true" : "false");
    // The message may concern any member, but only the own user's authorisation touches this
    // board's devices and streams.
    if (userId != ownId())
        return;
    // Stream type 0 withdraws the authorisation, and any other type grants it. The ping timeout
    // uses the same 0 to leave the stage.
    const bool authorized = streamType != 0;
    // A partial small class just switches the microphone and capture, while a large class with
    // stream talk swaps whole streams. In other modes the message has no effect here.
    if (mode() == 4 && ClientContext::instance()->configParam(QStringLiteral("smallClassMode")) ==
                           QLatin1String("partial")) {
        applyStreamAuthorization(authorized);
    } else if (isLargeClassWithStreamTalk()) {
        runStreamTalkFlow(authorized, prompt);
    }
}

// The work is put off to the event loop, so the session's signal has returned before a modal
// prompt can open in runStreamTalkFlow(). The arguments are captured by value because the
// emitter's references may be gone by then.
void StudentClassBoard::onUserStreamAuthorizedFromStreamSession(const QString &userId, StreamType streamType,
                                                                bool prompt)
{
    QPointer<StudentClassBoard> self(this);
    QTimer::singleShot(1, this, [self, userId, streamType, prompt] {
        if (self)
            self->userAuthorizedStream(userId, streamType, prompt);
    });
}

void StudentClassBoard::onControlUserStream(const QString &userId, StreamType streamType)
{
    qInfo().noquote() << "StudentClassBoard::onControlUserStream:" + userId;
    // Passing false for prompt puts the student on the stage without asking, unlike an ordinary
    // invitation. The call is direct, not deferred.
    userAuthorizedStream(userId, streamType, false);
}

// The microphone and the capture's audio follow the flag both ways. The camera seat and the toast
// react only to a grant, so a withdrawal is silent for the student.
void StudentClassBoard::applyStreamAuthorization(bool authorized)
{
    if (mClassController)
        mClassController->deviceController()->setMicrophoneEnabled(authorized);
    if (cameraCapture())
        cameraCapture()->enableAudio(authorized);
    if (mOwnCameraSeat && authorized)
        mOwnCameraSeat->onStreamAuthorizationAccept(ownId(), 3);
    if (authorized)
        showToast(QStringLiteral("selfStreamAuthorizeToast"), 3000);
    mStreamAuthorized = authorized ? 1 : 0;
}

// Takes the student on or off the large class's stage. The checks run from cheap to costly:
// capture must be possible, a withdrawal may just close an open prompt, repeats are dropped, and
// the teacher's message must be known. Only then is the student asked and the microphone checked.
// Every early return leaves mStreamAuthorized untouched, so a refused invitation can be sent
// again.
void StudentClassBoard::runStreamTalkFlow(bool authorized, bool prompt)
{
    if (!cameraCapture() || !mClassController || !mClassController->canPublishCamera()) {
        qInfo() << "-- no capturer or cannot capture";
        return;
    }
    // A withdrawal while the question is still open only closes it. The student has not gone on
    // the stage yet, so there are no streams to undo; the call waiting in ask() continues with its
    // answer.
    if (!authorized && mStreamTalkPrompt->dialog()) {
        mStreamTalkPrompt->cancel();
        return;
    }
    // A repeated message is dropped here: with the flag at 1, a second grant returns before the
    // prompt could open again, and with the flag at 0 a second withdrawal does not add the mixed
    // stream twice.
    if ((authorized ? 1 : 0) == mStreamAuthorized)
        return;
    // The teacher's message supplies the URLs for both directions; without it the mixed stream
    // could be neither replaced nor brought back.
    if (mTeacherStream.isEmpty()) {
        qInfo() << "-- no lianmai stream message";
        return;
    }
    if (authorized && prompt) {
        QElapsedTimer open;
        open.start();
        const QPointer<StudentClassBoard> self(this);
        // The class is remembered before the wait and compared by identity afterwards, so an
        // answer given in one class cannot put the student on the stage of another.
        const QPointer<const ClassEntry> klass(currentClass());
        const int answer = waitStreamTalkPrompt();
        // The prompt ran modally: the board, its class or the invitation may be gone.
        if (!self || !klass || klass != currentClass())
            return;
        static const char *const names[] = {"agree", "refuse", "auto_refuse", "unknown"};
        ReportParams params;
        params.insert(QStringLiteral("duration"), QString::number(open.elapsed()));
        // The bound keeps the index within the four names: answer 2 is reported as "auto_refuse"
        // and answer 7 as "unknown".
        params.insert(QStringLiteral("btn_name"), QLatin1String(names[qBound(0, answer, 3)]));
        reportUserOperation(QStringLiteral("media"), QStringLiteral("1013"), QStringLiteral("stu_answer"), params,
                            answer == 0 ? QStringLiteral("stu_answer_agree") : QStringLiteral("stu_answer_refuse"), 0);
        // The answer is reported before this return, so refusals are counted too; only 0 goes on
        // to the stage.
        if (answer != 0)
            return;
    }
    // The device controller is fetched after the prompt, not before, since the wait may have
    // outlasted the earlier one.
    DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
    if (authorized && devices && devices->microphoneState(ownId()) != 1) {
        // With the microphone in any state but 1 the talk is turned down through the session, so
        // the other side learns of it, and the student gets a toast. This happens before any
        // stream is touched.
        if (StreamSession::current())
            StreamSession::current()->rejectTalk(QStringLiteral("notSupport"));
        showToast(QStringLiteral("rejectTalkDueToMicException"), 3000);
        return;
    }
    // Room, actor and service come from the stored message, so the separate streams are added
    // under the same identity as the mixed one they replace.
    const QJsonObject message = mTeacherStream.announcement();
    const QString mixed = message.value(QStringLiteral("streamUrl")).toString();
    const QString teacherUrl = message.value(QStringLiteral("teacherStreamUrl")).toString();
    const QString screenUrl = message.value(QStringLiteral("screenStreamUrl")).toString();
    const QString roomId = message.value(QStringLiteral("roomId")).toString();
    const QString actorId = message.value(QStringLiteral("actorId")).toString();
    const QString actorName = message.value(QStringLiteral("actorName")).toString();
    const QString actorType = message.value(QStringLiteral("actorType")).toString();
    const QString service = message.value(QStringLiteral("streamService")).toString();
    StreamSession *session = StreamSession::current();
    if (authorized) {
        // The mixed stream goes first; on the stage the teacher's own stream (type 3) and the
        // screen (type 4) take its place, each only if it has a URL. When both exist the
        // controller ends up with the screen's URL, because that is set last.
        doRemoveStream(mixed);
        setLianMaiLayout(true);
        if (mClassController)
            mClassController->setHasStreamTalker(true);
        if (!teacherUrl.isEmpty()) {
            doAddStream(roomId, actorId, actorName, actorType, teacherUrl, 3, 1, service);
            mClassController->setTeacherStreamUrl(teacherUrl);
        }
        if (!screenUrl.isEmpty()) {
            doAddStream(roomId, actorId, actorName, actorType, screenUrl, 4, 1, service);
            mClassController->setTeacherStreamUrl(screenUrl);
        }
        if (cameraCapture()) {
            cameraCapture()->enableVideo(true);
            cameraCapture()->enableAudio(true);
        }
        // This is the same id stopLianMai() later hands to removeStream(), so the stream published
        // here is the one taken down there.
        const QString own = mClassController ? mClassController->cameraStreamId() : QString();
        if (session) {
            if (mStreamAuthorized) {
                qInfo() << "-- change stream";
                session->changeStream(own, 3, 2);
            } else {
                qInfo() << "-- add stream";
                session->addStream(own, 3, 2);
                if (devices) {
                    // The states follow addStream() because they refer to the stream just added: 1
                    // carries the camera's state and 2 the microphone's.
                    session->updateStreamDeviceStatus(own, 1, int(devices->cameraState(ownId())));
                    session->updateStreamDeviceStatus(own, 2, int(devices->microphoneState(ownId())));
                }
                // The watchdog starts with the published stream. If its pings time out,
                // onStreamTalkerPingTimeout() brings the student back off the stage.
                startStreamTalkerPingAcker();
            }
        }
        emit NotificationCenter::instance()->signal_streamTalkStateChanged(true);
        mMaskKey = QStringLiteral("waitingForLianMai");
        showToast(QStringLiteral("studentOnLianMai"), 5000);
    } else {
        // The stage is cleared before the mixed stream returns, with the type and play mode of the
        // stored message rather than the 3 and 4 used on the stage.
        stopLianMai(screenUrl, teacherUrl);
        doAddStream(roomId, actorId, actorName, actorType, mixed, message.value(QStringLiteral("streamType")).toInt(),
                    message.value(QStringLiteral("playMode")).toInt(), service);
        emit NotificationCenter::instance()->signal_streamTalkStateChanged(false);
        mMaskKey = QStringLiteral("largeClassStreamAdded");
        if (mClassController)
            mClassController->setTeacherStreamUrl(mixed);
    }
    // Set only after the switch is complete, as it is what makes the next identical message a
    // repeat.
    mStreamAuthorized = authorized ? 1 : 0;
    // Both branches have chosen their mask key by now, so the unmasking comes last.
    unmaskContentFrame();
}

int StudentClassBoard::streamTalkPromptSeconds()
{
    return StreamTalkPrompt::configuredSeconds();
}

// Blocks until the prompt is answered, with 0 meaning agreement. Events are handled meanwhile, so
// a caller must check its own state again before going on.
int StudentClassBoard::waitStreamTalkPrompt()
{
    return mStreamTalkPrompt->ask(mClassController ? mClassController->deviceController() : nullptr);
}

// Assigning a new watchdog destroys any previous one. The timeout is connected before start(), so
// none can be missed.
void StudentClassBoard::startStreamTalkerPingAcker()
{
    mPingAcker = std::make_unique<StreamTalkerPingAcker>(ownId());
    connect(mPingAcker.get(), &StreamTalkerPingAcker::signal_pingTimeout, this,
            &StudentClassBoard::onStreamTalkerPingTimeout);
    mPingAcker->start();
}

// The report is sent in any case, the toast only while someone is still on the stage. The
// withdrawal at the end takes the same path as one from the teacher and does nothing if the id is
// not the own user's.
void StudentClassBoard::onStreamTalkerPingTimeout(const QString &userId)
{
    qInfo().noquote() << "StudentClassBoard::onStreamTalkerPingTimeout:" + userId;
    if (mClassController && mClassController->hasStreamTalker())
        showToast(QStringLiteral("lianMaiPingTeacherTimeout"), 3000);
    ReportParams params;
    params.insert(QStringLiteral("guestid"), userId);
    params.insert(QStringLiteral("reason"), QStringLiteral("3"));
    reportUserOperation(QStringLiteral("media"), QStringLiteral("1012"), QStringLiteral("end_lianmaiStu"), params,
                        QStringLiteral("timeout_end_lianmaiStu:%1").arg(userId), 0);
    userAuthorizedStream(userId, 0, false);
}

// Leaves the stage: publishing and capture end, the separate streams go and the layout returns to
// full width. It does not bring the mixed stream back; runStreamTalkFlow() does that, while
// streamRemoved() calls this because the mixed stream has ended. An empty URL means there was no
// such stream and is skipped.
void StudentClassBoard::stopLianMai(const QString &screenStreamUrl, const QString &teacherStreamUrl)
{
    qInfo() << "StudentClassBoard::stopLianMai";
    if (mClassController)
        mClassController->setHasStreamTalker(false);
    // The watchdog may be the one whose signal runs this: deleted later.
    if (mPingAcker)
        mPingAcker.release()->deleteLater();
    if (StreamSession::current() && mClassController)
        StreamSession::current()->removeStream(mClassController->cameraStreamId());
    if (cameraCapture()) {
        cameraCapture()->stop();
        cameraCapture()->enableAudio(false);
    }
    if (!teacherStreamUrl.isEmpty())
        doRemoveStream(teacherStreamUrl);
    if (!screenStreamUrl.isEmpty())
        doRemoveStream(screenStreamUrl);
    if (mFloatPreviewFrame)
        hideFloatPreview();
    setLianMaiLayout(false);
    if (mButtons.handsUp())
        mButtons.handsUp()->setEnabled(true);
    // Off the stage the own stream is no longer authorised: a flag left set
    // would make the teacher's next invitation look like a repeat and be ignored.
    mStreamAuthorized = 0;
}

// The core video gives up the explore frame's width while on the stage: in a frame 1000 px wide
// with an explore frame of 240 px it becomes 760 px, and 1000 px again afterwards. The height
// stays the frame's, and a missing explore frame counts as 0.
void StudentClassBoard::setLianMaiLayout(bool onStage)
{
    if (!mLargeClass.frame() || !mCoreVideoFrame)
        return;
    const int exploreWidth = mExploreFrame ? mExploreFrame->width() : 0;
    const QRect box = mLargeClass.frame()->geometry();
    mCoreVideoFrame->setFixedSize(onStage ? box.width() - exploreWidth : box.width(), box.height());
    mLargeClass.setOnStage(onStage);
}

// The controller is written only when the value changes, but the signal goes out every time, so
// listeners must cope with repeats.
void StudentClassBoard::onEnableStreamTalk(bool enabled)
{
    qInfo() << "StudentClassBoard::onEnableStreamTalk:" << enabled;
    if (mClassController && mClassController->isStreamTalkEnabled() != enabled)
        mClassController->setStreamTalkEnabled(enabled);
    emit NotificationCenter::instance()->signal_enableStreamTalk(enabled);
}

// Only logs the timeout; the prompt, the stage and the authorisation flag stay as they are.
void StudentClassBoard::pendingStreamTalkTimeout(const QString &userId)
{
    qInfo().noquote() << "StudentClassBoard::pendingStreamTalkTimeout:" + userId;
}
