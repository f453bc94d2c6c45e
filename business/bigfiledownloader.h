#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

class BigFileDownloadThread;
class BigFileDownloadThreadRunner;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// Fetches one http(s) URL into one local file on a worker thread of its own,
// streaming to disk as data arrives, so that neither memory nor the interface
// thread depend on the file size. One download per object; it is not restarted.
//
// The result signals are emitted on the worker thread: receivers on another
// thread get them queued. Destroying the object stops the worker and waits for
// it; a partial file then stays on disk.
class BigFileDownloader : public QObject
{
    Q_OBJECT

public:
    // Redirects followed before the download fails with error 1.
    static constexpr int MaxRedirects = 10;

    BigFileDownloader(const QString &url, const QString &localFilePath, QObject *parent = nullptr);
    ~BigFileDownloader() override;

    QString url() const { return m_url; }
    QString localFilePath() const { return m_localFilePath; }

    // Begins the download; a second call does nothing. An empty local path
    // (error 2) or a scheme other than http and https (error 3) fails at once,
    // without a thread.
    void start();

signals:
    // Internal trigger of the worker.
    void signal_download();
    void signal_downloaded(QString localFilePath);
    // 1: network error, too many redirects; 2: empty or unwritable local path;
    // 3: a URL or redirect target that is neither http nor https.
    void signal_downloadError(int error, QString errorString);

private:
    QString m_url;
    QString m_localFilePath;
    BigFileDownloadThread *m_thread = nullptr;
    BigFileDownloadThreadRunner *m_runner = nullptr; // no parent: lives on the worker thread
};

// The worker thread: runs its event loop, then lets the runner free what it
// made on this thread.
class BigFileDownloadThread : public QThread
{
    Q_OBJECT

public:
    BigFileDownloadThread(BigFileDownloadThreadRunner *runner, QObject *parent);

protected:
    void run() override;

private:
    BigFileDownloadThreadRunner *m_runner;
};

// Does the transfer; created on the owner's thread, then moved to the worker
// thread, where all its slots run and its manager, reply and file live.
class BigFileDownloadThreadRunner : public QObject
{
    Q_OBJECT

public:
    explicit BigFileDownloadThreadRunner(BigFileDownloader *owner);
    ~BigFileDownloadThreadRunner() override;

public slots:
    void downloadFile();
    void startRequest(const QUrl &url);
    void onReadReady();
    void onDownloadProgess(qint64 bytesRead, qint64 totalBytes);
    void onReadFinished();
    // Called by the thread once its event loop has ended.
    void release();

private:
    // Ends the transfer with an error: the partial file goes, the reply is freed.
    void fail(int error, const QString &errorString);
    void closeFile();

    BigFileDownloader *m_owner;
    QUrl m_url;
    int m_redirects = 0;
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    QFile *m_file = nullptr;
};
