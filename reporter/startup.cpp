/*
 * Starts the reporter process and decides whether it serves or passes its task on. The command
 * line becomes an upload task; a running server that answers the ping is offered that task, and
 * this process ends once it is taken. Otherwise, unless another process holds the instance lock,
 * it starts its own server, queues the task and runs the upload manager. The log switch set by the
 * parser steers both the message handler and the opening of the log file.
 */
#include "reporter/startup.h"

#include "foundation/clock.h"
#include "foundation/filelogrecorder.h"
#include "foundation/fileutils.h"
#include "foundation/logrecorder.h"
#include "foundation/uploadpara.h"
#include "platform/os/userfolders.h"
#include "reporter/mainwindow.h"
#include "reporter/reportmanager.h"
#include "reporter/uploadmanger.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QFileInfo>
#include <QLockFile>

#include <atomic>
#include <cstdio>

namespace ripcord {

namespace {

// A function-local static exists from its first use, however early a message arrives. It is atomic
// because Qt calls the message handler on whichever thread logs.
std::atomic<bool> &ownLogSwitch()
{
    static std::atomic<bool> on{false};
    return on;
}

// Marks that a reporter process exists, for the life of the process.
const char InstanceLockName[] = "5cf19cbf-8e3d-4909-834e-7fdac98cab07_m.lock";

// Per user, beside the command server's socket: another account's reporter
// must not keep this one from serving. Empty without a private runtime folder.
QString instanceLockPath()
{
    const QString folder = platform::os::userRuntimeFolder();
    if (folder.isEmpty()) {
        return QString();
    }
    return folder + QLatin1Char('/') + QLatin1String(InstanceLockName);
}

// One command-line option: name is what the user types after "--" and also the key under which the
// parser looks up its value.
struct OptionSpec
{
    const char *name;
    const char *valueName;
    const char *help;
};

// Every entry has a value name, so every option needs a value: a bare "--noupload" at the end of
// the line is a parser error. The macro only marks the help texts for translation; the lookup
// happens while the parser is filled and must use the same context, "main".
const OptionSpec Options[] = {
    {"url", "serverurl", QT_TRANSLATE_NOOP("main", "[mast]url for api.")},
    {"mg", "masterguid", QT_TRANSLATE_NOOP("main", "[must]master process's guid")},
    {"mn", "mastername", QT_TRANSLATE_NOOP("main", "[optional]master process's name")},
    {"mv", "masterversion", QT_TRANSLATE_NOOP("main", "[optional]master process's version")},
    {"inst", "instid", QT_TRANSLATE_NOOP("main", "[optional]institution id of user")},
    {"user", "userid", QT_TRANSLATE_NOOP("main", "[optional]id of user")},
    {"desc", "desc", QT_TRANSLATE_NOOP("main", "[optional]description")},
    {"mode", "upload mode", QT_TRANSLATE_NOOP("main", "[optional]upload log mode")},
    {"noupload", "noupload", QT_TRANSLATE_NOOP("main", "[optional]noupload")},
    {"dir", "dir", QT_TRANSLATE_NOOP("main", "[optional]dir")},
    {"searchlog", "searchlog", QT_TRANSLATE_NOOP("main", "[optional]searchlog")},
    {"reporturl", "reporturl", QT_TRANSLATE_NOOP("main", "[optional]reporturl")},
    {"writelog", "writelog", QT_TRANSLATE_NOOP("main", "[optional]writelog")},
};

void openOwnLog()
{
    LogRecorder &log = processLog();
    log.setSettings(LogSettings::reporter());
    log.open(ownLogFileName());
    const QString folder = FileLogRecorder::logFolder(LogSettings::reporter());
    if (!folder.isEmpty()) {
        // The name is appended without a separator, so this relies on logFolder() ending in one.
        utility::makeDir(folder + QStringLiteral("zip"));
    }
}

} // namespace

bool ownLogEnabled()
{
    // Relaxed order is enough, because the switch does not publish any other data.
    return ownLogSwitch().load(std::memory_order_relaxed);
}

void setOwnLogEnabled(bool on)
{
    ownLogSwitch().store(on, std::memory_order_relaxed);
}

// The stamp is exact to one second. A taken name gets the first free number: "_1" before ".log",
// then "_2" and so on. With an empty log folder there is nothing to compare against and the plain
// name is returned.
QString ownLogFileName()
{
    const QString stamp = Clock::current().currentDateTime().toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss"));
    const QString folder = FileLogRecorder::logFolder(LogSettings::reporter());
    QString name = QStringLiteral("ripcord_%1.log").arg(stamp);
    // Opening truncates: a second start within the same second must not wipe
    // the serving reporter's log.
    for (int n = 1; !folder.isEmpty() && QFileInfo::exists(folder + name); ++n) {
        name = QStringLiteral("ripcord_%1_%2.log").arg(stamp).arg(n);
    }
    return name;
}

// Replaces Qt's own message output, so while the switch is off, messages reach neither the log nor
// the standard error. Types for which logLevelName gives no name are dropped.
void messageOutput(QtMsgType type, const QMessageLogContext & /*context*/, const QString &message)
{
    if (!ownLogEnabled()) {
        return;
    }
    const QString level = logLevelName(type);
    if (level.isEmpty()) {
        return;
    }
    LogRecorder &log = processLog();
    log.write(level, message);
    // Flushed after each message, so that the last lines before a sudden end are not left waiting
    // for later ones.
    log.flush();
}

bool parseCommandLine(QCoreApplication &app, UploadPara &record)
{
    return parseCommandLine(app.arguments(), record);
}

// Takes the list as QCoreApplication::arguments() gives it, with the program's name first; the
// parser skips that entry.
bool parseCommandLine(const QStringList &arguments, UploadPara &record)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("the program is used to send master process's crash dump file to server for analysis later"));
    parser.addHelpOption();
    parser.addVersionOption();
    for (const OptionSpec &spec : Options) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(spec.name),
                                            QCoreApplication::translate("main", spec.help),
                                            QString::fromLatin1(spec.valueName)));
    }
    // For --help, --version and unknown options this call ends the process itself, so the code
    // below sees well-formed command lines only.
    parser.process(arguments);

    // Writes a field only when its option was given, so the record's defaults survive. An option
    // given with an empty value does overwrite the field, and of a repeated option the last value
    // counts.
    const auto assign = [&parser](const char *name, QString &field) {
        const QString option = QString::fromLatin1(name);
        if (parser.isSet(option)) {
            field = parser.value(option);
        }
    };
    assign("url", record.serverUrl);
    assign("mg", record.guid);
    assign("mn", record.masterName);
    assign("mv", record.version);
    assign("inst", record.institutionId);
    assign("user", record.userId);
    assign("desc", record.description);
    assign("mode", record.uploadMode);
    assign("noupload", record.noUpload);
    assign("dir", record.fileDir);
    assign("searchlog", record.searchLog);
    record.cmdType = QStringLiteral("upload");

    // An option that was not given yields an empty value, which leaves the manager at its current
    // address.
    const QString reportUrl = parser.value(QStringLiteral("reporturl"));
    if (!reportUrl.isEmpty()) {
        ReportManager::instance()->setServerUrl(reportUrl);
    }
    // Exactly "1" turns the log on; "0", "true" or an empty value leave the switch as it is.
    if (parser.value(QStringLiteral("writelog")) == QLatin1String("1")) {
        setOwnLogEnabled(true);
    }

    qDebug().noquote() << QStringLiteral("params:filetype:%1,serverUrl:%2,guid:%3,userid:%4,desc:%5,fileDir:%6,"
                                         "searchlog:%7")
                              .arg(record.fileType, record.serverUrl, record.guid, record.userId, record.description,
                                   record.fileDir, record.searchLog);
    // The server address and the guid are the two values a task cannot do without; the other
    // options may be missing.
    if (record.serverUrl.isEmpty() || record.guid.isEmpty()) {
        const QString text =
            QLatin1String("param is null:") + QStringLiteral("filetype:%1,serverUrl:%2,guid:%3,fileDir:%4")
                                                  .arg(record.fileType, record.serverUrl, record.guid, record.fileDir);
        qDebug().noquote() << text;
        // The own log is not open yet: whoever started the program learns why
        // it ended from the standard error, as with the parser's own errors.
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(text));
        return false;
    }
    return true;
}

