/*
 * Runs the classroom board as a student or assistant sees it, extending the shared board with the
 * teacher's presence, co-hosting, sign-in, raised hands and online tests. Signals from messaging,
 * the stream session and the notification hub arrive through connections made in the constructor,
 * setup and streamContextInitialized. Joins, departures and status changes then decide the mask,
 * the scribble tools and the state of the student's own devices. Most handlers branch on the class
 * mode: mode 3, the large class, has its own layout and mask. mMaskKey carries the reason for the
 * mask between handlers, and reset prepares the board for another class.
 */
#include "classboard/student/studentclassboard.h"
#include "classboard/student/studentclassboardprivate.h"
#include "classboard/student/largeclasssignin.h"
#include "classboard/student/streamtalkprompt.h"
#include "classboard/student/studentonlinetest.h"

#include "documents/scribble/scribbleroom.h"
#include "preview/floatpreviewframe.h"
#include "stream/captureadapter.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "classboard/commands/classboardcommandreader.h"
#include "classboard/classboardcontentlayoutpolicy.h"
#include "classboard/classboardheaderbar.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "stream/largeclasslinemanager.h"
#include "preview/qypreviewstatusbar.h"
#include "devices/devicecontroller.h"
#include "documents/model/mutidocmanager.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribbleframe.h"
#include "documents/scribble/whiteboardpanel.h"
#include "foundation/fileutils.h"
#include "im/defaultimsession.h"
#include "im/timersession.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "report/reportcatalogue.h"
#include "report/speakingtimehandler.h"
#include "store/profile.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"
#include "stream/streamtalkermonitor.h"
#include "tools/dice/dicedialogmanager.h"
#include "tools/onlinetest/webonlinetest.h"
#include "tools/onlinetest/webonlinetestdialog.h"
#include "tools/responder/studentrespondercontroller.h"
#include "widgets/animationbutton.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QtDebug>



namespace {

QString currentUserId()
{
    return currentContextUserId();
}

// Takes the User test as a member pointer, so callers need no null check: without a user the
// answer is false.
bool currentUserIs(bool (User::*test)() const)
{
    const User *user = currentContextUser();
    return user && (user->*test)();
}

// The student's board takes a one-to-one class when there is no context.
int classMode()
{
    return currentContextClassMode(1);
}

// Empty outside mode 4, so comparisons with "super" or "partial" fail in the other classes without
// a separate mode test.
QString smallClassMode()
{
    return classMode() == 4 ? currentContextConfig(QStringLiteral("smallClassMode")) : QString();
}

} // namespace

StudentClassBoard::StudentClassBoard(QWidget *parent)
    : ClassBoard(parent), d(std::make_unique<Private>()), mStreamTalkPrompt(std::make_unique<StreamTalkPrompt>(this)),
      mSignIn(std::make_unique<LargeClassSignIn>(this))
{
    mExploreCompanion = nullptr;
    // Showing the board does not take the focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    d->timerReader = std::make_unique<StudentTimerCommandReader>(*this, mTimerDialog);
    d->responderReader = std::make_unique<StudentResponderCommandReader>(*this);
    // The test object has to exist before the next lines, which hand it to StudentOnlineTest and
    // connect its signals.
    if (!mOnlineTest)
        mOnlineTest = std::make_shared<WebOnlineTest>();
    mStudentOnlineTest = std::make_unique<StudentOnlineTest>(*this, mOnlineTest, mOnlineTestDialog, mOnlineTestPopup);
    connect(mOnlineTest.get(), &WebOnlineTest::signal_startTest, this, &StudentClassBoard::onOnlineTestStarted);
    connect(mOnlineTest.get(), &WebOnlineTest::signal_stopTest, this, &StudentClassBoard::onOnlineTestStoped);
    connect(mOnlineTest.get(), &WebOnlineTest::signal_closeDialog, this, &StudentClassBoard::onOnlineTestCloseDialog);
    connect(&mHandsUp, &StudentHandsUp::handsUpChanged, this, &StudentClassBoard::onHandsUpUpdated);
    // When the teacher stays away past the delay, the board puts up the absence mask; the handler
    // checks the presence again first.
    connect(&mTeacher, &TeacherPresence::absenceDelayOver, this, &StudentClassBoard::showTeacherOutofClassRoomMask);
}

StudentClassBoard::~StudentClassBoard()
{
    mDestroying = true;
    // The co-hosting prompt and the sign-in close their dialogs as they go: a
    // flow still in its modal loop sees the board gone and sends nothing.
    mPingAcker.reset();
}

