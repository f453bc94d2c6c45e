#include "bigfiledownloader.h"

#include "foundation/threadhandover.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// A stalled server must not hold the worker for ever: a transfer that moves
// no byte for this long ends with a network error.
constexpr int TransferTimeoutMs = 30000;

// What the reply may hold before it stops reading from the socket. Without a
// limit a server faster than the disk fills memory with the whole file.
constexpr qint64 ReadBufferBytes = 1024 * 1024;

bool isHttpScheme(const QString &scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool hasHttpPrefix(const QString &url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

BigFileDownloader::BigFileDownloader(const QString &url, const QString &localFilePath, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_localFilePath(localFilePath)
{}

BigFileDownloader::~BigFileDownloader()
{
    qDebug() << "BigFileDownloader::~BigFileDownloader";
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        threadhandover::takeOver(m_thread);
        qDebug() << "BigFileDownloader:: download thread stopped";
    }
    delete m_runner;
}

void BigFileDownloader::start()
{
    if (m_thread) {
        return;
    }
    if (m_localFilePath.isEmpty()) {
        emit signal_downloadError(2, m_localFilePath);
        return;
    }
    if (!hasHttpPrefix(m_url)) {
        emit signal_downloadError(3, m_url);
        return;
    }
    m_runner = new BigFileDownloadThreadRunner(this);
    m_thread = new BigFileDownloadThread(m_runner, this);
    m_runner->moveToThread(m_thread);
    connect(this, &BigFileDownloader::signal_download, m_runner, &BigFileDownloadThreadRunner::downloadFile,
            Qt::QueuedConnection);
    m_thread->start(QThread::InheritPriority);
    emit signal_download();
}

BigFileDownloadThread::BigFileDownloadThread(BigFileDownloadThreadRunner *runner, QObject *parent)
    : QThread(parent)
    , m_runner(runner)
{}

void BigFileDownloadThread::run()
{
    exec();
    m_runner->release();
    // The runner and this thread object are deleted by the owner once wait()
    // returned on its thread.
    threadhandover::handOver(this);
}

BigFileDownloadThreadRunner::BigFileDownloadThreadRunner(BigFileDownloader *owner)
    : m_owner(owner)
{}

BigFileDownloadThreadRunner::~BigFileDownloadThreadRunner() = default;

void BigFileDownloadThreadRunner::downloadFile()
{
    m_url = QUrl(m_owner->url());
    const QString path = m_owner->localFilePath();
    // No resumption: an earlier copy is replaced.
    if (QFile::exists(path)) {
        QFile::remove(path);
    }
    m_file = new QFile(path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        delete m_file;
        m_file = nullptr;
        emit m_owner->signal_downloadError(2, QStringLiteral("failed to open local file"));
        return;
    }
    startRequest(m_url);
}

void BigFileDownloadThreadRunner::startRequest(const QUrl &url)
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(TransferTimeoutMs);
    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(ReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &BigFileDownloadThreadRunner::onReadReady);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &BigFileDownloadThreadRunner::onDownloadProgess);
    connect(m_reply, &QNetworkReply::finished, this, &BigFileDownloadThreadRunner::onReadFinished);
}

void BigFileDownloadThreadRunner::onReadReady()
{
    if (!m_file || !m_reply) {
        return;
    }
    const QByteArray chunk = m_reply->readAll();
    // The file's own buffer would keep a small last chunk of a stalled
    // transfer in memory only, off the disk that the partial file lives on.
    // A full volume or a vanished target fails the download: a cut file must
    // never be reported, or renamed, as complete.
    if ((!chunk.isEmpty() && m_file->write(chunk) != chunk.size()) || !m_file->flush()) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        fail(2, QStringLiteral("failed to write local file"));
    }
}

void BigFileDownloadThreadRunner::onDownloadProgess(qint64 bytesRead, qint64 totalBytes)
{
    Q_UNUSED(bytesRead)
    Q_UNUSED(totalBytes)
}

void BigFileDownloadThreadRunner::onReadFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply) {
        return;
    }
    // Whatever the reply still buffers belongs to the body as well.
    onReadReady();
    if (!m_reply) {
        return; // the write failed and was reported
    }
    if (m_file) {
        const bool written = m_file->flush();
        m_file->close();
        if (!written || m_file->error() != QFileDevice::NoError) {
            fail(2, QStringLiteral("failed to write local file"));
            return;
        }
    }

    if (reply->error() != QNetworkReply::NoError) {
        fail(1, reply->errorString());
        return;
    }

    const QVariant redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (redirect.isValid()) {
        const QUrl target = m_url.resolved(redirect.toUrl());
        // A file: or other target would copy local data into the cache.
        if (!isHttpScheme(target.scheme())) {
            fail(3, target.toString());
            return;
        }
        if (++m_redirects > BigFileDownloader::MaxRedirects) {
            fail(1, QStringLiteral("too many redirects"));
            return;
        }
        reply->deleteLater();
        m_reply = nullptr;
        m_url = target;
        if (!m_file || !m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            closeFile();
            emit m_owner->signal_downloadError(2, QStringLiteral("failed to open local file"));
            return;
        }
        m_file->resize(0);
        startRequest(m_url);
        return;
    }

    // A connection closed before the announced length can end without an
    // error: the cut file must fail, never count as the whole download.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && QFileInfo(m_owner->localFilePath()).size() < announced.toLongLong()) {
        fail(1, QStringLiteral("connection closed before the whole body arrived"));
        return;
    }

    reply->deleteLater();
    m_reply = nullptr;
    closeFile();
    emit m_owner->signal_downloaded(m_owner->localFilePath());
}

void BigFileDownloadThreadRunner::fail(int error, const QString &errorString)
{
    if (m_reply) {
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    closeFile();
    QFile::remove(m_owner->localFilePath());
    emit m_owner->signal_downloadError(error, errorString);
}

void BigFileDownloadThreadRunner::closeFile()
{
    if (m_file) {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
}

void BigFileDownloadThreadRunner::release()
{
    qDebug() << "BigFileDownloadThreadRunner::release";
    if (m_reply) {
        // Stopping is not a failure: the partial file stays and nobody is told.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    delete m_reply;
    m_reply = nullptr;
    delete m_manager;
    m_manager = nullptr;
    if (m_file) {
        m_file->flush();
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
}
