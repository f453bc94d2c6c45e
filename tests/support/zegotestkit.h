/*
 * Shared helpers for tests of the Zego streaming service: they build its JSON configuration, start
 * it, enter a room, inspect recorded messages and calls, and tear it down. The JSON from config()
 * goes to start(), whose context login() then takes. stop() ends the process-wide current context,
 * so a pointer from start() must not be used after it.
 */
#pragma once

#include "hostiletexts.h"

#include "model/clientcontext.h"
#include "im/defaultimsession.h"
#include "platform/zego/zegostandin.h"
#include "stream/playeradapter.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"
#include "stream/zego/zegosignalobject.h"
#include "stream/zego/zegostreamcontext.h"

#include <QByteArray>
#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>

// The players' signals carry the player.
Q_DECLARE_METATYPE(const PlayerAdapter *)

// The IM session with its channel replaced by a record of what would leave.
class RecordingImSession : public DefaultImSession
{
public:
    struct Sent
    {
        QString message;
        QString target;
    };
    QList<Sent> sent;
    // Records reliable and unreliable sends alike, in call order, without calling the base class.
    void sendToUser(const QString &message, const QString &target, bool) override { sent.append({message, target}); }

    // The messages whose "api" is the given one.
    QList<Sent> withApi(const QString &api) const
    {
        QList<Sent> out;
        for (const Sent &s : sent) {
            if (parsedJsonObject(s.message).value(QStringLiteral("api")).toString() == api) {
                out << s;
            }
        }
        return out;
    }
};

namespace zegotest {

inline void registerTypes()
{
    // QSignalSpy looks argument types up by name, so this must run before a spy is made on a
    // signal carrying the player.
    qRegisterMetaType<const PlayerAdapter *>("const PlayerAdapter*");
}

inline QString signature(int bytes = 32)
{
    QByteArray raw;
    for (int i = 0; i < bytes; ++i) {
        // A fixed, repeatable pattern: 1, 8, 15 and so on, up to 218 for the default 32 bytes.
        raw.append(char(i * 7 + 1));
    }
    return QString::fromLatin1(raw.toBase64());
}

inline QString config(const QString &sig = signature(), int businessType = 0, bool largeClass = false,
                      const QString &serverUrl = QString())
{
    // Texts go in unescaped, so a quote in one would break the JSON.
    return QStringLiteral("{\"appId\":\"1234\",\"userId\":\"u1\",\"appSignature\":\"%1\",\"businessType\":%2,"
                          "\"forLargeClass\":\"%3\",\"streamServerUrl\":\"%4\",\"needRtmpPlayer\":\"false\"}")
        .arg(sig)
        .arg(businessType)
        .arg(largeClass ? QStringLiteral("true") : QStringLiteral("false"), serverUrl);
}

inline ZegoStreamContext *start(const QString &json = config())
{
    ZegoStreamContext::initialize(json);
    // Null when initialization failed or the current context is of another type.
    return StreamContext::isInitialized() ? qobject_cast<ZegoStreamContext *>(StreamContext::current()) : nullptr;
}

// Logs the context into the room and waits for the SDK's answer.
inline bool login(ZegoStreamContext *context, const QString &room)
{
    // The spy must exist before enterRoom() so that it misses no answer.
    QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
    context->enterRoom(room);
    return entered.wait(5000) && entered.constLast().constFirst().toString() == room;
}

inline int countCalls(const std::vector<std::string> &calls, const std::string &prefix)
{
    // rfind() from position 0 can match only at the start of the line.
    return int(
        std::count_if(calls.begin(), calls.end(), [&](const std::string &line) { return line.rfind(prefix, 0) == 0; }));
}

// Ends the running service, if any, and lets its deferred deletions run.
inline void stop()
{
    if (StreamContext::isInitialized() && StreamContext::current()) {
        StreamContext::current()->_uninitialize();
    }
    StreamContext::destroyAll();
    // Deferred deletions otherwise wait for an event loop to run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace zegotest
