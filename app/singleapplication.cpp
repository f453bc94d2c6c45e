/*
 * Lets a second start find the first through a local socket and pass its command line on. start()
 * first tries to connect: on success it sends the arguments, otherwise it becomes the listener. On
 * the listening side each connection raises the windows, then has its message read, checked and
 * decoded into m_forwardedArguments, from which acceptLink() and forwardedClassId() take the link
 * at index 1. encodeMessage() and decodeMessage() are the two ends of one format and have to
 * change together.
 */
#include "app/singleapplication.h"

#include "app/classlink.h"
#include "foundation/jsonreader.h"
#include "foundation/windowhelpers.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "platform/os/userfolders.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>
#include <QtEndian>

namespace {

constexpr int kConnectWaitMs = 5000;
constexpr int kWriteWaitMs = 30000;
// This wait comes before the windows are raised; the longer read wait starts afresh for the length
// and again for the whole message.
constexpr int kFirstDataWaitMs = 10000;
constexpr int kReadWaitMs = 30000;

// Waits, up to the time-out counted from the first call, until the socket
// holds the bytes or it is gone.
bool waitForBytes(QLocalSocket *socket, qint64 bytes, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (socket->bytesAvailable() < bytes) {
        // The time is one budget for all the pieces: with 30000 ms allowed and a first piece after
        // 12000 ms, the next wait gets at most 18000 ms.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !socket->waitForReadyRead(int(left))) {
            // A failed wait is not yet a failure: the sender may have closed the socket after its
            // last bytes arrived, and those still count.
            return socket->bytesAvailable() >= bytes;
        }
    }
    return true;
}

} // namespace

SingleApplication *SingleApplication::instance()
{
    static SingleApplication *const s_instance = new SingleApplication();
    return s_instance;
}

SingleApplication::SingleApplication()
{
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // A socket name is a path of the user's own: /tmp is shared by every account.
    const QString folder = platform::os::userRuntimeFolder();
    // Without a runtime folder the bare executable name is used, and Qt chooses the place of the
    // socket. Both starts must reach the same name here, or they never meet.
    m_serverName = folder.isEmpty() ? executable : QDir(folder).filePath(executable);
    qDebug().noquote() << "mServerName: " << m_serverName;
    connect(NotificationCenter::instance(), &NotificationCenter::signal_restartRequested, this,
            &SingleApplication::restart);
}

void SingleApplication::start(int argc, char **argv)
{
    if (m_started) {
        return;
    }
    m_argc = argc;
    m_argv = argv;
    {
        // The block ends the socket's life before the listening part begins; sendCommand() has by
        // then waited for its bytes to be written.
        QLocalSocket socket;
        socket.connectToServer(m_serverName, QIODevice::ReadWrite);
        if (socket.waitForConnected(kConnectWaitMs)) {
            qDebug().noquote() << m_serverName.toLocal8Bit() + " already running.\n";
            m_running = true;
            sendCommand(&socket);
        }
    }
    if (!m_running) {
        m_server = new QLocalServer(this);
        // Only this account can reach the socket.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, SIGNAL(newConnection()), this, SLOT(_newLocalConnection()));
        if (!m_server->listen(m_serverName)) {
            // A client that crashed leaves its socket file behind, and listen() then reports the
            // address as in use although nobody answered the connection above. The file is removed
            // and listening tried once more; a second failure only leads to the warning below.
            if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
                QLocalServer::removeServer(m_serverName);
                m_server->listen(m_serverName);
            }
        }
        if (!m_server->isListening()) {
            qWarning().noquote() << "SingleApplication::start: cannot listen:" << m_server->errorString();
        }
    }
    m_started = true;
}

void SingleApplication::setMainWidget(QWidget *window)
{
    m_mainWidget = window;
}

void SingleApplication::close()
{
    m_mainWidget = nullptr;
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // With the flag cleared, start() can run again; m_running and the forwarded arguments keep
    // their values.
    m_started = false;
}

void SingleApplication::restart()
{
    m_restartRequested = true;
    QCoreApplication::exit(0);
}

