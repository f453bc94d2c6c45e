#include "app/appentry.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "foundation/crashcatcher.h"
#include "foundation/fileutils.h"
#include "foundation/globals.h"
#include "report/logbridge.h"
#include "foundation/logflusher.h"
#include "foundation/logrecorder.h"
#include "report/logreporterproxy.h"
#include "foundation/simplefilelog.h"
#include "platform/os/crashsignals.h"
#include "report/reportmanager.h"
#include "stream/streamcontextmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QNetworkProxy>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

QApplication *gApplication = nullptr;
ApplicationEventFilter *gEventFilter = nullptr;
bool gExecRunning = false;
QString gAppName;
QString gAppFilePath;
AppExitListener *gExitListener = nullptr;

namespace {

// The folder own crash dumps go to, written once before the handler is set;
// the handler reads it without allocating.
char gDumpDir[1024] = {0};

// Set by the first entry into the dump writer: a crash inside the writer, or
// a second crashing thread, ends the process without a further dump.
std::atomic<bool> gDumpWritten{false};

// The local time's offset from UTC, read when the handler is installed: the
// C library's local time takes a lock that the crashed thread may hold (every
// log line reads the local time).
long gUtcOffsetSeconds = 0;

// The signal a dump is being written for, for the watchdog below.
std::atomic<int> gCrashSignal{0};

// Seconds a dump may take before the process ends without it: a crash inside
// a lock the writer needs must still end the process.
constexpr unsigned DumpWatchdogSeconds = 3;

void endStuckDump(int)
{
    platform::os::endWithSignal(gCrashSignal.load());
}

void armDumpWatchdog(int signal)
{
    gCrashSignal.store(signal);
    struct sigaction action
    {};
    action.sa_handler = endStuckDump;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    sigaction(SIGALRM, &action, nullptr);
    alarm(DumpWatchdogSeconds);
}

struct CivilTime
{
    int year, month, day, hour, minute, second;
};

// Seconds since the epoch to a calendar date and time, without the C
// library's locks (days to civil date after Howard Hinnant's algorithm).
CivilTime civilTime(long long seconds)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const int year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day, int(rest / 3600), int(rest % 3600 / 60), int(rest % 60)};
}

// A crash without the bug-report tool: one small text dump per crash, named
// after the local time, with the signal and the raw backtrace; then the
// process ends by that signal. Runs on the crashing thread inside the signal
// handler: only async-signal-safe calls.
void writeMiniDump(int signal, siginfo_t *, void *)
{
    if (gDumpWritten.exchange(true)) {
        platform::os::endWithSignal(signal);
    }
    armDumpWatchdog(signal);
    // The lines that explain the crash are still in the log's buffer.
    LogFlusher::flushFromSignal();
    char name[1200];
    struct timespec spec;
    clock_gettime(CLOCK_REALTIME, &spec);
    const CivilTime local = civilTime(static_cast<long long>(spec.tv_sec) + gUtcOffsetSeconds);
    snprintf(name, sizeof(name), "%s/%04d-%02d-%02d_%02d-%02d-%02d_%d.dmp", gDumpDir, local.year, local.month,
             local.day, local.hour, local.minute, local.second, int(spec.tv_nsec / 1000000));
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        dprintf(STDERR_FILENO, "Create File %s Failed %d\n", name, errno);
    } else {
        dprintf(fd, "signal %d\n", signal);
        void *frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
        dprintf(STDERR_FILENO, "Create Dump File Success!\n");
    }
    platform::os::endWithSignal(signal);
}

void onTerminate()
{
    writeMiniDump(SIGABRT, nullptr, nullptr);
}

// A request to end keeps the default outcome (the process ends by the
// signal) but puts the log's last lines on disk first. The handler itself
// only writes one byte to a pipe: whatever thread the signal interrupts may
// hold a lock or be inside the allocator, so the flush and the end run on a
// thread of their own that waits on the pipe's other end.
int gTerminationRead = -1;
int gTerminationWrite = -1;
std::atomic<bool> gTerminationRequested{false};

void onTerminationRequest(int signal)
{
    // Asked again: the first request is being served, and its flush waits
    // a bounded time, so the end is near either way.
    if (gTerminationRequested.exchange(true)) {
        return;
    }
    const int savedErrno = errno;
    const char request = char(signal);
    if (::write(gTerminationWrite, &request, 1) != 1) {
        // No thread can hear the request: end here without the flush.
        platform::os::endWithSignal(signal);
    }
    errno = savedErrno;
}

