// The bytes around the picture program as a class meets them: the real
// Lumora program as the demo's student Ann, in class with the demo's chat
// open, against the real demo and signalling servers (with the app.ini
// scripts/run writes); members of the class (member processes with their
// demo tokens) post picture lines, the teacher opens documents, and the
// pictures come from servers of the test's on 127.0.0.1. Looked at from
// outside: what the chat page and the teacher's pages report they showed,
// the screen, the client's log lines and its resident memory.
// - one member's burst of slow pictures holds neither a classmate's picture
//   (from another host, or from the host they share) nor the teacher's
//   picture document;
// - one member's transfers that trickle from servers of hers hold neither
//   the teacher's picture document nor a classmate's pictures, and end;
// - transfers that their server holds near their end cost the client a
//   bounded memory, and each ends with one line once it stalled or waited
//   past the bound;
// - a page of 30 photos of 4000 x 3000 px, far beyond the room for pictures
//   on their way, shows all 30.
#include "connecttrace.h"
#include "httpfake.h"
#include "memberprocess.h"
#include "sanitizerslowdown.h"
#include "signallingserver.h"
#include "tempappdir.h"
#include "testfiles.h"
#include "widgets/pictures/pictureboundnetworkmanager.h"
#include "xwindows.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <map>
#include <memory>

#include <sys/types.h>

namespace {

constexpr int kProgramWaitMs = 120000 * sanitizerSlowdown;
// A classmate's picture and the teacher's document show within this of
// their line and their opening, whatever one member posted before.
constexpr qint64 kShownWithinMs = 12000LL * sanitizerSlowdown;
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 kQuarantineKb = 256 * 1024;
#else
constexpr qint64 kQuarantineKb = 0;
#endif
// What pictures on their way may cost the client over what it held before.
constexpr qint64 kMemoryBoundKb = 300 * 1024 + kQuarantineKb;
// The client's bound of a transfer too slow: what it must bring over each
// window of this length.
constexpr qint64 kRateWindowMs = 10000;

constexpr QRgb kChatButton = 0xff56c8b4;
constexpr QRgb kChatName = 0xff3a8ee6;
constexpr QRgb kClassmateColour = 0xffc86400;
constexpr QRgb kBoardColour = 0xff1e6e46;
constexpr QRgb kSecondBoardColour = 0xff8c2878;
constexpr QRgb kTrickleBoardColour = 0xff285aa0;
constexpr QRgb kSecondTrickleBoardColour = 0xffa08c1e;

const QString kLesson = QStringLiteral("900001");
const QString kTeacher = QStringLiteral("7001");
const QString kTeacherToken = QStringLiteral("demo-token");
const QString kMia = QStringLiteral("8001");
const QString kZoe = QStringLiteral("8003");
const QString kLeo = QStringLiteral("8002");

QByteArray runScriptAppIni(const QString &base, const QString &signalling)
{
    QFile script(QStringLiteral(LUMORA_RUN_SCRIPT));
    if (!script.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QByteArray();
    }
    const QRegularExpressionMatch heredoc =
        QRegularExpression(QStringLiteral("<<INI\\n(.*)\\nINI\\n"), QRegularExpression::DotMatchesEverythingOption)
            .match(QString::fromUtf8(script.readAll()));
    if (!heredoc.hasMatch()) {
        return QByteArray();
    }
    QString ini = heredoc.captured(1);
    ini.replace(QStringLiteral("$scribblePort"), QStringLiteral("1"));
    return ini.replace(QStringLiteral("$signallingUrl"), signalling).replace(QStringLiteral("$base"), base).toUtf8();
}

QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return buffer.data();
}

QByteArray colourPng(const QSize &size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return encoded(image, "PNG");
}

// A picture each renderer the program may have works on to its processor
// bound: dashes a path renderer draws one by one, and a chain of filters a
// filter renderer computes over every pixel.
QByteArray slowSvg()
{
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='1400' height='1400'><defs>"
                     "<filter id='f' x='0' y='0' width='1' height='1'>";
    for (int i = 0; i < 12; ++i) {
        svg += "<feTurbulence type='turbulence' baseFrequency='0.0" + QByteArray::number(i + 1) +
               "' numOctaves='10' result='t" + QByteArray::number(i) + "'/>";
        svg += "<feGaussianBlur in='t" + QByteArray::number(i) + "' stdDeviation='40'/>";
    }
    svg += "</filter></defs><rect width='1400' height='1400' filter='url(#f)'/>";
    for (int i = 0; i < 10; ++i) {
        svg += "<circle cx='700' cy='700' r='" + QByteArray::number(700 - i * 5) +
               "' fill='none' stroke='red' stroke-width='1000' stroke-dasharray='0.1'/>";
    }
    return svg + "</svg>";
}

// A phone's photo: 4000 x 3000 px of shades with grain, some megabytes.
QByteArray photoJpeg()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(5);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(64));
            line[x] = qRgb(60 + x * 120 / image.width() + grain, 80 + y * 100 / image.height() + grain, 140 + grain);
        }
    }
    return encoded(image, "JPEG", 92);
}

HttpFakeReply served(const QByteArray &body, const QByteArray &type)
{
    HttpFakeReply reply;
    reply.body = body;
    reply.contentType = type;
    return reply;
}

// Answers every request with a PNG that announces its length, sends all of
// it but its last bytes as fast as the client takes them (never more than a
// little ahead of the client: the test holds no gigabyte), then holds the
// connection until the client closes it. Many at once, unlike a fake with a
// pool of threads.
class HeldPictureServer : public QTcpServer
{
public:
    HeldPictureServer(qint64 announced, qint64 sent)
        : m_announced(announced)
        , m_sent(sent)
    {}
    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    int requests() const { return m_requests; }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        auto written = std::make_shared<qint64>(-1);
        const auto more = [this, socket, written] {
            while (*written >= 0 && *written < m_sent && socket->bytesToWrite() < 256 * 1024) {
                const qint64 chunk = qMin<qint64>(m_sent - *written, 64 * 1024);
                socket->write(QByteArray(int(chunk), '\0'));
                *written += chunk;
            }
        };
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, written, more] {
            if (*written < 0 && socket->readAll().contains("\r\n\r\n")) {
                ++m_requests;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                              QByteArray::number(m_announced) + "\r\n\r\n");
                const QByteArray signature("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x03\x20\0\0\x02\x58\x08\x02\0\0\0", 29);
                socket->write(signature);
                *written = signature.size();
                more();
            }
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    qint64 m_announced;
    qint64 m_sent;
    int m_requests = 0;
};

