#include "foundation/nonblocklocalclient.h"

#include "foundation/clock.h"
#include "foundation/crashthreads.h"
#include "foundation/globals.h"
#include "foundation/localsocketmsg.h"
#include "foundation/threadhandover.h"

#include <QDebug>
#include <QLocalSocket>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>

void ProcessThread::run()
{
    prepareThreadForCrashes();
    exec();
}

NonBlockLocalClient::NonBlockLocalClient()
    : m_thread(std::make_unique<ProcessThread>())
    , m_retryTimer(new QTimer(this))
{
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(ConnectRetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &NonBlockLocalClient::tryConnect);
    // The timer and a socket of an attempt cut short by stop() belong to the
    // worker thread: they are let go there, before it ends.
    connect(
        m_thread.get(), &QThread::finished, this,
        [this] {
            m_retryTimer->stop();
            m_socket.reset();
            // The last of the worker's work on this object and its thread:
            // stop() takes it over once wait() returned.
            threadhandover::handOver(m_thread.get());
        },
        Qt::DirectConnection);

    moveToThread(m_thread.get());
    connect(this, &NonBlockLocalClient::signal_sendtoserver, this, &NonBlockLocalClient::slot_OnSendToServer,
            Qt::QueuedConnection);
    connect(this, &NonBlockLocalClient::signal_sendresult, this, &NonBlockLocalClient::slot_OnSendResult,
            Qt::QueuedConnection);
    m_thread->start(QThread::InheritPriority);
}

NonBlockLocalClient::~NonBlockLocalClient()
{
    stop();
}

void NonBlockLocalClient::sendDataToServer(const QString &serverName, const QString &data)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_stopped) {
            return;
        }
        if (m_busy) {
            m_queue.enqueue(qMakePair(serverName, data));
            locker.unlock();
            if (globalDebugFlag()) {
                qDebug() << "NonBlockLocalClient::sendDataToServer:not free";
            }
            return;
        }
        // Taken here rather than on the worker thread, so that two sends asked
        // for in quick succession can never both start.
        m_busy = true;
    }
    emit signal_sendtoserver(serverName, data);
}

void NonBlockLocalClient::stop()
{
    {
        QMutexLocker locker(&m_mutex);
        m_queue.clear();
        m_stopped = true;
    }
    if (m_thread && m_thread->isRunning()) {
        m_thread->quit();
        m_thread->wait();
        threadhandover::takeOver(m_thread.get());
    }
}

void NonBlockLocalClient::slot_OnSendToServer(const QString &serverName, const QString &data)
{
    m_serverName = serverName;
    m_data = data;
    if (data.isEmpty() || serverName.isEmpty()) {
        qCritical().noquote().nospace() << "NonBlockLocalClient::slot_OnSendToServer:param null:" << serverName << ","
                                        << data;
        emit signal_sendresult(data, 3);
        return;
    }
    m_connectDeadlineMs = Clock::nowMs() + ConnectWaitMs;
    tryConnect();
}

void NonBlockLocalClient::tryConnect()
{
    m_socket = std::make_unique<QLocalSocket>();
    m_socket->connectToServer(m_serverName, QIODevice::ReadWrite);
    const qint64 remainingMs = std::max<qint64>(0, m_connectDeadlineMs - Clock::nowMs());
    if (m_socket->waitForConnected(static_cast<int>(std::min<qint64>(remainingMs, ConnectWaitMs)))) {
        writeFrame();
        return;
    }
    m_socket.reset();
    if (Clock::nowMs() >= m_connectDeadlineMs) {
        finishAttempt(2);
        return;
    }
    // No server yet (or it refused): a reporter that is starting gets the rest
    // of the wait to begin listening.
    m_retryTimer->start();
}

void NonBlockLocalClient::writeFrame()
{
    LocalSocketMsg msg;
    msg.index = m_nextIndex++;
    msg.needAck = 0;
    msg.data = m_data;
    const FrameSend result = sendFrame(*m_socket, msg, WriteWaitMs);
    if (result == FrameSend::NotFlushed) {
        qDebug().noquote().nospace() << "NonBlockLocalClient::slot_OnSendToServer:waitForBytesWritten failed:"
                                     << m_data;
    }
    finishAttempt(result == FrameSend::Sent ? 0 : 1);
}

void NonBlockLocalClient::finishAttempt(int code)
{
    m_socket.reset();
    const QString data = m_data;
    m_data.clear();
    m_serverName.clear();
    emit signal_sendresult(data, code);
}

void NonBlockLocalClient::slot_OnSendResult(const QString &, int)
{
    QPair<QString, QString> next;
    {
        QMutexLocker locker(&m_mutex);
        if (m_queue.isEmpty()) {
            m_busy = false;
            return;
        }
        next = m_queue.dequeue();
    }
    emit signal_sendtoserver(next.first, next.second);
}
