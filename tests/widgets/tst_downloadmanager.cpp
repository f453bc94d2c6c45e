/*
 * Runs DownloadManager against servers on the local machine and checks both what it reports and
 * what it leaves on disk. A test starts a server, calls download() with a URL and a target path,
 * and waits for finished, which carries the bare file name and a success flag. HttpFake gives
 * canned replies; the two servers defined here cover a certificate that cannot be verified and a
 * body of unknown length. Both work through signals in the test's own event loop, so they make
 * progress only while a test waits.
 */
#include "httpfake.h"
#include "logcapture.h"

#include "widgets/downloadmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// A TLS server with a self-signed certificate: every client that checks
// certificates refuses it.
class SelfSignedServer : public QTcpServer
{
public:
    // Loads the certificate and key, then listens on port 0, which lets the system pick a free
    // port; callers read it back with serverPort(). Returns false if a file cannot be opened or
    // parsed. The key has to be RSA in PEM form, the default encoding of these constructors.
    bool start()
    {
        QFile cert(QStringLiteral(LUMORA_TEST_FIXTURES "/selfsigned.crt"));
        QFile key(QStringLiteral(LUMORA_TEST_FIXTURES "/selfsigned.key"));
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            return false;
        }
        m_certificate = QSslCertificate(cert.readAll());
        m_key = QSslKey(key.readAll(), QSsl::Rsa);
        return !m_certificate.isNull() && !m_key.isNull() && listen(QHostAddress::LocalHost, 0);
    }

protected:
    // Replaces the default handling, which would make a plain QTcpSocket. Certificate and key have
    // to be set before the encryption starts, since the handshake presents them. The socket
    // belongs to the server and goes away with it at the latest.
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(handle);
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->startServerEncryption();
    }

private:
    // Filled by start() and handed to each accepted socket.
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// Answers every request with a body of the given size that no header
// announces (HTTP/1.0, the end of the body is the end of the connection),
// written as fast as the client reads.
class UnannouncedBodyServer : public QTcpServer
{
public:
    explicit UnannouncedBodyServer(qint64 size)
        : m_size(size)
    {}
    bool start() { return listen(QHostAddress::LocalHost, 0); }

protected:
    // Sends the body as a chain: the request triggers the header, and each time the output has
    // drained, bytesWritten triggers the next chunk. A body of 3 MiB takes 48 chunks of 64 KiB,
    // after which the connection is closed. With size 0 the close follows right after the header.
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        // Counts the bytes still to send for this connection. It is on the heap because the
        // lambdas use it long after this function has returned, and it is freed when the socket is
        // destroyed.
        auto *left = new qint64(m_size);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // The property marks the socket as answered, so more incoming data does not produce a
            // second header in the middle of the body.
            if (socket->readAll().contains("\r\n\r\n") && socket->property("answered").isNull()) {
                socket->setProperty("answered", true);
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n");
            }
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket, left] {
            // The signal also comes for partial writes. Waiting for an empty buffer keeps at most
            // one chunk in memory, however large the body is.
            if (socket->bytesToWrite() > 0) {
                return;
            }
            if (*left <= 0) {
                // With no Content-Length sent, closing the connection is what tells the client
                // that the body is complete.
                socket->disconnectFromHost();
                return;
            }
            const qint64 chunk = qMin<qint64>(*left, 64 * 1024);
            *left -= chunk;
            socket->write(QByteArray(int(chunk), 'x'));
        });
        connect(socket, &QObject::destroyed, [left] { delete left; });
        // Deferred, because the socket is still emitting this signal when the slot runs.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    qint64 m_size;
};

} // namespace

