#include "classboard/classboard.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "app/mainwindow.h"
#include "classboard/classboardheaderbar.h"
#include "classboard/classcontroller.h"
#include "classroom/classboardactionframe.h"
#include "classboard/user.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/primaryviewcontrolbar.h"
#include "preview/videoholder.h"
#include "recording/recordadapter.h"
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
// PlayerEntry

PlayerEntry::PlayerEntry(const QString &roomId, User *user, const QString &streamUrl, PlayerAdapter *player,
                         StreamType streamType, StreamPlayMode playMode)
    : m_roomId(roomId)
    , m_user(user)
    , m_streamUrl(streamUrl)
    , m_player(player)
    , m_streamType(streamType)
    , m_playMode(playMode)
{
}

PlayerEntry::~PlayerEntry()
{
    deletePlayer();
}

User *PlayerEntry::user() const
{
    return m_user.data();
}

QString PlayerEntry::userId() const
{
    return m_user ? m_user->id() : QString();
}

PlayerAdapter *PlayerEntry::player() const
{
    return m_player.data();
}

void PlayerEntry::deletePlayer()
{
    if (m_player) {
        // A player may be the sender of the signal being handled.
        m_player->stopStream();
        m_player->deleteLater();
        m_player = nullptr;
    }
}

// ---------------------------------------------------------------------------
// ClassBoard: construction and set-up

ClassBoard::ClassBoard(QWidget *parent)
    : QFrame(parent)
{
    mCoreVideoHolder = new VideoHolder(this);
    mCoreVideoHolder->setPrimary(true);
    if (MainWindow *window = MainWindow::instance()) {
        connect(window, &MainWindow::signal_windowMoved, this, &ClassBoard::windowMoved);
        connect(window, &MainWindow::signal_windowStateChanged, this, &ClassBoard::windowStateChanged);
    }
    if (ClientContext *context = ClientContext::instance()) {
        mLastPlaybackChannelUrl = context->localData(QStringLiteral("lastPlaybackChannelUrl"));
        mClassController = context->classController();
    }
}

ClassBoard::~ClassBoard()
{
    mDestroying = true;
    for (CaptureAdapter *capture : {mCameraCapture.data(), mScreenCapture.data()}) {
        if (capture) {
            capture->release();
            delete capture;
        }
    }
    delete mCoreVideoHolder;
    mCoreVideoHolder = nullptr;
    qDeleteAll(mPlayerEntries);
    mPlayerEntries.clear();
}

void ClassBoard::setup()
{
    if (mSetupDone) {
        return;
    }
    qInfo() << "ClassBoard::setup";
    mContentFrame = setupContentFrame();
    mBoardLayout = new QHBoxLayout(this);
    mBoardLayout->setContentsMargins(0, 0, 0, 0);
    mBoardLayout->setSpacing(0);
    mBoardLayout->addWidget(mContentFrame);
    maskContentFrame(QStringLiteral("welcomeToClassRoom"), true);
    mSetupDone = true;
}

QFrame *ClassBoard::setupContentFrame()
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("contentFrame"));
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    frame->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 2);"));
    mContentFrame = frame;
    mCoreVideoFrame = static_cast<MainWindowPreviewFrame *>(setupCoreVideoFrame());
    mSliderFrame = static_cast<MainWindowPreviewFrame *>(setupSlideFrame());
    mContentRowLayout = new QHBoxLayout;
    mContentRowLayout->setContentsMargins(0, 0, 0, 0);
    mContentRowLayout->setSpacing(0);
    mContentRowLayout->addWidget(mSliderFrame);
    mContentLayout = new QVBoxLayout(frame);
    mContentLayout->setContentsMargins(0, 0, 0, 0);
    mContentLayout->setSpacing(0);
    mContentLayout->addLayout(mContentRowLayout);
    mContentLayout->addStretch(1);
    mCoreVideoFrame->setParent(frame);
    mContentMode = 1;
    return frame;
}

PreviewFrame *ClassBoard::setupCoreVideoFrame()
{
    auto *frame = new MainWindowPreviewFrame;
    frame->setObjectName(QStringLiteral("coreVideoFrame"));
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return frame;
}

