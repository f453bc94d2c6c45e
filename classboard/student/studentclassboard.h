#pragma once

#include "classboard/classboard.h"
#include "classboard/student/followeddocuments.h"
#include "classboard/student/largeclassframe.h"
#include "classboard/student/largeclasslinenotices.h"
#include "classboard/student/largeclassteacherstream.h"
#include "classboard/student/studentcontentbuttons.h"
#include "classboard/student/studenthandsup.h"
#include "classboard/student/teacherpresence.h"

#include <QPointer>
#include <QSize>
#include <QStringList>

#include <memory>

class AnimationButton;
class ClassBoardCommand;
class ClassBoardCommandReader;
class ConfirmDialog;
class HandsUpHandler;
class LargeClassSignIn;
class QLabel;
class QPushButton;
class QTimer;
class SlideAdapter;
class SpeakingTimeHandler;
class StreamTalkPrompt;
class StreamTalkerPingAcker;
class StudentOnlineTest;
class StudentResponderController;

// The student's class board (and the base of the assistant's): it follows
// the teacher. Documents, pages, scrolls, geometry and floating previews come
// as class-board commands over the IM session; the board keeps the opened
// documents by id, attaches one to the slide frame, shares the student's own
// pointer clicks, tracks whether the teacher is in the room, raises the
// student's hand, answers co-hosting invitations and, in the large class
// (class mode 3), lays out and masks the teacher's line.
//
// Commands are input from another member: every value is checked before it
// is used, and a command the board cannot use is logged once and dropped.
// Modal waits (the co-hosting prompt, the sign-in dialog) re-check the board,
// its class and their dialog afterwards: the board may be reset or destroyed
// meanwhile. GUI thread only.
class StudentClassBoard : public ClassBoard
{
    Q_OBJECT

public:
    explicit StudentClassBoard(QWidget *parent = nullptr);
    ~StudentClassBoard() override;

    void setup() override;
    void reset() override;
    // Large class: only remembers the explore frame and its companion.
    void setExploreFrame(QWidget *frame, QWidget *companion) override;
    void showFullscreen() override;
    QFrame *setupContentFrame() override;
    void flipContentToVideo() override;
    void flipContentToSlide() override;
    void restoreContent() override;
    void enterClassRoom() override;
    void maskContentFrame(const QString &key, bool showClassInfo) override;
    void unmaskContentFrame() override;
    void loadReplayVideo(const QStringList &urls) override;
    // The attached document adapter, or null.
    QObject *currentDocumentWidget() override;
    void closeToolDialogs() override;