void StudentClassBoard::setup()
{
    // A second run would connect the plain connections below again, and their handlers would then
    // run twice for one signal.
    if (mSetupDone)
        return;
    ClassBoard::setup();
    if (classMode() == 3)
        mLargeClass.create(this);
    mSpeakingTimeHandler = std::make_unique<SpeakingTimeHandler>();
    if (ImSession *im = DefaultImSession::instance()) {
        connect(im, &ImSession::signal_onSetScribbleColor, this, &StudentClassBoard::onSetScribbleColor);
        connect(im, &ImSession::signal_onSetSlideVisible, this, &StudentClassBoard::onSetSlideVisible);
        connect(im, &ImSession::signal_onRecivedOnlineDocCmd, this, &StudentClassBoard::onRecivedOnlineDocCmd);
        connect(im, &ImSession::signal_largeClassSignIn, this, &StudentClassBoard::onLargeClassSignIn);
        connect(im, &ImSession::signal_onRecievedTimerCmd, this, &StudentClassBoard::onRecievedTimerCmd);
        connect(im, &ImSession::signal_onRecievedResponderCmd, this, &StudentClassBoard::onRecievedResponderCmd);
        connect(im, &ImSession::signal_workingSpace, this, &StudentClassBoard::updateWorkingspace);
        // Test commands go straight to the test object; its start, stop and close signals come
        // back to the board through the constructor's connections.
        connect(im, &ImSession::signal_onRecivedOnlineTestCmd, mOnlineTest.get(), &WebOnlineTest::onRecivedOnlineTestCmd);
    }
    NotificationCenter *hub = NotificationCenter::instance();
    // Only the large class follows a change of stream service through this signal. The other modes
    // learn of a new service from the teacher's join message in userJoined.
    if (classMode() == 3)
        connect(hub, &NotificationCenter::signal_changeStreamService, this, &StudentClassBoard::onChangeStreamCDN);
    connect(hub, &NotificationCenter::signal_controlUserStream, this,
            [this](const QString &userId, int streamType) { onControlUserStream(userId, streamType); });
    // Both slots run for one signal, in the order they are connected: onTeacherOffline first, then
    // the one that closes the teacher's tools.
    connect(hub, &NotificationCenter::signal_TeacherOffLine, this, &StudentClassBoard::onTeacherOffline);
    connect(hub, &NotificationCenter::signal_TeacherOffLine, this, &StudentClassBoard::slot_onTeacherOffline);
    connect(hub, &NotificationCenter::signal_TeacherJoin, this, &StudentClassBoard::onTeacherOnline);
    connect(hub, &NotificationCenter::signal_unreadMsgChanged, this, &StudentClassBoard::slot_unreadMsgChanged);
    if (LargeClassLineManager *lines = LargeClassLineManager::instance())
        connect(lines, &LargeClassLineManager::signal_playStatus, this, &StudentClassBoard::onLargeClassPlayStatus);
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_playErrorOfLargeClass, this,
            &StudentClassBoard::onLargeClassPlayError, Qt::UniqueConnection);
}

void StudentClassBoard::reset()
{
    qInfo() << "StudentClassBoard::reset";
    // The extra press a raised hand would get here is dropped: the reset
    // lowers the hand anyway, and a second "handup" report would be false.
    mHandsUp.drop();
    ClassBoard::reset();
    // If the prompt is still open, its ask call resumes later from its own loop and sees the
    // cancelled mark, so no refusal is sent for the class being left.
    mStreamTalkPrompt->cancel();
    mPingAcker.reset();
    clearDocuments();
    mTeacher.leave();
    mMouseReplayGuard = false;
    // Forgets the last size as well, so that the next class's working space is applied even when
    // it equals the previous one.
    mWorkingWidth = mWorkingHeight = 0;
    mStreamAuthorized = 0;
    mStudentOnlineTest->forget();
    mScribbleColorApplied = false;
    mButtons.hideHandsUp();
    if (UserManager::instance())
        UserManager::instance()->resetUserState(currentUserId());
    if (mSpeakingTimeHandler)
        mSpeakingTimeHandler->stop();
    if (isLargeClassWithStreamTalk())
        setLianMaiLayout(false);
    mTeacherStream.clear();
    // Also clears a sign-in command whose dialog is still to open: the queued run then finds no
    // "start" and returns.
    mSignIn->cancel();
    if (classMode() == 3) {
        mLineNotices.closeToasts();
        if (LargeClassLineManager::instance())
            LargeClassLineManager::instance()->resetPlayback();
    }
}

void StudentClassBoard::setExploreFrame(QWidget *frame, QWidget *companion)
{
    // The large class keeps the two widgets itself and skips the base handling; everywhere else
    // the base takes them.
    if (classMode() == 3) {
        mExploreFrame = frame;
        mExploreCompanion = companion;
        return;
    }
    ClassBoard::setExploreFrame(frame, companion);
}

void StudentClassBoard::showFullscreen()
{
    ClassBoard::showFullscreen();
}

QFrame *StudentClassBoard::setupContentFrame()
{
    QFrame *frame = ClassBoard::setupContentFrame();
    const int mode = classMode();
    // Buttons are made only for modes 2 and 4, so code elsewhere tests a button's pointer before
    // using it.
    if (!frame || (mode != 2 && mode != 4))
        return frame;
    const bool student = currentUserIs(&User::isStudent);
    mButtons.create(frame, this, student, student || currentUserIs(&User::isAssistant));
    // Pressed and released are connected separately instead of clicked, so that mHandsUp can
    // follow both ends of a press.
    if (AnimationButton *hand = mButtons.handsUp()) {
        connect(hand, &QPushButton::pressed, this, &StudentClassBoard::handsUpBtnPress);
        connect(hand, &QPushButton::released, this, &StudentClassBoard::handsUpBtnRelease);
        mHandsUp.setWidgets(hand, mButtons.handsUpTip());
    }
    if (QPushButton *chat = mButtons.chat())
        connect(chat, &QPushButton::clicked, this, &StudentClassBoard::slot_studentChatBtnPressed);
    if (QPushButton *save = mButtons.saveBlackboard())
        connect(save, &QPushButton::clicked, this, &StudentClassBoard::slot_studentSaveBlackboardBtnPressed);
    return frame;
}

