// lumora-scribble-server: the scribble server of the tests as a program, for
// the demo run and for tests that drive it from outside. Prints
// {"type":"listening","port":N} once listening, then takes commands as JSON
// lines on standard input and ends when standard input closes:
//   {"cmd":"refuseEnters","code":C,"text":S,"count":N}
//   {"cmd":"enterDelay","ms":N}
//   {"cmd":"drop","user":N,"holdBack":bool}   {"cmd":"allowBack","user":N}
//   {"cmd":"roomError","room":R,"text":S}
// Every message a member sends is printed as {"type":"message","message":{...}}.
#include "scribbleserver.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void printLine(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, line.size(), stdout);
    // Standard output is block-buffered on a pipe, so without the flush a program waiting for the
    // "listening" line could wait forever.
    std::fflush(stdout);
}

// Members left out take defaults: one refusal for "count", true for "holdBack", zero or empty text
// for the others. An unknown command is ignored, and no command is answered.
void runCommand(ScribbleServer &server, const QJsonObject &command)
{
    const QString cmd = command.value(QStringLiteral("cmd")).toString();
    if (cmd == QLatin1String("refuseEnters"))
        server.refuseEnters(command.value(QStringLiteral("code")).toInt(), command.value(QStringLiteral("text")).toString(),
                            command.value(QStringLiteral("count")).toInt(1));
    else if (cmd == QLatin1String("enterDelay"))
        server.setEnterDelay(command.value(QStringLiteral("ms")).toInt());
    else if (cmd == QLatin1String("drop"))
        server.dropMember(command.value(QStringLiteral("user")).toVariant().toLongLong(),
                          command.value(QStringLiteral("holdBack")).toBool(true));
    else if (cmd == QLatin1String("allowBack"))
        server.allowBack(command.value(QStringLiteral("user")).toVariant().toLongLong());
    else if (cmd == QLatin1String("roomError"))
        server.pushRoomError(command.value(QStringLiteral("room")).toString(),
                             command.value(QStringLiteral("text")).toString());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ScribbleServer server;
    if (!server.start()) {
        std::fprintf(stderr, "lumora-scribble-server: cannot listen\n");
        return 1;
    }
    QObject::connect(&server, &ScribbleServer::messageReceived, [](const QJsonObject &message) {
        printLine(QJsonObject{{QStringLiteral("type"), QStringLiteral("message")}, {QStringLiteral("message"), message}});
    });
    // The system picks the port when the server starts, so whoever drives this program has to
    // learn it from this line.
    printLine(QJsonObject{{QStringLiteral("type"), QStringLiteral("listening")}, {QStringLiteral("port"), server.port()}});

    // Keeps the start of a command whose newline has not come yet, from one wake-up to the next.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        // Reads the descriptor itself: stdio could move lines into its own buffer, where the
        // notifier would not see them.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Both end of input and a read error end the program; an unfinished line is dropped.
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        int end;
        // One read may hold several commands or part of one. After {"cmd":"drop"} with its newline
        // and then {"cm, the first runs and {"cm waits for the rest.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QJsonObject command = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            // Blank lines and broken JSON both parse to an empty object and are skipped.
            if (!command.isEmpty())
                runCommand(server, command);
        }
        // Bounds the memory a line without an end can take: past 1048576 bytes it is thrown away.
        if (pending.size() > 1024 * 1024)
            pending.clear();
    });
    return app.exec();
}
