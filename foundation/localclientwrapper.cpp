#include "foundation/localclientwrapper.h"

#include "foundation/clock.h"
#include "foundation/localsocketmsg.h"

#include <QDebug>
#include <QLocalSocket>

LocalClientWrapper::LocalClientWrapper(QObject *parent)
    : QObject(parent)
{}

bool LocalClientWrapper::synchSendDataToServer(const QString &serverName, const QString &data, int timeoutSeconds)
{
    if (data.isEmpty() || serverName.isEmpty()) {
        qDebug().noquote().nospace() << "LocalClientWrapper::synchSendDataToServer:param null:" << serverName << ","
                                     << data;
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::ReadWrite);
    if (!socket.waitForConnected(qMax(0, timeoutSeconds) * 1000)) {
        return false;
    }

    LocalSocketMsg msg;
    msg.index = m_nextIndex++;
    msg.data = data;
    const qint64 written = socket.write(msg.toBytes());

    const qint64 deadlineMs = Clock::nowMs() + WriteWaitMs;
    bool flushed = written >= 0;
    while (flushed && socket.bytesToWrite() > 0) {
        const qint64 remainingMs = qMin<qint64>(deadlineMs - Clock::nowMs(), WriteWaitMs);
        if (remainingMs <= 0 || !socket.waitForBytesWritten(static_cast<int>(remainingMs))) {
            flushed = socket.bytesToWrite() == 0;
            break;
        }
    }
    if (!flushed) {
        qDebug().noquote().nospace() << "LocalClientWrapper::synchSendDataToServer:waitForBytesWritten failed:" << data;
        socket.abort();
        return false;
    }
    socket.disconnectFromServer();
    socket.close();
    return written > 0;
}
