#pragma once

#include "classboard/classboardreactions.h"
#include "classboard/classhints.h"
#include "classboard/experiencelessonautoend.h"
#include "classboard/localcaptures.h"
#include "classboard/remotedevicecheckprompt.h"
#include "classboard/remotestreams.h"
#include "classboard/replaysource.h"
#include "classboard/scribbleroomentry.h"
#include "model/notificationcenter.h"
#include "model/streamtypes.h"
#include "widgets/classboardview.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTime>

#include <memory>

class ActorsPreviewFrame;
class CaptureAdapter;
class ClassBoardActionFrame;
class ClassBoardContentLayoutPolicy;
class ClassBoardHeaderBar;
class ClassController;
class ClassEndTips;
class ClassEntry;
class ClassRewardPlayer;
class ConfirmDialog;
class DiceDialogManager;
class FloatPreviewFrame;
class MainWindowPreviewFrame;
class PlayerAdapter;
class PreviewFrame;
class PreviewVideoHolder;
class PrimaryViewControlBar;
class QDialog;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QyPreviewStatusBar;
class ScribbleFrame;
class ScribbleRoom;
class StreamTalkTracker;
class TakeSnapshootView;
class User;
class UserState;
class VideoHolder;
class WebOnlineTest;
class WebOnlineTestDialog;
class WebOnlineTestPopup;
class WhiteBoardPanel;
class VmMixStreamProvider;
class WindowSnapShotProvider;
namespace ReplayerSpace {
class Replayer;
}

// Network grade of the channel hints (1 excellent to 4 bad).
using NetworkQuality = int;

// The widget and controller of one class session on the classroom page: the
// common base of the role boards. It joins the class room, follows the class
// status, enters the stream room, publishes the local camera and screen,
// plays the remote streams into the seats and the core video, masks and lays
// out the content area and leaves the class in order.
//
// The classroom page owns the board and calls setHeaderBar, setup,
// setActorsPreviewFrame and showDeviceTestDialog in that order. The board is
// reused for the next class of the page only through reset(). GUI thread only.
class ClassBoard : public QFrame, public ClassBoardView
{
    Q_OBJECT

public:
    // The value of mLeaveMode while the board is not leaving.
    static constexpr int NotLeaving = 0x7fff;

    explicit ClassBoard(QWidget *parent = nullptr);
    ~ClassBoard() override;

    // Builds the board once; a second call does nothing.
    virtual void setup();
    // Clears every per-class member and keeps the widgets setup() built.
    virtual void reset();
    // Keeps the seat strip; with insertIntoBoard puts it at the top of the
    // content area and filters its events.
    virtual void setActorsPreviewFrame(ActorsPreviewFrame *frame, bool insertIntoBoard);
    // Keeps the bar and connects its action frame (help, device check,
    // voice watch).
    virtual void setHeaderBar(ClassBoardHeaderBar *bar);
    // Adds the frame as a side frame unless it is the companion itself.
    virtual void setExploreFrame(QWidget *frame, QWidget *companion);
    // Tell the recorder of an ongoing class that its window changed size.
    virtual void showFullscreen();
    virtual void showNormal();
    // Ends the teacher's screen share; nothing in the base.
    virtual void unshareScreen();

