// What a web view of ours hands its page: a picture beyond the viewer's
// bounds (its pixels by its header, its bytes announced or received) never
// reaches the page; everything else arrives as the server sent it.
#include "httpfake.h"
#include "logcapture.h"
#include "residentmemory.h"

#include "widgets/boundedpicturereply.h"
#include "widgets/guardedwebpage.h"
#include "widgets/pictureboundnetworkmanager.h"
#include "widgets/picturebounds.h"
#include "widgets/webadapter.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <memory>

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

// A PNG of one colour: one bit a pixel while it is made, a few hundred KiB
// however large.
QByteArray onePng(const QSize &size)
{
    QImage image(size, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 200, 0), qRgb(0, 200, 0)});
    image.fill(0);
    return encoded(image, "PNG");
}

QByteArray colouredPng(const QSize &size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return encoded(image, "PNG");
}

void putBigEndian16(QByteArray &bytes, int at, int value)
{
    bytes[at] = char((value >> 8) & 0xff);
    bytes[at + 1] = char(value & 0xff);
}

void putLittleEndian(QByteArray &bytes, int at, quint32 value, int count)
{
    for (int i = 0; i < count; ++i) {
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
    }
}

// A small JPEG whose frame header claims the size.
QByteArray jpegClaiming(const QSize &size)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes = encoded(image, "JPEG");
    for (int i = 2; i + 9 < bytes.size(); ++i) {
        if (uchar(bytes.at(i)) == 0xff && (uchar(bytes.at(i + 1)) == 0xc0 || uchar(bytes.at(i + 1)) == 0xc2)) {
            putBigEndian16(bytes, i + 5, size.height());
            putBigEndian16(bytes, i + 7, size.width());
            break;
        }
    }
    return bytes;
}

// A small BMP whose header claims the size.
QByteArray bmpClaiming(const QSize &size)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes = encoded(image, "BMP");
    putLittleEndian(bytes, 18, quint32(size.width()), 4);
    putLittleEndian(bytes, 22, quint32(size.height()), 4);
    return bytes;
}

// A GIF whose screen and only image claim the size, with two colours.
QByteArray gifClaiming(const QSize &size)
{
    QByteArray bytes("GIF89a");
    bytes += QByteArray(4, '\0');
    putLittleEndian(bytes, 6, quint32(size.width()), 2);
    putLittleEndian(bytes, 8, quint32(size.height()), 2);
    bytes += QByteArray::fromHex("800000"
                                 "000000"
                                 "ffffff");
    QByteArray descriptor = QByteArray::fromHex("2c"
                                                "00000000"
                                                "00000000"
                                                "00");
    putLittleEndian(descriptor, 5, quint32(size.width()), 2);
    putLittleEndian(descriptor, 7, quint32(size.height()), 2);
    bytes += descriptor;
    bytes += QByteArray::fromHex("02"
                                 "024c01"
                                 "00"
                                 "3b");
    return bytes;
}

// A lossless WebP whose header claims the size (at most 16384 each way).
QByteArray webpClaiming(const QSize &size)
{
    QByteArray bits(4, '\0');
    putLittleEndian(bits, 0, quint32(size.width() - 1) | (quint32(size.height() - 1) << 14), 4);
    QByteArray chunk = QByteArray("\x2f", 1) + bits + QByteArray(11, '\0');
    QByteArray bytes = "RIFF" + QByteArray(4, '\0') + "WEBPVP8L" + QByteArray(4, '\0') + chunk;
    putLittleEndian(bytes, 4, quint32(bytes.size() - 8), 4);
    putLittleEndian(bytes, 16, quint32(chunk.size()), 4);
    return bytes;
}

QByteArray realJpeg(const QSize &size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return encoded(image, "JPEG");
}

// Six levels of ten <use> of the level below: a few KiB that draw a million
// shapes.
QByteArray svgOfNestedUses(int levels)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                     "width=\"400\" height=\"400\"><defs><g id=\"l0\"><rect width=\"4\" height=\"4\"/></g>";
    for (int level = 1; level <= levels; ++level) {
        svg += "<g id=\"l" + QByteArray::number(level) + "\">";
        for (int i = 0; i < 10; ++i) {
            svg += "<use xlink:href=\"#l" + QByteArray::number(level - 1) + "\" x=\"" + QByteArray::number(i) + "\"/>";
        }
        svg += "</g>";
    }
    return svg + "</defs><use xlink:href=\"#l" + QByteArray::number(levels) + "\"/></svg>";
}

