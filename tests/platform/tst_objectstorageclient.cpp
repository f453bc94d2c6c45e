/*
 * Uploads small files through the object storage client to a fake service, reads them back through
 * signed addresses, and checks when the client asks for new credentials. The tests that upload
 * build their own fake with the same bucket, key id, secret and token the client gets, so an
 * upload is refused only where a test changes one side. The tests of address building and of
 * credential renewal need no server, as they look only at what the client returns.
 */
#include "fakeclock.h"
#include "objectstoragefake.h"

#include "platform/objectstorage/objectstorageclient.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString Bucket = QStringLiteral("class-logs");
const QString KeyId = QStringLiteral("STS.keyid");
const QString Secret = QStringLiteral("temporary-secret");
// The characters / + and = have a meaning of their own in a URL, so a token passed on without
// escaping would show up as a mismatch in the signed address.
const QString Token = QStringLiteral("token/with+odd=chars");

// The file closes when the local QFile goes out of scope, so the content is on disk before the
// caller uses the path. The directory must outlive the path, since QTemporaryDir removes its files
// with itself.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return file.fileName();
}

} // namespace

class TestObjectStorageClient : public QObject
{
    Q_OBJECT

private:
    // Takes the endpoint from the fake, so each test starts the fake first. Passing another secret
    // leaves the key id and token right and spoils only the signature.
    ObjectStorageClient clientFor(const ObjectStorageFake &storage, const QString &secret = Secret)
    {
        ObjectStorageClient client;
        client.setCredentials({KeyId, secret, Token, QStringLiteral("2030-01-01T00:00:00Z")});
        client.setBucket(Bucket);
        client.setEndpoint(storage.endpoint());
        return client;
    }

private slots:
    void putIsSignedAndStored()
    {
        ObjectStorageFake storage(Bucket, KeyId, Secret, Token);
        QVERIFY(storage.start());
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("log.zip"), "PK archive bytes");
        const ObjectStorageClient client = clientFor(storage);

        // A key with non-ASCII text reaches the service as complete UTF-8.
        const QString key = QStringLiteral("log/u 1/2024-03-01/09.15.02/\u8bfe\u5802/a.zip");
        QCOMPARE(client.putObjectFromFile(key, path, {{"x-oss-meta-author", "oss"}}), 200);
        QCOMPARE(storage.rejected(), 0);
        QCOMPARE(storage.object(key), QByteArray("PK archive bytes"));