    // The core video frame when it is visible and shows the user, else null.
    virtual PreviewFrame *coreVideoFrameForUser(const QString &userId);
    virtual QFrame *setupContentFrame();
    virtual PreviewFrame *setupCoreVideoFrame();
    virtual PreviewFrame *setupSlideFrame();
    virtual void addSideFrame(QWidget *widget);
    // Shows a source in the floating preview; the floating holder or null.
    virtual PreviewVideoHolder *showFloatPreview(User *user, QObject *source, int sourceType, StreamType streamType);
    virtual void hideFloatPreview();
    // Sizes and places the floating preview; role boards only.
    virtual void placeFloatPreview();
    virtual void adjustCaptures();
    virtual void adjustCameraCapture();
    virtual void adjustScreenCapture();
    virtual bool isScreenCaptureNeeded();
    virtual bool isScreenPublishNeeded();
    virtual void flipContentToVideo();
    virtual void flipContentToSlide();
    // Puts back the role's default content.
    virtual void restoreContent() = 0;
    virtual void setCurrentClass(const ClassEntry *entry);
    virtual void enterClassRoom();
    virtual void startRecord();
    virtual void maskContentFrame(const QString &key, bool showClassInfo);
    virtual void unmaskContentFrame();
    virtual void showWaitingMask(const QString &key);
    virtual void reAdjustFloatingFrames();
    virtual void loadReplayVideo(const QStringList &urls);
    // Leaves the class room with leave mode 9 to switch the stream service.
    virtual void changeStreamSdk(const QString &streamService);
    virtual void requestChangeStreamSdk(const QString &streamServiceName, bool force);
    // The document widget of the role; may be null.
    virtual QObject *currentDocumentWidget() = 0;
    virtual void closeToolDialogs();
    // Saves the current page of the blackboard (the page with its strokes)
    // as an image the user names; document only tells that the role has one.
    void saveBlackBoard(QObject *document);
    // The save dialog of saveBlackBoard; empty when cancelled.
    QString askBlackboardSavePath();
    // Hands the client recorder its configuration when it records the class.
    void configClientRecorder();
    // The configuration configClientRecorder hands over.
    QMap<QString, QString> clientRecorderConfig() const;
    void reportStudentStageInfo(const QString &userId, bool onStage);
    // The page number of the assessment page's address.
    int assessmentPageNumber() const;

