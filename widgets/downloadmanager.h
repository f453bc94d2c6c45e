#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSslError>
#include <QString>

#include "widgets/pictures/picturebounds.h"

class QNetworkAccessManager;
class QNetworkReply;

// Downloads small files (chat pictures) on the interface thread, keeping each
// body in memory and writing it in one piece when the reply ends. A body
// larger than the maximum size (announced or received) is refused as it
// arrives: the transfer is cut, nothing is written, and the download fails.
// Several downloads may run at once; each ends with exactly one finished
// signal.
class DownloadManager : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 DefaultMaximumSize = picturebounds::MaximumBytes;

    explicit DownloadManager(QObject *parent = nullptr);

    // Applies to the downloads started afterwards.
    void setMaximumSize(qint64 bytes) { m_maximumSize = bytes; }
    qint64 maximumSize() const { return m_maximumSize; }

    // An empty file path saves under the URL's own file name in the working
    // folder, never outside it.
    void download(const QString &url, const QString &filePath);

    // The last path segment of a URL as a file name that stays in its folder:
    // separators and ".." are taken out after percent-decoding; "download"
    // when nothing is left.
    static QString safeFileNameFromUrl(const QUrl &url);

signals:
    // filename: the target's name without folders.
    void finished(QString filename, bool success);
    // Comes just before the failed finished() of a body that was too large.
    void signal_refusedTooLarge(QString filename);

public slots:
    void downloadFinished(QNetworkReply *reply);
    void handleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

private:
    QString defaultTargetPath(const QUrl &url) const;
    void onProgress(QNetworkReply *reply, qint64 maximum, qint64 received, qint64 total);

    QNetworkAccessManager *m_manager;
    QList<QNetworkReply *> m_replies;
    QMap<QString, QString> m_targets;
    // Replies cut for their size: they end as failures without a second log line.
    QSet<QNetworkReply *> m_tooLarge;
    qint64 m_maximumSize = DefaultMaximumSize;
};
