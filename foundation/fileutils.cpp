/*
 * Reads, copies, deletes and measures files and folders, and works out the per-user folders that
 * the program writes to. The only state kept between calls is the application folder override,
 * which a read-write lock guards. Failures come back as false, an empty string or zero, so a
 * caller often cannot tell a failure from an empty result. The ensure functions build on one
 * another, outer folder first, because makeDir adds a single level. Recursive deletion treats a
 * symbolic link as an entry of its own and does not follow it.
 */
#include "foundation/fileutils.h"

#include "foundation/globals.h"
#include "platform/os/userfolders.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QReadWriteLock>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>
#include <QTextStream>

namespace {

// An empty path means that no override is set.
struct AppDirOverride
{
    QReadWriteLock lock;
    QString path;
};

// The holder is built on the first call, so the override can be used even while other static
// objects are being constructed.
AppDirOverride &appDirOverride()
{
    static AppDirOverride holder;
    return holder;
}

// Hidden entries are not in this set, because QDir lists them only when QDir::Hidden is given.
const QDir::Filters ListedEntries = QDir::AllEntries | QDir::NoDotAndDotDot;

} // namespace

namespace utility {

QString applicationDirPath()
{
    {
        // The lock covers just the look at the override; it is released before Qt is asked.
        AppDirOverride &holder = appDirOverride();
        QReadLocker locker(&holder.lock);
        if (!holder.path.isEmpty()) {
            return holder.path;
        }
    }
    return QCoreApplication::applicationDirPath();
}

// Passing an empty path brings back the folder that Qt reports.
void setApplicationDirPathOverride(const QString &path)
{
    AppDirOverride &holder = appDirOverride();
    QWriteLocker locker(&holder.lock);
    holder.path = path;
}

QString userDataFilePath(const QString &relative)
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QLatin1Char('/') + relative;
}

QString readTextFileIfExists(const QString &path)
{
    if (!QFile::exists(path)) {
        return QString();
    }
    return readTextFile(path);
}

// The file is read without the Text flag, so its line endings reach the caller unchanged.
QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

bool copyTextFile(const QString &source, const QString &target)
{
    if (source.isEmpty() || target.isEmpty()) {
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    // The target is opened only after the source, since opening for writing truncates it: an
    // unreadable source leaves the old target intact.
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    QTextStream reader(&in);
    reader.setCodec("UTF-8");
    QTextStream writer(&out);
    writer.setCodec("UTF-8");
    writer.setGenerateByteOrderMark(false);
    writer << reader.readAll();
    writer.flush();
    return true;
}

bool copyFileTo(const QString &source, const QString &target, bool overwrite)
{
    QString converted = target;
    converted.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // This must come before the removal below: with overwrite set, copying a file onto itself
    // would delete it first. The comparison is of text, after the target's backslashes have become
    // slashes.
    if (source == converted) {
        return true;
    }
    if (!QFile::exists(source)) {
        return false;
    }
    // QFile::copy refuses an existing target, so without overwrite such a target makes the result
    // false.
    if (overwrite && QFile::exists(converted)) {
        QFile::remove(converted);
    }
    return QFile::copy(source, converted);
}

bool copyFile(const QString &source, const QString &target, bool removeFirst)
{
    if (!QFile::exists(source)) {
        return false;
    }
    if (removeFirst) {
        QFile::remove(target);
    }
    return QFile::copy(source, target);
}

// Merges into an existing target: files found only there stay. The first failure ends the copy and
// leaves what was already copied. Without overwrite, a file that already exists in the target is
// such a failure.
bool copyDirectory(const QString &sourceDir, const QString &targetDir, bool overwrite)
{
    QDir source(sourceDir);
    QDir target(targetDir);
    if (!target.exists() && !target.mkpath(target.absolutePath())) {
        return false;
    }
    const QFileInfoList entries = source.entryInfoList(ListedEntries);
    for (const QFileInfo &entry : entries) {
        const QString destination = target.filePath(entry.fileName());
        if (entry.isDir() && !entry.isSymLink()) {
            if (!copyDirectory(entry.filePath(), destination, overwrite)) {
                return false;
            }
            continue;
        }
        if (overwrite && QFile::exists(destination)) {
            QFile::remove(destination);
        }
        if (!QFile::copy(entry.filePath(), destination)) {
            return false;
        }
    }
    return true;
}

bool makeDir(const QString &path)
{
    QDir dir(path);
    // mkdir makes only the last level, so for "/a/b/c" the folder "/a/b" must exist already.
    return dir.exists() || dir.mkdir(dir.absolutePath());
}

// Deletes the files at every level it enters but keeps the folders themselves, so the emptied tree
// remains.
void clearDirectory(const QString &path)
{
    if (QFileInfo(path).isSymLink()) {
        return; // clearing never reaches through a link, the top one included
    }
    QDir dir(path);
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link to a folder is removed as a file: clearing never reaches
        // outside the tree.
        if (entry.isDir() && !entry.isSymLink()) {
            clearDirectory(dir.absolutePath() + QLatin1Char('/') + entry.fileName());
        } else {
            QFile::remove(entry.absoluteFilePath());
        }
    }
}

bool removeDirectory(const QString &path)
{
    // QDir takes an empty path as the current directory, which would otherwise be deleted here.
    if (path.isEmpty()) {
        return false;
    }
    // A folder given as a link goes as a link: what it points to is not ours.
    if (QFileInfo(path).isSymLink()) {
        return QFile::remove(path);
    }
    QDir dir(path);
    if (!dir.exists()) {
        return true;
    }
    // QDir::System adds links whose target is gone; one left behind would make the final rmdir
    // fail.
    const QFileInfoList entries = dir.entryInfoList(ListedEntries | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            removeDirectory(entry.absoluteFilePath());
        } else {
            dir.remove(entry.fileName());
        }
    }
    // Results of the single removals are not checked above, because rmdir fails while anything is
    // left in the folder.
    return dir.rmdir(dir.absolutePath());
}

