/*
 * Fetches URLs through one network manager and writes each body to its target file. download()
 * notes the target path under the URL's text, onProgress watches the size while data arrives, and
 * downloadFinished looks the path up again, saves the body, reports the result and clears the
 * records. Cut and failed transfers end in downloadFinished too, so the cleanup has a single
 * place.
 */
#include "downloadmanager.h"

#include "foundation/fileutils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// A picture server that stops answering must still end the download.
constexpr int TransferTimeoutMs = 30000;

} // namespace

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &DownloadManager::downloadFinished);
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &DownloadManager::handleSslErrors);
}

void DownloadManager::download(const QString &url, const QString &filePath)
{
    const QUrl parsed(url);
    // The key comes from the parsed URL, not from the text passed in, because downloadFinished has
    // only the reply's URL to rebuild it from. Both places must format it alike.
    m_targets.insert(parsed.toString(QUrl::None), filePath);
    QNetworkRequest request(parsed);
    request.setTransferTimeout(TransferTimeoutMs);
    QNetworkReply *reply = m_manager->get(request);
    m_replies.append(reply);
    // The lambda holds this copy, which is what keeps a later setMaximumSize from touching a
    // running download.
    const qint64 maximum = m_maximumSize;
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply, maximum](qint64 received, qint64 total) { onProgress(reply, maximum, received, total); });
}

void DownloadManager::onProgress(QNetworkReply *reply, qint64 maximum, qint64 received, qint64 total)
{
    // The total is -1 while the length is unknown, and then the received count decides. With a
    // maximum of 1000, an announced 5000 is checked at the first report, before that much has
    // arrived.
    const QString excess = picturebounds::excess(qMax(received, total), QSize(), maximum);
    if (m_tooLarge.contains(reply) || excess.isEmpty()) {
        return;
    }
    // Marked before abort(), since downloadFinished needs the mark to tell a size refusal from
    // other errors. The mark also stops further progress reports from cutting and logging again.
    m_tooLarge.insert(reply);
    qInfo().noquote() << QStringLiteral("DownloadManager:Download refused, %1 (%2 announced):").arg(excess).arg(total) +
                             reply->url().toString().left(256);
    // finished() follows, with an aborted reply.
    reply->abort();
}

QString DownloadManager::safeFileNameFromUrl(const QUrl &url)
{
    // The last segment once decoded: an encoded separator ends a segment too.
    QString path = url.path(QUrl::FullyDecoded);
    // "/a/b%2Fc.png" decodes to "/a/b/c.png" and gives "c.png". Without a separator both searches
    // return -1, and the added 1 keeps the whole text.
    path = path.mid(qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
    const QString name = utility::safeFileName(path);
    if (name.isEmpty() || name == QLatin1String(".")) {
        return QStringLiteral("download");
    }
    return name;
}

QString DownloadManager::defaultTargetPath(const QUrl &url) const
{
    const QString base = safeFileNameFromUrl(url);
    if (!QFile::exists(base)) {
        return base;
    }
    // With "a.png" and "a.png.0" taken, the result is "a.png.1".
    for (int i = 0;; ++i) {
        const QString candidate = base + QLatin1Char('.') + QString::number(i);
        if (!QFile::exists(candidate)) {
            return candidate;
        }
    }
}

void DownloadManager::downloadFinished(QNetworkReply *reply)
{
    const QUrl url = reply->url();
    const QString key = url.toString(QUrl::None);
    QString path = m_targets.value(key);
    // Covers a download started with an empty path as well as a URL with no entry.
    if (path.isEmpty()) {
        path = defaultTargetPath(url);
    }
    const QString filename = QFileInfo(path).fileName();

    // Tested before the error, because a reply cut for its size carries an error as well. remove()
    // both asks for the mark and clears it.
    if (m_tooLarge.remove(reply)) {
        emit signal_refusedTooLarge(filename);
        emit finished(filename, false);
    } else if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "DownloadManager:Download failed" << reply->errorString();
        emit finished(filename, false);
    } else {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qDebug().noquote() << "DownloadManager:Could not open" << path;
            qDebug().noquote() << "DownloadManager:saveToDisk failed" << path;
            emit finished(filename, false);
        } else {
            const QByteArray body = reply->readAll();
            // A short write (a full volume) is a failed download, and its cut
            // file goes: nothing may take it for the whole.
            const bool written = file.write(body) == body.size() && file.flush();
            // Closing can still fail, so the file's error is read only afterwards.
            file.close();
            if (written && file.error() == QFileDevice::NoError) {
                emit finished(filename, true);
            } else {
                qDebug().noquote() << "DownloadManager:saveToDisk failed" << path << file.errorString();
                file.remove();
                emit finished(filename, false);
            }
        }
    }

    m_targets.remove(key);
    m_replies.removeAll(reply);
    // The reply is still being handled in its own finished signal; deleting it directly would pull
    // it away from under the code that emitted it.
    reply->deleteLater();
}

void DownloadManager::handleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    qDebug() << "DownloadManager::handleSslErrors: ";
    for (const QSslError &error : errors) {
        qDebug().noquote() << "ssl error: " << error.errorString();
    }
    // The errors are never ignored, so the transfer ends here and downloadFinished reports it as
    // failed.
    reply->abort();
}
