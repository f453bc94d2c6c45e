#include "platform/os/windowbus.h"

#include "platform/os/processes.h"
#include "platform/os/userfolders.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>

namespace platform::os {

namespace {

enum FrameKind : quint8 { PostFrame = 1, CopyDataFrame = 2, SendFrame = 3 };

// Frames larger than this are refused: no sender has a reason to send them.
const qint64 kMaxFrameBytes = 64 * 1024 * 1024;

QString busFolder()
{
    return runtimeFolder() + QStringLiteral("/window-bus");
}

QString socketPath(quintptr handle)
{
    return busFolder() + QLatin1Char('/') + QString::number(handle);
}

QString announcementPath(quintptr handle)
{
    return socketPath(handle) + QStringLiteral(".json");
}

// The announcing process still runs: an announcement left by a process that
// was killed must not name a later process given the same id.
bool announcerLives(const QJsonObject &announcement)
{
    const qint64 pid = announcement.value(QStringLiteral("pid")).toVariant().toLongLong();
    if (!platform::os::processLives(pid)) {
        return false;
    }
    const QString started = announcement.value(QStringLiteral("started")).toString();
    return started.isEmpty() || started.toLongLong() == platform::os::processStartTicks(pid);
}

// Endpoints of this process by handle: a message to one of them is handed
// over directly, as Windows does for a window of the calling thread. Any
// thread may send; endpointsLock() guards the table, and an endpoint leaves it
// under that lock before it is destroyed.
QHash<quintptr, QPointer<WindowEndpoint>> &localEndpoints()
{
    static QHash<quintptr, QPointer<WindowEndpoint>> endpoints;
    return endpoints;
}

QMutex &endpointsLock()
{
    static QMutex lock;
    return lock;
}

bool isLocalEndpoint(quintptr handle)
{
    QMutexLocker lock(&endpointsLock());
    return !localEndpoints().value(handle).isNull();
}

// Runs job with the local endpoint of that handle on the endpoint's own
// thread, and waits up to timeoutMs until it ran: at once when the caller is
// that thread, queued to it from any other (a window belongs to the thread
// that made it). NotLocal when no endpoint of this process has the handle.
enum class LocalDelivery { NotLocal, Handled, NotHandled };

LocalDelivery deliverLocally(quintptr handle, int timeoutMs, const std::function<void(WindowEndpoint *)> &job)
{
    QMutexLocker lock(&endpointsLock());
    const QPointer<WindowEndpoint> local = localEndpoints().value(handle);
    if (!local) {
        return LocalDelivery::NotLocal;
    }
    if (local->thread() == QThread::currentThread()) {
        lock.unlock();
        job(local.data());
        return LocalDelivery::Handled;
    }
    // Posted while the lock keeps the endpoint alive; waited for without it,
    // so that the endpoint's thread may make or end endpoints meanwhile.
    auto handled = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        local.data(),
        [local, job, handled] {
            if (local) {
                job(local.data());
            }
            handled->release();
        },
        Qt::QueuedConnection);
    lock.unlock();
    return handled->tryAcquire(1, timeoutMs) ? LocalDelivery::Handled : LocalDelivery::NotHandled;
}

quintptr nextHandle()
{
    static std::atomic<quintptr> counter{0};
    return quintptr(::getpid()) * 1000 + (++counter % 1000);
}

QByteArray frame(FrameKind kind, quintptr sender, unsigned message, quintptr wParam, qintptr lParam,
                 const QByteArray &data)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << quint8(kind) << quint64(sender) << quint32(message) << quint64(wParam) << qint64(lParam) << data;
    QByteArray bytes;
    QDataStream framed(&bytes, QIODevice::WriteOnly);
    framed.setVersion(QDataStream::Qt_5_15);
    framed << body;
    return bytes;
}

// Connects to the window's socket and writes the frame; null when it cannot.
std::unique_ptr<QLocalSocket> deliver(quintptr handle, const QByteArray &bytes, int timeoutMs)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(socketPath(handle));
    if (!socket->waitForConnected(timeoutMs)) {
        return nullptr;
    }
    socket->write(bytes);
    while (socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(timeoutMs)) {
            return nullptr;
        }
    }
    return socket;
}

} // namespace