void StudentClassBoard::contentFrameResized()
{
    ClassBoard::contentFrameResized();
    if (mAttachedAdapter)
        mAttachedAdapter->fitToContainer(false);
    if (mContentFrame)
        mButtons.place(mContentFrame, this);
    if (classMode() == 3)
        layoutLargeClass();
}

void StudentClassBoard::flipContentToSlide()
{
    qInfo() << "StudentClassBoard::flipContentToSlide";
    // Swaps the two frames only when the video is showing. In the large class the video stays, and
    // just the toolbar refresh and the base call below run.
    if (classMode() != 3 && mCoreVideoFrame && mCoreVideoFrame->isVisible() && mSliderFrame) {
        mSliderFrame->show();
        mCoreVideoFrame->hide();
        // Gives back the mouse input that flipContentToVideo took from the document while it was
        // hidden.
        if (mAttachedAdapter)
            mAttachedAdapter->setMouseEnabled(true);
    }
    // flipContentToVideo hides the scribble frame, so whether it may be shown has to be decided
    // again here.
    refreshScribbleToolBar();
    ClassBoard::flipContentToSlide();
}

void StudentClassBoard::flipContentToVideo()
{
    if (mSliderFrame)
        mSliderFrame->hide();
    if (mAttachedAdapter)
        mAttachedAdapter->setMouseEnabled(false);
    if (mCoreVideoFrame)
        mCoreVideoFrame->show();
    if (mScribbleFrame && mScribbleFrame->isVisible())
        mScribbleFrame->hide();
    ClassBoard::flipContentToVideo();
}

// Decides who sees the scribble tools. Before class everyone but an assistant does; in any other
// status the student must be authorized, the class ongoing and the teacher present. An authorized
// student whose teacher has just left therefore loses the frame, although the panel is still told
// the plain authorization.
void StudentClassBoard::refreshScribbleToolBar()
{
    const UserState *state = UserManager::instance() ? UserManager::instance()->currentUserState() : nullptr;
    const bool authorized = state && state->isAuthorized();
    const int status = currentClassStatus();
    const bool assistant = currentUserIs(&User::isAssistant);
    bool show;
    if (status == ClassEntry::StatusWaiting)
        show = !assistant;
    else
        show = !assistant && authorized && status == ClassEntry::StatusOngoing && mTeacher.isPresent();
    if (mScribbleFrame)
        mScribbleFrame->setVisible(show);
    if (mWhiteBoardPanel)
        mWhiteBoardPanel->setScribbleAuthorized(authorized);
}

void StudentClassBoard::restoreContent()
{
    qInfo() << "StudentClassBoard::restoreContent";
}

void StudentClassBoard::enterClassRoom()
{
    ClassBoard::enterClassRoom();
    NotificationCenter *hub = NotificationCenter::instance();
    // The room can be entered more than once; dropping the earlier connection first keeps a
    // reconnect from being handled twice.
    disconnect(hub, &NotificationCenter::signal_networkReconnected, this, &StudentClassBoard::onNetSessionResumed);
    connect(hub, &NotificationCenter::signal_networkReconnected, this, &StudentClassBoard::onNetSessionResumed);
    const ClassEntry *entry = currentClass();
    const int status = currentClassStatus();
    const QString scribbleBeforeClass =
        Profile::instance() ? Profile::instance()->stringValue(QStringLiteral("control.studentScribbleBeforeClass"),
                                                               QStringLiteral("enabled"))
                            : QStringLiteral("enabled");
    // Scribbling before class needs the profile setting, which counts as enabled when there is no
    // profile, the controller's permission, a waiting class and its entry. When one is lacking,
    // the normal entry further down applies.
    if (scribbleBeforeClass == QLatin1String("enabled") && mClassController && mClassController->isScribbleEnabled() &&
        status == ClassEntry::StatusWaiting && entry) {
        flipContentToSlide();
        switchScribbleMode(true);
        if (mScribbleFrame) {
            mScribbleFrame->show();
            mScribbleFrame->setEnabled(true);
        }
        // A lesson without slides opens a blank document, so there is always a page to draw on.
        QString path = entry->lessonSlideUrl();
        if (path.isEmpty())
            path = QStringLiteral("default.blank");
        const int type = utility::docTypeOfFile(path);
        // The user's id is part of the document id, so this private copy has a different id from
        // the same file opened without that suffix.
        const QString docId = MutiDocManager::makeContainerKey(path, type) + currentUserId();
        onOpenDoc(docId, type, path);
        if (mWhiteBoardPanel) {
            mWhiteBoardPanel->setCurrentDoc(docId, 0);
            mWhiteBoardPanel->showPage(docId, 0);
        }
        // Leaves before the welcome mask, which would cover the page the student may draw on.
        return;
    }
    // An ongoing class opens on the slides, a waiting one on the video. The large class opens on
    // the video in both cases.
    if (classMode() != 3 && status == ClassEntry::StatusOngoing)
        flipContentToSlide();
    else
        flipContentToVideo();
    showWelcomeMask();
    if (status == ClassEntry::StatusOngoing)
        mTeacher.awaitTeacher();
    // The label exists only after the large class's first layout, hence the null test.
    if (classMode() == 3 && mLargeClass.teacherNameLabel() && entry) {
        mLargeClass.setTeacherName(entry->teacherName());
        mLargeClass.teacherNameLabel()->show();
    }
}