PreviewFrame *ClassBoard::setupSlideFrame()
{
    auto *frame = new MainWindowPreviewFrame;
    mSlideWidth = UiResourceManager::instance()->getDimen(QStringLiteral("coreSlideFrameWidth"), 680);
    mSlideHeight = int(mSlideWidth * 0.75);
    frame->setObjectName(QStringLiteral("sliderFrame"));
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frame->setFixedSize(mSlideWidth, mSlideHeight);
    frame->hide();
    return frame;
}

void ClassBoard::setHeaderBar(ClassBoardHeaderBar *bar)
{
    mHeaderBar = bar;
    mActionFrame = bar ? bar->actionFrame() : nullptr;
    if (mActionFrame) {
        connect(mActionFrame, &ClassBoardActionFrame::signal_help, this, &ClassBoard::help, Qt::QueuedConnection);
        connect(mActionFrame, &ClassBoardActionFrame::signal_checkDevices, this, &ClassBoard::checkDevices);
        connect(mActionFrame, &ClassBoardActionFrame::signal_voiceWatchStatus, this, &ClassBoard::voiceWatch);
    }
}

void ClassBoard::setActorsPreviewFrame(ActorsPreviewFrame *, bool insertIntoBoard)
{
    qInfo() << "ClassBoard::setActorsPreviewFrame" << insertIntoBoard;
}

void ClassBoard::setExploreFrame(QWidget *frame, QWidget *companion)
{
    if (frame && frame != companion) {
        addSideFrame(frame);
    }
    mExploreFrame = frame;
    mExploreCompanion = companion;
}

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

void ClassBoard::setContentVisible(bool visible)
{
    if (mContentFrame) {
        mContentFrame->setVisible(visible);
    }
}

// ---------------------------------------------------------------------------
// Accessors

WhiteBoardPanel *ClassBoard::whiteBoardPanel() const
{
    // The panel comes with the whiteboard; none is made before it.
    return nullptr;
}

ActorsPreviewFrame *ClassBoard::actorsPreviewFrame() const
{
    // Kept once the seat strip can be taken.
    return nullptr;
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

bool ClassBoard::hasCoreVideo() const
{
    return mCoreVideoHolder && mCoreVideoHolder->source() &&
           mCoreVideoHolder->sourceType() == VideoHolder::PlayerSource;
}

bool ClassBoard::isCoreVideoUser(const QString &userId) const
{
    return mCoreVideoHolder && !userId.isEmpty() && mCoreVideoHolder->userId() == userId;
}

PlayerEntry *ClassBoard::playerEntry(const QString &streamUrl) const
{
    for (PlayerEntry *entry : mPlayerEntries) {
        if (entry->streamUrl() == streamUrl) {
            return entry;
        }
    }
    return nullptr;
}

CaptureAdapter *ClassBoard::cameraCapture() const
{
    return mCameraCapture.data();
}

CaptureAdapter *ClassBoard::screenCapture() const
{
    return mScreenCapture.data();
}

PreviewVideoHolder *ClassBoard::ownCameraSeat() const
{
    return mOwnCameraSeat.data();
}

void ClassBoard::setCoreVideoSize(int width, int height)
{
    mCoreVideoWidth = width;
    mCoreVideoHeight = height;
}

PreviewFrame *ClassBoard::coreVideoFrameForUser(const QString &userId)
{
    if (mCoreVideoFrame && mCoreVideoFrame->isVisible() && isCoreVideoUser(userId)) {
        return mCoreVideoFrame;
    }
    return nullptr;
}

bool ClassBoard::eventFilter(QObject *watched, QEvent *event)
{
    return QFrame::eventFilter(watched, event);
}

void ClassBoard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
}

bool ClassBoard::stillHasClass(const QPointer<ClassBoard> &self, const ClassEntry *before) const
{
    return self && self->mCurrentClass.data() == before;
}

// ---------------------------------------------------------------------------
// Operations whose bodies come with their own behaviour: each logs its
// first line until then.

