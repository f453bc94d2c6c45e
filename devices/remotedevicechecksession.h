#pragma once

#include <QList>
#include <QObject>
#include <QString>

class AssistantDeviceCheckController;
class RemoteDeviceController;

// The remote device check: an assistant's client looks at and operates a
// student's camera, microphone and speaker. The commands are JSON objects
// that travel in the stream session's device-check message, to one member
// alone. This process-wide session sends the requests and answers, queues
// what arrives and hands it on from the event loop (never inside the stream
// session's signal), times out an unanswered request, and owns the
// controller of the check that runs: a RemoteDeviceController on the
// assistant's side, an AssistantDeviceCheckController on the student's.
// Made by initialize() once; GUI thread only.
class RemoteDeviceCheckSession : public QObject
{
    Q_OBJECT

public:
    static void initialize();
    // Null before initialize().
    static RemoteDeviceCheckSession *instance();

    // A stream context has started since the session was made.
    bool isStreamReady() const { return m_streamReady; }

    // Commands are taken from start (the class board entered the stream
    // room) until stop (class end, leaving), which also ends a running check.
    void start();
    void stop();
    bool isEnabled() const { return m_enabled; }

    // Assistant: asks a student; false (nothing sent) while a check runs.
    // An earlier request still pending is withdrawn.
    bool requestCheckDevices(const QString &studentId);
    // Assistant: forgets the pending request; unless silent the student is
    // told.
    void cancelCheckDevices(bool silent);
    // Student: answers an assistant's request.
    void acceptCheckDevices(const QString &assistantId, const QString &actorType);
    void rejectCheckDevices(const QString &assistantId);
    // Either side: ends the check that runs and tells the other party.
    void closeCheckDevices();

    // Owned by the session; null while no check runs on that side.
    RemoteDeviceController *remoteDeviceController() const { return m_remoteDeviceController; }
    AssistantDeviceCheckController *assistantController() const { return m_assistantController; }
    // Assistant: the student asked last and not yet released.
    QString pendingPeerId() const { return m_pendingPeerId; }

    // Seconds a request waits for its answer (20).
    int requestTimeout() const { return m_requestTimeoutMs / 1000; }
    // Tests shorten the wait.
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }

    // Commands larger than this are refused unread.
    static constexpr int MaxCommandSize = 256 * 1024;

public slots:
    void onStreamContextInitialized();
    // A command from the stream session: queued while enabled, else dropped.
    void onDeviceCheckCommand(const QString &command, const QString &actorId, const QString &actorType);

signals:
    // Student side: an assistant asks.
    void signal_deviceCheckRequest(const QString &actorId, const QString &actorType);
    // Assistant side: the student's answer.
    void signal_deviceCheckAccept(const QString &actorId);
    void signal_deviceCheckRejected(const QString &actorId);
    // Either side: the other party ended the check.
    void signal_deviceCheckClosed(const QString &actorId);
    // Assistant side: no answer in time; the student was told.
    void signal_deviceCheckRequestTimeout();

protected:
    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private slots:
    void onStreamContextUninitialized();

private:
    RemoteDeviceCheckSession() = default;
    ~RemoteDeviceCheckSession() override;

    struct Command
    {
        QString actorId;
        QString actorType;
        QString command;
    };

    void handle(const Command &entry);
    void handleUnmute(const QString &command, const QString &actorId);
    void handleAck(const QString &command, const QString &actorId);
    void handleClose(const QString &actorId);
    void send(const QString &command, const QString &targetUserId) const;
    void stopTimer();
    void dropRemoteDeviceController();
    void dropAssistantController();

    RemoteDeviceController *m_remoteDeviceController = nullptr;
    AssistantDeviceCheckController *m_assistantController = nullptr;
    int m_requestTimerId = 0;
    QString m_pendingPeerId;
    QList<Command> m_queue;
    bool m_enabled = false;
    bool m_streamReady = false;
    int m_requestTimeoutMs = 20000;
};