void StudentClassBoard::showWelcomeMask()
{
    if (currentClassStatus() != ClassEntry::StatusFinished)
        maskContentFrame(QStringLiteral("welcomeToClassRoom"), true);
}

// The large class remembers the key and draws its own mask; unmaskContentFrame later uses that key
// to decide whether the mask may go.
void StudentClassBoard::maskContentFrame(const QString &key, bool showClassInfo)
{
    if (classMode() == 3) {
        mMaskKey = key;
        showLargeClassMask(key);
    } else {
        ClassBoard::maskContentFrame(key, showClassInfo);
    }
    // The mask is put up over the content, so the buttons and the manual tips have to be raised
    // above it again.
    mButtons.raiseOverMask(currentClassStatus() == ClassEntry::StatusOngoing);
    ToastTipManager::instance()->raiseManualTips();
}

// Can refuse to lift the mask in the large class. A caller that knows the wait is over first sets
// mMaskKey to a key outside the waiting list, as userJoined does with "onGoing_teacherJoined".
void StudentClassBoard::unmaskContentFrame()
{
    if (classMode() == 3) {
        // The large class's own waiting states (stream announced, line or
        // stage changing, teacher away) keep their mask up until the
        // teacher's picture plays: hiding it here would leave the student an
        // empty video box. Keys other flows set while a picture may already
        // play (class status, the teacher's presence) lift it as before.
        static const QStringList waitingKeys{
            QStringLiteral("waitingForLargeClass"), QStringLiteral("largeClassStreamAdded"),
            QStringLiteral("chaningStreamServiceHint"), QStringLiteral("teacherOutofClassRoom"),
            QStringLiteral("waitingForLianMai")};
        if (mMaskKey.isEmpty() || waitingKeys.contains(mMaskKey)) {
            // An empty key means that no reason was recorded; it is treated as still waiting for
            // the class.
            showLargeClassMask(mMaskKey.isEmpty() ? QStringLiteral("waitingForLargeClass") : mMaskKey);
            return;
        }
        emit NotificationCenter::instance()->signal_largeClassMask(QString());
    }
    ClassBoard::unmaskContentFrame();
    // The hand button comes back here because userLeft and reset hide it; without a teacher
    // present it stays hidden.
    if (mButtons.handsUp() && currentClassStatus() == ClassEntry::StatusOngoing && mTeacher.isPresent())
        mButtons.handsUp()->show();
}

void StudentClassBoard::showTeacherOutofClassRoomMask()
{
    // Tested again on arrival: the teacher may have come, or the class may have ended, while the
    // delay ran.
    if (currentClassStatus() == ClassEntry::StatusOngoing && !mTeacher.isPresent())
        maskContentFrame(QStringLiteral("teacherOutofClassRoom"), false);
}

void StudentClassBoard::loadReplayVideo(const QStringList &urls)
{
    ClassBoard::loadReplayVideo(urls);
    // The replay player can cover the chat button, so the button is raised after the base has
    // loaded the replay.
    if (mReplayer && mButtons.chat() && mButtons.chat()->isVisible())
        mButtons.chat()->raise();
}

void StudentClassBoard::closeToolDialogs()
{
    ClassBoard::closeToolDialogs();
    d->responderReader->closeResponder();
    if (mDiceDialogManager)
        mDiceDialogManager->reset();
}

// Closes what the teacher opened on this board: the responder and the dice. It runs when a teacher
// joins, leaves or goes offline. Unlike closeToolDialogs it does not call the base, so the base's
// own tool dialogs are not closed by it.
void StudentClassBoard::closeTeacherTools()
{
    d->responderReader->closeResponder();
    if (mDiceDialogManager)
        mDiceDialogManager->reset();
    mScreenShareShown = false;
}

void StudentClassBoard::postExitClassRoom()
{
    d->responderReader->closeResponder();
    mHandsUp.lower();
    ClassBoard::postExitClassRoom();
}

