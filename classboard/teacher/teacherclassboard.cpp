// The teacher board's set-up, joining and entering the class room, the start
// and end of the class, recording, leaving and reset.
#include "classboard/teacher/teacherclassboard.h"
#include "classboard/teacher/blackboardcache.h"
#include "classboard/teacher/teachercommandreader.h"

#include "im/joinstatehandler.h"

#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "business/lessoncoursewaredownloader.h"
#include "classboard/classboardheaderbar.h"
#include "classboard/classboardsidebar.h"
#include "model/classcontroller.h"
#include "classboard/teacherclasscontroller.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "model/plugincontext.h"
#include "devices/devicecontroller.h"
#include "foundation/clock.h"
#include "documents/bars/coursewarepreviewframe.h"
#include "documents/bars/scrollbarframe.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/whiteboardpanel.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "im/onlinedocsession.h"
#include "im/onlinelistcommunicator.h"
#include "preview/classreward.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "widgets/micpopups.h"
#include "preview/videoholder.h"
#include "recording/docrecord/docrecorder.h"
#include "recording/recorders/recordadapter.h"
#include "report/recordstatereporter.h"
#include "report/reportcatalogue.h"
#include "store/profile.h"
#include "store/serializationcenter.h"
#include "documents/scribble/scribbleroom.h"
#include "stream/captureadapter.h"
#include "stream/playeradapter.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"
#include "tools/dice/dicedialogmanager.h"
#include "tools/responder/respondercontroller.h"
#include "tools/startclass/startclasscenterview.h"
#include "preview/autolayoutview.h"
#include "widgets/confirmdialog.h"
#include "widgets/flickermanager.h"
#include "widgets/openfiledialoghookmanager.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QDateTime>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>
#include <QtDebug>

namespace {

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

// Null while there is no client context, so callers test the result before using it.
PluginContext *pluginContext()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->pluginContext() : nullptr;
}

bool backupMixStream()
{
    return currentContextConfig(QStringLiteral("backupMixStream")) == QLatin1String("true");
}

} // namespace

// The helpers are made here and live as long as the board, so its methods use them without a null
// test; the widgets come later, in setup(). The command reader gets the board while it is still
// being constructed, so the reader's constructor must not call into it.
TeacherClassBoard::TeacherClassBoard(QWidget *parent)
    : ClassBoard(parent)
    , m_coHosting(std::make_unique<CoHosting>())
    , m_recordStateReporter(std::make_unique<RecordStateReporter>())
    , m_blackboardCache(std::make_unique<BlackboardCache>())
    , m_commandReader(std::make_unique<TeacherCommandReader>(*this))
{
    connect(m_coHosting.get(), &CoHosting::talkerPingTimeout, this, &TeacherClassBoard::onPingStreamTalkerTimeout);
}

TeacherClassBoard::~TeacherClassBoard()
{
    if (m_mixTimerId > 0) {
        killTimer(m_mixTimerId);
        m_mixTimerId = 0;
    }
    // Clearing tells no one: students still on the list hear nothing of it from here.
    m_coHosting->clear();
    if (m_activeSlideAdapter) {
        m_activeSlideAdapter->closeView();
    }
    // The document manager is a shared instance that was handed this board by init(), so it is
    // reset before the board is gone.
    resetDocManager();
}

// A class waiting for its start counts as active, because the lesson recovery and the restored
// timer, which ask here, have to work before the start as well.
bool TeacherClassBoard::isClassActive() const
{
    const int status = currentClassStatus();
    return status == ClassEntry::StatusWaiting || status == ClassEntry::StatusOngoing;
}

// ---------------------------------------------------------------------------
// Set-up

void TeacherClassBoard::setup()
{
    // A second run would make the widgets again and connect the signals twice, so that each slot
    // ran twice per signal.
    if (mSetupDone) {
        return;
    }
    ClassBoard::setup();
    // Without a content frame the widgets below have no parent, so the set-up ends here and the
    // signals stay unconnected too.
    if (!mContentFrame) {
        return;
    }
    // The core video frame is the recorded document area while no slide
    // shows (the slide frame is watched by the base already).
    if (mCoreVideoFrame) {
        mCoreVideoFrame->installEventFilter(this);
    }
    if (mSliderFrame) {
        m_slideArea = new QWidget(mSliderFrame);
        m_slideArea->setObjectName(QStringLiteral("slideArea"));
        m_slideArea->setGeometry(mSliderFrame->rect());
        m_slideArea->show();
    }
    m_coursewarePreviewFrame = new CourseWarePreviewFrame(mContentFrame);
    m_coursewarePreviewFrame->setupUi();
    m_coursewarePreviewFrame->hide();
    connect(m_coursewarePreviewFrame, &CourseWarePreviewFrame::signal_loaded, this,
            &TeacherClassBoard::onCoursewarePreviewsLoaded);
    m_coursewarePreviewFrame->installEventFilter(this);

    m_openCoursewareStripButton = new QPushButton(mContentFrame);
    m_openCoursewareStripButton->setObjectName(QStringLiteral("openCoursewareStripButton"));
    m_openCoursewareStripButton->setStyleSheet(
        QStringLiteral("QPushButton {image: url(':/icon/images/icon_open_ppt_preview'); border:none;} "
                       "QPushButton:hover {image: url(':/icon/images/icon_open_ppt_preview_hover');}"));
    m_openCoursewareStripButton->hide();
    connect(m_openCoursewareStripButton, &QPushButton::clicked, m_coursewarePreviewFrame, &QWidget::show);

    if (mWhiteBoardPanel) {
        mWhiteBoardPanel->setScribbleMode(mClassController && mClassController->isScribbleEnabled());
    }
    connectSetupSignals();
    // The returned manager is not kept: reset() finds it again by the same name, so the two
    // strings have to stay equal.
    FlickerManager::instance(QStringLiteral("flickHandsUp"), 300);
    if (ClientContext *context = ClientContext::instance()) {
        mRecordServerUrl = context->localData(QStringLiteral("recordServerUrl"));
    }
}