    // Accessors used by the frames, bars and pages around the board.
    QFrame *contentFrame() const override { return mContentFrame; }
    MainWindowPreviewFrame *sliderFrame() const { return mSliderFrame; }
    QWidget *slideArea() const override;
    QWidget *actorsArea() const override;
    MainWindowPreviewFrame *coreVideoFrame() const { return mCoreVideoFrame; }
    WhiteBoardPanel *whiteBoardPanel() const;
    ActorsPreviewFrame *actorsPreviewFrame() const;
    QWidget *mainPreviewOfUser(const QString &userId) const override;
    ClassController *classController() const;
    ClassBoardHeaderBar *headerBar() const;
    ClassBoardActionFrame *actionFrame() const;
    VideoHolder *coreVideoHolder() const { return mCoreVideoHolder; }
    const ClassEntry *currentClass() const;
    // The board's class status; 0 without a class.
    int currentClassStatus() const;
    bool hasCoreVideo() const override;
    bool isCoreVideoUser(const QString &userId) const override;
    void tipOutOfAuthorizeStreamNum() override {}
    ClassBoardContentLayoutPolicy *layoutPolicy() const { return mLayoutPolicy; }
    int contentMode() const { return mContentMode; }
    QString maskKey() const { return mMaskKey; }
    QFrame *maskFrame() const { return mMaskFrame; }
    int leaveMode() const { return mLeaveMode; }
    bool isExiting() const { return mLeaveMode != NotLeaving; }
    const QList<PlayerEntry *> &playerEntries() const { return mStreams.entries(); }
    PlayerEntry *playerEntry(const QString &streamUrl) const;
    CaptureAdapter *cameraCapture() const;
    CaptureAdapter *screenCapture() const;
    PreviewVideoHolder *ownCameraSeat() const;
    int coreVideoWidth() const { return mCoreVideoWidth; }
    int coreVideoHeight() const { return mCoreVideoHeight; }
    void setCoreVideoSize(int width, int height);
    // Stores the slide size and fixes the slide frame to it.
    void setSlideSize(int width, int height);
    // The actors preview frame was put into the board's content area.
    bool hasActorsRow() const { return mActorsPreviewFrameLayout != nullptr; }
    int slideWidth() const { return mSlideWidth; }
    int slideHeight() const { return mSlideHeight; }
    int networkQualityToastId() const { return mHints.networkQualityToast(); }
    int networkStateToastId() const { return mHints.networkStateToast(); }
    // Shows or hides the content area and the separator line before the
    // side frame (a kept classroom page shows its board again for the next
    // class).
    void setContentAreaVisible(bool visible);
    // The contents margins of the row that holds the actors frame.
    void setActorsRowMargins(int left, int top, int right, int bottom);
    // The text cut to maxLength characters with "..." after a cut; a
    // surrogate pair is never split.
    static QString cutText(const QString &text, int maxLength);
    // The room the explore frame keeps for floating previews.
    int floatPreviewSpaceHeight() const;
    // The replay, auto-end and request waits; tests shorten them.
    void setWaits(const ClassBoardWaits &waits) { mWaits = waits; }
    // Waits for a finished class's recording, then asks for its replay.
    void scheduleReplayCheck();
    // Server recording, or a large class.
    bool hasServerReplay() const;
    ReplayerSpace::Replayer *replayer() const { return mReplayer; }
    // The whiteboard room of the class: prepared, then entered.
    void prepareScribble();
    void joinScribbleRoom();
    // The last class reward: diamonds and who received them.
    int rewardNumber() const { return mRewardNumber; }
    QStringList rewardUserIds() const { return mRewardUserIds; }

signals:
    void signal_ready();
    void signal_unfinishedClassJoin(const ClassEntry *entry);
    void signal_leave(const ClassEntry *entry, eLeaveFrom leaveMode);
    void signal_authorizeDocOperationResult(const QString &userid, int code, bool result);
    void signal_awardOnStudent(const QString &userid);
    void signal_playbackChannelChanged(const QStringList &urls);
    // For the classroom page that shows the board: switch between full
    // screen and the window; the newcomer's guide is due.
    void signal_fullScreenToggleRequested();
    void signal_newcomerGuideDue();

public slots:
    virtual void joinClassRoom(const QString &roomId);
    virtual void exitClassRoom(eLeaveFrom leaveMode = eLeaveFrom(0));
    virtual void showDeviceTestDialog(bool inClassRoomTest = true);
    virtual void help();
    virtual void exceptToCapture(int code, const QString &message);
    virtual void onScreenCaptureError(int errorCode, const QString &message);
    virtual void changePreviewToCoreVideo(const PreviewVideoHolder *preview);
    virtual void changeCoreVideoToPreview(PreviewVideoHolder *preview = nullptr);
    virtual void joinStreamRoom();
    virtual void enteredStreamRoom(const QString &roomId);
    virtual void streamAdded(const QString &message);
    virtual void streamResumed(const QString &message);
    virtual void streamRemoved(const QString &message);
    virtual void streamChanged(const QString &message);
    virtual void postStreamAdded(PlayerEntry *entry);
    virtual void postStreamRemoved(PlayerEntry *entry);
    virtual void postStreamChanged(PlayerEntry *entry);
    virtual bool changeCaptureByStream(const QString &streamUrl, StreamPlayMode playMode);
    virtual void onStreamFatalError();
    virtual User *userJoined(const QString &json);
    virtual QString userLeft(const QString &userId);
    virtual User *userJoinedAck(const QString &json);
    virtual void updateUserState(const UserState *state);
    virtual void doRemoveStream(const QString &url);
    virtual void doAddStream(const QString &roomId, const QString &actorId, const QString &actorName,
                             const QString &actorType, const QString &streamUrl, StreamType streamType,
                             StreamPlayMode playMode, const QString &streamService);
    virtual void doChangeStream(const QString &streamUrl, StreamType streamType, StreamPlayMode playMode);
    virtual void onEndStreamSession();
    virtual void refreshClassroom();
    virtual void onInputDeviceChanged();
    virtual void onSpeakerDeviceChanged();
    virtual void streamContextInitialized();
    virtual void prevExitClassRoom();
    virtual void postExitClassRoom();
    virtual void checkClassRoomStatus();
    virtual void classStatusUpdated(const ClassEntry *entry);
    virtual void onEnableStreamTalk(bool enabled) = 0;
    virtual void resizeMaskFrame();
    virtual void resizeReplayFrame();
    virtual void resizeSlideFrame();
    virtual void streamQualityChanged(StreamQuality quality);
    virtual void onStreamDeviceStateChanged(StreamDeviceType deviceType, const QString &deviceId,
                                            StreamDeviceWorkingState state);
    virtual void onStreamDeviceStatusChanged(const QString &userId, StreamType streamType, StreamDeviceStatus status);
    virtual void doubleClickedPreview(const PreviewFrame *frame);
    virtual void windowStateChanged(Qt::WindowStates state);
    virtual void requestStreamGeometry(const QString &userId, StreamType streamType, const QString &streamUrl,
                                       const QString &from = QString());
    virtual void switchScribbleMode(bool on);
    virtual void onDesktopRecordFailed(int code, const QString &errorMsg);
    virtual void onDocAreaRecordFailed(int code, const QString &errorMsg);
    virtual void onSystemSuspend();
    virtual void onSystemResumed();
    virtual void onDisplayChanged(int width, int height);
    virtual void restoreChildWindow();
    virtual void slot_saveBlackBoard();
    virtual void pendingStreamTalkTimeout(const QString &userId) = 0;
    void contentFrameResized() override;
    virtual void classStarted(const ClassEntry *entry);
    virtual void classEnd(const ClassEntry *entry);
    virtual void classToLeave(const ClassEntry *entry, eLeaveFrom leaveMode);

