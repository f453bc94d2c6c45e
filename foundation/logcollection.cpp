/*
 * Copies log files from a fixed table of folders into one flat, newly named folder, then deletes
 * the sources that may go and trims older collections to a size limit. collectLogsForUpload drives
 * this: it makes the folders, copies source by source while gathering removable paths, removes
 * them in one pass, drops an empty result and prunes last. copyLogFiles runs the same copy and
 * removal steps for a caller's own file list. A process-wide counter, shared by all callers, keeps
 * the folder names apart.
 */
#include "foundation/logcollection.h"

#include "foundation/clock.h"
#include "foundation/fileutils.h"
#include "platform/os/openfiles.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QStringList>
#include <QVector>

#include <atomic>

namespace {

// One row of the collection table. The folder starts with a slash because it is appended directly
// to the base path. The prefix is joined to the file name without a separator, so "log__obs" and
// "a.log" give "log__obsa.log"; it also tells apart equal names from different folders, since all
// copies land in one folder.
struct LogSource
{
    const char *folder;
    QStringList patterns; // listed one after the other
    const char *prefix;
    const char *debugLine; // may be null
    const char *reportText;
    bool alwaysRemove;
};

const QList<LogSource> &logSources()
{
    static const QList<LogSource> sources = {
        {"/logs/", {QStringLiteral("ovc_*.txt")}, "log_", nullptr, "move-main-log-file-failed", false},
        {"/zegolog/",
         {QStringLiteral("zego*.txt")},
         "log_",
         "upload logfile error:move zego log file failed",
         "move-zego-log-file-failed",
         false},
        {"/OBS/logs/",
         {QStringLiteral("*.log")},
         "log__obs",
         "upload logfile error:move obs log file failed",
         "move-obs-log-file-failed",
         false},
        {"/agoralog/",
         {QStringLiteral("*log*.txt")},
         "log__agora",
         "upload logfile error:move agora log file failed",
         "move-agora-log-file-failed",
         false},
        {"/vmlog/", {QStringLiteral("*log*")}, "log__vm", nullptr, "move-vm-log-file-failed", false},
        {"/vedrartclog/",
         {QStringLiteral("*log*")},
         "log__rtc",
         "upload logfile error:move rtc log file failed",
         "move-rtc-log-file-failed",
         false},
        {"/vmreclog/",
         {QStringLiteral("*.txt"), QStringLiteral("*log")},
         "log__vmrec",
         "upload logfile error:move vm rec log file failed",
         "move-vm-rec-log-file-failed",
         true},
    };
    return sources;
}

std::atomic<int> &collectionCounter()
{
    static std::atomic<int> counter{0};
    return counter;
}

void reportStep(const LogCollectionOptions &options, const QString &text)
{
    if (options.reportFailure) {
        options.reportFailure(text);
    }
}

} // namespace

QString newCollectionName(const QString &timeFormat)
{
    // fetch_add returns the value before the increment, so the first name ends in "_0" and the
    // next in "_1", and threads calling at once get different numbers.
    const int number = collectionCounter().fetch_add(1);
    return Clock::current().currentDateTime().toString(timeFormat) + QLatin1Char('_') + QString::number(number);
}

namespace {

// Copies each file into targetDir as prefix + file name, never replacing a
// file there, and adds the sources copied to *copied. False when targetDir
// is empty or any copy failed.
bool copyFiles(const QString &targetDir, const QFileInfoList &files, const QString &prefix, QStringList *copied)
{
    // With an empty folder the target would become a relative path and the copies would land in
    // the working directory.
    if (targetDir.isEmpty()) {
        return false;
    }
    bool allCopied = true;
    for (const QFileInfo &file : files) {
        // Plain concatenation: targetDir must already end in a slash.
        const QString target = targetDir + prefix + file.fileName();
        if (utility::copyFileTo(file.filePath(), target, false)) {
            copied->append(file.filePath());
        } else {
            allCopied = false;
        }
    }
    return allCopied;
}

// Removes the sources that no process holds open for writing. Which ones are
// held takes one look at every process of the user: it is taken once for all
// the sources of a collection.
void removeUnlessWritten(const QStringList &sources)
{
    // Skips the costly look at the processes when there is nothing to remove.
    if (sources.isEmpty()) {
        return;
    }
    const QSet<QString> stillWritten = platform::os::filesOpenForWriting(sources);
    for (const QString &source : sources) {
        // Paths are compared as exact strings, so a held file is spared only if the set spells it
        // as it was passed in.
        if (!stillWritten.contains(source)) {
            QFile::remove(source);
        }
    }
}

} // namespace