HttpFakeReply served(const QByteArray &body, const QByteArray &type, int status = 200)
{
    HttpFakeReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = type;
    return reply;
}

// Answers with a PNG header and filler bytes up to size, which no header
// announces (HTTP/1.0: the body ends with the connection), as fast as the
// client reads; counts what it wrote.
class UnannouncedPictureServer : public QTcpServer
{
public:
    explicit UnannouncedPictureServer(qint64 size)
        : m_size(size)
    {}
    bool start() { return listen(QHostAddress::LocalHost, 0); }
    qint64 written() const { return m_written; }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (socket->readAll().contains("\r\n\r\n") && socket->property("answered").isNull()) {
                socket->setProperty("answered", true);
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
                const QByteArray head = onePng(QSize(100, 100));
                socket->write(head);
                m_written = head.size();
            }
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
            if (socket->bytesToWrite() > 0) {
                return;
            }
            if (m_written >= m_size) {
                socket->disconnectFromHost();
                return;
            }
            const qint64 chunk = qMin<qint64>(m_size - m_written, 256 * 1024);
            m_written += chunk;
            socket->write(QByteArray(int(chunk), '\0'));
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    qint64 m_size;
    qint64 m_written = 0;
};

struct Received
{
    bool ended = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QVariant status;
    QByteArray body;
    QByteArray type;
    qint64 length = -1;
};

// Reads the reply as a page reads it: whatever is there at each readyRead.
Received fetch(QNetworkAccessManager &manager, const QUrl &url)
{
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    Received received;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { received.body += reply->readAll(); });
    received.ended = QTest::qWaitFor([&] { return reply->isFinished(); }, 60000);
    received.body += reply->readAll();
    received.error = reply->error();
    received.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    received.type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    received.length = length.isValid() ? length.toLongLong() : -1;
    return received;
}

} // namespace

class TestBoundedPictureReply : public QObject
{
    Q_OBJECT

private slots:
    void picturesBeyondTheBoundsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("refusal");

