#pragma once

#include "classboard/classboard.h"
#include "classboard/teacher/cohosting.h"
#include "classboard/teacher/floatlayout.h"
#include "documents/bars/qypagecontrolbar.h"
#include "documents/model/docmanagerhost.h"
#include "documents/model/slideadapter.h"
#include "widgets/micpopups.h"
#include "tools/responder/respondercontroller.h"
#include "tools/startclass/startclasscenterview.h"
#include "preview/autolayoutview.h"
#include "widgets/confirmdialog.h"

#include <QMap>
#include <QPointer>
#include <QRect>

#include <memory>

class BlackboardCache;
class CourseWarePreviewFrame;
class DiceDialogManager;
class DocItem;
class MutiDocManager;
class QDataStream;
class QJsonObject;
class QPushButton;
class QTimerEvent;
class RecordStateReporter;
class StreamTalkerMonitor;
class TeacherCommandReader;
class TeacherTimerDialog;
struct OnlineMemberItem;

// The class board of the teacher: it starts and ends the class, opens
// documents and whiteboards through the process-wide document manager and
// tells the students of every page turn and scroll, keeps the strokes of the
// shown page in the local store, and announces which of its streams is the
// main one whenever the content area switches between document and video.
//
// The classroom page makes it and calls setHeaderBar, setup,
// setActorsPreviewFrame and joinClassRoom in that order; everything else
// follows signals. Steps that wait in a modal dialog re-check afterwards that
// the board and its class still exist (the class may be left meanwhile).
// GUI thread only.
class TeacherClassBoard : public ClassBoard, public DocManagerHost
{
    Q_OBJECT

public:
    using FloatingPreview = FloatLayout::Preview;

    explicit TeacherClassBoard(QWidget *parent = nullptr);
    ~TeacherClassBoard() override;

    // The amount last chosen in the reward-all pop-up (0 before any).
    void setRewardAllCount(int count) { m_rewardAllCount = count; }
    int rewardAllCount() const { return m_rewardAllCount; }

    // ClassBoard
    void setup() override;
    void reset() override;
    void setActorsPreviewFrame(ActorsPreviewFrame *frame, bool insertIntoBoard) override;
    // Also connects the bar's start-or-end request to startClass.
    void setHeaderBar(ClassBoardHeaderBar *bar) override;
    void showFullscreen() override;
    void unshareScreen() override;
    QFrame *setupContentFrame() override;
    PreviewFrame *setupSlideFrame() override;
    void adjustCaptures() override;
    void adjustScreenCapture() override;
    void flipContentToVideo() override;
    void flipContentToSlide() override;
    void restoreContent() override;
    void setCurrentClass(const ClassEntry *entry) override;
    void enterClassRoom() override;
    void startRecord() override;
    void reAdjustFloatingFrames() override;
    void requestChangeStreamSdk(const QString &streamServiceName, bool force) override;
    QObject *currentDocumentWidget() override;
    void closeToolDialogs() override;
    virtual void shareScreen();
    // The adapter of the current container's item; null without manager,
    // container or item.
    virtual SlideAdapter *currentCoursewareAdapter();

    // DocManagerHost: what the document manager reads and tells.
    QObject *hostObject() override { return this; }
    QWidget *sliderFrameWidget() override;
    QWidget *pageControlBarHost() override;
    ScrollBarFrame *scrollBarFrame() override;
    WhiteBoardPanel *whiteBoardPanel() override;
    ScribbleRoom *scribbleRoom() override;
    const ClassEntry *currentClass() override;
    void setActiveSlideAdapter(SlideAdapter *adapter, QyPageControlBar *pageBar) override;
    void onDocOpened(DocItem *item) override;

