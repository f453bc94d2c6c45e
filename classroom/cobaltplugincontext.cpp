/*
 * Carries stars and speaking time between the clients of a Cobalt classroom and drives the server
 * recording. Outgoing values pass through CobaltImAdapter, which builds a command, and
 * sendLearningPerformance(), which wraps it in an instant message. On the receiving client
 * onMessageReceived() unwraps the message and onReceivedCobaltCmd() writes the value into the
 * user's state. The class events start and stop the recording, on a teacher's client only. The
 * adapter is tied to the current plugin context and replaced when that changes.
 */
#include "classroom/cobaltplugincontext.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "classroom/cobalt/cobaltclientwebadapterplugin.h"
#include "foundation/jsonreader.h"
#include "foundation/jsonwriter.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "report/reportcatalogue.h"
#include "stream/streamcontext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include <memory>

namespace {

// instance() may replace this object whenever the plugin context has changed, so callers should
// fetch it anew for each use and not keep the pointer.
std::unique_ptr<CobaltImAdapter> s_adapter;

// Gives an object or array back as compact JSON and a plain value as its text. A command sent as
// an object and one sent as a string holding the same JSON can thus be parsed alike by
// onReceivedCobaltCmd(); a missing value gives an empty string.
QString jsonText(const QJsonValue &value)
{
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    return value.toVariant().toString();
}

// A true result also guarantees that entry is not null, which classStatusUpdated() relies on when
// it reads the status afterwards.
bool teacherWith(const ClassEntry *entry)
{
    const User *user = currentContextUser();
    return entry && user && user->isTeacher();
}

} // namespace

CobaltPluginContext::CobaltPluginContext()
{
    // The session has to exist when the context is made, since this is where its messages get
    // connected.
    if (DefaultImSession *im = DefaultImSession::instance()) {
        connect(im, &ImSession::signal_messageReceived, this, &CobaltPluginContext::onMessageReceived);
    }
}

CobaltPluginContext::~CobaltPluginContext() = default;

void CobaltPluginContext::joinClassRoom(const ClassEntry *) {}

void CobaltPluginContext::checkRoomStatus(const ClassEntry *classEntry)
{
    if (!classEntry) {
        return;
    }
    const User *user = currentContextUser();
    // An assistant, or a class that is not ongoing, leads only to a status announcement. An
    // ongoing class makes any other client request the start, also when no user is known.
    if (classEntry->status() != ClassEntry::StatusOngoing || (user && user->isAssistant())) {
        emit NotificationCenter::instance()->signal_classStatusUpdated(classEntry);
        return;
    }
    qInfo() << "CobaltPluginContext::checkRoomStatus:request start class";
    emit NotificationCenter::instance()->signal_startClassReq(classEntry);
}

void CobaltPluginContext::onUserJoined(User *user)
{
    if (!user) {
        return;
    }
    qInfo().noquote() << QStringLiteral("CobaltPluginContext::onUserJoined: send speaktime and starNum to students") +
                             user->id();
    if (currentContextClassMode(0) != 1) {
        return;
    }
    const UserState *state = UserManager::instance()->getUserState(user->id());
    // Sends the star count this client holds for the joined user, or 0 without a state. The target
    // is left empty; the user concerned is named in the command itself.
    CobaltImAdapter::instance()->setStarInfo(user->id(), state ? state->starCount() : 0, QString(), 0);
}

void CobaltPluginContext::classStarted(const ClassEntry *classEntry)
{
    if (teacherWith(classEntry)) {
        if (StreamContext *stream = StreamContext::current()) {
            stream->_startServerRecording();
        }
    }
}

void CobaltPluginContext::classEnd(const ClassEntry *classEntry)
{
    if (teacherWith(classEntry)) {
        if (StreamContext *stream = StreamContext::current()) {
            stream->_stopServerRecording();
        }
    }
}

void CobaltPluginContext::classStatusUpdated(const ClassEntry *classEntry)
{
    // A teacher who enters a class already under way gets the recording through this status check.
    // It can follow classStarted() for the same class, so the stream context may be asked to start
    // more than once.
    if (teacherWith(classEntry) && classEntry->status() == ClassEntry::StatusOngoing) {
        if (StreamContext *stream = StreamContext::current()) {
            stream->_startServerRecording();
        }
    }
}

void CobaltPluginContext::setSpeakingTime(int seconds)
{
    const ClientContext *context = ClientContext::instance();
    const User *user = currentContextUser();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (!user || !entry) {
        return;
    }
    // The local state is set first, so it already holds the new value when the signal below
    // reaches its receivers.
    if (UserState *state = UserManager::instance()->getUserState(user->id())) {
        state->setSpeakLength(seconds);
    }
    // Addressed to the class's teacher; the adapter drops it outside class mode 1, while the
    // report and the signal below go out in any mode.
    CobaltImAdapter::instance()->setStudentTalkTime(user->id(), seconds, entry->teacherId());
    reportKeyTipWithParams(QStringLiteral("common"), QStringLiteral("41"), QStringLiteral("speaktime"),
                           ReportParams{{QStringLiteral("speaktime"), QString::number(seconds)}}, 0,
                           QStringLiteral("speaktime:") + QString::number(seconds), QString());
    // The signal carries an unsigned value: without the lower bound, -5 would arrive as
    // 4294967291. CobaltClientWebAdapterPlugin ignores the resulting 0.
    emit NotificationCenter::instance()->signal_setSpeakingTime(user->id(), uint(qMax(0, seconds)));
}

