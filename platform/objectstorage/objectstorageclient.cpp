/*
 * Signs and sends object storage requests: it uploads a local file with a PUT and builds
 * time-limited GET links, and it tells whether temporary credentials are about to run out. Both
 * paths split the endpoint into a URL form, write down a text describing the request, and sign
 * that text with HMAC-SHA1 and the access key secret. The service rebuilds the same text from what
 * it receives, so each signed value has to match the one sent. The client's endpoint, bucket and
 * credentials feed both paths, and the link is computed without any network traffic.
 */
#include "platform/objectstorage/objectstorageclient.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// An endpoint taken apart, with pathStyle deciding whether the bucket goes into the path or in
// front of the host.
struct EndpointParts
{
    QString scheme;
    QString authority; // host, with ":port" when one was given
    bool pathStyle = false;
};

EndpointParts splitEndpoint(const QString &endpoint)
{
    EndpointParts parts;
    QString rest = endpoint.trimmed();
    const int schemeEnd = rest.indexOf(QLatin1String("://"));
    if (schemeEnd > 0) {
        parts.scheme = rest.left(schemeEnd).toLower();
        rest = rest.mid(schemeEnd + 3);
    } else {
        parts.scheme = QStringLiteral("http");
    }
    while (rest.endsWith(QLatin1Char('/'))) {
        rest.chop(1);
    }
    parts.authority = rest;
    // QUrl separates the port from the host, since QHostAddress parses only a bare address. An IP
    // address or localhost can't carry the bucket as a subdomain, hence path style.
    const QUrl probe(parts.scheme + QLatin1String("://") + rest);
    const QString host = probe.host();
    parts.pathStyle =
        host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || !QHostAddress(host).isNull();
    return parts;
}

// Slashes stay as they are so that the key keeps its folders: "a b/c.txt" becomes "a%20b/c.txt".
QByteArray encodedKey(const QString &objectKey)
{
    return objectKey.toUtf8().toPercentEncoding("/");
}