// The board is the receiver or context of all these connections, so Qt drops them when the board
// is deleted. None is made with Qt::UniqueConnection; the guard in setup() is what keeps them
// single. An IM session, document recorder or channel manager that does not exist yet is passed
// over.
void TeacherClassBoard::connectSetupSignals()
{
    if (DefaultImSession *im = DefaultImSession::instance()) {
        connect(im, &ImSession::signal_onRecivedOnlineDocCmd, this, &TeacherClassBoard::onRecivedOnlineDocCmd);
        connect(im, &ImSession::signal_onRecievedSyncStateRequest, this,
                &TeacherClassBoard::onRecievedSyncStateRequest);
        connect(im, &ImSession::signal_onRecievedResponderCmd, this, &TeacherClassBoard::onRecievedResponderCmd);
    }
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_changeStreamService, this, &ClassBoard::onChangeStreamSdk);
    connect(hub, &NotificationCenter::signal_openOnlineDoc, this,
            [this](const QString &path, const QString &name, const QStringList &backups) {
                openDoc(path, name, backups);
            });
    // Direct, here and for the two signals marked the same way below: the slot runs inside the
    // emit and has finished before the emitter goes on.
    connect(hub, &NotificationCenter::signal_docManagerOpenNewDoc, this, &TeacherClassBoard::slot_docManagerOpenNewDoc,
            Qt::DirectConnection);
    connect(hub, &NotificationCenter::signal_startClassFailed, this, &TeacherClassBoard::onStartClassFailed);
    connect(hub, &NotificationCenter::signal_endClassFailed, this, &TeacherClassBoard::onEndClassFailed);
    connect(hub, &NotificationCenter::signal_controlUserStream, this, &TeacherClassBoard::controlUserStream);
    connect(hub, &NotificationCenter::signal_teacherToggleCamera, this, &TeacherClassBoard::slot_TeacherCammeraToggle);
    connect(hub, &NotificationCenter::signal_kickOtherOff, this, &TeacherClassBoard::onTeacherKickOff);
    connect(hub, &NotificationCenter::signal_LargeClassSignIn, this, &TeacherClassBoard::onLargeClassSignIn);
    connect(hub, &NotificationCenter::signal_saveAllBlackBoard, this, &TeacherClassBoard::slot_saveAllBlackBoard,
            Qt::DirectConnection);
    connect(hub, &NotificationCenter::signal_beforeChangeDocPage, this, &TeacherClassBoard::slot_beforeChangeDocPage,
            Qt::DirectConnection);
    connect(hub, &NotificationCenter::signal_micmuted, this, &TeacherClassBoard::slot_micmuted);
    connect(hub, &NotificationCenter::signal_AutoAdjustLayoutStatuChange, this,
            &TeacherClassBoard::slot_AutoAdjustLayoutStatuChange);
    connect(hub, &NotificationCenter::signal_enableStreamTalk, this, &TeacherClassBoard::onEnableStreamTalk);
    // Queued, here and for the timer and the dice: the slot runs from the event loop, after the
    // click that caused the signal has been handled, and not inside the emitter's call.
    connect(hub, &NotificationCenter::signal_responderClicked, this, &TeacherClassBoard::slot_onClickResponder,
            Qt::QueuedConnection);
    connect(hub, &NotificationCenter::signal_timerClicked, this, &TeacherClassBoard::slot_onClickTimer,
            Qt::QueuedConnection);
    connect(hub, &NotificationCenter::signal_diceClicked, this, &TeacherClassBoard::slot_onClickDice,
            Qt::QueuedConnection);
    connect(hub, &NotificationCenter::signal_networkReconnected, this, &TeacherClassBoard::onNetSessionResumed);

    RecordAdapterSignal *recorders = RecordAdapterSignal::instance();
    connect(recorders, &RecordAdapterSignal::signal_recordStarted, this, &TeacherClassBoard::onRecordStarted);
    connect(recorders, &RecordAdapterSignal::signal_recordStopped, this, &TeacherClassBoard::onRecordStopped);
    connect(recorders, &RecordAdapterSignal::signal_recordSeverChanged, this,
            &TeacherClassBoard::onRecordServerChanged);
    // The record adapters and the document recorder report through different objects but land in
    // the same three slots, which therefore must not assume which of them is the sender.
    if (DocRecorder *recorder = DocRecorder::instance()) {
        connect(recorder, &DocRecorder::signal_recordStarted, this, &TeacherClassBoard::onRecordStarted);
        connect(recorder, &DocRecorder::signal_recordStopped, this, &TeacherClassBoard::onRecordStopped);
        connect(recorder, &DocRecorder::signal_recordSeverChanged, this, &TeacherClassBoard::onRecordServerChanged);
    }
    StreamContextSignal *streams = StreamContextSignal::instance();
    connect(streams, &StreamContextSignal::signal_vmCaptureAdapterNetworkError, this,
            &TeacherClassBoard::onVmCaptureAdapterNetworkError);
    connect(streams, &StreamContextSignal::signal_vmCaptureAdapterNetworkResume, this,
            &TeacherClassBoard::onVmCaptureAdapterNetworkResume);
    connect(streams, &StreamContextSignal::signal_mixStreamResult, this, &TeacherClassBoard::onMixStreamResult);

    if (MsgChannelManager *channels = MsgChannelManager::instance()) {
        const auto members =
            std::dynamic_pointer_cast<OnlineListCommunicator>(channels->communicator(QStringLiteral("OnlineMember")));
        // Null when the channel is missing or of another type; the board then works on without
        // hearing that students enter or go offline.
        if (members) {
            connect(members.get(), &OnlineListCommunicator::signal_StudentEnterRoom, this,
                    &TeacherClassBoard::slotMemberEnterRoom);
            connect(members.get(), &OnlineListCommunicator::signal_StudentOffline, this,
                    &TeacherClassBoard::slotMemberOffline);
        }
    }
}

