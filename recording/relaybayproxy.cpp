/*
 * Carries numbered commands to the gateway's window and turns its answers into signals. A command
 * from asyncSendCommand() is queued onto the sender thread, where sendCommand() delivers it or,
 * without a window, puts it on m_pending; queueCommand() then starts the gateway and the retry
 * timer, and retryPending() delivers or drops what waits. The waiting list, the timer and the
 * start bookkeeping belong to the sender thread and have no lock. Answers take another path:
 * onNativeMessage() runs on the thread that emits them and uses none of that state. initialize()
 * has to run before instance() gives anything but null.
 */
#include "recording/relaybayproxy.h"

#include "foundation/clock.h"
#include "foundation/fileutils.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "platform/os/windowbus.h"
#include "recording/recorders/clocktimer.h"
#include "report/reportcatalogue.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <utility>

namespace {

RelaybayProxy *s_proxy = nullptr;
constexpr int kSendTimeoutMs = 60000;
constexpr int kExitCommand = 2000;
constexpr int kConfigCommand = 3;
constexpr int kRetryMs = 1000;
// A command waits a minute for the gateway's window, then is dropped.
constexpr int kMaxTries = 60;
// A gateway that ended before its window showed is started again after 2 s,
// then 4 s, 8 s and so on, at most every minute, until a window shows.
constexpr qint64 kMaxStartBackOffMs = 60000;
// The sender values that tell the three kinds of answer apart in onNativeMessage().
constexpr quint64 kCommandAnswer = 2001;
constexpr quint64 kNoteAnswer = 2002;
constexpr quint64 kBlackboardAnswer = 2003;
// The client's application key at the gateway (the crash reporter's too).
const char kAppKey[] = "Lm3QbfbnxhHjw0azLpg9885";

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
        // quit() ends the event loop once the slot in progress has returned, and wait() holds the
        // deletion until then; destroying a QThread that still runs aborts the program.
        quit();
        wait();
    }
};

} // namespace

