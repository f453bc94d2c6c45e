/*
 * Fetches a courseware package and unpacks it into a local folder as a numbered sequence in
 * runStatus: 0 wiring, 1 manifest, 2 download, 3 MD5 check, 4 unpacking, 5 done marker, 6 stop and
 * report. The task requests the network and unpacking work through queued signals; the backend
 * answers from its worker thread, and the task's slots pick the next step. A failure in steps 1 to
 * 4 records m_error and jumps to 6, so success and failure reach the manager by the same path.
 */
#include "documents/web/webpptcachetask.h"

#include "documents/web/webpptcachemanager.h"

#include <JlCompress.h>
#include <quazip.h>
#include <quazipfileinfo.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThread>

// ---- back end (worker thread) ------------------------------------------------

WebPPTCacheTaskBackend::WebPPTCacheTaskBackend(int requestTimeoutMs)
    : m_requestTimeoutMs(requestTimeoutMs)
{}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
WebPPTCacheTaskBackend::~WebPPTCacheTaskBackend() = default;

// Replacing m_network deletes the previous manager together with the replies it still owns, so
// only one request can be in flight at a time. The task keeps to this by asking for the package
// only after the manifest's answer.
QNetworkReply *WebPPTCacheTaskBackend::get(const QString &url)
{
    // A manager belongs to the thread that made it: a new one per request,
    // made here on the worker thread.
    m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request{QUrl(url)};
    // A stalled transfer is aborted after this time and still reaches finished, so the task is not
    // left waiting for an answer. Qt takes 0 as no timeout.
    request.setTransferTimeout(m_requestTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return m_network->get(request);
}

void WebPPTCacheTaskBackend::slot_io_fetchmanifest(const QString &url)
{
    m_manifestBytes.clear();
    m_manifestTooLarge = false;
    m_manifestReply = get(url);
    connect(m_manifestReply, &QNetworkReply::readyRead, this,
            &WebPPTCacheTaskBackend::slot_io_p_onFetchManifestDataReceived);
    // This slot only logs. Qt emits finished after an error too, and answering from both would
    // advance the task twice.
    connect(m_manifestReply, &QNetworkReply::errorOccurred, this,
            &WebPPTCacheTaskBackend::slot_io_p_onFetchManifestRequestError);
    connect(m_manifestReply, &QNetworkReply::finished, this,
            &WebPPTCacheTaskBackend::slot_io_p_onFetchManifestFinished);
}

void WebPPTCacheTaskBackend::slot_io_p_onFetchManifestDataReceived()
{
    if (!m_manifestReply) {
        return;
    }
    m_manifestBytes += m_manifestReply->readAll();
    if (m_manifestBytes.size() > MaxManifestBytes) {
        // Set before abort(), which emits finished from inside the call: the finished slot reads
        // this flag and clears m_manifestReply, so the reply must not be used after abort()
        // returns. A total of 65536 bytes is still accepted here, 65537 is not.
        m_manifestTooLarge = true;
        m_manifestReply->abort();
    }
}

void WebPPTCacheTaskBackend::slot_io_p_onFetchManifestRequestError(QNetworkReply::NetworkError code)
{
    qWarning().noquote() << "WebPPTCacheTaskBackend::slot_io_p_onFetchManifestRequestError:" << code;
}

void WebPPTCacheTaskBackend::slot_io_p_onFetchManifestFinished()
{
    if (!m_manifestReply) {
        return;
    }
    const bool failed = m_manifestReply->error() != QNetworkReply::NoError || m_manifestTooLarge;
    if (!failed) {
        m_manifestBytes += m_manifestReply->readAll();
    }
    // Deferred, because this slot runs inside the reply's own signal and deleting the sender there
    // would pull it away mid-emission.
    m_manifestReply->deleteLater();
    m_manifestReply.clear();
    emit signal_ui_manifestDownloadDone(failed ? eWebPPTCacheError_Manifest : eWebPPTCacheError_None,
                                        failed ? QByteArray() : m_manifestBytes);
}

void WebPPTCacheTaskBackend::slot_io_downloadpackage(const QString &packageFullPath, const QString &localRootPath,
                                                     const QString &packageLocalPath, const QString &doneFilePath)
{
    QFile::remove(packageLocalPath);
    // The old marker goes before any new byte is written, so an interrupted download does not
    // leave it beside a partial package.
    QFile::remove(doneFilePath);
    QDir().mkpath(localRootPath);
    m_packageFile = std::make_unique<QFile>(packageLocalPath);
    // An open failure is only logged here. The request still runs, and the finished slot sees the
    // closed file and reports the failure, which keeps it to one answer per request.
    if (!m_packageFile->open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "WebPPTCacheTaskBackend::slot_io_downloadpackage: cannot write the package";
    }
    // The hash object is reused, so bytes of an earlier download would otherwise count towards
    // this digest.
    m_packageHash.reset();
    m_packageReply = get(packageFullPath);
    connect(m_packageReply, &QNetworkReply::readyRead, this,
            &WebPPTCacheTaskBackend::slot_io_p_onDownloadPackageDataReceived);
    connect(m_packageReply, &QNetworkReply::errorOccurred, this,
            &WebPPTCacheTaskBackend::slot_io_p_onDownloadPackageRequestError);
    connect(m_packageReply, &QNetworkReply::finished, this,
            &WebPPTCacheTaskBackend::slot_io_p_onDownloadPackageFinished);
}

void WebPPTCacheTaskBackend::slot_io_p_onDownloadPackageDataReceived()
{
    if (!m_packageReply) {
        return;
    }
    const QByteArray bytes = m_packageReply->readAll();
    m_packageHash.addData(bytes);
    if (m_packageFile && m_packageFile->isOpen()) {
        m_packageFile->write(bytes);
    }
}

void WebPPTCacheTaskBackend::slot_io_p_onDownloadPackageRequestError(QNetworkReply::NetworkError code)
{
    qWarning().noquote() << "WebPPTCacheTaskBackend::slot_io_p_onDownloadPackageRequestError:" << code;
}

void WebPPTCacheTaskBackend::slot_io_p_onDownloadPackageFinished()
{
    if (!m_packageReply) {
        return;
    }
    bool failed = m_packageReply->error() != QNetworkReply::NoError;
    if (!failed) {
        // Takes in bytes that arrived after the last readyRead, for both the hash and the file. It
        // must come before m_packageReply is cleared, since the called slot returns at once on a
        // null reply.
        slot_io_p_onDownloadPackageDataReceived();
    }
    m_packageReply->deleteLater();
    m_packageReply.clear();
    if (m_packageFile) {
        // flush() pushes buffered data out so that a late write error, such as a full disk, is
        // noticed before success is reported. A failed download's file is deleted below.
        failed = failed || !m_packageFile->isOpen() || !m_packageFile->flush();
        m_packageFile->close();
        if (failed) {
            m_packageFile->remove();
        }
        m_packageFile.reset();
    }
    if (!failed) {
        // Both signals are queued to the same task and arrive in the order sent, so m_receivedMd5
        // is set before step 3 compares it.
        emit signal_ui_packageDigest(QString::fromLatin1(m_packageHash.result().toHex()));
    }
    emit signal_ui_packageDownloadDone(failed ? eWebPPTCacheError_Package : eWebPPTCacheError_None);
}

bool WebPPTCacheTaskBackend::archiveIsContained(const QString &packagePath)
{
    QuaZip zip(packagePath);
    if (!zip.open(QuaZip::mdUnzip)) {
        return false;
    }
    const QList<QuaZipFileInfo64> entries = zip.getFileInfoList64();
    // An empty list may also mean that the archive's directory could not be read; the zip error
    // tells the two cases apart.
    if (entries.isEmpty() && zip.getZipError() != UNZ_OK) {
        return false;
    }
    for (const QuaZipFileInfo64 &entry : entries) {
        const QString name = entry.name;
        // A link could lead later entries out of the folder, and a colon covers drive names such
        // as "C:x", which do not start with a slash.
        if (entry.isSymbolicLink() || name.isEmpty() || name.startsWith(QLatin1Char('/')) ||
            name.startsWith(QLatin1Char('\\')) || name.contains(QLatin1Char(':'))) {
            return false;
        }
        // Backslashes count as separators too, so "a\..\b" splits into "a", "..", "b" and is
        // refused, while "a..b/c" passes because no whole segment is "..".
        const QStringList segments = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
        if (segments.contains(QStringLiteral(".."))) {
            return false;
        }
    }
    return true;
}

void WebPPTCacheTaskBackend::slot_io_unzipPackage(const QString &packageLocalPath, const QString &localRootPath)
{
    // For a root "cache/7" this is the sibling "cache/7.unpack". Leftovers of an earlier attempt
    // are cleared first, or they would be moved into place with the new files.
    const QString staging = localRootPath + QStringLiteral(".unpack");
    QDir(staging).removeRecursively();
    const auto refuse = [&](const char *why) {
        qWarning().noquote() << "WebPPTCacheTaskBackend::slot_io_unzipPackage:" << why;
        QDir(staging).removeRecursively();
        emit signal_ui_unzipPackageDone(eWebPPTCacheError_Package);
    };
    if (!archiveIsContained(packageLocalPath)) {
        refuse("the package is unreadable or names files outside its folder");
        return;
    }
    const int expected = JlCompress::getFileList(packageLocalPath).size();
    QDir().mkpath(staging);
    const QStringList extracted = JlCompress::extractDir(packageLocalPath, staging);
    // A failed extraction returns an empty list, which would equal an expected count of 0, so zero
    // is refused separately.
    if (expected == 0 || extracted.size() != expected) {
        refuse("the package did not unpack completely");
        return;
    }
    // The archive stays with the copy; everything else of an earlier attempt goes.
    const QString archiveInStaging = staging + QStringLiteral("/all.zip");
    // The package may itself contain an "all.zip", and QFile::rename does not overwrite an
    // existing file.
    QFile::remove(archiveInStaging);
    // The order matters: the archive lies inside the local root, so it must move out before the
    // root is deleted, and the root must be gone before staging can take its name. The || chain
    // stops at the first step that fails.
    if (!QFile::rename(packageLocalPath, archiveInStaging) || !QDir(localRootPath).removeRecursively() ||
        !QDir().rename(staging, localRootPath)) {
        refuse("the unpacked copy could not be moved into place");
        return;
    }
    emit signal_ui_unzipPackageDone(eWebPPTCacheError_None);
}

// ---- task (GUI thread) ----------------------------------------------------------

WebPPTCacheTask::WebPPTCacheTask(int taskId, const QString &directoryAddress, const QString &localRoot,
                                 int requestTimeoutMs)
    : m_taskId(taskId)
    , m_directoryAddress(directoryAddress)
    , m_localRoot(localRoot)
    , m_requestTimeoutMs(requestTimeoutMs)
{}

WebPPTCacheTask::~WebPPTCacheTask()
{
    stopWorker();
}

// Call once per task: step 0 adds connections, so a second call would make each later step run
// twice.
void WebPPTCacheTask::start()
{
    // Step 0 wires the queued steps; it runs in the caller's turn.
    m_status = 0;
    runStatus();
}

bool WebPPTCacheTask::isWorking() const
{
    return m_thread && m_thread->isRunning();
}

// Blocks the caller until the slot now running on the worker returns, so a long unpack is waited
// out. It may run twice, at step 6 and again in the destructor, and does nothing to the thread if
// start() was never called. The destructor needs it because destroying a running QThread is fatal
// in Qt.
void WebPPTCacheTask::stopWorker()
{
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
    // Deleted here, after its thread stopped: its replies and files go with it.
    m_backend.reset();
}

// The signal carries no step number; runStatus reads m_status when the queued call arrives. A step
// must therefore set at most one successor, or the earlier one is lost.
void WebPPTCacheTask::setStatus(int next)
{
    m_status = next;
    emit signal_NextStatus();
}

void WebPPTCacheTask::fail(eWebPPTCacheError error)
{
    m_error = error;
    setStatus(6);
}

void WebPPTCacheTask::slot_onNextStatus()
{
    runStatus();
}

void WebPPTCacheTask::runStatus()
{
    switch (m_status) {
    case 0: {
        // Queued even though both ends are this object: a direct call would nest runStatus inside
        // itself at each step.
        connect(this, &WebPPTCacheTask::signal_NextStatus, this, &WebPPTCacheTask::slot_onNextStatus,
                Qt::QueuedConnection);
        // Queued connections copy their arguments, which requires the enum to be a registered
        // metatype.
        qRegisterMetaType<eWebPPTCacheError>("eWebPPTCacheError");
        m_thread = new QThread(this);
        m_thread->start(QThread::LowPriority);
        m_backend = std::make_unique<WebPPTCacheTaskBackend>(m_requestTimeoutMs);
        // The backend has no parent because Qt refuses to move an object that has one; m_backend
        // owns it instead.
        m_backend->moveToThread(m_thread);
        auto *backend = m_backend.get();
        connect(this, &WebPPTCacheTask::signal_io_fetchmanifest, backend,
                &WebPPTCacheTaskBackend::slot_io_fetchmanifest, Qt::QueuedConnection);
        connect(backend, &WebPPTCacheTaskBackend::signal_ui_manifestDownloadProgress, this,
                &WebPPTCacheTask::slot_ui_onFetchManifestProgress, Qt::QueuedConnection);
        connect(backend, &WebPPTCacheTaskBackend::signal_ui_manifestDownloadDone, this,
                &WebPPTCacheTask::slot_ui_onFetchManifestFinished, Qt::QueuedConnection);
        connect(this, &WebPPTCacheTask::signal_io_downloadpackage, backend,
                &WebPPTCacheTaskBackend::slot_io_downloadpackage, Qt::QueuedConnection);
        connect(backend, &WebPPTCacheTaskBackend::signal_ui_packageDownloadProgress, this,
                &WebPPTCacheTask::slot_ui_onDownloadPackageProgress, Qt::QueuedConnection);
        connect(
            backend, &WebPPTCacheTaskBackend::signal_ui_packageDigest, this,
            [this](const QString &md5) { m_receivedMd5 = md5; }, Qt::QueuedConnection);
        connect(backend, &WebPPTCacheTaskBackend::signal_ui_packageDownloadDone, this,
                &WebPPTCacheTask::slot_ui_onDownloadPackageFinished, Qt::QueuedConnection);
        connect(this, &WebPPTCacheTask::signal_io_unzipPackage, backend, &WebPPTCacheTaskBackend::slot_io_unzipPackage,
                Qt::QueuedConnection);
        connect(backend, &WebPPTCacheTaskBackend::signal_ui_unzipPackageDone, this,
                &WebPPTCacheTask::slot_ui_onUnzipPackageDone, Qt::QueuedConnection);
        setStatus(1);
        break;
    }
    case 1:
        emit signal_io_fetchmanifest(QStringLiteral("%1/manifest").arg(m_directoryAddress));
        break;
    case 2:
        m_packageLocalPath = QStringLiteral("%1/all.zip").arg(m_localRoot);
        emit signal_io_downloadpackage(m_packageAddress, m_localRoot, m_packageLocalPath,
                                       QStringLiteral("%1/done").arg(m_localRoot));
        break;
    // Case and surrounding blanks are ignored, so " AB12 " in the manifest matches a computed
    // "ab12".
    case 3:
        // A package that is not the one the manifest names is never unpacked.
        if (m_receivedMd5.compare(m_packageMd5.trimmed(), Qt::CaseInsensitive) != 0) {
            qWarning().noquote() << "WebPPTCacheTask::runStatus: package MD5 mismatch, task" << m_taskId;
            QFile::remove(m_packageLocalPath);
            fail(eWebPPTCacheError_Package);
            break;
        }
        setStatus(4);
        break;
    case 4:
        emit signal_io_unzipPackage(m_packageLocalPath, m_localRoot);
        break;
    // The marker is written only now because unpacking replaces the whole root folder, which would
    // have removed an earlier one. It holds the current time in seconds since the epoch.
    case 5: {
        QFile done(QStringLiteral("%1/done").arg(m_localRoot));
        if (done.open(QIODevice::WriteOnly)) {
            done.write(QByteArray::number(QDateTime::currentSecsSinceEpoch()));
            done.close();
        }
        setStatus(6);
        break;
    }
    case 6:
        // Nothing more runs on the worker: its thread ends with the task's work.
        stopWorker();
        // Comes last, after the worker has stopped; nothing in this function uses the task's
        // members afterwards.
        WebPPTCacheManager::instance()->onCacheTaskDone(m_taskId, m_error);
        break;
    default:
        break;
    }
}

void WebPPTCacheTask::slot_ui_onFetchManifestFinished(eWebPPTCacheError error, const QByteArray &manifestData)
{
    if (error != eWebPPTCacheError_None) {
        fail(eWebPPTCacheError_Manifest);
        return;
    }
    m_packageAddress.clear();
    m_packageMd5.clear();
    // Malformed JSON yields an empty object, and a missing or non-string value yields an empty
    // string, so the check below catches all of these.
    const QJsonObject manifest = QJsonDocument::fromJson(manifestData).object();
    const QString package = manifest.value(QStringLiteral("package")).toString();
    const QString md5 = manifest.value(QStringLiteral("package_md5")).toString();
    if (package.isEmpty() || md5.isEmpty()) {
        qWarning().noquote() << "WebPPTCacheTask::slot_ui_onFetchManifestFinished: manifest without package or MD5";
        fail(eWebPPTCacheError_Manifest);
        return;
    }
    // The two-argument arg() fills both places in one pass, so a sequence such as "%1F" in the
    // directory address is not mistaken for a placeholder.
    m_packageAddress = QStringLiteral("%1/%2").arg(m_directoryAddress, package);
    m_packageMd5 = md5;
    setStatus(2);
}

void WebPPTCacheTask::slot_ui_onDownloadPackageFinished(eWebPPTCacheError error)
{
    if (error != eWebPPTCacheError_None) {
        fail(eWebPPTCacheError_Package);
        return;
    }
    setStatus(3);
}

void WebPPTCacheTask::slot_ui_onUnzipPackageDone(eWebPPTCacheError error)
{
    if (error != eWebPPTCacheError_None) {
        fail(eWebPPTCacheError_Package);
        return;
    }
    setStatus(5);
}

void WebPPTCacheTask::slot_ui_onFetchManifestProgress(int) {}

void WebPPTCacheTask::slot_ui_onDownloadPackageProgress(int) {}
