// Joining the class room, following its status and leaving it.

#include "classboard/classboard.h"

#include "business/businessservice.h"
#include "classboard/classboardactionframe.h"
#include "classboard/classboardheaderbar.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicechecksession.h"
#include "documents/scribble/scribbleframe.h"
#include "documents/scribble/scribbleroom.h"
#include "im/defaultimsession.h"
#include "im/joinstatehandler.h"
#include "im/msgchannelmanager.h"
#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/commandcontroller.h"
#include "model/currentcontext.h"
#include "model/plugincontext.h"
#include "model/user.h"
#include "preview/floatpreviewautoadjustmgr.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/primaryviewcontrolbar.h"
#include "preview/videoholder.h"
#include "recording/docrecord/docrecorder.h"
#include "recording/recorders/recordadapter.h"
#include "recording/replay/replayer.h"
#include "report/logreporterproxy.h"
#include "report/reportcatalogue.h"
#include "stream/audioarrivaltracker.h"
#include "stream/captureadapter.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"
#include "tools/dice/dicedialogmanager.h"
#include "tools/onlinetest/webonlinetest.h"
#include "tools/onlinetest/webonlinetestdialog.h"
#include "widgets/classendtips.h"
#include "widgets/mainwindowbase.h"
#include "widgets/toasttipmanager.h"

#include <QTimer>
#include <QtDebug>

// Joins the class the context holds as current; roomId only has to match its lessonId. After the
// Joining state is set, the early returns put NotInClass back. Order matters: the pending flag and
// the current class are set before any status is passed on, because classStatusUpdated does the
// actual entering and ignores an entry that is not mCurrentClass.
void ClassBoard::joinClassRoom(const QString &roomId)
{
    qInfo().noquote() << "ClassBoard::joinClassRoom:" + roomId;
    ClientContext *ctx = ClientContext::instance();
    if (!ctx) {
        return;
    }
    const QString offline = ctx->localData(QStringLiteral("networkOfflineTime"));
    // The stored offline time is cleared once reported, so the next join does not report the same
    // outage again.
    if (!offline.isEmpty()) {
        reportCommonKeyTip(QStringLiteral("offline_time:%1").arg(offline));
        ctx->setLocalData(QStringLiteral("networkOfflineTime"), QString());
    }
    if (mClassController) {
        mClassController->setRoomState(ClassController::Joining);
    }
    const ClassEntry *entry = ctx->currentClass();
    if (!entry) {
        if (mClassController) {
            mClassController->setRoomState(ClassController::NotInClass);
        }
        return;
    }
    if (entry->lessonId() != roomId) {
        qInfo() << "-- roomId diffrent";
        // Both ids go into the report, the context's lesson first and the requested room second.
        reportJoinClassroomRet(5, QStringLiteral("%1,%2").arg(entry->lessonId(), roomId));
        if (mClassController) {
            mClassController->setRoomState(ClassController::NotInClass);
        }
        return;
    }
    // Arms the one-time entry: the first status that classStatusUpdated accepts after this clears
    // the flag and enters the room. Set any later, a status handled inside this call would only
    // refresh the bars.
    mReadyPending = true;
    connectClassSignals();
    ToastTipManager::instance()->enableToasts();
    setCurrentClass(entry);
    // A finished or expired class is passed straight to classStatusUpdated, which shows the
    // matching mask page. It does not go through checkClassRoomStatus, whose isActive test could
    // drop it.
    if (entry->status() == ClassEntry::StatusFinished || entry->status() == ClassEntry::StatusExpired) {
        if (DefaultImSession *im = DefaultImSession::instance()) {
            im->startSession();
        }
        classStatusUpdated(entry);
        if (mActionFrame) {
            mActionFrame->updatePlaybackChannelButton(false);
        }
        // The board has had its direct call by now, so this is for other listeners. If the board
        // is connected to the signal as well, the cleared mReadyPending keeps it from entering
        // twice.
        emit NotificationCenter::instance()->signal_classStatusUpdated(entry);
    } else {
        checkClassRoomStatus();
    }
    if (mClassController) {
        // Reached for every class that passed the checks, even when its status was only asked for
        // and the room is entered later, once the status arrives.
        mClassController->setRoomState(ClassController::Joined);
    }
    if (AudioArrivalTracker *tracker = AudioArrivalTracker::instance()) {
        tracker->joinClassRoom();
    }
    if (mCurrentClass && mCurrentClass->isExperienceLesson()) {
        // Only experience lessons start this clock; reportExperienceLessonDuration relies on that
        // and skips a clock that was never started.
        mJoinTime.start();
    }
    startPerformanceMonitor();
    const User *user = currentContextUser();
    if (user && user->isStudent() && mCurrentClass && mCurrentClass->isInstitutionClass() &&
        mCurrentClass->classType() == 2 && ctx->businessService()) {
        ctx->businessService()->largeClassUserRegist(user->id(), user->name(), mCurrentClass->lessonId(), ctx->appId(),
                                                     user->token());
    }
}

