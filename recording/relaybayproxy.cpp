#include "recording/relaybayproxy.h"

#include "platform/os/windowbus.h"

#include <QDebug>
#include <QThread>

namespace {

RelaybayProxy *s_proxy = nullptr;
constexpr int kSendTimeoutMs = 60000;
constexpr int kExitCommand = 2000;

} // namespace

void RelaybayProxy::initialize()
{
    if (s_proxy) {
        return;
    }
    s_proxy = new RelaybayProxy();
    qDebug() << "RelaybayProxy::initialize";
}

RelaybayProxy *RelaybayProxy::instance()
{
    return s_proxy;
}

QString RelaybayProxy::gatewayWindowTitle()
{
    return QStringLiteral("RBMainWindow");
}

void RelaybayProxy::sendCommand(int command, const QByteArray &data)
{
    const quintptr window = platform::os::findWindow(QString(), gatewayWindowTitle());
    if (!window) {
        if (command != kExitCommand) {
            qDebug() << "RelaybayProxy::sendCommand: gateway not running, command dropped:" << command;
        }
        return;
    }
    QByteArray payload = data;
    payload.append('\0');
    qDebug() << "RelaybayProxy::sendCommand current threadid:" << QThread::currentThreadId();
    if (!platform::os::sendCopyData(window, quintptr(command), payload, kSendTimeoutMs)) {
        qDebug() << "RelaybayProxy::sendCommand: not delivered:" << command;
    }
}