RelaybayProxy::RelaybayProxy()
    : m_retryTimer(new ClockTimer(this))
{
    // A child of the proxy would move with it onto the thread it owns; the
    // thread is the application's child instead and ends with it.
    m_senderThread = new SenderThread(QCoreApplication::instance());
    m_senderThread->setObjectName(QStringLiteral("RelaybaySender"));
    // Queued by force, so the emitter returns at once even on the sender thread itself, and
    // commands run in the order they were posted.
    connect(this, &RelaybayProxy::signal_commandSend, this,
            qOverload<int, const QByteArray &>(&RelaybayProxy::sendCommand), Qt::QueuedConnection);
    // Direct, because the proxy lives on the sender thread: an automatic connection would queue
    // each answer behind a command that may block there for a minute.
    connect(NotificationCenter::instance(), &NotificationCenter::signal_nativeMessage, this,
            &RelaybayProxy::onNativeMessage, Qt::DirectConnection);
    connect(m_retryTimer, &ClockTimer::timeout, this, &RelaybayProxy::retryPending);
    // Works only because the proxy has no parent. The thread starts last, when the members and
    // connections it relies on are in place.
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
    // Without a context, a user or a class the uid and lid members stay in the text with empty
    // values.
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    const QString environment = currentContextConfig("evniornment");
    QString appId = currentContextConfig("relaybayAppId");
    // A configured id wins. Otherwise online and preonline give 2003, and any other environment,
    // an empty one included, gives 2002.
    if (appId.isEmpty()) {
        appId = environment == QLatin1String("online") || environment == QLatin1String("preonline")
                    ? QStringLiteral("2003")
                    : QStringLiteral("2002");
    }
    const QString uploadUrl = currentContextConfig("recordscriptuplodurl");
    // httpupload follows the upload URL: "0" while it is empty, "1" otherwise.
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
    // The same members for the log, with the appKey value masked.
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

// Takes the first case that fits: a window is there and gets the configuration; the own gateway
// still runs and is waited for; the back-off is not over; or the program is launched. An early
// return loses no command, since retryPending() calls again every second while commands wait.
void RelaybayProxy::startRelaybay()
{
    qDebug() << "startRelaybay";
    const quintptr window = gatewayWindow();
    if (window) {
        gatewayWindowFound();
        deliver(window, kConfigCommand, buildConfig().toUtf8());
        qDebug() << "RelaybayProxy::startRelaybay,already stared,only send config";
        return;
    }
    // The gateway this proxy started has no window yet: starting another
    // would only run it twice. A gateway of the same name that this proxy did
    // not start (another client's) is not ours to wait for.
    if (m_gateway.isRunning()) {
        qDebug() << "RelaybayProxy::startRelaybay: gateway starting, waiting for its window";
        return;
    }
    // A gateway that was started, no longer runs and never showed a window counts as a failed
    // start. One whose window was seen leaves no back-off behind and is started again at once.
    if (m_gateway.pid() != 0 && !m_gatewayWindowSeen) {
        gatewayEndedAtStart();
    }
    m_gateway.forget();
    if (Clock::nowMs() < m_nextStartMs) {
        return;
    }
    qDebug() << "RelaybayProxy::startRelaybay:threadid:" << QThread::currentThreadId();
    QString config = buildConfig();
    // Swaps just the quotes of the JSON itself, because escaped() left none inside the values.
    config.replace(QLatin1Char('"'), QLatin1Char('\''));
    const QStringList arguments{QStringLiteral("hux"), QStringLiteral("--config=%1").arg(config)};
    const QString program = utility::applicationDirPath() + QStringLiteral("/Relaybay");
    // The flag speaks of the gateway launched next, so what was seen of the previous one must not
    // carry over.
    m_gatewayWindowSeen = false;
    if (m_gateway.start(program, arguments, utility::applicationDirPath())) {
        qDebug() << "RelaybayProxy::startRelaybay:success";
        reportStartResult(true, QStringLiteral("success"));
    } else {
        qDebug() << "RelaybayProxy::startRelaybay:failed";
        reportStartResult(false, QStringLiteral("failed"));
    }
}

void RelaybayProxy::gatewayWindowFound()
{
    m_gatewayWindowSeen = true;
    m_failedStarts = 0;
    m_nextStartMs = 0;
}

void RelaybayProxy::gatewayEndedAtStart()
{
    ++m_failedStarts;
    // The first failure gives 1000 << 1 = 2000 ms, the second 4000, the fifth 32000; the sixth
    // would give 64000 and is held at 60000. The shift stops at 16 so that a long run of failures
    // cannot overflow the value.
    m_nextStartMs = Clock::nowMs() + qMin<qint64>(qint64(kRetryMs) << qMin(m_failedStarts, 16), kMaxStartBackOffMs);
    if (m_failedStarts > 1) {
        return;
    }
    // Once for a run of such starts: the starts that follow are no news.
    qCritical() << "RelaybayProxy::startRelaybay: the gateway ended before its window showed, starting it again "
                   "less often";
    reportKeyTipParams(QStringLiteral("replay"), QStringLiteral("start_record_proxy_result"), QStringLiteral("2009"), 1,
                       QStringLiteral("ended before its window showed"));
}

void RelaybayProxy::sendCommand(int command, const QByteArray &data)
{
    const quintptr window = gatewayWindow();
    if (command == kExitCommand) {
        // Sent on the GUI thread at exit: it touches none of the sender
        // thread's state, and a missing gateway is not started for it.
        sendCommand(window, command, data);
        return;
    }
    if (QThread::currentThread() != thread()) {
        // The waiting commands belong to the sender thread.
        emit signal_commandSend(command, data);
        return;
    }
    if (window) {
        // Older commands go first, so the new one cannot overtake those that waited.
        deliverPending(window);
        sendCommand(window, command, data);
        return;
    }
    queueCommand(command, data);
}

void RelaybayProxy::queueCommand(int command, const QByteArray &data, int tries)
{
    m_pending.append({command, data, tries});
    startRelaybay();
    // A running timer keeps its beat; restarting it for each new command would push the retry of
    // the older ones back.
    if (!m_retryTimer->isActive()) {
        m_retryTimer->start(kRetryMs);
    }
}

void RelaybayProxy::retryPending()
{
    const quintptr window = gatewayWindow();
    if (window) {
        deliverPending(window);
        return;
    }
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // Each command counts its own tries. One queued with 0 stays through 59 rounds without a
        // window and is dropped in the 60th, while later ones go on waiting.
        if (++it->tries < kMaxTries) {
            ++it;
            continue;
        }
        qCritical().noquote() << QStringLiteral("RelaybayProxy::sendCommand: no gateway window after %1 tries, "
                                                "command %2 dropped")
                                     .arg(kMaxTries)
                                     .arg(it->command);
        it = m_pending.erase(it);
    }
    if (m_pending.isEmpty()) {
        return;
    }
    startRelaybay();
    // Armed for another round only while commands still wait.
    m_retryTimer->start(kRetryMs);
}