#define CLASSBOARD_LOG(name) qInfo() << "ClassBoard::" name
void ClassBoard::reset() { CLASSBOARD_LOG("reset"); }
void ClassBoard::showFullscreen() { CLASSBOARD_LOG("showFullscreen"); }
void ClassBoard::showNormal() { CLASSBOARD_LOG("showNormal"); }
void ClassBoard::unshareScreen() {}
PreviewVideoHolder *ClassBoard::showFloatPreview(User *, QObject *, int, StreamType) { CLASSBOARD_LOG("showFloatPreview"); return nullptr; }
void ClassBoard::hideFloatPreview() { CLASSBOARD_LOG("hideFloatPreview"); }
void ClassBoard::placeFloatPreview() {}
void ClassBoard::adjustCaptures() { CLASSBOARD_LOG("adjustCaptures"); }
void ClassBoard::adjustCameraCapture() { CLASSBOARD_LOG("adjustCameraCapture"); }
void ClassBoard::adjustScreenCapture() { CLASSBOARD_LOG("adjustScreenCapture"); }
bool ClassBoard::isScreenCaptureNeeded() { return false; }
bool ClassBoard::isScreenPublishNeeded() { return false; }
void ClassBoard::flipContentToVideo() { CLASSBOARD_LOG("flipContentToVideo"); mContentMode = 1; }
void ClassBoard::flipContentToSlide() { CLASSBOARD_LOG("flipContentToSlide"); mContentMode = 2; }
void ClassBoard::setCurrentClass(const ClassEntry *entry) { CLASSBOARD_LOG("setCurrentClass"); mCurrentClass = entry; }
void ClassBoard::enterClassRoom() { CLASSBOARD_LOG("enterClassRoom"); }
void ClassBoard::startRecord() { CLASSBOARD_LOG("startRecord"); }
void ClassBoard::maskContentFrame(const QString &key, bool) { CLASSBOARD_LOG("maskContentFrame:") << key; mMaskKey = key; }
void ClassBoard::unmaskContentFrame() { CLASSBOARD_LOG("unmaskContentFrame"); mMaskKey.clear(); }
void ClassBoard::showWaitingMask(const QString &key) { CLASSBOARD_LOG("showWaitingMask:") << key; }
void ClassBoard::reAdjustFloatingFrames() { CLASSBOARD_LOG("reAdjustFloatingFrames"); }
void ClassBoard::loadReplayVideo(const QStringList &) { CLASSBOARD_LOG("loadReplayVideo"); }
void ClassBoard::changeStreamSdk(const QString &service) { CLASSBOARD_LOG("changeStreamSdk:") << service; }
void ClassBoard::requestChangeStreamSdk(const QString &, bool) {}
void ClassBoard::closeToolDialogs() { CLASSBOARD_LOG("closeToolDialogs"); }

