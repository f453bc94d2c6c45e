#pragma once

#include "platform/os/windowbus.h"
#include "model/streamtypes.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

class ClassEntry;
class QWidget;

// Why a class room is left; an int-valued reason that travels with every
// leave. Reasons without a name here are cast from their numbers by the
// parts that raise them.
enum eLeaveFrom : int {
    LeaveFromOrdinary = 0,
    LeaveFromForcedExit = 1,
    LeaveKeepingStreamRoom = 3,
    LeaveFromRoomExpired = 4,
    LeaveForStreamServiceChange = 9,
    LeaveForClassroomRefresh = 10,
    LeaveToReenterAfterDisplayChange = 12,
    LeaveForSmallDisplay = 13,
};

// Result of following the join steps of a class room, carried by
// NotificationCenter::signal_stop_join_waiting.
enum eJoinStateResult : int {
    JOIN_SUCCESS = 0,
    JOIN_AV_FAILED = 1,
    JOIN_CHANNEL_FAILED = 2,
    JOIN_SCRIBBLE_FAILED = 3,
    // Channel and scribble both failed; raised by the scribble step.
    JOIN_CHANNEL_SCRIBBLE_FAILED_BY_SCRIBBLE = 4,
    // Channel and scribble both failed; raised by the channel step.
    JOIN_CHANNEL_SCRIBBLE_FAILED_BY_CHANNEL = 5,
    JOIN_DOC_RECOVER_FAILED = 6,
};
Q_DECLARE_METATYPE(eJoinStateResult)

// The classroom's process-wide signal hub: parts that do not know each other
// emit and hear classroom events here. It holds no state and has no slots.
// Made on first use and never deleted; used on the GUI thread, where its
// signals reach their receivers directly, in connection order.
//
// Receivers connect to it by signature too: a signal's parameter types are
// part of its contract (tests/classboard/tst_notificationcenter.cpp).
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    static NotificationCenter *instance();

