#pragma once

// Shared pieces of the device tests: a stream session that records what the
// client sends, the class set-ups the use rules depend on, and the stand-in
// service's start and end.
#include "model/clientcontext.h"
#include "model/usermanager.h"
#include "stream/streamsession.h"
#include "foundation/textutils.h"
#include "devices/remotedevicechecksession.h"
#include "platform/vedramedia/vedramediatest.h"
#include "stream/defaultstreamsession.h"
#include "stream/streamcontext.h"
#include "stream/vm/vmstreamcontext.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace devicetest {

// Records the messages the device code sends through the stream session.
class RecordingSession : public DefaultStreamSession
{
    Q_OBJECT

public:
    struct Sent
    {
        QString command;
        QString target;
    };
    QStringList remoteAudio; // "<actor>:<muted>"
    QStringList remoteVideo;
    QStringList statuses; // "<stream>:<type>:<status>"
    QList<Sent> checks;

    void sendRemoteAudio(const QString &actorId, bool muted) override
    {
        remoteAudio << actorId + QLatin1Char(':') + QString::number(muted);
    }
    void sendRemoteVideo(const QString &actorId, bool muted) override
    {
        remoteVideo << actorId + QLatin1Char(':') + QString::number(muted);
    }
    void updateStreamDeviceStatus(const QString &streamUrl, int streamType, int status) override
    {
        statuses << QStringLiteral("%1:%2:%3").arg(streamUrl).arg(streamType).arg(status);
    }
    void sendDeviceCheckCommand(const QString &command, const QString &targetUserId) override
    {
        checks.append({command, targetUserId});
    }

    // The "cmd" of every check command sent, in order.
    QStringList commands() const
    {
        QStringList cmds;
        for (const Sent &sent : checks) {
            cmds << QJsonDocument::fromJson(sent.command.toUtf8()).object().value(QStringLiteral("cmd")).toString();
        }
        return cmds;
    }
    QJsonObject command(int index) const { return QJsonDocument::fromJson(checks.at(index).command.toUtf8()).object(); }
};

// Makes a context and a session of the test's own current for a scope.
struct CurrentStream
{
    CurrentStream(StreamContext *context, StreamSession *session)
    {
        StreamContext::setCurrent(context);
        StreamSession::setCurrent(session);
    }
    ~CurrentStream()
    {
        StreamContext::setCurrent(nullptr);
        StreamSession::setCurrent(nullptr);
    }
    CurrentStream(const CurrentStream &) = delete;
    CurrentStream &operator=(const CurrentStream &) = delete;
};

inline QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

inline QString userJson(const QString &id, const QString &role)
{
    return compact({{"id", id}, {"name", id}, {"type", role}, {"token", "tok"}});
}

// The user of that role in a class of that category (with co-hosting when
// asked); the client context's class controller follows the role.
inline bool enter(const QString &userId, const QString &role, const QString &category, bool lianMai = false,
                  const QString &teacherId = QStringLiteral("t1"))
{
    ClientContext *context = ClientContext::instance();
    context->clearCurrentClass();
    UserManager::instance()->clear();
    context->setCurrentUser(userJson(userId, role));
    context->setCurrentClass(compact({{"id", "L1"},
                                      {"category", category},
                                      {"status", 2},
                                      {"needLianMai", lianMai ? 1 : 0},
                                      {"teacherId", teacherId}}));
    return context->currentUser() && context->currentClass();
}

inline void leave()
{
    ClientContext *context = ClientContext::instance();
    context->clearCurrentClass();
    UserManager::instance()->clear();
    context->setCurrentUser(QString());
}

// Ends whatever stream service runs.
inline void endService()
{
    if (StreamContext::isInitialized() && StreamContext::current()) {
        StreamContext::current()->_uninitialize();
    }
    StreamContext::destroyAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The vm service on the VedraMedia stand-in, in its room so that the
// stand-in's plugs and unplugs reach it: camera-0, microphone-0 and the
// default speaker-0 unless the test plugs others.
inline VmStreamContext *startVm()
{
    VmStreamContext::initialize();
    auto *context = qobject_cast<VmStreamContext *>(StreamContext::current());
    if (context) {
        context->onEnterRoom(QStringLiteral("room"));
    }
    return context;
}

// ---- the remote device check ----

inline RemoteDeviceCheckSession *checks()
{
    return RemoteDeviceCheckSession::instance();
}

inline QString b64(const QString &text)
{
    return utility::toBase64(text);
}

// A command from a peer, as the stream session hands it over.
inline void arrive(StreamSession *session, const QJsonObject &command, const QString &from, const QString &role)
{
    emit session->signal_deviceCheckCommand(compact(command), from, role);
}

inline void arriveText(StreamSession *session, const QString &command, const QString &from, const QString &role)
{
    emit session->signal_deviceCheckCommand(command, from, role);
}

// Lets the session drain what arrived.
inline void drain()
{
    QCoreApplication::sendPostedEvents(checks());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A device object as a student's client builds it.
inline QJsonObject deviceObject(int type, const QStringList &ids, const QStringList &names, const QString &current,
                               int status = 1, int muted = 0)
{
    QStringList encodedIds, encodedNames;
    for (const QString &id : ids) {
        encodedIds << b64(id);
    }
    for (const QString &name : names) {
        encodedNames << b64(name);
    }
    QJsonObject object{{"type", type},
                       {"status", status},
                       {"muted", muted},
                       {"ids", encodedIds.join(';')},
                       {"names", encodedNames.join(';')},
                       {"current", b64(current)},
                       {"testResult", 1}};
    if (type == 3) {
        object.insert("volume", 40);
    }
    return object;
}

// Puts a session of the test's own in the place of the running service's
// for a scope.
struct SessionSwap
{
    explicit SessionSwap(StreamSession *session)
        : previous(StreamSession::current())
    {
        StreamSession::setCurrent(session);
        checks()->onStreamContextInitialized();
    }
    ~SessionSwap() { StreamSession::setCurrent(previous); }
    StreamSession *previous;
};

} // namespace devicetest
