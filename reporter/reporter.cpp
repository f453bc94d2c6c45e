/*
 * Uploads the crash dumps of a host program and then its log files, zipped where possible, and
 * removes what has been delivered. The upload helpers share state: they set the file type,
 * description, m_fileSign and m_filePath, and uploadCurrentFile then snapshots these through
 * record(). An optional ledger, m_tries, limits how often a dump or log folder is tried and how
 * many failures a server may cause. Work left out because of the ledger does not make run() fail
 * by itself, and the files stay on disk.
 */
#include "reporter/reporter.h"

#include "foundation/clock.h"
#include "platform/os/userfolders.h"
#include "reporter/reporterfiles.h"
#include "reporter/reportevents.h"
#include "reporter/reportmsg.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ripcord {

namespace {

const QString SignatureMarker = QStringLiteral("Crash Signature: ");

// "app.dmp" with ".zip" gives "app.zip". The check is case-sensitive, so "app.DMP" gives
// "app.DMP.zip".
QString withNewEnding(const QString &dumpPath, const QLatin1String &ending)
{
    // Only the file's own ending: a ".dmp" inside a folder name stays.
    if (dumpPath.endsWith(QLatin1String(".dmp"))) {
        return dumpPath.left(dumpPath.size() - 4) + ending;
    }
    return dumpPath + ending;
}

} // namespace

// Copies the task field by field into one of form Reporter; a field added to UploadPara needs its
// own line here, and another in record() if it is to be sent.
Reporter::Reporter(const UploadPara &task, QObject *parent)
    : QObject(parent)
    , m_task(UploadPara::Form::Reporter)
{
    m_task.serverUrl = task.serverUrl;
    m_task.fileType = task.fileType;
    m_task.guid = task.guid;
    m_task.masterName = task.masterName;
    m_task.version = task.version;
    m_task.institutionId = task.institutionId;
    m_task.userId = task.userId;
    m_task.description = task.description;
    m_task.uploadMode = task.uploadMode;
    m_task.noUpload = task.noUpload;
    m_task.fileDir = task.fileDir;

    ReportMsgBase::setIdentity({task.guid, task.userId, task.institutionId, QStringLiteral("none"), task.version});
}

// Takes the values as they are now, so the caller sets the file path, signature, type and
// description first.
UploadRecord Reporter::record() const
{
    UploadRecord record;
    record.serverUrl = m_task.serverUrl;
    record.fileType = m_task.fileType;
    record.guid = m_task.guid;
    record.version = m_task.version;
    record.institutionId = m_task.institutionId;
    record.userId = m_task.userId;
    record.description = m_task.description;
    record.uploadMode = m_task.uploadMode;
    record.fileSign = m_fileSign;
    record.filePath = m_filePath;
    return record;
}

// Returns false only when an upload was due and failed; having nothing to send counts as success.
// With noUpload set to "1" no file is touched.
bool Reporter::run()
{
    reportEvent(QLatin1String("start-run-") + m_task.description);
    if (m_task.noUpload == QLatin1String("1")) {
        qDebug() << "debug mode,do not upload dump";
        return true;
    }
    bool result = uploadDumpFiles();
    if (!m_task.fileDir.isEmpty()) {
        // The logs go up even when a dump failed.
        const bool logsUploaded = uploadAllLogFiles();
        result = result && logsUploaded;
    } else {
        reportEvent(QLatin1String("log-upload-filedir-is-empty:") + m_task.fileType + QLatin1Char('-') +
                    m_task.description);
    }
    return result;
}

