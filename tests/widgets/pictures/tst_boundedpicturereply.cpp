// What a web view of ours hands its page: a picture reaches it only as the
// picture program (LumoraPictures, the real one) encoded it, at most a
// screen's pixels; a picture beyond the bounds (its pixels by its header, its
// bytes announced or received), one the program refuses or ends at, or one
// that waited too long for it never reaches the page; everything else
// arrives as the server sent it. The GUI thread never waits for the program.
#include "fakeclock.h"
#include "hostilepictures.h"
#include "httpfake.h"
#include "logcapture.h"
#include "programprocesses.h"
#include "residentmemory.h"
#include "sanitizerslowdown.h"
#include "testfiles.h"

#include "platform/os/processes.h"
#include "widgets/pictures/boundedpicturereply.h"
#include "widgets/pictures/guardedwebpage.h"
#include "widgets/pictures/inlinepicturerewriter.h"
#include "widgets/pictures/pictureboundnetworkmanager.h"
#include "widgets/pictures/picturebounds.h"
#include "widgets/pictures/picturequeue.h"
#include "widgets/pictures/picturerefusal.h"
#include "widgets/pictures/pictureroom.h"
#include "widgets/webadapter.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <signal.h>

Q_DECLARE_METATYPE(PictureRefusal)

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

// Answers one request for a PNG with its length announced, and sends of
// its body only as far as the test says (sendUpTo), however long it waits.
class PacedPictureServer : public QTcpServer
{
public:
    explicit PacedPictureServer(const QByteArray &picture)
        : m_picture(picture)
    {}
    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/paced.png").arg(serverPort())); }
    // Whether all it was told to send has left for the client.
    bool allSent() const { return m_socket && m_sent == m_upTo && m_socket->bytesToWrite() == 0; }
    void sendUpTo(qint64 offset)
    {
        m_upTo = qMin<qint64>(offset, m_picture.size());
        send();
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (!socket->readAll().contains("\r\n\r\n") || m_socket) {
                return;
            }
            m_socket = socket;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(m_picture.size()) + "\r\n\r\n");
            send();
        });
    }

private:
    void send()
    {
        if (m_socket && m_sent < m_upTo) {
            m_socket->write(m_picture.mid(int(m_sent), int(m_upTo - m_sent)));
            m_sent = m_upTo;
        }
    }

    QByteArray m_picture;
    QPointer<QTcpSocket> m_socket;
    qint64 m_upTo = 0;
    qint64 m_sent = 0;
};

struct Received
{
    bool ended = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QVariant status;
    QByteArray body;
    QByteArray type;
    qint64 length = -1;
    PictureRefusal refusal = PictureRefusal::None;
};

// A picture the program answered smaller than its own size reaches the page
// in our SVG of its own size: the picture that holds (empty where none).
QByteArray heldPicture(const QByteArray &svg, const QSize &ownSize, QByteArray *type = nullptr)
{
    const QByteArray root = "width=\"" + QByteArray::number(ownSize.width()) + "px\" height=\"" +
                            QByteArray::number(ownSize.height()) + "px\"";
    const QByteArray mark = "xlink:href=\"data:";
    const int at = svg.indexOf(mark);
    const int data = svg.indexOf(";base64,", at);
    if (!svg.contains(root) || at < 0 || data < 0) {
        return QByteArray();
    }
    if (type) {
        *type = svg.mid(at + mark.size(), data - at - mark.size());
    }
    const int from = data + 8;
    return QByteArray::fromBase64(svg.mid(from, svg.indexOf('"', from) - from));
}

// Reads the reply as a page reads it: whatever is there at each readyRead.
Received fetch(QNetworkAccessManager &manager, const QUrl &url)
{
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    Received received;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { received.body += reply->readAll(); });
    received.ended = QTest::qWaitFor([&] { return reply->isFinished(); }, 60000);
    received.body += reply->readAll();
    received.error = reply->error();
    received.refusal = picturerefusal::of(*reply);
    received.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    received.type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    received.length = length.isValid() ? length.toLongLong() : -1;
    return received;
}

// A reply the test reads as a page would while it goes on with others.
class Fetch
{
public:
    Fetch(QNetworkAccessManager &manager, const QUrl &url)
        : m_reply(manager.get(QNetworkRequest(url)))
    {
        QObject::connect(m_reply.get(), &QNetworkReply::readyRead, [this] { m_body += m_reply->readAll(); });
    }

    bool isFinished() const { return m_reply->isFinished(); }
    QNetworkReply::NetworkError error() const { return m_reply->error(); }
    PictureRefusal refusal() const { return picturerefusal::of(*m_reply); }
    QByteArray body() const { return m_body + m_reply->peek(m_reply->bytesAvailable()); }
    QByteArray type() const { return m_reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(); }

private:
    std::unique_ptr<QNetworkReply> m_reply;
    QByteArray m_body;
};

// The picture program's processes among this test's children.
QList<qint64> pictureProgramIds()
{
    QList<qint64> ids;
    for (const ProcessId &process : processTree(QCoreApplication::applicationPid())) {
        if (commandOf(process.pid) == QLatin1String("LumoraPictures")) {
            ids << process.pid;
        }
    }
    return ids;
}

// How long the process has waited on a run queue for a processor, in all.
qint64 runQueueWaitMs(qint64 pid)
{
    const QList<QByteArray> fields = readTestFile(QStringLiteral("/proc/%1/schedstat").arg(pid)).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() / 1000000 : 0;
}

