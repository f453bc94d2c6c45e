#include "report/logreporterproxy.h"

#include "foundation/fileutils.h"
#include "foundation/globals.h"
#include "foundation/localsocketmsg.h"
#include "foundation/logcollection.h"
#include "foundation/logrecorder.h"
#include "foundation/nonblocklocalclient.h"
#include "foundation/simplefilelog.h"
#include "foundation/systeminfomanager.h"
#include "foundation/uploadpara.h"
#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "model/user.h"
#include "platform/os/processes.h"
#include "platform/os/spawnattributes.h"
#include "report/reportmanager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimerEvent>

#include <cerrno>
#include <csignal>
#include <future>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The reporter a client starts runs the program file beside the client: only
// a process of this account running that very file is this client's to end.
// Another client's reporter (another installation, another run folder), or
// any other program that bears the name, is left alone: ending it would lose
// that client's reports.
void endReporterRunning(const QString &programPath)
{
    const QString wanted = QFileInfo(programPath).canonicalFilePath();
    if (wanted.isEmpty()) {
        return;
    }
    const QString name = QFileInfo(wanted).fileName();
    const uint user = platform::os::currentUserId();
    for (const platform::os::ProcessEntry &process : platform::os::runningProcesses()) {
        if (process.userId != user || process.executableName != name) {
            continue;
        }
        if (process.executablePath == wanted) {
            platform::os::terminateProcess(process.pid);
            return;
        }
    }
}

QString descriptionPrefix(int type)
{
    switch (type) {
    case LogReporterProxy::ClientStart:
        return QStringLiteral("client_start_");
    case LogReporterProxy::LeaveRoom:
        return QStringLiteral("client_leaveroom_");
    case LogReporterProxy::ClientExit:
        return QStringLiteral("client_exit_");
    case LogReporterProxy::ReporterCrash:
        return QStringLiteral("client_reportercrash_");
    case LogReporterProxy::Help:
        return QStringLiteral("client_help_");
    default:
        return QString();
    }
}

// The options the record's log lines and the reporter's command line share,
// in their order, with their values.
QList<QPair<QString, QString>> recordOptions(const UploadPara &para)
{
    return {
        {QStringLiteral("--url"), para.serverUrl},      {QStringLiteral("--mg"), para.guid},
        {QStringLiteral("--mn"), para.masterName},      {QStringLiteral("--mv"), para.version},
        {QStringLiteral("--inst"), para.institutionId}, {QStringLiteral("--user"), para.userId},
        {QStringLiteral("--desc"), para.description},   {QStringLiteral("--mode"), para.uploadMode},
        {QStringLiteral("--noupload"), para.noUpload},  {QStringLiteral("--dir"), para.fileDir},
    };
}

// The reporter's own work (packing and uploading an earlier run's logs, its
// start) yields to the client's: it runs this much nicer.
constexpr int ReporterNiceness = 10;

// Starts the program without waiting for it, at ReporterNiceness above this
// process. posix_spawn starts the child without copying this process's
// memory map first (a fork of the grown client costs a start-up more than a
// hundred milliseconds); it is made on a thread of its own, whose niceness
// (a thread's own on Linux) the child takes over, and which then reaps it, so
// that a reporter that ends before the client leaves no zombie. False when
// it could not be started.
bool startDetachedProgram(const QString &program, const QStringList &arguments, const QString &workingDir)
{
    QList<QByteArray> texts{QFile::encodeName(program)};
    for (const QString &argument : arguments) {
        texts << argument.toLocal8Bit();
    }
    const QByteArray folder = QFile::encodeName(workingDir);
    std::promise<bool> started;
    std::future<bool> result = started.get_future();
    std::thread([texts, folder, started = std::move(started)]() mutable {
        std::vector<char *> argv;
        for (QByteArray &text : texts) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        errno = 0;
        const int niceness = getpriority(PRIO_PROCESS, 0);
        if (errno == 0) {
            setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), niceness + ReporterNiceness);
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
        // The child starts with default signal handling and nothing blocked,
        // whatever this process set up for itself.
        const platform::os::DefaultSignalsSpawnAttributes attributes;
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv.front(), &actions, attributes.get(), argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        started.set_value(spawned == 0);
        if (spawned != 0) {
            return;
        }
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return result.get();
}

} // namespace