// Gets the class's status to classStatusUpdated by one of three routes. A lightweight class
// outside an institution is handled at once, without end-of-class tips. A lightweight institution
// class has its room status checked by the plugin and is followed through the notification signal.
// Any other class is handled at once and gets the tips.
void ClassBoard::checkClassRoomStatus()
{
    qInfo() << "ClassBoard::checkClassRoomStatus";
    ClientContext *ctx = ClientContext::instance();
    const ClassEntry *entry = mCurrentClass.data();
    // Without a context class, a board class that is active and a user, nothing is passed on, so
    // mReadyPending stays set and the room is not entered.
    if (!ctx || !ctx->currentClass() || !entry || !entry->isActive() || !currentContextUser()) {
        return;
    }
    if (entry->isLiteWeightClassEntry() && !entry->isInstitutionClass()) {
        classStatusUpdated(entry);
        emit NotificationCenter::instance()->signal_classStatusUpdated(entry);
        return;
    }
    if (entry->isInstitutionClass() && entry->isLiteWeightClassEntry()) {
        qInfo() << "ClassBoard::checkClassRoomStatus:isLiteWeightClassEntry";
        // Connected before the plugin is asked, so a status published during the call is not
        // missed. The unique connection keeps a repeated check from handling each status twice. It
        // is not kept in mClassConnections, so reset() has to remove it by name.
        connect(NotificationCenter::instance(), &NotificationCenter::signal_classStatusUpdated, this,
                &ClassBoard::classStatusUpdated, Qt::UniqueConnection);
        if (PluginContext *plugin = ctx->pluginContext()) {
            plugin->checkRoomStatus(entry);
        }
        return;
    }
    qInfo() << "ClassBoard::checkClassRoomStatus:not liteWeightClassEntry:classStatusUpdated";
    classStatusUpdated(entry);
    emit NotificationCenter::instance()->signal_classStatusUpdated(entry);
    setupClassEndTips();
}

// Handles each status of the current class. The first one after a join also enters the room and
// runs handleReady; later ones refresh the bars and, when the class is ongoing, bring the
// whiteboard into class mode. For example, Waiting followed by Ongoing enters on the first call,
// while the second skips the entry block and goes straight to the whiteboard step.
void ClassBoard::classStatusUpdated(const ClassEntry *entry)
{
    // Drops a status that belongs to another class. Past this test entry cannot be null, since it
    // equals a current class that is set.
    if (!mCurrentClass || entry != mCurrentClass.data()) {
        return;
    }
    qInfo() << "ClassBoard::classStatusUpdated";
    // Read once, so the choice of entry and the whiteboard step below work from the same value
    // even if a slot of signal_ready changes the entry.
    const int status = entry->status();
    if (mHeaderBar) {
        mHeaderBar->onClassStatusUpdated(entry);
    }
    if (mActionFrame) {
        mActionFrame->classStatusUpdated(entry);
    }
    if (mReadyPending) {
        // Cleared before the signal goes out, so a status update triggered from one of its slots
        // cannot enter the room a second time.
        mReadyPending = false;
        // A slot of signal_ready may destroy this board or change its class. The guarded pointer
        // is tested first, because mCurrentClass is a member and must not be read once the board
        // is gone.
        const QPointer<ClassBoard> self(this);
        emit signal_ready();
        if (!self || entry != mCurrentClass.data()) {
            return;
        }
        if (status == ClassEntry::StatusWaiting || status == ClassEntry::StatusOngoing) {
            enterClassRoom();
        } else if (status == ClassEntry::StatusFinished) {
            resetActorsPreviewFrame();
            maskContentFrame(QStringLiteral("classOver"), false);
            qInfo() << "-- the replay check comes with the replay";
        } else if (status == ClassEntry::StatusExpired) {
            resetActorsPreviewFrame();
            maskContentFrame(QStringLiteral("classexpirehint"), false);
        }
        // Runs for finished and expired classes too: they report a successful entry and enable the
        // exit command, while handleReady itself leaves out the stream room for a class that is
        // not active.
        handleReady();
        if (!currentContextClass()) {
            return;
        }
    }
    // A class whose joinsScribbleRoom() is true joined the whiteboard in enterClassRoom, perhaps
    // in pre-class mode, and only needs that mode switched off. One where it is false joins here,
    // now that the class is ongoing.
    if (status == ClassEntry::StatusOngoing && mClassController && mClassController->isScribbleEnabled()) {
        mScribbleRoom->setPreClassMode(false);
        if (!mClassController->joinsScribbleRoom()) {
            JoinStateHandler::instance()->scribbleJoin();
            joinScribbleRoom();
        }
    }
}

