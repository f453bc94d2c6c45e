#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

// A message and its target: a member's user id, or empty for the whole room.
using ImMessage = QPair<QString, QString>;

// The class's instant-messaging session over the message channel: it
// announces the local member ("join", "joinAck", "leave"), decides when the
// client may speak, holds class content back until then, and dispatches
// received messages by their "api". The base keeps the five join texts that
// later messages repeat; DefaultImSession is the one implementation. One
// process-wide session (ImSession::create); GUI thread only.
class ImSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Makes the process-wide DefaultImSession unless it exists.
    static void create();

    QString actorId() const { return m_actorId; }
    QString actorName() const { return m_actorName; }
    QString actorType() const { return m_actorType; }
    QString roomId() const { return m_roomId; }
    QString appId() const { return m_appId; }

public slots:
    virtual void open(const QString &configJson) = 0;
    virtual void close() = 0;
    // Keeps the join texts and returns true; sends nothing.
    virtual bool join(const QString &actorId, const QString &actorName, const QString &actorType, const QString &appId,
                      const QString &roomId);
    virtual bool rejoin(const QString &targetUserId = QString()) = 0;
    virtual void leave() = 0;

public:
    virtual void enableSend(bool on) = 0;
    virtual void startSession() = 0;
    virtual void stopReceiving() = 0;
    virtual void setScribbleColor(const QString &target, QRgb color) = 0;
    virtual void setSlideVisible(bool visible) = 0;
    virtual void sendOnlineDocCmd(const QString &command, const QString &target) = 0;
    virtual void sendToUser(const QString &message, const QString &target, bool reliable) = 0;
    virtual void sendMessage(const QString &message, const QString &target) = 0;
    virtual void sendUserState(const QString &actorId, const QString &states, const QString &target) = 0;
    virtual void sendOnlineTestCmd(const QString &command, const QString &target) = 0;
    virtual void sendWorkingsapce(int width, int height) = 0;
    virtual void sendLowQualityMsg(const QString &type, const QString &message, const QString &target) = 0;
    virtual void sendTimerCmd(const QString &command, const QString &target) = 0;
    virtual void sendResponderCmd(const QString &command, const QString &target) = 0;
    virtual void sendSyncStateRequest(const QString &command, const QString &target) = 0;
    virtual void queueMessage(const ImMessage &message) = 0;
    virtual void sendLargeClassSignIn(const QString &teacherId, const QString &id, int duration) = 0;
    virtual bool canSend() const { return false; }
    virtual bool isSessionStarted() const { return false; }
    virtual bool isOpened() const = 0;
    // A room was joined and not left (the actor id is set).
    virtual bool hasSavedJoin() const { return !m_actorId.isEmpty(); }
    virtual bool isPartialMode() const = 0;

signals:
    void signal_joined(const QString &roomId);
    void signal_left(const QString &roomId);
    void signal_userJoined(const QString &info);
    void signal_userLeft(const QString &info);
    void signal_userJoinedAck(const QString &info);
    void signal_rewardCountChanged(const QString &userid, int all_cnt, int user_cnt);
    void signal_classRewardCountChanged(const QHash<QString, int> &userIds_rcnt, const QList<QString> &userIds,
                                        int award_num);
    void signal_onSetScribbleColor(QRgb color);
    void signal_onSetSlideVisible(bool visible);
    void signal_onRecivedOnlineDocCmd(const QString &msg, const QString &version);
    void signal_onRecivedOnlineTestCmd(const QString &msg, const QString &version);
    void signal_workingSpace(int width, int height);
    void signal_onReceivedUserState(const QString &userId, const QString &states);
    void signal_messageReceived(const QString &message);
    void signal_sessionStarted();
    void signal_streamServiceSync(const QString &teacherId, const QString &service);
    void signal_largeClassSignIn(const QString &command, const QString &version);
    void signal_onRecievedTimerCmd(const QString &command, const QString &version);
    void signal_onRecievedSyncStateRequest(const QString &command, const QString &version);
    void signal_onRecievedResponderCmd(const QString &command, const QString &version);
    void signal_onRecievedDiceCmd(const QString &command, const QString &version);

protected:
    void clearJoinTexts();

    QString m_actorId;
    QString m_actorName;
    QString m_actorType;
    QString m_appId;
    QString m_roomId;
};
