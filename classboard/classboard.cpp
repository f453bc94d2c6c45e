/*
 * Builds the class room's main widget and connects it to the instant messaging session, the
 * notification hub, the user manager, the devices and the stream context. The constructor makes
 * the core video holder and picks up the class controller; setup() then builds the content frame,
 * chooses a layout policy by class mode and adds the scribble layer. Frames made elsewhere, such
 * as the header bar and the actors' row, are handed in through setters, and the row and side
 * frames need the layouts that setup() creates. The remaining methods answer questions about the
 * current class and core video or forward seat operations to the actors' frame.
 */
#include "classboard/classboard.h"
#include "model/currentcontext.h"
#include "preview/floatpreviewframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "classboard/classboardheaderbar.h"
#include "model/classcontroller.h"
#include "classboard/classboardactionframe.h"
#include "model/user.h"
#include "classboard/classboardcontentlayoutpolicy.h"
#include "preview/qypreviewstatusbar.h"
#include "documents/scribble/scribbleframe.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextsignal.h"
#include "im/defaultimsession.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "devices/devicecontroller.h"
#include "widgets/toasttipmanager.h"
#include "preview/primaryviewcontrolbar.h"
#include "preview/previewframe.h"
#include "preview/videoholder.h"
#include "recording/recorders/recordadapter.h"
#include "stream/captureadapter.h"
#include "stream/playeradapter.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QtDebug>

// ---------------------------------------------------------------------------
// ClassBoard: construction and set-up

ClassBoard::ClassBoard(QWidget *parent)
    : QFrame(parent)
    , mDeviceCheck(this)
    , mAutoEnd(mWaits, [this](const ClassEntry *entry) { return entry == mCurrentClass; })
{
    mCoreVideoHolder = new VideoHolder(this);
    mCoreVideoHolder->setPrimary(true);
    mScribbleRoom = std::make_shared<ScribbleRoom>();
    // The board can be built without a main window; it then gets no notice of window moves or
    // state changes.
    if (MainWindowBase *window = MainWindowBase::instance()) {
        connect(window, &MainWindowBase::signal_windowMoved, this, &ClassBoard::windowMoved);
        connect(window, &MainWindowBase::signal_windowStateChanged, this, &ClassBoard::windowStateChanged);
    }
    if (ClientContext *context = ClientContext::instance()) {
        // Takes up the playback channel kept in the local data.
        mReplay.chooseChannel(context->localData(QStringLiteral("lastPlaybackChannelUrl")));
        mClassController = context->classController();
    }
}

ClassBoard::~ClassBoard()
{
    // Raised first, so that it already holds while the steps below run.
    mDestroying = true;
    stopStreamTalkTracker(QString());
    // The stream context keeps guarded pointers to its adapters: deleting
    // them here leaves it none, and it makes new ones for the next class.
    mCaptures.release();
    delete mCoreVideoHolder;
    mCoreVideoHolder = nullptr;
    // The floating window belongs to the main window; its holder shows one
    // of our players.
    if (mFloatPreviewFrame) {
        // Detached before the delete, so that the floating window lets go of its preview while the
        // player behind it still exists.
        mFloatPreviewFrame->detachPreview();
        delete mFloatPreviewFrame.data();
    }
    // The players go only after the core holder and the floating window, both of which may still
    // refer to one of them as their source.
    mStreams.clear();
    delete mScreenSnapshotProvider;
}

