#pragma once

#include "foundation/safesingleton.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

class QFile;
class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;

namespace ripcord {

class ossHelper;

// One file of an upload attempt and whose it is.
struct UploadRecord
{
    QString serverUrl;
    QString fileType;
    QString guid;
    QString version;
    QString institutionId;
    QString userId;
    QString description;
    QString uploadMode;
    QString fileSign; // crash signature of a dump, MD5 of a log file
    QString filePath;
};

// Sends one file to the upload API of the business server: as a multipart post
// ("tool/clientdebugfile"), or, in upload mode "oss", into object storage with
// short-lived credentials ("tool/sts/gettoken") followed by the record call
// ("tool/clientdebugfilesave") that carries the object's signed address.
//
// Main thread only. Every wait runs the event loop, so the command server's
// ticks and frames are handled while a request is in flight.
class ReportAPISevice : public ns_utils::SafeSingleton<ReportAPISevice>
{
public:
    ~ReportAPISevice();

    // uploadFile up to tries times, pausing 3000 ms after every failed try;
    // how many tries failed goes to failedTries.
    bool uploadWithRetry(const UploadRecord &record, int tries, int *failedTries = nullptr);
    bool uploadFile(const UploadRecord &record);

    bool getStsToken(const UploadRecord &record);
    // Puts the file into the bucket and makes the record call, also after a
    // failed put; true only when both succeeded.
    bool uploadViaOss(const UploadRecord &record);
    bool uploadFileToOss(const UploadRecord &record, const QString &objectKey);

    // "<type>/<user>/<yyyy-MM-dd>/<hh.mm.ss>/<version part>/<file part>".
    static QString objectKey(const UploadRecord &record);
    // Lower-case hex MD5 of "appuniqid=<appId>&appkey=<application key>".
    static QString appSign(const QString &appId);
    static QString md5Prefix(const QString &text, int n);
    static QString appendSlash(const QString &url);

    ossHelper *storage() const { return m_oss.get(); }

    static const char AppId[];
    static const char AppKey[];
    static constexpr int TokenWaitMs = 20000;
    static constexpr int UploadWaitMs = 60000;
    static constexpr int RetryPauseMs = 3000;

private:
    friend class ns_utils::SafeSingleton<ReportAPISevice>;
    ReportAPISevice();

    void addFormField(QHttpMultiPart *multipart, const QString &name, const QString &value);
    bool addFilePart(QHttpMultiPart *multipart, const QString &name, const QString &path);
    void addRecordFields(QHttpMultiPart *multipart, const UploadRecord &record);

    // How a request ended: the reply body when the server answered, else why
    // not ("time out" or the network error text).
    struct Answer
    {
        bool answered = false;
        QString error;
        QByteArray body;
    };

    // True when the reply did not finish in time; it has then been aborted.
    bool waitForReply(QNetworkReply *reply, int milliseconds);
    // Waits for the reply, reads it and releases it later; after a time-out
    // the manager is replaced too, once nothing of this request reads it.
    Answer finishReply(QNetworkReply *reply, int milliseconds);
    void closeUploadFile(const QString &path);

    // The member "status" of a JSON reply as text; empty when there is none.
    static QString replyStatus(const QByteArray &body);

    struct ManagerDeleter
    {
        void operator()(QNetworkAccessManager *manager) const;
    };
    std::unique_ptr<QNetworkAccessManager, ManagerDeleter> m_manager;
    QHash<QString, QPointer<QFile>> m_openUploadFiles; // owned by their multipart bodies
    std::unique_ptr<ossHelper> m_oss;
    bool m_ossEnabled = true;
};

} // namespace ripcord
