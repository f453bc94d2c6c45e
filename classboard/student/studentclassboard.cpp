#include "classboard/student/studentclassboard.h"

#include "classboard/commands/classboardcommandreader.h"
#include "docs/model/slideadapter.h"
#include "preview/handsuphandler.h"
#include "report/speakingtimehandler.h"
#include "stream/streamtalkermonitor.h"
#include "tools/responder/studentrespondercontroller.h"
#include "widgets/animationbutton.h"
#include "widgets/confirmdialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QtDebug>

struct StudentClassBoard::Private
{
};

StudentClassBoard::StudentClassBoard(QWidget *parent) : ClassBoard(parent), d(std::make_unique<Private>())
{
    setAttribute(Qt::WA_ShowWithoutActivating);
}

StudentClassBoard::~StudentClassBoard()
{
    mDestroying = true;
    if (mPromptTimerId)
        killTimer(mPromptTimerId);
}

void StudentClassBoard::setup() { ClassBoard::setup(); }

void StudentClassBoard::reset()
{
    ClassBoard::reset();
    mTeacherId.clear();
    mWorkingWidth = mWorkingHeight = 0;
}

void StudentClassBoard::setExploreFrame(QWidget *frame, QWidget *companion) { ClassBoard::setExploreFrame(frame, companion); }
void StudentClassBoard::showFullscreen() { ClassBoard::showFullscreen(); }
QFrame *StudentClassBoard::setupContentFrame() { return ClassBoard::setupContentFrame(); }
void StudentClassBoard::flipContentToVideo() { ClassBoard::flipContentToVideo(); }
void StudentClassBoard::flipContentToSlide() { ClassBoard::flipContentToSlide(); }
void StudentClassBoard::restoreContent() { qInfo() << "StudentClassBoard::restoreContent"; }
void StudentClassBoard::enterClassRoom() { ClassBoard::enterClassRoom(); }
void StudentClassBoard::maskContentFrame(const QString &key, bool showClassInfo) { ClassBoard::maskContentFrame(key, showClassInfo); }
void StudentClassBoard::unmaskContentFrame() { ClassBoard::unmaskContentFrame(); }
void StudentClassBoard::loadReplayVideo(const QStringList &urls) { ClassBoard::loadReplayVideo(urls); }
QObject *StudentClassBoard::currentDocumentWidget() { return mAttachedAdapter.data(); }
void StudentClassBoard::closeToolDialogs() { ClassBoard::closeToolDialogs(); }

SlideAdapter *StudentClassBoard::attachedAdapter() const { return mAttachedAdapter.data(); }
SlideAdapter *StudentClassBoard::document(const QString &docId) const { return mDocuments.value(docId).data(); }
QStringList StudentClassBoard::documentIds() const { return mDocuments.keys(); }
AnimationButton *StudentClassBoard::handsUpButton() const { return mHandsUpButton.data(); }
QLabel *StudentClassBoard::handsUpTipLabel() const { return mHandsUpTipLabel.data(); }
QPushButton *StudentClassBoard::chatButton() const { return mChatButton.data(); }
QLabel *StudentClassBoard::unreadMessageLabel() const { return mUnreadLabel.data(); }
QPushButton *StudentClassBoard::saveBlackboardButton() const { return mSaveBlackboardButton.data(); }
ConfirmDialog *StudentClassBoard::streamTalkPrompt() const { return mStreamTalkPrompt.data(); }
ConfirmDialog *StudentClassBoard::signInDialog() const { return mSignInDialog.data(); }
StudentResponderController *StudentClassBoard::responderController() const { return mResponderController.data(); }
QFrame *StudentClassBoard::largeClassVideoFrame() const { return mLargeClassVideoFrame.data(); }
QLabel *StudentClassBoard::teacherNameLabel() const { return mTeacherNameLabel.data(); }

int StudentClassBoard::streamTalkPromptSeconds() { return 10; }

QString StudentClassBoard::onlineTestDialogUrl(const QString &url, const QString &, const QString &, const QString &,
                                               const QString &, const QString &, const QString &)
{
    return url;
}

QString StudentClassBoard::onlineTestPopupUrl(const QString &url, const QString &) { return url; }

QRect StudentClassBoard::largeClassVideoRect(const QSize &) { return QRect(); }

