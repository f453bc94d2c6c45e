/*
 * Carries a device check between an assistant's client and a student's, as small JSON commands
 * sent through the current stream session; the same class serves both ends. The asking end sends a
 * request, waits under a timer and, once an accepting answer arrives, builds a remote controller
 * from the device list in it. The answering end signals the request and, on acceptance, creates
 * its own controller and replies with its devices. Incoming commands are queued and handled later
 * from the event loop, and they are dropped unless start() has been called. Either end can close
 * the check, which tells the peer and drops the controller.
 */
#include "devices/remotedevicechecksession.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "devices/assistantdevicecheckcontroller.h"
#include "devices/devicecheckprotocol.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicecontroller.h"
#include "foundation/jsonreader.h"
#include "foundation/textutils.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimerEvent>

namespace {

RemoteDeviceCheckSession *s_session = nullptr;

// Wakes the session to drain its queue; carries nothing.
constexpr QEvent::Type CommandArrivedEvent = QEvent::Type(QEvent::User + 256);

// Either end may send this, to withdraw a request or to end a running check; handleClose receives
// it.
const QString CloseCommand = QStringLiteral("{\"cmd\": \"closeCheckDevices\"}");
// handleAck takes a result other than 1 as a refusal, so 0 needs no device list.
const QString RejectCommand = QStringLiteral("{\"cmd\": \"checkDevicesAck\", \"result\": 0}");

} // namespace

void RemoteDeviceCheckSession::initialize()
{
    if (s_session) {
        return;
    }
    qDebug() << "RemoteDeviceCheckSession::initialize";
    s_session = new RemoteDeviceCheckSession(); // lives until the process ends
    // The context may already be up, in which case its signal has passed and the handler has to be
    // called by hand.
    if (StreamContext::isInitialized()) {
        s_session->onStreamContextInitialized();
    }
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed, s_session,
            &RemoteDeviceCheckSession::onStreamContextInitialized);
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_uninitialized, s_session,
            &RemoteDeviceCheckSession::onStreamContextUninitialized);
}

RemoteDeviceCheckSession *RemoteDeviceCheckSession::instance()
{
    // Null until initialize() has run.
    return s_session;
}

RemoteDeviceCheckSession::~RemoteDeviceCheckSession()
{
    delete m_remoteDeviceController;
    delete m_assistantController;
}

void RemoteDeviceCheckSession::onStreamContextInitialized()
{
    m_streamReady = true;
    if (StreamSession *session = StreamSession::current()) {
        // The context can be initialized more than once; without the unique connection the same
        // session would deliver each command twice.
        connect(session, &StreamSession::signal_deviceCheckCommand, this,
                &RemoteDeviceCheckSession::onDeviceCheckCommand, Qt::UniqueConnection);
    }
}

void RemoteDeviceCheckSession::onStreamContextUninitialized()
{
    m_streamReady = false;
}

void RemoteDeviceCheckSession::start()
{
    if (m_enabled) {
        return;
    }
    m_enabled = true;
    // Wake-up events still posted from before a stop then find an empty queue and do nothing.
    m_queue.clear();
}

void RemoteDeviceCheckSession::stop()
{
    if (!m_enabled) {
        return;
    }
    // Cleared before the close goes out, so commands arriving from here on are no longer queued.
    m_enabled = false;
    closeCheckDevices();
    m_queue.clear();
}

void RemoteDeviceCheckSession::send(const QString &command, const QString &targetUserId) const
{
    if (StreamSession *session = StreamSession::current()) {
        session->sendDeviceCheckCommand(command, targetUserId);
    }
}

void RemoteDeviceCheckSession::stopTimer()
{
    // Zero stands for no running timer, which makes a repeated call harmless.
    if (m_requestTimerId != 0) {
        killTimer(m_requestTimerId);
        m_requestTimerId = 0;
    }
}

// Returns false while a check is already open. A request still waiting for its answer is replaced:
// with A pending and B requested, B gets "checkDevices" and A gets "closeCheckDevices".
bool RemoteDeviceCheckSession::requestCheckDevices(const QString &studentId)
{
    if (m_remoteDeviceController) {
        return false;
    }
    send(QStringLiteral("{\"cmd\": \"checkDevices\"}"), studentId);
    cancelCheckDevices(false);
    // Has to follow cancelCheckDevices, which clears the pending id and stops the timer.
    m_pendingPeerId = studentId;
    m_requestTimerId = startTimer(m_requestTimeoutMs, Qt::CoarseTimer);
    return true;
}