// Entry for a waiting or ongoing class, called from the first status after a join. The stream room
// is not joined here; handleReady schedules that afterwards.
void ClassBoard::enterClassRoom()
{
    qInfo() << "ClassBoard::enterClassRoom";
    JoinStateHandler::instance()->start();
    if (mClassController) {
        mClassController->deviceController()->setInClassRoom(true);
        if (mClassController->isScribbleEnabled()) {
            prepareScribble();
            if (mClassController->joinsScribbleRoom()) {
                JoinStateHandler::instance()->scribbleJoin();
                joinScribbleRoom();
                // A class still waiting gets its whiteboard in pre-class mode, which stays until
                // an Ongoing status or classStarted switches it off.
                if (mCurrentClass && mCurrentClass->status() != ClassEntry::StatusOngoing) {
                    mScribbleRoom->setPreClassMode(true);
                }
            }
        }
    }
    unmaskContentFrame();
    connectRecorderFailures();
    publishRosterToRank();
    emit signal_unfinishedClassJoin(mCurrentClass.data());
}

// Drops the connections of an earlier entry first, so that entering again does not deliver one
// recording failure to the board twice.
void ClassBoard::connectRecorderFailures()
{
    disconnectRecorderFailures();
    mRecorderFailureConnections << connect(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_exception,
                                           this, &ClassBoard::onDesktopRecordFailed)
                                << connect(DocRecorder::instance(), &DocRecorder::signal_recordError, this,
                                           &ClassBoard::onDocAreaRecordFailed);
}

void ClassBoard::disconnectRecorderFailures()
{
    // Iterating over a const view keeps the Qt container from detaching, that is, from making a
    // copy just to be read.
    for (const QMetaObject::Connection &connection : qAsConst(mRecorderFailureConnections)) {
        disconnect(connection);
    }
    mRecorderFailureConnections.clear();
}

// Finishes the entry once per class: mReadyHandled blocks repeats until reset() clears it. It
// reports the successful join, enters the message channel, enables the exit command and schedules
// the stream room.
void ClassBoard::handleReady()
{
    ClientContext *context = ClientContext::instance();
    if (mReadyHandled) {
        return;
    }
    // A missing class is only logged. The rest still runs, with each use of mCurrentClass below
    // guarded against null.
    if (!mCurrentClass) {
        qCritical() << "ClassBoard-ready-currentclass-is-null";
    }
    mReadyHandled = true;
    reportJoinClassroomRet(0, QStringLiteral("entersuccess"));
    const bool experience = mCurrentClass && mCurrentClass->isExperienceLesson();
    if (mCurrentClass && !experience) {
        MsgChannelManager::instance()->enterRoom();
    }
    if (mClassController) {
        mClassController->exitClassCommand()->setEnabled(true);
    }
    if (experience) {
        // An experience lesson does not enter the message channel above, so the channel,
        // audio/video and whiteboard steps are declared finished and the channel online by hand.
        // Otherwise code that waits for these steps would get no result from this path.
        JoinStateHandler *handler = JoinStateHandler::instance();
        handler->channelJoinFinished(true);
        handler->avJoinFinished(true);
        handler->scribbleJoinFinished(true);
        if (context && context->runtimeInfo()) {
            context->runtimeInfo()->setChannelOnline(true);
        }
    }
    if (mCurrentClass && mCurrentClass->isActive()) {
        // Posted to the event loop, so the join sequence now on the stack can finish first,
        // including the Joined state set at the end of joinClassRoom. With this as the context
        // object, the call is dropped if the board is destroyed before the timer fires.
        QTimer::singleShot(1, this, &ClassBoard::joinStreamRoom);
    }
}