    // What the board holds, for the frames around it and for tests.
    // The adapter whose view fills the slide frame; never audio or video.
    SlideAdapter *attachedAdapter() const;
    // The opened document of the id, or null.
    SlideAdapter *document(const QString &docId) const;
    QStringList documentIds() const;
    // The id of the teacher in the room; empty before the teacher joins.
    QString teacherId() const { return mTeacher.teacherId(); }
    // The teacher's announced workspace; (0, 0) until the teacher announces one.
    QSize workingspace() const { return QSize(mWorkingWidth, mWorkingHeight); }
    bool isStreamAuthorized() const { return mStreamAuthorized != 0; }
    // -1 while no online test is shown.
    int runningOnlineTestId() const;
    bool isReplayingMouse() const { return mMouseReplayGuard; }
    bool isScribbleColorApplied() const { return mScribbleColorApplied; }
    AnimationButton *handsUpButton() const;
    QLabel *handsUpTipLabel() const;
    QPushButton *chatButton() const;
    QLabel *unreadMessageLabel() const;
    QPushButton *saveBlackboardButton() const;
    HandsUpHandler *handsUpHandler() const { return mHandsUp.handler(); }
    int handsUpReleaseCountdown() const { return mHandsUp.countdown(); }
    // The co-hosting prompt while it is open, else null.
    ConfirmDialog *streamTalkPrompt() const;
    int streamTalkPromptSecondsLeft() const;
    StreamTalkerPingAcker *streamTalkerPingAcker() const { return mPingAcker.get(); }
    // The large class's sign-in dialog while it is open, else null.
    ConfirmDialog *signInDialog() const;
    StudentResponderController *responderController() const;
    QFrame *largeClassVideoFrame() const;
    QLabel *teacherNameLabel() const;
    bool isLineChanging() const { return mLineNotices.isChanging(); }
    int lineChangeToastId() const { return mLineNotices.changeToastId(); }
    int tipToastId() const { return mLineNotices.tipToastId(); }
    QString largeClassStreamMessage() const { return mTeacherStream.message(); }
    // How long after entering an ongoing class without a teacher the
    // teacher-out mask shows (10000 ms); tests shorten it.
    void setTeacherOutMaskDelayMs(int ms) { mTeacher.setAbsenceDelayMs(ms); }
    // The seconds the co-hosting prompt stays open: config "lianMaiPromptTime"
    // when it reads as a positive integer, else 10.
    static int streamTalkPromptSeconds();
    // The online-test address of the 1-to-N and small class; every query
    // value percent-encoded (values that need no encoding stay byte-identical).
    static QString onlineTestDialogUrl(const QString &url, const QString &type, const QString &classType,
                                       const QString &language, const QString &userId, const QString &userName,
                                       const QString &avatar);
    // The large class's online-test address, encoded the same way.
    static QString onlineTestPopupUrl(const QString &url, const QString &type);
    // The large class's 16:9 box inside a board of the size: the frame's
    // rectangle (the side panel is its right quarter).
    static QRect largeClassVideoRect(const QSize &boardSize);
    // A received "docSendMessage" for the attached web courseware.
    void handleDocSendMessageCommand(const ClassBoardCommand &command);

public slots:
    void onSetScribbleColor(QRgb color);
    void onSetSlideVisible(bool visible);
    void onRecivedOnlineDocCmd(const QString &command, const QString &version);
    void onRecievedTimerCmd(const QString &command, const QString &version);
    void onRecievedResponderCmd(const QString &command, const QString &version);
    // A click on the attached document (type 1): shared with the room and
    // replayed here; nothing in the large class or while replaying.
    void onSlideMouseMove(int type, QPoint point, QSize size);
    void onLineDocumentMouseEvent(int type, int x, int y, int width, int height, const QString &uid,
                                  const QString &name, bool isself);
    void onOnlineTestStarted(int testId, const QString &url, const QString &args);
    void onOnlineTestStoped(int testId, const QString &args);
    void onOnlineTestCloseDialog(int testId, const QString &args);
    void updateWorkingspace(int width, int height);
    void handsUpBtnPress();
    void handsUpBtnRelease();
    void slot_studentChatBtnPressed();
    void slot_unreadMsgChanged(int count);
    void slot_studentSaveBlackboardBtnPressed();
    void userAuthorizedStream(const QString &userId, StreamType streamType, bool prompt);
    void onUserStreamAuthorizedFromStreamSession(const QString &userId, StreamType streamType, bool prompt);
    void onControlUserStream(const QString &userId, StreamType streamType);
    void onHandsUpUpdated(bool handsUp);
    void showTeacherOutofClassRoomMask();
    void onNetSessionResumed();
    void onChangeStreamCDN(const QString &previousUrl, const QString &cdnUrl);
    void onLargeClassPlayError(int code);
    void onLargeClassPlayStatus(int statusCode, int currentLineIndex);
    void onFirstVideoFrameDecoded(const QString &streamUrl);
    void onStreamTalkerPingTimeout(const QString &userId);
    void onTeacherOffline();
    void onTeacherOnline();
    void slot_onTeacherOffline();
    void onLargeClassStreamRepushed(const QString &streamUrl);
    void onReceivedChangePreviewToFloat(const QString &actorId, StreamType streamType);
    void onReceivedFloatPreviewGeometryChanged(const QString &actorId, StreamType streamType, const QRect &geometry);
    void onReceivedChangeFloatToPreview(const QString &actorId, StreamType streamType);
    bool onOpenDoc(const QString &docId, int type, const QString &url, const QString &name = QString(),
                   const QStringList &backupUrls = QStringList());
    void onRemoveDoc(const QString &docId);
    void onGotoDocPage(const QString &docId, int pageIndex, int stepIndex);
    void onScrollPage(const QString &docId, int pageIndex, double rate);
    void onLargeClassSignIn(const QString &command, const QString &version);

