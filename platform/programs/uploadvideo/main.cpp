// Stand-in of the recorded-video upload program, installed as "uploadVideo"
// beside the client. It uploads nothing: it listens on the local socket
// "uploadVideo.exe" in the user's runtime folder and speaks the upload
// program's frames (QDataStream little-endian, header type, 1, 0).
//
// Journal: "uploadvideo-journal.txt" beside the program, one line per frame
// received, appended and flushed at once:
//   <ms since the epoch> 4097 <the five texts, each percent-encoded>
//   <ms since the epoch> 4099
//
// Control hook, for tests: an upload request (4097) whose first text is
//   "raw" sends its second text, hex, as bytes back; when its third text is
//   a number n, the bytes go in two writes, the first n bytes, then the rest
//   20 ms later, so that the client reads them apart.
#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {

void journal(const QByteArray &line)
{
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/uploadvideo-journal.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' ' + line + '\n');
    }
}

class Connection : public QObject
{
public:
    explicit Connection(QLocalSocket *socket)
        : QObject(socket)
        , m_socket(socket)
    {
        connect(socket, &QLocalSocket::readyRead, this, &Connection::read);
    }

private:
    void read()
    {
        m_buffer += m_socket->readAll();
        for (;;) {
            QDataStream stream(m_buffer);
            stream.setByteOrder(QDataStream::LittleEndian);
            qint32 type = 0, one = 0, zero = 0;
            stream >> type >> one >> zero;
            if (stream.status() != QDataStream::Ok) {
                return;
            }
            QStringList texts;
            if (type == 4097) {
                for (int i = 0; i < 5; ++i) {
                    QString text;
                    stream >> text;
                    texts << text;
                }
                if (stream.status() != QDataStream::Ok) {
                    return;
                }
            }
            m_buffer.remove(0, int(stream.device()->pos()));
            QByteArray line = QByteArray::number(type);
            for (const QString &text : qAsConst(texts)) {
                line += ' ' + QUrl::toPercentEncoding(text);
            }
            journal(line);
            if (type == 4097 && texts.value(0) == QLatin1String("raw")) {
                send(QByteArray::fromHex(texts.value(1).toLatin1()), texts.value(2));
            }
        }
    }

    void send(const QByteArray &bytes, const QString &splitText)
    {
        bool split = false;
        const int at = splitText.toInt(&split);
        if (!split || at <= 0 || at >= bytes.size()) {
            m_socket->write(bytes);
            m_socket->flush();
            return;
        }
        m_socket->write(bytes.left(at));
        m_socket->flush();
        const QByteArray rest = bytes.mid(at);
        QTimer::singleShot(20, m_socket, [this, rest] {
            m_socket->write(rest);
            m_socket->flush();
        });
    }

    QLocalSocket *m_socket;
    QByteArray m_buffer;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    }
    const QString name = folder + QStringLiteral("/uploadVideo.exe");
    QLocalServer::removeServer(name);
    QLocalServer server;
    if (!server.listen(name)) {
        qCritical("uploadVideo: cannot listen");
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            new Connection(socket);
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return app.exec();
}
