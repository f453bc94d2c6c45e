#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// Starts the demo business server (DEMO_SERVER) on a free port, with its
// output on the test's own and the options after its port's; its address
// ("http://127.0.0.1:<port>"), empty when it did not start within waitMs.
// The port is written to portFile.
inline QString startDemoServer(QProcess &server, const QString &portFile, const QStringList &options, int waitMs)
{
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(QStringLiteral(DEMO_SERVER),
                 QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--port-file"), portFile} +
                     options);
    if (!server.waitForStarted(waitMs)) {
        return QString();
    }
    int port = 0;
    const bool settled = QTest::qWaitFor(
        [&] {
            QFile file(portFile);
            port = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
            return port > 0 || server.state() == QProcess::NotRunning;
        },
        waitMs);
    return settled && port > 0 ? QStringLiteral("http://127.0.0.1:%1").arg(port) : QString();
}
