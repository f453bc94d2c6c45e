#include "foundation/localserverwrapper.h"

#include "foundation/globals.h"
#include "foundation/localsocketmsg.h"

#include <QDebug>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

bool isCompleteJson(const QByteArray &bytes)
{
    // A frame is a JSON object: until its last byte is a "}" it cannot be
    // complete, and a frame arriving in many pieces is not parsed each time.
    int last = bytes.size() - 1;
    while (last >= 0 && QChar::isSpace(uchar(bytes.at(last)))) {
        --last;
    }
    if (last < 0 || bytes.at(last) != '}') {
        return false;
    }
    QJsonParseError error;
    QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError;
}

// Whether some process still accepts connections on the name; such a socket
// file must not be taken over.
bool serverAnswers(const QString &name)
{
    QLocalSocket probe;
    probe.connectToServer(name, QIODevice::ReadWrite);
    const bool answers = probe.waitForConnected(0) || probe.state() == QLocalSocket::ConnectedState;
    probe.abort();
    return answers;
}

void logRefusedFrame()
{
    qWarning().noquote().nospace() << "LocalServerWrapper::readClientData:frame refused, more than "
                                   << LocalServerWrapper::MaxFrameBytes << " bytes";
}

} // namespace

LocalServerWrapper::LocalServerWrapper(Trace trace, QObject *parent)
    : QObject(parent)
    , m_trace(trace)
{}

LocalServerWrapper::~LocalServerWrapper()
{
    stopServer();
}

bool LocalServerWrapper::startServer(const QString &name)
{
    if (name.isEmpty()) {
        qDebug() << "LocalServerWrapper::startServer:name is empty";
        return false;
    }
    m_serverName = name;
    if (!m_server) {
        m_server = new QLocalServer(this);
        // Commands come from the same user's programs only.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &LocalServerWrapper::acceptConnection);
    }
    if (m_server->isListening()) {
        return true;
    }
    // Listening with access options puts the new socket in place over any old
    // one, so a live server must be detected here rather than by listen().
    if (serverAnswers(name)) {
        qCritical().noquote().nospace() << "Unable to start the server:"
                                        << "another server is listening on " << name;
        return false;
    }
    QLocalServer::removeServer(name);
    if (m_server->listen(name)) {
        return true;
    }
    qCritical().noquote().nospace() << "Unable to start the server:" << m_server->errorString();
    return false;
}

void LocalServerWrapper::stopServer()
{
    if (m_serverName.isEmpty()) {
        return;
    }
    if (m_server && m_server->isListening()) {
        m_server->close();
        qDebug().noquote().nospace() << "LocalServerWrapper::stopServer:" << m_serverName;
    }
}

bool LocalServerWrapper::isListening() const
{
    return m_server && m_server->isListening();
}

bool LocalServerWrapper::tracing() const
{
    return m_trace == Trace::Always || globalDebugFlag();
}

void LocalServerWrapper::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (tracing()) {
            qDebug() << "acceptConnection:" << socket;
        }
        m_pending.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::disconnected, this, &LocalServerWrapper::disconnectClient);
        connect(socket, &QLocalSocket::readyRead, this, &LocalServerWrapper::readClientData);
        if (socket->bytesAvailable() > 0) {
            readFrom(socket);
        }
    }
}

void LocalServerWrapper::readClientData()
{
    if (auto *socket = qobject_cast<QLocalSocket *>(sender())) {
        readFrom(socket);
    }
}

void LocalServerWrapper::readFrom(QLocalSocket *socket)
{
    if (!m_pending.contains(socket)) {
        return;
    }
    QByteArray &bytes = m_pending[socket];
    bytes += socket->readAll();
    if (refuseOversized(socket, bytes.size())) {
        return;
    }
    // A frame may arrive in pieces; it is complete once it parses (or when
    // the client disconnects).
    if (!isCompleteJson(bytes)) {
        return;
    }
    handleFrame(socket, m_pending.take(socket), true);
}

bool LocalServerWrapper::refuseOversized(QLocalSocket *socket, qint64 size)
{
    if (size <= MaxFrameBytes) {
        return false;
    }
    logRefusedFrame();
    m_pending.remove(socket);
    socket->abort();
    return true;
}

void LocalServerWrapper::disconnectClient()
{
    auto *socket = qobject_cast<QLocalSocket *>(sender());
    if (!socket) {
        return;
    }
    if (tracing()) {
        qDebug() << "disconnectClient and delete";
    }
    if (m_pending.contains(socket)) {
        // The client went away before its frame was complete: what it sent is
        // the frame.
        const QByteArray bytes = m_pending.take(socket) + socket->readAll();
        if (bytes.size() > MaxFrameBytes) {
            logRefusedFrame();
        } else if (!bytes.isEmpty()) {
            handleFrame(socket, bytes, false);
        }
    }
    socket->deleteLater();
}

void LocalServerWrapper::handleFrame(QLocalSocket *socket, const QByteArray &bytes, bool canAnswer)
{
    const QString text = QString::fromUtf8(bytes);
    if (tracing()) {
        qDebug().noquote().nospace() << "LocalServerWrapper::readClientData:" << text;
    }
    const LocalSocketMsg msg = LocalSocketMsg::fromJson(text);
    if (canAnswer && msg.needAck == 1 && socket->isWritable() && socket->state() == QLocalSocket::ConnectedState) {
        socket->write(text.toUtf8());
        socket->flush();
    }
    if (canAnswer) {
        socket->disconnectFromServer();
    }
    emit signal_recvdata(msg.data);
}
