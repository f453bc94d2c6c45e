// Stands in for the classroom client beside a Ripcord under test: first hands
// over the upload parameters of a file (when given), then pings the reporter
// at a fixed period until it is killed.
#include "foundation/localclientwrapper.h"
#include "foundation/localsocketmsg.h"
#include "foundation/uploadpara.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption pingOption(QStringLiteral("ping-ms"), QStringLiteral("ping period"), QStringLiteral("ms"),
                                        QStringLiteral("100"));
    const QCommandLineOption infoOption(QStringLiteral("updateinfo"), QStringLiteral("file of an updateinfo command"),
                                        QStringLiteral("path"));
    parser.addOption(pingOption);
    parser.addOption(infoOption);
    parser.process(app);

    QString info;
    if (parser.isSet(infoOption)) {
        QFile file(parser.value(infoOption));
        if (file.open(QIODevice::ReadOnly)) {
            info = QString::fromUtf8(file.readAll());
        }
    }

    LocalClientWrapper client;
    const QString ping = CmdPara(QStringLiteral("ping")).toJson();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Until the reporter listens, the parameters wait; afterwards only pings.
        if (!info.isEmpty()) {
            if (client.synchSendDataToServer(reporterServerName(), info, 1)) {
                info.clear();
            }
            return;
        }
        client.synchSendDataToServer(reporterServerName(), ping, 1);
    });
    timer.start(parser.value(pingOption).toInt());
    return app.exec();
}
