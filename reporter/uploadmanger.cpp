/*
 * Turns commands received on a local server into upload tasks and works them off from one queue.
 * Incoming data enters at slot_OnRecvClientData(), which notes that the host is alive, then
 * updates the current info or queues a task. A timer started by startServer() drives the rest:
 * each tick first judges the host's silence, which may queue a last task, and then calls run() to
 * drain the queue. When run() finds the queue empty and the host marked gone, it ends the process.
 * stopServer() destroys the server object, so startServer() returns false after it.
 */
#include "reporter/uploadmanger.h"

#include "foundation/localclientwrapper.h"
#include "foundation/localserverwrapper.h"
#include "foundation/localsocketmsg.h"
#include "foundation/logcollection.h"
#include "foundation/systemhelpers.h"
#include "reporter/reporter.h"
#include "reporter/reporterfiles.h"
#include "reporter/reportevents.h"
#include "reporter/reportmanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>

namespace ripcord {

namespace {

// At this period the lookup threshold of 3 ticks is about 15 s, and the 20 ticks before the host
// counts as gone are the 100 s named in the log texts.
constexpr int DefaultTickMs = 5000;

// The last part of a folder path, whatever separator it ends with.
QString lastPathPart(const QString &path)
{
    QString folder = path;
    while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) {
        folder.chop(1);
    }
    // Without a separator both searches give -1, so mid(0) returns the whole text.
    // "C:/data/zip/a/" loses its last slash above and yields "a".
    const int cut = qMax(folder.lastIndexOf(QLatin1Char('/')), folder.lastIndexOf(QLatin1Char('\\')));
    return folder.mid(cut + 1);
}

} // namespace

UploadManger::UploadManger()
    : m_server(std::make_unique<LocalServerWrapper>(LocalServerWrapper::Trace::Always))
    , m_client(new LocalClientWrapper(this))
{
    // The slot runs while the server is still delivering its data, which is why uploads are
    // deferred there instead of being started directly.
    connect(m_server.get(), &LocalServerWrapper::signal_recvdata, this, &UploadManger::slot_OnRecvClientData);
}

// Defaulted here, not in the header, because the unique_ptr needs the complete type of the server,
// which the header only declares.
UploadManger::~UploadManger() = default;

int UploadManger::tickPeriodMs()
{
    // RIPCORD_TICK_MS: for whole-program tests only. It shortens the watchdog
    // tick so that the host-gone rule (3 silent ticks before the host's process
    // is looked up, more than 20 before it counts as gone) plays out in
    // seconds. Values below 10 ms are ignored.
    bool ok = false;
    const int period = qEnvironmentVariableIntValue("RIPCORD_TICK_MS", &ok);
    return ok && period >= 10 ? period : DefaultTickMs;
}

bool UploadManger::pingRunningServer()
{
    if (!m_client) {
        return false;
    }
    const CmdPara ping(QStringLiteral("ping"));
    return m_client->synchSendDataToServer(reporterServerName(), ping.toJson(), ConnectWaitSeconds);
}

bool UploadManger::sendReportFileParaToServer(const UploadPara *record)
{
    if (!record) {
        qDebug() << "UploadManger::sendReportFileParaToServer:param is null";
        return true;
    }
    const QString json = record->toJson();
    qDebug().noquote() << "UploadManger::sendReportFileParaToServer:" + json;
    if (!m_client) {
        return false;
    }
    return m_client->synchSendDataToServer(reporterServerName(), json, ConnectWaitSeconds);
}

bool UploadManger::startServer()
{
    if (!m_server) {
        return false;
    }
    const bool listening = m_server->startServer(reporterServerName());
    // The tick starts even when listening failed: its run() then finds the host marked gone and
    // ends the process. The check for 0 keeps a second call from starting a second timer.
    if (m_timerId == 0) {
        m_timerId = startTimer(tickPeriodMs(), Qt::CoarseTimer);
    }
    if (!listening) {
        setHostAlive(false);
    }
    return listening;
}

