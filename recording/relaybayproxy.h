#pragma once

#include "platform/os/startedprogram.h"

#include <QByteArray>
#include <QList>
#include <QObject>

class ClockTimer;
class QThread;

namespace platform::os {
struct NativeMessage;
enum class SendResult;
} // namespace platform::os

// The client's side of the window-message protocol with the gateway helper
// program "Relaybay": numbered commands delivered as copy data to its window
// "RBMainWindow", and its answers, which arrive as copy data to the client's
// window "HuxWindow" with the answer kind as the sender value, turned into
// signals.
//
// One instance, made by initialize() and never destroyed during the run. It
// lives on a sender thread of its own, so that a command sent through
// asyncSendCommand may wait the whole minute for the gateway without holding
// the GUI; answers are handled, and their signals emitted, on the thread
// that emits the hub's native messages (the GUI thread).
class RelaybayProxy : public QObject
{
    Q_OBJECT

public:
    // Makes the proxy once; does not start the gateway program.
    static void initialize();
    // Null before initialize().
    static RelaybayProxy *instance();

    // The gateway window's title on the message bus.
    static QString gatewayWindowTitle();

    // Callable from any thread: the command is sent on the sender thread.
    void asyncSendCommand(int command, const QByteArray &data);

    // The gateway's configuration of the moment, one line of JSON with its
    // members in a fixed order; values are JSON-escaped with every quote as
    // a \u escape, so that the single-quote form of the start argument turns
    // back exactly.
    static QString buildConfig();
    // Starts the gateway program, unless the one this proxy started is still
    // on its way to its window: a running gateway with its window gets the
    // configuration as command 3. Gateways that end before their window
    // shows are started again less and less often. Sender thread only.
    void startRelaybay();

signals:
    // Answer kind 2001: the command answered and the answer's bytes.
    void signal_commandDone(int command, const QByteArray &retData);
    // Answer kind 2002: the answer's bytes and its success flag.
    void signal_note_commandDone(const QByteArray &retData, bool _success);
    void signal_commandSend(int command, const QByteArray &sendData);
    // Answer kind 2003: the uploaded blackboard, with the answer's bytes as
    // they came (a terminating zero byte stays) and its success flag.
    void signal_BlackboardwritingCommandDone(const QByteArray &retData, bool _success);

public slots:
    // Delivers the command with the data and a terminating zero byte on the
    // calling thread, waiting up to a minute for the gateway to take it.
    // Without a gateway window the command waits, in order with the others,
    // for the gateway this proxy starts: delivery is tried again every second
    // for a minute, on the sender thread. The exit command 2000 is never
    // retried and starts nothing.
    void sendCommand(int command, const QByteArray &data);
    // Delivers one command to the window; a null window: nothing.
    void sendCommand(quintptr window, int command, const QByteArray &data);
    // Turns an answer of the gateway into its signal; other messages and
    // other answer kinds are ignored.
    void onNativeMessage(const platform::os::NativeMessage &msg);

private:
    // A command waiting for the gateway's window, with the retries it had.
    struct PendingCommand
    {
        int command;
        QByteArray data;
        int tries;
    };

    RelaybayProxy();

    platform::os::SendResult deliver(quintptr window, int command, const QByteArray &data);
    // Sender thread only, as everything below.
    void queueCommand(int command, const QByteArray &data, int tries = 0);
    void retryPending();
    void deliverPending(quintptr window);
    // A gateway window was found: the gateway started, its start needs no
    // back-off any more.
    void gatewayWindowFound();
    void gatewayEndedAtStart();
    // Reported the first time and whenever the result changes.
    void reportStartResult(bool started, const QString &text);
    static void reportReply(int dwData, const QString &text);

    bool m_startReported = false;
    bool m_lastStarted = false;

    QThread *m_senderThread = nullptr;
    QList<PendingCommand> m_pending;
    ClockTimer *m_retryTimer;
    // The gateway this proxy started last; only it counts as its own.
    platform::os::StartedProgram m_gateway;
    bool m_gatewayWindowSeen = false;
    // Gateways in a row that ended before their window showed, and when the
    // next may start.
    int m_failedStarts = 0;
    qint64 m_nextStartMs = 0;
};