QFrame *TeacherClassBoard::setupContentFrame()
{
    QFrame *content = ClassBoard::setupContentFrame();
    if (!content) {
        return content;
    }
    m_pageControlFrame = new QFrame(content);
    m_pageControlFrame->setObjectName(QStringLiteral("pageControlFrame"));
    // Qt::Tool makes the bar a top-level window in class mode 3: it is no longer clipped by the
    // content frame, and its position is in screen coordinates instead of the parent's. Code that
    // places it has to tell the two cases apart.
    if (currentContextClassMode(1) == 3) {
        m_pageControlFrame->setWindowFlags(m_pageControlFrame->windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
        m_pageControlFrame->setAttribute(Qt::WA_TranslucentBackground);
    }
    m_pageControlFrame->resize(220, 30);
    m_pageControlFrame->hide();
    m_scrollBarFrame = new ScrollBarFrame(content);
    m_scrollBarFrame->hide();
    if (mWhiteBoardPanel) {
        mWhiteBoardPanel->setScrollBarFrame(m_scrollBarFrame);
        // Unique, so that setting up the frame again with the same panel does not make the slot
        // run twice for one change.
        connect(mWhiteBoardPanel.data(), &WhiteBoardPanel::onScribbleStatusChanged, this,
                &TeacherClassBoard::onScribbleStatusChanged, Qt::UniqueConnection);
    }
    return content;
}

PreviewFrame *TeacherClassBoard::setupSlideFrame()
{
    // The base reads the dimension "coreSlideFrameWidth" and fixes the frame
    // to 4:3; the layout policy sizes it from then on.
    return ClassBoard::setupSlideFrame();
}

void TeacherClassBoard::setActorsPreviewFrame(ActorsPreviewFrame *frame, bool insertIntoBoard)
{
    ClassBoard::setActorsPreviewFrame(frame, insertIntoBoard);
    if (!frame) {
        return;
    }
    // The same frame may be handed over more than once; Qt::UniqueConnection keeps one connection
    // per signal, so that one click is not handled twice.
    connect(frame, &ActorsPreviewFrame::signal_focusPreview, this, &TeacherClassBoard::flipPreviewToPrimary,
            Qt::UniqueConnection);
    connect(frame, &ActorsPreviewFrame::signal_changePreviewToFloat, this,
            &TeacherClassBoard::slot_changePreviewToFloat, Qt::UniqueConnection);
    connect(frame, &ActorsPreviewFrame::signal_floatPreviewGeometryChanged, this,
            &TeacherClassBoard::slot_floatPreviewGeometryChanged, Qt::UniqueConnection);
    connect(frame, &ActorsPreviewFrame::signal_changeFloatToPreview, this,
            &TeacherClassBoard::slot_changeFloatToPreview, Qt::UniqueConnection);
}

void TeacherClassBoard::setHeaderBar(ClassBoardHeaderBar *bar)
{
    ClassBoard::setHeaderBar(bar);
    if (bar) {
        connect(bar, &ClassBoardHeaderBar::signal_toggleClass, this, &TeacherClassBoard::startClass,
                Qt::UniqueConnection);
    }
}

// ---------------------------------------------------------------------------
// Joining and entering

void TeacherClassBoard::joinClassRoom(const QString &roomId)
{
    // Set before the base joins, so that whatever the join asks of the controller already finds
    // the teacher present.
    if (mClassController) {
        mClassController->setTeacherJoined(true);
    }
    ClassBoard::joinClassRoom(roomId);
    if (auto *controlBar = dynamic_cast<ClassBoardSideBar *>(mExploreCompanion.data())) {
        controlBar->refreshTeacherButtons();
    }
    if (PluginContext *plugin = pluginContext()) {
        plugin->joinClassRoom(currentClass());
    }
    // Emitted in all class modes, so it has to stand before the return that leaves the rest to
    // class mode 3.
    emit signal_revokeAuthorizeAllUsers();
    if (currentContextClassMode(1) != 3) {
        return;
    }
    const int status = currentClassStatus();
    // Record mode 4 is the one startRecord() treats as recorded by the server. Only a finished
    // class of that kind hides the explore frame; a waiting or running one keeps it.
    if (status == ClassEntry::StatusFinished && mCurrentClass && mCurrentClass->recordMode() == 4 && mExploreFrame) {
        mExploreFrame->hide();
    }
    // The cloud drive's uploads of local audio and video need the dialog
    // hook from the first class on.
    OpenFileDialogHookManager::instance();
    // Class mode 3 only, and already while the class waits. The matching stop() calls are in
    // classEnd() and prevExitClassRoom(), under the same mode test.
    if ((status == ClassEntry::StatusWaiting || status == ClassEntry::StatusOngoing) && ClientContext::instance()) {
        LessonCoursewareDownloader::instance()->start();
    }
}

// The order matters: the recovery is prepared first, because the store needs the class, the
// institution and the join time before a document is restored; then the base enters, the document
// manager is bound to the board, and last the recovered document, the whiteboard or the lesson's
// slide is opened.
void TeacherClassBoard::enterClassRoom()
{
    prepareLessonRecovery();
    startRecordHintTimer();
    ClassBoard::enterClassRoom();
    // A hint left over from before is taken down. The -1 also lets timerEvent() show a new one,
    // since it does so only while the id is not positive.
    if (m_startHintToastId > 0) {
        closeToast(m_startHintToastId);
    }
    m_startHintToastId = -1;
    flipContentToSlide();
    unmaskContentFrame();

    // Set for as long as the board is in the class: classEnd(), prevExitClassRoom() and
    // resetDocManager() deal with documents only while this pointer is set.
    m_docManager = MutiDocManager::instance();
    m_docManager->init(this);

    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendWorkingsapce(slideWidth(), slideHeight());
    }
    // With "document", which is also the fallback, the mode becomes false as soon as there is a
    // controller. Any other stored value turns it on when the controller allows scribbling.
    const QString defaultMode =
        Profile::instance()->stringValue(QStringLiteral("ui.scribble.defaultMode"), QStringLiteral("document"));
    if (mWhiteBoardPanel) {
        // The teacher's documents are always synchronised: in document mode
        // the pen starts off.
        const bool docSync = mClassController != nullptr;
        mWhiteBoardPanel->setScribbleMode(defaultMode == QLatin1String("document")
                                              ? !docSync
                                              : (mClassController && mClassController->isScribbleEnabled()));
    }
    const int mode = currentContextClassMode(1);
    if (mode == 2 || mode == 4) {
        auto *teacher = qobject_cast<TeacherClassController *>(mClassController.data());
        // A mute of all audio that the controller still remembers is applied to the devices again
        // on entering. The cast gives null for a controller of another class, which then changes
        // nothing.
        if (teacher && teacher->isMutingAllAudio()) {
            teacher->deviceController()->setAllAudioMuted(true);
        }
    }
    // A teacher back in a running class (the client restarted) gets the
    // document shown last from the store, and only that is opened and
    // announced: the default whiteboard first would tell the students to
    // open it before the restored document, or twice when it is the one
    // restored. The stored list has brought back the other documents.
    serializationCenter *store = serializationCenter::instance();
    if (!store->hasClassDefaultDoc()) {
        newDefaultWhiteBoard();
    }
    // The lesson's own slide is the last resort: it is opened when the store recovers no document
    // and the class names a URL, with the backup URLs passed along for the same document.
    if (!store->recoverClassDefaultDoc() && mCurrentClass) {
        const QString url = mCurrentClass->lessonSlideUrl();
        if (!url.isEmpty()) {
            openDoc(url, QString(), mCurrentClass->slideBackupUrls());
        }
    }
    startHintTimer();
    // Made once per class: reset() closes and drops the view, so the next entry makes a new one
    // and loads the saved mode again. The floating layout then takes its mode from the view, which
    // must exist by that point.
    if (!m_autoLayoutView) {
        m_autoLayoutView = new AutoLayoutView(MainWindowBase::instance());
        m_autoLayoutView->initUi();
        m_autoLayoutView->loadSavedMode();
    }
    m_floatLayout.setMode(m_autoLayoutView->isAutoAdjust() ? 1 : 0);
}

