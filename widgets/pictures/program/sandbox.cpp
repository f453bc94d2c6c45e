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
#include <vector>

#include <linux/capability.h>
#include <pwd.h>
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

// The files mapped into this process now: the program, its libraries, the
// plugins and loaders loaded so far.
QStringList mappedFiles()
{
    QStringList files;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return files;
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
        files << file;
    }
    files.removeDuplicates();
    return files;
}

QStringList fromFontconfig(FcStrList *list)
{
    QStringList paths;
    if (!list) {
        return paths;
    }
    while (const FcChar8 *path = FcStrListNext(list)) {
        paths << QFile::decodeName(reinterpret_cast<const char *>(path));
    }
    FcStrListDone(list);
    return paths;
}

bool isBeneath(const QString &path, const QString &folder)
{
    return path.size() > folder.size() && path.startsWith(folder) &&
           (path.at(folder.size()) == QLatin1Char('/') || folder.endsWith(QLatin1Char('/')));
}

// Whether path lies in one of the folders, or is one, as written or where it
// really is.
bool isWithin(const QString &path, const QStringList &folders)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const QString &folder : folders) {
        if (path == folder || isBeneath(path, folder) ||
            (!canonical.isEmpty() && (canonical == folder || isBeneath(canonical, folder)))) {
            return true;
        }
    }
    return false;
}

// The font files fontconfig knows that are read alone: those that are links
// (each is read where it really is, which may be outside every font folder),
// and those in a font folder not read whole.
QStringList fontFilesAlone(FcConfig *fonts, const QStringList &foldersNotWhole)
{
    QStringList files;
    const FcFontSet *const set = FcConfigGetFonts(fonts, FcSetSystem);
    for (int font = 0; set && font < set->nfont; ++font) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(set->fonts[font], FC_FILE, 0, &file) == FcResultMatch) {
            const QString path = QFile::decodeName(reinterpret_cast<const char *>(file));
            if (QFileInfo(path).isSymLink() || isWithin(path, foldersNotWhole)) {
                files << path;
            }
        }
    }
    return files;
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

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// The folders that hold a user's files, where they really are: the home
// folder of $HOME and of the account.
QStringList homeFolders()
{
    QStringList homes{QDir::homePath()};
    if (const passwd *account = ::getpwuid(::getuid())) {
        homes << QFile::decodeName(account->pw_dir);
    }
    QStringList real;
    for (const QString &home : qAsConst(homes)) {
        const QString canonical = QFileInfo(home).canonicalFilePath();
        // A home of "/" (an account without one) holds nothing apart.
        if (!canonical.isEmpty() && canonical != QLatin1String("/")) {
            real << canonical;
        }
    }
    return real;
}

// Which folders may be read whole. None that holds a user's files: not a
// home folder nor one above it (the root folder among them), nor the
// program's own folder, beside which a run keeps the client's configuration
// and the servers' logs. A library in such a folder, or beneath a home or
// the program's folder, is read alone.
class Wholeness final
{
public:
    Wholeness()
        : m_homes(homeFolders())
        , m_program(QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath())
    {}

    // folder: where it really is.
    bool mayReadWhole(const QString &folder) const
    {
        if (folder == QLatin1String("/") || folder == m_program) {
            return false;
        }
        for (const QString &home : m_homes) {
            if (home == folder || isBeneath(home, folder)) {
                return false;
            }
        }
        return true;
    }

    bool mayReadLibraryFolder(const QString &folder) const
    {
        if (!mayReadWhole(folder) || isBeneath(folder, m_program)) {
            return false;
        }
        for (const QString &home : m_homes) {
            if (isBeneath(folder, home)) {
                return false;
            }
        }
        return true;
    }

private:
    QStringList m_homes;
    QString m_program;
};

} // namespace

