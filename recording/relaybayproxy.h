#pragma once

#include <QByteArray>
#include <QObject>

// The client's side of the window-message protocol with the gateway helper
// program "Relaybay": numbered commands delivered as copy data to its window
// "RBMainWindow". One instance, made by initialize(); GUI thread.
class RelaybayProxy : public QObject
{
    Q_OBJECT

public:
    // Makes the proxy once; does not start the gateway program.
    static void initialize();
    // Null before initialize().
    static RelaybayProxy *instance();

    // The gateway window's title on the message bus.
    static QString gatewayWindowTitle();

public slots:
    // Delivers the command with the data and a terminating zero byte, waiting
    // up to a minute for the gateway to take it. Without a gateway window the
    // exit command (2000) is dropped.
    void sendCommand(int command, const QByteArray &data);

private:
    RelaybayProxy() = default;
};