    // State read by the tools, frames and tests around the board.
    MutiDocManager *docManager() const { return m_docManager; }
    SlideAdapter *activeSlideAdapter() const;
    QyPageControlBar *activePageBar() const;
    QFrame *pageControlFrame() const { return m_pageControlFrame; }
    ScrollBarFrame *boardScrollBarFrame() const { return m_scrollBarFrame; }
    CourseWarePreviewFrame *coursewarePreviewFrame() const { return m_coursewarePreviewFrame; }
    QPushButton *openCoursewareStripButton() const { return m_openCoursewareStripButton; }
    StartClassCenterView *startClassView() const { return m_startClassView; }
    int whiteboardCount() const { return m_whiteboardCount; }
    int startHintToastId() const { return m_startHintToastId; }
    bool isRecordHintTimerRunning() const { return m_recordHintTimerId != -1; }
    bool isNetworkErrorPending() const { return m_pendingNetworkError; }
    bool isFlippingPreview() const { return m_flippingPreview; }
    int autoLayoutMode() const { return m_floatLayout.mode(); }
    const QMap<QString, StreamType> &coHostUsers() const { return m_coHosting->users(); }
    const QList<FloatingPreview> &floatingPreviews() const { return m_floatLayout.previews(); }
    int teacherCameraCloseCount() const { return m_teacherCameraCloseCount; }
    bool isTeacherOnStage() const { return m_teacherOnStage; }
    // The tick of the start hint; 2000 ms unless a test shortens it.
    void setStartHintInterval(int ms) { m_startHintIntervalMs = ms; }
    // How long recording network errors wait after entering; 30000 ms unless
    // a test shortens it.
    void setRecordHintInterval(int ms) { m_recordHintIntervalMs = ms; }

    // Received class-board commands and requests (the IM session).
    void onRecivedOnlineDocCmd(const QString &command, const QString &version);
    void onRecievedSyncStateRequest(const QString &request, const QString &version);
    void onRecievedResponderCmd(const QString &command, const QString &version);
    // Draws a pointer on the shown document; a replayed pointer is not sent
    // out again.
    void showDocumentCursor(int type, int x, int y, int w, int h, const QString &uid, const QString &name,
                            bool local);

    // The first 30 s in the class room: recording network errors wait for
    // their end and then show one toast. Stopping also forgets a waiting
    // error.
    void startRecordHintTimer();
    void stopRecordHintTimer();
    // Stream mixing of the large class.
    void startMixStreams();
    void updateMixStreams();
    void stopMixStreams();
    // The recording of the document area; with check only for the record
    // modes 2 and 3.
    void startDocRecord(bool check);

    // Co-hosting: authorisation of students' streams (type 0 revokes).
    void controlUserStream(const QString &userId, StreamType streamType);
    void authorizeUserStream(const QString &userId, StreamType streamType);
    void toggleUserStreamAuthorization(const QString &userId, StreamType streamType);
    bool shouldAuthorizeOnFocus(const QString &userId) const { return m_coHosting->authorizesOnFocus(userId); }
    void reauthorizeUserStreamForSmallClass(const QString &userId, StreamType streamType);
    void setUserOnStage(const QString &userId, bool onStage);
    void sendVideoPreviewModeMessage(int mode, const QString &targetUserId);
    void removeFloatingPreviewEntry(const QString &userId, StreamType streamType);
    void refreshAutoLayoutView();
    // The toast "outofAuthorizeStreamNum" with the class's limit of
    // authorised co-hosting streams.
    void tipOutOfAuthorizeStreamNum() override;

    // The class-start hint timer; also (re)connects the scribble saving.
    void startHintTimer();
    // Writes the shown page's strokes into the local store when it writes.
    void saveScribbleSerializedData();
    // Keys the local store by the class, stamps the join and restores the
    // whiteboard count; marks the recovery finished at once for a class that
    // is neither waiting nor ongoing.
    void prepareLessonRecovery();
    // Writes the strokes of the store's current page into the stream.
    void writeScribblePage(QDataStream &stream);
    // The current page's writing as "<cache folder>/images/<page>.png",
    // listed in "<cache folder>/images/data.txt".
    void saveBlackBoardToCache();

