#include "report/pingchecker.h"

#include "foundation/crashthreads.h"
#include "foundation/threadhandover.h"

#include <QDebug>
#include <QProcess>
#include <QThread>
#include <QTimerEvent>

void PingThreadTask::slot_onExcutePing(const QString &cmd)
{
    QStringList parts = QProcess::splitCommand(cmd);
    QString output;
    if (!parts.isEmpty()) {
        QProcess process(this);
        const QString program = parts.takeFirst();
        process.start(program, parts, QIODevice::ReadWrite);
        // No time limit of its own, but a stop ends the program: the wait
        // looks for one now and then.
        while (!process.waitForFinished(StopCheckMs) && process.state() != QProcess::NotRunning) {
            if (m_terminate.load()) {
                process.kill();
                process.waitForFinished(-1);
            }
        }
        output = QString::fromUtf8(process.readAllStandardOutput());
    }
    emit signal_pingResult(output);
}

PingThreadTask::~PingThreadTask()
{
    threadhandover::takeOver(this);
}

void PingThreadTask::terminateRunningPing()
{
    m_terminate.store(true);
}

PingChecker::PingChecker(QObject *parent)
    : QObject(parent)
{}

PingChecker::~PingChecker()
{
    reset();
}

QString PingChecker::programName()
{
    return QStringLiteral("ping");
}

void PingChecker::setHost(const QString &host)
{
    m_host = host;
    buildCommand();
}

void PingChecker::setIntervalMs(int ms)
{
    m_intervalMs = ms;
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = startTimer(m_intervalMs, Qt::CoarseTimer);
    }
}

void PingChecker::setCount(int count)
{
    m_count = count;
    buildCommand();
}

void PingChecker::setPacketSize(int bytes)
{
    m_packetSize = bytes;
    buildCommand();
}

void PingChecker::buildCommand()
{
    // Linux ping: -c echo requests, -s payload bytes; "--" keeps a host that
    // starts with "-" from being read as an option.
    m_command = QStringLiteral("%1 -c %2 -s %3 -- %4")
                    .arg(programName(), QString::number(m_count), QString::number(m_packetSize), m_host);
}

void PingChecker::startPingLoop()
{
    qDebug() << "PingChecker::startPingLoop";
    if (m_started) {
        qDebug() << "PingChecker::startPingLoop already started";
        return;
    }
    auto *thread = new QThread();
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    prepareThreadForCrashes(thread);
    auto *task = new PingThreadTask();
    connect(this, &PingChecker::signal_excuteping, task, &PingThreadTask::slot_onExcutePing);
    connect(task, &PingThreadTask::signal_pingResult, this, &PingChecker::signal_pingResult);
    m_workingThread = thread;
    m_threadTask = task;
    if (m_timerId == 0) {
        thread->start(QThread::LowPriority);
        task->moveToThread(thread);
        m_timerId = startTimer(m_intervalMs, Qt::CoarseTimer);
        m_started = true;
    } else {
        qDebug() << "PingChecker::startPingLoop:already start,just return";
    }
}

void PingChecker::reset()
{
    if (!m_started) {
        return;
    }
    qDebug() << "PingChecker::reset";
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    // The task is released before its thread quits: a finishing thread
    // deletes what is waiting for deferred deletion, on that thread.
    if (m_threadTask) {
        disconnect(this, &PingChecker::signal_excuteping, m_threadTask, &PingThreadTask::slot_onExcutePing);
        disconnect(m_threadTask, &PingThreadTask::signal_pingResult, this, &PingChecker::signal_pingResult);
        m_threadTask->terminateRunningPing(); // a real ping takes seconds
        // Made here and let go here: the worker thread deletes it, after a
        // hand-over inside Qt's event queue.
        threadhandover::handOver(m_threadTask.data());
        m_threadTask->deleteLater();
    }
    if (m_workingThread) {
        QThread *thread = m_workingThread;
        thread->quit();
        if (thread->wait(StopWaitMs)) {
            delete thread; // the task went as the thread finished
        }
        // Otherwise a ping is still running: the thread deletes itself, and
        // the task with it, once the ping is over.
    }
    m_started = false;
}

void PingChecker::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        return;
    }
    if (m_command.isEmpty()) {
        buildCommand();
    }
    emit signal_excuteping(m_command);
}