// Packs the arguments behind an eight-byte header. "app" and "x" make a body of 4 + 2 = 6 bytes,
// so the length field holds 14, header included, and the count field 2.
QByteArray SingleApplication::encodeMessage(const QList<QByteArray> &arguments)
{
    QByteArray body;
    qint32 count = 0;
    for (const QByteArray &argument : arguments) {
        // An argument with a zero byte inside cannot travel; what does not fit
        // is left out whole, never cut.
        if (argument.contains('\0') || kHeaderBytes + body.size() + argument.size() + 1 > kMaxMessageBytes) {
            // Stopping, rather than skipping one argument, keeps the positions: what arrives is an
            // unbroken beginning of the command line, and the count matches it.
            break;
        }
        body += argument;
        body += '\0';
        ++count;
    }
    QByteArray message(kHeaderBytes, '\0');
    qToLittleEndian<qint32>(kHeaderBytes + body.size(), message.data());
    qToLittleEndian<qint32>(count, message.data() + 4);
    return message + body;
}

// Accepts a message only if the length field, the real size and the number of zero-ended arguments
// all agree. The output list is written at the very end, so a refused message leaves the caller's
// list as it was.
bool SingleApplication::decodeMessage(const QByteArray &message, QList<QByteArray> *arguments)
{
    // Checked first because the two header fields are read straight from the data and need all
    // eight bytes.
    if (message.size() < kHeaderBytes || message.size() > kMaxMessageBytes) {
        return false;
    }
    const qint32 total = qFromLittleEndian<qint32>(message.constData());
    const qint32 count = qFromLittleEndian<qint32>(message.constData() + 4);
    if (total != message.size() || count < 0) {
        return false;
    }
    QList<QByteArray> out;
    int position = kHeaderBytes;
    while (position < total) {
        const int end = message.indexOf('\0', position);
        // Bytes after the last zero byte belong to no finished argument, so the whole message is
        // refused. Two zero bytes in a row are fine and give an empty argument.
        if (end < 0) {
            return false;
        }
        out << message.mid(position, end - position);
        position = end + 1;
    }
    if (out.size() != count) {
        return false;
    }
    *arguments = out;
    return true;
}

void SingleApplication::sendCommand(QIODevice *device)
{
    QList<QByteArray> arguments;
    // The program's own name travels too, at index 0; that is why the receiver looks for a link at
    // index 1.
    for (int i = 0; i < m_argc; ++i) {
        arguments << QByteArray(m_argv[i]);
    }
    const QByteArray message = encodeMessage(arguments);
    if (device->write(message) != message.size()) {
        qWarning().noquote() << "sendCommand got an error " << device->errorString();
        return;
    }
    // No event loop runs yet at this point of a second start, so the bytes have to be pushed out
    // by waiting. Other devices just take the write.
    if (auto *socket = qobject_cast<QLocalSocket *>(device)) {
        socket->waitForBytesWritten(kWriteWaitMs);
    }
}

void SingleApplication::_newLocalConnection()
{
    // The server is gone after close(), and a queued connection may also have vanished; both end
    // here.
    QLocalSocket *socket = m_server ? m_server->nextPendingConnection() : nullptr;
    if (!socket) {
        return;
    }
    if (socket->bytesAvailable() == 0) {
        socket->waitForReadyRead(kFirstDataWaitMs);
    }
    // Raised before the message is read, and whatever the wait gave: a start with a broken message
    // or no link still brings the client to the front.
    bringForward();
    onRecvCommand(socket);
    delete socket;
}

void SingleApplication::bringForward()
{
    if (!m_mainWidget) {
        return;
    }
    QWidget *chosen = nullptr;
    for (QObject *child : m_mainWidget->findChildren<QObject *>()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget->isWindow() && widget->isModal()) {
            chosen = widget;
            break;
        }
    }
    if (chosen) {
        qDebug() << "got an modal window";
    } else {
        qDebug() << "pModalWidget is null";
        chosen = m_mainWidget;
    }
    setWindowTopmost(chosen);
    // Without a modal window the chosen one is the main widget itself, and this check, like the
    // one below, keeps it from being handled twice.
    if (chosen != m_mainWidget) {
        setWindowTopmost(m_mainWidget);
    }
    clearWindowTopmost(chosen);
    if (chosen != m_mainWidget) {
        clearWindowTopmost(m_mainWidget);
    }
    emit signal_broughtForward();
}

