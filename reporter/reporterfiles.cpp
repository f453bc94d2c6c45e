/*
 * Gives the reporter its file, archive and wait helpers. Zipping reads each source through
 * openRegularFile, so a link or FIFO in the list fails the archive instead of being followed. The
 * folder helpers derive the host's data folder from this process's own one and delete trees while
 * treating links as plain entries. Waiting is done in short nested event loops measured against
 * the process clock, and waitMs is just waitUntil with a condition that stays false.
 */
#include "reporter/reporterfiles.h"

#include "foundation/clock.h"
#include "foundation/fileutils.h"
#include "platform/os/userfolders.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripcord {

namespace {

// QDir::Hidden is left out, so dot files are not listed and removeDirRecursively leaves them in
// place; the final rmdir then fails on the folder that holds them.
const QDir::Filters ListedEntries = QDir::AllEntries | QDir::NoDotAndDotDot;

// How often a wait looks at the process clock: a test clock moves without
// waking the loop.
constexpr int ClockRecheckMs = 50;

// Streams one file into the open archive in pieces of up to 64 KiB, so that a large log is not
// held in memory. A file of 150 KiB usually takes reads of 64, 64 and 22 KiB, and a last read of 0
// ends the loop.
bool addToArchive(QuaZip &zip, const QString &filePath)
{
    QFile source;
    if (!openRegularFile(source, filePath)) {
        return false;
    }
    QuaZipFile entry(&zip);
    // The entry's name comes from the first argument; the second lets QuaZip take the modification
    // time from the file on disk.
    const QuaZipNewInfo info(QFileInfo(filePath).fileName(), filePath);
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION)) {
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 read = source.read(buffer, sizeof buffer);
        // A read error must be told apart from the 0 at the end of the file, or a cut-off entry
        // would pass as complete.
        if (read < 0) {
            entry.close();
            return false;
        }
        if (read == 0) {
            break;
        }
        if (entry.write(buffer, read) != read) {
            entry.close();
            return false;
        }
    }
    entry.close();
    // Deflate holds data back until the entry is closed, so a failed write may show up only now.
    return entry.getZipError() == ZIP_OK;
}

} // namespace

bool zipFiles(const QStringList &files, const QString &archivePath)
{
    // Checked before the archive is opened, because mdCreate would already have replaced an
    // existing file at that path.
    if (files.isEmpty()) {
        qDebug() << "zipFiles:sourcepaths is empty";
        return false;
    }
    QuaZip zip(archivePath);
    if (!zip.open(QuaZip::mdCreate)) {
        qDebug() << "zipFiles:CreateZip failed";
        return false;
    }
    for (const QString &file : files) {
        if (!addToArchive(zip, file)) {
            zip.close();
            qDebug() << "zipFiles:ZipAdd failed";
            return false;
        }
    }
    zip.close();
    // Closing writes the ZIP's central directory, without which the archive cannot be read, so the
    // error is asked for after close() and not before.
    return zip.getZipError() == ZIP_OK;
}

// Swaps the last part of this program's data folder for hostName. With the program "ripcord" and
// the folder "/data/ripcord", 7 characters are chopped, "/data/" remains, and the host "Host"
// gives "/data/Host/".
bool getMasterProcessDataDir(const QString &hostName, QString &outFolder)
{
    if (hostName.isEmpty() || hostName == QLatin1String(".") || hostName == QLatin1String("..") ||
        hostName.contains(QLatin1Char('/')) || hostName.contains(QLatin1Char('\\'))) {
        qCritical().noquote() << "getMasterProcessDataDir:host name not right:" << hostName;
        outFolder.clear();
        return false;
    }
    QString dataDir;
    if (!ensureAppDataDir(dataDir) || dataDir.isEmpty()) {
        qCritical() << "getMasterProcessDataDir:getAppDataDir failed";
        outFolder.clear();
        return false;
    }
    dataDir = stripTrailingSlash(dataDir);

    QString baseName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (baseName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        baseName.chop(4);
    }
    if (baseName.isEmpty()) {
        qCritical() << "getMasterProcessDataDir:exefilename not right";
        return false;
    }
    // Only the folder's last part names this program; a match further up the
    // path (a user called like the program) must not be cut.
    const QString tail = QLatin1Char('/') + baseName;
    if (!dataDir.endsWith(tail, Qt::CaseInsensitive)) {
        qCritical() << "getMasterProcessDataDir:data dir not right";
        return false;
    }
    // Chops the name without the "/" before it, so the rest still ends in a separator for hostName
    // to follow.
    dataDir.chop(baseName.size());
    outFolder = dataDir + hostName + QLatin1Char('/');
    return true;
}