// Bytes no decoder takes, under a PNG's signature.
QByteArray undecodable(int size)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(size - 8, '\0');
}

// Colour that changes across the picture, so that the program's decoder
// and scaler work at 24 bits a pixel.
QByteArray gradientPng(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            line[x] = qRgb(40 + x * 160 / size.width(), 40 + y * 160 / size.height(), 120);
        }
    }
    return encoded(image, "PNG");
}

// Colours no encoder compresses much: a picture of megabytes however it is
// encoded.
QByteArray noisePng(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
    }
    return encoded(image, "PNG");
}

bool near(const QColor &seen, QRgb colour)
{
    return qAbs(seen.red() - qRed(colour)) + qAbs(seen.green() - qGreen(colour)) + qAbs(seen.blue() - qBlue(colour)) <
           12;
}

} // namespace

class TestBoundedPictureReply : public QObject
{
    Q_OBJECT

private:
    // The row's picture (body, type), served: the page gets an error and not
    // one byte, and the client says once what it refused (the row's
    // refusal), and where from.
    void servedPictureIsRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(QString, refusal);
        QFETCH(PictureRefusal, reason);
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/p"), served(body, type));
        PictureBoundNetworkManager manager;
        LogCapture log;
        const Received received = fetch(manager, QUrl(server.baseUrl() + QStringLiteral("/p")));
        QVERIFY(received.ended);
        QCOMPARE(received.error, QNetworkReply::UnknownContentError);
        QCOMPARE(received.body.size(), 0);
        QCOMPARE(received.refusal, reason);
        // Nothing of an answer for the page to take the body from.
        QVERIFY(!received.status.isValid());
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse: a picture of ")), 1);
        QCOMPARE(log.countContaining(refusal), 1);
        QCOMPARE(log.countContaining(server.baseUrl() + QStringLiteral("/p")), 1);
    }