void TeacherClassBoard::enteredStreamRoom(const QString &roomId)
{
    ClassBoard::enteredStreamRoom(roomId);
    const int status = currentClassStatus();
    if (status == ClassEntry::StatusWaiting) {
        // Made for the first waiting class and then kept: reset() only closes it and enables its
        // click again for the next class.
        if (!m_startClassView) {
            m_startClassView = new StartClassCenterView(MainWindowBase::instance() ? static_cast<QWidget *>(
                                                                                     MainWindowBase::instance())
                                                                               : this);
            m_startClassView->initView();
        }
        showStartClassCenterView();
    }
    // Talk starts switched off, with no talker named, when the teacher enters a class that is
    // already running. The test for co-hosting without the backup mix is the same as in
    // prevExitClassRoom(), which switches talk off again.
    if (status == ClassEntry::StatusOngoing && currentContextClassMode(1) == 3 && mCurrentClass &&
        mCurrentClass->needLianMai() && !backupMixStream()) {
        if (StreamSession *session = StreamSession::current()) {
            session->enableTalk(false, QString());
        }
    }
    if (mCurrentClass && isClassActive()) {
        // Put off by 1 ms, so that the timer is restored from the event loop once this call and
        // its callers have returned. With the board as context the call is dropped if the board is
        // deleted first.
        QTimer::singleShot(1, this, &TeacherClassBoard::restoreTimer);
    }
}

void TeacherClassBoard::classStatusUpdated(const ClassEntry *entry)
{
    qInfo() << "TeacherClassBoard::classStatusUpdated";
    ClassBoard::classStatusUpdated(entry);
    PluginContext *plugin = pluginContext();
    // The base hears of any entry, the plugin only of the class this board shows.
    if (plugin && entry && entry == mCurrentClass.data()) {
        plugin->classStatusUpdated(entry);
    }
}

void TeacherClassBoard::prepareLessonRecovery()
{
    serializationCenter *store = serializationCenter::instance();
    JoinStateHandler *join = JoinStateHandler::instance();
    // Starting and finishing the recovery belong together. Without an active class there is
    // nothing to restore, so it is finished at once and whatever waits for it can go on.
    join->startRecoverDoc();
    if (!mCurrentClass || !isClassActive()) {
        join->recoverDocFinished(true);
        return;
    }
    store->setRecoverFinished(false, false);
    // Joining: the stored position is read, not yet written through, whichever
    // way the class was entered (the start page sets this too, a console
    // start does not).
    store->setSerializeMode(0);
    // Both ids go in before the join time and the whiteboard index, which are stored and looked up
    // under the ids read back from the store.
    store->setInstitutionId(QString::number(mCurrentClass->institutionId()));
    store->setClassId(mCurrentClass->id());
    // A new stamp on every entry: the pages restored before a restart are
    // older than it and are restored again in this session.
    store->setClassJoinTime(QString::number(QDateTime::currentSecsSinceEpoch()), store->classId(),
                            store->institutionId());
    // Counting goes on from the highest index stored for this class, so that a whiteboard added
    // after a restart does not repeat the index of a restored one.
    m_whiteboardCount = store->getWhiteboardMaxIndex(store->classId(), store->institutionId());
}

// ---------------------------------------------------------------------------
// The start hint

void TeacherClassBoard::startHintTimer()
{
    // Entering again replaces the timer. Without the kill the old one would go on firing under an
    // id that timerEvent() no longer knows.
    if (m_startHintTimerId > 0) {
        killTimer(m_startHintTimerId);
    }
    m_startHintTimerId = startTimer(m_startHintIntervalMs, Qt::CoarseTimer);
    NotificationCenter *hub = NotificationCenter::instance();
    // Disconnected first, so that entering several times leaves one connection and the scribbles
    // are saved once per signal. It is direct because the emitter relies on the data being saved
    // when the emit returns; see prevExitClassRoom().
    disconnect(hub, &NotificationCenter::signal_saveSerializedScribbleData, this,
               &TeacherClassBoard::saveScribbleSerializedData);
    connect(hub, &NotificationCenter::signal_saveSerializedScribbleData, this,
            &TeacherClassBoard::saveScribbleSerializedData, Qt::DirectConnection);
}

void TeacherClassBoard::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    if (id == m_startHintTimerId) {
        // The timer is not stopped here: it keeps ticking without effect once the class has
        // started or the hint is up, until reset() kills it.
        if (currentClassStatus() != ClassEntry::StatusWaiting || m_startHintToastId > 0 || !mCurrentClass) {
            return;
        }
        const qint64 secondsToStart = Clock::current().currentDateTime().secsTo(mCurrentClass->localStartTime());
        // Also true once the planned time has passed, because secsTo() turns negative: 9 s before
        // the start gives 9 and two minutes after it gives -120, and both show the hint, while 10
        // s before does not. The positive id kept from the toast stops the next ticks from showing
        // it again.
        if (secondsToStart < 10) {
            m_startHintToastId = ::showToast(1, uiString(QStringLiteral("toStartClassHint")), 5000);
        }
        return;
    }
    if (id == m_mixTimerId) {
        // The timer keeps firing until the class runs, so a layout changed
        // before the start is still sent; the update kills it.
        if (currentClassStatus() == ClassEntry::StatusOngoing) {
            doUpdateMixStreams();
        }
        return;
    }
    if (id == m_recordHintTimerId) {
        // Works as a single shot: an error noted during the interval is shown when it ends, and
        // stopping the timer clears the flag, so the same error is not shown twice.
        if (m_pendingNetworkError) {
            ::showToast(0, uiString(QStringLiteral("obs_failedToConnectRTMPServer")), 5000);
        }
        stopRecordHintTimer();
        return;
    }
    // Ids that are not the board's own belong to timers of the base class, which would stand still
    // without this call.
    ClassBoard::timerEvent(event);
}