// The order of the steps matters: the message handler is in place before parsing logs anything,
// the log opens once the parser has set the switch, and the lock is tried before the running
// server is asked. The result is -1 for an unusable command line and 0 when another reporter is
// left to do the work.
int runReporter(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationVersion(QStringLiteral(LUMORA_VERSION_TEXT));
    // Created after the QApplication, which Qt requires to exist before any widget.
    MainWindow window; // never shown
    qInstallMessageHandler(messageOutput);

    UploadPara record(UploadPara::Form::Reporter);
    if (!parseCommandLine(app, record)) {
        return -1;
    }
    if (ownLogEnabled()) {
        openOwnLog();
    }

    // Without a private runtime folder there is neither lock nor server: this
    // start then uploads once and ends.
    const QString lockPath = instanceLockPath();
    // A local of this function, so the lock is held until runReporter returns, past the stop of
    // the server. With an empty path it is constructed but not tried.
    QLockFile instanceLock(lockPath);
    instanceLock.setStaleLockTime(0); // stale only when its process is gone
    const bool otherInstance = !lockPath.isEmpty() && !instanceLock.tryLock(0);
    if (otherInstance) {
        qDebug() << "other instance is running";
    }

    UploadManger *manager = UploadManger::instance();
    // Both steps have to succeed: a server that answers the ping but does not take the task leaves
    // this process to go on to the lock's result.
    if (manager->pingRunningServer() && manager->sendReportFileParaToServer(&record)) {
        qDebug() << "server is running, about to exit...";
        processLog().close();
        return 0;
    }
    // The lock's holder did not take the task, yet a second queue beside it could work on the same
    // dumps, so this process ends as well.
    if (otherInstance) {
        qDebug() << "other instance is running, about to exit...";
        processLog().close();
        return 0;
    }

    manager->startServer();
    manager->addToUploadFileToQueue(record);
    // The manager may be exiting by the time this returns. Qt forgets a quit requested before
    // exec() has started, so entering the event loop then would keep the process alive;
    // isExiting() is asked first for that reason.
    manager->run();
    // A server that could not listen leaves nothing to serve: the first run
    // already ended the reporter.
    const int result = manager->isExiting() ? 0 : app.exec();
    // Stopped before the log closes, so that messages logged while stopping can still be written.
    manager->stopServer();
    if (ownLogEnabled()) {
        processLog().close();
    }
    return result;
}

} // namespace ripcord
