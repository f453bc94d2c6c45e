#pragma once

#include "model/notificationcenter.h"
#include "foundation/safesingleton.h"

#include <QDateTime>
#include <QObject>

// Follows the steps of entering a class room that must succeed before the
// class can be used (stream room, scribble room, message channel, document
// recovery), shows the waiting and failure toasts, times the stream and
// scribble joins out and tells the classroom the result. Outcomes that arrive
// while no class is waiting or ongoing are dropped. One process-wide
// instance; GUI thread only. Elapsed times are read from Clock, the checks
// run on Qt timers.
class JoinStateHandler : public QObject, public ns_utils::SafeSingleton<JoinStateHandler>
{
    Q_OBJECT
    friend class ns_utils::SafeSingleton<JoinStateHandler>;

public:
    // Shows the waiting toast.
    void start();

    void avJoin();
    void avJoinFinished(bool ok);
    void stopAVCheckTimer();

    void scribbleJoin();
    void scribbleJoinFinished(bool ok);

    void channelJoin();
    void channelJoinFinished(bool ok);
    bool isChannelJoinStarted() const { return channelJoining; }
    bool isChannelJoinFinished() const { return channelDone; }
    bool isChannelJoined() const { return channelOk; }

    // Locks the class board's tools until the outcome arrives.
    void startRecoverDoc();
    // Ends the document-recovery step with its outcome and lets the user
    // operate the class board again.
    void recoverDocFinished(bool ok);

    // Forgets every step and stops every timer; toasts stay as they are.
    void reset();

    // Milliseconds between two looks at an unfinished stream or scribble join.
    static constexpr int kCheckIntervalMs = 2000;
    // The stream join counts as failed after more than this many seconds.
    static constexpr int kAvTimeoutSeconds = 30;
    static constexpr int kScribbleTimeoutSeconds = 50;
    // A failed recovery turns into success for the classroom after this delay.
    static constexpr int kResultDelayMs = 3000;
    static constexpr int kRecoverWaitMs = 30000;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    JoinStateHandler();
    ~JoinStateHandler() override;

    // No current class, or one that is neither waiting nor ongoing.
    bool isClassInactive() const;

    void startAVCheckTimeOutTimer();
    void startScribbleCheckTimer();
    void stopScribbleCheckTimer();
    void killTimerId(int &timerId);

    bool isScribbleReady() const;
    bool isAvFailed() const { return avJoining && avDone && !avOk; }
    bool isChannelFailed() const { return channelJoining && channelDone && !channelOk; }
    bool isScribbleFailed() const { return scribbleJoining && scribbleDone && !scribbleOk; }

    void checkIsAllConnectSuccess();
    void checkRecoverDocAfterConnectSuccess();
    // trigger: 1 stream, 2 channel, 3 scribble.
    void checkConnectFailed(int trigger);
    void notifyResult(eJoinStateResult code);
    void showResultTip(eJoinStateResult code);
    void closeFailTips();

    QDateTime scribbleJoinStartedAt;
    QDateTime avJoinStartedAt;
    QDateTime recoverFailedAt;
    bool avJoining = false;
    bool channelJoining = false;
    bool scribbleJoining = false;
    bool recoverStarted = false;
    bool channelOk = false;
    bool scribbleOk = false;
    bool avOk = false;
    bool recoverOk = false;
    bool recoverFinished = false;
    bool channelDone = false;
    bool scribbleDone = false;
    bool avDone = false;
    int avCheckTimer = 0;
    int scribbleCheckTimer = 0;
    int resultDelayTimer = 0;
    int recoverWaitTimer = 0;
    int waitingToastId = 0;
    int channelFailToastId = 0;
    int scribbleFailToastId = 0;
};