// Connects the board to system, network and stream events for as long as it has a class. The flag
// makes repeated joins harmless, and the handles are kept so that disconnectClassSignals removes
// exactly these connections.
void ClassBoard::connectClassSignals()
{
    ClientContext *context = ClientContext::instance();
    if (mClassSignalsConnected) {
        return;
    }
    mClassSignalsConnected = true;
    NotificationCenter *hub = NotificationCenter::instance();
    mClassConnections << connect(hub, &NotificationCenter::signal_systemSuspend, this, &ClassBoard::onSystemSuspend)
                      << connect(hub, &NotificationCenter::signal_systemResumed, this, &ClassBoard::onSystemResumed)
                      << connect(hub, &NotificationCenter::signal_displayChanged, this, &ClassBoard::onDisplayChanged)
                      << connect(hub, &NotificationCenter::signal_networkStateChanged, this,
                                 &ClassBoard::onNetworkStateChanged)
                      << connect(StreamContextSignal::instance(), &StreamContextSignal::signal_streamQualityChanged,
                                 this, &ClassBoard::streamQualityChanged);
    // Connected only when the business service exists at this moment; the flag set above keeps a
    // second call from retrying until disconnectClassSignals has cleared it.
    if (context && context->businessService()) {
        BusinessService *business = context->businessService();
        mClassConnections << connect(business, &BusinessService::signal_changeStreamServiceSuccessed, this,
                                     &ClassBoard::onChangeStreamSdkAPISuccessed)
                          << connect(business, &BusinessService::signal_changeStreamServiceFailed, this,
                                     &ClassBoard::onChangeStreamSdkAPIFailed);
    }
}

void ClassBoard::disconnectClassSignals()
{
    for (const QMetaObject::Connection &connection : qAsConst(mClassConnections)) {
        disconnect(connection);
    }
    mClassConnections.clear();
    // Without this the next connectClassSignals would return at once and the next class would hear
    // none of these events.
    mClassSignalsConnected = false;
}

// Moves a class the board has already entered into its running state: whiteboard, end tips, bars,
// microphone and, last, recording, which starts once the audio capture has been set.
void ClassBoard::classStarted(const ClassEntry *entry)
{
    ClientContext *context = ClientContext::instance();
    qInfo() << "ClassBoard::classStarted";
    if (!entry || entry != mCurrentClass.data()) {
        qInfo() << "ClassBoard::classStarted:classEntry != this->currentClass";
        return;
    }
    if (mClassController && mClassController->isScribbleEnabled()) {
        // An experience lesson keeps the whiteboard mode it has; other lessons leave pre-class
        // mode here.
        if (!entry->isExperienceLesson()) {
            mScribbleRoom->setPreClassMode(false);
        }
        if (!mClassController->joinsScribbleRoom()) {
            joinScribbleRoom();
        }
    }
    setupClassEndTips();
    if (mHeaderBar) {
        mHeaderBar->onClassStarted(entry);
    }
    if (mActionFrame) {
        mActionFrame->classStarted(entry);
    }
    DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
    if (currentContextClassMode(0) == 3 && screenCapture() && devices) {
        screenCapture()->setDeviceId(QString(), devices->currentMicrophoneId());
    }
    // Any value other than exactly "true", a missing one included, takes this branch, where audio
    // capture is switched to match whether the microphone can be used.
    if (context &&
        context->configParam(QStringLiteral("streamSessionEnabledAfterJoinClass")) != QLatin1String("true")) {
        const bool usable = isMicrophoneUsable();
        mCaptures.enableAudio(usable);
    }
    startRecord();
}