        const HttpFakeRequest put = storage.http().request(0);
        QCOMPARE(put.method, QStringLiteral("PUT"));
        QCOMPARE(put.header("x-oss-meta-author"), QByteArray("oss"));
        QCOMPARE(put.header("x-oss-security-token"), Token.toUtf8());
        // The test passes no content type; the client adds it for this .zip upload.
        QCOMPARE(put.header("Content-Type"), QByteArray("application/zip"));
        // Only the part before the signature is compared here; that the signature itself is right
        // shows in the fake having rejected nothing.
        QVERIFY(put.header("Authorization").startsWith("OSS " + KeyId.toUtf8() + ':'));
    }

    void putWithWrongSecretIsRefused()
    {
        ObjectStorageFake storage(Bucket, KeyId, Secret, Token);
        QVERIFY(storage.start());
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("a.dmp"), "dump");
        QCOMPARE(clientFor(storage, QStringLiteral("other")).putObjectFromFile(QStringLiteral("k/a.dmp"), path, {}),
                 403);
        QCOMPARE(storage.rejected(), 1);
        QVERIFY(storage.keys().isEmpty());
    }

    void putWithoutAnswerOrFileGivesZero()
    {
        ObjectStorageFake storage(Bucket, KeyId, Secret, Token);
        QVERIFY(storage.start());
        const ObjectStorageClient client = clientFor(storage);
        QCOMPARE(client.putObjectFromFile(QStringLiteral("k"), QStringLiteral("/no/such/file"), {}), 0);

        HttpFake silent;
        QVERIFY(silent.start());
        silent.setDefaultReply(HttpFakeReply::never());
        // The copy keeps the credentials and bucket, so only the endpoint differs from a working
        // client.
        ObjectStorageClient hanging = client;
        hanging.setEndpoint(silent.baseUrl());
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("x.txt"), "x");
        // This 200 is the limit on the wait, not a status: with no answer to report, the result is
        // 0.
        QCOMPARE(hanging.putObjectFromFile(QStringLiteral("k"), path, {}, 200), 0);
    }

    void signedUrlReadsTheObjectUntilItExpires()
    {
        // The clock is handed to neither the client nor the fake, yet advancing it below must make
        // the fake see the address as expired.
        FakeClock clock;
        ObjectStorageFake storage(Bucket, KeyId, Secret, Token);
        QVERIFY(storage.start());
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("log.zip"), "content");
        const ObjectStorageClient client = clientFor(storage);
        const QString key = QStringLiteral("log/u1/log.zip");
        QCOMPARE(client.putObjectFromFile(key, path, {}), 200);

        // Expiry is in whole seconds since the epoch, hence the division of the milliseconds.
        const qint64 expires = clock.currentMSecsSinceEpoch() / 1000 + 100;
        const QString address = client.signedUrl(key, expires);
        const QUrlQuery query(QUrl(address).query());
        QCOMPARE(query.queryItemValue(QStringLiteral("Expires")), QString::number(expires));
        QCOMPARE(query.queryItemValue(QStringLiteral("security-token"), QUrl::FullyDecoded), Token);
        QCOMPARE(storage.fetch(address), QByteArray("content"));

        // The address holds for 100 s, so 101 s is just past its end.
        clock.advance(101 * 1000);
        QCOMPARE(storage.fetch(address), QByteArray());
        // A client with no credentials, bucket or endpoint gives an empty address.
        QCOMPARE(ObjectStorageClient().signedUrl(key, expires), QString());
    }

    void bucketIsASubDomainOfANamedEndpoint()
    {
        ObjectStorageClient client;
        client.setCredentials({KeyId, Secret, Token, QString()});
        client.setBucket(Bucket);
        client.setEndpoint(QStringLiteral("https://oss-cn-example.example.com/"));
        // The endpoint's trailing slash must not double the one before the key.
        QVERIFY(client.signedUrl(QStringLiteral("a/b.zip"), 1)
                    .startsWith(QStringLiteral("https://class-logs.oss-cn-example.example.com/a/b.zip?")));
        // Without a scheme, the endpoint is taken as http.
        client.setEndpoint(QStringLiteral("oss-cn-example.example.com"));
        QVERIFY(client.signedUrl(QStringLiteral("a"), 1).startsWith(QStringLiteral("http://class-logs.oss-")));
    }

    void credentialRenewal_data()
    {
        QTest::addColumn<QString>("expiration");
        QTest::addColumn<bool>("renew");
        // Now is 2024-03-01T12:00:00Z; renewal below 60 s left.
        QTest::newRow("none") << QString() << true;
        QTest::newRow("unreadable") << QStringLiteral("soon") << true;
        QTest::newRow("passed") << QStringLiteral("2024-03-01T11:00:00Z") << true;
        QTest::newRow("59 s left") << QStringLiteral("2024-03-01T12:00:59Z") << true;
        // The bound is exclusive: 59 s left renews, exactly 60 s does not.
        QTest::newRow("60 s left") << QStringLiteral("2024-03-01T12:01:00Z") << false;
        QTest::newRow("without zone, read as UTC") << QStringLiteral("2024-03-01T13:00:00") << false;
        // This is 12:00:30 in UTC, so 30 s are left; ignoring the offset would give over an hour
        // and no renewal.
        QTest::newRow("other zone") << QStringLiteral("2024-03-01T13:00:30+01:00") << true;
        QTest::newRow("other zone, 60 s") << QStringLiteral("2024-03-01T13:01:00+01:00") << false;
    }

    void credentialRenewal()
    {
        QFETCH(QString, expiration);
        QFETCH(bool, renew);
        const QDateTime now(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
        ObjectStorageClient client;
        client.setCredentials({KeyId, Secret, Token, expiration});
        QCOMPARE(client.needsNewCredentials(now, 60), renew);
    }
};

QTEST_GUILESS_MAIN(TestObjectStorageClient)
#include "tst_objectstorageclient.moc"