private slots:
    void initTestCase()
    {
        // The program the client would find beside itself.
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
    }

    void picturesBeyondTheBoundsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<PictureRefusal>("reason");

        const QByteArray huge = onePng(QSize(16000, 16000));
        QTest::newRow("16000 x 16000 px PNG")
            << huge << QByteArray("image/png") << "16000 x 16000 px" << PictureRefusal::TooLarge;
        QTest::newRow("the PNG served as text")
            << huge << QByteArray("text/plain") << "16000 x 16000 px" << PictureRefusal::TooLarge;
        QTest::newRow("the PNG served untyped")
            << huge << QByteArray("application/octet-stream") << "16000 x 16000 px" << PictureRefusal::TooLarge;
        QTest::newRow("7072 x 7072 px, just over")
            << onePng(QSize(7072, 7072)) << QByteArray("image/png") << "7072 x 7072 px" << PictureRefusal::TooLarge;
        QTest::newRow("JPEG") << jpegClaiming(QSize(12000, 9000)) << QByteArray("image/jpeg") << "12000 x 9000 px"
                              << PictureRefusal::TooLarge;
        QTest::newRow("GIF") << gifClaiming(QSize(60000, 1000)) << QByteArray("image/gif") << "60000 x 1000 px"
                             << PictureRefusal::TooLarge;
        QTest::newRow("BMP") << bmpClaiming(QSize(12000, 9000)) << QByteArray("image/bmp") << "12000 x 9000 px"
                             << PictureRefusal::TooLarge;
        // Beyond what Qt's reader takes from a BMP header at all.
        QTest::newRow("BMP of 20000 x 20000 px") << bmpClaiming(QSize(20000, 20000)) << QByteArray("image/bmp")
                                                 << "20000 x 20000 px" << PictureRefusal::TooLarge;
        // Not refused before the program has seen it: the program refuses it.
        QTest::newRow("a header that gives no size")
            << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << QByteArray("image/png")
            << "the picture program refused it" << PictureRefusal::NotAPicture;
        QTest::newRow("WebP") << webpClaiming(QSize(16000, 16000)) << QByteArray("image/webp") << "16000 x 16000 px"
                              << PictureRefusal::TooLarge;
        // Pixels within the bounds, bytes beyond: the announced length decides.
        QTest::newRow("40 MiB PNG") << onePng(QSize(100, 100)) + QByteArray(40 * 1024 * 1024, '\0')
                                    << QByteArray("image/png") << "more than 33554432" << PictureRefusal::TooLarge;
    }

    void picturesBeyondTheBoundsAreRefused() { servedPictureIsRefused(); }

    void everythingElseArrivesAsSent_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("status");

        QTest::newRow("a page") << QByteArray("<!DOCTYPE html><html><body><img src=\"/p.png\"></body></html>")
                                << QByteArray("text/html") << 200;
        QTest::newRow("a short text") << QByteArray("ok") << QByteArray("text/plain") << 200;
        // Nothing of a picture for the engine to decode.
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

    void aPageReadingInPiecesReadsTheWhole_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");

        QTest::newRow("a page arriving in parts")
            << QByteArray("<!DOCTYPE html><html><body>" + QByteArray(3 * 1024 * 1024, 'x') + "</body></html>")
            << QByteArray("text/html");
        // A picture's answer is handed to the page whole, and read in pieces
        // from it.
        QTest::newRow("a picture as the program encoded it") << noisePng(QSize(1200, 900)) << QByteArray("image/png");
    }

    // The engine reads a body in pieces of a few KiB at each readyRead, and
    // leaves the rest for later: what it reads is the whole body, in order,
    // as a page that reads everything at once gets it.
    void aPageReadingInPiecesReadsTheWhole()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/p"), served(body, type));
        const QUrl url(server.baseUrl() + QStringLiteral("/p"));
        PictureBoundNetworkManager manager;
        const Received whole = fetch(manager, url);
        QVERIFY(whole.ended);
        QCOMPARE(whole.error, QNetworkReply::NoError);
        QVERIFY(whole.body.size() > 1024 * 1024);

        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
        const int piece = 8192;
        QByteArray pieces;
        int reads = 0;
        QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] {
            pieces += reply->read(piece);
            ++reads;
        });
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 60000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        while (reply->bytesAvailable() > 0) {
            pieces += reply->read(piece);
            ++reads;
        }
        qInfo("%d reads of at most %d bytes", reads, piece);
        QCOMPARE(pieces.size(), whole.body.size());
        QVERIFY(pieces == whole.body);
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
    // proportions and colours, typed as what it now is, in our SVG of the
    // picture's own size, which the page lays out as the original; nothing
    // is refused.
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
        QCOMPARE(received.type, QByteArray("image/svg+xml"));
        QCOMPARE(received.length, qint64(received.body.size()));
        QByteArray heldType;
        const QImage image = QImage::fromData(heldPicture(received.body, size, &heldType), format.constData());
        QCOMPARE(heldType, "image/" + format);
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

    void aPictureReachesThePageReEncoded_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRgb>("colour");

        const QSize size(320, 240);
        const QRgb colour = qRgb(200, 0, 200);
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QTest::newRow("PNG") << colouredPng(size, colour) << QByteArray("image/png") << QByteArray("png") << size
                             << colour;
        QTest::newRow("JPEG stays a JPEG") << realJpeg(QSize(1200, 900), qRgb(200, 0, 0)) << QByteArray("image/jpeg")
                                           << QByteArray("jpeg") << QSize(1200, 900) << qRgb(200, 0, 0);
        QImage icon(QSize(64, 48), QImage::Format_RGB32);
        icon.fill(colour);
        QTest::newRow("icon") << encoded(icon, "ICO") << QByteArray("image/x-icon") << QByteArray("png")
                              << QSize(64, 48) << colour;
        QTest::newRow("BMP served untyped")
            << encoded(image, "BMP") << QByteArray("application/octet-stream") << QByteArray("png") << size << colour;
        QTest::newRow("WebP") << encoded(image, "WEBP") << QByteArray("image/webp") << QByteArray("png") << size
                              << colour;
        QTest::newRow("a screen's picture") << onePng(QSize(1920, 1080)) << QByteArray("image/png") << QByteArray("png")
                                            << QSize(1920, 1080) << qRgb(0, 200, 0);
    }

    // The page reads the program's own encoding, not the server's bytes: of
    // the picture's size and colours, typed and sized as what it now is.
    void aPictureReachesThePageReEncoded()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        QFETCH(QRgb, colour);
        HttpFake server;
        QVERIFY(server.start());
        // What only the server's file holds: bytes after the picture's end,
        // which every decoder passes over.
        const QByteArray mark("written-by-the-server");
        server.setReply(QStringLiteral("GET"), QStringLiteral("/p"), served(body + mark, type));
        PictureBoundNetworkManager manager;
        LogCapture log;
        const Received received = fetch(manager, QUrl(server.baseUrl() + QStringLiteral("/p")));
        QVERIFY(received.ended);
        QCOMPARE(received.error, QNetworkReply::NoError);
        QCOMPARE(received.status.toInt(), 200);
        QVERIFY(!received.body.contains(mark));
        QCOMPARE(received.type, "image/" + format);
        QCOMPARE(received.length, qint64(received.body.size()));
        const QImage image = QImage::fromData(received.body, format.constData());
        QCOMPARE(image.size(), size);
        QVERIFY2(near(image.pixelColor(size.width() / 2, size.height() / 2), colour),
                 qPrintable(image.pixelColor(size.width() / 2, size.height() / 2).name()));
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse")), 0);
    }

    // A picture a page writes in its text reaches the program as one from a
    // server does.
    void anInlinePictureReachesThePageReEncoded()
    {
        const QByteArray picture = colouredPng(QSize(64, 32), qRgb(0, 0, 200)) + "written-by-the-page";
        const QUrl address(
            QString::fromLatin1(InlinePictureRewriter::inlineScheme() + ":image/png;base64," + picture.toBase64()));
        PictureBoundNetworkManager manager;
        const Received received = fetch(manager, address);
        QVERIFY(received.ended);
        QCOMPARE(received.error, QNetworkReply::NoError);
        QCOMPARE(received.type, QByteArray("image/png"));
        QVERIFY(!received.body.contains("written-by-the-page"));
        const QImage image = QImage::fromData(received.body, "PNG");
        QCOMPARE(image.size(), QSize(64, 32));
        QVERIFY(near(image.pixelColor(32, 16), qRgb(0, 0, 200)));
    }

    // Our own resources are no member's: a file shipped beside the program
    // reaches the page as it is, the same file elsewhere through the program.
    void aShippedFilePassesAsItIs()
    {
        const QByteArray picture = colouredPng(QSize(40, 30), qRgb(0, 120, 0)) + "written-by-us";
        QTemporaryFile shipped(QCoreApplication::applicationDirPath() + QStringLiteral("/shipped-XXXXXX.png"));
        QTemporaryFile elsewhere(QDir::tempPath() + QStringLiteral("/elsewhere-XXXXXX.png"));
        for (QTemporaryFile *file : {&shipped, &elsewhere}) {
            QVERIFY(file->open());
            QCOMPARE(file->write(picture), qint64(picture.size()));
            file->close();
        }
        PictureBoundNetworkManager manager;
        const Received ours = fetch(manager, QUrl::fromLocalFile(shipped.fileName()));
        QVERIFY(ours.ended);
        QCOMPARE(ours.error, QNetworkReply::NoError);
        QVERIFY(ours.body == picture);
        const Received theirs = fetch(manager, QUrl::fromLocalFile(elsewhere.fileName()));
        QVERIFY(theirs.ended);
        QCOMPARE(theirs.error, QNetworkReply::NoError);
        QVERIFY(!theirs.body.contains("written-by-us"));
        QCOMPARE(QImage::fromData(theirs.body, "PNG").size(), QSize(40, 30));
    }

    void anSvgReachesThePageAsOursHoldingAPng_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("typed an SVG") << QByteArray("image/svg+xml");
        QTest::newRow("typed a PNG") << QByteArray("image/png");
    }

    // Drawn by the program, at most a screen's pixels however large it says
    // it is, and handed to the page as an SVG of ours holding only that PNG,
    // sized as the original; its scripts never run (no engine reads it).
    // The server's own headers reach the page.
    void anSvgReachesThePageAsOursHoldingAPng()
    {
        QFETCH(QByteArray, type);
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply svg = served("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"50000\" "
                                   "viewBox=\"0 0 20 10\"><rect width=\"20\" height=\"10\" fill=\"#00c800\"/>"
                                   "<script>alert(1)</script></svg>",
                                   type);
        svg.headers.append(qMakePair(QByteArray("Content-Security-Policy"), QByteArray("script-src 'none'")));
        server.setReply(QStringLiteral("GET"), QStringLiteral("/p"), svg);
        PictureBoundNetworkManager manager;
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/p")))));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 60000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), QByteArray("image/svg+xml"));
        QCOMPARE(reply->rawHeader("Content-Security-Policy"), QByteArray("script-src 'none'"));
        const QByteArray document = reply->readAll();
        const QByteArray opening =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
            "width=\"100000px\" height=\"50000px\" viewBox=\"0 0 20 10\" "
            "preserveAspectRatio=\"xMidYMid meet\"><image x=\"0\" y=\"0\" width=\"20\" "
            "height=\"10\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
        QVERIFY2(document.startsWith(opening), document.left(400).constData());
        QVERIFY(document.endsWith("\"/></svg>"));
        const QByteArray png =
            QByteArray::fromBase64(document.mid(opening.size(), document.size() - opening.size() - 9));
        const QImage image = QImage::fromData(png, "PNG");
        QVERIFY(!image.isNull());
        QVERIFY(qint64(image.width()) * image.height() <= picturebounds::PagePixels);
        QVERIFY2(qAbs(double(image.width()) / image.height() - 2.0) < 0.01,
                 qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));
        QVERIFY(near(image.pixelColor(image.width() / 2, image.height() / 2), qRgb(0, 200, 0)));
    }

    void hostilePicturesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<PictureRefusal>("reason");

        QTest::newRow("30-byte icon holding a cut PNG")
            << hostilepictures::iconWithCutPng() << QByteArray("image/x-icon") << "the picture program refused it"
            << PictureRefusal::NotAPicture;
        QTest::newRow("55-byte icon served as a PNG")
            << hostilepictures::iconWithWholeHeader() << QByteArray("image/png") << "the picture program refused it"
            << PictureRefusal::NotAPicture;
        QTest::newRow("31 MB no decoder takes") << undecodable(31 * 1000 * 1000) << QByteArray("image/png")
                                                << "the picture program refused it" << PictureRefusal::NotAPicture;
    }

    // Each is refused once, with the program's reason, and nothing of it
    // reaches the page.
    void hostilePicturesAreRefused() { servedPictureIsRefused(); }

    void whereTheProgramEndsThePictureIsRefusedAndAFreshOneServesTheNext_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("fresh"); // the next picture goes to a fresh program
        QTest::addColumn<PictureRefusal>("reason");

        QTest::newRow("past its time bound")
            << hostilepictures::svgDenseDashes() << QString()
            << "the picture program went past its time bound (SIGXCPU)" << true << PictureRefusal::TooCostly;
        QTest::newRow("past its memory bound")
            << hostilepictures::iconClaimingBytes() << QString()
            << "the picture program went past its memory bound (exit code 3)" << true << PictureRefusal::TooCostly;
        // A reader that gives its allocation up refuses the picture itself,
        // and the program goes on.
        QTest::newRow("a decoder's allocation refused")
            << hostilepictures::iconHoldingLargePng(12000) << QString() << "the picture program refused it" << false
            << PictureRefusal::NotAPicture;
        // A program that crashed at a picture could make nothing of it.
        QTest::newRow("a crash") << hostilepictures::svgDenseDashes() << "crash"
                                 << "the picture program crashed with signal 11" << true << PictureRefusal::NotAPicture;
        QTest::newRow("past its clock bound") << hostilepictures::svgDenseDashes() << "stop"
                                              << QStringLiteral("the picture program went past %1 s on the clock")
                                                     .arg(PictureProcess::clockBoundMs() / 1000)
                                              << true << PictureRefusal::TooCostly;
    }

    // The program's own table: whatever ends it at a picture refuses that
    // picture with one line, and the next picture is served by a program of
    // its own.
    void whereTheProgramEndsThePictureIsRefusedAndAFreshOneServesTheNext()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, action);
        QFETCH(QString, refusal);
        QFETCH(bool, fresh);
        QFETCH(PictureRefusal, reason);
        const QByteArray row(QTest::currentDataTag());
        if (sanitizerSlowdown > 1 && row != "past its time bound" && row != "past its clock bound") {
            QSKIP("A sanitizer build's program has no memory bound (its shadow memory takes terabytes of address "
                  "space), its allocator and its handler of a crash end it in ways of their own");
        }
        FakeClock clock;
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/hostile"), served(body, "image/svg+xml"));
        server.setReply(QStringLiteral("GET"), QStringLiteral("/normal"),
                        served(colouredPng(QSize(320, 240), qRgb(200, 0, 200)), "image/png"));
        PictureBoundNetworkManager manager;
        // One program only, the one at work on the first picture, whose id
        // the next picture's must not be where it ended.
        for (const qint64 program : pictureProgramIds()) {
            ::kill(pid_t(program), SIGKILL);
        }
        QTRY_VERIFY_WITH_TIMEOUT(pictureProgramIds().isEmpty(), 30000);
        const Received first = fetch(manager, QUrl(server.baseUrl() + QStringLiteral("/normal")));
        QCOMPARE(first.error, QNetworkReply::NoError);
        const QList<qint64> before = pictureProgramIds();
        QCOMPARE(before.size(), 1);
        LogCapture log;
        Fetch hostile(manager, QUrl(server.baseUrl() + QStringLiteral("/hostile")));
        if (!action.isEmpty()) {
            // At work on it: the program's processor time grows.
            QVERIFY(server.waitForRequests(2));
            QTRY_VERIFY_WITH_TIMEOUT(PictureQueue::instance().atWork() == 1, 30000);
            if (action == QLatin1String("crash")) {
                QCOMPARE(::kill(pid_t(before.first()), SIGSEGV), 0);
            } else {
                QCOMPARE(::kill(pid_t(before.first()), SIGSTOP), 0);
                clock.advance(PictureProcess::clockBoundMs() + 1000);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(hostile.isFinished(), 60000);
        QCOMPARE(hostile.error(), QNetworkReply::UnknownContentError);
        QCOMPARE(hostile.refusal(), reason);
        QCOMPARE(hostile.body().size(), 0);
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse: a picture of ")), 1);
        QVERIFY2(log.countContaining(refusal) == 1, qPrintable(log.lines().join(QLatin1Char('\n'))));
        const Received next = fetch(manager, QUrl(server.baseUrl() + QStringLiteral("/normal")));
        QCOMPARE(next.error, QNetworkReply::NoError);
        QCOMPARE(QImage::fromData(next.body, "PNG").size(), QSize(320, 240));
        const QList<qint64> after = pictureProgramIds();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.first() != before.first(), fresh);
    }

    // A program ended from outside while it waited (the system's memory
    // killer, a user's kill) costs no picture: the next one is served by a
    // fresh program, whether or not the client saw the end before it.
    void aProgramEndedWhileIdleCostsNoPicture()
    {
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/normal"),
                        served(colouredPng(QSize(320, 240), qRgb(200, 0, 200)), "image/png"));
        PictureBoundNetworkManager manager;
        LogCapture log;
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(fetch(manager, QUrl(server.baseUrl() + QStringLiteral("/normal"))).error, QNetworkReply::NoError);
            const QList<qint64> programs = pictureProgramIds();
            QVERIFY(!programs.isEmpty());
            for (const qint64 program : programs) {
                QCOMPARE(::kill(pid_t(program), SIGKILL), 0);
            }
            // Gone as far as the system goes (a sanitizer build's program
            // takes long to give its memory back); the client may not have
            // heard of it yet.
            for (const qint64 program : programs) {
                QTRY_VERIFY_WITH_TIMEOUT(!platform::os::processLives(program), 30000);
            }
            const Received next = fetch(manager, QUrl(server.baseUrl() + QStringLiteral("/normal")));
            QCOMPARE(next.error, QNetworkReply::NoError);
            QCOMPARE(QImage::fromData(next.body, "PNG").size(), QSize(320, 240));
        }
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse")), 0);
    }

    // A picture coming below the speed floor is not ended where its rest,
    // at the rate it came over the bound's window, comes within the next
    // window; it gets that window once, and is ended where its rest does
    // not come in it. The rows' picture is about 30 KB; a first KiB comes
    // before the window starts.
    void aPictureWhoseRestComesInTimeIsNotEndedBelowTheSpeedFloor_data()
    {
        QTest::addColumn<int>("inWindow"); // bytes that came over the first window
        QTest::addColumn<bool>("restSent");
        QTest::addColumn<bool>("shows");
        QTest::newRow("at 2 KiB/s, its rest in time") << 20480 << true << true;
        QTest::newRow("at 1 KiB/s, its rest too late") << 10240 << true << false;
        QTest::newRow("at 2 KiB/s, then nothing more") << 20480 << false << false;
    }

    void aPictureWhoseRestComesInTimeIsNotEndedBelowTheSpeedFloor()
    {
        QFETCH(int, inWindow);
        QFETCH(bool, restSent);
        QFETCH(bool, shows);
        const QByteArray picture = noisePng(QSize(100, 100));
        const qint64 first = 1024;
        QVERIFY2(picture.size() > first + 2 * 10240 && picture.size() <= first + 2 * 20480,
                 qPrintable(QString::number(picture.size())));
        QVERIFY(inWindow * 1000 < BoundedPictureReply::MinimumBytesPerSecond * BoundedPictureReply::RateWindowMs);
        FakeClock clock;
        PacedPictureServer server(picture);
        QVERIFY(server.start());
        server.sendUpTo(first);
        PictureBoundNetworkManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url())));
        // Held with room: the window runs from here.
        QTRY_VERIFY_WITH_TIMEOUT(PictureRoom::instance().held() > 0, 30000);
        const qint64 windowStart = Clock::nowMs();
        // What the window brings reaches the client within moments of the
        // window's second, whose end it takes the test's clock seconds to
        // reach.
        server.sendUpTo(first + inWindow);
        QTRY_VERIFY_WITH_TIMEOUT(server.allSent(), 30000);
        // Past the window and as long again as the rest takes at the rate
        // seen: the clock runs about four times as fast as the test, so the
        // bound, looked at each second, is judged past the window.
        const qint64 restMs = (picture.size() - first - inWindow) * BoundedPictureReply::RateWindowMs / inWindow;
        QTRY_VERIFY_WITH_TIMEOUT(
            (clock.advance(200),
             reply->isFinished() || Clock::nowMs() - windowStart > BoundedPictureReply::RateWindowMs + restMs),
            120000);
        QCOMPARE(reply->isFinished(), restMs > BoundedPictureReply::RateWindowMs);
        if (shows) {
            server.sendUpTo(picture.size());
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 60000);
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(QImage::fromData(reply->readAll()).size(), QSize(100, 100));
            return;
        }
        if (restSent) {
            server.sendUpTo(picture.size());
        }
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(200), reply->isFinished()), 120000);
        QCOMPARE(reply->error(), QNetworkReply::UnknownContentError);
        QCOMPARE(picturerefusal::of(*reply), PictureRefusal::TooSlow);
        QCOMPARE(reply->readAll().size(), 0);
    }

    // A teacher's document that is a picture the bound refuses, whether at
    // once (beyond the bounds) or as its sender trickles below the speed
    // floor, leaves on the board the page that says it could not be shown,
    // as any document that failed, not what the engine makes of the error.
    void aDocumentRefusedAsAPictureSaysItCouldNotBeShown_data()
    {
        QTest::addColumn<bool>("trickles");
        QTest::newRow("beyond the bounds") << false;
        QTest::newRow("below the speed floor") << true;
    }

    void aDocumentRefusedAsAPictureSaysItCouldNotBeShown()
    {
        QFETCH(bool, trickles);
        FakeClock clock;
        const QByteArray picture = trickles ? noisePng(QSize(600, 600)) : onePng(QSize(16000, 16000));
        PacedPictureServer server(picture);
        QVERIFY(server.start());
        server.sendUpTo(trickles ? 1024 : picture.size());
        QWebView view;
        WebAdapter adapter(&view, QStringLiteral("webAdapter"));
        QSignalSpy failed(&adapter, &WebAdapter::signal_loadFailed);
        QSignalSpy finished(&adapter, &WebAdapter::signal_loadFinished);
        adapter.loadUrl(server.url().toString());
        // The clock runs about four times as fast as the test's.
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(200), failed.count() > 0), 120000);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(adapter.currentUrl(), QStringLiteral("about:error"));
        QCOMPARE(view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("!!document.getElementById('message')")),
                 QVariant(true));
    }

    // One member's slow picture holds the others no longer than the queue's
    // bound: a picture that waited longer is refused, and the one at the
    // program ends at its own bound.
    void aPictureWaitingLongerThanTheBoundIsRefused()
    {
        FakeClock clock;
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/slow"),
                        served(hostilepictures::svgDenseDashes(), "image/svg+xml"));
        server.setReply(QStringLiteral("GET"), QStringLiteral("/normal"),
                        served(colouredPng(QSize(320, 240), qRgb(200, 0, 200)), "image/png"));
        PictureBoundNetworkManager manager;
        LogCapture log;
        // Every program at a slow picture, each of a view of its own: one
        // view is at a share of the programs only.
        std::vector<std::unique_ptr<PictureBoundNetworkManager>> views(PictureQueue::Programs);
        std::vector<std::unique_ptr<Fetch>> slow;
        for (auto &view : views) {
            view = std::make_unique<PictureBoundNetworkManager>();
            slow.push_back(std::make_unique<Fetch>(*view, QUrl(server.baseUrl() + QStringLiteral("/slow"))));
        }
        QTRY_VERIFY_WITH_TIMEOUT(PictureQueue::instance().atWork() == PictureQueue::Programs, 30000);
        Fetch waiting(manager, QUrl(server.baseUrl() + QStringLiteral("/normal")));
        QTRY_VERIFY_WITH_TIMEOUT(PictureQueue::instance().waiting() == 1, 30000);
        // A page that goes takes its waiting picture out of the queue.
        auto gone = std::make_unique<Fetch>(manager, QUrl(server.baseUrl() + QStringLiteral("/normal")));
        QTRY_VERIFY_WITH_TIMEOUT(PictureQueue::instance().waiting() == 2, 30000);
        gone.reset();
        QCOMPARE(PictureQueue::instance().waiting(), 1);
        clock.advance(PictureQueue::waitBoundMs() + 1000);
        QTRY_VERIFY_WITH_TIMEOUT(waiting.isFinished(), 30000);
        QCOMPARE(waiting.error(), QNetworkReply::UnknownContentError);
        QCOMPARE(waiting.refusal(), PictureRefusal::TooMany);
        QCOMPARE(log.countContaining(QStringLiteral("more than %1 s waiting for the picture program: ")
                                         .arg(PictureQueue::waitBoundMs() / 1000) +
                                     server.baseUrl() + QStringLiteral("/normal")),
                 1);
        for (const auto &fetch : slow) {
            QTRY_VERIFY_WITH_TIMEOUT(fetch->isFinished(), 30000);
            QCOMPARE(fetch->error(), QNetworkReply::UnknownContentError);
        }
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse: a picture of ")),
                 PictureQueue::Programs + 1);
    }

    // What waits for the program holds a bounded memory: pictures beyond
    // the room wait for it, and are served once a program is free.
    void picturesBeyondTheRoomWaitForIt()
    {
        FakeClock clock;
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/slow"),
                        served(hostilepictures::svgDenseDashes(), "image/svg+xml"));
        server.setReply(QStringLiteral("GET"), QStringLiteral("/large"),
                        served(undecodable(30 * 1024 * 1024), "image/png"));
        PictureBoundNetworkManager manager;
        LogCapture log;
        // Every program held at a slow picture (stopped) until the clock
        // ends it, each of a view of its own.
        std::vector<std::unique_ptr<PictureBoundNetworkManager>> views(PictureQueue::Programs);
        std::vector<std::unique_ptr<Fetch>> slow;
        for (auto &view : views) {
            view = std::make_unique<PictureBoundNetworkManager>();
            slow.push_back(std::make_unique<Fetch>(*view, QUrl(server.baseUrl() + QStringLiteral("/slow"))));
        }
        QTRY_VERIFY_WITH_TIMEOUT(PictureQueue::instance().atWork() == PictureQueue::Programs, 30000);
        // Past their exec (a child is known by its program's name only then).
        QTRY_COMPARE_WITH_TIMEOUT(pictureProgramIds().size(), PictureQueue::Programs, 30000);
        const QList<qint64> programs = pictureProgramIds();
        for (const qint64 program : programs) {
            QCOMPARE(::kill(pid_t(program), SIGSTOP), 0);
        }
        std::vector<std::unique_ptr<Fetch>> large;
        for (int i = 0; i < 3; ++i) {
            large.push_back(std::make_unique<Fetch>(manager, QUrl(server.baseUrl() + QStringLiteral("/large"))));
        }
        // One fits the view's share of the room; the others wait for it.
        QTRY_COMPARE_WITH_TIMEOUT(PictureQueue::instance().waiting(), 1, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(PictureRoom::instance().waiting(), 2, 60000);
        // Past the programs' clock bound, within the queue's. The time a
        // busy machine kept a program waiting for a processor before it was
        // stopped does not count on its clock.
        qint64 waitedMs = 0;
        for (const qint64 program : programs) {
            waitedMs = qMax(waitedMs, runQueueWaitMs(program));
        }
        clock.advance(PictureProcess::clockBoundMs() + 1000 +
                      qMin(waitedMs, PictureQueue::waitBoundMs() - PictureProcess::clockBoundMs() - 2000));
        for (const auto &fetch : slow) {
            QTRY_VERIFY_WITH_TIMEOUT(fetch->isFinished(), 30000);
        }
        for (const auto &fetch : large) {
            QTRY_VERIFY_WITH_TIMEOUT(fetch->isFinished(), 30000);
        }
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse: a picture of ")),
                 PictureQueue::Programs + 3);
        QCOMPARE(log.countContaining(QStringLiteral("the picture program went past %1 s on the clock")
                                         .arg(PictureProcess::clockBoundMs() / 1000)),
                 PictureQueue::Programs);
        QCOMPARE(log.countContaining(QStringLiteral("the picture program refused it")), 3);
        QCOMPARE(log.countContaining(QStringLiteral("waiting for room")), 0);
    }

    // A picture that finds no room leaves the network's bytes unread while
    // it waits: the network's read-ahead fills and stays full (holding the
    // sender), the picture holds nothing of the room, and it shows once
    // room comes free.
    void aPictureWithoutRoomLeavesTheNetworkUnread()
    {
        HttpFake server;
        QVERIFY(server.start());
        // Some megabytes, far beyond the read-ahead.
        const QByteArray picture = noisePng(QSize(1200, 1000));
        QVERIFY(picture.size() > 3 * BoundedPictureReply::ReadAheadBytes);
        server.setReply(QStringLiteral("GET"), QStringLiteral("/photo"), served(picture, "image/png"));
        // Every byte of the room held by others.
        QObject others;
        auto first = PictureRoom::instance().claim(PictureSource::of(&others, QUrl(QStringLiteral("http://a"))),
                                                   nullptr, nullptr);
        auto second = PictureRoom::instance().claim(PictureSource::of(&others, QUrl(QStringLiteral("http://b"))),
                                                    nullptr, nullptr);
        QVERIFY(first->hold(PictureRoom::SourceShare));
        QVERIFY(second->hold(PictureRoom::Bytes - PictureRoom::SourceShare));
        PictureBoundNetworkManager manager;
        Fetch fetch(manager, QUrl(server.baseUrl() + QStringLiteral("/photo")));
        QTRY_COMPARE_WITH_TIMEOUT(PictureRoom::instance().waiting(), 1, 30000);
        QNetworkReply *network = nullptr;
        for (QNetworkReply *reply : manager.findChildren<QNetworkReply *>()) {
            if (!qobject_cast<BoundedPictureReply *>(reply)) {
                network = reply;
            }
        }
        QVERIFY(network);
        QTRY_VERIFY_WITH_TIMEOUT(network->bytesAvailable() >= BoundedPictureReply::ReadAheadBytes / 2, 30000);
        QCOMPARE(PictureRoom::instance().held(), PictureRoom::Bytes);
        QVERIFY(!network->isFinished());
        QVERIFY(!fetch.isFinished());
        second.reset();
        first.reset();
        QTRY_VERIFY_WITH_TIMEOUT(fetch.isFinished(), 60000);
        QCOMPARE(fetch.error(), QNetworkReply::NoError);
        QCOMPARE(QImage::fromData(fetch.body(), "PNG").size(), QSize(1200, 1000));
        QTRY_COMPARE_WITH_TIMEOUT(PictureRoom::instance().held(), qint64(0), 5000);
    }

    // While the program works on slow and large pictures, the GUI thread's
    // event loop keeps turning: a 50 ms timer never waits a second.
    void theGuiThreadNeverWaitsForTheProgram()
    {
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("GET"), QStringLiteral("/slow"),
                        served(hostilepictures::svgDenseDashes(), "image/svg+xml"));
        server.setReply(QStringLiteral("GET"), QStringLiteral("/attributes"),
                        served(hostilepictures::svgWithAttributes(), "image/svg+xml"));
        server.setReply(QStringLiteral("GET"), QStringLiteral("/colour"),
                        served(gradientPng(QSize(4000, 3000)), "image/png"));
        server.setReply(QStringLiteral("GET"), QStringLiteral("/large"),
                        served(undecodable(31 * 1000 * 1000), "image/png"));
        PictureBoundNetworkManager manager;
        // The gap between ticks less the time the thread waited for a
        // processor meanwhile: a busy machine's scheduler held it then, not
        // the program.
        const qint64 self = QCoreApplication::applicationPid();
        qint64 waitedForProcessor = runQueueWaitMs(self);
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        connect(&tick, &QTimer::timeout, [&] {
            const qint64 waited = runQueueWaitMs(self);
            longestGap = qMax(longestGap, sinceTick.restart() - (waited - waitedForProcessor));
            waitedForProcessor = waited;
        });
        sinceTick.start();
        tick.start(50);
        std::vector<std::unique_ptr<Fetch>> fetches;
        for (const char *path : {"/slow", "/colour", "/attributes", "/large"}) {
            fetches.push_back(std::make_unique<Fetch>(manager, QUrl(server.baseUrl() + QString::fromLatin1(path))));
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(fetches.begin(), fetches.end(),
                                             [](const std::unique_ptr<Fetch> &fetch) { return fetch->isFinished(); }),
                                 120000);
        tick.stop();
        qInfo("the GUI thread's longest gap between ticks: %lld ms", longestGap);
        QCOMPARE(fetches[1]->error(), QNetworkReply::NoError);
        const QImage colour = QImage::fromData(heldPicture(fetches[1]->body(), QSize(4000, 3000)), "PNG");
        QVERIFY(qint64(colour.width()) * colour.height() <= picturebounds::PagePixels);
        QVERIFY(colour.width() > 1600);
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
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

    // The engine makes a POST's body a child of the reply it was given and
    // may let go of that reply before the network's has ended: the network's
    // transfer, aborted, may still ask the body for data from the event
    // queue, so the body lives as long as the network's reply and goes with
    // it.
    void aPostsBodyLivesAsLongAsTheNetworkReadsIt()
    {
        HttpFake server;
        QVERIFY(server.start());
        server.setReply(QStringLiteral("POST"), QStringLiteral("/post"), HttpFakeReply::never());
        PictureBoundNetworkManager manager;
        QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/post")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        QObject page;
        request.setOriginatingObject(&page);
        auto *body = new QBuffer;
        body->setData(QByteArray(4 * 1024 * 1024, 'x'));
        body->open(QIODevice::ReadOnly);
        QNetworkReply *reply = manager.post(request, body);
        body->setParent(reply);
        QVERIFY(qobject_cast<BoundedPictureReply *>(reply));
        QPointer<QBuffer> bodyAlive(body);
        QSignalSpy progress(reply, &QNetworkReply::uploadProgress);
        QVERIFY(QTest::qWaitFor([&] { return !progress.isEmpty(); }, 60000));

        delete reply;
        QVERIFY2(bodyAlive, "the body went while the network's reply still reads it");
        QVERIFY(QTest::qWaitFor([&] { return bodyAlive.isNull(); }, 60000));
        QVERIFY(manager.findChildren<QNetworkReply *>().isEmpty());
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