    // The blackboard cache's index (see BlackboardCache), which the
    // blackboard export reads through loadBlackboardIndexFromFile too.
    bool loadBlackboardIndexFromFile(const QString &path);
    bool saveBlackboardWringIndexToFile(const QString &path);
    bool addBlackboardCachedPage(const QString &indexPath, int page);
    const QList<int> &blackboardCachedPages() const;
    // The dice of the board; null until the dice button first opened it.
    DiceDialogManager *diceDialogManager() const;
    // "blackboard_writing/<lesson id>/<document id>/images" (see BlackboardCache).
    static QString blackboardCacheSubPath(const QString &lessonId, const QString &docId);
    // The item of the document manager's current container; null without
    // manager, container or item.
    DocItem *currentDocItem() const;
    // Whether the shown document's current page holds strokes.
    bool isCurrentPageHaveStroke();
    // Hides the floating audio and video documents and removes them from the
    // class.
    void closeIsolatedDocs();
    // The stream-type mask of the teacher's own content now in the core video
    // (6 in the large class).
    int announceSlideModeStreams();
    // Opens the current document again (after its view was taken away).
    void refreshDocuments();
    // "setSlideVisible" to the class, unless the board hosts a large class.
    void setSlideVisibleForClass(bool visible);
    void showStartClassCenterView();
    void placeLianPreview();
    void onLargeClassSignIn();
    void onCoursewarePreviewsLoaded();

    // Blackboard saving and the timer of the class.
    void restoreTimer();
    void syncTimerToUser(const QString &userId);
    void captureSharedScreen();
    QString chooseSaveFolder(const QString &docId, bool &ok);
    QString blackboardPdfPath(const QString &dir, bool withTime) const;
    void showSaveBlackBoardWritingRetryDlg();

signals:
    void signal_onlineTestOpened();
    void signal_onlineTestClosed();
    void signal_unShareScreen();
    void signal_revokeAuthorizeAllUsers();

public slots:
    // ClassBoard slots.
    void joinClassRoom(const QString &roomId) override;
    void showDeviceTestDialog(bool inClassRoomTest = true) override;
    void help() override;
    void onScreenCaptureError(int errorCode, const QString &message) override;
    void changeCoreVideoToPreview(PreviewVideoHolder *preview = nullptr) override;
    void enteredStreamRoom(const QString &roomId) override;
    void streamAdded(const QString &message) override;
    void streamRemoved(const QString &message) override;
    void postStreamAdded(PlayerEntry *entry) override;
    void postStreamRemoved(PlayerEntry *entry) override;
    void postStreamChanged(PlayerEntry *entry) override;
    User *userJoined(const QString &json) override;
    QString userLeft(const QString &userId) override;
    User *userJoinedAck(const QString &json) override;
    void onInputDeviceChanged() override;
    void onSpeakerDeviceChanged() override;
    void streamContextInitialized() override;
    void prevExitClassRoom() override;
    void postExitClassRoom() override;
    void classStatusUpdated(const ClassEntry *entry) override;
    void onEnableStreamTalk(bool enabled) override;
    void resizeReplayFrame() override;
    void resizeSlideFrame() override;
    void onStreamDeviceStatusChanged(const QString &userId, StreamType streamType, StreamDeviceStatus status) override;
    void doubleClickedPreview(const PreviewFrame *frame) override;
    void windowStateChanged(Qt::WindowStates state) override;
    void requestStreamGeometry(const QString &userId, StreamType streamType, const QString &streamUrl,
                               const QString &from = QString()) override;
    void onDesktopRecordFailed(int code, const QString &errorMsg) override;
    void onDocAreaRecordFailed(int code, const QString &errorMsg) override;
    void onDisplayChanged(int width, int height) override;
    void restoreChildWindow() override;
    void slot_saveBlackBoard() override;
    void pendingStreamTalkTimeout(const QString &userId) override;
    void contentFrameResized() override;
    void classStarted(const ClassEntry *entry) override;
    void classEnd(const ClassEntry *entry) override;

