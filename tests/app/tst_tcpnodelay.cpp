// The client's TCP connections send without Nagle's delay: Qt's sockets,
// its HTTP client's among them, which set no such option, get it from the
// program's connect(); other sockets are left as they are.
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

int noDelayOf(qintptr descriptor)
{
    int value = -1;
    socklen_t length = sizeof value;
    return getsockopt(int(descriptor), IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0 ? value : -1;
}

} // namespace

class TestTcpNoDelay : public QObject
{
    Q_OBJECT

private slots:
    void tcpConnectionsSendAtOnce()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(socket.waitForConnected(10000));
        QCOMPARE(noDelayOf(socket.socketDescriptor()), 1);
        // A local socket and a UDP one still connect through it, untouched.
        QLocalServer local;
        QVERIFY(local.listen(QStringLiteral("tst_tcpnodelay-%1").arg(QCoreApplication::applicationPid())));
        QLocalSocket localSocket;
        localSocket.connectToServer(local.serverName());
        QVERIFY(localSocket.waitForConnected(10000));
        QUdpSocket udp;
        udp.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(udp.waitForConnected(10000));
    }
};

QTEST_GUILESS_MAIN(TestTcpNoDelay)
#include "tst_tcpnodelay.moc"
