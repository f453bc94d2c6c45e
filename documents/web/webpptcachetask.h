#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QNetworkAccessManager;
class QThread;

// How a cache task ended; crosses threads in queued signals.
enum eWebPPTCacheError {
    eWebPPTCacheError_None = 0,
    // The manifest could not be fetched, read, or lacked its keys.
    eWebPPTCacheError_Manifest = 1,
    // The package could not be fetched, did not match its MD5, or could not
    // be unpacked safely and completely.
    eWebPPTCacheError_Package = 2,
};
Q_DECLARE_METATYPE(eWebPPTCacheError)

// The network and disk work of one cache task, on the task's worker thread.
// Every request answers exactly once: its finished reply decides between
// success and failure.
class WebPPTCacheTaskBackend : public QObject
{
    Q_OBJECT

public:
    explicit WebPPTCacheTaskBackend(int requestTimeoutMs);
    ~WebPPTCacheTaskBackend() override;

    // The most manifest bytes the task reads; a larger answer is a failure.
    static constexpr int MaxManifestBytes = 64 * 1024;

    // Whether every entry of the archive stays inside the folder it is
    // unpacked to: no absolute names, no "..", no links. Used before
    // anything is written.
    static bool archiveIsContained(const QString &packagePath);

signals:
    void signal_ui_manifestDownloadDone(eWebPPTCacheError error, QByteArray manifest);
    void signal_ui_manifestDownloadProgress(int progress);
    // Lower-case hex MD5 of the bytes written; sent just before a successful
    // download's result.
    void signal_ui_packageDigest(const QString &md5);
    void signal_ui_packageDownloadDone(eWebPPTCacheError error);
    void signal_ui_packageDownloadProgress(int progress);
    void signal_ui_unzipPackageDone(eWebPPTCacheError error);

public slots:
    void slot_io_fetchmanifest(const QString &url);
    void slot_io_downloadpackage(const QString &packageFullPath, const QString &localRootPath,
                                 const QString &packageLocalPath, const QString &doneFilePath);
    // Unpacks into a staging folder beside the local root and moves it into
    // place only when every entry came out; the archive stays in the root.
    void slot_io_unzipPackage(const QString &packageLocalPath, const QString &localRootPath);

private slots:
    void slot_io_p_onFetchManifestDataReceived();
    void slot_io_p_onFetchManifestRequestError(QNetworkReply::NetworkError code);
    void slot_io_p_onFetchManifestFinished();
    void slot_io_p_onDownloadPackageDataReceived();
    void slot_io_p_onDownloadPackageRequestError(QNetworkReply::NetworkError code);
    void slot_io_p_onDownloadPackageFinished();

private:
    QNetworkReply *get(const QString &url);

    int m_requestTimeoutMs;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_manifestReply;
    QByteArray m_manifestBytes;
    bool m_manifestTooLarge = false;
    QPointer<QNetworkReply> m_packageReply;
    std::unique_ptr<QFile> m_packageFile;
    QCryptographicHash m_packageHash{QCryptographicHash::Md5};
};

// One download of a courseware directory into the cache: fetch the
// manifest, download the package, check its MD5, unpack it and mark the
// folder done. Lives on the GUI thread; each step runs in its own turn of the
// event loop. Its worker thread ends when the task finishes; a failed task's
// record stays with the manager.
class WebPPTCacheTask : public QObject
{
    Q_OBJECT

public:
    WebPPTCacheTask(int taskId, const QString &directoryAddress, const QString &localRoot, int requestTimeoutMs);
    ~WebPPTCacheTask() override;

    void start();

    int taskId() const { return m_taskId; }
    QString localRoot() const { return m_localRoot; }
    int status() const { return m_status; }
    eWebPPTCacheError error() const { return m_error; }
    // Whether the worker thread still runs.
    bool isWorking() const;

signals:
    void signal_NextStatus();
    void signal_io_fetchmanifest(const QString &url);
    void signal_io_downloadpackage(const QString &packageFullPath, const QString &localRootPath,
                                   const QString &packageLocalPath, const QString &doneFilePath);
    void signal_io_unzipPackage(const QString &packageLocalPath, const QString &localRootPath);

private slots:
    void slot_onNextStatus();
    void slot_ui_onFetchManifestFinished(eWebPPTCacheError error, const QByteArray &manifestData);
    void slot_ui_onDownloadPackageFinished(eWebPPTCacheError error);
    void slot_ui_onUnzipPackageDone(eWebPPTCacheError error);
    void slot_ui_onFetchManifestProgress(int progress);
    void slot_ui_onDownloadPackageProgress(int progress);

private:
    void setStatus(int next);
    void runStatus();
    void fail(eWebPPTCacheError error);
    void stopWorker();

    int m_taskId;
    QString m_directoryAddress;
    QString m_localRoot;
    QString m_packageAddress;
    QString m_packageMd5;
    QString m_receivedMd5;
    QString m_packageLocalPath;
    int m_status = 0;
    eWebPPTCacheError m_error = eWebPPTCacheError_None;
    int m_progress = 0;
    int m_requestTimeoutMs;
    QThread *m_thread = nullptr; // child of the task
    std::unique_ptr<WebPPTCacheTaskBackend> m_backend;
};