void UploadManger::stopServer()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    if (m_server) {
        m_server->stopServer();
        m_server.reset();
    }
}

void UploadManger::stopAndExit()
{
    // First: the wait below runs the event loop, and nothing may start there.
    m_exiting = true;
    stopServer();
    // The events of the last upload were only handed to the network; let them
    // leave before the process goes.
    if (ReportManager *reports = ReportManager::instance()) {
        reports->waitForPendingReports(ExitReportWaitMs);
    }
    // Through the event loop, so that the application object takes down the
    // network layer's threads before the process goes.
    QCoreApplication::exit(0);
}

void UploadManger::setCurrentInfo(const UploadPara &record)
{
    if (!m_currentInfo) {
        m_currentInfo = std::make_unique<UploadPara>(UploadPara::Form::Reporter);
    }
    // checkAndDealMasterCrash() passes the current info itself through addToUploadFileToQueue(),
    // so the record may be the very object held here.
    if (m_currentInfo.get() != &record) {
        *m_currentInfo = record;
    }
}

void UploadManger::addToUploadFileToQueue(const UploadPara &record)
{
    if (!record.isValid()) {
        qCritical() << "addToUploadFileToQueue-param-not-valide";
        return;
    }
    // Only the queued copy gets the attempt count; the caller's record, which becomes the current
    // info, keeps its own.
    UploadPara task = record;
    task.attempts = QueuedAttempts;
    appendTask(task);
    setCurrentInfo(record);
}

bool UploadManger::isDirQueued(const QString &folderName) const
{
    // A task without a folder also has an empty last part and would match an empty name.
    if (folderName.isEmpty()) {
        return false;
    }
    QMutexLocker locker(&m_queueLock);
    for (const UploadPara &task : m_queue) {
        // Only the folder's name is compared, not its path, because scans know their folders by
        // name while a task holds a full path ending in a slash.
        if (lastPathPart(task.fileDir) == folderName) {
            return true;
        }
    }
    return false;
}

QList<UploadPara> UploadManger::queuedTasks() const
{
    QMutexLocker locker(&m_queueLock);
    return m_queue;
}

void UploadManger::appendTask(const UploadPara &task)
{
    QMutexLocker locker(&m_queueLock);
    m_queue.append(task);
}

bool UploadManger::takeFirstTask(UploadPara &task)
{
    // The empty check and the removal share one lock, so the first element cannot vanish between
    // them.
    QMutexLocker locker(&m_queueLock);
    if (m_queue.isEmpty()) {
        return false;
    }
    task = m_queue.takeFirst();
    return true;
}

void UploadManger::slot_OnRecvClientData(const QString &data)
{
    if (m_exiting) {
        return;
    }
    if (data.isEmpty()) {
        qDebug() << "UploadManger::slot_OnRecvClientData:data is empty";
        return;
    }
    // Any non-empty message counts as a sign of life, a bare ping or an unknown type included. It
    // even revives a host already marked gone, so that the next run() does not exit.
    m_idleTicks = 0;
    setHostAlive(true);

    CmdPara command;
    const QString type = command.readCmdType(data);
    if (type == QLatin1String("updateinfo")) {
        qDebug().noquote() << "UploadManger::slot_OnRecvClientData:recv updateinfo:" << data;
        UploadPara record(UploadPara::Form::Reporter);
        record.fromJson(data);
        setCurrentInfo(record);
    } else if (type == QLatin1String("upload")) {
        qDebug().noquote() << "UploadManger::slot_OnRecvClientData:recv upload:" << data;
        UploadPara record(UploadPara::Form::Reporter);
        record.fromJson(data);
        addToUploadFileToQueue(record);
        // After the server's own handling of the frame: uploads run the event
        // loop and must not do so inside the socket's slot.
        QTimer::singleShot(0, this, &UploadManger::run);
    }
}

void UploadManger::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QObject::timerEvent(event);
        return;
    }
    // The order matters: a last task queued by the check is uploaded by run() in the same tick,
    // before run() considers exiting.
    checkHostAppIsAlive();
    run();
}

