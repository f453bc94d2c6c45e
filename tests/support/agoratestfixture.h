#pragma once

// Starts and ends the Agora service on our engine stand-in for one test, and
// reads back what the engine received.
#include "platform/agora/agorastandin.h"
#include "stream/agora/agorastreamcontext.h"
#include "stream/streamsession.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>

namespace agoratest {

inline QString config(const QString &vendorKey = QStringLiteral("vk"), const QString &dynamicKey = QString(),
                      int profile = 40, const QString &recordingKey = QString())
{
    // Values go in without JSON escaping, so a key must hold no quote or backslash.
    return QStringLiteral(
               R"({"vendorKey":"%1","userId":"1234","dynamicKey":"%2","recordingKey":"%3","videoProfile":%4})")
        .arg(vendorKey, dynamicKey, recordingKey)
        .arg(profile);
}

inline AgoraStreamContext *start(const QString &configJson = config())
{
    // Matches the userId that config() writes.
    StreamContext::setLocalUserId(QStringLiteral("1234"));
    AgoraStreamContext::initialize(configJson);
    return qobject_cast<AgoraStreamContext *>(StreamContext::current());
}

// Ends whatever runs and forgets every scripted engine result.
inline void stop()
{
    if (StreamContext::isInitialized() && StreamContext::current()) {
        StreamContext::current()->_uninitialize();
    }
    StreamContext::destroyAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    agora::standin::reset();
}

inline agora::standin::Engine *engine()
{
    return agora::standin::currentEngine();
}

// The engine calls made since the mark.
inline QStringList callsSince(int mark)
{
    return engine()->calls().mid(mark);
}

// The mark is an earlier length of parameterTexts(), not of calls().
inline QStringList parametersSince(int mark)
{
    return engine()->parameterTexts().mid(mark);
}

// Joins the channel and waits for the engine's answer.
inline bool join(AgoraStreamContext *context, const QString &room = QStringLiteral("room"))
{
    QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
    context->enterRoom(room);
    // wait() counts only signals arriving while it runs, so one emitted inside enterRoom() itself
    // would give false.
    return entered.wait(5000) && context->isChannelJoined();
}

inline QString localMute(bool muted)
{
    const QString b = muted ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("setParameters {\"rtc.audio.mute_me\":%1,\"che.audio.mute_me\":%1}").arg(b);
}

inline QString videoMute(bool muted)
{
    // The two flags are opposites: muted gives mute_me true and send false.
    return QStringLiteral("setParameters {\"rtc.video.mute_me\":%1,\"che.video.local.send\":%2}")
        .arg(muted ? QStringLiteral("true") : QStringLiteral("false"),
             muted ? QStringLiteral("false") : QStringLiteral("true"));
}

inline QString localVideo(bool enabled)
{
    return QStringLiteral("setParameters {\"rtc.video.capture\":%1,\"che.video.local.capture\":%1,"
                          "\"che.video.local.render\":%1,\"che.video.local.send\":%1}")
        .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace agoratest
