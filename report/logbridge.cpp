#include "report/logbridge.h"

#include "foundation/globals.h"
#include "foundation/logrecorder.h"
#include "foundation/secretmask.h"
#include "foundation/textutils.h"
#include "report/reportcatalogue.h"

#include <QCoreApplication>

LogBridge::LogBridge()
{
    // The records are written on the GUI thread, even when a worker's record
    // happens to create the bridge.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && thread() != app->thread()) {
        moveToThread(app->thread());
    }
}

LogBridge::~LogBridge() = default;

void LogBridge::start()
{
    if (m_started.load(std::memory_order_acquire)) {
        return;
    }
    m_started.store(true, std::memory_order_release);
    connect(this, &LogBridge::signal_logmsg, this, &LogBridge::slot_onLogmsg, Qt::QueuedConnection);
}

void LogBridge::stop()
{
    m_started.store(false, std::memory_order_release);
    disconnect(this, &LogBridge::signal_logmsg, this, &LogBridge::slot_onLogmsg);
}

void LogBridge::onMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (!m_started.load(std::memory_order_acquire)) {
        return;
    }
    // Logging from inside the log writer would feed on itself; only looked
    // for while the debug flag is set.
    if (globalDebugFlag() && context.file) {
        const QString file = QString::fromUtf8(context.file);
        static const char *const recordModules[] = {"filelogrecorder", "filewriter", "logrecorder"};
        for (const char *module : recordModules) {
            if (file.contains(QLatin1String(module))) {
                scheduleErrorTip(QStringLiteral("can-not-use-qdebug-in-record-module"));
                return;
            }
        }
    }
    // The log files and the error tips leave the machine: no secret's value
    // goes further than this point, and no answer or page text fills them.
    emit signal_logmsg(static_cast<int>(type), utility::maskSecrets(utility::cutForLog(msg)));
}

QString LogBridge::levelName(int type)
{
    // INFO lines are kept only while the debug flag is set.
    if (type == QtInfoMsg && !globalDebugFlag()) {
        return QString();
    }
    return logLevelName(static_cast<QtMsgType>(type));
}

void LogBridge::slot_onLogmsg(int type, const QString &msg)
{
    const QString tag = levelName(type);
    if (tag.isEmpty()) {
        return;
    }
    if (type == QtCriticalMsg) {
        scheduleErrorTip(msg);
    }
    processLog().write(tag, msg);
}

void LogBridge::scheduleErrorTip(const QString &text)
{
    // Queued to the bridge's own thread: never sent from inside a logging call.
    QMetaObject::invokeMethod(
        this, [text]() { reportErrorTip(QStringLiteral("common"), QStringLiteral("1"), text, QString()); },
        Qt::QueuedConnection);
}

void logBridgeMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (LogBridge *bridge = LogBridge::instance()) {
        bridge->onMessage(type, context, msg);
    }
}