void SingleApplication::onRecvCommand(QLocalSocket *socket)
{
    qDebug() << "SingleApplication::onRecvCommand";
    if (!waitForBytes(socket, 4, kReadWaitMs)) {
        qWarning().noquote() << "--got an error when read param data from 2nd application, " << socket->state()
                             << socket->error() << "stream status: no length";
        return;
    }
    // Peeked, not read: the length counts the header, so these four bytes must still be in the
    // socket when read(total) fetches the whole message for decodeMessage().
    const QByteArray head = socket->peek(4);
    const qint32 total = qFromLittleEndian<qint32>(head.constData());
    // A length that cannot be a message is not waited for.
    if (total < kHeaderBytes || total > kMaxMessageBytes) {
        qWarning().noquote() << "--got an error when read param data from 2nd application, " << socket->state()
                             << socket->error() << "stream status: bad length" << total;
        return;
    }
    if (!waitForBytes(socket, total, kReadWaitMs)) {
        qWarning().noquote() << "--got an error when read param data from 2nd application, " << socket->state()
                             << socket->error() << "stream status: short message";
        return;
    }
    QList<QByteArray> arguments;
    if (!decodeMessage(socket->read(total), &arguments)) {
        qWarning().noquote() << "--got an error when read param data from 2nd application, " << socket->state()
                             << socket->error() << "stream status: malformed message";
        return;
    }
    // Replaced only once a message has decoded, so a broken one leaves the arguments of the start
    // before it.
    m_forwardedArguments.clear();
    for (const QByteArray &argument : arguments) {
        m_forwardedArguments << QString::fromLocal8Bit(argument);
    }
    // The other start ends without a log of its own: this line is where its
    // hand-over is kept.
    qInfo().noquote() << QStringLiteral("SingleApplication::onRecvCommand: a second start handed its command line "
                                        "over (%1 arguments) and ended; this client runs on")
                             .arg(m_forwardedArguments.size());
    // Just the program name came over: a plain second start, already answered by raising the
    // window.
    if (m_forwardedArguments.size() <= 1) {
        return;
    }
    if (acceptLink(m_forwardedArguments.at(1))) {
        qDebug() << "SingleApplication::onRecvCommand signal_activeClient";
        ClientContext *context = ClientContext::instance();
        emit signal_activeClient(context ? context->currentClass() : nullptr);
        qDebug() << "--got 2nd application's param:";
        for (const QString &argument : qAsConst(m_forwardedArguments)) {
            qDebug().noquote() << "--" + classlink::maskedForLog(argument);
        }
        return;
    }
    ConfirmDialog *dialog = ConfirmDialog::create(m_mainWidget, 1, true);
    dialog->setText(UiResourceManager::instance()->getString(QStringLiteral("joinfailed")));
    dialog->exec();
    dialog->deleteLater();
}

// Decides on a link and sets the command type. A "usign" item settles the matter alone: if it is
// refused, a "user" item in the same link is not looked at. A refused link leaves the type of the
// last accepted one.
bool SingleApplication::acceptLink(const QString &link)
{
    const QUrl url(link);
    if (!classlink::hasClassLinkScheme(url)) {
        qDebug() << "--parseCommandLineFromWeb ovcr fail";
        return false;
    }
    if (!url.hasQuery()) {
        return false;
    }
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("usign"))) {
        const QString received = classlink::itemJson(query.queryItemValue(QStringLiteral("usign")));
        const ClientContext *context = ClientContext::instance();
        const QString current = context ? context->usign() : QString();
        if (received != current && !current.isEmpty()) {
            // Signatures are secrets: the line tells only that they differ.
            qDebug().noquote() << "--usign not equal: "
                               << ",old: " + classlink::maskedSignature(current)
                               << ",new: " + classlink::maskedSignature(received);
            return false;
        }
        m_commandType = 1;
        return true;
    }
    if (query.hasQueryItem(QStringLiteral("user"))) {
        qDebug() << "SingleApplication::onRecvCommand has user";
        m_commandType = 2;
        return true;
    }
    return false;
}

// Works the id out anew from the stored arguments at each call. These are stored before
// acceptLink() judges the link, so the id can also come from a refused one.
QString SingleApplication::forwardedClassId() const
{
    if (m_forwardedArguments.size() <= 1) {
        return QString();
    }
    const QUrl url(m_forwardedArguments.at(1));
    if (!classlink::hasClassLinkScheme(url)) {
        return QString();
    }
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("class"))) {
        return QString();
    }
    JsonReader reader(classlink::itemJson(query.queryItemValue(QStringLiteral("class"))));
    return reader.getString(QStringLiteral("id"));
}