    // Not virtual.
    void reportExperienceLessonDuration();
    void reportStudentRewardNum();
    void testDevices();
    void checkDevices();
    void reportImplicitDeviceTestResults();
    void voiceWatch(bool on);
    void voiceWatchWithControl(bool on, bool control);
    void windowMoved();
    void toggleFullScreen();
    void resizeClassEndTipsFrame();
    void resizeScribbleFrame();
    void resizeCoreVideoFrame();
    void reAdjustToastTips();
    void reAdjustFloatPreviewFrame();
    void noReplayVideo(const ClassEntry *entry);
    void replayVideoReady();
    void onReplayLoaded(const QString &lessonId);
    void replayVideoFailedFromServerVideo(const QString &lessonId);
    void replayVideoSuccessFromServerVideo(const QString &lessonId, const QString &url);
    void onReplayVideoExpired();
    void popAssessmentDialog();
    void popCallHelpDialog();
    void onAudioMuted(bool muted);
    void onVideoMuted(bool muted);
    void onCaptureVolumeIndication(int volume);
    void playClassRewards(const QHash<QString, int> &rewards, const QList<QString> &userIds, int number);
    void getStudentRewardListId();
    void getRewardNumberList();
    void onAvLogInTimeout(eJoinStateResult result);
    void playbackChannelChanged(const QString &url);
    void onStreamServiceChanged(const QString &foreService, const QString &newService);
    void onStreamServiceSync(const QString &service, const QString &fromActorId);
    void onChangeStreamSdk(const QString &service, const QString &fromActorId);
    void onChangeStreamSdkAPISuccessed(const QString &service);
    void onChangeStreamSdkAPIFailed(int code, const QString &message);
    void doChangeStreamSdk(const QString &service, const QString &fromActorId, bool force = false);
    void onMicrophoneMuteChanged(bool muted);
    void onSpeakerMuteChanged(bool muted);
    void onAppAudioMuteChanged(bool muted);
    void startPerformanceMonitor();
    void endPerformanceMonitor();
    void cpuHighHint(int usage);
    void memoryHighHint(int usage);
    void networkQualityHint(NetworkQuality quality);
    void onPullStaticStrokesBegin();
    void onPullStaticStrokesEnd();
    void onScribbleDisconnect();
    void onScribbleReconnect();
    void slot_onScribbleEnterRoom(int result);
    void onNetworkStateChanged(bool connected);
    void startExperienceLessonAutoEndClassTimer();
    void addScreenSharePlayer(PlayerEntry *entry);
    void onOpenLocalMedia();
    void onRemoteDeviceCheckClosed(const QString &userId);
    void onRemoteDeviceCheckRequest(const QString &userId, const QString &userType);
    void onRecievedDiceCmd(const QString &command, const QString &fromId);
    void slot_takeSnapShoot();
    void slot_scanUpload(const QString &provider);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // Local capture sizes and encoder settings (see LocalCaptures).
    QSize cameraCaptureResolution() const;
    QSize previewCaptureResolution(const QSize &widgetSize) const;
    QSize screenCaptureResolution() const;
    void setCameraCaptureParameters(bool large);
    void setScreenCaptureParameters();
    void placeOwnCameraSeat();
    static QString cameraEffectParams();
    // The slide source of the large-class backup mix; the caller owns it.
    VmMixStreamProvider *setupBackupMixStreamForLargeClass();
    void announceCameraStream(int playMode);
    void startCameraCapture();
    void publishCameraCapture();
    void publishScreenCapture();