    // The header bar's start-or-end request.
    void startClass();
    // The actors frame asks to show a seat in the core video.
    void flipPreviewToPrimary(const PreviewVideoHolder *preview);
    void slot_TeacherCammeraToggle(bool bisOpen);
    void slot_micmuted(bool ismute, const QString &ID, QWidget *controlWidget);
    void onNetSessionResumed();

    // Documents and whiteboards.
    void openDoc(const QString &fileName, const QString &docName = QString(),
                 const QStringList &backupList = QStringList());
    void newWhiteBoard();
    void newDefaultWhiteBoard();
    void slot_docManagerOpenNewDoc();
    void slot_beforeChangeDocPage();
    void slidePageFlipped(const QString &docID, int pageindex, int stepIndex) override;
    void slidePageScrolled(const QString &docID, int pageindex, double rate) override;
    void onSlideMouseMove(int type, QPoint point, QSize rect) override;
    void onScribbleStatusChanged(bool on);
    // A web courseware page finished opening, well or not: drawing on.
    void webpptOpenedResult(bool result);

    // Class start and end reported later by the business service.
    void onStartClassFailed(const ClassEntry *entry, const QString &message);
    void onEndClassFailed(const ClassEntry *entry, const QString &message);
    void postClassStarted(const ClassEntry *entry);
    void postClassEnd(const ClassEntry *entry);

    // Streams, co-hosting and floating previews.
    void streamDeviceStatusUpdated(const QString &json);
    void onRejectStreamTalk(const QString &actorId, const QString &actorName, const QString &reason);
    void onStreamServiceChangeNotify(const QString &serviceName, const QString &fromActorId);
    void onVmCaptureAdapterNetworkError();
    void onVmCaptureAdapterNetworkResume();
    void onMixStreamResult(int resultCode, const QStringList &streamIds);
    void onTeacherKickOff(const QString &userId);
    void slotMemberEnterRoom(const OnlineMemberItem &item);
    void slotMemberOffline(const QString &userId, bool offline);
    void showLianPreview();
    void onLianPreviewGeometryChanged(const FloatPreviewFrame *frame, const QRect &rect);
    void slot_changePreviewToFloat(const QString &actorId, StreamType streamType);
    void slot_floatPreviewGeometryChanged(const QString &actorId, StreamType streamType, const QRect &geometry);
    void slot_changeFloatToPreview(const QString &actorId, StreamType streamType);
    void slot_AutoAdjustLayoutStatuChange(bool automatic);

    // Recording.
    void onRecordStarted(int recordMode);
    void onRecordStopped(int recordMode);
    void onRecordServerChanged(const QString &url);

    // Tools: responder, timer, dice, online test, rewards.
    void slot_onClickResponder();
    void slot_onClickTimer();
    void slot_onClickDice();
    void slot_timeToSyncTimerState();
    void openOnlineTest();
    void playClassReward(const QList<QString> &targetUserIds, int count);
    // The class-reward button: keeps the targets and the count and sends the
    // reward; an empty target list does nothing.
    void onClickClassRewardButton(const QList<QString> &targetUserIds, int count);
    void onSendClassRewardFailed(int code);

    // Screen sharing.
    void onShareScreen();
    void onSharedScreenUpdated(int x, int y, int width, int height);
    void onSharedScreenCancelled();
    void onSetAudioSpeakerCapture(bool capture, bool tootip = true);

    // Blackboard saving.
    void slot_saveAllBlackBoard();
    void slot_BlackboardwritingCommandDone(const QByteArray &data, bool isOK);
    void createBlackboardWritingCacheDir(const QString &fileName, const QString &docName);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The start and end confirmations and tips; each re-checks the board and
    // its class after the modal wait.
    void toggleClassStart(const ClassEntry *entry);
    void toggleClassEnd(const ClassEntry *entry);
    void popStartEndFailedTip(bool start, const QString &text);
    void popTipBox(const QString &text);
    // Runs a two-button confirmation over the board; false when cancelled or
    // when the board or its class is gone afterwards (*gone set then).
    bool confirm(const QString &titleKey, const QString &textKey, bool *gone);
    void takeStageUsersOffStage();
    void revokeAllCoHosts();
    void placePageControlFrame();
    void resetDocManager();
    void connectSetupSignals();
    bool isClassActive() const;
    // What the document recorder records: the slide frame while it shows,
    // else the core video frame.
    QWidget *docRecordArea() const;
    // While the document area is recorded, the recorder follows the area's
    // size, place and kind (slide or core video) as it changes.
    void followDocRecordArea(const QObject *watched, const QEvent *event);
    // With the message channel logged out the tools do not open: the toast
    // "memberlistoffline" only (true then).
    bool refuseToolWhileOffline();

