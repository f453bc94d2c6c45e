/*
 * Sends one message to a local server over a socket that lives only for the call, so nothing but
 * the frame index carries over to the next one.
 */
#include "foundation/localclientwrapper.h"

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
    // A negative timeout counts as 0, since Qt takes -1 as waiting without limit; 3 seconds become
    // 3000 ms.
    if (!socket.waitForConnected(qMax(0, timeoutSeconds) * 1000)) {
        return false;
    }

    LocalSocketMsg msg;
    msg.index = m_nextIndex++;
    msg.data = data;
    const FrameSend result = sendFrame(socket, msg, WriteWaitMs);
    // Only this outcome is logged here; any result but Sent still returns false.
    if (result == FrameSend::NotFlushed) {
        qDebug().noquote().nospace() << "LocalClientWrapper::synchSendDataToServer:waitForBytesWritten failed:" << data;
    }
    return result == FrameSend::Sent;
}