    // Overrides of the base's slots.
    void changePreviewToCoreVideo(const PreviewVideoHolder *preview) override;
    void changeCoreVideoToPreview(PreviewVideoHolder *preview = nullptr) override;
    void streamAdded(const QString &message) override;
    void streamResumed(const QString &message) override;
    void streamRemoved(const QString &message) override;
    void postStreamAdded(PlayerEntry *entry) override;
    User *userJoined(const QString &json) override;
    QString userLeft(const QString &userId) override;
    User *userJoinedAck(const QString &json) override;
    void streamContextInitialized() override;
    void postExitClassRoom() override;
    void classStatusUpdated(const ClassEntry *entry) override;
    void onEnableStreamTalk(bool enabled) override;
    void resizeMaskFrame() override;
    void resizeReplayFrame() override;
    void windowStateChanged(Qt::WindowStates state) override;
    void switchScribbleMode(bool on) override;
    void onDesktopRecordFailed(int code, const QString &errorMsg) override;
    void onDocAreaRecordFailed(int code, const QString &errorMsg) override;
    void restoreChildWindow() override;
    void slot_saveBlackBoard() override;
    void pendingStreamTalkTimeout(const QString &userId) override;
    void contentFrameResized() override;
    void classStarted(const ClassEntry *entry) override;
    void classEnd(const ClassEntry *entry) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

    // The welcome mask, unless the class is finished.
    virtual void showWelcomeMask();
    // The large class's floating companion: 3/4 of the explore width, 4:3,
    // at the large-class frame's top-left.
    virtual void resizeExploreCompanion();
    // The large-class layout of the 16:9 box and its side panel.
    void layoutLargeClass();
    // Shows the mask of the key over the large-class frame.
    void showLargeClassMask(const QString &key);

    // Documents.
    bool createDoc(const QString &docId, int type, const QString &url, const QString &name,
                   const QStringList &backupUrls);
    // Closes the oldest open documents, as the teacher closing them would,
    // until no more than keep are open.
    void closeOldestDocumentsBeyond(int keep);
    void attachAdatperToSlide(SlideAdapter *adapter);
    void detachAdapterFromSlide(SlideAdapter *adapter);
    void clearDocuments();
    void clearIsolatedWindowDocs();

    // Timer commands: the timer reader's handlers, text as received.
    void handleTimerStartCommand(const ClassBoardCommand &command, const QString &text);
    void handleTimerPauseCommand(const ClassBoardCommand &command, const QString &text);
    void handleTimerContinueCommand(const ClassBoardCommand &command, const QString &text);
    void handleTimerCloseCommand(const ClassBoardCommand &command, const QString &text);
    void handleTimerSyncCommand(const ClassBoardCommand &command, const QString &text);

    // Teacher presence and own state.
    void resetOwnState();
    void stopRunningOnlineTest();
    void refreshScribbleToolBar();
    void resetHandsUp();

    // Co-hosting: 0 agreed, 1 refused, 2 timed out, 3 busy (StreamTalkPrompt::Answer).
    int waitStreamTalkPrompt();
    void runStreamTalkFlow(bool authorized, bool prompt);
    void applyStreamAuthorization(bool authorized);
    void startStreamTalkerPingAcker();
    void stopLianMai(const QString &screenStreamUrl, const QString &teacherStreamUrl);
    void setLianMaiLayout(bool onStage);
    bool isLargeClassWithStreamTalk() const;

private:
    struct Private;
    // The teacher joined, left or went offline: the responder and the dice
    // close, and no shared screen counts as shown any more.
    void closeTeacherTools();

    std::unique_ptr<Private> d;
    FollowedDocuments mDocuments;
    QPointer<SlideAdapter> mAttachedAdapter;
    bool mMouseReplayGuard = false;
    TeacherPresence mTeacher;
    int mWorkingWidth = 0;
    int mWorkingHeight = 0;
    int mStreamAuthorized = 0;
    StudentContentButtons mButtons;
    StudentHandsUp mHandsUp;
    LargeClassFrame mLargeClass;
    LargeClassTeacherStream mTeacherStream;
    std::unique_ptr<SpeakingTimeHandler> mSpeakingTimeHandler;
    std::unique_ptr<StreamTalkPrompt> mStreamTalkPrompt;
    std::unique_ptr<StreamTalkerPingAcker> mPingAcker;
    LargeClassLineNotices mLineNotices;
    std::unique_ptr<LargeClassSignIn> mSignIn;
    std::unique_ptr<StudentOnlineTest> mStudentOnlineTest;
    bool mScribbleColorApplied = false;
};
