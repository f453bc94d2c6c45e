#pragma once

#include "classboard/student/studentclassboard.h"

class AssistantClassController;

// The assistant's class board: a student's board that watches the class,
// lays out streams for a watcher, can ask the teacher to move the class to
// another stream service, and can check a student's devices remotely
// (request with a countdown, then the step device test on the student's
// devices). GUI thread only.
class AssistantClassBoard : public StudentClassBoard
{
    Q_OBJECT

public:
    explicit AssistantClassBoard(QWidget *parent = nullptr);
    ~AssistantClassBoard() override;

    void setup() override;
    void reset() override;
    // Asks the teacher to switch the class's stream service, after the
    // user confirmed it; refusals are toasts.
    void requestChangeStreamSdk(const QString &serviceName, bool force) override;

    // The pending service request and the remote check's countdown, for
    // the views that follow them.
    QString requestedStreamService() const;
    int remoteCheckSecondsLeft() const { return mRemoteCheckSecondsLeft; }
    ConfirmDialog *remoteCheckPrompt() const { return mRemoteCheckPrompt; }
    ConfirmDialog *streamServicePrompt() const { return mStreamServicePrompt; }

public slots:
    void streamAdded(const QString &message) override;
    void streamRemoved(const QString &message) override;
    void streamChanged(const QString &message) override;
    void postStreamAdded(PlayerEntry *entry) override;
    void postStreamRemoved(PlayerEntry *entry) override;
    void postStreamChanged(PlayerEntry *entry) override;
    // The assistant never adapts a capture to a stream.
    bool changeCaptureByStream(const QString &streamUrl, StreamPlayMode playMode) override;
    User *userJoined(const QString &json) override;
    QString userLeft(const QString &message) override;
    void streamContextInitialized() override;

    void onNotifyChangeStreamServiceAck(const QString &serviceName, const QString &fromActorId);
    void onRemoteCheckDevices(const QString &userId);
    void onRemoteDeviceCheckAccept(const QString &userId);
    void onRemoteDeviceCheckRejected(const QString &userId);
    void showRemoteDeviceTest();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void stopRemoteCheckCountdown();
    void clearStreamServiceRequest();
    AssistantClassController *assistantController() const;
    // The teacher in the room; empty before the teacher joined.
    QString roomTeacherId() const;
    void updateRemoteCheckButton();

    int mRemoteCheckTimerId = 0;
    int mRemoteCheckSecondsLeft = 0;
    int mStreamServiceTimerId = 0;
    QPointer<ConfirmDialog> mRemoteCheckPrompt;
    QPointer<ConfirmDialog> mStreamServicePrompt;
    QString mJoinedTeacherId;
};
