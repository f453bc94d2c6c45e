#pragma once

#include <QFileInfoList>
#include <QString>

#include <functional>

// Gathers the log files of the classroom client and of the programs and media
// libraries it drives into one new folder "<base>/logs/zip/<stamp>_<n>/" for
// upload. Both programs collect: the client before it starts the reporter, the
// reporter for a client that has gone.
//
// A file that some process still holds open for writing (the live process log,
// the open upload-info file, a running ping log) is copied but never removed.

struct LogCollectionOptions
{
    // Time part of a collection folder's name: the client's long stamp, or
    // the reporter's "yyMMddhhmmss".
    QString timeFormat = QStringLiteral("yyyyMMddhhmmss");
    // Reports the text of each failed step (the client's info report, the
    // reporter's event); unset, failures are only logged.
    std::function<void(const QString &)> reportFailure;
};

// Fills collectionDir with the collection folder's path (final "/") and
// returns true once the folders were made; a folder that ends up without files
// is removed again, its path still given. With move set the sources are
// removed after copying; the recorder program's logs always are. A source
// that fails to copy is reported and the others are still collected.
// baseDir empty: the application data folder. The type is not used.
bool collectLogsForUpload(int type, QString &collectionDir, const QString &baseDir, bool move,
                          const LogCollectionOptions &options = LogCollectionOptions());

// The most "logs/zip" may hold, in bytes. After each collection the oldest
// collections (by modification time) go until the rest fits, the new one
// always kept: a reporter that cannot upload must not fill the disk.
constexpr qint64 MaxCollectedLogBytes = 200LL * 1024 * 1024;

// Removes the oldest collection folders below zipDir (never one that is a
// link, never keep) until what remains totals at most maxBytes.
void pruneLogCollections(const QString &zipDir, qint64 maxBytes, const QString &keep);

// Copies each file into targetDir as prefix + file name, never replacing a
// file there; with removeSource, removes each copied source that no process
// holds open for writing. False when targetDir is empty or any copy failed
// (the other files are still copied).
bool copyLogFiles(const QString &targetDir, const QFileInfoList &files, const QString &prefix, bool removeSource);

// "<local time in timeFormat>_<n>", n a process-wide counter from 0 that grows
// with every call, so that two collections within a second differ.
QString newCollectionName(const QString &timeFormat = QStringLiteral("yyyyMMddhhmmss"));