void StudentClassBoard::onSetScribbleColor(QRgb) {}
void StudentClassBoard::onSetSlideVisible(bool) {}
void StudentClassBoard::onRecivedOnlineDocCmd(const QString &, const QString &) {}
void StudentClassBoard::onRecievedTimerCmd(const QString &, const QString &) {}
void StudentClassBoard::onRecievedResponderCmd(const QString &, const QString &) {}
void StudentClassBoard::onSlideMouseMove(int, QPoint, QSize) {}
void StudentClassBoard::onLineDocumentMouseEvent(int, int, int, int, int, const QString &, const QString &, bool) {}
void StudentClassBoard::onOnlineTestStarted(int, const QString &, const QString &) {}
void StudentClassBoard::onOnlineTestStoped(int, const QString &) {}
void StudentClassBoard::onOnlineTestCloseDialog(int, const QString &) {}

void StudentClassBoard::updateWorkingspace(int width, int height)
{
    mWorkingWidth = width;
    mWorkingHeight = height;
    QTimer::singleShot(1, this, &ClassBoard::resizeSlideFrame);
}

void StudentClassBoard::handsUpBtnPress() {}
void StudentClassBoard::handsUpBtnRelease() {}
void StudentClassBoard::onHandsUpReleaseTimeout() {}
void StudentClassBoard::slot_studentChatBtnPressed() {}
void StudentClassBoard::slot_unreadMsgChanged(int) {}
void StudentClassBoard::slot_studentSaveBlackboardBtnPressed() {}
void StudentClassBoard::userAuthorizedStream(const QString &, StreamType, bool) {}
void StudentClassBoard::onUserStreamAuthorizedFromStreamSession(const QString &, StreamType, bool) {}
void StudentClassBoard::onControlUserStream(const QString &, StreamType) {}
void StudentClassBoard::onHandsUpUpdated(bool) {}
void StudentClassBoard::showTeacherOutofClassRoomMask() {}
void StudentClassBoard::onNetSessionResumed() {}
void StudentClassBoard::onChangeStreamCDN(const QString &, const QString &) {}
void StudentClassBoard::onLargeClassPlayError(int) {}
void StudentClassBoard::onLargeClassPlayStatus(int, int) {}
void StudentClassBoard::onFirstVideoFrameDecoded(const QString &) {}
void StudentClassBoard::onStreamTalkerPingTimeout(const QString &) {}
void StudentClassBoard::onTeacherOffline() {}
void StudentClassBoard::onTeacherOnline() {}
void StudentClassBoard::slot_onTeacherOffline() {}
void StudentClassBoard::onLargeClassStreamRepushed(const QString &) {}

void StudentClassBoard::onReceivedChangePreviewToFloat(const QString &actorId, StreamType streamType)
{
    qInfo() << "StudentClassBoard::onReceivedChangePreviewToFloat:" << actorId << streamType;
}

void StudentClassBoard::onReceivedFloatPreviewGeometryChanged(const QString &actorId, StreamType streamType,
                                                              const QRect &geometry)
{
    qInfo() << "StudentClassBoard::onReceivedFloatPreviewGeometryChanged:" << actorId << streamType << geometry;
}

void StudentClassBoard::onReceivedChangeFloatToPreview(const QString &actorId, StreamType streamType)
{
    qInfo() << "StudentClassBoard::onReceivedChangeFloatToPreview:" << actorId << streamType;
}

bool StudentClassBoard::onOpenDoc(const QString &, int, const QString &, const QString &, const QStringList &) { return false; }
void StudentClassBoard::onRemoveDoc(const QString &) {}
void StudentClassBoard::onGotoDocPage(const QString &, int, int) {}
void StudentClassBoard::onScrollPage(const QString &, int, double) {}
void StudentClassBoard::onLargeClassSignIn(const QString &, const QString &) {}

