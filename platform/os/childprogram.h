#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;
class QTimer;

namespace platform::os {

// A program this process runs as its child, its standard input a descriptor
// the caller gives, its standard output and its standard error each a pipe
// to this process: nothing it writes reaches this process's own.
//
// Started with posix_spawn, whose child shares this process's memory until
// it runs the program file and never waits for this process: one killed
// while it starts a child leaves no copy of itself behind, as a fork that
// waits for its parent's word before exec does (QProcess's). The child gets
// no descriptor but those three, the default handling of every signal, and
// a session of its own without a terminal. Its end is read from a pidfd,
// never from a SIGCHLD handler. GUI or one owning thread only.
class ChildProgram final : public QObject
{
    Q_OBJECT

public:
    explicit ChildProgram(QObject *parent = nullptr);
    // A child still running is killed (SIGKILL) and waited for, two seconds
    // at most: an owner that may not wait lets it go with
    // deleteWhenFinished() instead.
    ~ChildProgram() override;

    // The child's whole environment, "NAME=value" each; this process's own
    // where never set. Before start().
    void setEnvironment(const QByteArrayList &environment);

    // Starts the program with no arguments; input becomes its standard
    // input (the caller keeps its own descriptor), and its output pipe holds
    // outputPipeBytes where the system allows it. False, with the system's
    // reason in error, when it did not start; only once per object.
    bool start(const QString &program, int input, int outputPipeBytes, QString *error = nullptr);

    // Whether the child runs: started, and its end not yet taken.
    bool isRunning() const { return m_pid > 0; }
    // Its id while it runs; 0 otherwise.
    qint64 processId() const { return m_pid; }
    // Whether the child has ended, though its end may not be taken yet:
    // one look at its pidfd, cheap enough for every turn of a queue.
    bool hasExited() const;

    // What its output holds now, without waiting.
    qint64 bytesAvailable() const;
    // Reads at most count bytes of what its output holds now.
    QByteArray read(qint64 count);

    // Reads at most count bytes of what its standard error holds now. Left
    // unread, they hold the child once its pipe is full.
    QByteArray readErrorOutput(qint64 count);

    // Sends it SIGKILL; its end comes as finished().
    void kill();
    // Kills a child that runs and deletes this once its end is taken (at
    // once where it has none).
    void deleteWhenFinished();

signals:
    // Its output has bytes. Where no receiver read any of them, they are
    // announced again only after a later read().
    void readyRead();
    // Its standard error has bytes; announced again at every turn of the
    // event loop while some are left.
    void errorReadyRead();
    // It ended: exitCode where it exited, signal where a signal ended it
    // (then exitCode is 0). After readyRead() and errorReadyRead() for what
    // it wrote last.
    void finished(int exitCode, int signal);

private:
    void onOutput();
    void onErrorOutput();
    void onEnd();
    // Takes its end where it has ended (waiting for it where wait); false
    // where it still runs or was taken before.
    bool reap(bool wait, int *exitCode, int *signal);
    void closeOutput();
    void closeErrorOutput();

    std::optional<QByteArrayList> m_environment;
    qint64 m_pid = 0;
    int m_pidfd = -1;
    int m_output = -1;
    QSocketNotifier *m_outputNotifier = nullptr;
    int m_errorOutput = -1;
    QSocketNotifier *m_errorNotifier = nullptr;
    // How many read()s took bytes, to tell a receiver that read nothing.
    quint64 m_reads = 0;
    QSocketNotifier *m_endNotifier = nullptr;
    // Where the system gives no pidfd, the end is looked for now and then.
    QTimer *m_endPoll = nullptr;
};

} // namespace platform::os