// Shuts down the live parts of the class but keeps it as the current class, with the class-over
// page showing. It does not set mLeaveMode, so unless the user is leaving as well,
// onEndStreamSession emits no signal_leave and the board stays open.
void ClassBoard::classEnd(const ClassEntry *entry)
{
    if (!entry || entry != mCurrentClass.data()) {
        qInfo() << "ClassBoard::classEnd:classEntry != this->currentClass";
        return;
    }
    qInfo() << "ClassBoard::classEnd";
    if (RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance()) {
        check->stop();
    }
    mClassEnded = true;
    reportExperienceLessonDuration();
    // The class's online test windows close with the class.
    if (mOnlineTestDialog) {
        mOnlineTestDialog->closePopup();
    }
    if (mOnlineTestPopup) {
        mOnlineTestPopup->closePopup();
    }
    ToastTipManager::instance()->closeAllManualToasts();
    if (mHeaderBar) {
        mHeaderBar->onClassEnded(entry);
    }
    if (mActionFrame) {
        mActionFrame->classEnd(entry);
        mActionFrame->updatePlaybackChannelButton(false);
    }
    stopCaptures();
    mCaptures.setPublished(false);
    if (StreamSession *session = StreamSession::current()) {
        // exitClassRoom makes the same connection; being unique, it runs the slot once even when
        // the class ends and the user leaves before the stream room has been left.
        connect(session, &StreamSession::signal_leftStreamRoom, this, &ClassBoard::onEndStreamSession,
                Qt::UniqueConnection);
        session->setMessageHandlingEnabled(false);
        session->leaveStreamRoom(entry->lessonId());
    }
    while (!mStreams.isEmpty()) {
        // The size is compared after each removal so that every pass drops at least one entry and
        // the loop must end. With three streams of which the second cannot be removed by URL, the
        // size goes 3 to 2, stays at 2, is cut to 1 by removeFirst, then reaches 0.
        const int before = mStreams.size();
        doRemoveStream(mStreams.entries().first()->streamUrl());
        if (mStreams.size() == before) {
            // An entry that could not be removed by its URL goes as it is.
            mStreams.removeFirst();
        }
    }
    resetActorsPreviewFrame();
    if (mCoreVideoFrame) {
        mCoreVideoFrame->reset();
        mCoreVideoFrame->hide();
    }
    flipContentToVideo();
    if (mPrimaryViewControlBar) {
        mPrimaryViewControlBar->hide();
    }
    // The class is over and its board gone: nothing is left to draw on, and
    // the tool bar would stand beside the class-over page.
    if (mScribbleFrame) {
        mScribbleFrame->hide();
    }
    maskContentFrame(QStringLiteral("classOver"), false);
    if (mClassController && mClassController->recordMode() == 1) {
        RecordAdapter::instance()->stopRecord(false);
    }
    if (mClassEndTips) {
        mClassEndTips->stopTimer();
    }
    closeToolDialogs();
}

// Passes on a request to leave only when it names the current class, so a late request for an
// earlier class cannot close this one.
void ClassBoard::classToLeave(const ClassEntry *entry, eLeaveFrom leaveMode)
{
    qInfo() << "ClassBoard::classToLeave:" << int(leaveMode);
    if (entry && entry == mCurrentClass.data()) {
        exitClassRoom(leaveMode);
    }
}

