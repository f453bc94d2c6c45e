#pragma once

#include "platform/objectstorage/objectstorageclient.h"

#include <QObject>
#include <QString>

namespace ripcord {

// The reporter's thin client of object storage: keeps what the token service
// handed out, puts a file into the bucket and makes a signed read address of
// it. Main thread only; each storage call blocks until the service answers.
class ossHelper : public QObject
{
    Q_OBJECT

public:
    explicit ossHelper(QObject *parent = nullptr);

    void setCredentials(const QString &accessKeyId, const QString &accessKeySecret, const QString &securityToken,
                        const QString &expiration);
    void setBucket(const QString &bucket);
    void setEndpoint(const QString &endpoint);

    // True when no credentials are held or less than 60 s of them remain.
    bool needsNewToken() const;

    // True when the service answered the put with a 2xx status.
    bool putObjectFromFile(const QString &objectKey, const QString &filePath);

    // A read address valid for 12 days; false (and an empty address) when none
    // could be made.
    bool generateSignedUrl(const QString &objectKey, QString &address);

    static constexpr int RenewMarginSeconds = 60;
    static constexpr qint64 SignedUrlLifetimeSeconds = 1036800;

private:
    ObjectStorageClient m_client;
};

} // namespace ripcord
