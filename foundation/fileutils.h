#pragma once

#include <QString>
#include <QStringList>

// Whole-file reading and copying, folder cleaning, path tails and the client's
// own folders. Stateless; failures show only in the results.
namespace utility {

// "Beside the program": the running program's folder. Library tests point it
// at a temporary application folder; an empty path restores the real one.
QString applicationDirPath();
void setApplicationDirPathOverride(const QString &path);

// What the client writes and keeps for its user (local data, the store):
// "<the user's writable data folder>/<relative>". An installed program's own
// folder is shared by every account and writable by none, so nothing written
// goes beside the program.
QString userDataFilePath(const QString &relative);

QString readTextFileIfExists(const QString &path);
QString readTextFile(const QString &path);
bool copyTextFile(const QString &source, const QString &target);
bool copyFileTo(const QString &source, const QString &target, bool overwrite);
bool copyFile(const QString &source, const QString &target, bool removeFirst);
bool copyDirectory(const QString &sourceDir, const QString &targetDir, bool overwrite);

bool makeDir(const QString &path);
void clearDirectory(const QString &path);
bool removeDirectory(const QString &path);
bool isDirectoryEmpty(const QString &path, bool subDirectoriesAllowed);
QStringList subDirectoryNames(const QString &path);
bool removeFile(const QString &path);
bool fileExists(const QString &path);
QString withTrailingSlash(const QString &path);
QString withoutTrailingSlash(const QString &path);

// The running program's file name with every ".exe" removed.
QString appName();
QString appConfigLocation();
QString cacheLocation();

// Free space of the volume holding the path, in MB; 0 on failure.
quint64 getDiskFreeSpace(const QString &path);

// Document type of a file name or URL: 1 slides, 3 image, 4 whiteboard,
// 5 web courseware, 7 video, 8 audio, 0 unknown.
int docTypeOfFile(const QString &fileOrUrl);

// A name from outside (a URL segment, a user id) made fit to be one file name
// inside a folder: percent-decoded, then every separator, ".." and NUL taken
// out. May be empty.
QString safeFileName(const QString &name);

} // namespace utility

// The client's own folders. Each returns whether the folder is usable and
// fills the output path as described beside it.
bool ensureAppDataDir(QString &outPath);                            // always set; every missing level is made
bool ensureAppDataSubDir(const QString &subPath, QString &outPath); // untouched when the data folder fails
// "<the user's own temporary folder>/<application name>/" (see
// platform::os::userTempFolder): empty on failure.
bool ensureTempAppDir(QString &outPath);
bool ensureDesktopDir(QString &outPath);
bool ensurePictureDir(QString &outPath);
