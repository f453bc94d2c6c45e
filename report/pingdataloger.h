#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class FileWriter;
class PingChecker;
class QThread;

// Writes the ping outputs into one text file of the client's logs folder, on
// its own worker thread. The file is opened before the task moves to that
// thread and closed on it.
class PingLogerThreadTask : public QObject
{
    Q_OBJECT

public:
    PingLogerThreadTask();
    // Closes the file; runs on the writer thread once the task has moved there.
    ~PingLogerThreadTask() override;

    // Opens "<app data>/logs/<fileName>" once.
    void initFile(const QString &fileName);
    // The first non-empty output whole; later ones as "[<date-time>]" and up to
    // four of their non-empty lines, the last one first.
    QString formatPingRecord(const QString &output);

public slots:
    void slot_onRecordPingData(const QString &output);
    void close();

private:
    std::unique_ptr<FileWriter> m_fileWriter;
    bool m_initialized = false;
    bool m_firstRecord = true;
};

// Ties one ping checker to one ping log file; the owner's only interface. The
// main window keeps two while a class runs.
class PingDataLoger : public QObject
{
    Q_OBJECT

public:
    explicit PingDataLoger(QObject *parent = nullptr);
    ~PingDataLoger() override;

    // Starts logging the pings of the host into the file; a second call does nothing.
    void init(const QString &fileName, const QString &hostName);
    // Stops logging. The checker, the writer (its file closed on its own
    // thread) and both worker threads are released before it returns; only a
    // thread still busy after 500 ms is left to delete itself when it ends.
    void stop();
    bool isStarted() const { return m_started; }

    // The interval of the checkers made by later inits (30000 ms).
    void setPingIntervalMs(int ms) { m_pingIntervalMs = ms; }

signals:
    void signal_recordping(const QString &record);

private:
    QPointer<QThread> m_workingThread;
    QPointer<PingLogerThreadTask> m_writerTask;
    QPointer<PingChecker> m_checker;
    bool m_started = false;
    int m_pingIntervalMs = 30000;

    static constexpr unsigned long StopWaitMs = 500;
};