bool copyLogFiles(const QString &targetDir, const QFileInfoList &files, const QString &prefix, bool removeSource)
{
    QStringList copied;
    const bool allCopied = copyFiles(targetDir, files, prefix, &copied);
    if (removeSource) {
        // Only sources that were really copied are candidates, so a failed copy does not cost its
        // original.
        removeUnlessWritten(copied);
    }
    return allCopied;
}

bool collectLogsForUpload(int, QString &collectionDir, const QString &baseDir, bool move,
                          const LogCollectionOptions &options)
{
    QString base = baseDir;
    if (base.isEmpty()) {
        ensureAppDataDir(base);
    }
    const QString zipDir = base + QStringLiteral("/logs/zip/");
    if (!utility::makeDir(zipDir)) {
        const QString text = QStringLiteral("log-upload-logfile-error:make-zip-dir-failed");
        qDebug().noquote() << text;
        reportStep(options, text);
        return false;
    }
    // Set before the folder is made, so the caller has the path even if making it fails; the
    // earlier return leaves collectionDir untouched.
    collectionDir = zipDir + newCollectionName(options.timeFormat) + QLatin1Char('/');
    if (!utility::makeDir(collectionDir)) {
        const QString text = QStringLiteral("log-upload-logfile-error:make-sub-dir-failed");
        qDebug().noquote() << text;
        reportStep(options, text);
        return false;
    }

    // Every source is copied before any is removed: the removal needs to
    // know which files are still written, and looks once for all of them.
    QStringList toRemove;
    for (const LogSource &source : logSources()) {
        const QDir folder(base + QLatin1String(source.folder));
        QFileInfoList files;
        for (const QString &pattern : source.patterns) {
            // The listing is not recursive and takes files only, so the zip folder below "/logs/"
            // is not gathered again. A folder that does not exist lists nothing, which counts as
            // success and is not reported. Where a source has two patterns, no name can end in
            // both ".txt" and "log", so no file is listed twice.
            files += folder.entryInfoList({pattern}, QDir::Files, QDir::Name);
        }
        QStringList copied;
        const bool allCopied = copyFiles(collectionDir, files, QLatin1String(source.prefix), &copied);
        if (move || source.alwaysRemove) {
            toRemove += copied;
        }
        if (allCopied) {
            continue;
        }
        if (source.debugLine) {
            qDebug().noquote() << QLatin1String(source.debugLine);
        }
        reportStep(options, QLatin1String(source.reportText));
    }
    removeUnlessWritten(toRemove);

    // Done before pruning, so an empty folder does not remain in zipDir.
    if (utility::isDirectoryEmpty(collectionDir, false)) {
        utility::removeDirectory(collectionDir);
    }
    pruneLogCollections(zipDir, MaxCollectedLogBytes, collectionDir);
    // Failed copies do not change the result; they are visible only through the log line and
    // reportStep.
    return true;
}

namespace {

qint64 folderBytes(const QString &path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // A link's size would be that of its target, which removing the collection does not free.
        if (!it.fileInfo().isSymLink()) {
            total += it.fileInfo().size();
        }
    }
    return total;
}

} // namespace

void pruneLogCollections(const QString &zipDir, qint64 maxBytes, const QString &keep)
{
    // absolutePath drops the final slash that collectionDir carries; without this the comparison
    // with absoluteFilePath below would not match and the new collection could be removed.
    const QString kept = QDir(keep).absolutePath();
    QFileInfoList collections =
        QDir(zipDir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    QVector<qint64> sizes;
    for (const QFileInfo &collection : qAsConst(collections)) {
        // A link gets an entry of 0 rather than being left out, because sizes and collections are
        // read with the same index below.
        sizes.append(collection.isSymLink() ? 0 : folderBytes(collection.absoluteFilePath()));
        total += sizes.constLast();
    }
    // Stops as soon as the rest fits: with a limit of 200 and sizes 90, 80 and 70 from the oldest
    // on, removing the 90 leaves 150 and the other two stay.
    for (int i = 0; i < collections.size() && total > maxBytes; ++i) {
        const QFileInfo &collection = collections.at(i);
        if (collection.isSymLink() || collection.absoluteFilePath() == kept) {
            // The kept folder still counts in the total, so the total may stay above maxBytes once
            // nothing else can go.
            continue;
        }
        qDebug().noquote() << "pruneLogCollections: removing" << collection.fileName();
        // The size is subtracted only after a successful removal; otherwise the loop makes up for
        // it with the next oldest.
        if (utility::removeDirectory(collection.absoluteFilePath())) {
            total -= sizes.at(i);
        }
    }
}
