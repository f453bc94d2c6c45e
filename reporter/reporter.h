#pragma once

#include "foundation/uploadpara.h"
#include "reporter/reportapisevice.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ripcord {

// How often each dump, and the logs of each folder, have been tried in this
// run of the reporter, and how many tries each upload server has failed. One
// run queues the same dumps and folders more than once (the start's task, the
// host's departure, the host's commands, the folder scan's rounds); what the
// server keeps refusing is therefore left in place for the next run once it
// has had its tries, so that the queue can run dry and the reporter end.
//
// Once the host is gone the run is ending, and a server that has failed
// FailedTriesPerServer tries in the run (refused, broken off or never
// answered alike) gets no more: everything left waits for the next run. So a
// server that refuses everything and one that never answers are tried equally
// often, however many dumps and folders wait, and a run without its host ends
// within that many tries (each at most one reply wait and the pause after it).
class UploadTryLedger
{
public:
    static constexpr int TriesPerRun = 3;
    // As many as one dump's attempts make: 3 of 3 tries.
    static constexpr int FailedTriesPerServer = 9;

    bool exhausted(const QString &key) const { return m_tries.value(key) >= TriesPerRun; }
    void count(const QString &key) { ++m_tries[key]; }

    // Whether the host is gone; set by the queue's owner.
    void setEnding(bool ending) { m_ending = ending; }

    // How many of the wanted tries the server may have now: all of them while
    // the host lives, else at most what its failed-try allowance leaves.
    int triesFor(const QString &server, int wanted) const;
    void countFailedTries(const QString &server, int failed);

    // The key of a log folder: its path without a trailing separator.
    static QString logFolderKey(const QString &folder);

private:
    QHash<QString, int> m_tries;
    QHash<QString, int> m_failedTries; // by server address
    bool m_ending = false;
};

// One attempt of one upload task: finds the host's crash dumps and zips and
// uploads each with its companion text file, then zips and uploads the logs of
// the task's folder, deleting what went up. Every step is sent as an event.
//
// Making a Reporter sets the identity of all later event reports of the
// process to the task's. Main thread only; lives for one run().
class Reporter : public QObject
{
    Q_OBJECT

public:
    explicit Reporter(const UploadPara &task, QObject *parent = nullptr);

    // Where the tries of this run are counted, of the dumps and of the log
    // folders; it outlives the Reporter. Without one, everything found is tried.
    void setTryLedger(UploadTryLedger *ledger) { m_tries = ledger; }

    // True when everything found went up, or when there was nothing to do.
    bool run();

    bool uploadDumpFiles();
    bool uploadAllLogFiles();

    bool collectDumpFiles();
    // The last "Crash Signature: " of the dump's companion text file.
    static QString getDupmSignature(const QString &txtFileName);
    bool getAllLogFilePath();
    void getLogFilePathList(const QString &folder, const QString &pattern, QStringList &list);
    bool zipLogFiles(const QStringList &files, const QString &archive);
    // Deletes the file after its upload unless keep is set. False without a
    // request when the server may not be tried any more in this run.
    bool uploadLogFile(const QString &fileType, const QString &path, bool keep = false);

    // Whether the folder is a direct sub-folder of the host's own "logs/zip/"
    // (not a link): the only folders that the log collection makes and that an
    // upload may therefore delete. Its real path goes to realPath.
    bool isCollectionFolder(const QString &folder, QString *realPath = nullptr) const;

    // Lower-case hex MD5 of the file's bytes (of nothing when it cannot be read).
    static QString fileMd5(const QString &path);
    // The dump's path with its ".dmp" ending turned into ".zip".
    static QString zipNameOf(const QString &dumpPath);
    // The dump's path with its ".dmp" ending turned into ".txt".
    static QString companionOf(const QString &dumpPath);
    // "log.zip" inside the folder.
    static QString logArchiveOf(const QString &folder);

    // How much of a dump's companion text file is read for its signature.
    static constexpr qint64 MaxSignatureFileSize = 64 * 1024;
    static constexpr qint64 MaxLogFileSize = 104857600;
    static constexpr qint64 MaxLogFileAgeSeconds = 2592000;
    static constexpr int DumpUploadTries = 3;
    static constexpr int LogUploadTries = 2;
    static constexpr int LogZipAttempts = 3;

private:
    UploadRecord record() const;
    // The tries the task's server may have now (wanted without a ledger).
    int triesAllowed(int wanted) const;
    // Uploads the current file with up to that many tries; failed tries are
    // counted against the server.
    bool uploadCurrentFile(int tries);
    // Where the logs' archive goes: inside a collection folder, else in the
    // user's own temporary folder, so that no file of a foreign folder is
    // replaced. Empty when there is no such place.
    QString logArchiveFor(bool collectionFolder) const;

    UploadPara m_task;
    UploadTryLedger *m_tries = nullptr;
    QMap<QString, QString> m_dumps; // dump path -> companion path (empty when none)
    QStringList m_logFiles;
    QString m_fileSign;
    QString m_filePath;
};

} // namespace ripcord