        const QByteArray huge = onePng(QSize(16000, 16000));
        QTest::newRow("16000 x 16000 px PNG") << huge << QByteArray("image/png") << "16000 x 16000 px";
        QTest::newRow("the PNG served as text") << huge << QByteArray("text/plain") << "16000 x 16000 px";
        QTest::newRow("the PNG served untyped") << huge << QByteArray("application/octet-stream") << "16000 x 16000 px";
        QTest::newRow("7072 x 7072 px, just over")
            << onePng(QSize(7072, 7072)) << QByteArray("image/png") << "7072 x 7072 px";
        QTest::newRow("JPEG") << jpegClaiming(QSize(12000, 9000)) << QByteArray("image/jpeg") << "12000 x 9000 px";
        QTest::newRow("GIF") << gifClaiming(QSize(60000, 1000)) << QByteArray("image/gif") << "60000 x 1000 px";
        QTest::newRow("BMP") << bmpClaiming(QSize(12000, 9000)) << QByteArray("image/bmp") << "12000 x 9000 px";
        // Beyond what Qt's reader takes from a BMP header at all.
        QTest::newRow("BMP of 20000 x 20000 px")
            << bmpClaiming(QSize(20000, 20000)) << QByteArray("image/bmp") << "20000 x 20000 px";
        QTest::newRow("a header that gives no size")
            << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << QByteArray("image/png")
            << "a size its header does not give";
        QTest::newRow("WebP") << webpClaiming(QSize(16000, 16000)) << QByteArray("image/webp") << "16000 x 16000 px";
        // Pixels within the bounds, bytes beyond: the announced length decides.
        QTest::newRow("40 MiB PNG") << onePng(QSize(100, 100)) + QByteArray(40 * 1024 * 1024, '\0')
                                    << QByteArray("image/png") << "more than 33554432";
        QTest::newRow("an SVG of a million shapes") << svgOfNestedUses(6) << QByteArray("image/svg+xml") << "elements";
        QTest::newRow("the SVG served as a PNG") << svgOfNestedUses(6) << QByteArray("image/png") << "elements";
    }

    // The page gets an error and not one byte; the client says once what it
    // refused, and where from.
    void picturesBeyondTheBoundsAreRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(QString, refusal);
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/p"), served(body, type));
        PictureBoundNetworkManager manager;
        LogCapture log;
        const Received received = fetch(manager, QUrl(server.baseUrl() + QStringLiteral("/p")));
        QVERIFY(received.ended);
        QCOMPARE(received.error, QNetworkReply::UnknownContentError);
        QCOMPARE(received.body.size(), 0);
        // Nothing of an answer for the page to take the body from.
        QVERIFY(!received.status.isValid());
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse: a picture of ")), 1);
        QCOMPARE(log.countContaining(refusal), 1);
        QCOMPARE(log.countContaining(server.baseUrl() + QStringLiteral("/p")), 1);
    }

    void everythingElseArrivesAsSent_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("status");

        QTest::newRow("a picture within the bounds")
            << colouredPng(QSize(320, 240), qRgb(200, 0, 200)) << QByteArray("image/png") << 200;
        QTest::newRow("a screen's picture") << onePng(QSize(1920, 1080)) << QByteArray("image/png") << 200;
        QTest::newRow("a JPEG within the bounds")
            << realJpeg(QSize(1200, 900), qRgb(200, 0, 0)) << QByteArray("image/jpeg") << 200;
        QTest::newRow("a page") << QByteArray("<!DOCTYPE html><html><body><img src=\"/p.png\"></body></html>")
                                << QByteArray("text/html") << 200;
        QTest::newRow("a short text") << QByteArray("ok") << QByteArray("text/plain") << 200;
        QTest::newRow("an empty picture") << QByteArray() << QByteArray("image/png") << 200;
        QTest::newRow("a missing page") << QByteArray("<html>gone</html>") << QByteArray("text/html") << 404;
        // Beyond the picture's bound in bytes, but no picture.
        QTest::newRow("a 40 MiB script") << QByteArray(40 * 1024 * 1024, ' ') << QByteArray("text/javascript") << 200;
    }

    // Body, status and error as a manager without the bound gives them.
    void everythingElseArrivesAsSent()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(int, status);
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/p"), served(body, type, status));
        const QUrl url(server.baseUrl() + QStringLiteral("/p"));
        QNetworkAccessManager plain;
        const Received expected = fetch(plain, url);
        PictureBoundNetworkManager manager;
        LogCapture log;
        const Received received = fetch(manager, url);
        QVERIFY(received.ended);
        QCOMPARE(received.status.toInt(), status);
        QCOMPARE(received.error, expected.error);
        QVERIFY(received.body == body);
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse")), 0);
    }

    void aPictureLargerThanAScreenReachesThePageScaled_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QRgb>("colour");

        QTest::newRow("7071 x 7071 px of one bit, just within the bound")
            << onePng(QSize(7071, 7071)) << QByteArray("image/png") << QSize(7071, 7071) << QByteArray("png")
            << qRgb(0, 200, 0);
        QTest::newRow("a photo stays a JPEG")
            << realJpeg(QSize(4000, 3000), qRgb(200, 0, 0)) << QByteArray("image/jpeg") << QSize(4000, 3000)
            << QByteArray("jpeg") << qRgb(200, 0, 0);
        QTest::newRow("a tall scan, served untyped")
            << colouredPng(QSize(1000, 9000), qRgb(0, 0, 200)) << QByteArray("application/octet-stream")
            << QSize(1000, 9000) << QByteArray("png") << qRgb(0, 0, 200);
    }

    // What the page decodes is a screen's picture at most, of the same
    // proportions and colours, typed as what it now is; nothing is refused.
    void aPictureLargerThanAScreenReachesThePageScaled()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(QSize, size);
        QFETCH(QByteArray, format);
        QFETCH(QRgb, colour);
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/p"), served(body, type));
        PictureBoundNetworkManager manager;
        LogCapture log;
        const Received received = fetch(manager, QUrl(server.baseUrl() + QStringLiteral("/p")));
        QVERIFY(received.ended);
        QCOMPARE(received.error, QNetworkReply::NoError);
        QCOMPARE(received.type, "image/" + format);
        QCOMPARE(received.length, qint64(received.body.size()));
        const QImage image = QImage::fromData(received.body, format.constData());
        QVERIFY(!image.isNull());
        QVERIFY2(qint64(image.width()) * image.height() <= picturebounds::PagePixels,
                 qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));
        QVERIFY(qint64(image.width()) * image.height() > picturebounds::PagePixels * 9 / 10);
        QVERIFY(qAbs(double(image.width()) / image.height() - double(size.width()) / size.height()) < 0.01);
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        QVERIFY2(qAbs(centre.red() - qRed(colour)) + qAbs(centre.green() - qGreen(colour)) +
                         qAbs(centre.blue() - qBlue(colour)) <
                     12,
                 qPrintable(centre.name()));
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse")), 0);
    }

    // An SVG is handed to the page as one, whatever type its server named:
    // the engine then draws it at the page's size, never at its own through
    // the reader of another type. Every reply carries the views' policy
    // beside the server's own.
    void anSvgIsHandedAsOneUnderThePolicy()
    {
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply svg = served("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"100000\">"
                                   "<rect width=\"10\" height=\"10\"/></svg>",
                                   "image/png");
        svg.headers.append(qMakePair(QByteArray("Content-Security-Policy"), QByteArray("script-src 'none'")));
        server.setReply(QStringLiteral("GET"), QStringLiteral("/p"), svg);
        PictureBoundNetworkManager manager;
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/p")))));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 60000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), QByteArray("image/svg+xml"));
        const QByteArray policy = reply->rawHeader("Content-Security-Policy");
        QVERIFY2(policy.startsWith("script-src 'none', img-src "), policy.constData());
        QVERIFY(policy.endsWith(PictureBoundNetworkManager::contentSecurityPolicy()));
        QVERIFY(reply->readAll().startsWith("<svg"));
    }

    // A picture whose length no header announces is refused once what
    // arrived goes beyond the bound, long before the server's 64 MiB end.
    void anUnannouncedPictureIsCutAtTheBound()
    {
        UnannouncedPictureServer server(64 * 1024 * 1024);
        QVERIFY(server.start());
        PictureBoundNetworkManager manager;
        LogCapture log;
        // How long the event loop was held at most, and what memory the
        // refusal cost at most.
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longestHold = 0;
        const qint64 before = residentMemoryKb();
        qint64 peak = before;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] {
            longestHold = qMax(longestHold, sinceTick.restart());
            peak = qMax(peak, residentMemoryKb());
        });
        tick.start(5);
        const Received received =
            fetch(manager, QUrl(QStringLiteral("http://127.0.0.1:%1/p").arg(server.serverPort())));
        qInfo("event loop held %lld ms at most; memory %lld KiB at most over %lld KiB", longestHold, peak - before,
              before);
        QVERIFY(received.ended);
        QCOMPARE(received.error, QNetworkReply::UnknownContentError);
        QCOMPARE(received.body.size(), 0);
        QCOMPARE(log.countContaining(QStringLiteral("more than 33554432")), 1);
        QVERIFY2(server.written() < 48 * 1024 * 1024, qPrintable(QString::number(server.written())));
    }

    void aPageMayEndTheReplyInItsSlots_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("deletes"); // else aborts

        const QByteArray picture = colouredPng(QSize(320, 240), qRgb(200, 0, 200));
        const QByteArray page("<!DOCTYPE html><html><body>" + QByteArray(4096, 'x') + "</body></html>");
        for (const QString &when : {QStringLiteral("metaDataChanged"), QStringLiteral("readyRead")}) {
            QTest::addRow("a held picture, deleted at %s", qPrintable(when))
                << picture << QByteArray("image/png") << when << true;
            QTest::addRow("a held picture, aborted at %s", qPrintable(when))
                << picture << QByteArray("image/png") << when << false;
            QTest::addRow("a page, deleted at %s", qPrintable(when)) << page << QByteArray("text/html") << when << true;
        }
    }

    // A page that navigates away ends its replies inside their own signals,
    // as it may with Qt's replies: the reply goes at once, and nothing of it
    // runs on afterwards (AddressSanitizer builds see any use).
    void aPageMayEndTheReplyInItsSlots()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(QString, when);
        QFETCH(bool, deletes);
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/p"), served(body, type));
        PictureBoundNetworkManager manager;
        QPointer<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/p")))));
        bool ended = false;
        const auto end = [&] {
            if (ended) {
                return;
            }
            ended = true;
            if (deletes) {
                delete reply.data();
            } else {
                reply->abort();
            }
        };
        int finishedCount = 0;
        connect(reply.data(), &QNetworkReply::finished, this, [&] { ++finishedCount; });
        if (when == QLatin1String("readyRead")) {
            connect(reply.data(), &QNetworkReply::readyRead, this, end);
        } else {
            connect(reply.data(), &QNetworkReply::metaDataChanged, this, end);
        }
        QVERIFY(QTest::qWaitFor([&] { return ended; }, 60000));
        if (deletes) {
            QVERIFY(reply.isNull());
            // The events still queued for it find nothing to run.
            QTest::qWait(0);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            // Aborted, or already whole when the page asked: either way it
            // ends once.
            QVERIFY(reply->isFinished());
            QVERIFY(QTest::qWaitFor([&] { return finishedCount > 0; }, 10000));
            QTest::qWait(0);
            QCOMPARE(finishedCount, 1);
            delete reply.data();
        }
    }

    // A page (and its manager) that goes while its pictures still come
    // takes their replies along, each once.
    void aManagerGoesWithItsRepliesUnderway()
    {
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/held"), HttpFakeReply::never());
        HttpFakeReply slow = HttpFakeReply::streamed(8 * 1024 * 1024);
        slow.contentType = "image/png";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/slow"), slow);
        auto manager = std::make_unique<PictureBoundNetworkManager>();
        QPointer<QNetworkReply> held(manager->get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/held")))));
        QPointer<QNetworkReply> slowReply(
            manager->get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/slow")))));
        QVERIFY(server.waitForRequests(2));
        manager.reset();
        QVERIFY(held.isNull() && slowReply.isNull());
    }

    void aPageNeverDecodesAPictureBeyondTheBounds_data()
    {
        QTest::addColumn<bool>("bridged");
        QTest::newRow("a view of its own") << false;
        QTest::newRow("a bridged view") << true;
    }

    // A real page in a shown view, with a 16000 x 16000 px picture (a
    // gigabyte decoded) beside a normal one: the large one fails as a
    // broken picture would, the normal one shows, and memory stays where it
    // was within the bound in bytes.
    void aPageNeverDecodesAPictureBeyondTheBounds()
    {
        QFETCH(bool, bridged);
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/big.png"),
                        served(onePng(QSize(16000, 16000)), "image/png"));
        server.setReply(QStringLiteral("GET"), QStringLiteral("/small.png"),
                        served(colouredPng(QSize(320, 240), qRgb(200, 0, 200)), "image/png"));
        server.setReply(QStringLiteral("GET"), QStringLiteral("/page"),
                        served("<!DOCTYPE html><html><head><script>var seen = {};"
                               "function note(name, picture) {"
                               "  seen[name] = picture ? picture.naturalWidth + 'x' + picture.naturalHeight : 'error';"
                               "  document.title = Object.keys(seen).length; }</script></head><body>"
                               "<img src=\"/big.png\" onload=\"note('big', this)\" onerror=\"note('big', null)\">"
                               "<img src=\"/small.png\" onload=\"note('small', this)\" "
                               "onerror=\"note('small', null)\"></body></html>",
                               "text/html"));
        server.setReply(QStringLiteral("GET"), QStringLiteral("/before"),
                        served("<!DOCTYPE html><html><head><title>before</title></head><body>"
                               "<img src=\"/small.png\"></body></html>",
                               "text/html"));
        QWebView view;
        view.resize(800, 600);
        view.show();
        std::unique_ptr<WebAdapter> adapter;
        const auto load = [&](const QString &path) {
            if (adapter) {
                adapter->loadUrl(server.baseUrl() + path);
            } else {
                view.load(QUrl(server.baseUrl() + path));
            }
        };
        if (bridged) {
            adapter = std::make_unique<WebAdapter>(&view, QStringLiteral("webAdapter"));
        } else {
            GuardedWebPage::guard(&view);
        }
        // The engine's own start costs memory too: measured from a page shown.
        load(QStringLiteral("/before"));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("before"), 60000);
        view.grab();
        const qint64 before = residentMemoryKb();
        load(QStringLiteral("/page"));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("2"), 60000);
        // Drawn as the screen would show it.
        const QImage shown = view.grab().toImage();
        QCOMPARE(view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("seen.big")).toString(),
                 QStringLiteral("error"));
        QCOMPARE(view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("seen.small")).toString(),
                 QStringLiteral("320x240"));
        int magenta = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                magenta += shown.pixel(x, y) == qRgb(200, 0, 200) ? 1 : 0;
            }
        }
        QVERIFY2(magenta > 300 * 200, qPrintable(QString::number(magenta)));
        const qint64 grownKb = residentMemoryKb() - before;
        qInfo("resident memory grew by %lld KiB", grownKb);
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QString::number(grownKb)));
    }
};

QTEST_MAIN(TestBoundedPictureReply)
#include "tst_boundedpicturereply.moc"