void StudentClassBoard::changePreviewToCoreVideo(const PreviewVideoHolder *preview)
{
    if (preview)
        ClassBoard::changePreviewToCoreVideo(preview);
}
void StudentClassBoard::changeCoreVideoToPreview(PreviewVideoHolder *preview) { ClassBoard::changeCoreVideoToPreview(preview); }
void StudentClassBoard::streamAdded(const QString &message) { ClassBoard::streamAdded(message); }
void StudentClassBoard::streamResumed(const QString &message) { ClassBoard::streamResumed(message); }
void StudentClassBoard::streamRemoved(const QString &message) { ClassBoard::streamRemoved(message); }
void StudentClassBoard::postStreamAdded(PlayerEntry *entry) { ClassBoard::postStreamAdded(entry); }
User *StudentClassBoard::userJoined(const QString &json) { return ClassBoard::userJoined(json); }
QString StudentClassBoard::userLeft(const QString &userId) { return ClassBoard::userLeft(userId); }
User *StudentClassBoard::userJoinedAck(const QString &json) { return ClassBoard::userJoinedAck(json); }
void StudentClassBoard::streamContextInitialized() { ClassBoard::streamContextInitialized(); }
void StudentClassBoard::postExitClassRoom() { ClassBoard::postExitClassRoom(); }
void StudentClassBoard::classStatusUpdated(const ClassEntry *entry) { ClassBoard::classStatusUpdated(entry); }
void StudentClassBoard::onEnableStreamTalk(bool enabled) { qInfo() << "StudentClassBoard::onEnableStreamTalk:" << enabled; }
void StudentClassBoard::resizeMaskFrame() { ClassBoard::resizeMaskFrame(); }
void StudentClassBoard::resizeReplayFrame() { ClassBoard::resizeReplayFrame(); }
void StudentClassBoard::windowStateChanged(Qt::WindowStates state) { ClassBoard::windowStateChanged(state); }
void StudentClassBoard::switchScribbleMode(bool on) { ClassBoard::switchScribbleMode(on); }
void StudentClassBoard::onDesktopRecordFailed(int code, const QString &errorMsg) { ClassBoard::onDesktopRecordFailed(code, errorMsg); }
void StudentClassBoard::onDocAreaRecordFailed(int code, const QString &errorMsg) { ClassBoard::onDocAreaRecordFailed(code, errorMsg); }
void StudentClassBoard::restoreChildWindow() { ClassBoard::restoreChildWindow(); }
void StudentClassBoard::slot_saveBlackBoard() { ClassBoard::slot_saveBlackBoard(); }
void StudentClassBoard::pendingStreamTalkTimeout(const QString &userId) { qInfo() << "StudentClassBoard::pendingStreamTalkTimeout:" << userId; }
void StudentClassBoard::contentFrameResized() { ClassBoard::contentFrameResized(); }
void StudentClassBoard::classStarted(const ClassEntry *entry) { ClassBoard::classStarted(entry); }
void StudentClassBoard::classEnd(const ClassEntry *entry) { ClassBoard::classEnd(entry); }

void StudentClassBoard::timerEvent(QTimerEvent *event) { ClassBoard::timerEvent(event); }
void StudentClassBoard::resizeEvent(QResizeEvent *event) { ClassBoard::resizeEvent(event); }
void StudentClassBoard::showWelcomeMask() {}
void StudentClassBoard::resizeExploreCompanion() {}
void StudentClassBoard::layoutLargeClass() {}
void StudentClassBoard::showLargeClassMask(const QString &) {}
bool StudentClassBoard::createDoc(const QString &, int, const QString &, const QString &, const QStringList &) { return false; }
void StudentClassBoard::attachAdatperToSlide(SlideAdapter *) {}
void StudentClassBoard::detachAdapterFromSlide(SlideAdapter *) {}
void StudentClassBoard::clearDocuments() {}
void StudentClassBoard::clearIsolatedWindowDocs() {}
void StudentClassBoard::handleDocSendMessageCommand(const ClassBoardCommand &) {}
void StudentClassBoard::handleTimerStartCommand(const ClassBoardCommand &, const QString &) {}
void StudentClassBoard::handleTimerPauseCommand(const ClassBoardCommand &, const QString &) {}
void StudentClassBoard::handleTimerContinueCommand(const ClassBoardCommand &, const QString &) {}
void StudentClassBoard::handleTimerCloseCommand(const ClassBoardCommand &, const QString &) {}
void StudentClassBoard::handleTimerSyncCommand(const ClassBoardCommand &, const QString &) {}
void StudentClassBoard::resetOwnState() {}
void StudentClassBoard::stopRunningOnlineTest() {}
void StudentClassBoard::refreshScribbleToolBar() {}
void StudentClassBoard::resetHandsUp() {}
int StudentClassBoard::waitStreamTalkPrompt() { return 3; }
void StudentClassBoard::runStreamTalkFlow(bool, bool) {}
void StudentClassBoard::applyStreamAuthorization(bool) {}
void StudentClassBoard::startStreamTalkerPingAcker() {}
void StudentClassBoard::stopLianMai(const QString &, const QString &) {}
void StudentClassBoard::setLianMaiLayout(bool) {}
void StudentClassBoard::closeStreamTalkPrompt() {}
void StudentClassBoard::closeLineChangeToasts() {}
bool StudentClassBoard::isLargeClassWithStreamTalk() const { return false; }
void StudentClassBoard::setupCommandReaders() {}
void StudentClassBoard::placeContentButtons() {}
void StudentClassBoard::openTimerDialog(int) {}
void StudentClassBoard::runSignIn() {}