void UploadManger::setHostAlive(bool alive)
{
    m_hostAlive = alive;
    m_tries.setEnding(!alive);
}

void UploadManger::checkHostAppIsAlive()
{
    ++m_idleTicks;
    // Ticks 1 and 2 of a silence do nothing. From the third on, each tick looks for the process as
    // long as the host still counts as alive.
    if (m_idleTicks < TicksBeforeLookup) {
        return;
    }
    // A departure is dealt with once: the host's logs are collected and its
    // task queued once, not again on every tick that an upload in progress
    // lets pass, until a command shows the host back.
    if (m_hostAlive) {
        // Without a current info there is no process name to look up, so the silence alone
        // decides.
        if (!m_currentInfo) {
            setHostAlive(false);
        } else if (::findProcessIdByName(m_currentInfo->masterName + QLatin1String(".exe")) == 0) {
            qDebug() << "UploadManger::checkHostAppIsAlive:client is exit";
            checkAndDealMasterCrash();
            setHostAlive(false);
        }
    }
    // Once per silence.
    if (m_idleTicks == TicksBeforeGone + 1) {
        // This also gives up a host whose process still exists but has stayed silent for 21 ticks;
        // no logs are collected for it. The test for equality holds once, as the count rises on
        // until a message resets it.
        setHostAlive(false);
        qDebug() << "UploadManger::checkHostAppIsAlive:100s no host signal recv";
        reportEvent(QStringLiteral("client-is-not-alive:exced-100s-no-ping"));
    }
}

void UploadManger::checkAndDealMasterCrash()
{
    // A noUpload of "1" ends the matter here: nothing is collected and no last task is queued.
    if (!m_currentInfo || m_currentInfo->masterName.isEmpty() || m_currentInfo->noUpload == QLatin1String("1")) {
        qCritical() << "UploadManger::checkAndDealMasterCrash:param null";
        return;
    }
    QString hostDir;
    if (getMasterProcessDataDir(m_currentInfo->masterName, hostDir)) {
        hostDir = stripTrailingSlash(hostDir);
        LogCollectionOptions options;
        options.timeFormat = QLatin1String(TimeStampShortFormat);
        options.reportFailure = [](const QString &text) { reportEvent(text); };
        QString folder;
        // If collecting fails, the task is still queued below with the folder and searchLog it
        // already had.
        if (collectLogsForUpload(0, folder, hostDir, true, options)) {
            m_currentInfo->fileDir = folder;
            // With "0", run() uploads the new folder directly instead of turning the task into a
            // folder scan.
            m_currentInfo->searchLog = QStringLiteral("0");
            m_currentInfo->description = QLatin1String("exitcollect_") + m_currentInfo->description;
        }
    }
    addToUploadFileToQueue(*m_currentInfo);
}

void UploadManger::run()
{
    if (m_exiting) {
        return;
    }
    if (m_running) {
        qDebug() << "UploadManger::run: is alreay running";
        return;
    }
    // Uploads let the event loop run, so ticks and commands can call run() again. The flag turns
    // those calls away, and the loop below picks up whatever they queued.
    m_running = true;
    UploadPara task(UploadPara::Form::Reporter);
    while (takeFirstTask(task)) {
        // A search task is never uploaded itself: the scan replaces it with tasks whose searchLog
        // is "0", so it cannot come round again.
        if (task.searchLog == QLatin1String("1")) {
            checkUploadDirAndAddToTaskQue(&task);
            continue;
        }
        if (task.attempts <= 0) {
            continue;
        }
        bool uploaded = false;
        {
            Reporter reporter(task);
            reporter.setTryLedger(&m_tries);
            uploaded = reporter.run();
        }
        if (!uploaded) {
            // A failed task goes to the back so that others get their turn. A task with 3 attempts
            // is uploaded at most three times, counting 2, 1, 0, and is dropped when taken with 0.
            --task.attempts;
            appendTask(task);
        }
    }
    m_running = false;
    qDebug() << "UploadManger::run: free now";

    // Read only after the queue is drained, since ticks and commands during the uploads may have
    // changed it.
    if (!m_hostAlive) {
        qDebug() << "UploadManger::run: can exit";
        stopAndExit();
        return;
    }
    if (m_scanCount < MaxScans) {
        // What this scan queues waits for the next call of run(), as the loop above has already
        // ended. At most 5 such scans happen per process, whether or not they find anything.
        checkUploadDirAndAddToTaskQue();
        ++m_scanCount;
    }
}

