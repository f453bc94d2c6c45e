#include "recording/relaybayproxy.h"

#include "model/notificationcenter.h"
#include "platform/os/windowbus.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

namespace {

RelaybayProxy *s_proxy = nullptr;
constexpr int kSendTimeoutMs = 60000;
constexpr int kExitCommand = 2000;
constexpr quint64 kBlackboardAnswer = 2003;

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
    connect(this, &RelaybayProxy::signal_commandSend, this, &RelaybayProxy::sendCommand, Qt::QueuedConnection);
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

void RelaybayProxy::sendCommand(int command, const QByteArray &data)
{
    const quintptr window = platform::os::findWindow(QString(), gatewayWindowTitle());
    if (!window) {
        if (command != kExitCommand) {
            qDebug() << "RelaybayProxy::sendCommand: gateway not running, command dropped:" << command;
        }
        return;
    }
    QByteArray payload = data;
    payload.append('\0');
    qDebug() << "RelaybayProxy::sendCommand current threadid:" << QThread::currentThreadId();
    const platform::os::SendResult result =
        platform::os::sendCopyData(window, quintptr(command), payload, kSendTimeoutMs);
    if (result != platform::os::SendResult::Delivered) {
        qCritical() << "RelaybayProxy::sendCommand:SendMessageTimeout-error:" << int(result) << "command:" << command;
        if (result == platform::os::SendResult::TimedOut) {
            qCritical() << "RelaybayProxy::sendCommand:SendMessageTimeout timeout";
        }
    }
}

void RelaybayProxy::onNativeMessage(const platform::os::NativeMessage &msg)
{
    if (msg.message != platform::os::wm::CopyData || msg.sender != kBlackboardAnswer) {
        return;
    }
    const int end = msg.data.indexOf('\0');
    qDebug().noquote() << "RelaybayProxy::onNativeMessage --retData:"
                       << QString::fromUtf8(end < 0 ? msg.data : msg.data.left(end));
    const bool success = msg.dwData != 0;
    emit signal_BlackboardwritingCommandDone(msg.data, success);
    qDebug().noquote() << "RelaybayProxy::onNativeMessage:" << QString::fromUtf8(msg.data)
                       << " downRes:" << success;
}