QList<landlock::Readable> readablePaths()
{
    const Wholeness wholeness;
    QStringList paths;
    // Libraries are mapped where they really are: their folders, with the
    // loaders and modules beside them that drawing loads later.
    for (const QString &file : mappedFiles()) {
        const QString folder = QFileInfo(file).absolutePath();
        paths << (wholeness.mayReadLibraryFolder(folder) ? folder : file);
    }
    paths << QCoreApplication::libraryPaths();
    // Fonts, fontconfig's caches and the folders its configuration includes
    // whole; its configuration files each alone, where they really are.
    // fontconfig takes every folder beneath a font folder for one: where a
    // font folder is a home folder or holds one, those are the user's own
    // folders, and only the fonts fontconfig found there are read.
    FcConfig *const fonts = FcConfigGetCurrent();
    const QStringList fontFolders = fromFontconfig(FcConfigGetFontDirs(fonts));
    QStringList holdingHomes;
    for (const QString &folder : fontFolders) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty() && !wholeness.mayReadWhole(canonical)) {
            holdingHomes << folder << canonical;
        }
    }
    for (const QString &folder : fontFolders) {
        if (!isWithin(folder, holdingHomes)) {
            paths << folder;
        }
    }
    paths << fromFontconfig(FcConfigGetCacheDirs(fonts)) << fromFontconfig(FcConfigGetConfigDirs(fonts))
          << fromFontconfig(FcConfigGetConfigFiles(fonts)) << fontFilesAlone(fonts, holdingHomes);
    // What GLib's loaders read to tell a type, where the dynamic loader
    // looks a library up first, and how many processors run (the C
    // library's count, by which pools of threads are sized).
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        paths << QDir(data).filePath(QStringLiteral("mime"));
    }
    paths << QStringLiteral("/etc/ld.so.cache") << QStringLiteral("/sys/devices/system/cpu/online");

    // A rule binds where a path really is, past every link. A folder that
    // may not be read whole is left out; a file alone always may be read.
    struct Real
    {
        QString path;
        bool folder;
        bool operator<(const Real &other) const { return path < other.path; }
    };
    std::vector<Real> real;
    paths.removeDuplicates();
    for (const QString &path : qAsConst(paths)) {
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty()) {
            continue;
        }
        const bool folder = info.isDir();
        if (!folder || wholeness.mayReadWhole(canonical)) {
            real.push_back({canonical, folder});
        }
    }
    std::sort(real.begin(), real.end());
    // One rule a tree: what lies beneath a folder already listed adds
    // nothing.
    QList<landlock::Readable> readable;
    QString above;
    for (const Real &path : real) {
        if ((!readable.isEmpty() && path.path == readable.last().path) ||
            (!above.isEmpty() && isBeneath(path.path, above))) {
            continue;
        }
        readable.append({path.path, false});
        if (path.folder) {
            above = path.path;
        }
    }
    if (SanitizerWritesReports) {
        readable.append({QStringLiteral("/proc/%1").arg(::getpid()), false});
        for (const QString &path : sanitizerReportFolders()) {
            readable.append({path, true});
        }
    }
    return readable;
}

// Whether a Landlock layer put on now binds the whole program: one thread
// (a layer binds the thread that asks and those it starts later) and no
// capability left that could lift it.
static bool mayConfine()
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
    return true;
}

bool forbidFileChanges()
{
    if (!mayConfine()) {
        return false;
    }
    QString error;
    if (!landlock::forbidChanges(SanitizerWritesReports ? sanitizerReportFolders() : QStringList(), &error)) {
        report(QStringLiteral("Landlock: %1: not confined").arg(error));
        return false;
    }
    return true;
}

bool bindFiles(landlock::Outcome *held)
{
    if (!mayConfine()) {
        return false;
    }
    QString error;
    if (!landlock::restrictSelf(readablePaths(), held, &error)) {
        report(QStringLiteral("Landlock: %1: not confined").arg(error));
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
    report(QStringLiteral("Landlock ABI %1, seen to hold: files read-only beneath %2 folders and %3 files alone, %4; "
                          "seccomp allow-list")
               .arg(held.abi)
               .arg(held.folders)
               .arg(held.files)
               .arg(also.join(QLatin1String(", "))));
    return true;
}

} // namespace sandbox