QString runtimeFolder()
{
    // Never the shared temporary folder: another account could plant or read
    // endpoints and locks there.
    return userRuntimeFolder();
}

QString namedLockPath(const QString &name)
{
    return runtimeFolder() + QLatin1Char('/') + name + QStringLiteral(".lock");
}

WindowEndpoint::WindowEndpoint(const QString &className, const QString &title, QObject *parent)
    : WindowEndpoint(0, className, title, parent)
{}

WindowEndpoint::WindowEndpoint(quintptr parentWindow, const QString &className, const QString &title, QObject *parent)
    : QObject(parent)
    , m_handle(nextHandle())
    , m_parentWindow(parentWindow)
    , m_className(className)
    , m_title(title)
{
    listen();
}

void WindowEndpoint::listen()
{
    QDir().mkpath(busFolder());
    QFile::setPermissions(busFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QLocalServer::removeServer(socketPath(m_handle));
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &WindowEndpoint::onNewConnection);
    if (!m_server->listen(socketPath(m_handle)) || !writeAnnouncement()) {
        m_server->close();
        return;
    }
    QMutexLocker lock(&endpointsLock());
    localEndpoints().insert(m_handle, this);
}

WindowEndpoint::~WindowEndpoint()
{
    {
        QMutexLocker lock(&endpointsLock());
        localEndpoints().remove(m_handle);
    }
    QFile::remove(announcementPath(m_handle));
    if (m_server) {
        m_server->close();
    }
}

bool WindowEndpoint::isListening() const
{
    return m_server && m_server->isListening();
}

void WindowEndpoint::setTitle(const QString &title)
{
    m_title = title;
    if (isListening()) {
        writeAnnouncement();
    }
}

bool WindowEndpoint::writeAnnouncement() const
{
    // Renamed into place whole, so that no reader sees half of it, but not
    // flushed to the disk first as QSaveFile does: an announcement means
    // nothing after a restart, and a flush waits for every pending write of
    // the file system, which on a busy disk held each window's start.
    const QString path = announcementPath(m_handle);
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        return false;
    }
    const QJsonObject announcement{{QStringLiteral("class"), m_className},
                                   {QStringLiteral("title"), m_title},
                                   {QStringLiteral("pid"), qint64(::getpid())},
                                   {QStringLiteral("started"), QString::number(processStartTicks(::getpid()))},
                                   {QStringLiteral("handle"), QString::number(m_handle)},
                                   {QStringLiteral("parent"), QString::number(m_parentWindow)}};
    const QByteArray bytes = QJsonDocument(announcement).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size() || !file.flush() ||
        ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        return false;
    }
    file.setAutoRemove(false);
    return true;
}

void WindowEndpoint::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrames(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readFrames(socket);
    }
}

void WindowEndpoint::readFrames(QLocalSocket *socket)
{
    QDataStream in(socket);
    in.setVersion(QDataStream::Qt_5_15);
    forever
    {
        in.startTransaction();
        QByteArray body;
        in >> body;
        if (!in.commitTransaction()) {
            if (socket->bytesAvailable() > kMaxFrameBytes) {
                socket->abort();
            }
            return;
        }
        QDataStream fields(body);
        fields.setVersion(QDataStream::Qt_5_15);
        quint8 kind = 0;
        quint64 sender = 0;
        quint32 message = 0;
        quint64 wParam = 0;
        qint64 lParam = 0;
        QByteArray data;
        fields >> kind >> sender >> message >> wParam >> lParam >> data;
        if (fields.status() != QDataStream::Ok) {
            // A malformed frame ends the connection; the window goes on.
            socket->abort();
            return;
        }
        QPointer<QLocalSocket> guard(socket);
        if (kind == PostFrame) {
            // Handled from the event loop, as a posted message is: a handler
            // that runs a nested loop (a modal question) must not run inside
            // this socket's read, since the socket may go meanwhile.
            QTimer::singleShot(0, this,
                               [this, message, wParam, lParam] { emit signal_message(message, wParam, lParam); });
        } else if (kind == SendFrame) {
            emit signal_message(message, wParam, lParam);
            if (guard) {
                socket->write("\x01", 1);
                socket->flush();
            }
        } else if (kind == CopyDataFrame) {
            emit signal_copyData(sender, wParam, data);
            if (guard) {
                socket->write("\x01", 1);
                socket->flush();
            }
        }
        if (!guard) {
            return;
        }
    }
}