void ClassBoard::joinClassRoom(const QString &roomId) { CLASSBOARD_LOG("joinClassRoom:") << roomId; }
void ClassBoard::exitClassRoom(eLeaveFrom leaveMode)
{
    CLASSBOARD_LOG("exitClassRoom:") << int(leaveMode);
    if (mLeaveMode != NotLeaving) {
        qInfo() << "-- is exiting classroom";
        return;
    }
    mLeaveMode = leaveMode;
    setEnabled(false);
    if (mClassController) {
        mClassController->setRoomState(ClassController::Leaving);
    }
    const ClientContext *context = ClientContext::instance();
    emit signal_leave(context ? context->currentClass() : nullptr, leaveMode);
}
void ClassBoard::showDeviceTestDialog(bool inClassRoomTest) { CLASSBOARD_LOG("showDeviceTestDialog") << inClassRoomTest; }
void ClassBoard::help() { CLASSBOARD_LOG("help"); }
void ClassBoard::exceptToCapture(int code, const QString &message) { CLASSBOARD_LOG("exceptToCapture:") << code << message; }
void ClassBoard::onScreenCaptureError(int code, const QString &message) { CLASSBOARD_LOG("onScreenCaptureError:") << code << message; }
void ClassBoard::changePreviewToCoreVideo(const PreviewVideoHolder *) { CLASSBOARD_LOG("changePreviewToCoreVideo"); }
void ClassBoard::changeCoreVideoToPreview(PreviewVideoHolder *) { CLASSBOARD_LOG("changeCoreVideoToPreview"); }
void ClassBoard::joinStreamRoom() { CLASSBOARD_LOG("joinStreamRoom"); }
void ClassBoard::enteredStreamRoom(const QString &roomId) { CLASSBOARD_LOG("enteredStreamRoom:") << roomId; }
void ClassBoard::streamAdded(const QString &message) { CLASSBOARD_LOG("streamAdded: ") << message; }
void ClassBoard::streamResumed(const QString &message) { CLASSBOARD_LOG("streamResumed: ") << message; }
void ClassBoard::streamRemoved(const QString &message) { CLASSBOARD_LOG("streamRemoved:") << message; }
void ClassBoard::streamChanged(const QString &message) { CLASSBOARD_LOG("streamChanged: ") << message; }
void ClassBoard::postStreamAdded(PlayerEntry *) { CLASSBOARD_LOG("postStreamAdded:"); }
void ClassBoard::postStreamRemoved(PlayerEntry *) { CLASSBOARD_LOG("postStreamRemoved:"); }
void ClassBoard::postStreamChanged(PlayerEntry *) { CLASSBOARD_LOG("postStreamChanged:"); }
bool ClassBoard::changeCaptureByStream(const QString &, StreamPlayMode) { return false; }
void ClassBoard::onStreamFatalError() { CLASSBOARD_LOG("onStreamFatalError"); }
User *ClassBoard::userJoined(const QString &) { CLASSBOARD_LOG("userJoined"); return nullptr; }
QString ClassBoard::userLeft(const QString &userId) { CLASSBOARD_LOG("userLeft:") << userId; return userId; }
User *ClassBoard::userJoinedAck(const QString &) { CLASSBOARD_LOG("userJoinedAck"); return nullptr; }
void ClassBoard::updateUserState(const UserState *) {}
void ClassBoard::doRemoveStream(const QString &url) { CLASSBOARD_LOG("doRemoveStream:") << url; }
void ClassBoard::doAddStream(const QString &, const QString &, const QString &, const QString &, const QString &streamUrl, StreamType, StreamPlayMode, const QString &) { CLASSBOARD_LOG("doAddStream:") << streamUrl; }
void ClassBoard::doChangeStream(const QString &streamUrl, StreamType, StreamPlayMode) { CLASSBOARD_LOG("doChangeStream:") << streamUrl; }
void ClassBoard::onEndStreamSession() { CLASSBOARD_LOG("onEndStreamSession"); }
void ClassBoard::refreshClassroom() { CLASSBOARD_LOG("refreshClassroom"); }
void ClassBoard::onInputDeviceChanged() { CLASSBOARD_LOG("onInputDeviceChanged"); }
void ClassBoard::onSpeakerDeviceChanged() { CLASSBOARD_LOG("onSpeakerDeviceChanged"); }
void ClassBoard::streamContextInitialized() { CLASSBOARD_LOG("streamContextInitialized"); }
void ClassBoard::prevExitClassRoom() { CLASSBOARD_LOG("prevExitClassRoom"); }
void ClassBoard::postExitClassRoom() { CLASSBOARD_LOG("postExitClassRoom"); }
void ClassBoard::checkClassRoomStatus() { CLASSBOARD_LOG("checkClassRoomStatus"); }
void ClassBoard::classStatusUpdated(const ClassEntry *) { CLASSBOARD_LOG("classStatusUpdated"); }
void ClassBoard::resizeMaskFrame() {}
void ClassBoard::resizeReplayFrame() {}
void ClassBoard::resizeSlideFrame() {}
void ClassBoard::streamQualityChanged(StreamQuality quality) { CLASSBOARD_LOG("streamQualityChanged:") << quality; }
void ClassBoard::onStreamDeviceStateChanged(StreamDeviceType type, const QString &id, StreamDeviceWorkingState state) { CLASSBOARD_LOG("onStreamDeviceStateChanged:") << type << id << state; }
void ClassBoard::onStreamDeviceStatusChanged(const QString &userId, StreamType type, StreamDeviceStatus status) { CLASSBOARD_LOG("onStreamDeviceStatusChanged:") << userId << type << status; }
void ClassBoard::doubleClickedPreview(const PreviewFrame *) {}
void ClassBoard::windowStateChanged(Qt::WindowStates) {}
void ClassBoard::requestStreamGeometry(const QString &, StreamType, const QString &, const QString &) {}
void ClassBoard::switchScribbleMode(bool on) { CLASSBOARD_LOG("switchScribbleMode:") << on; }
void ClassBoard::onDesktopRecordFailed(int code, const QString &msg) { CLASSBOARD_LOG("onDesktopRecordFailed:") << code << msg; }
void ClassBoard::onDocAreaRecordFailed(int code, const QString &msg) { CLASSBOARD_LOG("onDocAreaRecordFailed:") << code << msg; }
void ClassBoard::onSystemSuspend() { CLASSBOARD_LOG("onSystemSuspend"); }
void ClassBoard::onSystemResumed() { CLASSBOARD_LOG("onSystemResumed"); }
void ClassBoard::onDisplayChanged(int width, int height) { CLASSBOARD_LOG("onDisplayChanged:") << width << height; }
void ClassBoard::restoreChildWindow() {}
void ClassBoard::slot_saveBlackBoard() {}
void ClassBoard::contentFrameResized() {}
void ClassBoard::classStarted(const ClassEntry *) { CLASSBOARD_LOG("classStarted"); }
void ClassBoard::classEnd(const ClassEntry *) { CLASSBOARD_LOG("classEnd"); }
void ClassBoard::classToLeave(const ClassEntry *entry, eLeaveFrom leaveMode)
{
    CLASSBOARD_LOG("classToLeave:") << int(leaveMode);
    const ClientContext *context = ClientContext::instance();
    if (entry && context && entry == context->currentClass()) {
        exitClassRoom(leaveMode);
    }
}