// Ends the wait for an answer. The peer is told unless silent is set or no peer is pending.
void RemoteDeviceCheckSession::cancelCheckDevices(bool silent)
{
    stopTimer();
    if (!m_pendingPeerId.isEmpty() && !silent) {
        send(CloseCommand, m_pendingPeerId);
    }
    m_pendingPeerId.clear();
}

void RemoteDeviceCheckSession::acceptCheckDevices(const QString &assistantId, const QString &actorType)
{
    if (m_assistantController) {
        return;
    }
    // Created before the answer is sent because the answer embeds its device list; %1 sits
    // unquoted, so devicesJson() has to yield a complete JSON value.
    m_assistantController = new AssistantDeviceCheckController(assistantId, actorType);
    send(QStringLiteral("{\"cmd\": \"checkDevicesAck\", \"result\": 1, \"devices\": %1}")
             .arg(m_assistantController->devicesJson()),
         assistantId);
}

void RemoteDeviceCheckSession::rejectCheckDevices(const QString &assistantId)
{
    // While a check is running, handle() refuses new requests itself, so nothing is sent from
    // here.
    if (m_assistantController) {
        return;
    }
    send(RejectCommand, assistantId);
}

// The caller must have checked that the controller exists. The pointer is nulled at once, so later
// code sees no open check although the object still lives until the event loop deletes it.
void RemoteDeviceCheckSession::dropRemoteDeviceController()
{
    // A handler of the closing signal may still be on the stack of a
    // controller's caller; the controller goes with the event loop.
    m_remoteDeviceController->deleteLater();
    m_remoteDeviceController = nullptr;
}

void RemoteDeviceCheckSession::dropAssistantController()
{
    m_assistantController->deleteLater();
    m_assistantController = nullptr;
}

void RemoteDeviceCheckSession::closeCheckDevices()
{
    if (m_remoteDeviceController) {
        // The peer's id is read from the controller, so the message has to go out before the drop.
        send(CloseCommand, m_remoteDeviceController->remoteUserId());
        dropRemoteDeviceController();
        m_pendingPeerId.clear();
    } else if (m_assistantController) {
        send(CloseCommand, m_assistantController->assistantId());
        dropAssistantController();
    }
}

void RemoteDeviceCheckSession::onDeviceCheckCommand(const QString &command, const QString &actorId,
                                                    const QString &actorType)
{
    if (!m_enabled) {
        return;
    }
    m_queue.append({actorId, actorType, command});
    // Handling is put off to the event loop, so it does not run inside the stream session's
    // signal. The event queue takes ownership of the event.
    QCoreApplication::postEvent(this, new QEvent(CommandArrivedEvent));
}

bool RemoteDeviceCheckSession::event(QEvent *event)
{
    if (event->type() != CommandArrivedEvent) {
        // Timer events pass through here too; the base class forwards them to timerEvent().
        return QObject::event(event);
    }
    // A handler may stop the session, which empties the queue.
    while (!m_queue.isEmpty()) {
        handle(m_queue.takeFirst());
    }
    return true;
}

void RemoteDeviceCheckSession::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_requestTimerId) {
        QObject::timerEvent(event);
        return;
    }
    // Qt timers repeat, so this also keeps the timeout from firing again. It clears the pending id
    // before the signal, so an answer that comes late is ignored by handleAck.
    cancelCheckDevices(false);
    emit signal_deviceCheckRequestTimeout();
}

// Four commands are handled by the session itself; others go to the controller whose peer is the
// sender, and without such a controller they are just logged.
void RemoteDeviceCheckSession::handle(const Command &entry)
{
    // Checked before parsing, so an oversized command costs no JSON work.
    if (entry.command.size() > MaxCommandSize) {
        qWarning().noquote() << "RemoteDeviceCheckSession::handle: command of" << entry.command.size()
                             << "chars refused, from" << utility::cutForLog(entry.actorId);
        return;
    }
    // Malformed JSON or a non-object yields an empty object, hence an empty cmd, and is dropped
    // below.
    const QJsonObject object = QJsonDocument::fromJson(entry.command.toUtf8()).object();
    const QString cmd = object.value(QStringLiteral("cmd")).toString();
    if (cmd.isEmpty()) {
        qWarning().noquote() << "RemoteDeviceCheckSession::handle: no command in" << utility::cutForLog(entry.command);
        return;
    }
    if (cmd == QLatin1String("checkDevices")) {
        if (m_assistantController) {
            // One assistant at a time: a further request is refused without signalling it.
            send(RejectCommand, entry.actorId);
        } else {
            emit signal_deviceCheckRequest(entry.actorId, entry.actorType);
        }
    } else if (cmd == QLatin1String("unmute")) {
        handleUnmute(entry.command, entry.actorId);
    } else if (cmd == QLatin1String("checkDevicesAck")) {
        handleAck(entry.command, entry.actorId);
    } else if (cmd == QLatin1String("closeCheckDevices")) {
        handleClose(entry.actorId);
    } else if (m_remoteDeviceController && m_remoteDeviceController->remoteUserId() == entry.actorId) {
        m_remoteDeviceController->onDeviceCheckCommandReceived(entry.command, entry.actorId, entry.actorType);
    } else if (m_assistantController && m_assistantController->assistantId() == entry.actorId) {
        m_assistantController->onDeviceCheckCommandReceived(entry.command, entry.actorId, entry.actorType);
    } else {
        qDebug().noquote() << "RemoteDeviceCheckSession::handle: no check with" << utility::cutForLog(entry.actorId)
                           << "for" << utility::cutForLog(cmd);
    }
}