void RelaybayProxy::deliverPending(quintptr window)
{
    gatewayWindowFound();
    if (m_pending.isEmpty()) {
        return;
    }
    // Stopped before the loop, so that a command put back by queueCommand() finds the timer idle
    // and starts a full interval.
    m_retryTimer->stop();
    // The list is emptied before anything is sent: queueCommand() appends to m_pending during the
    // loop, which would otherwise change the list being walked. If the window goes at the second
    // of three commands, the second and third return in their old order.
    const QList<PendingCommand> pending = std::exchange(m_pending, {});
    for (const PendingCommand &waiting : pending) {
        // A window gone again puts the command back with the tries it had.
        if (deliver(window, waiting.command, waiting.data) == platform::os::SendResult::WindowGone &&
            !gatewayWindow()) {
            // The failed delivery counts as one more try. A timeout does not lead here: deliver()
            // has logged it and the command is finished.
            queueCommand(waiting.command, waiting.data, waiting.tries + 1);
        }
    }
}

void RelaybayProxy::sendCommand(quintptr window, int command, const QByteArray &data)
{
    if (!window) {
        return;
    }
    // A window that closed during the send brings the command back to the overload without a
    // window, which queues it on the sender thread. The exit command is left out, so that a
    // gateway already gone is not started again just to be ended.
    if (deliver(window, command, data) == platform::os::SendResult::WindowGone && !gatewayWindow() &&
        command != kExitCommand) {
        sendCommand(command, data);
    }
}

platform::os::SendResult RelaybayProxy::deliver(quintptr window, int command, const QByteArray &data)
{
    if (!window) {
        return platform::os::SendResult::WindowGone;
    }
    QByteArray payload = data;
    // Added to a copy: the caller's bytes stay as they were, and a command that is sent again does
    // not gain a second zero.
    payload.append('\0');
    qDebug() << "RelaybayProxy::sendCommand current threadid:" << QThread::currentThreadId();
    const platform::os::SendResult result =
        platform::os::sendCopyData(window, quintptr(command), payload, kSendTimeoutMs);
    // The configuration appears here only as <config>; buildConfig() logs its masked form.
    qDebug().noquote() << "RelaybayProxy::sendCommand: ret=" << int(result == platform::os::SendResult::Delivered)
                       << ", GetLastError=" << int(result) << "command:" << command
                       << ",data:" << QString::fromUtf8(command == kConfigCommand ? QByteArray("<config>") : data);
    if (result != platform::os::SendResult::Delivered) {
        qCritical() << "RelaybayProxy::sendCommand:SendMessageTimeout-error:" << int(result);
        if (result == platform::os::SendResult::TimedOut) {
            qCritical() << "RelaybayProxy::sendCommand:SendMessageTimeout timeout";
        }
    }
    return result;
}

void RelaybayProxy::onNativeMessage(const platform::os::NativeMessage &msg)
{
    if (msg.message != platform::os::wm::CopyData ||
        (msg.sender != kCommandAnswer && msg.sender != kNoteAnswer && msg.sender != kBlackboardAnswer)) {
        return;
    }
    const QString text = QString::fromUtf8(msg.data);
    if (msg.sender == kCommandAnswer) {
        // In this kind of answer dwData is the number of the command answered; in the other two it
        // is the success flag, where any value but 0 means success.
        emit signal_commandDone(int(msg.dwData), msg.data);
        reportReply(int(msg.dwData), text);
        qDebug().noquote() << "RelaybayProxy::onNativeMessage:" << text;
        return;
    }
    // Cut at the first zero byte for the log only, or taken whole when there is none (-1). The
    // signals below carry the bytes uncut.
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
    // For the results success, success, failed, the first and the third are reported.
    const bool report = !m_startReported || started != m_lastStarted;
    m_startReported = true;
    m_lastStarted = started;
    if (report) {
        reportKeyTipParams(QStringLiteral("replay"), QStringLiteral("start_record_proxy_result"),
                           QStringLiteral("2009"), started ? 0 : 1, text);
    }
}

// Static and without members, since it runs on the thread that delivered the answer and not on the
// sender thread.
void RelaybayProxy::reportReply(int dwData, const QString &text)
{
    reportReplayTip(QStringLiteral("serverRecord:recv:%1-%2").arg(dwData).arg(text));
}