LogReporterProxy::LogReporterProxy()
    : m_client(std::make_unique<NonBlockLocalClient>())
    , m_programName(QStringLiteral("Ripcord"))
    , m_serverName(reporterServerName())
{
    connect(m_client.get(), &NonBlockLocalClient::signal_sendresult, this, &LogReporterProxy::slot_OnSendResult,
            Qt::QueuedConnection);
}

LogReporterProxy::~LogReporterProxy()
{
    stopProxy();
}

QString LogReporterProxy::defaultReportServerUrl()
{
    // A reserved name that never resolves: without a configured report server
    // nothing may leave for a host nobody vouched for. Deployments configure
    // "reportServerUrl".
    return QStringLiteral("https://report.lumora.invalid/");
}

bool LogReporterProxy::generateUploadPara(UploadPara &para)
{
    para.serverUrl = HostUrlCenter::instance()->url(QStringLiteral("businessServerUrl"));
    if (para.serverUrl.isEmpty()) {
        qCritical() << "LogReporterProxy::startProxy:apiServerUrl is empty";
        return false;
    }
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    para.version = context ? context->version() : QString();
    para.institutionId = QString::number(context ? context->institutionId() : 0);
    if (user) {
        para.userId = user->id();
    } else {
        qDebug() << "LogReporterProxy::startProxy: curuser in null";
        para.userId = QStringLiteral("0");
    }
    SystemInfoManager *systemInfo = SystemInfoManager::instance();
    para.guid = systemInfo ? systemInfo->guid() : QStringLiteral("undef");
    para.description = context ? context->runtimeInfo()->joinedClassIds() : QStringLiteral("undef");
    if (user && !user->mobile().isEmpty()) {
        para.description += QLatin1Char(',') + user->mobile();
    }
    const auto config = [context](const char *key) {
        return context ? context->configParam(QLatin1String(key)) : QString();
    };
    para.uploadMode = config("uploadLogMode");
    const QString environment = config("evniornment");
    const bool testEnvironment = environment == QLatin1String("develop") || environment == QLatin1String("test");
    para.noUpload = testEnvironment && config("uploadLogOnTest") != QLatin1String("true") ? QStringLiteral("1")
                                                                                          : QStringLiteral("0");
    para.masterName = globalAppName();
    const ClassEntry *currentClass = context ? context->currentClass() : nullptr;
    para.classId = currentClass ? currentClass->courseId() : QString();

    qDebug() << "LogReporterProxy::generateUploadPara:params:";
    QList<QPair<QString, QString>> logged = recordOptions(para);
    logged.append({QStringLiteral("--classid"), para.classId});
    for (const auto &option : qAsConst(logged)) {
        qDebug().noquote() << option.first << option.second;
    }
    return true;
}

QStringList LogReporterProxy::startProxy(int type)
{
    launchHeld();
    UploadPara para;
    bool earlierRun = true;
    const QString infoPath = uploadInfoFilePath(QString(), false);
    if (type == ClientStart) {
        earlierRun = QFile::exists(infoPath);
        if (earlierRun) {
            para.loadFromFile(infoPath);
            if (!para.isValid()) {
                qDebug() << "LogReporterProxy::startProxyToUpload:infofile is exist but param is not valide";
            }
        }
    }
    // Only a valid record of an earlier run is kept as it is, but for its
    // server: that run's address may be gone (a demo server on another port,
    // a line changed since), so the reporter talks to this run's.
    if (para.isValid()) {
        const QString serverUrl = HostUrlCenter::instance()->url(QStringLiteral("businessServerUrl"));
        if (!serverUrl.isEmpty()) {
            para.serverUrl = serverUrl;
        }
    } else if (!generateUploadPara(para)) {
        reportInfo(QStringLiteral("LogReporterProxy::startProxy-generateUploadPara-failed"));
        return {};
    }

    const bool move = type != Help && type != ClassSet;
    QString collectionDir;
    if (earlierRun && para.noUpload != QLatin1String("1")) {
        processLog().flush();
        LogCollectionOptions options;
        options.reportFailure = reportInfo;
        if (!collectLogsForUpload(type, collectionDir, QString(), move, options)) {
            reportInfo(QStringLiteral("LogReporterProxy::startProxy-movelogfiles-failed"));
            return {};
        }
    }

    if (type == ClientStart) {
        SimpleFileLog::instance()->open(infoPath);
    }
    para.fileDir = collectionDir;
    para.cmdType = QStringLiteral("upload");
    if (!earlierRun) {
        para.searchLog = QStringLiteral("1");
    }
    if (!para.description.contains(QLatin1String("client"))) {
        para.description.prepend(descriptionPrefix(type));
    }
    SimpleFileLog::instance()->write(para.toJson());

    const QStringList arguments = argumentList(para);
    if (globalDebugFlag()) {
        qDebug() << "LogReporterProxy::startProxyToUpload:" << arguments;
    }
    processLog().flush();
    return arguments;
}

