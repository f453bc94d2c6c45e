/*
 * Keeps objects in memory behind a local HTTP server and admits a request only if the signature
 * recomputed from its raw parts equals the one it carries. Requests reach handle on the server's
 * threads, which checks bucket, credentials and signature before it touches the stored objects.
 * The accessors run on the caller's thread, so the objects and the refusal count are shared under
 * m_mutex.
 */
#include "objectstoragefake.h"

#include "foundation/clock.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

// HMAC-SHA1 in Base64; the hash call takes the message first and the key second.
QByteArray signatureOf(const QString &secret, const QByteArray &text)
{
    return QMessageAuthenticationCode::hash(text, secret.toUtf8(), QCryptographicHash::Sha1).toBase64();
}

QByteArray rawPath(const HttpFakeRequest &request)
{
    const QString target = request.target;
    const int query = target.indexOf(QLatin1Char('?'));
    return (query >= 0 ? target.left(query) : target).toLatin1();
}

// The text the service signs for a PUT.
QByteArray putStringToSign(const HttpFakeRequest &request, const QByteArray &resource)
{
    // Names are lower-cased and sorted, so neither the case nor the order the client sent them in
    // changes the result. Each header becomes a whole line, "x-oss-security-token:t" for token t,
    // and the resource follows the last one directly.
    QList<QPair<QByteArray, QByteArray>> ossHeaders;
    for (const auto &header : request.headers) {
        const QByteArray name = header.first.toLower();
        if (name.startsWith("x-oss-")) {
            ossHeaders.append({name, header.second.trimmed()});
        }
    }
    std::sort(ossHeaders.begin(), ossHeaders.end());
    QByteArray canonical;
    for (const auto &header : ossHeaders) {
        canonical += header.first + ':' + header.second + '\n';
    }
    return request.method.toLatin1() + '\n' + request.header("Content-MD5") + '\n' + request.header("Content-Type") +
           '\n' + request.header("Date") + '\n' + canonical + resource;
}

} // namespace

ObjectStorageFake::ObjectStorageFake(const QString &bucket, const QString &keyId, const QString &secret,
                                     const QString &token)
    : m_bucket(bucket)
    , m_keyId(keyId)
    , m_secret(secret)
    , m_token(token)
{
    m_http.setHandler([this](const HttpFakeRequest &request) { return handle(request); });
}

ObjectStorageFake::~ObjectStorageFake()
{
    // Members are destroyed in reverse order, the mutex and the objects before m_http, so a
    // handler still running then would use them after their end.
    m_http.stop();
}

bool ObjectStorageFake::start()
{
    return m_http.start();
}

QString ObjectStorageFake::endpoint() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_http.port());
}

QStringList ObjectStorageFake::keys() const
{
    QMutexLocker locker(&m_mutex);
    return m_objects.keys();
}

QByteArray ObjectStorageFake::object(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return m_objects.value(key);
}

// Wrong buckets and unsupported methods count too, as they also go through refuse in handle; a
// missing key (404) does not.
int ObjectStorageFake::rejected() const
{
    QMutexLocker locker(&m_mutex);
    return m_rejected;
}

HttpFakeReply ObjectStorageFake::handle(const HttpFakeRequest &request)
{
    const QByteArray resource = QByteArray::fromPercentEncoding(rawPath(request));
    const QByteArray bucketPrefix = '/' + m_bucket.toUtf8() + '/';
    // Locks the mutex itself, and QMutex is not recursive: called with the lock held it would
    // deadlock, so PUT and GET lock only after their last check.
    const auto refuse = [this](const char *why) {
        QMutexLocker locker(&m_mutex);
        ++m_rejected;
        return HttpFakeReply::json(QByteArray("<Error><Code>") + why + "</Code></Error>", 403);
    };
    if (!resource.startsWith(bucketPrefix)) {
        return refuse("NoSuchBucket");
    }
    // The prefix ends in a slash, so bucket "b" does not match "/bc/x"; "/b/dir/a.txt" gives the
    // key "dir/a.txt".
    const QString key = QString::fromUtf8(resource.mid(bucketPrefix.size()));

    if (request.method == QLatin1String("PUT")) {
        if (request.header("x-oss-security-token") != m_token.toUtf8() || request.header("Date").isEmpty()) {
            return refuse("InvalidAccessKeyId");
        }
        const QByteArray expected =
            "OSS " + m_keyId.toUtf8() + ':' + signatureOf(m_secret, putStringToSign(request, resource));
        if (request.header("Authorization") != expected) {
            return refuse("SignatureDoesNotMatch");
        }
        QMutexLocker locker(&m_mutex);
        m_objects.insert(key, request.body);
        return HttpFakeReply::json("", 200);
    }

    if (request.method == QLatin1String("GET")) {
        const QUrlQuery query(request.rawQuery);
        const QString expires = query.queryItemValue(QStringLiteral("Expires"), QUrl::FullyDecoded);
        const QString token = query.queryItemValue(QStringLiteral("security-token"), QUrl::FullyDecoded);
        // Expires is in seconds and the clock in milliseconds: at 1700000000999 ms an address with
        // Expires=1700000000 still passes.
        if (query.queryItemValue(QStringLiteral("OSSAccessKeyId"), QUrl::FullyDecoded) != m_keyId || token != m_token ||
            expires.toLongLong() < Clock::nowMs() / 1000) {
            return refuse("AccessDenied");
        }
        // The MD5 and type lines stay empty and the expiry stands where a PUT has its date. The
        // token is signed in decoded form, as part of the resource.
        const QByteArray text =
            "GET\n\n\n" + expires.toLatin1() + '\n' + resource + "?security-token=" + token.toUtf8();
        if (query.queryItemValue(QStringLiteral("Signature"), QUrl::FullyDecoded).toLatin1() !=
            signatureOf(m_secret, text)) {
            return refuse("SignatureDoesNotMatch");
        }
        QMutexLocker locker(&m_mutex);
        if (!m_objects.contains(key)) {
            return HttpFakeReply::json("<Error><Code>NoSuchKey</Code></Error>", 404);
        }
        HttpFakeReply reply = HttpFakeReply::json(m_objects.value(key));
        reply.contentType = "application/octet-stream";
        return reply;
    }
    return refuse("MethodNotAllowed");
}

QByteArray ObjectStorageFake::fetch(const QString &signedUrl)
{
    QNetworkAccessManager manager;
    // Strict parsing keeps QUrl from repairing a malformed address, which would hide a client's
    // encoding error. The reply is declared after its manager, so it is deleted first.
    QScopedPointer<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(signedUrl, QUrl::StrictMode))));
    QSignalSpy finished(reply.data(), &QNetworkReply::finished);
    // Waiting on a reply that has already finished would miss its signal and last the full 10 s.
    if (!reply->isFinished() && !finished.wait(10000)) {
        return QByteArray();
    }
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        return QByteArray();
    }
    return reply->readAll();
}
