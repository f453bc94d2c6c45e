#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class QFile;
class QFileInfo;
class QObject;

// Files, folders, archives and waits of the crash reporter. Main thread only.
// The functions report failure through their results and their log lines.
namespace ripcord {

// Writes the files, each under its bare file name, into a new deflated ZIP
// archive that replaces any file at archivePath. A file that cannot be added
// closes the archive and fails; the partial archive stays for the caller.
bool zipFiles(const QStringList &files, const QString &archivePath);

// The host program's writable data folder, with a final "/": this program's own
// data folder with its last part, the program's name, replaced by hostName.
// False (and an empty folder) when this program's data folder does not end in
// its own name, or when hostName is no plain program name (a path would lead
// the reporter's scans and deletions out of the host's folder).
bool getMasterProcessDataDir(const QString &hostName, QString &outFolder);

// "<the user's own temporary folder>/Vedra_dmp/": where the host's crash dumps
// are written. Empty when the user has no private temporary folder.
QString tempDumpDir();

// Opens an existing regular file for reading without following a link, so
// that a link, a FIFO or a device planted under the expected name is never
// read (a FIFO would block the reporter for good). False for anything else.
bool openRegularFile(QFile &file, const QString &path);

// Whether the path names a regular file itself, not a link to one.
bool isRegularFile(const QString &path);

// Local time as "yyMMddhhmmss".
QString timeStampShort();
// Its format; also the time part of the names of the folders that log
// collection makes, so that both read alike.
constexpr char TimeStampShortFormat[] = "yyMMddhhmmss";

// Backslashes of the target become "/"; true at once when both paths are
// equal; false for a missing source; an existing target is removed first when
// replace is set.
bool copyFileReplacing(const QString &source, const QString &target, bool replace);

// The path without one trailing "\" or "/".
QString stripTrailingSlash(const QString &path);

// True when the folder exists or could be made (one level).
bool makeDir(const QString &path);

// Deletes the folder and everything below it. Symbolic links, the folder itself
// included, are removed as links and never followed. False for an empty path,
// for an entry that is neither file, folder nor link, and when the folder
// itself could not be removed (a hidden entry keeps it); true for a missing one.
bool removeDirRecursively(const QString &path);

// True for an empty path, a missing folder, or a folder holding nothing but
// (when allowed) sub-folders. Hidden entries are not looked at.
bool isDirEmpty(const QString &path, bool allowSubDirs);

// Names of the direct sub-folders (links to folders left out), in name order
// ignoring case.
QStringList subDirNames(const QString &path);

// When the file was made; its last modification where the file system keeps
// no creation time.
QDateTime fileCreationTime(const QFileInfo &info);

// Keeps the event loop running for ms milliseconds of the process clock;
// returns the milliseconds that passed (0 at once for 0 or less).
qint64 waitMs(int ms);

// Runs the event loop until done() answers true (checked whenever the loop
// wakes, and at once when wakeSender emits wakeSignal) or timeoutMs of the
// process clock have passed. True when done() answered true.
bool waitUntil(const std::function<bool()> &done, int timeoutMs, QObject *wakeSender = nullptr,
               const char *wakeSignal = nullptr);

} // namespace ripcord
