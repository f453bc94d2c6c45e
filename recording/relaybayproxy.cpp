#include "recording/relaybayproxy.h"

#include "foundation/fileutils.h"
#include "foundation/systemhelpers.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "platform/os/windowbus.h"
#include "report/reportcatalogue.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QThread>
#include <QTimer>

namespace {

RelaybayProxy *s_proxy = nullptr;
constexpr int kSendTimeoutMs = 60000;
constexpr int kExitCommand = 2000;
constexpr int kConfigCommand = 3;
constexpr int kRetryMs = 1000;
constexpr quint64 kCommandAnswer = 2001;
constexpr quint64 kNoteAnswer = 2002;
constexpr quint64 kBlackboardAnswer = 2003;
// The gateway program's executable name, for process lookups by name.
const char kGatewayProcessName[] = "Relaybay.exe";
// The client's application key at the gateway (the crash reporter's too).
const char kAppKey[] = "Lm4RipcordUpl0adKey2024";

// A JSON string body: control characters, backslashes, U+2028/U+2029 and
// both quote characters escaped; plain text stays as it is.
QString escaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\u0022");
            break;
        case '\'':
            out += QLatin1String("\\u0027");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029) {
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    return out;
}

quintptr gatewayWindow()
{
    return platform::os::findWindow(QString(), RelaybayProxy::gatewayWindowTitle());
}

// Ends its event loop before it goes, whoever deletes it: the application
// deletes it with its other children after the proxy's last command.
class SenderThread final : public QThread
{
public:
    using QThread::QThread;
    ~SenderThread() override
    {
        quit();
        wait();
    }
};

} // namespace

RelaybayProxy::RelaybayProxy()
{
    // A child of the proxy would move with it onto the thread it owns; the
    // thread is the application's child instead and ends with it.
    m_senderThread = new SenderThread(QCoreApplication::instance());
    m_senderThread->setObjectName(QStringLiteral("RelaybaySender"));
    connect(this, &RelaybayProxy::signal_commandSend, this, qOverload<int, const QByteArray &>(&RelaybayProxy::sendCommand),
            Qt::QueuedConnection);
    connect(NotificationCenter::instance(), &NotificationCenter::signal_nativeMessage, this,
            &RelaybayProxy::onNativeMessage, Qt::DirectConnection);
    moveToThread(m_senderThread);
    m_senderThread->start();
}

void RelaybayProxy::initialize()
{
    if (s_proxy) {
        return;
    }
    s_proxy = new RelaybayProxy();
    qDebug() << "RelaybayProxy::initialize";
}

RelaybayProxy *RelaybayProxy::instance()
{
    return s_proxy;
}

QString RelaybayProxy::gatewayWindowTitle()
{
    return QStringLiteral("RBMainWindow");
}

void RelaybayProxy::asyncSendCommand(int command, const QByteArray &data)
{
    qDebug() << "RelaybayProxy::asyncSendCommand:" << command;
    emit signal_commandSend(command, data);
}