QStringList UploadManger::dropOldCollections(const QString &root, const QStringList &names) const
{
    if (names.size() <= MaxKeptCollections) {
        return names;
    }
    // Oldest first; a folder that a queued task works on stays.
    QList<QPair<QDateTime, QString>> byAge;
    for (const QString &name : names) {
        if (!isDirQueued(name)) {
            byAge.append({fileCreationTime(QFileInfo(root + name)), name});
        }
    }
    std::sort(byAge.begin(), byAge.end());
    QStringList kept = names;
    // Queued folders count towards the limit but are not candidates. Of 23 names with 2 queued,
    // the 3 oldest of the other 21 go; of 25 with 22 queued, only 3 can go and 22 stay.
    for (int i = 0; i < byAge.size() && kept.size() > MaxKeptCollections; ++i) {
        const QString &name = byAge.at(i).second;
        qDebug().noquote() << "UploadManger::checkUploadDirAndAddToTaskQue:too many collections, removed:" << name;
        removeDirRecursively(root + name);
        kept.removeOne(name);
    }
    return kept;
}

void UploadManger::checkUploadDirAndAddToTaskQue(const UploadPara *task)
{
    qDebug() << "UploadManger::checkUploadDirAndAddToTaskQue:search not upload dir";
    UploadPara model(UploadPara::Form::Reporter);
    if (task) {
        model = *task;
    } else if (m_currentInfo) {
        model = *m_currentInfo;
    } else {
        return;
    }

    QString hostDir;
    QStringList names;
    if (getMasterProcessDataDir(model.masterName, hostDir)) {
        names = subDirNames(hostDir + QStringLiteral("logs/zip/"));
    }
    const QString root = hostDir + QStringLiteral("logs/zip/");
    if (!hostDir.isEmpty()) {
        names = dropOldCollections(root, names);
    }

    // A search that finds no folder still uploads its own task. The "0" keeps run() from sending
    // it back here for another scan.
    if (names.isEmpty() && task) {
        UploadPara dumpsOnly = model;
        dumpsOnly.searchLog = QStringLiteral("0");
        appendTask(dumpsOnly);
        qDebug() << "UploadManger::checkUploadDirAndAddToTaskQue:only upload dump";
    }

    int examined = 0;
    for (const QString &name : qAsConst(names)) {
        // Folders already queued do not use up the limit, while empty ones that get deleted do.
        if (examined == FoldersPerScan) {
            break;
        }
        if (isDirQueued(name)) {
            continue;
        }
        ++examined;
        QString folder = root + name;
        if (isDirEmpty(folder, true)) {
            removeDirRecursively(folder);
            continue;
        }
        folder += QLatin1Char('/');
        UploadPara found(UploadPara::Form::Reporter);
        // The record stored in the folder describes the run that left it, so it is preferred; the
        // model only stands in when it cannot be loaded.
        if (!found.loadFromFile(folder + uploadInfoFileName(true))) {
            found = model;
        }
        found.fileDir = folder;
        found.cmdType = QStringLiteral("upload");
        // One failed upload is enough to drop a task found by a scan, unlike the three tries of a
        // commanded one.
        found.attempts = ScanAttempts;
        found.searchLog = QStringLiteral("0");
        found.description = QLatin1String("checkexist_") + found.description;
        appendTask(found);
        qDebug().noquote() << "UploadManger::checkUploadDirAndAddToTaskQue:add dir:" << name;
    }
}

} // namespace ripcord