void TeacherClassBoard::startRecordHintTimer()
{
    // Here -1 means that no timer runs, while the ids of the start hint and the mix go back to 0,
    // so the tests cannot be exchanged. A running timer is left alone and keeps its original end.
    if (m_recordHintTimerId != -1) {
        return;
    }
    m_recordHintTimerId = startTimer(m_recordHintIntervalMs);
}

void TeacherClassBoard::stopRecordHintTimer()
{
    if (m_recordHintTimerId != -1) {
        killTimer(m_recordHintTimerId);
        m_recordHintTimerId = -1;
    }
    m_pendingNetworkError = false;
}

// ---------------------------------------------------------------------------
// Start and end of the class

bool TeacherClassBoard::confirm(const QString &titleKey, const QString &textKey, bool *gone)
{
    // The dialog runs an event loop of its own, so the board and the class are noted before it and
    // compared after it. A false result has two meanings: with *gone false the user declined or no
    // dialog could be made, and the caller may go on using the board; with *gone true the caller
    // has to return without touching a member.
    const QPointer<ClassBoard> self(this);
    const ClassEntry *before = mCurrentClass.data();
    QPointer<ConfirmDialog> dialog = ConfirmDialog::create(this, 2, false);
    if (!dialog) {
        *gone = false;
        return false;
    }
    dialog->setWindowTitle(uiString(titleKey));
    dialog->setText(uiString(textKey));
    m_modalDialog = dialog;
    dialog->exec();
    // The class may have been left from the main window meanwhile, or the
    // board deleted: no member of it may be called then, not even one that
    // reads only `self`.
    if (!self || !stillHasClass(self, before)) {
        *gone = true;
        // The dialog is held in a local guarded pointer, not through the member, so it can be
        // tested even when the board is gone. It is null if the dialog was deleted along with its
        // parent.
        if (dialog) {
            dialog->deleteLater();
        }
        return false;
    }
    *gone = false;
    // A dialog that was destroyed while it was open counts as declined.
    const bool ok = dialog && dialog->isOkClicked();
    if (dialog) {
        dialog->deleteLater();
    }
    return ok;
}

// One slot serves both directions: the header bar's toggle arrives here, and the status read from
// the entry decides between ending and starting. In any other status, such as finished, nothing
// happens.
void TeacherClassBoard::startClass()
{
    ClientContext *context = ClientContext::instance();
    qInfo() << "TeacherClassBoard::toggle-startEndClass";
    const ClassEntry *entry = currentClass();
    if (!entry) {
        qInfo() << "-- class is null";
        return;
    }
    ClassRuntimeInfo *runtime = context ? context->runtimeInfo() : nullptr;
    // Neither a start nor an end is tried while the message channel is offline; the user gets a
    // tip instead of a confirmation dialog.
    if (!runtime || !runtime->isChannelOnline()) {
        reportCommonMessage(QStringLiteral("TeacherClassBoard"), QStringLiteral("start class but not ready"));
        const QPointer<ClassBoard> self(this);
        // Read before the tip is shown: afterwards the entry may be used only once stillHasClass()
        // has confirmed it.
        const bool ongoing = entry->status() == ClassEntry::StatusOngoing;
        popTipDialogWithKey(ongoing ? QStringLiteral("cannotend") : QStringLiteral("cannotstart"), false, this);
        if (stillHasClass(self, entry)) {
            emit NotificationCenter::instance()->signal_failedToToggleClass(entry);
        }
        return;
    }
    if (entry->status() == ClassEntry::StatusOngoing) {
        toggleClassEnd(entry);
    } else if (entry->status() == ClassEntry::StatusWaiting) {
        toggleClassStart(entry);
    }
}

void TeacherClassBoard::toggleClassEnd(const ClassEntry *entry)
{
    bool gone = false;
    if (!confirm(QStringLiteral("endClass"), QStringLiteral("endclassboxhint"), &gone)) {
        // When the class or the board has gone not even the signal may be sent, because the entry
        // it would carry may no longer exist.
        if (!gone) {
            emit NotificationCenter::instance()->signal_failedToToggleClass(entry);
        }
        return;
    }
    qInfo() << "TeacherClassBoard::endclass";
    int requestResult = 0;
    const QPointer<ClassBoard> self(this);
    // True needs nothing more here, as the work of ending the class is in classEnd(). The cast is
    // needed because the board passes its entry around as const, while ending changes it.
    if (const_cast<ClassEntry *>(entry)->endClass(requestResult)) {
        return;
    }
    // Checked after the request and again after the tip, since the class may be left during either
    // of them.
    if (!stillHasClass(self, entry)) {
        return;
    }
    popStartEndFailedTip(false, QString());
    if (stillHasClass(self, entry)) {
        emit NotificationCenter::instance()->signal_failedToToggleClass(entry);
    }
}

void TeacherClassBoard::toggleClassStart(const ClassEntry *entry)
{
    bool gone = false;
    // Follows the same pattern as toggleClassEnd(): confirm, send the request, then check that
    // board and class are still there before each further use.
    if (!confirm(QStringLiteral("startClass"), QStringLiteral("startclassboxhint"), &gone)) {
        if (!gone) {
            emit NotificationCenter::instance()->signal_failedToToggleClass(entry);
        }
        return;
    }
    qInfo() << "TeacherClassBoard::startClass";
    int requestResult = 0;
    const QPointer<ClassBoard> self(this);
    const int result = const_cast<ClassEntry *>(entry)->startClass(requestResult);
    if (!stillHasClass(self, entry)) {
        return;
    }
    // The result is 0 for a started class, 1 for a failure and 2 when it is still too early. The
    // last two show a tip and then report the failed toggle; success shows the animation here,
    // while the remaining work of the start is in classStarted().
    if (result == 1) {
        popStartEndFailedTip(true, QString());
        if (stillHasClass(self, entry)) {
            emit NotificationCenter::instance()->signal_failedToToggleClass(entry);
        }
    } else if (result == 2) {
        popTipBox(uiString(QStringLiteral("coursestilearly")));
        if (stillHasClass(self, entry)) {
            emit NotificationCenter::instance()->signal_failedToToggleClass(entry);
        }
    } else if (result == 0) {
        if (m_startClassView) {
            m_startClassView->show();
            m_startClassView->playStartAnimation();
        }
        ::showToast(0, uiString(QStringLiteral("classStartedTip")), 3000);
    }
}