QString RelaybayProxy::buildConfig()
{
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    const QString environment = currentContextConfig("evniornment");
    QString appId = currentContextConfig("relaybayAppId");
    if (appId.isEmpty()) {
        appId = environment == QLatin1String("online") || environment == QLatin1String("preonline")
                    ? QStringLiteral("2003")
                    : QStringLiteral("2002");
    }
    const QString uploadUrl = currentContextConfig("recordscriptuplodurl");
    const QList<QPair<QString, QString>> members{
        {QStringLiteral("serverUrl"), currentContextConfig("businessServerUrl")},
        {QStringLiteral("appKey"), QLatin1String(kAppKey)},
        {QStringLiteral("appId"), appId},
        {QStringLiteral("srcWnd"), QStringLiteral("HuxWindow")},
        {QStringLiteral("AppName"), utility::appName()},
        {QStringLiteral("httpUploadUrl"), uploadUrl},
        {QStringLiteral("httpBucket"), QStringLiteral("1")},
        {QStringLiteral("uid"), user ? user->id() : QString()},
        {QStringLiteral("lid"), entry ? entry->lessonId() : QString()},
        {QStringLiteral("httpupload"), uploadUrl.isEmpty() ? QStringLiteral("0") : QStringLiteral("1")}};
    QStringList parts;
    QStringList logged;
    for (const auto &member : members) {
        const QString value = escaped(member.second);
        parts << QStringLiteral("\"%1\": \"%2\"").arg(member.first, value);
        logged << QStringLiteral("\"%1\": \"%2\"")
                      .arg(member.first, member.first == QLatin1String("appKey") ? QStringLiteral("***") : value);
    }
    qDebug().noquote() << "oss_config:" << QLatin1Char('{') + logged.join(QStringLiteral(", ")) + QLatin1Char('}');
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

void RelaybayProxy::startRelaybay()
{
    qDebug() << "startRelaybay";
    const quintptr window = gatewayWindow();
    if (window) {
        sendCommand(window, kConfigCommand, buildConfig().toUtf8());
        qDebug() << "RelaybayProxy::startRelaybay,already stared,only send config";
        return;
    }
    // A gateway that is still starting has no window yet: starting another
    // would only run it twice.
    if (findProcessIdByName(QLatin1String(kGatewayProcessName)) != 0) {
        qDebug() << "RelaybayProxy::startRelaybay: gateway starting, waiting for its window";
        return;
    }
    qDebug() << "RelaybayProxy::startRelaybay:threadid:" << QThread::currentThreadId();
    QString config = buildConfig();
    config.replace(QLatin1Char('"'), QLatin1Char('\''));
    const QStringList arguments{QStringLiteral("hux"), QStringLiteral("--config=%1").arg(config)};
    const QString program = utility::applicationDirPath() + QStringLiteral("/Relaybay");
    if (QProcess::startDetached(program, arguments, utility::applicationDirPath())) {
        qDebug() << "RelaybayProxy::startRelaybay:success";
        reportStartResult(true, QStringLiteral("success"));
    } else {
        qDebug() << "RelaybayProxy::startRelaybay:failed";
        reportStartResult(false, QStringLiteral("failed"));
    }
}

void RelaybayProxy::sendCommand(int command, const QByteArray &data)
{
    const quintptr window = gatewayWindow();
    if (window) {
        sendCommand(window, command, data);
        return;
    }
    if (command == kExitCommand) {
        return;
    }
    startRelaybay();
    retryLater(command, data);
}

void RelaybayProxy::retryLater(int command, const QByteArray &data)
{
    QTimer::singleShot(kRetryMs, this, [this, command, data] { sendCommand(command, data); });
}

void RelaybayProxy::sendCommand(quintptr window, int command, const QByteArray &data)
{
    if (!window) {
        return;
    }
    QByteArray payload = data;
    payload.append('\0');
    qDebug() << "RelaybayProxy::sendCommand current threadid:" << QThread::currentThreadId();
    const platform::os::SendResult result =
        platform::os::sendCopyData(window, quintptr(command), payload, kSendTimeoutMs);
    qDebug().noquote() << "RelaybayProxy::sendCommand: ret=" << int(result == platform::os::SendResult::Delivered)
                       << ", GetLastError=" << int(result) << "command:" << command
                       << ",data:" << QString::fromUtf8(command == kConfigCommand ? QByteArray("<config>") : data);
    if (result == platform::os::SendResult::WindowGone && !gatewayWindow() && command != kExitCommand) {
        startRelaybay();
        retryLater(command, data);
    }
    if (result != platform::os::SendResult::Delivered) {
        qCritical() << "RelaybayProxy::sendCommand:SendMessageTimeout-error:" << int(result);
        if (result == platform::os::SendResult::TimedOut) {
            qCritical() << "RelaybayProxy::sendCommand:SendMessageTimeout timeout";
        }
    }
}

void RelaybayProxy::onNativeMessage(const platform::os::NativeMessage &msg)
{
    if (msg.message != platform::os::wm::CopyData ||
        (msg.sender != kCommandAnswer && msg.sender != kNoteAnswer && msg.sender != kBlackboardAnswer)) {
        return;
    }
    const QString text = QString::fromUtf8(msg.data);
    if (msg.sender == kCommandAnswer) {
        emit signal_commandDone(int(msg.dwData), msg.data);
        reportReply(int(msg.dwData), text);
        qDebug().noquote() << "RelaybayProxy::onNativeMessage:" << text;
        return;
    }
    const int end = msg.data.indexOf('\0');
    qDebug().noquote() << "RelaybayProxy::onNativeMessage --retData:"
                       << QString::fromUtf8(end < 0 ? msg.data : msg.data.left(end));
    const bool success = msg.dwData != 0;
    if (msg.sender == kNoteAnswer) {
        emit signal_note_commandDone(msg.data, success);
    } else {
        emit signal_BlackboardwritingCommandDone(msg.data, success);
    }
    reportReply(int(msg.dwData), text);
    qDebug().noquote() << "RelaybayProxy::onNativeMessage:" << text << " downRes:" << success;
}

void RelaybayProxy::reportStartResult(bool started, const QString &text)
{
    const bool report = !m_startReported || started != m_lastStarted;
    m_startReported = true;
    m_lastStarted = started;
    if (report) {
        reportKeyTipParams(QStringLiteral("replay"), QStringLiteral("start_record_proxy_result"),
                           QStringLiteral("2009"), started ? 0 : 1, text);
    }
}

void RelaybayProxy::reportReply(int dwData, const QString &text)
{
    reportReplayTip(QStringLiteral("serverRecord:recv:%1-%2").arg(dwData).arg(text));
}