quintptr findWindow(const QString &className, const QString &title)
{
    return findChildWindow(0, className, title);
}

quintptr findChildWindow(quintptr parentWindow, const QString &className, const QString &title)
{
    const QFileInfoList announcements =
        QDir(busFolder()).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time);
    for (const QFileInfo &info : announcements) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QJsonObject announcement = QJsonDocument::fromJson(file.readAll()).object();
        const quintptr handle = announcement.value(QStringLiteral("handle")).toString().toULongLong();
        if (!announcerLives(announcement)) {
            // Left behind by a process that ended without unregistering.
            file.remove();
            QLocalServer::removeServer(socketPath(handle));
            continue;
        }
        // Announcements written before windows had parents read as top-level.
        if (announcement.value(QStringLiteral("parent")).toString().toULongLong() != parentWindow) {
            continue;
        }
        if ((className.isEmpty() || announcement.value(QStringLiteral("class")).toString() == className) &&
            (title.isEmpty() || announcement.value(QStringLiteral("title")).toString() == title)) {
            return handle;
        }
    }
    return 0;
}

bool isWindow(quintptr handle)
{
    if (handle == 0) {
        return false;
    }
    if (isLocalEndpoint(handle)) {
        return true;
    }
    QFile file(announcementPath(handle));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QJsonObject announcement = QJsonDocument::fromJson(file.readAll()).object();
    return announcerLives(announcement);
}

bool postMessage(quintptr handle, unsigned message, quintptr wParam, qintptr lParam)
{
    if (handle == 0) {
        return false;
    }
    {
        QMutexLocker lock(&endpointsLock());
        if (QPointer<WindowEndpoint> local = localEndpoints().value(handle)) {
            // Queued to the endpoint's thread while the lock keeps it alive.
            QTimer::singleShot(0, local, [local, message, wParam, lParam] {
                if (local) {
                    emit local->signal_message(message, wParam, lParam);
                }
            });
            return true;
        }
    }
    return deliver(handle, frame(PostFrame, 0, message, wParam, lParam, QByteArray()), 2000) != nullptr;
}

bool sendMessage(quintptr handle, unsigned message, quintptr wParam, qintptr lParam, int timeoutMs)
{
    if (handle == 0) {
        return false;
    }
    switch (deliverLocally(handle, timeoutMs, [message, wParam, lParam](WindowEndpoint *local) {
        emit local->signal_message(message, wParam, lParam);
    })) {
    case LocalDelivery::Handled:
        return true;
    case LocalDelivery::NotHandled:
        return false;
    case LocalDelivery::NotLocal:
        break;
    }
    std::unique_ptr<QLocalSocket> socket =
        deliver(handle, frame(SendFrame, 0, message, wParam, lParam, QByteArray()), timeoutMs);
    if (!socket) {
        return false;
    }
    return socket->waitForReadyRead(timeoutMs) && socket->read(1) == QByteArray("\x01", 1);
}

SendResult sendCopyData(quintptr handle, quintptr dwData, const QByteArray &data, int timeoutMs, quintptr sender)
{
    if (handle == 0) {
        return SendResult::WindowGone;
    }
    switch (deliverLocally(handle, timeoutMs, [sender, dwData, data](WindowEndpoint *local) {
        emit local->signal_copyData(sender, dwData, data);
    })) {
    case LocalDelivery::Handled:
        return SendResult::Delivered;
    case LocalDelivery::NotHandled:
        return isWindow(handle) ? SendResult::TimedOut : SendResult::WindowGone;
    case LocalDelivery::NotLocal:
        break;
    }
    std::unique_ptr<QLocalSocket> socket =
        deliver(handle, frame(CopyDataFrame, sender, wm::CopyData, dwData, 0, data), timeoutMs);
    if (!socket) {
        // A window that lives but cannot take the frame in time hangs; one
        // whose endpoint is gone is gone.
        return isWindow(handle) ? SendResult::TimedOut : SendResult::WindowGone;
    }
    if (socket->waitForReadyRead(timeoutMs) && socket->read(1) == QByteArray("\x01", 1)) {
        return SendResult::Delivered;
    }
    return isWindow(handle) ? SendResult::TimedOut : SendResult::WindowGone;
}

} // namespace platform::os