// Fills m_dumps with each dump's path and the path of its text companion, or an empty string when
// there is none. A folder that is not private ends like an empty one, with false.
bool Reporter::collectDumpFiles()
{
    m_dumps.clear();
    const QString folder = tempDumpDir();
    qDebug().noquote() << "dump file dir " + folder;
    // Another account must not be able to hand us dumps: only the user's own
    // private folder is read.
    if (folder.isEmpty() || !platform::os::ensurePrivateFolder(folder)) {
        qCritical().noquote() << "Reporter::collectDumpFiles:dump folder is not private:" << folder;
    } else {
        // Links are never taken: their targets are no dumps of the host. The
        // host's name is matched as it stands, never as a wildcard.
        const QDir dir(folder);
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo &dump : files) {
            const QString name = dump.fileName();
            // The length test keeps prefix and ending from overlapping: for a host named "app.dmp"
            // the file "app.dmp" passes the first two tests, but its 7 characters are fewer than
            // 11. For the host "app" the same file is taken. An empty host name matches every
            // dump.
            if (!name.startsWith(m_task.masterName) || !name.endsWith(QLatin1String(".dmp")) ||
                name.size() < m_task.masterName.size() + 4) {
                continue;
            }
            const QString path = dump.absoluteFilePath();
            if (!isRegularFile(path)) {
                continue;
            }
            const QString companion = companionOf(path);
            m_dumps.insert(path, isRegularFile(companion) ? companion : QString());
        }
    }
    if (m_dumps.isEmpty()) {
        qDebug() << "no dump file exist";
        reportEvent(QStringLiteral("no-file-to-upload"));
        return false;
    }
    return true;
}

// Reads the crash signature from a dump's companion text. Each failure gives an empty string, and
// the dump is then uploaded without a signature.
QString Reporter::getDupmSignature(const QString &txtFileName)
{
    if (txtFileName.isEmpty()) {
        qCritical() << "Reporter::getDupmSignature:txtFileName is empty";
        return QString();
    }
    if (!QFileInfo::exists(txtFileName)) {
        qCritical() << "Reporter::getDupmSignature:file is not exist";
        return QString();
    }
    QFile file;
    if (!openRegularFile(file, txtFileName)) {
        qCritical() << "Reporter::getDupmSignature:open file failed";
        return QString();
    }
    QString signature;
    // The signature stands at the top; a huge or endless file is not read on.
    while (file.pos() < MaxSignatureFileSize) {
        // At most 255 bytes at a time: a longer line arrives in pieces.
        const QByteArray piece = file.readLine(256);
        // Empty means the end of the file or a read error; a blank line still holds its line
        // break.
        if (piece.isEmpty()) {
            break;
        }
        QString text = QString::fromUtf8(piece);
        // Reading goes on after a match, so a later marker replaces an earlier one.
        if (text.contains(SignatureMarker)) {
            text.remove(SignatureMarker);
            text.remove(QLatin1Char('\r'));
            text.remove(QLatin1Char('\n'));
            signature = text;
        }
    }
    return signature;
}

// Tries each collected dump once per run, with retries inside uploadCurrentFile. A failed dump
// does not stop the others.
bool Reporter::uploadDumpFiles()
{
    if (!collectDumpFiles()) {
        return true;
    }
    bool result = true;
    // The references point into m_dumps while uploads run the event loop, so nothing handled there
    // may change m_dumps.
    for (auto it = m_dumps.constBegin(); it != m_dumps.constEnd(); ++it) {
        const QString &dump = it.key();
        const QString &companion = it.value();
        if (m_tries && m_tries->exhausted(dump)) {
            qDebug().noquote() << "Reporter::uploadDumpFiles:tries used up, left for the next run:" << dump;
            continue;
        }
        // Asked before the dump is counted, so a server that fails too often does not use up the
        // dump's own tries.
        const int tries = triesAllowed(DumpUploadTries);
        if (tries == 0) {
            qDebug().noquote() << "Reporter::uploadDumpFiles:server failed too often, left for the next run:" << dump;
            continue;
        }
        if (m_tries) {
            m_tries->count(dump);
        }
        const QString archive = zipNameOf(dump);
        m_fileSign = getDupmSignature(companion);
        m_filePath = archive;
        m_task.fileType = QStringLiteral("dump");

        reportEvent(QLatin1String("upload-dump-begin:") + m_fileSign);
        qDebug().noquote() << "Reporter::uploadDumpFiles:" + QLatin1String("upload-dump-begin:") + m_fileSign;

        // Kept because a failed zip adds a prefix. Without the restore at the end of the round,
        // the next such dump would be sent as "dumpfile_dumpfile_...".
        const QString description = m_task.description;
        if (!zipFiles({dump, companion}, archive)) {
            qDebug() << "zip dump file path failed";
            reportEvent(QStringLiteral("zip-dump-file-path-failed"));
            // A partly written archive is dropped and the bare dump is sent in its place, still
            // with the signature from its companion.
            QFile::remove(archive);
            m_filePath = dump;
            m_task.description = QLatin1String("dumpfile_") + m_task.description;
        }

        if (uploadCurrentFile(tries)) {
            qDebug() << "dump uploadFile success";
            QFile::remove(dump);
            if (!companion.isEmpty()) {
                QFile::remove(companion);
            }
            QFile::remove(archive);
            reportEvent(QLatin1String("upload-dump-success-") + m_fileSign);
        } else {
            qDebug() << "dump uploadFile failed";
            // Only the archive goes; the dump and its companion stay, so a later run can collect
            // and zip them again.
            QFile::remove(archive);
            reportEvent(QLatin1String("upload-dump-failed-") + m_fileSign);
            result = false;
        }
        m_task.description = description;
    }
    m_dumps.clear();
    return result;
}