// The C locale keeps day and month names English on every machine. "GMT" is literal text, so the
// time passed in must already be UTC.
QByteArray httpDate(const QDateTime &utc)
{
    return QLocale::c().toString(utc, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// The signature of a text to sign, as the service computes it.
QByteArray sign(const QString &secret, const QByteArray &stringToSign)
{
    return QMessageAuthenticationCode::hash(stringToSign, secret.toUtf8(), QCryptographicHash::Sha1).toBase64();
}

// The "x-oss-" headers in name order, each as "name:value\n".
QByteArray canonicalHeaders(const ObjectStorageClient::Headers &headers)
{
    QList<QPair<QByteArray, QByteArray>> own;
    for (const auto &header : headers) {
        const QByteArray name = header.first.toLower();
        if (name.startsWith("x-oss-")) {
            own.append({name, header.second.trimmed()});
        }
    }
    // The signature depends on this order, whatever order the caller added the headers in.
    std::sort(own.begin(), own.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray text;
    for (const auto &header : own) {
        text += header.first + ':' + header.second + '\n';
    }
    return text;
}

} // namespace

// A missing or unreadable expiry counts as expiring. With 240 seconds left and a margin of 300 the
// answer is true, with exactly 300 left it is false.
bool ObjectStorageCredentials::expireWithin(const QDateTime &nowUtc, int marginSeconds) const
{
    if (expiration.isEmpty()) {
        return true;
    }
    QDateTime expires = QDateTime::fromString(expiration, Qt::ISODateWithMs);
    if (!expires.isValid()) {
        expires = QDateTime::fromString(expiration, Qt::ISODate);
    }
    if (!expires.isValid()) {
        return true;
    }
    if (expires.timeSpec() == Qt::LocalTime) {
        // A stamp without a zone is UTC by the token service's contract.
        expires.setTimeSpec(Qt::UTC);
    }
    return nowUtc.secsTo(expires) < marginSeconds;
}

QString ObjectStorageClient::objectUrl(const QString &objectKey) const
{
    const EndpointParts parts = splitEndpoint(m_endpoint);
    QByteArray url = parts.scheme.toLatin1() + "://";
    if (parts.pathStyle) {
        url += parts.authority.toUtf8() + '/' + QUrl::toPercentEncoding(m_bucket);
    } else {
        url += QUrl::toPercentEncoding(m_bucket) + '.' + parts.authority.toUtf8();
    }
    url += '/' + encodedKey(objectKey);
    return QString::fromLatin1(url);
}

// The key is signed unencoded here, while objectUrl() sends it percent-encoded.
QByteArray ObjectStorageClient::canonicalResource(const QString &objectKey) const
{
    return '/' + m_bucket.toUtf8() + '/' + objectKey.toUtf8();
}

// Blocks until the answer or the deadline, while a local event loop keeps delivering the calling
// thread's events. Returns the HTTP status, error statuses included, or 0 when there was none.
int ObjectStorageClient::putObjectFromFile(const QString &objectKey, const QString &filePath,
                                           const Headers &extraHeaders, int timeoutMs) const
{
    if (m_endpoint.isEmpty() || m_bucket.isEmpty() || objectKey.isEmpty()) {
        return 0;
    }
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        return 0;
    }

    const QByteArray contentType =
        QMimeDatabase().mimeTypeForFile(QFileInfo(filePath), QMimeDatabase::MatchExtension).name().toLatin1();
    const QByteArray date = httpDate(QDateTime::currentDateTimeUtc());
    // The token joins the headers before signing, so it is both signed and sent.
    Headers headers = extraHeaders;
    if (!m_credentials.securityToken.isEmpty()) {
        headers.append({"x-oss-security-token", m_credentials.securityToken.toUtf8()});
    }
    const QByteArray stringToSign =
        "PUT\n\n" + contentType + '\n' + date + '\n' + canonicalHeaders(headers) + canonicalResource(objectKey);

    QNetworkRequest request(QUrl::fromEncoded(objectUrl(objectKey).toLatin1(), QUrl::StrictMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    request.setRawHeader("Date", date);
    for (const auto &header : headers) {
        request.setRawHeader(header.first, header.second);
    }
    request.setRawHeader("Authorization", "OSS " + m_credentials.accessKeyId.toUtf8() + ':' +
                                              sign(m_credentials.accessKeySecret, stringToSign));

    // A manager of its own per call: nothing of a request outlives it.
    QNetworkAccessManager manager;
    // The reply reads from the file while sending. Locals are destroyed in reverse order, so the
    // reply goes before its manager and the file.
    std::unique_ptr<QNetworkReply> reply(manager.put(request, file.get()));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // A quit() before exec() has no effect, so a reply that is already finished must not enter the
    // loop.
    if (!reply->isFinished()) {
        loop.exec();
    }
    if (!reply->isFinished()) {
        reply->abort();
        return 0;
    }
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The expiry, in seconds since the epoch, takes the place of the date in the signed text, and the
// MD5 and content type lines stay empty.
QString ObjectStorageClient::signedUrl(const QString &objectKey, qint64 expiresEpochSeconds) const
{
    if (m_endpoint.isEmpty() || m_bucket.isEmpty() || objectKey.isEmpty()) {
        return QString();
    }
    const QByteArray expires = QByteArray::number(expiresEpochSeconds);
    QByteArray resource = canonicalResource(objectKey);
    if (!m_credentials.securityToken.isEmpty()) {
        resource += "?security-token=" + m_credentials.securityToken.toUtf8();
    }
    const QByteArray signature = sign(m_credentials.accessKeySecret, "GET\n\n\n" + expires + '\n' + resource);

    // Base64 may contain "+", "/" and "=", which must be escaped to survive in a query.
    QByteArray query = "OSSAccessKeyId=" + QUrl::toPercentEncoding(m_credentials.accessKeyId) + "&Expires=" + expires +
                       "&Signature=" + QUrl::toPercentEncoding(QString::fromLatin1(signature));
    if (!m_credentials.securityToken.isEmpty()) {
        query += "&security-token=" + QUrl::toPercentEncoding(m_credentials.securityToken);
    }
    return objectUrl(objectKey) + QLatin1Char('?') + QString::fromLatin1(query);
}
