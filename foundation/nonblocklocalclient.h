#pragma once

#include <QMutex>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>
#include <QThread>

#include <memory>

class QLocalSocket;
class QTimer;

// The sender's worker thread: runs its own event loop until told to exit.
class ProcessThread : public QThread
{
    Q_OBJECT

public:
    using QThread::QThread;

protected:
    void run() override;
};

// Sends frames to a local server without ever blocking its caller: one
// connection per frame, one frame at a time, in the order they were asked for.
// The socket work, including its waits, runs on a thread of its own.
//
// Result codes of signal_sendresult:
//   0 sent (connected, written completely, disconnected)
//   1 write failed (not written within the wait, or nothing written)
//   2 connect failed (no server took the connection within the connect wait)
//   3 nothing to send (empty server name or empty data)
//
// The owner creates it on its own thread (it has no parent: it moves itself
// onto the worker thread), calls sendDataToServer from that thread, receives
// the results through a queued connection, and calls stop() before deleting it.
class NonBlockLocalClient : public QObject
{
    Q_OBJECT

public:
    NonBlockLocalClient();
    ~NonBlockLocalClient() override;

    // Asynchronous; the result arrives later as signal_sendresult(data, code).
    void sendDataToServer(const QString &serverName, const QString &data);

    // Drops pending sends, ends the worker thread and waits for it (at most the
    // waits of a send already under way). Sends asked for afterwards are dropped.
    void stop();

    // The connection may come about at any moment within this wait (a reporter
    // that is just starting); the write has as long again.
    static constexpr int ConnectWaitMs = 5000;
    static constexpr int WriteWaitMs = 5000;
    // How soon a connection refused within the connect wait is tried again.
    static constexpr int ConnectRetryMs = 100;

signals:
    void signal_sendtoserver(const QString &serverName, const QString &data);
    // Emitted on the worker thread; connect with a queued connection.
    void signal_sendresult(const QString &data, int code);

private slots:
    void slot_OnSendToServer(const QString &serverName, const QString &data);
    void slot_OnSendResult(const QString &data, int code);

private:
    void tryConnect();
    void writeFrame();
    void finishAttempt(int code);

    std::unique_ptr<ProcessThread> m_thread;
    QTimer *m_retryTimer = nullptr;

    // Worker thread only: the send under way.
    int m_nextIndex = 0;
    std::unique_ptr<QLocalSocket> m_socket;
    QString m_serverName;
    QString m_data;
    qint64 m_connectDeadlineMs = 0;

    // Shared by the caller's thread and the worker thread.
    QMutex m_mutex;
    QQueue<QPair<QString, QString>> m_queue;
    bool m_busy = false;
    bool m_stopped = false;
};