signals:
    // Class life and class requests. The class record announces the class's
    // start and end or the server's refusal; an institution class asks its
    // page (the *Req signals) and hears the page's answer (*Response).
    void signal_startClass(const ClassEntry *entry);
    void signal_endClass(const ClassEntry *entry);
    void signal_classStarted(const ClassEntry *entry);
    void signal_classEnd(const ClassEntry *entry);
    void signal_startClassFailed(const ClassEntry *entry, const QString &hintMsg);
    void signal_endClassFailed(const ClassEntry *entry, const QString &hintMsg);
    void signal_classStatusUpdated(const ClassEntry *entry);
    void signal_startClassReq(const ClassEntry *entry);
    void signal_endClassReq(const ClassEntry *entry);
    void signal_startClassResponse(const QString &clsID, bool success, const QString &msg);
    void signal_endClassResponse(const QString &clsID, bool success, const QString &msg);
    void signal_failedToToggleClass(const ClassEntry *entry);
    void signal_classReplayReady(const ClassEntry *entry);
    void signal_CenterClassBtnClicked();

    // Class room requests: notices for the start page (help, entering,
    // leaving, reloading the classroom, device information), and requests to
    // the class board of a class to leave or re-enter.
    void signal_CallHelpReq(int code, const QString &msg);
    void signal_enterClassRoomReq(const QString &clsID, const QString &uID);
    void signal_leaveClassRoomReq(const QString &clsID, const QString &uID);
    void signal_refreshClassRoomReq(const QString &clsID, const QString &uID, eLeaveFrom reason);
    void signal_leaveRoom(const ClassEntry *entry, eLeaveFrom reason);
    void signal_callback_info(const QString &type, const QString &content);
    void signal_refreshClassroom();
    void signal_minimize();
    // A page asked for the client to start again: it ends, and the program
    // starts a new one at its shutdown.
    void signal_restartRequested();

    // Members.
    void signal_userDeleted(const QString &userId);
    void signal_memberCountChanged(int count);
    void signal_getUserUnspeakStatus(const QString &uid, const QString &role);
    void signal_syncUserInfo(const QString &uid);
    void signal_setStarNum(const QString &uid, int num);
    void signal_setSpeakingTime(const QString &uid, uint speakingTime);
    // The local user spoke this many seconds in the last measuring period;
    // the class kind's plugin hands it on.
    void signal_speakingTimeMeasured(int seconds);
    // The class's documents were restored from the store (or that failed).
    void signal_docRecoverFinished(bool ok);
    void signal_studentRankUpdatedUser(const QString &uid, const QString &avatar, const QString &uname, int irewardNum);
    void signal_studentRankUpdatedScore(const QString &uid, int irewardNum);
    void signal_studentKickOff(const QString &userId);
    void signal_TeacherOffLine();
    void signal_TeacherLeave();
    void signal_TeacherJoin();
    void signal_kickOtherOff(const QString &userId);
    void signal_remoteCheckDevices(const QString &userId);

    // Streams and co-streaming. The stream type of the first two is a
    // StreamType, carried as int since they first landed; 0 withdraws.
    void signal_controlUserStream(const QString &userId, int streamType);
    void signal_userStreamAuthorizationAccept(const QString &userId, int streamType);
    void signal_changeStreamService(const QString &foreServiceName, const QString &newServiceName);
    void signal_rejoinStreamChannel();
    void signal_enableStreamTalk(bool enabled);
    void signal_streamTalkStateChanged(bool talking);
    void signal_teacherToggleCamera(bool isOpen);
    // The id is passed by const reference: a receiver must not change the
    // emitter's text, and the signal stays usable across threads.
    void signal_micmuted(bool ismute, const QString &ID, QWidget *controlWidget);
    void signal_unmuteActor(const QString &ID);
    void signal_FloatPreviewDragStatus(bool bIsDrag);
    void signal_AutoAdjustLayoutStatuChange(bool isAutoAdjust);
    void signal_largeClassMask(const QString &maskKey);

    // Join progress, network and service time.
    void signal_start_join_waiting();
    void signal_stop_join_waiting(eJoinStateResult result);
    void signal_net_disconnect(bool disconnect);
    void signal_enable_user_operate(bool benable);
    void signal_networkReconnected();
    void signal_networkStateChanged(bool connected);
    // The current time read from a web server's answer (local time).
    void signal_fetchservertime_success(QDateTime serverTime);
    void signal_vodUrlChanged(const QString &vodUrl);
    void signal_displayClassOperate(const QString &type, const QString &unixtime);
    void signal_setUpdateInfo(const QString &info);

    // System and display. A native message is this platform's window-bus
    // record of what Windows hands over as an MSG.
    void signal_nativeMessage(const platform::os::NativeMessage &msg);
    void signal_systemSuspend();
    void signal_systemResumed();
    void signal_displayChanged(int width, int height);
    void signal_lockDesktop();
    void signal_unlockDesktop();
    void signal_dpiChanged(int dpi);
    void signal_DeleteKeyClicked();
    // Every mouse-button release in the application.
    void signal_appMouseRelease();

    // Documents, whiteboard and files. An upload's status 0 is success.
    void signal_openOnlineDoc(const QString &path, const QString &docName, const QStringList &backupPathList);
    void signal_saveSerializedScribbleData();
    void signal_enableScribbleFrame(bool b);
    void signal_saveBlackBoard();
    void signal_saveAllBlackBoard();
    void signal_openLocalMedia();
    void signal_beforeUploadFile(QString docGUID);
    void signal_afterUploadFile(int status, QString docName, QString docURL, QString docGUID);
    void signal_docManagerOpenNewDoc();
    void signal_beforeChangeDocPage();
    void signal_scribbleInsertRemoteImage(const QString &url);

    // Chat, snapshots and tools. The snapshot button passes itself as the
    // sender of signal_showSmallClassChatViewHideAndSnapshot.
    void signal_takeSnapshot();
    // The snapshot view handled a selection with its send action.
    void signal_snapshotSendHandled();
    void signal_scanuploadshot(const QString &provider);
    void signal_scanUploadSuccess(const QString &provider);
    void signal_showSmallClassChatView(bool isShow);
    void signal_showSmallClassChatPopViewAndSnapshot(bool isShow);
    void signal_showSmallClassChatViewHideAndSnapshot(bool isShow, QObject *sender);
    void signal_studentChatBtnClicked();
    void signal_unreadMsgChanged(int count);
    void signal_LargeClassSignIn();
    void signal_LargeClassSignInViewVisible(bool visible);
    void signal_CloseLargeClassSignInView();
    void signal_diceClicked();
    void signal_responderClicked();
    void signal_timerClicked();

private:
    NotificationCenter() = default;
};