bool isDirectoryEmpty(const QString &path, bool subDirectoriesAllowed)
{
    if (path.isEmpty()) {
        return true;
    }
    QDir dir(path);
    if (!dir.exists()) {
        return true;
    }
    const QFileInfoList entries = dir.entryInfoList(ListedEntries);
    for (const QFileInfo &entry : entries) {
        // With subfolders allowed, a folder counts as nothing whatever it contains; it is not
        // searched.
        if (!entry.isDir() || !subDirectoriesAllowed) {
            return false;
        }
    }
    return true;
}

QStringList subDirectoryNames(const QString &path)
{
    if (path.isEmpty()) {
        return QStringList();
    }
    QDir dir(path);
    if (!dir.exists()) {
        return QStringList();
    }
    return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

bool removeFile(const QString &path)
{
    if (path.isEmpty()) {
        return false;
    }
    return QFile::remove(path);
}

bool fileExists(const QString &path)
{
    return QFile::exists(path);
}

QString withTrailingSlash(const QString &path)
{
    // An empty path stays empty, as a slash added to it would name the root.
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) {
        return path;
    }
    return path + QLatin1Char('/');
}

// Takes off one separator at most: "a//" becomes "a/", and "/" becomes empty.
QString withoutTrailingSlash(const QString &path)
{
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) {
        return path.left(path.size() - 1);
    }
    return path;
}

QString appName()
{
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    name.remove(QStringLiteral(".exe"), Qt::CaseSensitive);
    return name;
}

QString appConfigLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString cacheLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

quint64 getDiskFreeSpace(const QString &path)
{
    QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady()) {
        qDebug() << "utility::getDiskFreeSpace: Call to GetDiskFreeSpaceEx() failed.";
        return 0;
    }
    // Total free bytes of the volume, not the caller's quota.
    const qint64 freeBytes = storage.bytesFree();
    // Tested before the cast, which would turn a negative count into a huge free space.
    if (freeBytes < 0) {
        qDebug() << "utility::getDiskFreeSpace: Call to GetDiskFreeSpaceEx() failed.";
        return 0;
    }
    // Whole units of 1024 * 1024 bytes, rounded down: 5368709120 bytes give 5120, and less than
    // one unit gives 0, the same as a failure.
    return static_cast<quint64>(freeBytes) / 1024 / 1024;
}

int docTypeOfFile(const QString &fileOrUrl)
{
    const QString fileName = QFileInfo(fileOrUrl).fileName();
    const auto endsWith = [&fileName](const char *suffix) {
        return fileName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
    };
    if (endsWith(".mp4")) {
        return 7;
    }
    if (endsWith(".mp3")) {
        return 8;
    }
    // The order decides: a web address ending in .mp4 has already given 7, while one ending in
    // .png gives 5 here and not 3.
    if (fileOrUrl.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) {
        return 5;
    }
    if (endsWith(".jpg") || endsWith(".png")) {
        return 3;
    }
    if (endsWith(".ppt") || endsWith(".pptx")) {
        return 1;
    }
    if (endsWith(".blank")) {
        return 4;
    }
    return 0;
}

QString safeFileName(const QString &name)
{
    // Decoded first, so that "%2F" or "%2E%2E" cannot become a separator or a
    // parent folder later on.
    QString safe = QUrl::fromPercentEncoding(name.toUtf8());
    // Separators and null characters go before the dots, since removing them can bring two dots
    // together: "./." becomes ".." and is then removed. "%2E%2E%2Fa.txt" ends as "a.txt".
    safe.remove(QLatin1Char('/'));
    safe.remove(QLatin1Char('\\'));
    safe.remove(QChar(0));
    safe.remove(QLatin1String(".."));
    return safe;
}

} // namespace utility

bool ensureAppDataDir(QString &outPath)
{
    outPath = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    // Every missing level: a fresh account may have no data folder at all yet.
    return !outPath.isEmpty() && QDir().mkpath(outPath);
}

bool ensureAppDataSubDir(const QString &subPath, QString &outPath)
{
    QString dataDir;
    if (!ensureAppDataDir(dataDir)) {
        return false;
    }
    outPath = dataDir + QLatin1Char('/') + subPath;
    QDir dir(outPath);
    if (!dir.exists()) {
        // mkpath makes all missing levels, so subPath may be nested.
        return dir.mkpath(dir.absolutePath());
    }
    return true;
}

bool ensureTempAppDir(QString &outPath)
{
    // The user's own temporary folder, never the shared one: what another
    // account could read or plant there would be taken for ours. Empty when
    // the system temporary folder is missing; a relative "/<name>/" must then
    // not be made at the file system's root.
    const QString tempLocation = platform::os::userTempFolder();
    if (tempLocation.isEmpty()) {
        outPath.clear();
        return false;
    }
    outPath = tempLocation + QLatin1Char('/') + globalAppName() + QLatin1Char('/');
    if (!utility::makeDir(outPath)) {
        outPath.clear();
        return false;
    }
    return true;
}

// Creates nothing: it reports whether the folder exists, and outPath is set either way.
bool ensureDesktopDir(QString &outPath)
{
    outPath = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/');
    return QDir(outPath).exists();
}

bool ensurePictureDir(QString &outPath)
{
    QString tempDir;
    // The parent must be made first, as makeDir below adds only "picture".
    if (!ensureTempAppDir(tempDir)) {
        return false;
    }
    outPath = tempDir + QStringLiteral("picture/");
    if (!utility::makeDir(outPath)) {
        outPath.clear();
        return false;
    }
    return true;
}