ClientWebAdapterPlugin *CobaltPluginContext::createClientWebAdapterPlugin(QObject *target, const QString &callbackName)
{
    // The plugin is made without a parent, so the caller has to own it.
    return new CobaltClientWebAdapterPlugin(target, callbackName);
}

void CobaltPluginContext::onMessageReceived(const QString &message)
{
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString api = object.value(QLatin1String("api")).toString();
    // Interactive commands are passed on unread as text, learning performance is handled here. Any
    // other api, and text that is no JSON object, is ignored.
    if (api == QLatin1String("interactiveCmd")) {
        emit signal_onRecivedInteractiveCmd(jsonText(object.value(QLatin1String("command"))),
                                            jsonText(object.value(QLatin1String("version"))));
    } else if (api == QLatin1String("learningPerformance")) {
        onReceivedCobaltCmd(jsonText(object.value(QLatin1String("command"))),
                            jsonText(object.value(QLatin1String("version"))));
    }
}

void CobaltPluginContext::onReceivedCobaltCmd(const QString &msg, const QString &)
{
    const QJsonObject command = QJsonDocument::fromJson(msg.toUtf8()).object();
    const QString cmd = command.value(QLatin1String("cmd")).toString();
    if (cmd == QLatin1String("setStudentTalkTime")) {
        const QString whos = command.value(QLatin1String("whos")).toString();
        // toInt() does not convert strings: a timeSpan of 90 is stored as 90, while "90" or a
        // missing field gives 0. The star count below follows the same rule.
        UserManager::instance()->getUserState(whos)->setSpeakLength(command.value(QLatin1String("timeSpan")).toInt(0));
    } else if (cmd == QLatin1String("setStarInfo")) {
        UserState *state = UserManager::instance()->getUserState(command.value(QLatin1String("whosStar")).toString());
        state->setHasStarCount(true);
        state->setStarCount(command.value(QLatin1String("starCount")).toInt(0));
    }
}

void CobaltPluginContext::sendLearningPerformance(const QString &commandText, const QString &targetUserId)
{
    // The command is inserted without quotes, so commandText must itself be valid JSON; otherwise
    // the receiver cannot parse the whole message.
    const QString text =
        QStringLiteral("{\"api\":\"learningPerformance\", \"command\": %1, \"version\": \"1.0\"}").arg(commandText);
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendMessage(text, targetUserId);
    }
}

CobaltImAdapter::CobaltImAdapter(PluginContext *context)
    : m_context(context)
{}

CobaltImAdapter *CobaltImAdapter::instance()
{
    const ClientContext *client = ClientContext::instance();
    PluginContext *current = client ? client->pluginContext() : nullptr;
    // Without a client context current is null, and the adapter is then bound to nothing: its
    // senders return without sending.
    if (!s_adapter || s_adapter->m_context.data() != current) {
        s_adapter.reset(new CobaltImAdapter(current));
    }
    return s_adapter.get();
}

void CobaltImAdapter::setStarInfo(const QString &whosStar, int starCount, const QString &targetUserId, int fromAward)
{
    // The cast fails for a null context and for another classroom's context, so callers need not
    // check which classroom is active.
    auto *cobalt = qobject_cast<CobaltPluginContext *>(m_context.data());
    if (!cobalt) {
        return;
    }
    JsonWriter writer;
    writer.setString(QStringLiteral("cmd"), QStringLiteral("setStarInfo"));
    writer.setString(QStringLiteral("whosStar"), whosStar);
    writer.setInt(QStringLiteral("starCount"), starCount);
    // onReceivedCobaltCmd() reads cmd, whosStar and starCount; it does not use fromAward.
    writer.setInt(QStringLiteral("fromAward"), fromAward);
    cobalt->sendLearningPerformance(writer.toJsonString(), targetUserId);
}

void CobaltImAdapter::setStudentTalkTime(const QString &whos, int timeSpan, const QString &targetUserId)
{
    auto *cobalt = qobject_cast<CobaltPluginContext *>(m_context.data());
    // Unlike the stars, the speaking time is sent only in class mode 1, the mode in which
    // CobaltControlPanel displays it.
    if (!cobalt || currentContextClassMode(0) != 1) {
        return;
    }
    JsonWriter writer;
    writer.setString(QStringLiteral("cmd"), QStringLiteral("setStudentTalkTime"));
    writer.setString(QStringLiteral("whos"), whos);
    writer.setInt(QStringLiteral("timeSpan"), timeSpan);
    cobalt->sendLearningPerformance(writer.toJsonString(), targetUserId);
}