void ClassBoard::reportExperienceLessonDuration() {}
void ClassBoard::reportStudentRewardNum() { CLASSBOARD_LOG("reportStudentRewardNum"); }
void ClassBoard::testDevices() { CLASSBOARD_LOG("testDevices"); }
void ClassBoard::checkDevices() { CLASSBOARD_LOG("checkDevices"); }
void ClassBoard::reportImplicitDeviceTestResults() { CLASSBOARD_LOG("reportImplicitDeviceTestResults"); }
void ClassBoard::voiceWatch(bool on) { CLASSBOARD_LOG("voiceWatch:") << on; }
void ClassBoard::voiceWatchWithControl(bool on, bool control) { CLASSBOARD_LOG("voiceWatchWithControl:") << on << control; }
void ClassBoard::windowMoved() {}
void ClassBoard::toggleFullScreen() { CLASSBOARD_LOG("toggleFullScreen"); }
void ClassBoard::resizeClassEndTipsFrame() {}
void ClassBoard::resizeScribbleFrame() {}
void ClassBoard::resizeCoreVideoFrame() {}
void ClassBoard::reAdjustToastTips() {}
void ClassBoard::reAdjustFloatPreviewFrame() {}
void ClassBoard::noReplayVideo(const ClassEntry *) { CLASSBOARD_LOG("noReplayVideo"); }
void ClassBoard::replayVideoReady() { CLASSBOARD_LOG("replayVideoReady"); }
void ClassBoard::onReplayLoaded(const QString &id) { CLASSBOARD_LOG("onReplayLoaded:") << id; }
void ClassBoard::replayVideoFailedFromServerVideo(const QString &id) { CLASSBOARD_LOG("replayVideoFailedFromServerVideo:") << id; }
void ClassBoard::replayVideoSuccessFromServerVideo(const QString &id, const QString &) { CLASSBOARD_LOG("replayVideoSuccessFromServerVideo:") << id; }
void ClassBoard::onReplayVideoExpired() { CLASSBOARD_LOG("onReplayVideoExpired"); }
void ClassBoard::popAssessmentDialog() { CLASSBOARD_LOG("popAssessmentDialog"); }
void ClassBoard::popCallHelpDialog() { CLASSBOARD_LOG("popCallHelpDialog"); }
void ClassBoard::onAudioMuted(bool muted) { CLASSBOARD_LOG("onAudioMuted:") << muted; }
void ClassBoard::onVideoMuted(bool muted) { CLASSBOARD_LOG("onVideoMuted:") << muted; }
void ClassBoard::onCaptureVolumeIndication(int) {}
void ClassBoard::playClassRewards(const QHash<QString, int> &, const QList<QString> &, int number) { CLASSBOARD_LOG("playClassRewards:") << number; }
void ClassBoard::getStudentRewardListId() {}
void ClassBoard::getRewardNumberList() {}
void ClassBoard::onAvLogInTimeout(eJoinStateResult result) { CLASSBOARD_LOG("onAvLogInTimeout:") << int(result); }
void ClassBoard::playbackChannelChanged(const QString &url) { CLASSBOARD_LOG("playbackChannelChanged:") << url; }
void ClassBoard::onStreamServiceChanged(const QString &fore, const QString &next) { CLASSBOARD_LOG("onStreamServiceChanged:") << fore << next; }
void ClassBoard::onStreamServiceSync(const QString &service, const QString &from) { CLASSBOARD_LOG("onStreamServiceSync:") << service << from; }
void ClassBoard::onChangeStreamSdk(const QString &service, const QString &from) { CLASSBOARD_LOG("onChangeStreamSdk:") << service << from; }
void ClassBoard::onChangeStreamSdkAPISuccessed(const QString &service) { CLASSBOARD_LOG("onChangeStreamSdkAPISuccessed:") << service; }
void ClassBoard::onChangeStreamSdkAPIFailed(int code, const QString &msg) { CLASSBOARD_LOG("onChangeStreamSdkAPIFailed:") << code << msg; }
void ClassBoard::doChangeStreamSdk(const QString &service, const QString &from, bool force) { CLASSBOARD_LOG("doChangeStreamSdk:") << service << from << force; }
void ClassBoard::onMicrophoneMuteChanged(bool muted) { CLASSBOARD_LOG("onMicrophoneMuteChanged:") << muted; }
void ClassBoard::onSpeakerMuteChanged(bool muted) { CLASSBOARD_LOG("onSpeakerMuteChanged:") << muted; }
void ClassBoard::onAppAudioMuteChanged(bool muted) { CLASSBOARD_LOG("onAppAudioMuteChanged:") << muted; }
void ClassBoard::startPerformanceMonitor() {}
void ClassBoard::endPerformanceMonitor() {}
void ClassBoard::cpuHighHint(int usage) { CLASSBOARD_LOG("cpuHighHint:") << usage; }
void ClassBoard::memoryHighHint(int usage) { CLASSBOARD_LOG("memoryHighHint:") << usage; }
void ClassBoard::networkQualityHint(NetworkQuality quality) { CLASSBOARD_LOG("networkQualityHint:") << quality; }
void ClassBoard::onPullStaticStrokesBegin() { CLASSBOARD_LOG("onPullStaticStrokesBegin"); }
void ClassBoard::onPullStaticStrokesEnd() { CLASSBOARD_LOG("onPullStaticStrokesEnd"); }
void ClassBoard::onScribbleDisconnect() { CLASSBOARD_LOG("onScribbleDisconnect"); }
void ClassBoard::onScribbleReconnect() { CLASSBOARD_LOG("onScribbleReconnect"); }
void ClassBoard::slot_onScribbleEnterRoom(int result) { CLASSBOARD_LOG("slot_onScribbleEnterRoom:") << result; }
void ClassBoard::onNetworkStateChanged(bool connected) { CLASSBOARD_LOG("onNetworkStateChanged:") << connected; }
void ClassBoard::startExperienceLessonAutoEndClassTimer() {}
void ClassBoard::addScreenSharePlayer(PlayerEntry *) { CLASSBOARD_LOG("addScreenSharePlayer"); }
void ClassBoard::onOpenLocalMedia() { CLASSBOARD_LOG("onOpenLocalMedia"); }
void ClassBoard::onRemoteDeviceCheckClosed(const QString &userId) { CLASSBOARD_LOG("onRemoteDeviceCheckClosed:") << userId; }
void ClassBoard::onRemoteDeviceCheckRequest(const QString &userId, const QString &type) { CLASSBOARD_LOG("onRemoteDeviceCheckRequest:") << userId << type; }
void ClassBoard::onRecievedDiceCmd(const QString &command, const QString &) { CLASSBOARD_LOG("onRecievedDiceCmd:") << command; }
void ClassBoard::slot_takeSnapShoot() { CLASSBOARD_LOG("slot_takeSnapShoot"); }
void ClassBoard::slot_scanUpload(const QString &provider) { CLASSBOARD_LOG("slot_scanUpload:") << provider; }

void ClassBoard::handleReady() {}
void ClassBoard::connectClassSignals() {}
void ClassBoard::disconnectClassSignals() {}
void ClassBoard::stopCaptures() {}
void ClassBoard::deletePlayerEntries()
{
    qDeleteAll(mPlayerEntries);
    mPlayerEntries.clear();
}
void ClassBoard::layoutContent() {}