void StudentClassBoard::streamContextInitialized()
{
    ClassBoard::streamContextInitialized();
    // This can run again for a later session. UniqueConnection keeps a repeated run from doubling
    // a handler on the same sender; it needs member function slots and would not work with
    // lambdas.
    if (StreamSession *session = StreamSession::current()) {
        connect(session, &StreamSession::signal_streamAuthorized, this,
                &StudentClassBoard::onUserStreamAuthorizedFromStreamSession, Qt::UniqueConnection);
        connect(session, &StreamSession::signal_enableTalk, this, &StudentClassBoard::onEnableStreamTalk,
                Qt::UniqueConnection);
        connect(session, &StreamSession::signal_streamRepushed, this, &StudentClassBoard::onLargeClassStreamRepushed,
                Qt::UniqueConnection);
    }
    // A line's first picture lifts the mask a line change put over the
    // large class's video.
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_firstVideoFrameDecoded, this,
            &StudentClassBoard::onFirstVideoFrameDecoded, Qt::UniqueConnection);
}

void StudentClassBoard::slot_studentChatBtnPressed()
{
    emit NotificationCenter::instance()->signal_studentChatBtnClicked();
}

void StudentClassBoard::slot_unreadMsgChanged(int count)
{
    mButtons.setUnreadCount(count);
}

void StudentClassBoard::slot_saveBlackBoard()
{
    // Takes the student's path, so that a request without a document on show ends in a toast and
    // not in the base's saving.
    slot_studentSaveBlackboardBtnPressed();
}

void StudentClassBoard::slot_studentSaveBlackboardBtnPressed()
{
    if (!mAttachedAdapter) {
        showToast(QStringLiteral("coursewareNotVisible"), 3000);
        return;
    }
    // The class qualifier matters: an unqualified call would reach this class's
    // slot_saveBlackBoard, which calls back here without end.
    ClassBoard::slot_saveBlackBoard();
}

void StudentClassBoard::slot_onTeacherOffline()
{
    qInfo() << "StudentClassBoard::slot_onTeacherOffline";
    closeTeacherTools();
}

User *StudentClassBoard::userJoined(const QString &json)
{
    User *user = ClassBoard::userJoined(json);
    // Other members need nothing beyond the base handling; the rest sets the board up for a
    // teacher who has just joined.
    if (!user || !user->isTeacher())
        return user;
    closeTeacherTools();
    mTeacher.arrive(user->id());
    if (mClassController)
        mClassController->setTeacherJoined(true);
    // Ends a co-hosting left over from before the join. It has to come before the clear below,
    // which empties the two addresses passed here.
    if (isLargeClassWithStreamTalk() && mClassController && mClassController->hasStreamTalker())
        stopLianMai(mTeacherStream.screenUrl(), mTeacherStream.teacherUrl());
    mTeacherStream.clear();
    QString formerTeacherId;
    // currentClass hands out a const entry, yet the teacher's record in it is updated in place, so
    // later readers of the entry see the new teacher.
    if (mTeacher.updateRecord(const_cast<ClassEntry *>(currentClass()), &formerTeacherId)) {
        qInfo().noquote() << "StudentClassBoard::userJoined: teacherId changed, new-teacherId=" + mTeacher.teacherId() +
                                 ", old-teacherId=" + formerTeacherId;
    }
    const int status = currentClassStatus();
    const bool active = status == ClassEntry::StatusWaiting || status == ClassEntry::StatusOngoing;
    const QString service = QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("streamService")).toString();
    // Switches only when the message names a service that differs from the current one, the class
    // is waiting or ongoing, and it is not a large class. An absent "streamService" reads as empty
    // and changes nothing.
    if (active && classMode() != 3 && !service.isEmpty() && service != ClientContext::instance()->streamService()) {
        reportLiveChangeLine(ClientContext::instance()->streamService(), service);
        qInfo().noquote() << "StudentClassBoard::userJoined: change stream service to:" + service;
        if (ImSession *im = DefaultImSession::instance())
            im->stopReceiving();
        const QString teacher = mTeacher.teacherId();
        QPointer<StudentClassBoard> self(this);
        // The switch waits until this message has been handled. The teacher's id and the service
        // are captured by value because the locals are gone by then, and a board destroyed
        // meanwhile cancels the call.
        QTimer::singleShot(1, this, [self, teacher, service] {
            if (self)
                self->onStreamServiceChanged(teacher, service);
        });
        // Returns before the cleanup below, which is therefore left out of a join that changes the
        // service.
        return user;
    }
    if (mActorsPreviewFrame)
        mActorsPreviewFrame->dockAllFloatPreviews();
    // Floating previews are docked, and the student's own picture goes back to its seat if it held
    // the main video.
    if (mCoreVideoFromPreview && mOwnCameraSeat && isCoreVideoUser(currentUserId()))
        changeCoreVideoToPreview(mOwnCameraSeat);
    if (smallClassMode() == QLatin1String("partial")) {
        // Goes through a copy of the list, so that removing streams cannot disturb the loop. The
        // other students' streams go; the teacher's and the student's own stay.
        for (PlayerEntry *player : QList<PlayerEntry *>(mStreams.entries())) {
            if (player->user() && player->user()->isStudent() && player->userId() != currentUserId())
                doRemoveStream(player->streamUrl());
        }
    }
    resetOwnState();
    clearIsolatedWindowDocs();
    if (status == ClassEntry::StatusOngoing) {
        // Set before the unmask, since a large class would otherwise keep its mask for the waiting
        // key still recorded.
        mMaskKey = QStringLiteral("onGoing_teacherJoined");
        unmaskContentFrame();
    }
    clearDocuments();
    if (mHeaderBar)
        mHeaderBar->updateClassInfo(currentClass());
    return user;
}