void serveTerminationRequest()
{
    platform::os::ensureAlternateSignalStack();
    char request = 0;
    for (;;) {
        const ssize_t got = ::read(gTerminationRead, &request, 1);
        if (got == 1) {
            break;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return;
    }
    LogFlusher::flushFromSignal();
    platform::os::endWithSignal(int(static_cast<unsigned char>(request)));
}

// The pipe and the thread that serves a request to end; false when either
// could not be had.
bool startTerminationWatch()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    // The handler never blocks on a full pipe: one byte already there is the
    // same request.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    gTerminationRead = fds[0];
    gTerminationWrite = fds[1];
    try {
        std::thread(serveTerminationRequest).detach();
    } catch (const std::system_error &) {
        ::close(fds[0]);
        ::close(fds[1]);
        gTerminationRead = gTerminationWrite = -1;
        return false;
    }
    return true;
}

// A library that loses the display (Xlib's I/O error handler, the xcb
// plugin's broken connection) ends the process with exit() from inside the
// event loop, while the client's windows, whiteboard rooms and threads live:
// the libraries' own destructors would then run under them (the scribble
// engine aborts on rooms still held). Such an end keeps its log and goes no
// further; an exit after the loop returned runs on as usual.
void endExitInsideEventLoop()
{
    if (!gExecRunning) {
        return;
    }
    processLog().write(QStringLiteral("WARNING"),
                       QStringLiteral("main: the program is made to end inside its event loop (display lost?); "
                                      "ending without the libraries' clean-up"));
    processLog().close();
    ::_exit(1);
}

// Qt's X11 plugin warns so just before it ends the process with exit() from
// inside the event loop: its connection to the display broke (the X server
// ended, as it does first when Ctrl-C reaches a run under xvfb-run).
bool isLostDisplayWarning(QtMsgType type, const QString &message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

// A lost display ends the client the way a request to end does: the log's
// lines go to disk (within the flush's bounded wait) and the process ends at
// once, before exit() runs the libraries' destructors under the windows,
// whiteboard rooms and threads that still live (the scribble engine would
// find its room held). The warning itself is written here, the bridge's
// queue being left behind. Only on the GUI thread inside the event loop:
// elsewhere exit() takes its course (endExitInsideEventLoop above still cuts
// it short).
void endForLostDisplay(const QString &warning)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!gExecRunning || !app || QThread::currentThread() != app->thread()) {
        return;
    }
    // A later request to end finds its end under way; one that came first
    // ends the process by its signal, whichever end comes first.
    gTerminationRequested.store(true);
    processLog().write(QStringLiteral("WARNING"), warning);
    processLog().write(QStringLiteral("WARNING"),
                       QStringLiteral("main: the display is lost; the client ends as on a request to end"));
    LogFlusher::flushFromSignal();
    platform::os::endProcessNow(1);
}

} // namespace

bool ApplicationEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the filter sees objects still under construction, whose
    // name must not be read yet.
    if (event->type() == QEvent::KeyPress && watched && watched->objectName() == QLatin1String("MainWindowWindow")) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (keyEvent->modifiers() == Qt::ShiftModifier && !keyEvent->isAutoRepeat()) {
            emit sig_ApplicaionKeyPressed(keyEvent->modifiers(), keyEvent->key());
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        emit NotificationCenter::instance()->signal_appMouseRelease();
    }
    return QObject::eventFilter(watched, event);
}

void AppExitListener::onAppExit()
{
    // Records still queued on their way to the file (the window's close, the
    // exit itself) would be lost with the loop's end: they go out first.
    QCoreApplication::sendPostedEvents(LogBridge::instance(), QEvent::MetaCall);
    LogBridge::instance()->stop();
    ReportManager::instance()->shutdown();
    StreamContextManager::instance()->uninitializeStreamContext();
    processLog().close();
    SimpleFileLog::instance()->close();
    LogReporterProxy::instance()->launchProxy(LogReporterProxy::ClientExit);
    LogReporterProxy::instance()->stopProxy();
}

QApplication *createApplication(int &argc, char **argv)
{
    if (!gApplication) {
        gApplication = new QApplication(argc, argv);
        gEventFilter = new ApplicationEventFilter();
        gApplication->installEventFilter(gEventFilter);
    }
    return gApplication;
}