    QPointer<SlideAdapter> m_activeSlideAdapter;
    QPointer<QyPageControlBar> m_activePageBar;
    MutiDocManager *m_docManager = nullptr;
    QFrame *m_pageControlFrame = nullptr;
    // The documents' views are laid out here, over the whole slide frame.
    QWidget *m_slideArea = nullptr;
    ScrollBarFrame *m_scrollBarFrame = nullptr;
    CourseWarePreviewFrame *m_coursewarePreviewFrame = nullptr;
    QPushButton *m_openCoursewareStripButton = nullptr;
    std::unique_ptr<CoHosting> m_coHosting;
    FloatLayout m_floatLayout;
    bool m_applyingMouseEvent = false;
    int m_startHintTimerId = 0;
    int m_startHintIntervalMs = 2000;
    int m_startHintToastId = -1;
    int m_whiteboardCount = 0;
    int m_teacherCameraCloseCount = 0;
    bool m_teacherOnStage = false;
    bool m_flippingPreview = false;
    QPointer<AutoLayoutView> m_autoLayoutView;
    QPointer<StartClassCenterView> m_startClassView;
    QPointer<MicMutePopupView> m_micMutePopup;
    int m_mixTimerId = 0;
    std::unique_ptr<RecordStateReporter> m_recordStateReporter;
    int m_recordHintTimerId = -1;
    int m_recordHintIntervalMs = 30000;
    bool m_pendingNetworkError = false;
    std::unique_ptr<BlackboardCache> m_blackboardCache;
    // Reads what the students send; it reaches the seats, the timer window
    // and the responder.
    std::unique_ptr<TeacherCommandReader> m_commandReader;
    friend class TeacherCommandReader;
    int m_savingToastId = -1;
    QString m_saveFolder;
    QMap<QString, QString> m_saveFolders;
    bool m_resavingBlackboard = false;
    QPointer<ResponderController> m_responder;
    QPointer<QObject> m_classReward;
    int m_rewardAllCount = 0;
    QPointer<QWidget> m_shareScreenWidget;
    QPointer<ConfirmDialog> m_modalDialog;
    bool m_scribbleSavingConnected = false;

    // Classroom tools, blackboard saving and members (their own files).
public:
    // The "ShareScreenOnCourseware" label over the slide area the sharing
    // hides, placed again while the teacher shares; nothing in class mode 3.
    void placeShareScreenLabel();
    void removeShareScreenLabel();
    // Follows the client context's reward controller of the board's class:
    // its fired rewards play, its failures are shown.
    void connectClassReward();
    // False when the joining student's services make the class move to
    // another stream service first (the join is handled after the switch);
    // only in class modes 1, 2 and 4.
    bool checkStudentStreamService(const QString &json);
    // The service the class should use for a student who supports the
    // services listed (";"-separated) and uses current; empty when the
    // teacher has none of them.
    QString pickStreamServiceForStudent(const QString &supported, const QString &current) const;
    // The saving toast of save-all; -1 when none shows.
    int savingToastId() const { return m_savingToastId; }

private:
    TeacherTimerDialog *openRestoredTimer(int seconds);
    // A new countdown window over the slide frame, shown centred, whose sync
    // ticks send the timer's state to the class.
    TeacherTimerDialog *openTimerDialog();
    // Closes the saving toast, logs the cause and offers the retry dialog.
    void failSaveAll(const char *logLine);
    void closeSavingToast();
    QObject *m_shareLabelFollower = nullptr;
    // ---- Received commands, co-hosting, floating previews and mixing ----
public:
    // Co-hosting's state and rules (see CoHosting).
    using StreamTalkWaits = CoHosting::Waits;
    void setStreamTalkWaits(const StreamTalkWaits &waits) { m_coHosting->setWaits(waits); }