// The lighter counterpart of userJoined: it records the teacher and the class information but
// keeps the documents, the tools and the student's device state.
User *StudentClassBoard::userJoinedAck(const QString &json)
{
    User *user = ClassBoard::userJoinedAck(json);
    if (!user || !user->isTeacher())
        return user;
    mTeacher.arrive(user->id());
    if (mTeacher.updateRecord(const_cast<ClassEntry *>(currentClass())))
        qInfo().noquote() << "StudentClassBoard::userJoinedAck: teacherId changed, new-teacherId=" + mTeacher.teacherId();
    if (currentClassStatus() == ClassEntry::StatusOngoing) {
        // Replaces only the absence key. A large class waiting for another reason, such as
        // "largeClassStreamAdded", keeps its key and with it its mask.
        if (mMaskKey == QLatin1String("teacherOutofClassRoom"))
            mMaskKey = QStringLiteral("onGoing_teacherJoined");
        unmaskContentFrame();
    }
    if (mHeaderBar)
        mHeaderBar->updateClassInfo(currentClass());
    if (mClassController)
        mClassController->setTeacherJoined(true);
    return user;
}

QString StudentClassBoard::userLeft(const QString &json)
{
    const QString result = ClassBoard::userLeft(json);
    const QJsonObject message = QJsonDocument::fromJson(json.toUtf8()).object();
    QString actorId = message.value(QStringLiteral("actorId")).toString();
    // The argument may also be a bare user id: text that does not parse to a filled JSON object is
    // taken as the id itself.
    if (message.isEmpty())
        actorId = json;
    // Anyone else's departure ends here, with only the base handling done.
    if (!mTeacher.isTeacher(actorId))
        return result;
    closeTeacherTools();
    resetOwnState();
    mTeacher.leave();
    if (mClassController)
        mClassController->setTeacherJoined(false);
    clearIsolatedWindowDocs();
    mButtons.hideHandsUp();
    // Only a running class clears the whiteboard and documents and shows the absence mask. In a
    // waiting class the student may be scribbling on a page opened by enterClassRoom, and that
    // page stays.
    if (currentClassStatus() == ClassEntry::StatusOngoing) {
        hideWhiteBoardPanel();
        if (mWhiteBoardPanel)
            mWhiteBoardPanel->closeAllContexts();
        clearDocuments();
        flipContentToSlide();
        // Comes after the flip to the slides, so that it covers the slide view. In the large class
        // this key is a waiting one, so a plain unmask does not remove it.
        maskContentFrame(QStringLiteral("teacherOutofClassRoom"), false);
        if (mCoreVideoStatusBar)
            mCoreVideoStatusBar->hide();
        const QString mode = smallClassMode();
        if (mode == QLatin1String("super") && mClassController)
            mClassController->deviceController()->onAudioMuted(currentUserId(), true);
        if (classMode() == 3) {
            setPersistentToast(QStringLiteral("largeClassPlayError_Network"), false);
            setPersistentToast(QStringLiteral("largeClassPlayError_NoStream"), false);
        }
    }
    if (mFloatPreviewFrame)
        hideFloatPreview();
    return result;
}

// Returns the student's devices, user state and published stream to where they stand before a
// teacher changes them. It runs when a teacher joins without a service change and when the teacher
// leaves.
void StudentClassBoard::resetOwnState()
{
    const ClassEntry *entry = currentClass();
    // Relies on the order of the status values: only those below StatusFinished still have devices
    // to set.
    if (entry && entry->status() < ClassEntry::StatusFinished && mClassController) {
        DeviceController *devices = mClassController->deviceController();
        const QString mode = smallClassMode();
        // The microphone's start depends on the small class's kind: "super" mutes it, "partial"
        // switches it off together with the capture's sound, and the remaining classes unmute it.
        // Video is unmuted in all of them.
        if (mode == QLatin1String("super")) {
            devices->onAudioMuted(currentUserId(), true);
        } else if (mode == QLatin1String("partial")) {
            devices->setMicrophoneEnabled(false);
            if (cameraCapture())
                cameraCapture()->enableAudio(false);
        } else {
            devices->onAudioMuted(currentUserId(), false);
        }
        devices->onVideoMuted(currentUserId(), false);
        if (UserManager::instance()) {
            // The hand is lowered and the state reset before updateUserState, so the board is
            // updated from the cleared state.
            if (UserState *state = UserManager::instance()->getUserState(currentUserId())) {
                state->setHandup(false);
                state->reset();
                updateUserState(state);
            }
        }
    }
    if (mStreamAuthorized) {
        // In the "partial" small class the own seat shows the withdrawal
        // through the user's state; nothing is published to remove.
        if (smallClassMode() == QLatin1String("partial")) {
        } else if (StreamSession *session = StreamSession::current()) {
            // Capturing ends before the stream is taken from the session, so nothing is still
            // being captured for a removed stream.
            if (cameraCapture())
                stopCaptures();
            if (mClassController)
                session->removeStream(mClassController->cameraStreamId());
        }
        // Cleared in the "partial" case too, so that a second call does not withdraw the same
        // authorization again.
        mStreamAuthorized = 0;
    }
    stopRunningOnlineTest();
}