void TeacherClassBoard::popStartEndFailedTip(bool start, const QString &text)
{
    if (!mCurrentClass) {
        return;
    }
    // A message that came with the failure is shown as it is. The toggle methods pass an empty
    // one, which picks the general text for the start or the end.
    if (!text.isEmpty()) {
        popTipBox(text);
    } else {
        popTipBox(uiString(start ? QStringLiteral("startclassfailed") : QStringLiteral("endclassfailed")));
    }
}

void TeacherClassBoard::popTipBox(const QString &text)
{
    qInfo().noquote() << "TeacherClassBoard::popTipBox:" << text;
    // exec() blocks until the tip is closed and lets other events run meanwhile. A caller that
    // goes on afterwards has to check stillHasClass() first, as toggleClassEnd() does. The guarded
    // pointer covers a dialog deleted while it was open.
    QPointer<ConfirmDialog> dialog = ConfirmDialog::create(this, 1, false);
    if (!dialog) {
        return;
    }
    dialog->setText(text);
    m_modalDialog = dialog;
    dialog->exec();
    if (dialog) {
        dialog->deleteLater();
    }
}

void TeacherClassBoard::onStartClassFailed(const ClassEntry *entry, const QString &message)
{
    // A late answer for a class that is no longer current is dropped. The pointers are only
    // compared, so the entry is not read before it is known to be the current one.
    if (!entry || entry != mCurrentClass.data()) {
        return;
    }
    qCritical() << "TeacherClassBoard::onStartClassFailed: light class failed to start class";
    popStartEndFailedTip(true, message);
}

void TeacherClassBoard::onEndClassFailed(const ClassEntry *entry, const QString &message)
{
    if (!entry || entry != mCurrentClass.data()) {
        return;
    }
    qCritical() << "TeacherClassBoard::onEndClassFailed: light class failed to end class";
    // The guard is taken before the tip because the signal follows it; in onStartClassFailed()
    // nothing follows the tip, so none is needed there.
    const QPointer<ClassBoard> self(this);
    popStartEndFailedTip(false, message);
    if (stillHasClass(self, entry)) {
        emit NotificationCenter::instance()->signal_failedToToggleClass(entry);
    }
}

void TeacherClassBoard::classStarted(const ClassEntry *entry)
{
    // The hint has served its purpose once the class runs, so it goes at once and does not stay
    // for the rest of its 5 s.
    if (m_startHintToastId > 0) {
        closeToast(m_startHintToastId);
    }
    m_startHintToastId = -1;
    ClassBoard::classStarted(entry);
    // In class mode 3 the streams are mixed from here on, until classEnd() or prevExitClassRoom()
    // stops it.
    if (currentContextClassMode(1) == 3) {
        startMixStreams();
    }
    if (PluginContext *plugin = pluginContext()) {
        plugin->classStarted(entry);
    }
    postClassStarted(entry);
}

void TeacherClassBoard::postClassStarted(const ClassEntry *entry)
{
    qInfo() << "TeacherClassBoard::postClassStarted:";
    if (!entry) {
        qInfo() << "--classentry is null";
        return;
    }
    qInfo().noquote() << "--classId=" << entry->lessonId();
    if (entry != mCurrentClass.data()) {
        qInfo().noquote() << "--class has changed, current class is:"
                          << (mCurrentClass ? mCurrentClass->lessonId() : QStringLiteral("null"));
        return;
    }
    // A class that was already running when it was read started before.
    if (entry->initialStatus() != ClassEntry::StatusWaiting) {
        return;
    }
    // Past the checks this is a new start of the current class, so it is reported and sent to the
    // message channel once. A teacher who comes back to a running class sends neither.
    reportClassOperateRet(true, 0, QStringLiteral("success"));
    ClientContext *ctx = ClientContext::instance();
    // A missing context or user leaves empty strings in the message; the message itself is still
    // sent.
    const User *user = ctx ? ctx->currentUser() : nullptr;
    MsgChannelManager::instance()->sendStartClassMsg(ctx ? ctx->appId() : QString(), entry->lessonId(),
                                                     QString::number(currentContextClassMode(1)), entry->title(),
                                                     user ? user->id() : QString());
}

void TeacherClassBoard::startRecord()
{
    if (!mCurrentClass || mCurrentClass->isExperienceLesson()) {
        return;
    }
    m_recordStateReporter->reset();
    ClassBoard::startRecord();
    // The base's part runs in any status, while the state reporter and the document recorder wait
    // for a running class.
    if (currentClassStatus() != ClassEntry::StatusOngoing) {
        return;
    }
    const int recordMode = mClassController ? mClassController->recordMode() : 0;
    m_recordStateReporter->startRecord(recordMode);
    // In mode 4 the server records, so no document recorder is started here that could signal its
    // start. The slot for that signal is called directly instead, which takes the board through
    // the same steps.
    if (recordMode != 4) {
        startDocRecord(true);
    } else {
        qInfo() << "ClassBoard::startRecord:Server mode";
        onRecordStarted(4);
    }
}

void TeacherClassBoard::classEnd(const ClassEntry *entry)
{
    // While the board is leaving, prevExitClassRoom() does its own clean-up, so an end arriving
    // then is ignored, as it is without a class.
    if (isExiting() || !mCurrentClass || !currentContextClass()) {
        return;
    }
    qInfo() << "TeacherClassBoard::classEnd";
    emit NotificationCenter::instance()->signal_CloseLargeClassSignInView();
    // The user ids are read from the video holder and the floating previews, so this goes before
    // the base ends the class; reset() keeps the same order for the same reason.
    takeStageUsersOffStage();
    unshareScreen();
    ClassBoard::classEnd(entry);
    // The documents go only when the status really is finished after the base has handled the end;
    // otherwise they stay open until reset().
    if (currentClassStatus() == ClassEntry::StatusFinished && m_docManager) {
        resetDocManager();
    }
    m_recordStateReporter->stopRecord();
    // Cleared together with the recorder: while the flag is true, a change of microphone or
    // speaker calls DocRecorder::instance().
    mDocRecording = false;
    DocRecorder::stopInstance();
    if (PluginContext *plugin = pluginContext()) {
        plugin->classEnd(entry);
    }
    // Goes before the co-hosts are revoked below: it announces the end of each authorisation from
    // the list, which revokeAllCoHosts() then empties.
    postClassEnd(entry);
    if (currentContextClassMode(1) == 3) {
        stopMixStreams();
        if (mClassController && mClassController->isStreamTalkEnabled()) {
            revokeAllCoHosts();
            mClassController->setStreamTalkEnabled(false);
            if (StreamSession *session = StreamSession::current()) {
                session->enableTalk(false, QString());
            }
        }
        LessonCoursewareDownloader::instance()->stop(false);
    }
}

