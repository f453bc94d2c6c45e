#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

class ClassEntry;

// Why a class room is left; an int-valued reason that travels with every leave.
enum eLeaveFrom : int { LeaveFromForcedExit = 1, LeaveFromRoomExpired = 4 };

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
// emit and hear classroom events here. It holds no state. Made on first use
// and never deleted; used on the GUI thread.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    static NotificationCenter *instance();

signals:
    // The tools of the class board are usable (true) or locked (false).
    void signal_enable_user_operate(bool benable);
    // A web page handed the client's update information over.
    void signal_setUpdateInfo(const QString &info);
    // The current time read from a web server's answer (local time).
    void signal_fetchservertime_success(QDateTime serverTime);
    // The class-join follower shows its waiting toast, and later its result.
    void signal_start_join_waiting();
    void signal_stop_join_waiting(eJoinStateResult result);
    // Every mouse-button release in the application; pop-ups that close on
    // any click listen to it.
    void signal_appMouseRelease();
    // Asks the class board of the class to leave with the reason.
    void signal_leaveRoom(const ClassEntry *entry, eLeaveFrom reason);
    // Notices for the start page, which its bridge hands to the page: a help
    // request (code, message text or JSON), entering, leaving and reloading
    // the classroom, and device information (type, content JSON).
    void signal_CallHelpReq(int code, const QString &msg);
    void signal_enterClassRoomReq(const QString &clsID, const QString &uID);
    void signal_leaveClassRoomReq(const QString &clsID, const QString &uID);
    void signal_refreshClassRoomReq(const QString &clsID, const QString &uID, eLeaveFrom reason);
    void signal_callback_info(const QString &type, const QString &content);
    // The class record's start and end: the class started or ended, or the
    // server refused it; an institution class asks its page (the *Req signals)
    // and hears the page's answer (the *Response signals).
    void signal_classStarted(const ClassEntry *entry);
    void signal_classEnd(const ClassEntry *entry);
    void signal_startClassFailed(const ClassEntry *entry, const QString &message);
    void signal_endClassFailed(const ClassEntry *entry, const QString &message);
    void signal_startClassReq(const ClassEntry *entry);
    void signal_endClassReq(const ClassEntry *entry);
    void signal_startClassResponse(const QString &clsID, bool success, const QString &msg);
    void signal_endClassResponse(const QString &clsID, bool success, const QString &msg);
    void signal_classStatusUpdated(const ClassEntry *entry);
    // The teacher's presence as a student's or assistant's client hears it.
    void signal_TeacherJoin();
    void signal_TeacherLeave();
    void signal_TeacherOffLine();
    // The message channel: online count, own reconnect, removed users, class
    // notices shown, uploads for the whiteboard, removed members and the
    // merged network state.
    void signal_memberCountChanged(int count);
    void signal_networkReconnected();
    void signal_userDeleted(const QString &userId);
    void signal_displayClassOperate(const QString &type, const QString &unixtime);
    void signal_scanUploadSuccess(const QString &provider);
    void signal_scribbleInsertRemoteImage(const QString &url);
    void signal_kickOtherOff(const QString &userId);
    void signal_net_disconnect(bool disconnect);
    // The main window (besides signal_leaveRoom and signal_setUpdateInfo
    // above): the screen's size or DPI changed; the Delete key.
    void signal_displayChanged(int width, int height);
    void signal_dpiChanged(int dpi);
    void signal_DeleteKeyClicked();
    void signal_minimize();
    // A floating video preview starts (true) or ends (false) being dragged.
    void signal_FloatPreviewDragStatus(bool bIsDrag);
    // The teacher switched the floating previews' arrangement.
    void signal_AutoAdjustLayoutStatuChange(bool isAutoAdjust);
    // The chat input's snapshot action: the class board takes a snapshot.
    void signal_takeSnapshot();
    // The chat's snapshot button was hovered or released.
    void signal_showSmallClassChatViewHideAndSnapshot(bool isShow, QObject *sender);
    // The cloud drive page starts a document upload, and its result (status 0: success).
    void signal_beforeUploadFile(QString docGUID);
    void signal_afterUploadFile(int status, QString docName, QString docURL, QString docGUID);
    // The IM and stream layers: a student's reward count changed, the
    // operating system's online state changed, and a request to the teacher's
    // class board to start or stop a user's stream (a StreamType).
    void signal_studentRankUpdatedScore(const QString &uid, int irewardNum);
    void signal_networkStateChanged(bool connected);
    void signal_controlUserStream(const QString &userId, int streamType);
    // A user accepted the stream the teacher authorised (a StreamType; 0 withdraws it).
    void signal_userStreamAuthorizationAccept(const QString &userId, int streamType);
    // The chat input's snapshot in a one-to-many or small class: the chat pop-up hides first.
    void signal_showSmallClassChatPopViewAndSnapshot(bool isShow);
    // Co-streaming of students was switched on or off for the class.
    void signal_enableStreamTalk(bool enabled);
    // The desktop session was locked or unlocked.
    void signal_lockDesktop();
    void signal_unlockDesktop();

private:
    NotificationCenter() = default;
};
