#include "platform/os/processes.h"

#include "platform/os/kernelfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>

#include <cerrno>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<platform::os::OwnProcessEndingHook> s_endingHook{nullptr};

// /proc/<pid>/stat is "pid (comm) state …"; comm may itself hold spaces and
// parentheses, so the state follows the last ")".
bool isZombie(const QByteArray &stat)
{
    const int close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2 && stat.at(close + 2) == 'Z';
}

QString fileNameOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The program file a process runs; a file replaced or removed since the
// process started keeps its path. Empty when the kernel hides it (another
// account's process).
QString executablePathOf(const QString &processDir)
{
    QString target = QFile::symLinkTarget(processDir + QStringLiteral("/exe"));
    const QLatin1String deleted(" (deleted)");
    if (target.endsWith(deleted)) {
        target.chop(deleted.size());
    }
    return target;
}

// The executable's file name: from the program file when the kernel shows it
// (other users' processes hide it), else from the first argument, else the
// kernel's short name, which is all a kernel thread has.
QString executableNameOf(const QString &processDir, const QString &executablePath)
{
    if (!executablePath.isEmpty()) {
        return fileNameOf(executablePath);
    }
    const QByteArray commandLine = platform::os::readKernelFile(processDir + QStringLiteral("/cmdline"));
    const QByteArray first = commandLine.left(commandLine.indexOf('\0'));
    if (!first.isEmpty()) {
        return fileNameOf(QString::fromUtf8(first));
    }
    return QString::fromUtf8(platform::os::readKernelLine(processDir + QStringLiteral("/comm")));
}

// The real user id from the "Uid:" line of /proc/<pid>/status; false when the
// process has gone or the line is missing.
bool realUserIdOf(const QString &processDir, uint &userId)
{
    bool readable = false;
    const QByteArray status = platform::os::readKernelFile(processDir + QStringLiteral("/status"), &readable);
    if (!readable) {
        return false;
    }
    const QByteArray key("\nUid:");
    const int at = status.indexOf(key);
    if (at < 0) {
        return false;
    }
    const int lineEnd = status.indexOf('\n', at + key.size());
    const QList<QByteArray> ids =
        status.mid(at + key.size(), lineEnd < 0 ? -1 : lineEnd - at - key.size()).simplified().split(' ');
    bool ok = false;
    userId = ids.value(0).toUInt(&ok);
    return ok;
}

} // namespace

namespace platform::os {

QList<int> runningProcessIds(bool *ok)
{
    const QDir proc(QStringLiteral("/proc"));
    if (ok) {
        *ok = proc.exists();
    }
    QList<int> ids;
    const QStringList names = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool numeric = false;
        const int pid = name.toInt(&numeric);
        if (numeric && pid > 0) {
            ids.append(pid);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<ProcessEntry> runningProcesses(bool *ok)
{
    bool listed = false;
    const QList<int> ids = runningProcessIds(&listed);
    if (ok) {
        *ok = listed;
    }
    if (!listed) {
        return {};
    }
    QList<ProcessEntry> entries;
    for (int pid : ids) {
        const QString dir = QStringLiteral("/proc/%1").arg(pid);
        bool readable = false;
        const QByteArray stat = readKernelFile(dir + QStringLiteral("/stat"), &readable);
        uint userId = 0;
        if (!readable || isZombie(stat) || !realUserIdOf(dir, userId)) {
            continue; // ended meanwhile, or ended and not yet reaped
        }
        const QString path = executablePathOf(dir);
        entries.append({pid, executableNameOf(dir, path), path, userId});
    }
    return entries;
}

namespace {

// SIGKILL only starts the end of a process. Callers start a successor at once
// (the reporter restarted by name) that listens on the same local-socket name;
// while the ended process still holds its socket the successor would find a
// live server and give way. So wait, boundedly, until it has really gone.
constexpr int EndWaitMs = 2000;

void waitUntilEnded(int pid, int timeoutMs)
{
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidFd < 0) {
        return; // already reaped, or a kernel without process descriptors
    }
    pollfd entry{pidFd, POLLIN, 0};
    while (::poll(&entry, 1, timeoutMs) < 0 && errno == EINTR) {
    }
    ::close(pidFd);
}

} // namespace

int currentProcessId()
{
    return static_cast<int>(::getpid());
}

uint currentUserId()
{
    return static_cast<uint>(::getuid());
}

bool processLives(qint64 pid)
{
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) {
        return false;
    }
    const QByteArray stat = readKernelFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.isEmpty() || !isZombie(stat);
}

qint64 processStartTicks(qint64 pid)
{
    const QByteArray stat = readKernelFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    if (pid <= 0 || close < 0) {
        return 0;
    }
    // After ")": state is field 3 of the line, the start time field 22.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields.at(19).toLongLong() : 0;
}

bool terminateProcess(int pid)
{
    if (pid <= 0) {
        return false;
    }
    if (pid == currentProcessId()) {
        if (OwnProcessEndingHook hook = s_endingHook.load()) {
            hook();
        }
    }
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
        return false;
    }
    waitUntilEnded(pid, EndWaitMs);
    return true;
}

void setOwnProcessEndingHook(OwnProcessEndingHook hook)
{
    s_endingHook.store(hook);
}

} // namespace platform::os
