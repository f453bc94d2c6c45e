#include "platform/os/processes.h"

#include "platform/os/kernelfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>

#include <signal.h>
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

// The executable's file name: from the exe link when it can be read (other
// users' processes hide it), else from the first argument, else the kernel's
// short name, which is all a kernel thread has.
QString executableNameOf(const QString &processDir)
{
    QString target = QFile::symLinkTarget(processDir + QStringLiteral("/exe"));
    if (!target.isEmpty()) {
        const QLatin1String deleted(" (deleted)");
        if (target.endsWith(deleted)) {
            target.chop(deleted.size());
        }
        return fileNameOf(target);
    }
    const QByteArray commandLine = platform::os::readKernelFile(processDir + QStringLiteral("/cmdline"));
    const QByteArray first = commandLine.left(commandLine.indexOf('\0'));
    if (!first.isEmpty()) {
        return fileNameOf(QString::fromUtf8(first));
    }
    return QString::fromUtf8(platform::os::readKernelLine(processDir + QStringLiteral("/comm")));
}

} // namespace

namespace platform::os {

QList<ProcessEntry> runningProcesses(bool *ok)
{
    const QDir proc(QStringLiteral("/proc"));
    if (!proc.exists()) {
        if (ok) {
            *ok = false;
        }
        return {};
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
    QList<ProcessEntry> entries;
    for (int pid : ids) {
        const QString dir = QStringLiteral("/proc/%1").arg(pid);
        bool readable = false;
        const QByteArray stat = readKernelFile(dir + QStringLiteral("/stat"), &readable);
        if (!readable || isZombie(stat)) {
            continue; // ended meanwhile, or ended and not yet reaped
        }
        entries.append({pid, executableNameOf(dir)});
    }
    if (ok) {
        *ok = true;
    }
    return entries;
}

int currentProcessId()
{
    return static_cast<int>(::getpid());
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
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

void setOwnProcessEndingHook(OwnProcessEndingHook hook)
{
    s_endingHook.store(hook);
}

} // namespace platform::os