    // The seat strip as the board uses it; each does nothing (or answers
    // null) without a strip.
    PreviewVideoHolder *addSeatStream(User *user, QObject *source, int sourceType, StreamType streamType);
    void removeSeatStream(const QString &userId, StreamType streamType);
    void removeSeatHolder(PreviewVideoHolder *seat);
    PreviewVideoHolder *findSeat(const QString &userId, StreamType streamType) const;
    VideoHolder *findFloatVideoHolder(const QString &userId, StreamType streamType) const;
    void notifyPreviewToPrimary(PreviewVideoHolder *seat);
    void notifyPreviewFromPrimary(PreviewVideoHolder *seat);
    void showShareScreenOnTeacher();
    void hideShareScreenOnTeacher();

    // Hides the floating preview, then deletes its window and holder.
    void destroyFloatPreview();
    int actorsRowHeight() const;
    void hideWhiteBoardPanel();
    void showWhiteBoardPanel();
    void resizeWhiteboardPanel();

    // Makes the end-of-class tip once (profile "control.endClassHint") and
    // gives it the class's end.
    void setupClassEndTips();
    // Starts the rank tracking and announces the class's students to it.
    void publishRosterToRank();
    // At most one pending stream-talk invitation; a new one replaces it.
    void startStreamTalkTracker(const QString &userId, int ms);
    // False when no tracker runs or it tracks another user (an empty id
    // stops any).
    bool stopStreamTalkTracker(const QString &userId);
    // A toast of the key's text that closes itself after ms.
    void showToast(const QString &key, int ms);
    // One sticky toast per key, shown or closed.
    void setPersistentToast(const QString &key, bool show);

    // The ready handling of a join: runs once per join.
    void handleReady();
    void connectClassSignals();
    void disconnectClassSignals();
    void stopCaptures();
    void deletePlayerEntries();
    void resetActorsPreviewFrame();
    // A current microphone is set and not muted.
    bool isMicrophoneUsable() const;
    // Where the content frame was not shown yet (width 0) nothing is laid out.
    void layoutContent();
    // Whether the board still has the class it had before a nested event
    // loop ran (a page may reset or drop the board meanwhile). Static: the
    // board may be gone, so the question is never asked of it.
    static bool stillHasClass(const QPointer<ClassBoard> &self, const ClassEntry *before);
    // The device, remote-check and replay signals the reactions follow;
    // connected once, from setup().
    void connectReactions();
    void connectReplayReactions();
    // The recorders' failures reach the board from its entry into the class
    // room until its reset: a board without a class does not react to them.
    void connectRecorderFailures();
    void disconnectRecorderFailures();
    void waitForReplay(qint64 ms);
    void ensureReplayer();
    // Gives back what the replay borrowed and deletes the replay window.
    void deleteReplayer();
    // A large-class recording made on the server holds the side panel in its
    // right quarter: the panel lies over that quarter of the replay, with the
    // teacher's name (when given) as the live class shows it. The column's
    // width.
    int showReplaySideColumn(const QString &teacherName);
    void showNetworkQualityBubble();
    // The assessment page of the class in a modal dialog, when the class,
    // the user and the configuration call for one; returns once it closed.
    void openAssessmentPage();
    // A modal page dialog over the board, centred; returns once it closed.
    void showPageDialog(const QString &url, const QSize &size, const QString &lineKey);

