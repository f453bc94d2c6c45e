/*
 * Uploads files to object storage and creates signed addresses, leaving the requests and signing
 * to m_client. The setters pass credentials, bucket and endpoint straight to that client.
 * needsNewToken() lets a caller find out when to supply fresh credentials through
 * setCredentials().
 */
#include "reporter/osshelper.h"

#include "foundation/clock.h"

#include <QDebug>

namespace ripcord {

ossHelper::ossHelper(QObject *parent)
    : QObject(parent)
{}

void ossHelper::setCredentials(const QString &accessKeyId, const QString &accessKeySecret, const QString &securityToken,
                               const QString &expiration)
{
    m_client.setCredentials({accessKeyId, accessKeySecret, securityToken, expiration});
}

void ossHelper::setBucket(const QString &bucket)
{
    m_client.setBucket(bucket);
}

void ossHelper::setEndpoint(const QString &endpoint)
{
    m_client.setEndpoint(endpoint);
}

bool ossHelper::needsNewToken() const
{
    // The margin makes the credentials count as due before they actually expire, and the time is
    // passed in UTC.
    return m_client.needsNewCredentials(Clock::current().currentDateTimeUtc(), RenewMarginSeconds);
}

bool ossHelper::putObjectFromFile(const QString &objectKey, const QString &filePath)
{
    qDebug() << "start upload file";
    const int status = m_client.putObjectFromFile(objectKey, filePath, {{"x-oss-meta-author", "oss"}});
    // Any 2xx status counts as success; everything else is logged with its number and returns
    // false.
    if (status >= 200 && status < 300) {
        qDebug() << "put object from buffer succeeded";
        return true;
    }
    qDebug().noquote() << "put object from buffer failed" << status;
    return false;
}

bool ossHelper::generateSignedUrl(const QString &objectKey, QString &address)
{
    qDebug() << "start generate url";
    // The client gets an absolute time in whole seconds, not a duration, hence the division of the
    // millisecond clock before the lifetime is added.
    const qint64 expires = Clock::nowMs() / 1000 + SignedUrlLifetimeSeconds;
    // The caller's string is overwritten in either case, so after a failure it is empty and does
    // not keep an earlier address.
    address = m_client.signedUrl(objectKey, expires);
    if (address.isEmpty()) {
        qDebug() << "generate oss url failed";
        return false;
    }
    return true;
}

} // namespace ripcord
