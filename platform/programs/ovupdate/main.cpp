// Stand-in of the outside updater "ovupdate". It does not update anything: it
// records how it was started, keeps the client from starting while it runs
// (the updater lock), and in a check run sends the update notice it is given
// to the client window named by --masterhwnd.
//
// Beside the program:
// - "ovupdate-runs.txt" gets one line per start: the arguments as a JSON array.
// - "ovupdate.json" (optional) sets the behaviour: {"notice": <object sent as
//   the update information>, "holdMs": <milliseconds to keep running>}.

#include "platform/os/windowbus.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTextStream>
#include <QTimer>

namespace {

// The name the client probes to learn that the updater runs.
const char kUpdaterLockName[] = "ovupdate.exe-A4E7CF18-EE32-4141-99EF-475C8C39EDE2";

QString besideProgram(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

void recordArguments(const QStringList &arguments)
{
    QFile runs(besideProgram(QStringLiteral("ovupdate-runs.txt")));
    if (runs.open(QIODevice::Append)) {
        runs.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n');
    }
}

QJsonObject settings()
{
    QFile file(besideProgram(QStringLiteral("ovupdate.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        return QJsonObject();
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString option(const QStringList &arguments, const QString &name)
{
    const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
    for (const QString &argument : arguments) {
        if (argument.startsWith(prefix)) {
            return argument.mid(prefix.size());
        }
    }
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    recordArguments(arguments);

    QLockFile lock(platform::os::namedLockPath(QLatin1String(kUpdaterLockName)));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        QTextStream(stderr) << "ovupdate: another updater runs\n";
        return 2;
    }

    const QJsonObject config = settings();
    if (option(arguments, QStringLiteral("action")) == QLatin1String("checkupdate") &&
        config.value(QStringLiteral("notice")).isObject()) {
        const quintptr window = option(arguments, QStringLiteral("masterhwnd")).toULongLong();
        const QByteArray notice =
            QJsonDocument(config.value(QStringLiteral("notice")).toObject()).toJson(QJsonDocument::Compact);
        if (platform::os::sendCopyData(window, 0, notice, 5000) != platform::os::SendResult::Delivered) {
            QTextStream(stderr) << "ovupdate: the client window did not take the notice\n";
        }
    }

    const int holdMs = config.value(QStringLiteral("holdMs")).toInt();
    if (holdMs > 0) {
        QTimer::singleShot(holdMs, &app, &QCoreApplication::quit);
        return app.exec();
    }
    return 0;
}