// Leaves the class by one of two routes. An active class, unless leaveMode is 3, first leaves the
// stream room, and signal_leave follows from onEndStreamSession. Otherwise the signal is emitted
// here directly. The board stays disabled until reset().
void ClassBoard::exitClassRoom(eLeaveFrom leaveMode)
{
    qInfo() << "ClassBoard::exitClassRoom:" << int(leaveMode);
    // mLeaveMode doubles as the guard against leaving twice; reset() sets it back to NotLeaving
    // for the next class.
    if (mLeaveMode != NotLeaving) {
        qInfo() << "-- is exiting classroom";
        return;
    }
    setEnabled(false);
    if (mClassController) {
        mClassController->exitClassCommand()->setEnabled(false);
    }
    // A board shown outside the main window leaves all the same.
    if (MainWindowBase *window = MainWindowBase::instance()) {
        window->closeModalDialog();
    }
    // Has to be set before the stream room is left, because onEndStreamSession emits signal_leave
    // only when a mode is set and passes that mode along.
    mLeaveMode = leaveMode;
    if (mClassController) {
        mClassController->setRoomState(ClassController::Leaving);
        mClassController->deviceController()->setInClassRoom(false);
    }
    reportExperienceLessonDuration();
    reportCommonKeyTip(QStringLiteral("leave-%1").arg(int(leaveMode)));
    const ClassEntry *entry = mCurrentClass.data();
    // The replay of a finished class resumes where the user left it when
    // the class is opened again in this run.
    if (entry && entry->status() == ClassEntry::StatusFinished && mReplayer) {
        mReplayer->savePlayRecord();
    }
    if (entry && entry->isActive() && leaveMode != eLeaveFrom(3)) {
        prevExitClassRoom();
        // This already sets the room state to NotInClass, so the Leaving state ends before the
        // stream room has actually been left.
        postExitClassRoom();
        StreamSession *session = StreamSession::current();
        if (session) {
            connect(session, &StreamSession::signal_leftStreamRoom, this, &ClassBoard::onEndStreamSession,
                    Qt::UniqueConnection);
            session->setMessageHandlingEnabled(false);
        }
        // Outside a stream room there is nothing to leave and so no signal to wait for; the slot
        // is called directly, or the leave would not complete.
        if (session && session->isInStreamRoom()) {
            session->leaveStreamRoom(entry->lessonId());
        } else {
            onEndStreamSession();
        }
        return;
    }
    postExitClassRoom();
    emit signal_leave(mCurrentClass.data(), eLeaveFrom(mLeaveMode));
}

// Stops what still captures or records while the class is active, before the stream room is left.
// Recording is stopped only for an ongoing class with record mode 1; classEnd does its own stop
// for a class that ends.
void ClassBoard::prevExitClassRoom()
{
    qInfo() << "ClassBoard::prevExitClassRoom";
    if (!mCurrentClass || !mCurrentClass->isActive()) {
        return;
    }
    if (RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance()) {
        check->stop();
    }
    stopCaptures();
    if (mCurrentClass->status() == ClassEntry::StatusOngoing && mClassController &&
        mClassController->recordMode() == 1) {
        RecordAdapter::instance()->stopRecord(false);
    }
}

// The part of leaving shared by both routes of exitClassRoom. It needs no active class, so it also
// suits finished and expired ones.
void ClassBoard::postExitClassRoom()
{
    qInfo() << "ClassBoard::postExitClassRoom";
    if (ClientContext *context = ClientContext::instance()) {
        context->setJoinState(0);
    }
    if (mClassEndTips) {
        mClassEndTips->stopTimer();
    }
    if (mCoreVideoFrame) {
        mCoreVideoFrame->removeDeviceStatusHint();
    }
    if (mClassController) {
        mClassController->setRoomState(ClassController::NotInClass);
    }
    if (mDiceDialogManager) {
        mDiceDialogManager->reset();
    }
}

// Runs when the stream room has been left, or directly from exitClassRoom when there was none to
// leave. It serves both classEnd and leaving, and mLeaveMode tells them apart: only a leaving
// board emits signal_leave.
void ClassBoard::onEndStreamSession()
{
    qInfo() << "ClassBoard::onEndStreamSession";
    if (StreamSession *session = StreamSession::current()) {
        // Removed after use so that leaving a stream room later does not run this slot unless
        // classEnd or exitClassRoom connects it again.
        disconnect(session, &StreamSession::signal_leftStreamRoom, this, &ClassBoard::onEndStreamSession);
    }
    if (mClassController) {
        mClassController->deviceController()->setCameraCheckEnabled(false);
    }
    if (mLeaveMode != NotLeaving) {
        emit signal_leave(mCurrentClass.data(), eLeaveFrom(mLeaveMode));
    }
}

// Changes the board's class. Setting the same class again does nothing, while null always goes
// through, so reset() clears the header even when no class was set.
void ClassBoard::setCurrentClass(const ClassEntry *entry)
{
    if (entry == mCurrentClass.data() && entry) {
        qInfo() << "ClassBoard::setCurrentClass:this->currentClass == classEntry";
        return;
    }
    if (mHeaderBar) {
        mHeaderBar->updateClassInfo(entry);
    }
    mCurrentClass = entry;
    if (entry) {
        // Called after the assignment, because it takes no entry and can only work from the
        // board's own state.
        setupClassEndTips();
    } else {
        qInfo() << "ClassBoard::setCurrentClass:this->currentClass == NULL";
    }
}