class TestDownloadManager : public QObject
{
    Q_OBJECT

private slots:
    // Starts three downloads on one manager without waiting in between, then checks that each is
    // reported once, under the file name of its target and not that of its URL.
    void writesTheTargetAndReportsItsName()
    {
        HttpFake fake;
        QVERIFY(fake.start());
        fake.setReply(QStringLiteral("GET"), QStringLiteral("/p/one.jpg"), HttpFakeReply::json("ONE"));
        fake.setReply(QStringLiteral("GET"), QStringLiteral("/p/two.jpg"), HttpFakeReply::json("TWO"));
        fake.setReply(QStringLiteral("GET"), QStringLiteral("/p/gone.jpg"), HttpFakeReply::json("", 404));
        QTemporaryDir dir;
        DownloadManager manager;
        QSignalSpy finished(&manager, &DownloadManager::finished);
        manager.download(fake.baseUrl() + QStringLiteral("/p/one.jpg"), dir.filePath(QStringLiteral("1.jpg")));
        manager.download(fake.baseUrl() + QStringLiteral("/p/two.jpg"), dir.filePath(QStringLiteral("2.jpg")));
        manager.download(fake.baseUrl() + QStringLiteral("/p/gone.jpg"), dir.filePath(QStringLiteral("3.jpg")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 20000);

        // The downloads may finish in any order, so the results are looked up by name. A name
        // reported twice fails in the loop instead of overwriting the first result.
        QMap<QString, bool> results;
        for (const auto &args : finished) {
            QVERIFY(!results.contains(args.at(0).toString()));
            results.insert(args.at(0).toString(), args.at(1).toBool());
        }
        QCOMPARE(results.value(QStringLiteral("1.jpg")), true);
        QCOMPARE(results.value(QStringLiteral("2.jpg")), true);
        // The default is true here so that a missing entry fails as well; for the two good
        // downloads the default of false does the same.
        QCOMPARE(results.value(QStringLiteral("3.jpg"), true), false);
        QFile one(dir.filePath(QStringLiteral("1.jpg")));
        QVERIFY(one.open(QIODevice::ReadOnly));
        QCOMPARE(one.readAll(), QByteArray("ONE"));
        // The 404 reply must not leave even an empty file behind.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("3.jpg"))));
    }

    // The connection fails during the TLS handshake, before any HTTP reply. The failure still has
    // to come through finished, once and with the target's name.
    void anInvalidCertificateFailsWithoutAFile()
    {
        SelfSignedServer server;
        QVERIFY(server.start());
        QTemporaryDir dir;
        DownloadManager manager;
        QSignalSpy finished(&manager, &DownloadManager::finished);
        manager.download(QStringLiteral("https://127.0.0.1:%1/pic.jpg").arg(server.serverPort()),
                         dir.filePath(QStringLiteral("pic.jpg")));
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("pic.jpg"));
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pic.jpg"))));
    }