QString tempDumpDir()
{
    const QString temp = platform::os::userTempFolder();
    return temp.isEmpty() ? QString() : temp + QStringLiteral("/Vedra_dmp/");
}

// Opens first and then examines the descriptor, so the check and the later reads concern the same
// file even if the path is replaced in between. O_NOFOLLOW covers the last path part; links among
// the parent folders are still followed.
bool openRegularFile(QFile &file, const QString &path)
{
    if (path.isEmpty()) {
        return false;
    }
    // Non-blocking, so that opening a FIFO returns at once; the type check
    // then refuses it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info = {};
    // Non-blocking mode was wanted just for the open; it is cleared here so that reads behave as
    // on any ordinary file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    // AutoCloseHandle passes the descriptor to the QFile. Until this call succeeds it belongs to
    // this function, which is why each earlier failure closes it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Uses lstat, which describes a link itself and not its target. The answer holds for this moment
// only; a reader still needs openRegularFile.
bool isRegularFile(const QString &path)
{
    struct stat info = {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QString timeStampShort()
{
    return Clock::current().currentDateTime().toString(QLatin1String(TimeStampShortFormat));
}

bool copyFileReplacing(const QString &source, const QString &target, bool replace)
{
    return utility::copyFileTo(source, target, replace);
}

QString stripTrailingSlash(const QString &path)
{
    return utility::withoutTrailingSlash(path);
}

bool makeDir(const QString &path)
{
    return utility::makeDir(path);
}

bool removeDirRecursively(const QString &path)
{
    if (path.isEmpty()) {
        return false;
    }
    // Looked at before QDir::exists(), which would follow the link and lead the deletion into its
    // target.
    const QFileInfo top(path);
    if (top.isSymLink()) {
        return QFile::remove(top.absoluteFilePath());
    }
    QDir dir(path);
    if (!dir.exists()) {
        return true;
    }
    const QFileInfoList entries = dir.entryInfoList(ListedEntries);
    for (const QFileInfo &entry : entries) {
        // The link test has to come first, since isDir() is also true for a link to a folder.
        // Results of the single removals are not collected: whatever stays behind makes the final
        // rmdir fail.
        if (entry.isSymLink() || entry.isFile()) {
            QFile::remove(entry.absoluteFilePath());
        } else if (entry.isDir()) {
            removeDirRecursively(entry.absoluteFilePath());
        } else {
            return false;
        }
    }
    return dir.rmdir(dir.absolutePath());
}

bool isDirEmpty(const QString &path, bool allowSubDirs)
{
    return utility::isDirectoryEmpty(path, allowSubDirs);
}

QStringList subDirNames(const QString &path)
{
    if (path.isEmpty()) {
        return QStringList();
    }
    const QDir dir(path);
    if (!dir.exists()) {
        return QStringList();
    }
    return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
}

QDateTime fileCreationTime(const QFileInfo &info)
{
    const QDateTime born = info.birthTime();
    return born.isValid() ? born : info.lastModified();
}

// The result can exceed ms, because time also passes while the loop handles other events.
qint64 waitMs(int ms)
{
    if (ms <= 0) {
        return 0;
    }
    const qint64 start = Clock::nowMs();
    waitUntil([] { return false; }, ms);
    return Clock::nowMs() - start;
}

// Asks done() before looking at the time, so a condition met right at the deadline still counts
// and a timeout of 0 still gets one check.
bool waitUntil(const std::function<bool()> &done, int timeoutMs, QObject *wakeSender, const char *wakeSignal)
{
    const qint64 start = Clock::nowMs();
    while (!done()) {
        const qint64 left = timeoutMs - (Clock::nowMs() - start);
        if (left <= 0) {
            return false;
        }
        QEventLoop loop;
        QTimer recheck;
        recheck.setSingleShot(true);
        QObject::connect(&recheck, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (wakeSender && wakeSignal) {
            QObject::connect(wakeSender, wakeSignal, &loop, SLOT(quit()));
        }
        // Sleeps for the shorter of the time left and 50 ms: with 120 ms left and no other
        // wake-up, the sleeps are about 50, 50 and 20 ms.
        recheck.start(static_cast<int>(qMin<qint64>(left, ClockRecheckMs)));
        loop.exec();
    }
    return true;
}

} // namespace ripcord