// Answers GET /trickle/<n> with a PNG that announces n bytes, sends its
// signature and a header of 4000 x 3000 px, then one byte every 15 s, never
// finishing. Counts the connections the client closed.
class TricklingServer : public QTcpServer
{
public:
    TricklingServer()
    {
        m_trickle.setInterval(15000);
        QObject::connect(&m_trickle, &QTimer::timeout, [this] {
            for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
                if (socket->property("answered").toBool()) {
                    socket->write(QByteArray(1, '\0'));
                }
            }
        });
        m_trickle.start();
    }
    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    int closed() const { return m_closed; }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            const QByteArray request = socket->readAll();
            const QRegularExpressionMatch asked =
                QRegularExpression(QStringLiteral("^GET /trickle/(\\d+)[ ?]")).match(QString::fromLatin1(request));
            if (!asked.hasMatch() || socket->property("answered").toBool()) {
                return;
            }
            socket->setProperty("answered", true);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                          asked.captured(1).toLatin1() + "\r\n\r\n");
            socket->write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x0f\xa0\0\0\x0b\xb8\x08\x02\0\0\0", 29));
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ++m_closed;
            socket->deleteLater();
        });
    }

private:
    QTimer m_trickle;
    int m_closed = 0;
};

// Answers GET <path> with the body the test set for the path, at once, or
// else with a PNG that announces its length and sends its header and then
// zeros: the first bytes as fast as the client takes them, then 1,740 bytes
// every 0.1 s (17 KiB/s, above the client's speed floor, at any load). One request a
// connection, closed at the end. Counts the paced transfers open at once,
// and the most.
class PacedPictureServer : public QTcpServer
{
public:
    PacedPictureServer(qint64 announced, qint64 first)
        : m_announced(announced)
        , m_first(first)
    {
        m_pace.setInterval(100);
        QObject::connect(&m_pace, &QTimer::timeout, [this] {
            // By the time since the pace began, so that a late tick on a
            // busy machine keeps the rate.
            for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
                const qint64 written = socket->property("written").toLongLong();
                if (!socket->property("paced").toBool() || written < m_first || socket->bytesToWrite() >= 64 * 1024) {
                    continue;
                }
                if (!socket->property("pacedSince").isValid()) {
                    socket->setProperty("pacedSince", m_clock.elapsed());
                }
                const qint64 due = m_first + (m_clock.elapsed() - socket->property("pacedSince").toLongLong() + 100) *
                                                 kPaceBytes / 100;
                write(socket, qMin<qint64>(due - written, 64 * 1024));
            }
        });
        m_pace.start();
        m_clock.start();
    }
    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    void setBody(const QString &path, const QByteArray &body) { m_bodies[path] = body; }
    int open() const { return m_open; }
    int mostOpen() const { return m_mostOpen; }
    int asked() const { return m_asked; }
    // What went out of the paced transfers, in all.
    qint64 sent() const { return m_sent; }
    // Ends every transfer and takes no more.
    void stop()
    {
        close();
        for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
            socket->abort();
        }
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray request = socket->property("request").toByteArray() + socket->readAll();
            socket->setProperty("request", request);
            if (socket->property("answered").toBool() || !request.contains("\r\n\r\n")) {
                return;
            }
            socket->setProperty("answered", true);
            const QByteArray path = request.mid(4, request.indexOf(' ', 4) - 4);
            const QString plain =
                QString::fromLatin1(path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?')));
            if (m_bodies.count(plain)) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(m_bodies[plain].size()) + "\r\n\r\n" + m_bodies[plain]);
                socket->disconnectFromHost();
                return;
            }
            ++m_asked;
            m_mostOpen = qMax(m_mostOpen, ++m_open);
            socket->setProperty("paced", true);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(m_announced) + "\r\n\r\n");
            const QByteArray header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x03\x20\0\0\x02\x58\x08\x02\0\0\0", 29);
            socket->write(header);
            socket->setProperty("written", qint64(header.size()));
            m_sent += header.size();
            more(socket);
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { more(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket->property("paced").toBool()) {
                socket->setProperty("paced", false);
                --m_open;
            }
            socket->deleteLater();
        });
    }

private:
    static constexpr qint64 kPaceBytes = 1740;

    // The first bytes, as fast as the client takes them.
    void more(QTcpSocket *socket)
    {
        while (socket->property("paced").toBool() && socket->property("written").toLongLong() < m_first &&
               socket->bytesToWrite() < 256 * 1024) {
            write(socket, qMin<qint64>(m_first - socket->property("written").toLongLong(), 64 * 1024));
        }
    }
    void write(QTcpSocket *socket, qint64 bytes)
    {
        const qint64 written = socket->property("written").toLongLong();
        const qint64 chunk = qMin(bytes, m_announced - written);
        if (chunk > 0) {
            socket->write(QByteArray(int(chunk), '\0'));
            socket->setProperty("written", written + chunk);
            m_sent += chunk;
        }
        if (written + chunk >= m_announced && socket->property("paced").toBool()) {
            socket->setProperty("paced", false);
            --m_open;
            socket->disconnectFromHost();
        }
    }

    qint64 m_announced;
    qint64 m_first;
    std::map<QString, QByteArray> m_bodies;
    QTimer m_pace;
    QElapsedTimer m_clock;
    int m_open = 0;
    int m_mostOpen = 0;
    int m_asked = 0;
    qint64 m_sent = 0;
};

// A PNG of one colour that no encoder shrinks: stored, not compressed, some
// 3 bytes a pixel.
QByteArray storedPng(const QSize &size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return encoded(image, "PNG", 100);
}

struct Memory
{
    qint64 resident = 0;
    qint64 peak = 0;
};

Memory memoryOf(qint64 pid)
{
    Memory memory;
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qint64 value = line.mid(6).simplified().split(' ').constFirst().toLongLong();
            if (line.startsWith("VmRSS:")) {
                memory.resident = value;
            } else if (line.startsWith("VmHWM:")) {
                memory.peak = value;
            }
        }
    }
    return memory;
}

bool pointAt(const QPoint &point)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                              QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

int pixelsNear(const QImage &screen, QRgb colour)
{
    return xwindows::pixelsWhere(screen, screen.rect(), [&](QRgb pixel) { return xwindows::near(pixel, colour, 6); })
        .size();
}