void ClassBoard::setup()
{
    // A second run would connect each signal again, so that the slots run twice, and would build a
    // second content frame.
    if (mSetupDone) {
        return;
    }
    qInfo() << "ClassBoard::setup";
    if (DefaultImSession *im = DefaultImSession::instance()) {
        connect(im, &ImSession::signal_joined, this, &ClassBoard::joinClassRoom);
        connect(im, &ImSession::signal_userJoined, this, &ClassBoard::userJoined);
        connect(im, &ImSession::signal_userJoinedAck, this, &ClassBoard::userJoinedAck);
        connect(im, &ImSession::signal_userLeft, this, &ClassBoard::userLeft);
        connect(im, &ImSession::signal_classRewardCountChanged, this, &ClassBoard::playClassRewards);
        connect(im, &ImSession::signal_streamServiceSync, this, &ClassBoard::onStreamServiceSync);
        connect(im, &ImSession::signal_onRecievedDiceCmd, this, &ClassBoard::onRecievedDiceCmd);
    }
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_refreshClassroom, this, &ClassBoard::refreshClassroom);
    connect(hub, &NotificationCenter::signal_classStarted, this, &ClassBoard::classStarted);
    connect(hub, &NotificationCenter::signal_classEnd, this, &ClassBoard::classEnd);
    connect(hub, &NotificationCenter::signal_leaveRoom, this, &ClassBoard::classToLeave);
    connect(hub, &NotificationCenter::signal_stop_join_waiting, this, &ClassBoard::onAvLogInTimeout);
    connect(hub, &NotificationCenter::signal_vodUrlChanged, this, &ClassBoard::playbackChannelChanged);
    // Queued: the menus that ask for a snapshot close before the screen is frozen.
    connect(hub, &NotificationCenter::signal_takeSnapshot, this, &ClassBoard::slot_takeSnapShoot, Qt::QueuedConnection);
    connect(hub, &NotificationCenter::signal_scanuploadshot, this, &ClassBoard::slot_scanUpload, Qt::QueuedConnection);
    connect(UserManager::instance(), &UserManager::signal_userStateUpdated, this, &ClassBoard::updateUserState);
    // Without a class controller the board still comes up, but follows no device changes and gets
    // neither the scribble frame nor the interactive branch below.
    if (mClassController) {
        DeviceController *devices = mClassController->deviceController();
        connect(devices, &DeviceController::signal_audioMuted, this, &ClassBoard::onAudioMuted);
        connect(devices, &DeviceController::signal_videoMuted, this, &ClassBoard::onVideoMuted);
        connect(devices, &DeviceController::signal_streamDeviceStatusUpdated, this,
                &ClassBoard::onStreamDeviceStatusChanged);
    }
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed, this,
            &ClassBoard::streamContextInitialized);
    // Built before the layout policy, the toast host and the scribble frame, because those steps
    // use the content frame or the white board panel made in it.
    mContentFrame = setupContentFrame();
    const int mode = currentContextClassMode(0);
    // Modes 1 and 3 get the fixed 4:3 policy, 2 and 4 the small group one, and other values, 0
    // included, the one that fits the aspect.
    if (mode == 1 || mode == 3) {
        mLayoutPolicy = new FixedApsect4x3ClassBoardContentLayoutPolicy(this);
    } else if (mode == 2 || mode == 4) {
        mLayoutPolicy = new FixedApsectSmallGroupClassBoardContentLayoutPolicy(this);
    } else {
        mLayoutPolicy = new FitAspectClassBoardContentLayoutPolicy(this);
    }
    ToastTipManager::instance()->setHostWidget(mContentFrame, 20, 0);
    mBoardLayout = new QHBoxLayout(this);
    mBoardLayout->setContentsMargins(0, 0, 0, 0);
    mBoardLayout->setSpacing(0);
    mBoardLayout->addWidget(mContentFrame);
    // If the stream context was ready before the connection above was made, its signal has already
    // passed, so the slot is called by hand.
    if (StreamContext::isInitialized()) {
        streamContextInitialized();
    }
    maskContentFrame(QStringLiteral("welcomeToClassRoom"), true);
    if (mClassController && mClassController->isScribbleEnabled()) {
        mScribbleFrame = new ScribbleFrame(this);
        mScribbleFrame->setup();
        connect(mScribbleFrame.data(), &ScribbleFrame::signal_switchScribbleMode, this, &ClassBoard::switchScribbleMode);
        // The scribble frame follows the panel's current document, so that both refer to the same
        // page source when the document changes.
        if (mWhiteBoardPanel) {
            connect(mWhiteBoardPanel.data(), &WhiteBoardPanel::onScribbleCurrentDocIdChanged, mScribbleFrame.data(),
                    &ScribbleFrame::scribbleContextIdChanged);
        }
        mScribbleFrame->installEventFilter(this);
        mScribbleRoom->setScribbleFrame(mScribbleFrame.data());
    } else if (mClassController && mClassController->isInteractive()) {
        switchScribbleMode(false);
    }
    connectReactions();
    // Set as the last step: code called during the set-up still sees the board as not set up.
    mSetupDone = true;
}

