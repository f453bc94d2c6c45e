#pragma once

#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>

class QFile;
class QHttpMultiPart;
class QNetworkAccessManager;

// Posts one local file, with optional text fields, as multipart/form-data.
// One upload per object: the caller makes a new uploader for the next one.
// Runs on the thread that calls it.
class BasicFileUploader : public QObject
{
    Q_OBJECT

public:
    explicit BasicFileUploader(QObject *parent = nullptr);

    // Fields go out in ascending key order, then the file as the part "file".
    // An empty token sends no Authorization header. A file that cannot be
    // opened emits openFileFailed and sends nothing.
    void upload(const QString &url, const QMap<QString, QString> &formFields, const QString &contentType,
                const QString &filePath, const QString &token);

    bool ok() const { return m_ok; }
    int errorCode() const { return m_errorCode; }
    QString errorText() const { return m_errorText; }

signals:
    // Forwarded unchanged from the reply.
    void uploadProgress(qint64 sent, qint64 total);
    void finished();
    void error(QNetworkReply::NetworkError e);
    void openFileFailed();

private:
    QString m_url;
    QString m_token;
    QMap<QString, QString> m_formFields;
    QString m_contentType;
    QString m_filePath;
    QString m_errorText;
    int m_errorCode = 0;
    bool m_ok = true;
    QNetworkAccessManager *m_manager;
    QHttpMultiPart *m_multiPart;
    QNetworkReply *m_reply = nullptr;
    QFile *m_file = nullptr;
};