// A page of the teacher's that reports each of its pictures to the test's
// server once it loaded or failed ({"name", "loaded", "width"} posted to
// report).
QByteArray reportingPage(const QString &report, const QByteArray &body)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>photos</title><style>\n"
           "body { margin: 0; background: #ffffff; } img { width: 160px; margin: 4px; }\n"
           "</style><script>\n"
           "function shown(name, picture, loaded) {\n"
           "    var request = new XMLHttpRequest();\n"
           "    request.open('POST', '" +
           report.toLatin1() +
           "', true);\n"
           "    request.send(JSON.stringify({name: name, loaded: loaded, width: picture.naturalWidth}));\n"
           "}\n"
           "</script></head><body>\n" +
           body + "</body></html>\n";
}

QByteArray reportedPicture(const QByteArray &name, const QString &source)
{
    return "<img src=\"" + source.toLatin1() + "\" onload=\"shown('" + name + "', this, true)\" onerror=\"shown('" +
           name + "', this, false)\">\n";
}

} // namespace

class TestDemoPictureSharing : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SignallingServer> m_signalling;
    // Mia's host, and the teacher's pages'.
    std::unique_ptr<HttpFake> m_pictures;
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_client;
    std::map<QString, std::unique_ptr<SignallingPeer>> m_posters;
    std::unique_ptr<Member> m_teacher;
    QByteArray m_serverOutput;
    QString m_program;
    QStringList m_traceLogs;
    qint64 m_clientPid = 0;
    int m_lines = 0;
    int m_documents = 0;

    QString portFile() const { return m_data->filePath(QStringLiteral("demo-port")); }
    QString serverPort() const
    {
        QFile file(portFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine().trimmed()) : QString();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:") + serverPort(); }

    QByteArray clientLog() const
    {
        return readTestFilesUnder(m_data->filePath(QStringLiteral("data")), QStringLiteral("ovc_*.txt"));
    }

    // The chat page's report of the picture at address; empty while none
    // came.
    QJsonObject chatReportOf(const QString &address)
    {
        m_serverOutput += m_server->readAllStandardOutput();
        static const QByteArray kPrefix("demo: chat shown ");
        for (const QByteArray &line : m_serverOutput.split('\n')) {
            if (line.startsWith(kPrefix)) {
                const QJsonObject report = QJsonDocument::fromJson(line.mid(kPrefix.size())).object();
                if (report.value(QStringLiteral("picture")).toString() == address.left(512)) {
                    return report;
                }
            }
        }
        return QJsonObject();
    }

    // The client's lines that refuse the picture at address.
    QStringList refusalsOf(const QString &address) const
    {
        QStringList lines;
        for (const QByteArray &logLine : clientLog().split('\n')) {
            if (logLine.contains("BoundedPictureReply::refuse: a picture of ") &&
                logLine.trimmed().endsWith(address.toUtf8())) {
                lines << QString::fromUtf8(logLine.trimmed());
            }
        }
        return lines;
    }

    void postPicture(const QString &poster, const QString &address)
    {
        m_posters.at(poster)->emitEvent(
            QStringLiteral("chat"),
            QJsonObject{{"username", poster},
                        {"text", QString::fromUtf8(QJsonDocument(QJsonObject{{"n", m_lines}, {"s", 0}, {"p", address}})
                                                       .toJson(QJsonDocument::Compact))}});
        ++m_lines;
    }

    bool teacherInClass()
    {
        if (m_teacher) {
            return true;
        }
        auto teacher = std::make_unique<Member>();
        const auto run = [&teacher](const QJsonObject &command) { return teacher->run(command); };
        if (!teacher->start(m_signalling->url()) ||
            !run({{"cmd", "login"},
                  {"user", kTeacher},
                  {"type", "teacher"},
                  {"name", "Demo Teacher"},
                  {"klass", kLesson},
                  {"category", "smallClass"},
                  {"teacher", kTeacher},
                  {"service", "rtc"},
                  {"presence", true},
                  {"token", kTeacherToken}}) ||
            !run({{"cmd", "start"}}) ||
            !run({{"cmd", "join"},
                  {"actorId", kTeacher},
                  {"actorName", "Demo Teacher"},
                  {"actorType", "teacher"},
                  {"appId", "1"},
                  {"roomId", kLesson}}) ||
            !run({{"cmd", "enableSend"}, {"on", true}})) {
            return false;
        }
        m_teacher = std::move(teacher);
        return true;
    }

    bool openDocument(int type, const QString &address)
    {
        ++m_documents;
        return m_teacher->run({{"cmd", "openDoc"},
                               {"docId", QStringLiteral("shared%1").arg(m_documents)},
                               {"docType", type},
                               {"docName", QStringLiteral("Shared %1").arg(m_documents)},
                               {"docUrl", address},
                               {"target", ""}});
    }

    QHash<QString, QJsonObject> pageReports(const QString &path) const
    {
        QHash<QString, QJsonObject> reports;
        for (const HttpFakeRequest &request : m_pictures->requests()) {
            if (request.path == path) {
                const QJsonObject report = QJsonDocument::fromJson(request.body).object();
                reports.insert(report.value(QStringLiteral("name")).toString(), report);
            }
        }
        return reports;
    }

    qint64 clientPid() const { return connecttrace::tracedProcessId(m_client->processId(), m_program); }

    bool clientAlive() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_clientPid));
        if (!stat.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QByteArray text = stat.readAll();
        const int name = text.lastIndexOf(')');
        return name > 0 && text.mid(name + 2, 1) != "Z";
    }

    bool startServers()
    {
        m_signalling = std::make_unique<SignallingServer>();
        m_pictures = std::make_unique<HttpFake>();
        m_app = std::make_unique<TempAppDir>();
        m_data = std::make_unique<QTemporaryDir>();
        if (!m_signalling->start() || !m_pictures->start() || !m_app->isValid() || !m_data->isValid()) {
            return false;
        }
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server->start(QStringLiteral(DEMO_SERVER),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--pages"),
                         QStringLiteral(LUMORA_DEMO_PAGES), QStringLiteral("--port-file"), portFile(),
                         QStringLiteral("--im-url"), m_signalling->url()});
        if (!m_server->waitForStarted(kProgramWaitMs) ||
            !QTest::qWaitFor([&] { return !serverPort().isEmpty() || m_server->state() == QProcess::NotRunning; },
                             kProgramWaitMs) ||
            serverPort().isEmpty()) {
            return false;
        }
        m_signalling->verifyWith(base() + QStringLiteral("/im/identity"));
        return true;
    }

    bool startClient()
    {
        QByteArray ini = runScriptAppIni(base(), m_signalling->url());
        const QByteArray startPage = "\"startPageUrl\": \"" + base().toUtf8() + "/start\"";
        if (!ini.contains(startPage) || ini.contains("$")) {
            qWarning("scripts/run holds no demo app.ini the test knows");
            return false;
        }
        ini.replace(startPage, "\"startPageUrl\": \"" + base().toUtf8() + "/start?student=1&enter=1\"");
        m_program = m_app->copyProgram(QStringLiteral(LUMORA_PROGRAM), QStringLiteral("Lumora"));
        if (m_program.isEmpty() ||
            m_app->copyProgram(QStringLiteral(LUMORA_PICTURES), QStringLiteral("LumoraPictures")).isEmpty() ||
            !m_app->writeFile(QStringLiteral("app.ini"), ini)) {
            return false;
        }
        m_client = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_data->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_data->filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.remove(QStringLiteral("LUMORA_PICTURE_PROGRAM"));
        m_client->setProcessEnvironment(env);
        m_client->setStandardOutputFile(QProcess::nullDevice());
        m_client->setStandardErrorFile(QProcess::nullDevice());
        const QString traceLog = m_data->filePath(QStringLiteral("connects.txt"));
        m_traceLogs << traceLog;
        m_client->start(connecttrace::tracer(), connecttrace::tracerArguments(traceLog, m_program, QStringList()));
        return m_client->waitForStarted(kProgramWaitMs);
    }

    bool clientLogHolds(const QString &text) const { return QString::fromUtf8(clientLog()).contains(text); }

    quint64 deviceTestWindow() const { return xwindows::windowSized(m_clientPid, {QSize(580, 530), QSize(620, 530)}); }

    bool addPoster(const QString &userid, const QString &token)
    {
        auto peer = std::make_unique<SignallingPeer>();
        if (!peer->start() || !peer->connectTo(m_signalling->url())) {
            return false;
        }
        const QString room = QStringLiteral("chat:") + kLesson;
        peer->emitEvent(QStringLiteral("authenticate"),
                        QJsonObject{{"userid", userid}, {"token", token}, {"room", room}});
        if (!peer->waitFor(QStringLiteral("recv"), QStringLiteral("authenticated"), 1, kProgramWaitMs)) {
            return false;
        }
        peer->emitEvent(QStringLiteral("join_room"),
                        QJsonObject{{"room", room}, {"username", userid}, {"role", "chat"}});
        if (!peer->waitFor(QStringLiteral("ack"), QStringLiteral("join_room"), 1, kProgramWaitMs)) {
            return false;
        }
        m_posters[userid] = std::move(peer);
        return true;
    }

    // Samples the client's resident memory until done() holds; its growth
    // over before, at most.
    qint64 peakGrowthUntil(const std::function<bool()> &done, qint64 timeoutMs)
    {
        const Memory before = memoryOf(m_clientPid);
        qint64 peak = before.resident;
        QElapsedTimer watching;
        watching.start();
        while (!done() && watching.elapsed() < timeoutMs) {
            peak = qMax(peak, memoryOf(m_clientPid).resident);
            QTest::qWait(100);
        }
        const Memory after = memoryOf(m_clientPid);
        peak = qMax(peak, after.resident);
        // Between two samples too: the process's own peak, where it grew.
        if (after.peak > before.peak) {
            peak = qMax(peak, after.peak);
        }
        qInfo("resident memory %lld KiB before, %lld KiB at most (+%lld KiB)", before.resident, peak,
              peak - before.resident);
        return peak - before.resident;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(connecttrace::available(), "strace is missing: scripts/ensure-deps installs it");
        QVERIFY(startServers());
        QVERIFY(startClient());
        QVERIFY(QTest::qWaitFor([&] { return clientLogHolds(QStringLiteral("ImFrame::onChatLogInSuccess")); },
                                kProgramWaitMs));
        m_clientPid = clientPid();
        QVERIFY(m_clientPid);
        quint64 deviceTest = 0;
        QVERIFY(QTest::qWaitFor([&] { return (deviceTest = deviceTestWindow()) != 0; }, kProgramWaitMs));
        QVERIFY(xwindows::requestClose(deviceTest));
        QVERIFY(QTest::qWaitFor([&] { return deviceTestWindow() == 0; }, kProgramWaitMs));
        QVERIFY(addPoster(kMia, QStringLiteral("demo-token-mia")));
        QVERIFY(addPoster(kZoe, QStringLiteral("demo-token-zoe")));
        QVERIFY(teacherInClass());
        // The chat opens from its button; a first line shows a sender's name.
        QPoint button;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage screen = xwindows::grabScreen();
                button = xwindows::centreOf(screen, QRect(screen.width() - 80, 300, 80, screen.height() - 300),
                                            kChatButton, 80, 6);
                return !button.isNull();
            },
            kProgramWaitMs));
        QVERIFY(pointAt(button));
        m_posters.at(kMia)->emitEvent(
            QStringLiteral("chat"),
            QJsonObject{{"username", "Mia"}, {"text", QStringLiteral("{\"n\":0,\"s\":0,\"t\":\"hello\"}")}});
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QImage screen = xwindows::grabScreen();
                         return pixelsNear(screen, kChatName) >= 10;
                     },
                     kProgramWaitMs),
                 "the chat shows no line");
        m_lines = 1;
    }

    void cleanupTestCase()
    {
        m_posters.clear();
        m_teacher.reset();
        if (m_client && m_client->state() != QProcess::NotRunning) {
            if (const qint64 pid = clientPid()) {
                ::kill(pid_t(pid), SIGKILL);
            }
            if (!m_client->waitForFinished(kProgramWaitMs)) {
                m_client->kill();
                m_client->waitForFinished(5000);
            }
        }
        if (m_server && m_server->state() != QProcess::NotRunning) {
            m_server->kill();
            m_server->waitForFinished(5000);
        }
        m_client.reset();
        m_server.reset();
        m_signalling.reset();
        m_pictures.reset();
        const QStringList outside = connecttrace::outsideConnects(m_traceLogs);
        m_app.reset();
        m_data.reset();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            const QString shot = QDir::temp().filePath(QStringLiteral("tst_demopicturesharing-failed.png"));
            xwindows::grabScreen().save(shot);
            qWarning().noquote() << "screen at the failure:" << shot;
            qWarning().noquote() << QString::fromUtf8(clientLog().right(4000));
        }
    }

    // Mia posts 40 pictures that each hold a picture program to its
    // processor bound, a quarter of a second apart; then Zoe posts a small
    // picture, from her own host or from the host Mia's are on (the class's
    // server, where members upload), and the teacher opens a picture
    // document from a host of its own: each shows within the bound of its
    // line and its opening.
    void aBurstOfSlowPicturesHoldsNeitherAClassmateNorTheTeacher_data()
    {
        QTest::addColumn<bool>("sharedHost");
        QTest::newRow("Zoe's picture from a host of hers") << false;
        QTest::newRow("Zoe's picture from the host Mia's are on") << true;
    }
    void aBurstOfSlowPicturesHoldsNeitherAClassmateNorTheTeacher()
    {
        QFETCH(bool, sharedHost);
        QVERIFY(clientAlive());
        const QString row = sharedHost ? QStringLiteral("shared") : QStringLiteral("own");
        const auto slow = [&](int i) { return QStringLiteral("/slow-%1-%2.svg").arg(row).arg(i); };
        for (int i = 0; i < 40; ++i) {
            m_pictures->setReply(QStringLiteral("GET"), slow(i), served(slowSvg(), "image/svg+xml"));
        }
        HttpFake zoeHost;
        HttpFake boardHost;
        QVERIFY(zoeHost.start());
        QVERIFY(boardHost.start());
        const HttpFakeReply zoePicture = served(colourPng(QSize(320, 240), kClassmateColour), "image/png");
        zoeHost.setReply(QStringLiteral("GET"), QStringLiteral("/zoe.png"), zoePicture);
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/zoe-%1.png").arg(row), zoePicture);
        // Each row's document of a colour of its own: the last row's may
        // still be on the board.
        const QRgb boardColour = sharedHost ? kSecondBoardColour : kBoardColour;
        boardHost.setReply(QStringLiteral("GET"), QStringLiteral("/board.png"),
                           served(colourPng(QSize(1920, 1080), boardColour), "image/png"));
        for (int i = 0; i < 40; ++i) {
            postPicture(kMia, m_pictures->baseUrl() + slow(i));
            // Mia's pace, not a wait for the client.
            QTest::qWait(250);
        }
        // At work on hers.
        QVERIFY(QTest::qWaitFor(
            [&] {
                int asked = 0;
                for (const HttpFakeRequest &request : m_pictures->requests()) {
                    asked += request.path.startsWith(QStringLiteral("/slow-") + row) ? 1 : 0;
                }
                return asked >= 2;
            },
            kProgramWaitMs));

        const QString zoe = sharedHost ? m_pictures->baseUrl() + QStringLiteral("/zoe-%1.png").arg(row)
                                       : zoeHost.baseUrl() + QStringLiteral("/zoe.png");
        QElapsedTimer sinceLine;
        sinceLine.start();
        postPicture(kZoe, zoe);
        QVERIFY2(QTest::qWaitFor([&] { return !chatReportOf(zoe).isEmpty(); }, kProgramWaitMs),
                 "the chat never reported Zoe's picture");
        const qint64 zoeMs = sinceLine.elapsed();
        qInfo("Zoe's picture shown after %lld ms", zoeMs);
        QCOMPARE(chatReportOf(zoe).value(QStringLiteral("loaded")).toBool(), true);
        QVERIFY2(zoeMs < kShownWithinMs, qPrintable(QString::number(zoeMs)));
        QVERIFY(pixelsNear(xwindows::grabScreen(), kClassmateColour) > 100 * 100);

        const int boardBefore = pixelsNear(xwindows::grabScreen(), boardColour);
        QElapsedTimer sinceOpening;
        sinceOpening.start();
        QVERIFY(openDocument(6, boardHost.baseUrl() + QStringLiteral("/board.png")));
        QVERIFY2(
            QTest::qWaitFor([&] { return pixelsNear(xwindows::grabScreen(), boardColour) > boardBefore + 400 * 300; },
                            kProgramWaitMs),
            "the teacher's picture never showed");
        const qint64 boardMs = sinceOpening.elapsed();
        qInfo("the teacher's picture shown after %lld ms", boardMs);
        QVERIFY2(boardMs < kShownWithinMs, qPrintable(QString::number(boardMs)));
        // Mia's burst still had pictures waiting or at work then, or was
        // refused beyond a few on their way.
        int reported = 0;
        for (int i = 0; i < 40; ++i) {
            const QJsonObject report = chatReportOf(m_pictures->baseUrl() + slow(i));
            reported += report.value(QStringLiteral("loaded")).toBool() ? 1 : 0;
        }
        qInfo("%d of Mia's 40 pictures shown by then", reported);
        QVERIFY(reported < 40);
        // Each of hers ends, shown or refused with one line.
        for (int i = 0; i < 40; ++i) {
            const QString address = m_pictures->baseUrl() + slow(i);
            QVERIFY2(QTest::qWaitFor([&] { return !chatReportOf(address).isEmpty(); }, kProgramWaitMs),
                     qPrintable(address));
            if (!chatReportOf(address).value(QStringLiteral("loaded")).toBool()) {
                QVERIFY(QTest::qWaitFor([&] { return refusalsOf(address).size() == 1; }, kProgramWaitMs));
            }
        }
    }

    // Mia posts three pictures 1 s apart whose servers (on three ports of
    // one host, or on one) announce photos of 24 and 19 MB and then send a
    // byte every 15 s; 13 s later the teacher opens a picture document of
    // 20 MB, and 2 and 4 s after that Zoe posts pictures of 6 MB and 30 KB:
    // the document and Zoe's pictures show within the bound, and each of
    // Mia's ends with one line, its connection closed.
    void tricklingTransfersHoldNeitherTheTeacherNorAClassmate_data()
    {
        QTest::addColumn<bool>("onePort");
        QTest::newRow("three ports") << false;
        QTest::newRow("one port") << true;
    }
    void tricklingTransfersHoldNeitherTheTeacherNorAClassmate()
    {
        QFETCH(bool, onePort);
        QVERIFY(clientAlive());
        TricklingServer trickling[3];
        for (TricklingServer &server : trickling) {
            QVERIFY(server.start());
        }
        HttpFake boardHost;
        HttpFake zoeHost;
        QVERIFY(boardHost.start());
        QVERIFY(zoeHost.start());
        const QRgb boardColour = onePort ? kSecondTrickleBoardColour : kTrickleBoardColour;
        const QByteArray document = storedPng(QSize(2600, 2600), boardColour);
        QVERIFY(document.size() > 20000000);
        boardHost.setReply(QStringLiteral("GET"), QStringLiteral("/document.png"), served(document, "image/png"));
        const QByteArray large = storedPng(QSize(1500, 1340), kClassmateColour);
        const QByteArray small = storedPng(QSize(100, 100), kClassmateColour);
        QVERIFY(large.size() > 6000000);
        QVERIFY(small.size() > 30000);
        zoeHost.setReply(QStringLiteral("GET"), QStringLiteral("/large.png"), served(large, "image/png"));
        zoeHost.setReply(QStringLiteral("GET"), QStringLiteral("/small.png"), served(small, "image/png"));

        const QString row = onePort ? QStringLiteral("one") : QStringLiteral("three");
        QStringList mias;
        const qint64 lengths[3] = {24000000, 24000000, 19100000};
        for (int i = 0; i < 3; ++i) {
            const TricklingServer &server = trickling[onePort ? 0 : i];
            mias << server.baseUrl() + QStringLiteral("/trickle/%1?%2-%3").arg(lengths[i]).arg(row).arg(i);
            postPicture(kMia, mias.last());
            // Mia's pace, not a wait for the client.
            QTest::qWait(1000);
        }
        QTest::qWait(12000);

        const int boardBefore = pixelsNear(xwindows::grabScreen(), boardColour);
        QElapsedTimer sinceOpening;
        sinceOpening.start();
        QVERIFY(openDocument(6, boardHost.baseUrl() + QStringLiteral("/document.png")));
        QTest::qWait(2000);
        const QString zoeLarge = zoeHost.baseUrl() + QStringLiteral("/large.png?") + row;
        QElapsedTimer sinceLarge;
        sinceLarge.start();
        postPicture(kZoe, zoeLarge);
        QTest::qWait(2000);
        const QString zoeSmall = zoeHost.baseUrl() + QStringLiteral("/small.png?") + row;
        QElapsedTimer sinceSmall;
        sinceSmall.start();
        postPicture(kZoe, zoeSmall);

        qint64 boardMs = -1;
        qint64 largeMs = -1;
        qint64 smallMs = -1;
        // Each is judged below by when it showed, or that it did not.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                if (boardMs < 0 && pixelsNear(xwindows::grabScreen(), boardColour) > boardBefore + 400 * 300) {
                    boardMs = sinceOpening.elapsed();
                }
                if (largeMs < 0 && !chatReportOf(zoeLarge).isEmpty()) {
                    largeMs = sinceLarge.elapsed();
                }
                if (smallMs < 0 && !chatReportOf(zoeSmall).isEmpty()) {
                    smallMs = sinceSmall.elapsed();
                }
                return boardMs >= 0 && largeMs >= 0 && smallMs >= 0;
            },
            kProgramWaitMs));
        qInfo("the teacher's document shown after %lld ms; Zoe's pictures after %lld and %lld ms", boardMs, largeMs,
              smallMs);
        // -1: not shown at all.
        QVERIFY2(boardMs >= 0 && boardMs < kShownWithinMs, qPrintable(QString::number(boardMs)));
        QVERIFY2(largeMs >= 0 && largeMs < kShownWithinMs, qPrintable(QString::number(largeMs)));
        QVERIFY2(smallMs >= 0 && smallMs < kShownWithinMs, qPrintable(QString::number(smallMs)));
        QCOMPARE(chatReportOf(zoeLarge).value(QStringLiteral("loaded")).toBool(), true);
        QCOMPARE(chatReportOf(zoeSmall).value(QStringLiteral("loaded")).toBool(), true);
        // Mia's end, each with one line that says it came too slowly, and
        // the client closes their connections.
        for (const QString &address : qAsConst(mias)) {
            QVERIFY2(QTest::qWaitFor([&] { return !chatReportOf(address).isEmpty(); }, kProgramWaitMs),
                     qPrintable(address));
            QCOMPARE(chatReportOf(address).value(QStringLiteral("loaded")).toBool(true), false);
            QVERIFY(QTest::qWaitFor([&] { return !refusalsOf(address).isEmpty(); }, kProgramWaitMs));
            const QStringList lines = refusalsOf(address);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(QLatin1String(" bytes, under 16 KiB/s for 10 s: ")),
                     qPrintable(lines.first()));
        }
        QVERIFY(
            QTest::qWaitFor([&] { return trickling[0].closed() + trickling[1].closed() + trickling[2].closed() == 3; },
                            kProgramWaitMs));
    }

    // Mia posts 30 pictures whose server announces 33000000 bytes, sends
    // all but the last 1000 and holds: the client's memory stays within the
    // bound, and each picture ends with one line: beyond the few of hers on
    // their way and those waiting their turn, at once, before a request; the
    // waiting ones asked for in turn, each ending no sooner than the stated
    // time too slow, or past the room's wait.
    void heldTransfersEndEachWithOneLine()
    {
        QVERIFY(clientAlive());
        const qint64 announced = 33000000;
        HeldPictureServer held(announced, announced - 1000);
        QVERIFY(held.start());
        QStringList addresses;
        std::map<QString, QElapsedTimer> posted;
        for (int i = 0; i < 30; ++i) {
            const QString address = held.baseUrl() + QStringLiteral("/held%1.png").arg(i);
            addresses << address;
            posted[address].start();
            postPicture(kMia, address);
        }
        std::map<QString, qint64> endedAfter;
        const qint64 growth = peakGrowthUntil(
            [&] {
                for (const QString &address : qAsConst(addresses)) {
                    if (!endedAfter.count(address) && !chatReportOf(address).isEmpty()) {
                        endedAfter[address] = posted[address].elapsed();
                    }
                }
                return endedAfter.size() == size_t(addresses.size());
            },
            15 * 60 * 1000);
        QCOMPARE(int(endedAfter.size()), addresses.size());
        QVERIFY2(growth < kMemoryBoundKb, qPrintable(QString::number(growth)));
        int asked = 0;
        int refusedAtOnce = 0;
        const QString beyond = QStringLiteral("a picture of a member with %1 pictures on their way and %2 waiting: ")
                                   .arg(PictureBoundNetworkManager::MemberPictures)
                                   .arg(PictureBoundNetworkManager::MemberWaiting);
        for (const QString &address : qAsConst(addresses)) {
            QCOMPARE(chatReportOf(address).value(QStringLiteral("loaded")).toBool(true), false);
            QVERIFY(QTest::qWaitFor([&] { return !refusalsOf(address).isEmpty(); }, kProgramWaitMs));
            const QStringList lines = refusalsOf(address);
            QCOMPARE(lines.size(), 1);
            if (lines.first().contains(beyond)) {
                ++refusedAtOnce;
                continue;
            }
            ++asked;
            QVERIFY2(endedAfter[address] >= kRateWindowMs, qPrintable(QString::number(endedAfter[address])));
            QVERIFY2(lines.first().contains(QLatin1String(" of 33000000 bytes, under 16 KiB/s for 10 s: ")) ||
                         lines.first().contains(QLatin1String(" of 33000000 bytes, more than 30 s waiting for room")),
                     qPrintable(lines.first()));
        }
        qInfo("%d of the 30 asked of their server", asked);
        // Those on their way and those waiting are all asked for in turn;
        // only the ones past both are refused before a request.
        QCOMPARE(refusedAtOnce,
                 qMax(0, 30 - PictureBoundNetworkManager::MemberPictures - PictureBoundNetworkManager::MemberWaiting));
        QCOMPARE(asked, 30 - refusedAtOnce);
        QCOMPARE(held.requests(), asked);
    }

    // The teacher opens a page of 30 photos of 4000 x 3000 px, together far
    // beyond the room for pictures on their way: all 30 show, as in a plain
    // view. (What the page then holds is the engine's: each photo decoded at
    // a screen's pixels, some 8 MB each, where a plain view holds each at
    // its own 12 M pixels.)
    void aPageOfThirtyPhotosShowsThemAll()
    {
        QVERIFY(clientAlive());
        const QByteArray photo = photoJpeg();
        qInfo("a photo of %d bytes", int(photo.size()));
        QVERIFY(30LL * photo.size() > 2 * 64 * 1024 * 1024);
        QByteArray body;
        for (int i = 0; i < 30; ++i) {
            const QString path = QStringLiteral("/photo%1.jpg").arg(i);
            m_pictures->setReply(QStringLiteral("GET"), path, served(photo, "image/jpeg"));
            body += reportedPicture(QByteArray::number(i), path);
        }
        HttpFakeReply page;
        page.contentType = "text/html; charset=utf-8";
        page.body = reportingPage(QStringLiteral("/photos-shown"), body);
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/photos.html"), page);
        QVERIFY(openDocument(5, m_pictures->baseUrl() + QStringLiteral("/photos.html")));
        peakGrowthUntil([&] { return pageReports(QStringLiteral("/photos-shown")).size() == 30; }, kProgramWaitMs);
        const QHash<QString, QJsonObject> reports = pageReports(QStringLiteral("/photos-shown"));
        QCOMPARE(reports.size(), 30);
        for (const QJsonObject &report : reports) {
            QVERIFY2(report.value(QStringLiteral("loaded")).toBool(),
                     qPrintable(report.value(QStringLiteral("name")).toString()));
            QVERIFY(report.value(QStringLiteral("width")).toInt() > 0);
        }
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(refusalsOf(m_pictures->baseUrl() + QStringLiteral("/photo%1.jpg").arg(i)).size(), 0);
        }
    }

    // Mia posts one picture of 31,456,648 bytes (within the bound of one
    // picture) whose server sends 30,000,000 of them at once and then 17
    // KiB/s, above the speed floor: its bytes hold nearly all of the chat's
    // half of the room. Zoe's 6 MB photo and the teacher's, posted in the
    // chat then, each show within the bound of its line; Mia's picture
    // gives way with one line that says why.
    void aMembersOneSlowPictureLeavesTheChatToAClassmateAndTheTeacher()
    {
        QVERIFY(clientAlive());
        if (!m_posters.count(kTeacher)) {
            QVERIFY(addPoster(kTeacher, kTeacherToken));
        }
        PacedPictureServer mias(31456648, 30000000);
        HttpFake zoeHost;
        HttpFake teacherHost;
        QVERIFY(mias.start() && zoeHost.start() && teacherHost.start());
        const QByteArray photo = storedPng(QSize(1500, 1340), kClassmateColour);
        QVERIFY(photo.size() > 6000000);
        zoeHost.setReply(QStringLiteral("GET"), QStringLiteral("/photo.png"), served(photo, "image/png"));
        teacherHost.setReply(QStringLiteral("GET"), QStringLiteral("/photo.png"), served(photo, "image/png"));
        const QString mia = mias.baseUrl() + QStringLiteral("/large.png");
        postPicture(kMia, mia);
        // Her first 30,000,000 bytes are at the client, and more come.
        QVERIFY(QTest::qWaitFor([&] { return mias.sent() > 30000000 + 20 * 1740; }, kProgramWaitMs));

        const QString zoe = zoeHost.baseUrl() + QStringLiteral("/photo.png");
        const QString teacher = teacherHost.baseUrl() + QStringLiteral("/photo.png");
        QElapsedTimer sincePosted;
        sincePosted.start();
        postPicture(kZoe, zoe);
        postPicture(kTeacher, teacher);
        qint64 zoeMs = -1;
        qint64 teacherMs = -1;
        // Each is judged below by when it showed, or that it did not.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                if (zoeMs < 0 && !chatReportOf(zoe).isEmpty()) {
                    zoeMs = sincePosted.elapsed();
                }
                if (teacherMs < 0 && !chatReportOf(teacher).isEmpty()) {
                    teacherMs = sincePosted.elapsed();
                }
                return zoeMs >= 0 && teacherMs >= 0;
            },
            kProgramWaitMs));
        qInfo("Zoe's photo ended after %lld ms, the teacher's after %lld ms", zoeMs, teacherMs);
        QCOMPARE(chatReportOf(zoe).value(QStringLiteral("loaded")).toBool(), true);
        QCOMPARE(chatReportOf(teacher).value(QStringLiteral("loaded")).toBool(), true);
        QVERIFY2(zoeMs < kShownWithinMs, qPrintable(QString::number(zoeMs)));
        QVERIFY2(teacherMs < kShownWithinMs, qPrintable(QString::number(teacherMs)));
        QVERIFY(QTest::qWaitFor([&] { return !chatReportOf(mia).isEmpty(); }, kProgramWaitMs));
        QCOMPARE(chatReportOf(mia).value(QStringLiteral("loaded")).toBool(true), false);
        QVERIFY(QTest::qWaitFor([&] { return !refusalsOf(mia).isEmpty(); }, kProgramWaitMs));
        const QStringList lines = refusalsOf(mia);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QLatin1String("its view's share of the room, 32 MiB")),
                 qPrintable(lines.first()));
        mias.stop();
    }

    // Mia posts 40 picture lines a quarter of a second apart, each of an
    // address of more than 4,200 characters, of a 20 MB picture her server
    // sends at 17 KiB/s; Zoe then posts a small picture: no more than four
    // of Mia's are asked of her server at once, and Zoe's shows within 5 s.
    void aMembersLongAddressesAreHers()
    {
        QVERIFY(clientAlive());
        PacedPictureServer mias(20000000, 0);
        HttpFake zoeHost;
        QVERIFY(mias.start() && zoeHost.start());
        zoeHost.setReply(QStringLiteral("GET"), QStringLiteral("/small.png"),
                         served(colourPng(QSize(160, 120), kClassmateColour), "image/png"));
        const QString pad(4200, QLatin1Char('p'));
        QStringList addresses;
        for (int i = 0; i < 40; ++i) {
            addresses << mias.baseUrl() + QStringLiteral("/large.png?i=%1&pad=").arg(i) + pad;
            postPicture(kMia, addresses.last());
            // Mia's pace, not a wait for the client.
            QTest::qWait(250);
        }
        QVERIFY(QTest::qWaitFor([&] { return mias.asked() >= 4; }, kProgramWaitMs));
        const QString zoe = zoeHost.baseUrl() + QStringLiteral("/small.png?long");
        QElapsedTimer sincePosted;
        sincePosted.start();
        postPicture(kZoe, zoe);
        QVERIFY2(QTest::qWaitFor([&] { return !chatReportOf(zoe).isEmpty(); }, kProgramWaitMs),
                 "the chat never reported Zoe's picture");
        const qint64 zoeMs = sincePosted.elapsed();
        qInfo("Zoe's picture shown after %lld ms; at most %d of Mia's asked of her server at once", zoeMs,
              mias.mostOpen());
        QCOMPARE(chatReportOf(zoe).value(QStringLiteral("loaded")).toBool(), true);
        QVERIFY2(zoeMs < 5000 * sanitizerSlowdown, qPrintable(QString::number(zoeMs)));
        QVERIFY2(mias.mostOpen() <= PictureBoundNetworkManager::MemberPictures,
                 qPrintable(QString::number(mias.mostOpen())));
        // Beyond the four on their way and those waiting, refused at once.
        const QString beyond = QStringLiteral("a picture of a member with %1 pictures on their way and %2 waiting: ")
                                   .arg(PictureBoundNetworkManager::MemberPictures)
                                   .arg(PictureBoundNetworkManager::MemberWaiting);
        const int held = PictureBoundNetworkManager::MemberPictures + PictureBoundNetworkManager::MemberWaiting;
        QVERIFY(QTest::qWaitFor(
            [&] {
                int refusedAtOnce = 0;
                for (const QString &address : qAsConst(addresses)) {
                    const QStringList lines = refusalsOf(address.left(256));
                    refusedAtOnce += lines.size() == 1 && lines.first().contains(beyond) ? 1 : 0;
                }
                return refusedAtOnce == 40 - held;
            },
            kProgramWaitMs));
        // Hers end once her server goes.
        mias.stop();
        for (const QString &address : qAsConst(addresses)) {
            QVERIFY2(QTest::qWaitFor([&] { return !chatReportOf(address).isEmpty(); }, kProgramWaitMs),
                     qPrintable(address.left(80)));
        }
        QVERIFY(mias.mostOpen() <= PictureBoundNetworkManager::MemberPictures);
    }

    // Mia and Leo each post 28 picture lines a tenth of a second apart, each
    // of a 300 KB picture at 17 KiB/s from one host and port (a shared image
    // host); Zoe posts a small picture from that host 10, 20 and 30 s
    // later and the teacher one at 16 s: each of theirs shows within the
    // bound of its line.
    void aSharedHostServesAClassmateBesideTwoBursts()
    {
        QVERIFY(clientAlive());
        if (!m_posters.count(kTeacher)) {
            QVERIFY(addPoster(kTeacher, kTeacherToken));
        }
        QVERIFY(addPoster(kLeo, QStringLiteral("demo-token-leo")));
        PacedPictureServer host(300000, 0);
        QVERIFY(host.start());
        const QByteArray small = colourPng(QSize(160, 120), kClassmateColour);
        QStringList bursts;
        QElapsedTimer sinceStart;
        sinceStart.start();
        for (int i = 0; i < 28; ++i) {
            for (const QString &poster : {kMia, kLeo}) {
                bursts << host.baseUrl() + QStringLiteral("/burst-%1-%2.png").arg(poster).arg(i);
                postPicture(poster, bursts.last());
            }
            // Their pace, not a wait for the client.
            QTest::qWait(100);
        }
        struct Posted
        {
            QString poster;
            qint64 atMs;
            QString address;
            qint64 shownMs = -1;
        };
        std::vector<Posted> theirs = {
            {kZoe, 10000, QString()}, {kTeacher, 16000, QString()}, {kZoe, 20000, QString()}, {kZoe, 30000, QString()}};
        for (size_t i = 0; i < theirs.size(); ++i) {
            const QString path = QStringLiteral("/small-%1.png").arg(i);
            host.setBody(path, small);
            theirs[i].address = host.baseUrl() + path;
        }
        QElapsedTimer watching;
        watching.start();
        size_t next = 0;
        std::map<QString, QElapsedTimer> posted;
        // Each is judged below by when it showed, or that it did not.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                if (next < theirs.size() && sinceStart.elapsed() >= theirs[next].atMs) {
                    posted[theirs[next].address].start();
                    postPicture(theirs[next].poster, theirs[next].address);
                    ++next;
                }
                bool all = next == theirs.size();
                for (Posted &one : theirs) {
                    if (one.shownMs < 0 && posted.count(one.address) && !chatReportOf(one.address).isEmpty()) {
                        one.shownMs = posted[one.address].elapsed();
                    }
                    all = all && one.shownMs >= 0;
                }
                return all;
            },
            kProgramWaitMs));
        for (const Posted &one : theirs) {
            qInfo("%s's picture at %lld s shown after %lld ms", qPrintable(one.poster), one.atMs / 1000, one.shownMs);
        }
        qInfo("at most %d of the bursts' transfers at the host at once", host.mostOpen());
        for (const Posted &one : theirs) {
            QCOMPARE(chatReportOf(one.address).value(QStringLiteral("loaded")).toBool(), true);
            QVERIFY2(one.shownMs >= 0 && one.shownMs < kShownWithinMs, qPrintable(QString::number(one.shownMs)));
        }
        host.stop();
        for (const QString &address : qAsConst(bursts)) {
            QVERIFY2(QTest::qWaitFor([&] { return !chatReportOf(address).isEmpty(); }, kProgramWaitMs),
                     qPrintable(address));
        }
    }
};

QTEST_GUILESS_MAIN(TestDemoPictureSharing)
#include "tst_demopicturesharing.moc"