    bool mSetupDone = false;
    QPointer<ClassController> mClassController;
    QPointer<ClassBoardHeaderBar> mHeaderBar;
    QFrame *mContentFrame = nullptr;
    QPointer<ClassBoardActionFrame> mActionFrame;
    QVBoxLayout *mContentLayout = nullptr;
    QHBoxLayout *mBoardLayout = nullptr;
    QHBoxLayout *mContentRowLayout = nullptr;
    MainWindowPreviewFrame *mCoreVideoFrame = nullptr;
    MainWindowPreviewFrame *mSliderFrame = nullptr;
    PrimaryViewControlBar *mPrimaryViewControlBar = nullptr;
    QyPreviewStatusBar *mCoreVideoStatusBar = nullptr;
    QObject *mRoleContentWidget = nullptr;
    QPointer<WhiteBoardPanel> mWhiteBoardPanel;
    QPointer<ActorsPreviewFrame> mActorsPreviewFrame;
    QPointer<QWidget> mExploreFrame;
    QPointer<QWidget> mExploreCompanion;
    QPointer<FloatPreviewFrame> mFloatPreviewFrame;
    ReplayerSpace::Replayer *mReplayer = nullptr;
    LocalCaptures mCaptures;
    VideoHolder *mCoreVideoHolder = nullptr;
    QPointer<PreviewVideoHolder> mOwnCameraSeat;
    bool mCoreVideoFromPreview = false;
    VideoHolder *mFloatVideoHolder = nullptr;
    RemoteStreams mStreams;
    QPointer<const ClassEntry> mCurrentClass;
    ReplaySource mReplay;
    int mContentMode = 0;
    bool mReadyHandled = false;
    bool mReadyPending = false;
    bool mStreamFatalErrorShown = false;
    int mCoreVideoWidth = 0;
    int mCoreVideoHeight = 0;
    int mSlideWidth = 0;
    int mSlideHeight = 0;
    QFrame *mMaskFrame = nullptr;
    QPointer<TakeSnapshootView> mSnapshotView;
    std::shared_ptr<ScribbleRoom> mScribbleRoom;
    bool mScreenShareShown = false;
    QRect mSharedScreenRect;
    QHBoxLayout *mActorsPreviewFrameLayout = nullptr;
    ClassBoardContentLayoutPolicy *mLayoutPolicy = nullptr;
    ScribbleRoomEntry mScribbleEntry;
    ClassEndTips *mClassEndTips = nullptr;
    QPointer<ScribbleFrame> mScribbleFrame;
    int mLastCaptureVolume = -1;
    std::shared_ptr<WebOnlineTest> mOnlineTest;
    QPointer<WebOnlineTestPopup> mOnlineTestPopup;
    QPointer<WebOnlineTestDialog> mOnlineTestDialog;
    RemoteDeviceCheckPrompt mDeviceCheck;
    bool mDestroying = false;
    int mLeaveMode = NotLeaving;
    bool mFirstStreamRoomEntry = true;
    bool mDocRecording = false;
    QString mRecordServerUrl;
    QString mMaskKey;
    ClassHints mHints;
    qint64 mLastHelpRequestMs = 0;
    QStringList mRewardUserIds;
    int mRewardNumber = 0;
    QElapsedTimer mJoinTime;
    QPointer<ClassRewardPlayer> mRewardPlayer;
    bool mClassSignalsConnected = false;
    bool mClassEnded = false;
    StreamTalkTracker *mStreamTalkTracker = nullptr;
    WindowSnapShotProvider *mScreenSnapshotProvider = nullptr;
    QPointer<DiceDialogManager> mDiceDialogManager;
    QPointer<QWidget> mTimerDialog;
    QPointer<QWidget> mQrCodeDialog;
    ClassBoardWaits mWaits;
    ExperienceLessonAutoEnd mAutoEnd;

private:
    // After the class ended: the assessment page when the configuration asks
    // for one, else the replay check.
    void followClassEnd(const ClassEntry *entry);
    // At reset: the whiteboard room leaves and is uninitialised, and a new
    // one takes its place (the tool bar follows it).
    void replaceScribbleRoom();

    QLabel *mMaskLabel = nullptr;
    QList<QMetaObject::Connection> mClassConnections;
    QList<QMetaObject::Connection> mRecorderFailureConnections;
};