QStringList LogReporterProxy::argumentList(const UploadPara &para) const
{
    QString reportUrl = HostUrlCenter::instance()->url(QStringLiteral("reportServerUrl"));
    if (reportUrl.isEmpty()) {
        reportUrl = defaultReportServerUrl();
    }
    QStringList arguments;
    for (const auto &option : recordOptions(para)) {
        arguments << option.first << option.second;
    }
    return arguments +
           QStringList{QStringLiteral("--searchlog"), para.searchLog,
                       QStringLiteral("--reporturl"), reportUrl,
                       QStringLiteral("--writelog"),  globalDebugFlag() ? QStringLiteral("1") : QStringLiteral("0")};
}

void LogReporterProxy::holdLaunch(int type)
{
    launchHeld();
    m_heldLaunch = type;
}

void LogReporterProxy::launchHeld()
{
    const int type = std::exchange(m_heldLaunch, NoLaunchHeld);
    if (type != NoLaunchHeld) {
        launchProxy(type);
    }
    if (std::exchange(m_updateHeld, false)) {
        updateReporterInfo();
    }
}

void LogReporterProxy::launchProxy(int type)
{
    const QStringList arguments = startProxy(type);
    const QString folder = utility::applicationDirPath();
    // Its outcome shows in the pings that follow.
    startDetachedProgram(folder + QLatin1Char('/') + m_programName, arguments, folder);
    if (m_pingTimerId == 0) {
        m_pingTimerId = startTimer(m_pingIntervalMs, Qt::CoarseTimer);
    }
}

void LogReporterProxy::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_pingTimerId) {
        QObject::timerEvent(event);
        return;
    }
    if (m_client) {
        m_client->sendDataToServer(m_serverName, CmdPara(QStringLiteral("ping")).toJson());
    }
}

void LogReporterProxy::slot_OnSendResult(const QString &, int code)
{
    m_failedSends = code == 0 ? 0 : m_failedSends + 1;
    if (m_failedSends <= RestartThreshold) {
        return;
    }
    qDebug().noquote() << QStringLiteral("LogReporterProxy::slot_OnSendResult:send failed exced %1 times,restart proxy")
                              .arg(RestartThreshold);
    endReporterRunning(utility::applicationDirPath() + QLatin1Char('/') + m_programName);
    launchProxy(ReporterCrash);
    m_failedSends = 0;
}

void LogReporterProxy::updateReporterInfo()
{
    if (m_heldLaunch != NoLaunchHeld) {
        m_updateHeld = true;
        return;
    }
    if (!m_client) {
        return;
    }
    UploadPara para;
    if (!generateUploadPara(para)) {
        reportInfo(QStringLiteral("LogReporterProxy::startProxy-generateUploadPara-failed"));
        return;
    }
    para.cmdType = QStringLiteral("updateinfo");
    m_client->sendDataToServer(m_serverName, para.toJson());
    para.cmdType = QStringLiteral("upload");
    SimpleFileLog::instance()->write(para.toJson());
}

void LogReporterProxy::slot_onUpdateReportFilePara()
{
    startProxy(ClassSet);
}

void LogReporterProxy::stopProxy()
{
    if (m_client) {
        m_client->stop();
        m_client.reset();
    }
    if (m_pingTimerId != 0) {
        killTimer(m_pingTimerId);
        m_pingTimerId = 0;
    }
}
