#pragma once

#include "httpfake.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

// An object-storage endpoint on 127.0.0.1 for one bucket, addressed path-style
// ("/<bucket>/<key>"). It accepts a PUT only when its "Authorization" header
// carries the signature the service expects of the request for the configured
// temporary credentials, and a GET of a signed address only when its query
// signature is right and not expired by the process clock. Everything is checked here from the raw
// request, independently of the client under test.
class ObjectStorageFake
{
public:
    ObjectStorageFake(const QString &bucket, const QString &keyId, const QString &secret, const QString &token);
    // Stops the server first: its threads use the members below until then.
    ~ObjectStorageFake();

    bool start();
    // "127.0.0.1:<port>", as a token service would name the storage server.
    QString endpoint() const;
    HttpFake &http() { return m_http; }

    QStringList keys() const;
    QByteArray object(const QString &key) const;
    // Requests refused for a bad or missing signature.
    int rejected() const;

    // Fetches a signed address through the fake's own checks; empty unless it
    // is accepted.
    QByteArray fetch(const QString &signedUrl);

private:
    HttpFakeReply handle(const HttpFakeRequest &request);

    const QString m_bucket;
    const QString m_keyId;
    const QString m_secret;
    const QString m_token;
    HttpFake m_http;
    mutable QMutex m_mutex;
    QHash<QString, QByteArray> m_objects;
    int m_rejected = 0;
};
