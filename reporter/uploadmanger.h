#pragma once

#include "foundation/safesingleton.h"
#include "foundation/uploadpara.h"
#include "reporter/reporter.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

class LocalClientWrapper;
class LocalServerWrapper;

namespace ripcord {

// The heart of the reporter: serves the host program's commands on the local
// server, keeps the queue of upload tasks and works it off one task at a time,
// watches the host on a 5 s tick and ends the process once the host has gone
// and the queue is empty. Also finds log folders that earlier runs left behind.
// Each dump and each log folder gets a bounded number of tries per run, and
// once the host is gone so does each server (UploadTryLedger): a server that
// refuses every upload or never answers cannot keep the reporter alive or busy.
// The host's departure is dealt with once, and the log collections kept for
// upload are bounded.
//
// Main thread only. Uploads wait with the event loop running, so ticks and
// commands arrive while run() is inside an upload: nested run() calls return at
// once and the outer run picks up what they queued.
class UploadManger : public QObject, public ns_utils::SafeSingleton<UploadManger>
{
    Q_OBJECT

public:
    ~UploadManger() override;

    // Reaching another running reporter (the probing start).
    bool pingRunningServer();
    // True without sending for a null record.
    bool sendReportFileParaToServer(const UploadPara *record);

    // Listens on the reporter's name and starts the watchdog tick. A server
    // that fails to listen marks the host gone.
    bool startServer();
    void stopServer();
    // stopServer, then ends the process with exit code 0: the event loop is
    // told to return 0, and nothing more is done here meanwhile. Before the
    // event loop runs, the program entry ends on isExiting().
    void stopAndExit();
    bool isExiting() const { return m_exiting; }

    void setCurrentInfo(const UploadPara &record);
    // Queues a copy with 3 attempts and makes the record the current info;
    // refuses a record without server, program or machine.
    void addToUploadFileToQueue(const UploadPara &record);
    // Whether a queued task collects from a folder of that name.
    bool isDirQueued(const QString &folderName) const;

    void run();
    void checkHostAppIsAlive();
    void checkAndDealMasterCrash();
    // Queues the left-behind log folders of the host; with a task, also the
    // task itself when no folder is left.
    void checkUploadDirAndAddToTaskQue(const UploadPara *task = nullptr);

    // What the command server and the tests look at.
    const UploadPara *currentInfo() const { return m_currentInfo.get(); }
    bool isHostAlive() const { return m_hostAlive; }
    int idleTicks() const { return m_idleTicks; }
    QList<UploadPara> queuedTasks() const;

    // The watchdog's period: 5000 ms, or the value of RIPCORD_TICK_MS.
    static int tickPeriodMs();

    static constexpr int TicksBeforeLookup = 3;
    static constexpr int TicksBeforeGone = 20;
    static constexpr int QueuedAttempts = 3;
    static constexpr int ScanAttempts = 1;
    static constexpr int MaxScans = 5;
    static constexpr int FoldersPerScan = 10;
    // Log collections kept in "logs/zip/": a scan deletes the oldest beyond.
    static constexpr int MaxKeptCollections = 20;
    static constexpr int ConnectWaitSeconds = 10;
    // How long the last event reports may take before the process ends.
    static constexpr int ExitReportWaitMs = 3000;

public slots:
    void slot_OnRecvClientData(const QString &data);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    friend class ns_utils::SafeSingleton<UploadManger>;
    UploadManger();

    // Also tells the try ledger whether the run is ending.
    void setHostAlive(bool alive);
    void appendTask(const UploadPara &task);
    // The names left once the oldest collections beyond MaxKeptCollections
    // were deleted from root.
    QStringList dropOldCollections(const QString &root, const QStringList &names) const;
    bool takeFirstTask(UploadPara &task);

    std::unique_ptr<LocalServerWrapper> m_server;
    LocalClientWrapper *m_client = nullptr; // child
    QList<UploadPara> m_queue;
    mutable QMutex m_queueLock;
    bool m_running = false;
    int m_timerId = 0;
    int m_idleTicks = 0;
    bool m_hostAlive = true;
    std::unique_ptr<UploadPara> m_currentInfo;
    UploadTryLedger m_tries;
    int m_scanCount = 0;
    bool m_exiting = false;
};

} // namespace ripcord
