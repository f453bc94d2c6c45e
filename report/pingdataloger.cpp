/*
 * Logs the output of a repeated ping to a file without holding up the thread that owns the logger.
 * init opens the file, moves the writer task to a low-priority thread of its own and starts a
 * checker; each ping output then reaches the writer through a queued signal, is formatted and
 * written. stop takes this apart from the source down: first the checker, then the writer behind
 * its queued records, then the thread.
 */
#include "report/pingdataloger.h"

#include "foundation/clock.h"
#include "foundation/crashthreads.h"
#include "foundation/fileutils.h"
#include "foundation/filewriter.h"
#include "report/pingchecker.h"

#include <QDebug>
#include <QThread>

PingLogerThreadTask::PingLogerThreadTask() = default;

PingLogerThreadTask::~PingLogerThreadTask()
{
    close();
}

// Runs on the caller's thread, before the task moves. If the folder can't be made, m_initialized
// stays false and slot_onRecordPingData drops the records that follow.
void PingLogerThreadTask::initFile(const QString &fileName)
{
    if (m_initialized) {
        qDebug() << "PingLogerThreadTask::initFile:already init";
        return;
    }
    QString dataDir;
    ensureAppDataDir(dataDir);
    const QString folder = dataDir + QStringLiteral("/logs/");
    if (!utility::makeDir(folder)) {
        qDebug().noquote() << "PingLogerThreadTask::initFile:create dir failed:" << folder;
        return;
    }
    if (!m_fileWriter) {
        m_fileWriter = std::make_unique<FileWriter>();
        m_fileWriter->open(folder + fileName, false);
    }
    m_initialized = true;
}

void PingLogerThreadTask::slot_onRecordPingData(const QString &output)
{
    if (!m_initialized) {
        qDebug() << "PingLogerThreadTask::slot_onRecordPingData:not init yet";
        return;
    }
    if (m_fileWriter) {
        m_fileWriter->write(formatPingRecord(output));
    }
}

// May run twice, once queued by stop and once from the destructor. Resetting the pointer makes the
// second call do nothing, and a record that comes later finds no writer.
void PingLogerThreadTask::close()
{
    if (m_fileWriter) {
        m_fileWriter->close();
        m_fileWriter.reset();
    }
}

QString PingLogerThreadTask::formatPingRecord(const QString &output)
{
    // A ping program that didn't start gives an empty output. It leaves m_firstRecord alone, so
    // the first real output is still the one kept whole.
    if (output.isEmpty()) {
        return QString();
    }
    if (m_firstRecord) {
        m_firstRecord = false;
        return output;
    }
    // Linux ping ends its lines with "\n"; a "\r" before it is dropped too.
    const QStringList lines = output.split(QLatin1Char('\n'));
    QString result;
    int taken = 0;
    // Walks back from the end, where ping prints its statistics. Only non-empty lines count
    // towards the four: "a\nb\n\nc\n" splits into a, b, empty, c, empty and gives "cba" behind the
    // time stamp.
    for (int i = lines.size() - 1; i >= 0 && taken < 4; --i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            result += line;
            ++taken;
        }
    }
    if (!result.isEmpty()) {
        result.prepend(QLatin1Char('[') +
                       Clock::current().currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                       QLatin1Char(']'));
    }
    return result;
}

PingDataLoger::PingDataLoger(QObject *parent)
    : QObject(parent)
{}

PingDataLoger::~PingDataLoger()
{
    stop();
}

void PingDataLoger::init(const QString &fileName, const QString &hostName)
{
    if (fileName.isEmpty() || hostName.isEmpty()) {
        qDebug() << "PingDataLoger::init:filename or hostname is empty,return";
        return;
    }
    if (m_started) {
        return;
    }
    auto *thread = new QThread();
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    prepareThreadForCrashes(thread);
    auto *writer = new PingLogerThreadTask();
    auto *checker = new PingChecker();
    checker->setIntervalMs(m_pingIntervalMs);
    // Connected before the move, yet delivered on the writer's thread: an automatic connection
    // looks at the receiver's thread at each emit.
    connect(checker, &PingChecker::signal_pingResult, writer, &PingLogerThreadTask::slot_onRecordPingData);
    writer->initFile(fileName);
    thread->start(QThread::LowPriority);
    writer->moveToThread(thread);
    checker->setHost(hostName);
    checker->startPingLoop();
    m_workingThread = thread;
    m_writerTask = writer;
    m_checker = checker;
    m_started = true;
}

void PingDataLoger::stop()
{
    if (!m_started) {
        return;
    }
    if (m_checker) {
        if (m_writerTask) {
            disconnect(m_checker, &PingChecker::signal_pingResult, m_writerTask,
                       &PingLogerThreadTask::slot_onRecordPingData);
        }
        // It lives here and is not inside a call of its own: gone at once,
        // with its worker thread and task (see PingChecker::reset).
        delete m_checker.data();
    }
    if (m_workingThread) {
        QThread *thread = m_workingThread;
        if (PingLogerThreadTask *writer = m_writerTask) {
            // Behind the records already queued to it, the writer closes its
            // file and ends its thread, on that thread; the finishing thread
            // deletes it.
            QMetaObject::invokeMethod(
                writer,
                [writer] {
                    writer->close();
                    writer->deleteLater();
                    QThread::currentThread()->quit();
                },
                Qt::QueuedConnection);
        } else {
            thread->quit();
        }
        // The finished signal has also queued a deleteLater call for the thread object. Deleting
        // the object here discards that event, so it is freed once.
        if (thread->wait(StopWaitMs)) {
            delete thread;
        } else {
            // Still writing: the thread deletes itself once it has ended.
            qDebug() << "PingDataLoger::stop: writer thread still busy";
        }
    }
    // Lets a later init build a new checker, writer and thread.
    m_started = false;
}
