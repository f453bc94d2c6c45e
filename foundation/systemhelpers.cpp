/*
 * Answers questions about the machine and its processes by passing them to the platform::os
 * functions and turning the replies into megabytes, small result codes or process ids. Process
 * searches share one name comparison and consider only other processes of the current account. The
 * internet check tries a list of sites that can be replaced at run time; that list is the only
 * state kept here, and a mutex guards it.
 */
#include "foundation/systemhelpers.h"

#include "platform/os/connectivity.h"
#include "platform/os/fileversion.h"
#include "platform/os/privileges.h"
#include "platform/os/processes.h"
#include "platform/os/systemfacts.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

constexpr int ProbeTimeoutMs = 3000;
constexpr quint64 BytesPerMB = 1024 * 1024;

struct ProbeSites
{
    QMutex mutex;
    QStringList sites;
};

ProbeSites &probeSites()
{
    static ProbeSites holder;
    return holder;
}

QStringList currentProbeSites()
{
    ProbeSites &holder = probeSites();
    // The list is copied out under the lock, so the slow connection attempts run without holding
    // it.
    QMutexLocker locker(&holder.mutex);
    // An empty list selects the built-in sites, so setting an empty list brings them back.
    if (!holder.sites.isEmpty()) {
        return holder.sites;
    }
    return {QStringLiteral("www.baidu.com:80"), QStringLiteral("www.qq.com:80")};
}

QString comparableName(const QString &name)
{
    // Lower-casing comes first so that the removal also catches ".EXE": "Tool.EXE" and "tool" both
    // become "tool".
    QString lower = name.toLower();
    lower.remove(QLatin1String(".exe"));
    return lower;
}

// The first other process of the same account whose executable matches; 0
// when none does. Other accounts' programs are never looked at: the process
// list is shared by every account on the machine. ok is false when the process
// list cannot be read.
int firstMatchingProcess(const QString &executableName, bool &ok)
{
    const QString wanted = comparableName(executableName);
    const QList<platform::os::ProcessEntry> processes = platform::os::runningProcesses(&ok);
    // A name of just ".exe" is empty by now and must match nothing.
    if (!ok || wanted.isEmpty()) {
        return 0;
    }
    const int self = platform::os::currentProcessId();
    const uint user = platform::os::currentUserId();
    for (const platform::os::ProcessEntry &process : processes) {
        if (process.pid != self && process.userId == user && comparableName(process.executableName) == wanted) {
            return process.pid;
        }
    }
    return 0;
}

} // namespace

QString getFileVersion(const QString &filePath)
{
    return platform::os::readFileVersion(filePath);
}

bool getSystemBitness(int &bitness)
{
    const QString architecture = platform::os::machineArchitecture();
    if (architecture.isEmpty()) {
        return false;
    }
    // The result is a code, not a bit count: "x86_64" gives 2, "i686" gives 1.
    bitness = architecture.contains(QLatin1String("64")) ? 2 : 1;
    return true;
}

bool getPhysicalMemoryMB(int &totalMB, int &availableMB)
{
    quint64 total = 0;
    quint64 available = 0;
    if (!platform::os::physicalMemory(total, available)) {
        return false;
    }
    totalMB = static_cast<int>(total / BytesPerMB);
    availableMB = static_cast<int>(available / BytesPerMB);
    return true;
}

QString getCpuName()
{
    return platform::os::processorName();
}

int findProcessIdByName(const QString &executableName)
{
    bool ok = false;
    // The ok flag is dropped, so 0 means either no match or an unreadable process list.
    return firstMatchingProcess(executableName, ok);
}

// Ends at most one process, the first match. Returns 1 when the terminate call succeeds, 2 when it
// fails or the process list cannot be read, and 3 when the name is empty or nothing matches.
int killProcessByName(const QString &executableName)
{
    if (executableName.isEmpty()) {
        return 3;
    }
    bool ok = false;
    const int pid = firstMatchingProcess(executableName, ok);
    if (!ok) {
        return 2;
    }
    if (pid == 0) {
        return 3;
    }
    return platform::os::terminateProcess(pid) ? 1 : 2;
}

int killInstalledProcesses(const QString &executableName, const QString &folder)
{
    const QString wanted = comparableName(executableName);
    // Resolves symbolic links and gives an empty string for a folder that does not exist, which
    // ends the call with 0.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (wanted.isEmpty() || root.isEmpty()) {
        return 0;
    }
    // The closing slash keeps sibling folders out: "/opt/app" must not match "/opt/app2/tool".
    const QString inside = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    const int self = platform::os::currentProcessId();
    const uint user = platform::os::currentUserId();
    int ended = 0;
    for (const platform::os::ProcessEntry &process : platform::os::runningProcesses()) {
        if (process.pid != self && process.userId == user && process.executablePath.startsWith(inside) &&
            comparableName(process.executableName) == wanted && platform::os::terminateProcess(process.pid)) {
            ++ended;
        }
    }
    return ended;
}

bool isInternetReachable()
{
    for (const QString &site : currentProbeSites()) {
        const int colon = site.lastIndexOf(QLatin1Char(':'));
        // A site without a colon gets port 80; "host:8080" splits into "host" and 8080.
        const quint16 port = colon < 0 ? 80 : site.mid(colon + 1).toUShort();
        if (platform::os::tcpConnects(colon < 0 ? site : site.left(colon), port, ProbeTimeoutMs)) {
            return true;
        }
    }
    return false;
}

void setInternetProbeSites(const QStringList &sites)
{
    ProbeSites &holder = probeSites();
    QMutexLocker locker(&holder.mutex);
    holder.sites = sites;
}

int isNetworkConnected(bool &connected)
{
    return platform::os::hasDefaultRoute(connected);
}

int availableVirtualMemoryMB()
{
    quint64 total = 0;
    quint64 available = 0;
    if (!platform::os::physicalMemory(total, available)) {
        // An unreadable figure is reported as 10000, which callers cannot tell from a real
        // reading.
        return 10000;
    }
    return static_cast<int>(available / BytesPerMB);
}

int usedVirtualMemoryMB()
{
    quint64 resident = 0;
    if (!platform::os::processResidentMemory(resident)) {
        // 0 stands for a failed query as well as for less than one megabyte in use.
        return 0;
    }
    return static_cast<int>(resident / BytesPerMB);
}

bool enableDebugPrivilege()
{
    return platform::os::enableProcessInspection();
}