// Builds the middle of the board: a column holding one row, with the slide frame and in some modes
// the core video beside it. The white board panel is a child of the frame but not in its layout,
// and starts hidden.
QFrame *ClassBoard::setupContentFrame()
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("contentFrame"));
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    frame->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 2);"));
    mContentFrame = frame;
    // The cast is unchecked, so setupCoreVideoFrame() has to return a MainWindowPreviewFrame; the
    // same goes for setupSlideFrame() below.
    mCoreVideoFrame = static_cast<MainWindowPreviewFrame *>(setupCoreVideoFrame());
    const int mode = currentContextClassMode(0);
    // In mode 1, and for the teacher in mode 3, the core video is laid out to the right of the
    // slides. Otherwise it is only a child of the frame, which no layout places. A student in mode
    // 3 therefore gets the free one.
    const bool coreInRow = mode == 1 || (mode == 3 && currentContextUserIsTeacher());
    if (!coreInRow) {
        mCoreVideoFrame->setParent(frame);
    }
    mSliderFrame = static_cast<MainWindowPreviewFrame *>(setupSlideFrame());
    mSliderFrame->installEventFilter(this);
    mContentRowLayout = new QHBoxLayout;
    mContentRowLayout->setContentsMargins(0, 0, 0, 0);
    mContentRowLayout->setSpacing(0);
    mContentRowLayout->addWidget(mSliderFrame);
    if (coreInRow) {
        mContentRowLayout->addWidget(mCoreVideoFrame);
    }
    mContentLayout = new QVBoxLayout;
    mContentLayout->setContentsMargins(0, 0, 0, 0);
    mContentLayout->setSpacing(0);
    // Together with the stretch below the row, this centres the row vertically in modes 1 and 3.
    // In the others the row stays at the top and the spare height falls below it.
    if (mode == 1 || mode == 3) {
        mContentLayout->addStretch(1);
    }
    mContentLayout->addLayout(mContentRowLayout);
    mContentLayout->addStretch(1);
    frame->setLayout(mContentLayout);
    if (currentContextUserIsTeacher()) {
        mWhiteBoardPanel = new WhiteBoardPanel(frame);
    } else {
        mWhiteBoardPanel = new SlaveWhiteboardPanel(frame);
    }
    mWhiteBoardPanel->hide();
    mContentMode = 1;
    frame->installEventFilter(this);
    return frame;
}

// Makes the core video's frame with the status bar at the top and the control bar at the bottom,
// held apart by a stretch. Both bars work on mCoreVideoHolder, which the constructor therefore has
// to have made. The frame has no parent yet; setupContentFrame() gives it one.
PreviewFrame *ClassBoard::setupCoreVideoFrame()
{
    auto *frame = new MainWindowPreviewFrame;
    connect(frame, &PreviewFrame::signal_doubleClicked, this, &ClassBoard::doubleClickedPreview);
    frame->setObjectName(QStringLiteral("coreVideoFrame"));
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    mCoreVideoStatusBar = new QyPreviewStatusBar(frame, mCoreVideoHolder);
    mCoreVideoStatusBar->setupUi();
    layout->addWidget(mCoreVideoStatusBar);
    layout->addStretch(1);
    // The bar builds itself; a second setupUi would stack a second set of
    // labels on it.
    mPrimaryViewControlBar = new PrimaryViewControlBar(mCoreVideoHolder);
    layout->addWidget(mPrimaryViewControlBar);
    return frame;
}

PreviewFrame *ClassBoard::setupSlideFrame()
{
    auto *frame = new MainWindowPreviewFrame;
    mSlideWidth = UiResourceManager::instance()->getDimen(QStringLiteral("coreSlideFrameWidth"), 680);
    // Keeps the slides at 4:3: the fallback width of 680 gives a height of 510.
    mSlideHeight = int(mSlideWidth * 0.75);
    frame->setObjectName(QStringLiteral("sliderFrame"));
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frame->setFixedSize(mSlideWidth, mSlideHeight);
    frame->hide();
    return frame;
}

// Takes the header bar and its action frame; a null bar clears both. The connections are made anew
// on each call, so a bar is to be handed in once.
void ClassBoard::setHeaderBar(ClassBoardHeaderBar *bar)
{
    mHeaderBar = bar;
    mActionFrame = bar ? bar->actionFrame() : nullptr;
    if (mActionFrame) {
        // Queued, so help() runs from the event loop, after the action frame's own handler has
        // returned.
        connect(mActionFrame, &ClassBoardActionFrame::signal_help, this, &ClassBoard::help, Qt::QueuedConnection);
        connect(mActionFrame, &ClassBoardActionFrame::signal_checkDevices, this, &ClassBoard::checkDevices);
        connect(mActionFrame, &ClassBoardActionFrame::signal_voiceWatchStatus, this, &ClassBoard::voiceWatch);
    }
}

