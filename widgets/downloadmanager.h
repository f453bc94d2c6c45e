#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QSslError>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Downloads small files (chat pictures) on the interface thread, keeping each
// body in memory and writing it in one piece when the reply ends. Several
// downloads may run at once; each ends with exactly one finished signal.
class DownloadManager : public QObject
{
    Q_OBJECT

public:
    explicit DownloadManager(QObject *parent = nullptr);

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

public slots:
    void downloadFinished(QNetworkReply *reply);
    void handleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

private:
    QString defaultTargetPath(const QUrl &url) const;

    QNetworkAccessManager *m_manager;
    QList<QNetworkReply *> m_replies;
    QMap<QString, QString> m_targets;
};
