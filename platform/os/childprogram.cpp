#include "platform/os/childprogram.h"

#include "platform/os/processes.h"
#include "platform/os/spawnattributes.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform::os {

namespace {

// How long a killed child is waited for where its owner goes with it.
const int killWaitMs = 2000;
// How often the child's end is looked for where the system has no pidfd.
const int endPollMs = 100;

QString systemError(const char *what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

ChildProgram::ChildProgram(QObject *parent)
    : QObject(parent)
{}

ChildProgram::~ChildProgram()
{
    closeOutput();
    closeErrorOutput();
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGKILL);
        if (m_pidfd >= 0) {
            pollfd ended = {m_pidfd, POLLIN, 0};
            while (::poll(&ended, 1, killWaitMs) < 0 && errno == EINTR) {
            }
        }
        // Without a pidfd, SIGKILL ends it at once but for a process stuck in
        // the kernel: the wait is that of the kernel's clean-up.
        int exitCode = 0;
        int signal = 0;
        reap(m_pidfd < 0, &exitCode, &signal);
    }
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
    }
}

void ChildProgram::setEnvironment(const QByteArrayList &environment)
{
    m_environment = environment;
}

bool ChildProgram::start(const QString &program, int input, int outputPipeBytes, QString *error)
{
    Q_ASSERT(m_pid == 0 && m_output < 0);
    const auto fail = [error](const QString &why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return fail(systemError("pipe2", errno));
    }
    int errorOutput[2];
    if (::pipe2(errorOutput, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(output[0]);
        ::close(output[1]);
        return fail(systemError("pipe2", error));
    }
    // The child's end blocks: a child that says much waits for this process
    // to read rather than lose what it said.
    ::fcntl(errorOutput[1], F_SETFL, ::fcntl(errorOutput[1], F_GETFL) & ~O_NONBLOCK);
    ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);
    if (outputPipeBytes > 0) {
        // A pipe's size belongs to the pipe, whichever end sets it; where
        // the system refuses, it keeps its own.
        ::fcntl(output[0], F_SETPIPE_SZ, outputPipeBytes);
    }

    // Put in place from copies above the standard three: in a process
    // started with one of those closed, a pipe may have got its number, and
    // one put in place before it would overwrite it.
    const int childInput = ::fcntl(input, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int childOutput = ::fcntl(output[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int childErrorOutput = ::fcntl(errorOutput[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(output[1]);
    ::close(errorOutput[1]);
    if (childInput < 0 || childOutput < 0 || childErrorOutput < 0) {
        const int error = errno;
        for (const int descriptor : {childInput, childOutput, childErrorOutput, output[0], errorOutput[0]}) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
        return fail(systemError("fcntl", error));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childInput, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOutput, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childErrorOutput, STDERR_FILENO);
    // Nothing of this process's open files, sockets among them, reaches the
    // program, whether or not their owners marked them close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const DefaultSignalsSpawnAttributes attributes(DefaultSignalsSpawnAttributes::Session::New);
    QByteArray path = QFile::encodeName(program);
    char *arguments[] = {path.data(), nullptr};
    std::vector<char *> environment;
    if (m_environment) {
        for (QByteArray &variable : *m_environment) {
            environment.push_back(variable.data());
        }
        environment.push_back(nullptr);
    }
    pid_t pid = 0;
    // Returns once the program file runs in the child, or with why it did
    // not.
    const int spawned = ::posix_spawn(&pid, path.constData(), &actions, attributes.get(), arguments,
                                      m_environment ? environment.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(childInput);
    ::close(childOutput);
    ::close(childErrorOutput);
    if (spawned != 0) {
        ::close(output[0]);
        ::close(errorOutput[0]);
        return fail(systemError("posix_spawn", spawned));
    }
    m_pid = pid;
    m_output = output[0];
    m_outputNotifier = new QSocketNotifier(m_output, QSocketNotifier::Read, this);
    connect(m_outputNotifier, &QSocketNotifier::activated, this, &ChildProgram::onOutput);
    m_errorOutput = errorOutput[0];
    m_errorNotifier = new QSocketNotifier(m_errorOutput, QSocketNotifier::Read, this);
    connect(m_errorNotifier, &QSocketNotifier::activated, this, &ChildProgram::onErrorOutput);

    // An unreaped child keeps its id: the pidfd names it and no later one.
    m_pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (m_pidfd >= 0) {
        ::fcntl(m_pidfd, F_SETFD, FD_CLOEXEC);
        m_endNotifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_endNotifier, &QSocketNotifier::activated, this, &ChildProgram::onEnd);
    } else {
        m_endPoll = new QTimer(this);
        m_endPoll->setInterval(endPollMs);
        connect(m_endPoll, &QTimer::timeout, this, &ChildProgram::onEnd);
        m_endPoll->start();
    }
    return true;
}

bool ChildProgram::hasExited() const
{
    if (m_pid <= 0) {
        return true;
    }
    if (m_pidfd < 0) {
        return !processLives(m_pid);
    }
    // Readable once the process has ended.
    pollfd ended = {m_pidfd, POLLIN, 0};
    return ::poll(&ended, 1, 0) > 0 && (ended.revents & (POLLIN | POLLHUP)) != 0;
}

qint64 ChildProgram::bytesAvailable() const
{
    int count = 0;
    if (m_output < 0 || ::ioctl(m_output, FIONREAD, &count) != 0) {
        return 0;
    }
    return count;
}

QByteArray ChildProgram::read(qint64 count)
{
    QByteArray bytes;
    const qint64 wanted = qMin(count, bytesAvailable());
    if (wanted <= 0) {
        return bytes;
    }
    bytes.resize(int(wanted));
    qint64 got = 0;
    while (got < wanted) {
        const ssize_t put = ::read(m_output, bytes.data() + got, size_t(wanted - got));
        if (put > 0) {
            got += put;
        } else if (!(put < 0 && errno == EINTR)) {
            break;
        }
    }
    bytes.resize(int(got));
    ++m_reads;
    if (m_outputNotifier) {
        m_outputNotifier->setEnabled(true);
    }
    return bytes;
}

QByteArray ChildProgram::readErrorOutput(qint64 count)
{
    QByteArray bytes;
    if (m_errorOutput < 0 || count <= 0) {
        return bytes;
    }
    bytes.resize(int(qMin<qint64>(count, 1 << 20)));
    ssize_t got = 0;
    do {
        got = ::read(m_errorOutput, bytes.data(), size_t(bytes.size()));
    } while (got < 0 && errno == EINTR);
    bytes.resize(got > 0 ? int(got) : 0);
    return bytes;
}

void ChildProgram::kill()
{
    // Not reaped yet, its id is still its own.
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGKILL);
    }
}

void ChildProgram::deleteWhenFinished()
{
    if (m_pid <= 0 || QCoreApplication::closingDown()) {
        // No event loop comes to tell its end: the destructor waits for it.
        delete this;
        return;
    }
    setParent(nullptr);
    disconnect(this, &ChildProgram::readyRead, nullptr, nullptr);
    disconnect(this, &ChildProgram::errorReadyRead, nullptr, nullptr);
    // Nobody reads what it says any more.
    closeErrorOutput();
    disconnect(this, &ChildProgram::finished, nullptr, nullptr);
    connect(this, &ChildProgram::finished, this, &QObject::deleteLater);
    kill();
}

void ChildProgram::onOutput()
{
    const qint64 before = bytesAvailable();
    if (before == 0) {
        // Readable and empty: the child closed its output, and nothing more
        // comes. Its end follows from the pidfd.
        m_outputNotifier->setEnabled(false);
        return;
    }
    const QPointer<ChildProgram> self(this);
    const quint64 reads = m_reads;
    emit readyRead();
    if (self && m_outputNotifier && m_reads == reads) {
        // Left unread: announcing it again at every turn of the event loop
        // would spin until the receiver reads. What a receiver that read
        // left, or what came meanwhile, is announced again.
        m_outputNotifier->setEnabled(false);
    }
}

void ChildProgram::onErrorOutput()
{
    int count = 0;
    if (m_errorOutput < 0 || ::ioctl(m_errorOutput, FIONREAD, &count) != 0) {
        closeErrorOutput();
        return;
    }
    if (count == 0) {
        // Empty: the child closed it, and nothing more comes, or a receiver
        // read what the announcement was for.
        pollfd closed = {m_errorOutput, POLLIN, 0};
        if (::poll(&closed, 1, 0) == 1 && (closed.revents & POLLHUP)) {
            closeErrorOutput();
        }
        return;
    }
    emit errorReadyRead();
}

void ChildProgram::onEnd()
{
    const QPointer<ChildProgram> self(this);
    // What it wrote last is announced before its end, as it was written.
    if (m_outputNotifier && m_outputNotifier->isEnabled() && bytesAvailable() > 0) {
        onOutput();
        if (!self) {
            return;
        }
    }
    if (m_errorNotifier) {
        onErrorOutput();
        if (!self) {
            return;
        }
    }
    int exitCode = 0;
    int signal = 0;
    if (reap(false, &exitCode, &signal)) {
        emit finished(exitCode, signal);
    }
}

bool ChildProgram::reap(bool wait, int *exitCode, int *signal)
{
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    pid_t got = 0;
    do {
        got = ::waitpid(pid_t(m_pid), &status, wait ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        return false;
    }
    *exitCode = 0;
    *signal = 0;
    if (got < 0) {
        // Taken by somebody else: what ended it is not known.
        *exitCode = -1;
    } else if (WIFSIGNALED(status)) {
        *signal = WTERMSIG(status);
    } else {
        *exitCode = WEXITSTATUS(status);
    }
    m_pid = 0;
    delete m_endNotifier;
    m_endNotifier = nullptr;
    delete m_endPoll;
    m_endPoll = nullptr;
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
        m_pidfd = -1;
    }
    return true;
}

void ChildProgram::closeErrorOutput()
{
    if (m_errorNotifier) {
        // Possibly inside its own signal.
        m_errorNotifier->setEnabled(false);
        m_errorNotifier->deleteLater();
        m_errorNotifier = nullptr;
    }
    if (m_errorOutput >= 0) {
        ::close(m_errorOutput);
        m_errorOutput = -1;
    }
}

void ChildProgram::closeOutput()
{
    delete m_outputNotifier;
    m_outputNotifier = nullptr;
    if (m_output >= 0) {
        ::close(m_output);
        m_output = -1;
    }
}

} // namespace platform::os