// Remembers the actors' frame and, if asked, puts it above the slides. The insertion needs the
// content layout from setup(); before that the frame is only remembered, and the row is not added
// later.
void ClassBoard::setActorsPreviewFrame(ActorsPreviewFrame *frame, bool insertIntoBoard)
{
    mActorsPreviewFrame = frame;
    if (!insertIntoBoard || !frame || !mContentLayout) {
        return;
    }
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    mActorsPreviewFrameLayout = new QHBoxLayout;
    mActorsPreviewFrameLayout->setObjectName(QStringLiteral("mActorsPreviewFrameLayout"));
    mActorsPreviewFrameLayout->setContentsMargins(0, 6, 0, 6);
    // Index 0 is above the slide row and, in modes 1 and 3, also above the stretch that centres
    // it.
    mContentLayout->insertLayout(0, mActorsPreviewFrameLayout);
    mActorsPreviewFrameLayout->addWidget(frame, 0, Qt::AlignTop);
    frame->installEventFilter(this);
}

// Works only on a row that setActorsPreviewFrame() has inserted; for a frame placed elsewhere
// nothing happens.
void ClassBoard::setActorsRowMargins(int left, int top, int right, int bottom)
{
    if (mActorsPreviewFrameLayout) {
        mActorsPreviewFrameLayout->setContentsMargins(left, top, right, bottom);
    }
}

void ClassBoard::setExploreFrame(QWidget *frame, QWidget *companion)
{
    // A frame that is its own companion is not added to the board here. Both pointers are stored
    // either way, so passing null for them clears the members but takes no widget out of the
    // layout.
    if (frame && frame != companion) {
        addSideFrame(frame);
    }
    mExploreFrame = frame;
    mExploreCompanion = companion;
}

// Appends a one pixel line and then the widget at the right end of the board. It needs
// mBoardLayout, so setup() must have run. setContentAreaVisible() finds the line by the object
// name given here.
void ClassBoard::addSideFrame(QWidget *widget)
{
    auto *line = new QLabel(this);
    line->setObjectName(QStringLiteral("classBoardSeparatorLine"));
    line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background-color: #e2e5e7"));
    mBoardLayout->addWidget(line);
    mBoardLayout->addWidget(widget);
}

void ClassBoard::setContentAreaVisible(bool visible)
{
    if (mContentFrame) {
        mContentFrame->setVisible(visible);
    }
    // Hidden along with the content, as the line would otherwise stand with nothing on its left.
    // Only direct children are searched, so a widget of that name deeper down is not taken.
    if (auto *line = findChild<QWidget *>(QStringLiteral("classBoardSeparatorLine"), Qt::FindDirectChildrenOnly)) {
        line->setVisible(visible);
    }
}

// ---------------------------------------------------------------------------
// Accessors

WhiteBoardPanel *ClassBoard::whiteBoardPanel() const
{
    return mWhiteBoardPanel.data();
}

ActorsPreviewFrame *ClassBoard::actorsPreviewFrame() const
{
    return mActorsPreviewFrame.data();
}

// Gives the frame in which the core holder shows this user, or null for an empty id or when the
// core shows someone else. Unlike coreVideoFrameForUser() it does not ask whether the frame is
// visible.
QWidget *ClassBoard::mainPreviewOfUser(const QString &userId) const
{
    if (!mCoreVideoHolder || userId.isEmpty() || mCoreVideoHolder->userId() != userId) {
        return nullptr;
    }
    return mCoreVideoHolder->previewFrame();
}

QWidget *ClassBoard::slideArea() const
{
    return mSliderFrame;
}

QWidget *ClassBoard::actorsArea() const
{
    return actorsPreviewFrame();
}

ClassController *ClassBoard::classController() const
{
    return mClassController.data();
}

ClassBoardHeaderBar *ClassBoard::headerBar() const
{
    return mHeaderBar.data();
}

ClassBoardActionFrame *ClassBoard::actionFrame() const
{
    return mActionFrame.data();
}

const ClassEntry *ClassBoard::currentClass() const
{
    return mCurrentClass.data();
}

int ClassBoard::currentClassStatus() const
{
    return mCurrentClass ? mCurrentClass->status() : 0;
}

// True only while the core holder shows a player. A source of another type does not count, even
// though the holder is then in use.
bool ClassBoard::hasCoreVideo() const
{
    return mCoreVideoHolder && mCoreVideoHolder->source() &&
           mCoreVideoHolder->sourceType() == VideoHolder::PlayerSource;
}

bool ClassBoard::isCoreVideoUser(const QString &userId) const
{
    // The check for an empty id matters: a holder without a user could have an empty id as well,
    // and two empty ids would compare as equal.
    return mCoreVideoHolder && !userId.isEmpty() && mCoreVideoHolder->userId() == userId;
}

PlayerEntry *ClassBoard::playerEntry(const QString &streamUrl) const
{
    return mStreams.find(streamUrl);
}

CaptureAdapter *ClassBoard::cameraCapture() const
{
    return mCaptures.camera();
}

CaptureAdapter *ClassBoard::screenCapture() const
{
    return mCaptures.screen();
}