    // A body above the maximum size, announced or not, is cut as it comes:
    // the download fails with one log line and leaves no file; a body of
    // exactly the maximum is written whole.
    void bodiesAboveTheMaximumAreRefused_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("refused");
        // Has to equal the value given to setMaximumSize() in the test below. The rows sit on both
        // sides of the limit: 1048576 bytes pass and 1048577 are refused.
        const qint64 maximum = 1024 * 1024;
        QTest::newRow("announced, a byte too many") << true << maximum + 1 << true;
        QTest::newRow("announced, far too many") << true << 64 * maximum << true;
        QTest::newRow("not announced") << false << 3 * maximum << true;
        QTest::newRow("exactly the maximum") << true << maximum << false;
        QTest::newRow("exactly the maximum, not announced") << false << maximum << false;
    }

    void bodiesAboveTheMaximumAreRefused()
    {
        QFETCH(bool, announced);
        QFETCH(qint64, size);
        QFETCH(bool, refused);
        HttpFake fake;
        // Both servers are built for every row, but only the one that the announced column selects
        // is started.
        UnannouncedBodyServer unannounced(size);
        QString url;
        if (announced) {
            QVERIFY(fake.start());
            fake.setReply(QStringLiteral("GET"), QStringLiteral("/big.jpg"), HttpFakeReply::streamed(size));
            url = fake.baseUrl() + QStringLiteral("/big.jpg");
        } else {
            QVERIFY(unannounced.start());
            url = QStringLiteral("http://127.0.0.1:%1/big.jpg").arg(unannounced.serverPort());
        }
        QTemporaryDir dir;
        // Exists before the download starts so that the lines written during it are counted.
        LogCapture log;
        DownloadManager manager;
        manager.setMaximumSize(1024 * 1024);
        QSignalSpy finished(&manager, &DownloadManager::finished);
        QSignalSpy tooLarge(&manager, &DownloadManager::signal_refusedTooLarge);
        manager.download(url, dir.filePath(QStringLiteral("big.jpg")));
        QVERIFY(finished.wait(20000));
        // Gives the event loop one more turn, so that a second finished signal still in the queue
        // would show up in the count below.
        QTest::qWait(0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("big.jpg"));
        QCOMPARE(finished.at(0).at(1).toBool(), !refused);
        // A refusal has its own signal besides finished, and it must stay silent for a body of
        // exactly the maximum.
        QCOMPARE(tooLarge.count(), refused ? 1 : 0);
        QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("big.jpg"))), !refused);
        QCOMPARE(log.countContaining(QStringLiteral("DownloadManager:Download refused")), refused ? 1 : 0);
        // Zero in every row: a refused download is logged as refused and not as failed on top of
        // that.
        QCOMPARE(log.countContaining(QStringLiteral("DownloadManager:Download failed")), 0);
        if (!refused) {
            QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("big.jpg"))).size(), size);
        }
    }

    // Names are taken from the last path segment after decoding. "..%2F..%2Fevil.jpg" is one
    // segment that decodes to "../../evil.jpg" and must come out as "evil.jpg"; backslashes are
    // treated the same way. A pair of dots inside a name is dropped, and "download" stands in when
    // nothing is left.
    void namesFromUrlsStayInTheirFolder_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "http://h/p/pic.jpg"
                               << "pic.jpg";
        QTest::newRow("encoded slashes") << "http://h/p/..%2F..%2Fevil.jpg"
                                         << "evil.jpg";
        QTest::newRow("encoded backslashes") << "http://h/p/..%5C..%5Cevil.jpg"
                                             << "evil.jpg";
        QTest::newRow("encoded dots") << "http://h/p/%2E%2E"
                                      << "download";
        QTest::newRow("dots inside") << "http://h/p/a..b.jpg"
                                     << "ab.jpg";
        QTest::newRow("no segment") << "http://h/"
                                    << "download";
    }

    void namesFromUrlsStayInTheirFolder()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(DownloadManager::safeFileNameFromUrl(QUrl(url)), name);
    }

    // With an empty target the manager picks the name itself and saves into the current folder, so
    // the test makes a temporary folder current for the time of the download.
    void withoutTargetSavesInTheWorkingFolderUnderAFreeName()
    {
        HttpFake fake;
        QVERIFY(fake.start());
        // Answers whatever path is asked for, so the test does not depend on how the encoded
        // slashes arrive at the server.
        fake.setDefaultReply(HttpFakeReply::json("BODY"));
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // Gives the "sub" part of the URL a real folder: a raw path of sub/../../x.jpg would then
        // lead out of the temporary folder.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        // An empty x.jpg takes the natural name, so the download has to move on to x.jpg.0.
        QFile taken(dir.filePath(QStringLiteral("x.jpg")));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();

        DownloadManager manager;
        QSignalSpy finished(&manager, &DownloadManager::finished);
        manager.download(fake.baseUrl() + QStringLiteral("/sub/..%2F..%2Fx.jpg"), QString());
        QVERIFY(finished.wait(20000));
        // The current folder belongs to the whole process, so it is put back before the
        // comparisons, which leave the function when they fail.
        QDir::setCurrent(previous);
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("x.jpg.0"));
        QVERIFY(finished.at(0).at(1).toBool());
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("x.jpg.0"))));
    }
};

// Nothing here needs a window, so a core application is enough to run the event loop for the
// sockets.
QTEST_GUILESS_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