void TeacherClassBoard::postClassEnd(const ClassEntry *entry)
{
    qInfo() << "TeacherClassBoard::postEndClass:";
    if (!entry) {
        qInfo() << "classentry is null";
        return;
    }
    qInfo().noquote() << "classId=" << entry->lessonId();
    if (entry != mCurrentClass.data()) {
        qInfo().noquote() << "--class has changed, current class is:"
                          << (mCurrentClass ? mCurrentClass->lessonId() : QStringLiteral("null"));
        return;
    }
    m_coHosting->announceAllWithdrawn();
    // Unlike postClassStarted(), this does not look at the status the class was first read with:
    // ending a class that was already running on entry is reported as well.
    reportClassOperateRet(false, 0, QStringLiteral("success"));
    ClientContext *ctx = ClientContext::instance();
    const User *user = ctx ? ctx->currentUser() : nullptr;
    MsgChannelManager::instance()->sendEndClassMsg(ctx ? ctx->appId() : QString(), entry->lessonId(),
                                                   user ? user->id() : QString());
}

void TeacherClassBoard::takeStageUsersOffStage()
{
    // Without a source the holder shows nobody, so the user id it may still carry is not used.
    if (mCoreVideoHolder && mCoreVideoHolder->source()) {
        setUserOnStage(mCoreVideoHolder->userId(), false);
    }
    if (ActorsPreviewFrame *frame = actorsPreviewFrame()) {
        QStringList floating;
        frame->floatUserIds(floating);
        // The ids are collected into a list of their own first, so the loop does not depend on the
        // previews while setUserOnStage() works on them.
        for (const QString &userId : qAsConst(floating)) {
            setUserOnStage(userId, false);
        }
    }
}

void TeacherClassBoard::revokeAllCoHosts()
{
    // The first key is fetched anew on each turn, because authorizeUserStream() may change the map
    // and would make an iterator invalid. The id is a copy for the same reason. The remove()
    // afterwards makes the map shrink on each turn, whatever the call before it did, so the loop
    // ends.
    while (!m_coHosting->users().isEmpty()) {
        const QString userId = m_coHosting->users().firstKey();
        authorizeUserStream(userId, 0);
        m_coHosting->remove(userId);
    }
}

// ---------------------------------------------------------------------------
// Leaving and reset

void TeacherClassBoard::prevExitClassRoom()
{
    ClassBoard::prevExitClassRoom();
    const int status = currentClassStatus();
    if (status == ClassEntry::StatusWaiting || status == ClassEntry::StatusOngoing) {
        // Has to come before setSerializeMode(-1) below. The saving slot is connected directly, so
        // the scribbles have been handled when the emit returns.
        emit NotificationCenter::instance()->signal_saveSerializedScribbleData();
        unshareScreen();
    }
    serializationCenter::instance()->setSerializeMode(-1);
    const int mode = currentContextClassMode(1);
    StreamSession *session = StreamSession::current();
    if (status == ClassEntry::StatusOngoing) {
        if ((mode == 2 || mode == 4) && session && mCoreVideoHolder && mCoreVideoHolder->sourceType() == 2) {
            for (PlayerEntry *entry : mStreams.entries()) {
                // The holder keeps its source as a QObject, so the player is cast to compare the
                // same kind of address. Only the entry whose player fills the core video is
                // changed, and not when it is the teacher's own.
                if (entry->player() && static_cast<QObject *>(entry->player()) == mCoreVideoHolder->source() &&
                    entry->userId() != currentContextUserId()) {
                    User *user = entry->user();
                    session->changePlayerStream(entry->streamUrl(), entry->streamType(), 2, entry->userId(),
                                                user ? user->name() : QString(), user ? user->type() : QString(),
                                                false);
                }
            }
        }
        if (mode == 3) {
            // Talk is switched off first and the mix stopped next; only then are the co-hosts
            // revoked one by one.
            if (mCurrentClass && mCurrentClass->needLianMai() && !backupMixStream() && session) {
                session->enableTalk(false, QString());
            }
            stopMixStreams();
            revokeAllCoHosts();
        }
        // Outside the large class, documents that float are removed from the document session by
        // their key. Those that do not float are left as they are.
        if (mClassController && !mClassController->isLargeClassTeacher() && m_docManager) {
            if (OnlineDocSession *docs = OnlineDocSession::instance()) {
                for (DocContainer *container : m_docManager->docContainers()) {
                    if (container->docItem() && container->docItem()->isFloating()) {
                        docs->removeDoc(container->key(), QString());
                    }
                }
            }
        }
        if (mode != 3) {
            const QString own = currentContextUserId();
            UserManager *users = UserManager::instance();
            for (User *user : users->students()) {
                if (!user || user->id() == own) {
                    continue;
                }
                if (UserState *state = users->getUserState(user->id())) {
                    // Reset first, so that what syncAuthorize() passes on is the cleared state.
                    // The teacher's own entry is skipped above in case it is among the users
                    // listed.
                    state->reset();
                    if (mClassController && mClassController->isInteractive()) {
                        state->syncAuthorize(QString());
                    }
                }
            }
        }
        // With server recording the board started no document recorder, so the header's recording
        // state is cleared here directly.
        if (mClassController && mClassController->recordMode() == 4 && mHeaderBar) {
            mHeaderBar->setRecording(false);
        }
        m_recordStateReporter->stopRecord();
        DocRecorder::stopInstance();
    }
    // From here on the class status no longer matters: the downloads start while a class is still
    // waiting, so they have to be stopped when a waiting class is left too.
    if (mode == 3) {
        LessonCoursewareDownloader::instance()->stop(false);
    }
    if (mode == 4 && currentContextConfig(QStringLiteral("smallClassMode")) == QLatin1String("super") &&
        mClassController) {
        mClassController->deviceController()->setAllAudioMuted(true);
    }
}

void TeacherClassBoard::postExitClassRoom()
{
    if (m_responder) {
        m_responder->closeResponder();
    }
    ClassBoard::postExitClassRoom();
}

// Can be called repeatedly: the pointer is cleared with the first call, so classEnd(), reset() and
// the destructor together reset the manager once per entry.
void TeacherClassBoard::resetDocManager()
{
    if (m_docManager) {
        m_docManager->reset();
        m_docManager = nullptr;
    }
}