    // Each takes the command's whole JSON text.
    void handleRequestDocSyncCommand(const QString &msg);
    void handleAVDocProgressFeedbackCommand(const QString &msg);
    void handleDocSendMessageCommand(const QString &msg);
    void handleSyncStateCommand(const QString &msg);

    bool isPartialSmallClass() const { return CoHosting::isPartialSmallClass(); }
    bool isInteractiveLargeClass() const { return CoHosting::isInteractiveLargeClass(); }
    void authorizeUserStreamForSmallClass(const QString &userId, StreamType streamType);
    bool shouldAuthorizeFloatedUser(const QString &userId) const { return m_coHosting->authorizesOnFocus(userId); }
    void trackStreamTalkInvite(const QString &userId, bool prompted);
    int maxAuthorizeStreamNum() const { return CoHosting::maxAuthorizeStreamNum(); }
    int streamTalkInviteMs(bool prompted) const { return m_coHosting->inviteMs(prompted); }
    // The watchdog's time-out calls onPingStreamTalkerTimeout.
    void startStreamTalkerMonitor(const QString &userId) { m_coHosting->startTalkerMonitor(userId); }
    void stopStreamTalkerMonitor() { m_coHosting->stopTalkerMonitor(); }
    void removePlayerEntryOfUser(const QString &userId);
    StreamTalkerMonitor *streamTalkerMonitor() const { return m_coHosting->talkerMonitor(); }
    const QStringList &coHostStreams() const { return m_coHosting->mixedStreams(); }

    FloatingPreview *findFloatPreview(const QString &actor, StreamType streamType);
    void removeFloatPreview(const QString &actor, StreamType streamType);
    void updateAutoLayoutView();
    void onUserStageChanged(const QString &userId, bool onStage);
    void sendChangePreviewToFloat(const QString &actor, StreamType streamType, const QString &target);
    void sendFloatPreviewGeometry(const QString &actor, StreamType streamType, const QRect &rect,
                                  const QSize &contentSize, const QString &target);
    void sendChangeFloatToPreview(const QString &actor, StreamType streamType, const QString &target);
    AutoLayoutView *autoLayoutView() const { return m_autoLayoutView; }

    // Unless "largeClassMixStream" is "disabled" while the H5 mix is not
    // "enabled".
    bool isMixStreamPermitted() const;
    void doUpdateMixStreams();
    void mixStreams(const QString &primaryStream, const QString &teacherStream, const QStringList &studentStreams,
                    float primaryStreamAspectRatio);
    void mixStreamsForH5(const QString &primaryStream, const QString &teacherStream,
                         const QStringList &studentStreams, float primaryStreamAspectRatio);
    bool isMixUpdatePending() const { return m_mixTimerId > 0; }
    // The co-host's floating preview (the base's floating preview).
    PreviewVideoHolder *showFloatPreview(User *user, QObject *source, int sourceType,
                                         StreamType streamType) override;
    void placeFloatPreview() override;
    FloatPreviewFrame *lianPreviewFrame() const;

public slots:
    void stopCurrentStreamTalkToUser(const QString &userId);
    void onPingStreamTalkerTimeout(const QString &userId);
    void showAutoLayoutView();

private:
    void mixStreamsInto(bool h5, const QString &primaryStream, const QString &teacherStream,
                        const QStringList &studentStreams, float primaryStreamAspectRatio);
    void withdrawStreamTalk(const QString &userId);
    void sendFloatLayoutIfAutomatic();
    bool m_layoutViewOnTop = false;
    // The entry the base is removing; its owner deletes it afterwards.
    PlayerEntry *m_entryBeingRemoved = nullptr;
    // Layouts resent after failed inputs since the last success or new layout.
    int m_mixRetries = 0;
};
