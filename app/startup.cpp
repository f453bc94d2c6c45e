#include "app/appentry.h"

#include "app/appcontexthost.h"
#include "app/backgroundwindow.h"
#include "app/commandline.h"
#include "app/mainwindow.h"
#include "app/singleapplication.h"
#include "app/startupsplash.h"
#include "app/taskbarfilter.h"
#include "app/windowstack.h"
#include "app/zdnssaviour.h"
#include "devices/remotedevicechecksession.h"
#include "foundation/cpurate.h"
#include "foundation/fileutils.h"
#include "foundation/globals.h"
#include "foundation/logrecorder.h"
#include "foundation/systemhelpers.h"
#include "model/clientcontext.h"
#include "platform/os/processes.h"
#include "platform/os/sessionbus.h"
#include "platform/os/soundoutput.h"
#include "platform/os/windowbus.h"
#include "preview/videolayerwindow.h"
#include "recording/recorders/recordadapter.h"
#include "recording/relaybayproxy.h"
#include "report/logbridge.h"
#include "report/logreporterproxy.h"
#include "report/reportcatalogue.h"
#include "store/serializationcenter.h"
#include "stream/streamcontextmanager.h"
#include "widgets/pictures/picturequeue.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTextCodec>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

const char kUpdaterLockKey[] = "ovupdate.exe-A4E7CF18-EE32-4141-99EF-475C8C39EDE2";
const char kInstanceLockSuffix[] = "-A4E7CF18-EE32-4141-99EF-475C8C39EDE1";
const char kVideoLayerTitle[] = "HuxWindow";
const char kGlIntegrationVariable[] = "QT_XCB_GL_INTEGRATION";
const char kStartingLockSuffix[] = "-starting";
// A start still without windows after this long shows the loading state.
constexpr int kSplashDelayMs = 500;
// The reporter's start (with the packing of an earlier run's logs) waits for
// the start page's load at most this long.
constexpr int kHeldReporterLaunchBoundMs = 5000;

// A process of this same program file, run by this same user, other than the
// calling one; ended when found. False when none was found or it survived.
bool killOtherInstance()
{
    const QString ownPath = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const int ownPid = platform::os::currentProcessId();
    const uint ownUser = platform::os::currentUserId();
    const QList<platform::os::ProcessEntry> processes = platform::os::runningProcesses();
    for (const platform::os::ProcessEntry &process : processes) {
        if (process.pid == ownPid || process.userId != ownUser) {
            continue;
        }
        if (!process.executablePath.isEmpty() && process.executablePath == ownPath) {
            qDebug() << "main: ending the unresponsive instance" << process.pid;
            return platform::os::terminateProcess(process.pid);
        }
    }
    return false;
}

// A start that handed its command line to the running client ends at once,
// with no window and no log of its own (the running client logs what it got):
// the terminal that started it is told why, as the debugger channel would be.
void reportHandOver(const QString &serverName)
{
    const QByteArray line =
        QStringLiteral("main: a client of this user runs already (its single-instance socket %1); "
                       "this start handed its command line to it and ends. One client runs per user "
                       "and runtime folder.\n")
            .arg(serverName)
            .toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// What the web views and the dump writer leave behind, where they really
// keep it: the web cache (whose entries may carry a token in their addresses)
// in the cache folder, own dumps and the icon database in the data folder.
void clearCaches()
{
    const QString cache = utility::cacheLocation();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    const QStringList folders{cache + QStringLiteral("/data8"), cache + QStringLiteral("/prepared"),
                              data + QStringLiteral("/sub"), data + QStringLiteral("/dump")};
    for (const QString &folder : folders) {
        if (QFileInfo::exists(folder)) {
            utility::removeDirectory(folder);
        }
    }
    const QString icons = data + QStringLiteral("/WebpageIcons.db");
    if (QFileInfo::exists(icons)) {
        utility::removeFile(icons);
    }
}

// The updater holds its lock while it runs; probing takes and drops it at once.
bool probeUpdaterLock()
{
    QLockFile probe(platform::os::namedLockPath(QLatin1String(kUpdaterLockKey)));
    probe.setStaleLockTime(0);
    if (!probe.tryLock(0)) {
        return false;
    }
    probe.unlock();
    return true;
}

} // namespace