void RemoteDeviceCheckSession::handleUnmute(const QString &command, const QString &actorId)
{
    // Only the class's teacher unmutes for the whole class, and only at an
    // assistant's request: the sender's role in the message is the sender's
    // own claim, the registry's is not.
    const ClientContext *context = ClientContext::instance();
    const User *me = UserManager::instance()->currentUser();
    const ClassEntry *klass = context ? context->currentClass() : nullptr;
    // The empty-id test keeps a user without an id from matching a class without a teacher id.
    if (!me || !klass || me->id().isEmpty() || me->id() != klass->teacherId()) {
        qWarning().noquote() << "RemoteDeviceCheckSession::handleUnmute: not the class teacher, ignored";
        return;
    }
    const User *sender = UserManager::instance()->findUser(actorId);
    if (!sender || !sender->isAssistant()) {
        qWarning().noquote() << "RemoteDeviceCheckSession::handleUnmute: sender is no assistant:"
                             << utility::cutForLog(actorId);
        return;
    }
    // The context cannot be null here, since klass is non-null only when it came from one.
    DeviceController *devices = context->classController() ? context->classController()->deviceController() : nullptr;
    if (!devices) {
        return;
    }
    JsonReader reader(command);
    const int type = reader.getInt(QStringLiteral("type"), 0);
    // The actorId inside the message names the student to unmute, unlike the parameter, which is
    // the sender.
    const QString studentId = reader.getString(QStringLiteral("actorId"));
    // Type 1 switches the camera on and type 2 the microphone; a missing type reads as 0 and
    // changes nothing.
    if (type == 1) {
        devices->muteVideo(false, studentId);
    } else if (type == 2) {
        devices->setAudioMuted(false, studentId);
    }
}

void RemoteDeviceCheckSession::handleAck(const QString &command, const QString &actorId)
{
    // Unrequested answers, and those after a cancel or timeout, stop here.
    if (m_pendingPeerId.isEmpty() || actorId != m_pendingPeerId) {
        qDebug().noquote() << "RemoteDeviceCheckSession::handleAck: not the pending peer:"
                           << utility::cutForLog(actorId);
        return;
    }
    stopTimer();
    JsonReader reader(command);
    // A missing result reads as 0 and so counts as a refusal.
    if (reader.getInt(QStringLiteral("result"), 0) != 1) {
        emit signal_deviceCheckRejected(actorId);
        return;
    }
    // The pending id stays set after acceptance, so a second accepting answer from the same peer
    // gets this far and must not replace the controller.
    if (m_remoteDeviceController) {
        return;
    }
    m_remoteDeviceController = new RemoteDeviceController(actorId);
    // Filled before the signal, so listeners find the student's devices already in place.
    m_remoteDeviceController->setDevices(reader.getVariantList(QStringLiteral("devices")));
    emit signal_deviceCheckAccept(actorId);
}

void RemoteDeviceCheckSession::handleClose(const QString &actorId)
{
    if (m_remoteDeviceController && m_remoteDeviceController->remoteUserId() == actorId) {
        emit signal_deviceCheckClosed(actorId);
        // Tested again because a listener may have called closeCheckDevices(), which already
        // dropped the controller. The signal comes first so that listeners can still reach it.
        if (m_remoteDeviceController) {
            dropRemoteDeviceController();
        }
    } else if (m_assistantController && m_assistantController->assistantId() == actorId) {
        emit signal_deviceCheckClosed(actorId);
        if (m_assistantController) {
            dropAssistantController();
        }
    } else {
        // Reached, for example, when the asking end withdraws or times out before the request was
        // accepted; listeners still learn that it is over.
        emit signal_deviceCheckClosed(actorId);
    }
}
