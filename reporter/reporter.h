#pragma once

#include "foundation/uploadpara.h"
#include "reporter/reportapisevice.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ripcord {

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
    bool uploadLogFile(const QString &fileType, const QString &path);

    // Lower-case hex MD5 of the file's bytes (of nothing when it cannot be read).
    static QString fileMd5(const QString &path);
    // The dump's path with its ".dmp" ending turned into ".zip".
    static QString zipNameOf(const QString &dumpPath);
    // The dump's path with its ".dmp" ending turned into ".txt".
    static QString companionOf(const QString &dumpPath);
    // "log.zip" inside the folder.
    static QString logArchiveOf(const QString &folder);

    static constexpr qint64 MaxLogFileSize = 104857600;
    static constexpr qint64 MaxLogFileAgeSeconds = 2592000;
    static constexpr int DumpUploadTries = 3;
    static constexpr int LogUploadTries = 2;
    static constexpr int LogZipAttempts = 3;

private:
    UploadRecord record() const;

    UploadPara m_task;
    QMap<QString, QString> m_dumps; // dump path -> companion path (empty when none)
    QStringList m_logFiles;
    QString m_fileSign;
    QString m_filePath;
};

} // namespace ripcord
