#include "widgets/pictures/program/sandbox.h"

#include "widgets/pictures/program/syscallfilter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef __has_feature
#define __has_feature(feature) 0
#endif

namespace sandbox {

namespace {

#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
constexpr bool SanitizerWritesReports = true;
#else
constexpr bool SanitizerWritesReports = false;
#endif
#if defined(__SANITIZE_THREAD__) || __has_feature(thread_sanitizer)
// ThreadSanitizer's runtime may run a thread of its own from the start.
constexpr bool SanitizerRunsThreads = true;
#else
constexpr bool SanitizerRunsThreads = false;
#endif

void report(const QString &line)
{
    std::fprintf(stderr, "LumoraPictures::sandbox: %s\n", qPrintable(line));
}

// The folders of the files mapped into this process now.
QStringList mappedFolders()
{
    QStringList folders;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return folders;
    }
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int path = line.indexOf(" /");
        if (path < 0 || line.endsWith(" (deleted)")) {
            continue;
        }
        const QString file = QFile::decodeName(line.mid(path + 1));
        if (file.startsWith(QLatin1String("/dev/")) || file.startsWith(QLatin1String("/proc/")) ||
            file.startsWith(QLatin1String("/memfd:"))) {
            continue;
        }
        folders << QFileInfo(file).absolutePath();
    }
    return folders;
}

QStringList fromFontconfig(FcStrList *list, bool folderOfFile)
{
    QStringList paths;
    if (!list) {
        return paths;
    }
    while (const FcChar8 *path = FcStrListNext(list)) {
        const QString name = QFile::decodeName(reinterpret_cast<const char *>(path));
        paths << (folderOfFile ? QFileInfo(name).absolutePath() : name);
    }
    FcStrListDone(list);
    return paths;
}

// Where the sanitizers' options tell them to write their reports.
QStringList sanitizerReportFolders()
{
    QStringList folders;
    for (const char *variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        for (const QByteArray &option : qgetenv(variable).split(':')) {
            if (option.startsWith("log_path=")) {
                folders << QFileInfo(QFile::decodeName(option.mid(int(sizeof "log_path=") - 1))).absolutePath();
            }
        }
    }
    return folders;
}

// A program started by root keeps no privilege of it: no limit raised past
// its hard one, no file read past its permissions.
bool dropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &header, none) == 0;
}

bool isBeneath(const QString &path, const QString &folder)
{
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

QList<landlock::Folder> readableFolders()
{
    QStringList paths = mappedFolders();
    paths << QCoreApplication::libraryPaths() << QCoreApplication::applicationDirPath();
    FcConfig *const fonts = FcConfigGetCurrent();
    paths << fromFontconfig(FcConfigGetFontDirs(fonts), false) << fromFontconfig(FcConfigGetCacheDirs(fonts), false)
          << fromFontconfig(FcConfigGetConfigDirs(fonts), false) << fromFontconfig(FcConfigGetConfigFiles(fonts), true);
    // What GLib's loaders read to tell a type, where the dynamic loader
    // looks a library up first, and how many processors run (the C
    // library's count, by which pools of threads are sized).
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        paths << QDir(data).filePath(QStringLiteral("mime"));
    }
    paths << QStringLiteral("/etc/ld.so.cache") << QStringLiteral("/sys/devices/system/cpu/online");
    // Config files linked from conf.d live elsewhere.
    for (const QString &file : fromFontconfig(FcConfigGetConfigFiles(fonts), false)) {
        const QFileInfo config(file);
        if (config.isSymLink()) {
            paths << QFileInfo(config.symLinkTarget()).absolutePath();
        }
    }
    // A folder reached through a link is bound where it really is. Each is
    // looked up once, and one beneath a listed folder only where it is a
    // link itself (fontconfig names every folder of a font tree).
    std::sort(paths.begin(), paths.end());
    paths.removeDuplicates();
    QStringList real;
    QString above;
    for (const QString &path : qAsConst(paths)) {
        const bool beneath = !above.isEmpty() && isBeneath(path, above);
        if (beneath && !QFileInfo(path).isSymLink()) {
            continue;
        }
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty()) {
            real << canonical;
            if (!beneath) {
                above = path;
            }
        }
    }
    std::sort(real.begin(), real.end());
    real.removeDuplicates();
    // One rule a tree: a folder beneath one already listed adds nothing.
    QList<landlock::Folder> folders;
    for (const QString &path : qAsConst(real)) {
        // A file mapped from the root folder would open every file.
        if (path == QLatin1String("/") || (!folders.isEmpty() && isBeneath(path, folders.last().path))) {
            continue;
        }
        folders.append({path, false});
    }
    if (SanitizerWritesReports) {
        folders.append({QStringLiteral("/proc/%1").arg(::getpid()), false});
        for (const QString &path : sanitizerReportFolders()) {
            folders.append({path, true});
        }
    }
    return folders;
}

bool bindFiles(landlock::Outcome *held)
{
    const int threads = threadCount();
    if (threads != 1 && !SanitizerRunsThreads) {
        report(QStringLiteral("%1 threads run (Landlock would bind only this one): not confined").arg(threads));
        return false;
    }
    if (!dropCapabilities()) {
        report(QStringLiteral("its capabilities could not be dropped: not confined"));
        return false;
    }
    QString error;
    if (!landlock::restrictSelf(readableFolders(), held, &error)) {
        report(QStringLiteral("Landlock: %1").arg(error));
        return false;
    }
    return true;
}

bool restrictCalls(const landlock::Outcome &held)
{
    QString error;
    if (!syscallfilter::install(&error)) {
        report(QStringLiteral("seccomp: %1").arg(error));
        return false;
    }
    if (held.abi == 0) {
        report(QStringLiteral("this kernel offers no Landlock: the seccomp allow-list alone holds (files may be read "
                              "anywhere the account may)"));
        return true;
    }
    QStringList also;
    if (held.network) {
        also << QStringLiteral("no TCP");
    }
    if (held.deviceIoctls) {
        also << QStringLiteral("no device ioctl");
    }
    also << (held.scoped ? QStringLiteral("signals and abstract sockets scoped to itself")
                         : QStringLiteral("signals held by seccomp alone"));
    report(QStringLiteral("Landlock ABI %1: files read-only beneath %2 folders, %3; seccomp allow-list")
               .arg(held.abi)
               .arg(held.folders)
               .arg(also.join(QLatin1String(", "))));
    return true;
}

} // namespace sandbox
