#pragma once

#include "im/imsession.h"

#include <QHash>
#include <QList>

// The process-wide IM session. The client context makes it once at start-up
// and it lives for the whole run (never deleted). Presence messages leave
// only once the session has started with presence enabled; class content
// only once sending is enabled, held back in call order until then. Every
// string value is escaped for JSON inside the fixed templates ("api" first).
// GUI thread only.
class DefaultImSession : public ImSession
{
    Q_OBJECT

public:
    // Becomes the instance; made once through ImSession::create.
    DefaultImSession();
    ~DefaultImSession() override;

    // Null until the client context made it.
    static DefaultImSession *instance();

    void open(const QString &configJson) override;
    void close() override;
    // Joins the room once while the session is open; false otherwise, with
    // the reason in the log.
    bool join(const QString &actorId, const QString &actorName, const QString &actorType, const QString &appId,
              const QString &roomId) override;
    bool rejoin(const QString &targetUserId = QString()) override;
    // Says goodbye when presence was on, lets the channel page deliver it for
    // 500 ms (the event loop runs meanwhile) and always ends with signal_left.
    void leave() override;
    void enableSend(bool on) override;
    void startSession() override;
    void stopReceiving() override { receivingStopped = true; }
    void setScribbleColor(const QString &target, QRgb color) override;
    void setSlideVisible(bool visible) override;
    void sendOnlineDocCmd(const QString &command, const QString &target) override;
    void sendToUser(const QString &message, const QString &target, bool reliable) override;
    void sendMessage(const QString &message, const QString &target) override;
    void sendUserState(const QString &actorId, const QString &states, const QString &target) override;
    void sendOnlineTestCmd(const QString &command, const QString &target) override;
    void sendWorkingsapce(int width, int height) override;
    void sendLowQualityMsg(const QString &type, const QString &message, const QString &target) override;
    void sendTimerCmd(const QString &command, const QString &target) override;
    void sendResponderCmd(const QString &command, const QString &target) override;
    void sendSyncStateRequest(const QString &command, const QString &target) override;
    void queueMessage(const ImMessage &message) override;
    void sendLargeClassSignIn(const QString &teacherId, const QString &id, int duration) override;

    bool canSend() const override { return sendEnabled && started; }
    bool isSessionStarted() const override { return started; }
    bool isOpened() const override { return opened; }
    bool isPartialMode() const override { return streamSessionEnabled && started; }
    bool isReceivingStopped() const { return receivingStopped; }

    // Re-sends the saved states (the working space) to the target.
    virtual void sendToAllTargets(const QString &target);
    virtual void processReceivedMessage(const QString &message);
    virtual void onJoinMessage(const QString &message);
    virtual void onLeaveMessage(const QString &message);

    void sendToChannel(const QString &message, const QString &target, bool reliable);
    void flushPendingMessages();
    void resendStatesTo(const QString &target, bool reset);
    // Where presence messages go: the teacher for a non-teacher in a large
    // class, or in a small class in "partial" mode; else the whole room.
    QString joinTarget() const;

    // The time leave() lets the channel page deliver the goodbye; tests
    // shorten it.
    void setLeaveDrainMs(int ms) { leaveDrainMs = ms; }

public slots:
    void messageReceived(const QString &message);
    void onControlMessageReceived(int type, const QString &message);

private:
    QString buildPresence(const char *api, bool withService, bool withCanTalk) const;
    void sendOrQueue(const QString &message, const QString &target);

    QString savedJoin;
    QHash<QString, QString> savedStates;
    QList<ImMessage> pendingMessages;
    bool opened = false;
    bool streamSessionEnabled = false;
    bool started = false;
    bool sendEnabled = false;
    bool receivingStopped = false;
    bool debugLogEnabled = false;
    int leaveDrainMs = 500;
};