PreviewVideoHolder *ClassBoard::ownCameraSeat() const
{
    return mOwnCameraSeat.data();
}

// Only stores the numbers, whereas setSlideSize() also resizes its frame at once.
void ClassBoard::setCoreVideoSize(int width, int height)
{
    mCoreVideoWidth = width;
    mCoreVideoHeight = height;
}

void ClassBoard::setSlideSize(int width, int height)
{
    mSlideWidth = width;
    mSlideHeight = height;
    if (mSliderFrame) {
        // A widget cannot have a negative size, so only the frame is limited: a width of -20 makes
        // it 0 wide, while mSlideWidth keeps -20.
        mSliderFrame->setFixedSize(qMax(0, width), qMax(0, height));
    }
}

PreviewFrame *ClassBoard::coreVideoFrameForUser(const QString &userId)
{
    if (mCoreVideoFrame && mCoreVideoFrame->isVisible() && isCoreVideoUser(userId)) {
        return mCoreVideoFrame;
    }
    return nullptr;
}



// For use after a call that may have deleted the board or changed its class. The guarded pointer
// is tested before it is followed, and before is only compared, never dereferenced, so it may
// point to an entry already gone. Two nulls count as the same class.
bool ClassBoard::stillHasClass(const QPointer<ClassBoard> &self, const ClassEntry *before)
{
    return self && self->mCurrentClass.data() == before;
}

// ---------------------------------------------------------------------------
// Operations whose bodies come with their own behaviour: each logs its
// first line until then.

#define CLASSBOARD_LOG(name) qInfo() << "ClassBoard::" name
void ClassBoard::unshareScreen() {}
void ClassBoard::doubleClickedPreview(const PreviewFrame *) {}
void ClassBoard::requestStreamGeometry(const QString &, StreamType, const QString &, const QString &) {}
void ClassBoard::restoreChildWindow() {}

void ClassBoard::getStudentRewardListId() {}
void ClassBoard::getRewardNumberList() {}

void ClassBoard::deletePlayerEntries()
{
    mStreams.clear();
}
void ClassBoard::layoutContent() {}

// Like the seat methods below, this only forwards to the actors' frame. While there is none, the
// void ones do nothing and the others return null, so callers must check the pointer they get.
void ClassBoard::resetActorsPreviewFrame()
{
    if (mActorsPreviewFrame) {
        mActorsPreviewFrame->reset();
    }
}

PreviewVideoHolder *ClassBoard::addSeatStream(User *user, QObject *source, int sourceType, StreamType streamType)
{
    return mActorsPreviewFrame ? mActorsPreviewFrame->addStream(user, source, sourceType, streamType) : nullptr;
}

void ClassBoard::removeSeatStream(const QString &userId, StreamType streamType)
{
    if (mActorsPreviewFrame) {
        mActorsPreviewFrame->removeStream(userId, streamType);
    }
}

void ClassBoard::removeSeatHolder(PreviewVideoHolder *seat)
{
    // A null seat is ignored too, so the result of findSeat() can be passed on without a check.
    if (mActorsPreviewFrame && seat) {
        mActorsPreviewFrame->removeVideoHolder(seat);
    }
}

PreviewVideoHolder *ClassBoard::findSeat(const QString &userId, StreamType streamType) const
{
    return mActorsPreviewFrame ? mActorsPreviewFrame->findVideoHolder(userId, streamType) : nullptr;
}

VideoHolder *ClassBoard::findFloatVideoHolder(const QString &userId, StreamType streamType) const
{
    return mActorsPreviewFrame ? mActorsPreviewFrame->findFloatVideoHolder(userId, streamType) : nullptr;
}

void ClassBoard::notifyPreviewToPrimary(PreviewVideoHolder *seat)
{
    if (mActorsPreviewFrame) {
        mActorsPreviewFrame->onPreviewToPrimary(seat);
    }
}

void ClassBoard::notifyPreviewFromPrimary(PreviewVideoHolder *seat)
{
    if (mActorsPreviewFrame) {
        mActorsPreviewFrame->onPreviewFromPrimary(seat);
    }
}

void ClassBoard::showShareScreenOnTeacher()
{
    // Needs the current class for the teacher's name. The hiding counterpart needs no name and
    // therefore still works once the class is gone.
    if (mActorsPreviewFrame && mCurrentClass) {
        mActorsPreviewFrame->showShareScreenOnTeacher(mCurrentClass->teacherName());
    }
}

void ClassBoard::hideShareScreenOnTeacher()
{
    if (mActorsPreviewFrame) {
        mActorsPreviewFrame->hideShareScreenOnTeacher();
    }
}