// Makes the board ready for another class without a new setup(). Widgets made during the set-up
// are hidden and stay; the shared-screen widget, the layout view and the microphone popup are
// dropped, and those needed again are made on demand.
void TeacherClassBoard::reset()
{
    takeStageUsersOffStage();
    ClassBoard::reset();
    emit NotificationCenter::instance()->signal_CloseLargeClassSignInView();
    if (FlickerManager *flicker = FlickerManager::findInstance(QStringLiteral("flickHandsUp"))) {
        flicker->clear();
    }
    stopRecordHintTimer();
    m_coHosting->clear();
    m_applyingMouseEvent = false;
    // The view is closed through the adapter and the pointer dropped before resetDocManager()
    // further down, after which the adapter must not be relied on.
    if (m_activeSlideAdapter) {
        m_activeSlideAdapter->closeView();
    }
    m_activeSlideAdapter = nullptr;
    m_activePageBar = nullptr;
    if (m_pageControlFrame) {
        m_pageControlFrame->hide();
    }
    if (m_scrollBarFrame) {
        m_scrollBarFrame->hide();
    }
    if (m_shareScreenWidget) {
        m_shareScreenWidget->close();
        // Deleted later, like the other widgets dropped here, so that an event one of them is
        // still handling can finish. The pointer is cleared at once, and nothing uses the widget
        // in between.
        m_shareScreenWidget->deleteLater();
        m_shareScreenWidget = nullptr;
    }
    if (m_coursewarePreviewFrame) {
        m_coursewarePreviewFrame->resetPreviews();
        m_coursewarePreviewFrame->hide();
    }
    if (m_openCoursewareStripButton) {
        m_openCoursewareStripButton->hide();
    }
    if (m_autoLayoutView) {
        m_autoLayoutView->close();
        m_autoLayoutView->deleteLater();
        m_autoLayoutView = nullptr;
    }
    if (m_micMutePopup) {
        m_micMutePopup->deleteLater();
        m_micMutePopup = nullptr;
    }
    resetDocManager();
    m_floatLayout.clear();
    if (mClassController) {
        mClassController->setSharingScreen(false);
        mClassController->setSpeakerCaptureOn(true);
    }
    hideShareScreenOnTeacher();
    m_flippingPreview = false;
    if (m_startClassView) {
        m_startClassView->close();
        m_startClassView->enableClick();
    }
    m_saveFolders.clear();
    // Without this the hint timer would go on ticking with no class to start; enterClassRoom()
    // starts a new one.
    if (m_startHintTimerId > 0) {
        killTimer(m_startHintTimerId);
        m_startHintTimerId = 0;
    }
    closeToolDialogs();
}

void TeacherClassBoard::closeToolDialogs()
{
    ClassBoard::closeToolDialogs();
    if (m_responder) {
        m_responder->closeResponder();
    }
    if (mDiceDialogManager) {
        mDiceDialogManager->reset();
    }
}

// ---------------------------------------------------------------------------
// Devices, window and network

void TeacherClassBoard::onInputDeviceChanged()
{
    ClassBoard::onInputDeviceChanged();
    // The recorder is asked for only while a recording runs. The base goes first, so the id read
    // here is that of the device in use after the change; the speaker slot below works the same
    // way.
    if (mDocRecording && mClassController) {
        DocRecorder::instance()->setMicrophone(mClassController->deviceController()->currentMicrophoneId());
    }
}

void TeacherClassBoard::onSpeakerDeviceChanged()
{
    ClassBoard::onSpeakerDeviceChanged();
    if (mDocRecording && mClassController) {
        DocRecorder::instance()->setSpeaker(mClassController->deviceController()->currentSpeakerId());
    }
}

void TeacherClassBoard::onDisplayChanged(int width, int height)
{
    ClassBoard::onDisplayChanged(width, height);
}

void TeacherClassBoard::windowStateChanged(Qt::WindowStates state)
{
    ClassBoard::windowStateChanged(state);
}

void TeacherClassBoard::slot_TeacherCammeraToggle(bool bisOpen)
{
    // Only closings are counted, and only while the teacher is on stage: opening the camera, or
    // closing it off stage, leaves the number as it is.
    if (!bisOpen && m_teacherOnStage) {
        ++m_teacherCameraCloseCount;
    }
}

void TeacherClassBoard::slot_micmuted(bool ismute, const QString &ID, QWidget *controlWidget)
{
    // Made at the first use and dropped by reset(). One popup serves all the controls: another
    // mute moves it to that control, and an unmute hides it whichever id it was shown for.
    if (!m_micMutePopup) {
        m_micMutePopup = new MicMutePopupView(MainWindowBase::instance());
        m_micMutePopup->setupUi();
    }
    if (ismute) {
        m_micMutePopup->showFor(controlWidget, ID);
        m_micMutePopup->raise();
    } else {
        m_micMutePopup->hide();
    }
}

void TeacherClassBoard::onNetSessionResumed()
{
    // Rewards given while the network was away reach the badges again.
    if (ClientContext *context = ClientContext::instance()) {
        if (const QSharedPointer<ClassReward> reward = context->classReward()) {
            reward->getRewardFromServer();
        }
    }
    // Changes of the mix may not have got through while the network was away, so it is sent again;
    // only a running class of mode 3 has one.
    if (currentContextClassMode(1) == 3 && currentClassStatus() == ClassEntry::StatusOngoing) {
        updateMixStreams();
    }
    syncTimerToUser(QString());
}

void TeacherClassBoard::showDeviceTestDialog(bool inClassRoomTest)
{
    ClassBoard::showDeviceTestDialog(inClassRoomTest);
}

void TeacherClassBoard::help()
{
    ClassBoard::help();
}

void TeacherClassBoard::resizeEvent(QResizeEvent *event)
{
    ClassBoard::resizeEvent(event);
}

void TeacherClassBoard::showFullscreen()
{
    ClassBoard::showFullscreen();
}

void TeacherClassBoard::reAdjustFloatingFrames()
{
    ClassBoard::reAdjustFloatingFrames();
}

void TeacherClassBoard::restoreContent()
{
    qInfo() << "TeacherClassBoard::restoreContent";
}

QObject *TeacherClassBoard::currentDocumentWidget()
{
    return mRoleContentWidget;
}

void TeacherClassBoard::setCurrentClass(const ClassEntry *entry)
{
    // The base goes first, so that the new class is already the current one when its reward is
    // connected.
    ClassBoard::setCurrentClass(entry);
    connectClassReward();
}