int runClient(int argc, char **argv)
{
    // The client draws every window, web pages included, in software: the
    // display's OpenGL stack (a software renderer on most of these machines,
    // with its compiler library) would only cost the start a few hundred
    // milliseconds and tens of megabytes. Whoever sets the variable decides.
    // It is read when the first window is made and dropped once the windows
    // are up, so that programs started later (a browser) keep their own.
    const bool withoutOpenGl = !qEnvironmentVariableIsSet(kGlIntegrationVariable);
    if (withoutOpenGl) {
        qputenv(kGlIntegrationVariable, "none");
    }
    QTextCodec::setCodecForLocale(QTextCodec::codecForLocale());
    qInstallMessageHandler(messageHandler);
    createApplication(argc, argv);
    // Neither the accessibility bridge nor the web pages' notification icon
    // has anything to do without a session bus; where none runs, none is
    // started for them (see settleMissingSessionBus).
    platform::os::settleMissingSessionBus();
    gAppName = utility::appName();
    setGlobalAppName(gAppName);

    // Held from here until the windows are up: an instance still starting
    // (waiting on its servers, with no video layer window yet) is alive, not
    // stale, and a second start hands over to it instead of ending it.
    auto startingLock =
        std::make_unique<QLockFile>(platform::os::namedLockPath(gAppName + QLatin1String(kStartingLockSuffix)));
    startingLock->setStaleLockTime(0);
    const bool otherIsStarting = !startingLock->tryLock(0);
    SingleApplication::instance()->start(argc, argv);
    if (SingleApplication::instance()->isRunning()) {
        if (otherIsStarting || platform::os::findWindow(QString(), QLatin1String(kVideoLayerTitle))) {
            reportHandOver(SingleApplication::instance()->serverName());
            return 0;
        }
        killOtherInstance();
    }

    openProcessLog();
    // Log records reach the file through the event loop; a start that ends
    // before the loop ran still writes what it logged, its failure included.
    struct ProcessLogCloser
    {
        ~ProcessLogCloser()
        {
            QCoreApplication::sendPostedEvents(LogBridge::instance(), QEvent::MetaCall);
            processLog().close();
        }
    } processLogCloser;
    qDebug() << "main: threadId=" << QThread::currentThreadId();
    platform::os::chooseSoundOutput("main");
    clearCaches();
    qDebug() << "main: serialization center:" << serializationCenter::instance()->initialize();
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    gExitListener = new AppExitListener();
    QObject::connect(gApplication, SIGNAL(aboutToQuit()), gExitListener, SLOT(onAppExit()));
    gAppFilePath = QCoreApplication::applicationFilePath();
    qDebug().noquote() << "main: client version=" + getFileVersion(gAppFilePath);

    const bool fiddler = hasArgumentEndingWith(argc, argv, "fiddler");
    if (fiddler) {
        if (findProcessIdByName(QStringLiteral("Fiddler.exe")) == 0) {
            qDebug() << "Main: fiddler has not started, cannot run Orvanta with fiddler proxy";
            return 1;
        }
        qDebug() << "main: setup fiddler proxy";
        setupFiddlerProxy();
    }
    installCrashHandler();

    if (!probeUpdaterLock()) {
        qDebug() << "main: failed to create ovupdate shared memory ";
        return 1;
    }
    auto instanceLock =
        std::make_unique<QLockFile>(platform::os::namedLockPath(gAppName + QLatin1String(kInstanceLockSuffix)));
    instanceLock->setStaleLockTime(0);
    if (!instanceLock->tryLock(0)) {
        qDebug() << "main: failed to create shared memory ";
        return 1;
    }
    if (!enableDebugPrivilege()) {
        qDebug() << "main: Enable privilege failed";
    }
    StartupSplash splash;
    splash.showAfter(kSplashDelayMs);
    if (!initializeClientContext()) {
        qCritical() << "main: initialize failed";
        return 1;
    }
    if (!loadUISettings(gApplication)) {
        qCritical() << "main: loadUISettings failed";
        return 1;
    }
    zDnsSaviour::instance()->check();
    logClientInfo();
    // Packing an earlier run's logs (a look at every process's open files
    // among it) waits until the start page's request is on its way; a start
    // that ends before launches it on its way out.
    LogReporterProxy::instance()->holdLaunch(LogReporterProxy::ClientStart);
    struct HeldReporterLaunch
    {
        ~HeldReporterLaunch() { LogReporterProxy::instance()->launchHeld(); }
    } heldReporterLaunch;
    QObject::connect(ClientContext::instance(), SIGNAL(signal_currentClassSet()), LogReporterProxy::instance(),
                     SLOT(slot_onUpdateReportFilePara()));

    ClientContext *context = ClientContext::instance();
    if (fiddler) {
        context->setConfigParam(QStringLiteral("startMode"), QStringLiteral("isolated"));
    } else {
        const bool parsed = parseCommandLine(gApplication);
        scrubSecretArguments(argc, argv);
        if (!parsed) {
            qCritical() << "main: parseCommandLine failed";
            return 1;
        }
    }
    gApplication->setStyleSheet(utility::readTextFile(QStringLiteral(":/qss/scripts/main.qss")) + QStringLiteral(" ") +
                                utility::readTextFile(QStringLiteral(":/qss/scripts/new_ui.qss")));
    const QString startMode = context->configParam(QStringLiteral("startMode"));
    if (startMode != QLatin1String("isolated") && startMode != QLatin1String("web")) {
        if (!context->isReadyForClass()) {
            // The class-entry dialog comes up instead.
            splash.dismiss();
        }
        if (!enterClassRoom(gApplication)) {
            qDebug() << "main: enterClassRoom failed";
            return 1;
        }
    }
    StreamContextManager::instance()->initializeStreamContext();
    RemoteDeviceCheckSession::initialize();

    // No spare picture program starts beside the start (the start page's
    // load asks for spares); released with the reporter's launch below. The
    // start page's own pictures start their program as they come.
    PictureQueue::instance().holdSpares();
    struct HeldSpares
    {
        ~HeldSpares() { PictureQueue::instance().releaseSpares(); }
    } heldSpares;

    auto *background = new BackgroundWindow(nullptr);
    auto *videoLayer = new VideoLayerWindow(background);
    auto *mainWindow = new MainWindow(videoLayer);
    WindowStack stack(background, videoLayer, mainWindow);
    TaskbarFilter taskbar(mainWindow);
    gApplication->installEventFilter(&taskbar);
    mainWindow->placeWindows();
    background->show();
    videoLayer->show();
    splash.dismiss();
    mainWindow->showMainWindow();
    // Behind the start page and what its load handler asks for; after a
    // bound when the page does not end its load.
    QObject::connect(mainWindow, &MainWindow::signal_pageLoadEnded, LogReporterProxy::instance(),
                     &LogReporterProxy::launchHeld, Qt::QueuedConnection);
    QTimer::singleShot(kHeldReporterLaunchBoundMs, LogReporterProxy::instance(), &LogReporterProxy::launchHeld);
    QObject::connect(mainWindow, &MainWindow::signal_pageLoadEnded, &PictureQueue::instance(),
                     &PictureQueue::releaseSpares, Qt::QueuedConnection);
    QTimer::singleShot(kHeldReporterLaunchBoundMs, &PictureQueue::instance(), &PictureQueue::releaseSpares);
    startingLock.reset();
    if (withoutOpenGl) {
        qunsetenv(kGlIntegrationVariable);
    }
    if (MainWindow::instance()) {
        SingleApplication::instance()->setMainWidget(background);
        // The main widget is the background window; a second start brings it
        // forward, and the video layer and the main window go back above it.
        QObject::connect(SingleApplication::instance(), &SingleApplication::signal_broughtForward, &stack,
                         &WindowStack::restack);
        background->activateWindow();
        background->raise();
        // The raise above is the design's; the main window goes back on top.
        stack.restack();
        reportDeviceInfo();
        RelaybayProxy::initialize();
        execApplication();
    }

    SingleApplication::instance()->close();
    CpuRate::instance()->stop();
    delete background;
    if (RelaybayProxy *proxy = RelaybayProxy::instance()) {
        proxy->sendCommand(2000, QByteArray("eixt"));
    }
    uninitializeClientContext();
    destroyApplication();
    // Before a restart: the new client would find this one's recorder and
    // take it for its own, and then see it quit under it.
    RecordAdapter::instance()->uninitialize();
    if (SingleApplication::instance()->isRestartRequested()) {
        // The new process must be able to take the lock at once.
        instanceLock.reset();
        restartClient();
    }
    return 0;
}