void StudentClassBoard::classStatusUpdated(const ClassEntry *entry)
{
    ClassBoard::classStatusUpdated(entry);
    const int status = currentClassStatus();
    if (status == ClassEntry::StatusOngoing && mTeacher.isPresent()) {
        mMaskKey = QStringLiteral("onGoing_teacherJoined");
        unmaskContentFrame();
        if (mScribbleFrame) {
            const UserState *state = UserManager::instance() ? UserManager::instance()->currentUserState() : nullptr;
            // Stricter than refreshScribbleToolBar for an ongoing class: mContentMode must also be
            // 2, so a status update does not bring the frame up in another mode.
            mScribbleFrame->setVisible(!currentUserIs(&User::isAssistant) && state && state->isAuthorized() &&
                                       mContentMode == 2);
        }
    }
    if (mSpeakingTimeHandler) {
        // Speaking time is measured only while the class is ongoing; any other status stops it.
        if (status == ClassEntry::StatusOngoing)
            mSpeakingTimeHandler->start();
        else
            mSpeakingTimeHandler->stop();
    }
    // Saving is offered before and during class, when there can be a board to save, and goes away
    // with any other status.
    if (mButtons.saveBlackboard())
        mButtons.saveBlackboard()->setVisible(status == ClassEntry::StatusWaiting || status == ClassEntry::StatusOngoing);
}

void StudentClassBoard::classStarted(const ClassEntry *entry)
{
    ClassBoard::classStarted(entry);
    const int status = currentClassStatus();
    if (status == ClassEntry::StatusOngoing && mTeacher.isPresent()) {
        mMaskKey = QStringLiteral("onGoing_teacherJoined");
        unmaskContentFrame();
        refreshScribbleToolBar();
    }
    // Switches off the scribble mode that enterClassRoom may have turned on for drawing before
    // class. From here on the teacher's authorization decides.
    if (mContentMode == 2 && mWhiteBoardPanel)
        switchScribbleMode(false);
    if (mSpeakingTimeHandler) {
        if (status == ClassEntry::StatusOngoing)
            mSpeakingTimeHandler->start();
        else
            mSpeakingTimeHandler->stop();
    }
}

void StudentClassBoard::classEnd(const ClassEntry *entry)
{
    ClassBoard::classEnd(entry);
    // Closes an open modal dialog first, whose flow would otherwise still be waiting in its own
    // event loop for an answer about a class that has ended.
    if (MainWindowBase::instance())
        MainWindowBase::instance()->closeModalDialog();
    // The test's dialog closes with the class also where it did not hold the
    // main window's registration (a question held it).
    mStudentOnlineTest->closeDialog();
    ToastTipManager::instance()->closeAll();
    if (QWidget *button = findChild<QWidget *>(QStringLiteral("changeChannelButton")))
        button->hide();
    // Detached before the documents are cleared, since clearing them may release the adapter that
    // the slide still shows.
    if (mAttachedAdapter)
        detachAdapterFromSlide(mAttachedAdapter);
    // Documents stay when the class ended without reaching the finished status; the attached
    // pointer is dropped either way.
    if (currentClassStatus() == ClassEntry::StatusFinished)
        clearDocuments();
    mAttachedAdapter = nullptr;
    if (mOnlineTestPopup)
        mOnlineTestPopup->close();
    mStreamAuthorized = 0;
    if (mButtons.saveBlackboard())
        mButtons.saveBlackboard()->hide();
    // Reads the stream addresses, so it depends on mTeacherStream not having been cleared; reset
    // does that later.
    if (isLargeClassWithStreamTalk() && mClassController && mClassController->hasStreamTalker())
        stopLianMai(mTeacherStream.screenUrl(), mTeacherStream.teacherUrl());
}

// Catches up after a lost connection. The student's own state is applied again first; what follows
// depends on the mode, and nothing is requested while the teacher is absent.
void StudentClassBoard::onNetSessionResumed()
{
    qInfo() << "StudentClassBoard::onNetSessionResumed";
    if (UserManager::instance()) {
        if (UserState *state = UserManager::instance()->currentUserState())
            updateUserState(state);
    }
    const ClassEntry *entry = currentClass();
    if (classMode() != 3) {
        // The teacher is asked for the timer's state, because timer commands sent during the gap
        // did not arrive.
        if (entry && entry->isActive() && mTeacher.isPresent() && TimerSession::instance())
            TimerSession::instance()->requestSync(mTeacher.teacherId());
        return;
    }
    if (!mTeacher.isPresent() || !entry)
        return;
    // A waiting large class may have started unnoticed, so its status is queried; an ongoing one
    // joins the message channel again under the teacher's id.
    if (entry->status() == ClassEntry::StatusWaiting) {
        qInfo() << "--current class is waiting, get class status";
        checkClassRoomStatus();
    } else if (entry->status() == ClassEntry::StatusOngoing) {
        qInfo() << "--current class is ongoing, rejoin im channel";
        if (ImSession *im = DefaultImSession::instance())
            im->rejoin(mTeacher.teacherId());
    }
}

