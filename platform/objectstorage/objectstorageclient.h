#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// Short-lived credentials of object storage, as a token service hands them out.
struct ObjectStorageCredentials
{
    QString accessKeyId;
    QString accessKeySecret;
    QString securityToken;
    QString expiration; // ISO 8601, UTC

    // True when the expiration is missing, unreadable or less than
    // marginSeconds after nowUtc (a passed expiration included).
    bool expireWithin(const QDateTime &nowUtc, int marginSeconds) const;
};

// Our client of an object-storage service reached over HTTP: keeps the
// temporary credentials, the bucket and the endpoint, puts a local file under an
// object key and makes signed read addresses.
//
// Every request is signed with the temporary secret: an HMAC-SHA1 over the
// method, the (empty) content MD5, the content type, the date (or the expiry of
// a signed address), the "x-oss-" headers in name order (the security token and
// the metadata among them) and the resource "/<bucket>/<key>", sent as
// "Authorization: OSS <key id>:<Base64 signature>". A signed address carries
// "OSSAccessKeyId", "Expires", "Signature" and "security-token" in its query,
// the token then being part of the signed resource.
//
// An endpoint without a scheme is reached over "http://". A bucket is
// addressed as a sub-domain of a named endpoint and as the first path part of an
// endpoint given by IP address or as "localhost".
//
// put() blocks its caller while it runs a local event loop until the service
// answers or timeoutMs passes. Calls are made on one thread.
class ObjectStorageClient
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    void setCredentials(const ObjectStorageCredentials &credentials) { m_credentials = credentials; }
    void setBucket(const QString &bucket) { m_bucket = bucket; }
    void setEndpoint(const QString &endpoint) { m_endpoint = endpoint; }

    // Whether the credentials must be renewed before the next call.
    bool needsNewCredentials(const QDateTime &nowUtc, int marginSeconds) const
    {
        return m_credentials.expireWithin(nowUtc, marginSeconds);
    }

    // Puts the file's bytes as the object. Extra headers ("x-oss-meta-…") are
    // sent and signed with the request; the content type follows the file name.
    // Returns the HTTP status, 0 when no answer came (unreadable file, network
    // error without a status, time-out).
    int putObjectFromFile(const QString &objectKey, const QString &filePath, const Headers &extraHeaders,
                          int timeoutMs = DefaultTimeoutMs) const;

    // A GET address of the object valid until expiresEpochSeconds; empty when
    // no endpoint, bucket or key is known.
    QString signedUrl(const QString &objectKey, qint64 expiresEpochSeconds) const;

    static constexpr int DefaultTimeoutMs = 60000;

private:
    // The object's address with the key's bytes percent-encoded ("/" kept).
    QString objectUrl(const QString &objectKey) const;
    QByteArray canonicalResource(const QString &objectKey) const;

    ObjectStorageCredentials m_credentials;
    QString m_bucket;
    QString m_endpoint;
};
