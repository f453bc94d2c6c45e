#include "app/appentry.h"

#include "app/clientcontext.h"
#include "classboard/notificationcenter.h"
#include "foundation/crashcatcher.h"
#include "foundation/fileutils.h"
#include "foundation/globals.h"
#include "foundation/logbridge.h"
#include "foundation/logrecorder.h"
#include "foundation/logreporterproxy.h"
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

#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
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

// A crash without the bug-report tool: one small text dump per crash, named
// after the local time, with the signal and the raw backtrace. Runs on the
// crashing thread inside the signal handler: only async-signal-safe calls.
void writeMiniDump(int signal, siginfo_t *, void *)
{
    char name[1200];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    struct timespec spec;
    clock_gettime(CLOCK_REALTIME, &spec);
    snprintf(name, sizeof(name), "%s/%04d-%02d-%02d_%02d-%02d-%02d_%d.dmp", gDumpDir, local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(spec.tv_nsec / 1000000));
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
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void onTerminate()
{
    writeMiniDump(SIGABRT, nullptr, nullptr);
}

} // namespace

bool ApplicationEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    // The event type first: this filter sees every event of the process, also
    // those of objects of the platform plugin that are not ours to look into.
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

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogBridge::instance()->onMessage(type, context, message);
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