void execApplication()
{
    if (gExecRunning || !gApplication) {
        return;
    }
    static const bool exitWatched = std::atexit(endExitInsideEventLoop) == 0;
    Q_UNUSED(exitWatched)
    gExecRunning = true;
    QApplication::exec();
    gExecRunning = false;
}

void destroyApplication()
{
    if (gApplication && gEventFilter) {
        gApplication->removeEventFilter(gEventFilter);
    }
    delete gEventFilter;
    gEventFilter = nullptr;
    delete gApplication;
    gApplication = nullptr;
}

// The X server answers a request about a window that went meanwhile (a
// dialog closed while Qt asked where it was) with BadWindow: a race between
// two processes that no user can act on, kept in the log as a debug line
// rather than shown on the terminal as a warning.
bool isGoneWindowError(QtMsgType type, const QString &message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("QXcbConnection: XCB error: 3 (BadWindow)"));
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isLostDisplayWarning(type, message)) {
        endForLostDisplay(message);
    }
    LogBridge::instance()->onMessage(isGoneWindowError(type, message) ? QtDebugMsg : type, context, message);
}

void openProcessLog()
{
    processLog().open(QStringLiteral("ovc_") +
                      QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")) +
                      QStringLiteral(".txt"));
    LogBridge::instance()->start();
}

void logClientInfo()
{
    ClientContext *context = ClientContext::instance();
    processLog().write(QStringLiteral("msg"), QStringLiteral("client version:") + context->version());
    const QString environment = context->configParam(QStringLiteral("evniornment"));
    setGlobalDebugFlag(environment == QLatin1String("develop") || environment == QLatin1String("test") ||
                       context->configParam(QStringLiteral("enableWebDebug")) == QLatin1String("true") ||
                       context->configParam(QStringLiteral("uploadLogOnTest")) == QLatin1String("true"));
}

bool hasArgumentEndingWith(int argc, char **argv, const char *suffix)
{
    if (!suffix || !*suffix || argc < 2) {
        return false;
    }
    const QString tail = QString::fromLocal8Bit(suffix);
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]).endsWith(tail)) {
            return true;
        }
    }
    return false;
}

void setupFiddlerProxy()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 8888));
}

void installCrashHandler()
{
    // Set up once: a second call keeps the first watch.
    static const bool watching = startTerminationWatch();
    if (watching) {
        platform::os::installTerminationHandler(onTerminationRequest);
    }
    const QString tool =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("VedraBugReport"));
    if (QFileInfo::exists(tool)) {
        installCrashCatcher(0, gAppName, QStringLiteral("Skelvane"), true, false);
        return;
    }
    QString dumpDir;
    ensureAppDataSubDir(QStringLiteral("dump"), dumpDir);
    const QByteArray path = QFile::encodeName(dumpDir);
    std::memset(gDumpDir, 0, sizeof(gDumpDir));
    // A folder whose path does not fit gets no own dumps rather than dumps
    // somewhere else.
    if (path.isEmpty() || path.size() >= int(sizeof(gDumpDir))) {
        qDebug() << "main: dump folder unusable, no own dumps";
        return;
    }
    std::memcpy(gDumpDir, path.constData(), size_t(path.size()));
    // The first backtrace() loads the unwinder, which a signal handler must not.
    void *warmUp[1];
    backtrace(warmUp, 1);
    gUtcOffsetSeconds = long(QDateTime::currentDateTime().offsetFromUtc());
    platform::os::installCrashHandlers(writeMiniDump, onTerminate);
}

bool loadUISettings(QApplication *)
{
    const QString language = ClientContext::instance()->language();
    UiResourceManager::instance()->loadUiTables(language);
    loadFonts(language == QLatin1String("en"));
    return true;
}

void loadFonts(bool english)
{
    if (!english) {
        QFont font(QString::fromUtf8("微软雅黑"));
        QApplication::setFont(font);
        return;
    }
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/english/Helvetica Neue.ttf"));
    if (id == -1) {
        qDebug() << "English font init failed";
    } else {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            QApplication::setFont(QFont(families.first()));
        }
    }
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/english/Helvetica Condensed Bold.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/english/HelveticaNeue-Light.otf"));
}

void restartClient()
{
    QProcess::startDetached(gAppFilePath, QStringList());
}