void StudentClassBoard::windowStateChanged(Qt::WindowStates state)
{
    ClassBoard::windowStateChanged(state);
    // Only a maximized window brings the tool windows back; other state changes end with the base
    // handling.
    if (!(state & Qt::WindowMaximized))
        return;
    if (mTimerDialog)
        mTimerDialog->show();
    if (currentClassStatus() == ClassEntry::StatusOngoing) {
        refreshScribbleToolBar();
        if (mOnlineTestPopup)
            mOnlineTestPopup->show();
    }
}

void StudentClassBoard::restoreChildWindow()
{
    ClassBoard::restoreChildWindow();
    if (!currentUserIs(&User::isTeacher)) {
        // Audio and video documents are activated again. all returns a list of shared pointers, so
        // the documents stay alive during the loop even if activating one changes the collection.
        for (const QSharedPointer<SlideAdapter> &adapter : mDocuments.all()) {
            if (adapter->isAVDoc())
                adapter->activate();
        }
    }
    // Restoring the child windows may have shown the scribble frame, so its visibility is decided
    // afresh.
    refreshScribbleToolBar();
}

void StudentClassBoard::switchScribbleMode(bool on)
{
    ClassBoard::switchScribbleMode(on);
}

void StudentClassBoard::onDesktopRecordFailed(int code, const QString &errorMsg)
{
    ClassBoard::onDesktopRecordFailed(code, errorMsg);
    popTipDialog(errorMsg, true, this);
}

void StudentClassBoard::onDocAreaRecordFailed(int code, const QString &errorMsg)
{
    ClassBoard::onDocAreaRecordFailed(code, errorMsg);
    popTipDialog(errorMsg, true, this);
}

void StudentClassBoard::changePreviewToCoreVideo(const PreviewVideoHolder *preview)
{
    // A null preview is ignored here and does not reach the base.
    if (preview)
        ClassBoard::changePreviewToCoreVideo(preview);
}

void StudentClassBoard::changeCoreVideoToPreview(PreviewVideoHolder *preview)
{
    ClassBoard::changeCoreVideoToPreview(preview);
}

void StudentClassBoard::resizeEvent(QResizeEvent *event)
{
    // The large class's own layout replaces the base's resizing, which is skipped altogether.
    if (classMode() == 3) {
        layoutLargeClass();
        return;
    }
    ClassBoard::resizeEvent(event);
}




QObject *StudentClassBoard::currentDocumentWidget() { return mAttachedAdapter.data(); }

SlideAdapter *StudentClassBoard::attachedAdapter() const { return mAttachedAdapter.data(); }
// Null when no document of the id is open.
SlideAdapter *StudentClassBoard::document(const QString &docId) const { return mDocuments.find(docId); }
QStringList StudentClassBoard::documentIds() const { return mDocuments.ids(); }
AnimationButton *StudentClassBoard::handsUpButton() const { return mButtons.handsUp(); }
QLabel *StudentClassBoard::handsUpTipLabel() const { return mButtons.handsUpTip(); }
QPushButton *StudentClassBoard::chatButton() const { return mButtons.chat(); }
QLabel *StudentClassBoard::unreadMessageLabel() const { return mButtons.unreadLabel(); }
QPushButton *StudentClassBoard::saveBlackboardButton() const { return mButtons.saveBlackboard(); }
ConfirmDialog *StudentClassBoard::streamTalkPrompt() const { return mStreamTalkPrompt->dialog(); }
int StudentClassBoard::streamTalkPromptSecondsLeft() const { return mStreamTalkPrompt->secondsLeft(); }
ConfirmDialog *StudentClassBoard::signInDialog() const { return mSignIn->dialog(); }
int StudentClassBoard::runningOnlineTestId() const { return mStudentOnlineTest->runningTestId(); }
StudentResponderController *StudentClassBoard::responderController() const { return d->responderReader->controller(); }
QFrame *StudentClassBoard::largeClassVideoFrame() const { return mLargeClass.frame(); }
QLabel *StudentClassBoard::teacherNameLabel() const { return mLargeClass.teacherNameLabel(); }






// Applies the size of the teacher's working space. A repeat of the last size is ignored, so
// 1280x720 received twice lays the board out once. reset sets the remembered size to 0x0, which
// makes the first real size of a class count as new.
void StudentClassBoard::updateWorkingspace(int width, int height)
{
    qInfo().noquote() << QStringLiteral("StudentClassBoard::updateWorkingsapce: width=%1, height=%2").arg(width).arg(height);
    if (width == mWorkingWidth && height == mWorkingHeight)
        return;
    if (mLayoutPolicy)
        mLayoutPolicy->updateWorkingspace(width, height);
    mWorkingWidth = width;
    mWorkingHeight = height;
    // Deferred so that the slide is resized after this handler has returned, with the policy
    // already holding the new size. Passing this as the context drops the call if the board is
    // destroyed first.
    QTimer::singleShot(1, this, &ClassBoard::resizeSlideFrame);
}