// The log reporter is launched even without a class; the help dialog needs one.
void ClassBoard::help()
{
    qInfo() << "ClassBoard::help";
    LogReporterProxy::instance()->launchProxy(5);
    if (currentContextClass()) {
        popCallHelpDialog();
    }
}

void ClassBoard::reportExperienceLessonDuration()
{
    if (!mCurrentClass || !mCurrentClass->isExperienceLesson() || !mJoinTime.isValid()) {
        return;
    }
    ReportParams params;
    // Elapsed milliseconds are cut to whole seconds by integer division: 95400 ms is reported as
    // 95.
    params.insert(QStringLiteral("duration"), QString::number(mJoinTime.elapsed() / 1000));
    reportUserOperation(QStringLiteral("common"), QStringLiteral("44"), QStringLiteral("leave_exproom"), params,
                        QStringLiteral("experience_lesson_duration"), 0);
}

void ClassBoard::replaceScribbleRoom()
{
    // The class left behind leaves its whiteboard room: the engine room stops
    // calling the room's callback objects before they go, and the next class
    // starts from a room of its own (its pen colours, its signal hooks).
    mScribbleRoom->uninitialize();
    // Dropping the shared pointer alone would not be enough, as another holder could keep the old
    // room alive; that is why it is uninitialized explicitly before this assignment.
    mScribbleRoom = std::make_shared<ScribbleRoom>();
    if (mScribbleFrame) {
        // The frame outlives the room, so each new room has to be given it again.
        mScribbleRoom->setScribbleFrame(mScribbleFrame.data());
    }
}

// Returns the board to the state before any join so that it can take another class. Signals are
// disconnected early, before the class and its views are taken down, so that system, network and
// stream events do not reach a half-cleared board.
void ClassBoard::reset()
{
    qInfo() << "ClassBoard::reset";
    // A test of the class left behind is forgotten with its windows.
    if (mOnlineTestDialog) {
        mOnlineTestDialog->closePopup();
    }
    if (mOnlineTestPopup) {
        mOnlineTestPopup->closePopup();
    }
    if (mOnlineTest) {
        mOnlineTest->reset();
    }
    setEnabled(true);
    stopStreamTalkTracker(QString());
    destroyFloatPreview();
    disconnectClassSignals();
    endPerformanceMonitor();
    ToastTipManager::instance()->reset();
    mReplay.reset();
    mHints.reset();
    MsgChannelManager::instance()->reset();
    mDocRecording = false;
    mFirstStreamRoomEntry = true;
    mLeaveMode = NotLeaving;
    mScreenShareShown = false;
    mSharedScreenRect = QRect();
    mStreamFatalErrorShown = false;
    mLastCaptureVolume = -1;
    mMaskKey.clear();
    if (mHeaderBar) {
        mHeaderBar->reset();
    }
    if (mActionFrame) {
        mActionFrame->updateFrames();
    }
    if (mClassController) {
        mClassController->deviceController()->setInClassRoom(false);
        mClassController->reset();
    }
    stopCaptures();
    mCoreVideoHolder->reset();
    mCoreVideoFromPreview = false;
    mOwnCameraSeat = nullptr;
    deletePlayerEntries();
    resetActorsPreviewFrame();
    // Cleared along with the class, so an entry that was still waiting for its first status cannot
    // be carried over to the next class.
    mReadyPending = false;
    setCurrentClass(nullptr);
    if (mSliderFrame) {
        mSliderFrame->hide();
    }
    // Undoes the hide() of classEnd, which would otherwise leave the next class without its core
    // video.
    if (mCoreVideoFrame) {
        mCoreVideoFrame->show();
    }
    // Lets handleReady run again; left set, the next class would not enter its message channel or
    // schedule its stream room.
    mReadyHandled = false;
    unmaskContentFrame();
    mContentMode = 0;
    replaceScribbleRoom();
    if (mClassEndTips) {
        mClassEndTips->stopTimer();
    }
    deleteReplayer();
    closeToolDialogs();
    mClassEnded = false;
    FloatPreviewAutoAdjustMgr::instance()->reset();
    disconnectRecorderFailures();
    // Undoes the connection made in checkClassRoomStatus, which disconnectClassSignals does not
    // know of.
    disconnect(NotificationCenter::instance(), &NotificationCenter::signal_classStatusUpdated, this,
               &ClassBoard::classStatusUpdated);
}
