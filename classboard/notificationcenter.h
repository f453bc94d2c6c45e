#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class ClassEntry;

// Why a class room is left; an int-valued reason that travels with every leave.
enum eLeaveFrom : int { LeaveFromForcedExit = 1, LeaveFromRoomExpired = 4 };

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
    // The current time read from a web server's answer (local time).
    void signal_fetchservertime_success(QDateTime serverTime);
    // The message channel: online count, own reconnect, removed users, class
    // notices of other members, uploads for the whiteboard, forced leaves and
    // the merged network state.
    void signal_memberCountChanged(int count);
    void signal_networkReconnected();
    void signal_userDeleted(const QString &userId);
    void signal_classStarted(const ClassEntry *entry);
    void signal_classEnd(const ClassEntry *entry);
    void signal_displayClassOperate(const QString &type, const QString &unixtime);
    void signal_scanUploadSuccess(const QString &provider);
    void signal_scribbleInsertRemoteImage(const QString &url);
    void signal_leaveRoom(const ClassEntry *entry, eLeaveFrom reason);
    void signal_kickOtherOff(const QString &userId);
    void signal_net_disconnect(bool disconnect);

private:
    NotificationCenter() = default;
};