// Appends to the list without clearing it, so that several patterns can be gathered into one.
void Reporter::getLogFilePathList(const QString &folder, const QString &pattern, QStringList &list)
{
    qDebug().noquote() << "Reporter::getLogFilePathList:" << folder;
    const QFileInfoList files = QDir(folder).entryInfoList({pattern}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    const QDateTime now = Clock::current().currentDateTime();
    for (const QFileInfo &file : files) {
        const qint64 size = file.size();
        const qint64 age = fileCreationTime(file).secsTo(now);
        // Both limits are exclusive: a file of exactly the maximum size or age is already refused.
        // A creation time in the future gives a negative age, which passes.
        if (size >= MaxLogFileSize || age >= MaxLogFileAgeSeconds) {
            reportEvent(
                QStringLiteral("ripcord-ReportAPISevice-logfile-error-filesize-%1-filesizeLimit-%2-timespace-%3-"
                               " timespaceLimit-%4")
                    .arg(size)
                    .arg(MaxLogFileSize)
                    .arg(age)
                    .arg(MaxLogFileAgeSeconds));
            continue;
        }
        list.append(file.absoluteFilePath());
    }
}

bool Reporter::getAllLogFilePath()
{
    qDebug() << "Reporter::getAllLogFilePath";
    // Cleared here because the two calls below add to the list. No name can end in both ".txt" and
    // ".log", so a file is not listed twice.
    m_logFiles.clear();
    getLogFilePathList(m_task.fileDir, QStringLiteral("log_*.txt"), m_logFiles);
    getLogFilePathList(m_task.fileDir, QStringLiteral("log_*.log"), m_logFiles);
    if (m_logFiles.isEmpty()) {
        qDebug() << "no logfile file exist";
        reportEvent(QStringLiteral("logfile-no-file-to-upload"));
        return false;
    }
    return true;
}

bool Reporter::zipLogFiles(const QStringList &files, const QString &archive)
{
    if (files.isEmpty()) {
        return false;
    }
    for (int attempt = 0; attempt < LogZipAttempts; ++attempt) {
        // Each attempt starts without an archive left by an earlier attempt or run.
        QFile::remove(archive);
        if (zipFiles(files, archive)) {
            return true;
        }
    }
    qCritical() << "upload logs : zipFiles failed";
    QFile::remove(archive);
    reportEvent(QStringLiteral("upload-log-zipFiles-failed"));
    return false;
}

// Sends one archive or single log. After success the file is deleted unless keep is set; after
// failure it stays and the caller decides. With no tries left for the server it returns false
// without sending, which can happen midway through a list of single files.
bool Reporter::uploadLogFile(const QString &fileType, const QString &path, bool keep)
{
    const int tries = triesAllowed(LogUploadTries);
    if (tries == 0) {
        qDebug().noquote() << "Reporter::uploadLogFile:server failed too often, left for the next run:" << path;
        return false;
    }
    m_task.fileType = fileType;
    m_filePath = path;
    // Unlike a dump, a log is signed with the MD5 of the very file that is sent, archive or single
    // log.
    m_fileSign = fileMd5(path);
    reportEvent(QLatin1String("upload-log-begin:") + m_fileSign);
    qDebug() << "upload log : requestToUpload : need upload";
    if (uploadCurrentFile(tries)) {
        qDebug() << "upload media : uploadFile success";
        reportEvent(QLatin1String("logfile-upload-success:") + m_fileSign);
        if (!keep) {
            QFile::remove(path);
        }
        return true;
    }
    qDebug() << "upload media : uploadFile failed";
    reportEvent(QLatin1String("upload-logfile-uploadFile-failed:") + m_fileSign);
    return false;
}

// Decides whether a folder may be deleted after upload: it has to be a real directory directly
// inside the host's "logs/zip". There "logs/zip/a" passes, while "logs/zip" itself and
// "logs/zip/a/b" do not. realPath is written only on success.
bool Reporter::isCollectionFolder(const QString &folder, QString *realPath) const
{
    QString hostDir;
    if (folder.isEmpty() || !getMasterProcessDataDir(m_task.masterName, hostDir)) {
        return false;
    }
    const QString zipRoot = QFileInfo(hostDir + QStringLiteral("logs/zip")).canonicalFilePath();
    // A trailing slash would make the system follow a link, and the link test below would miss it.
    const QFileInfo given(stripTrailingSlash(folder));
    if (zipRoot.isEmpty() || given.isSymLink() || !given.isDir()) {
        return false;
    }
    const QString real = given.canonicalFilePath();
    // Both sides are canonical, so links higher up in either path do not disturb the comparison.
    if (real.isEmpty() || QFileInfo(real).absolutePath() != zipRoot) {
        return false;
    }
    if (realPath) {
        *realPath = real;
    }
    return true;
}

// A collection folder holds its own archive, which disappears with it. For another folder the
// archive goes to the user's temporary folder, so nothing is written among files that are to stay.
// An empty result sends the logs singly.
QString Reporter::logArchiveFor(bool collectionFolder) const
{
    if (collectionFolder) {
        return logArchiveOf(m_task.fileDir);
    }
    const QString temp = platform::os::userTempFolder();
    return temp.isEmpty() ? QString() : logArchiveOf(temp);
}

// Without a ledger the wanted number stands.
int Reporter::triesAllowed(int wanted) const
{
    return m_tries ? m_tries->triesFor(m_task.serverUrl, wanted) : wanted;
}

bool Reporter::uploadCurrentFile(int tries)
{
    int failed = 0;
    const bool uploaded = ReportAPISevice::instance()->uploadWithRetry(record(), tries, &failed);
    if (m_tries) {
        // Failures count even when a later try succeeded: two failures before a success add 2 to
        // the server's total.
        m_tries->countFailedTries(m_task.serverUrl, failed);
    }
    return uploaded;
}

// The prefix keeps folders apart from dump paths in the same ledger. Cleaning makes "/a//logs/"
// and "/a/logs" share the key "logs:/a/logs".
QString UploadTryLedger::logFolderKey(const QString &folder)
{
    return QLatin1String("logs:") + stripTrailingSlash(QDir::cleanPath(folder));
}

int UploadTryLedger::triesFor(const QString &server, int wanted) const
{
    if (!m_ending) {
        return wanted;
    }
    // If the limit were 5, a server with 3 failures would leave 2 of 3 wanted tries, and one with
    // 6 failures would leave 0 rather than -1. An unknown server counts as having none.
    return qBound(0, FailedTriesPerServer - m_failedTries.value(server), wanted);
}

// Failures are added up before m_ending is set as well, so they already reduce the tries once it
// is.
void UploadTryLedger::countFailedTries(const QString &server, int failed)
{
    if (failed > 0) {
        m_failedTries[server] += failed;
    }
}

// Sends the logs of fileDir as one archive, or one by one when no archive can be made. A failed
// upload of the archive does not fall back to single files.
bool Reporter::uploadAllLogFiles()
{
    if (m_tries) {
        const QString key = UploadTryLedger::logFolderKey(m_task.fileDir);
        if (m_tries->exhausted(key)) {
            qDebug().noquote() << "Reporter::uploadAllLogFiles:tries used up, left for the next run:" << m_task.fileDir;
            // Returns true here and below because postponed logs are not a failed upload.
            return true;
        }
        if (triesAllowed(LogUploadTries) == 0) {
            qDebug().noquote() << "Reporter::uploadAllLogFiles:server failed too often, left for the next run:"
                               << m_task.fileDir;
            return true;
        }
        // Counted before the folder is listed, so a round that finds no suitable log uses up a try
        // as well.
        m_tries->count(key);
    }
    if (!getAllLogFilePath()) {
        return true;
    }
    m_task.fileType = QStringLiteral("log");
    // Only a folder the log collection made goes after its upload; any other
    // (named by a command line, a frame or an upload-info file) stays whole.
    QString ownFolder;
    const bool deletable = isCollectionFolder(m_task.fileDir, &ownFolder);
    const QString archive = logArchiveFor(deletable);
    // Deletes the resolved path from isCollectionFolder, not the text of the task. The whole
    // folder goes, including logs left out for their size or age.
    const auto removeFolder = [&] {
        if (deletable) {
            removeDirRecursively(ownFolder);
        } else {
            qWarning().noquote() << "Reporter::uploadAllLogFiles:not a log collection folder, kept:" << m_task.fileDir;
        }
    };
    bool result = true;
    if (!archive.isEmpty() && zipLogFiles(m_logFiles, archive)) {
        if (uploadLogFile(QStringLiteral("log"), archive)) {
            removeFolder();
            qDebug() << "Reporter::uploadAllLogFiles:upload zipfile success";
        } else {
            qDebug() << "Reporter::uploadAllLogFiles:upload zipfile failed";
            // The logs themselves are still in the folder, so a later run can build the archive
            // anew.
            QFile::remove(archive);
            result = false;
        }
    } else {
        qDebug() << "Reporter::uploadAllLogFiles:zip failed,start upload single file";
        const QString description = m_task.description;
        m_task.description = QLatin1String("unzip_") + m_task.description;
        bool allUploaded = true;
        for (const QString &file : qAsConst(m_logFiles)) {
            // In a collection folder each delivered log is deleted at once, so a later run sends
            // only the rest. Elsewhere the files are kept. A failure does not end the loop, but it
            // keeps the folder.
            if (!uploadLogFile(QStringLiteral("log"), file, !deletable)) {
                allUploaded = false;
            }
        }
        if (allUploaded) {
            removeFolder();
            qDebug() << "Reporter::uploadAllLogFiles:upload single files success";
        } else {
            qDebug() << "Reporter::uploadAllLogFiles:upload single files failed";
            result = false;
        }
        m_task.description = description;
    }
    m_logFiles.clear();
    return result;
}

// Reads the file through the hash rather than loading it whole. A file that cannot be opened gives
// the MD5 of no data, not an empty string.
QString Reporter::fileMd5(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file;
    if (openRegularFile(file, path)) {
        hash.addData(&file);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The archive lies beside its dump: "d/app.dmp" gives "d/app.zip".
QString Reporter::zipNameOf(const QString &dumpPath)
{
    return withNewEnding(dumpPath, QLatin1String(".zip"));
}

// Only derives the name; whether the companion exists is checked in collectDumpFiles.
QString Reporter::companionOf(const QString &dumpPath)
{
    return withNewEnding(dumpPath, QLatin1String(".txt"));
}

// The name "log.zip" does not fit the "log_*" patterns, so an archive left in the folder is not
// collected as a log.
QString Reporter::logArchiveOf(const QString &folder)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) {
        return folder + QLatin1String("log.zip");
    }
    return folder + QLatin1String("/log.zip");
}

} // namespace ripcord
