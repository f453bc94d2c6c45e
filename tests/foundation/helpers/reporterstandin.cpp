// Stands in for the crash reporter in the client's tests. Copied into a
// temporary application folder under a name the test chooses, it listens on the
// reporter's server name and records, in files beside itself:
//   standin_starts.txt  one line per start: its id and its arguments as a JSON array
//   standin_frames.txt  one line per connection: the bytes received, as they came
// A frame whose data is "standin:mute" makes it stop answering (it stops
// listening but keeps running). It ends by itself after two minutes.

#include "foundation/localsocketmsg.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <memory>

namespace {

void appendLine(const QString &fileName, const QByteArray &line)
{
    QFile file(QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(line + '\n');
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);

    QJsonArray arguments;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        arguments.append(argument);
    }
    appendLine(QStringLiteral("standin_starts.txt"), QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                                                         QJsonDocument(arguments).toJson(QJsonDocument::Compact));

    QLocalServer server;
    QLocalServer::removeServer(reporterServerName());
    if (!server.listen(reporterServerName())) {
        return 2;
    }
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            const auto bytes = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, [socket, bytes] { *bytes += socket->readAll(); });
            QObject::connect(socket, &QLocalSocket::disconnected, [socket, bytes, &server] {
                *bytes += socket->readAll();
                appendLine(QStringLiteral("standin_frames.txt"), *bytes);
                if (LocalSocketMsg::fromJson(QString::fromUtf8(*bytes)).data == QLatin1String("standin:mute")) {
                    server.close();
                }
                socket->deleteLater();
            });
        }
    });
    return app.exec();
}
