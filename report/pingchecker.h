#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>

class QThread;

// Runs one ping command on its worker thread and hands back what the program
// printed. The command is never given to a shell.
class PingThreadTask : public QObject
{
    Q_OBJECT

public:
    // Runs on the worker thread as it finishes; takes over what the checker
    // handed over before it let the task go.
    ~PingThreadTask() override;

    // Ends the program a ping is waiting for, and every later one, within
    // StopCheckMs; the output so far is emitted as usual. Any thread.
    void terminateRunningPing();

    static constexpr int StopCheckMs = 50;

public slots:
    // Blocks the worker thread until the program ends; a program that does not
    // start gives an empty output.
    void slot_onExcutePing(const QString &cmd);

signals:
    void signal_pingResult(const QString &result);

private:
    std::atomic<bool> m_terminate{false};
};

// Pings one host every interval on a worker thread and emits each output.
// Lives on the GUI thread; the first ping runs one interval after the start.
class PingChecker : public QObject
{
    Q_OBJECT

public:
    explicit PingChecker(QObject *parent = nullptr);
    ~PingChecker() override;

    void setHost(const QString &host);
    QString host() const { return m_host; }
    // The interval between two pings (30000 ms); restarts a running timer.
    void setIntervalMs(int ms);
    void setCount(int count);
    void setPacketSize(int bytes);
    QString command() const { return m_command; }

    // Starts the worker thread and the interval timer once.
    void startPingLoop();
    // Stops the timer, the worker thread and its task; a ping that is running
    // is ended. Thread and task are released before it returns unless the
    // thread is still busy after StopWaitMs; it then deletes itself when it ends.
    void reset();
    bool isStarted() const { return m_started; }

    // The one place that names the system's ping program (found through PATH).
    static QString programName();

signals:
    void signal_excuteping(const QString &cmd);
    void signal_pingResult(const QString &result);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void buildCommand();

    int m_intervalMs = 30000;
    int m_count = 4;
    QString m_host = QStringLiteral("www.baidu.com");
    int m_packetSize = 20;
    QString m_command;
    QPointer<QThread> m_workingThread;
    QPointer<PingThreadTask> m_threadTask;
    int m_timerId = 0;
    bool m_started = false;

    // A stop ends a running ping, so the worker threads end within moments;
    // the bound only guards against a thread stuck in the system.
    static constexpr unsigned long StopWaitMs = 5000;
};
