/*
 * Announces started and stopped streams as small JSON messages over the IM session, and turns such
 * messages, when they arrive, back into signals. Sending and parsing share nothing but the api
 * names and the channelId and streamId keys, so a change on one side must be made on the other.
 * User joins are also passed on as a signal.
 */
#include "stream/zego/zegostreamsession.h"

#include "foundation/jsonreader.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "report/reportcatalogue.h"

#include <QDebug>

namespace {

QString fill(const char *api, const QString &channelId, const QString &streamId)
{
    // The three-argument arg() substitutes in one pass, so a "%2" inside an id stays as it is. Ids
    // are escaped to keep the JSON valid; api is not, so pass plain literals. Channel "r1" and
    // stream "s1" end as "channelId": "r1", "streamId": "s1".
    return QStringLiteral("{\"api\":\"%1\", \"channelId\": \"%2\", \"streamId\": \"%3\"}")
        .arg(QLatin1String(api), utility::escapeJson(channelId), utility::escapeJson(streamId));
}

void sendToRoom(const QString &message)
{
    // Without an IM session the message is dropped, not queued, though the callers still log it.
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendToUser(message, QString(), true);
    }
}

} // namespace

ZegoStreamSession::ZegoStreamSession(QObject *parent)
    : DefaultStreamSession(parent)
{}

QString ZegoStreamSession::publishMessage(const QString &channelId, const QString &streamId)
{
    return fill("zego_publishStream", channelId, streamId);
}

QString ZegoStreamSession::stopPublishMessage(const QString &channelId, const QString &streamId)
{
    return fill("zego_stopPublishStream", channelId, streamId);
}

void ZegoStreamSession::publishStream(const QString &channelId, const QString &streamId)
{
    const QString message = publishMessage(channelId, streamId);
    sendToRoom(message);
    qDebug().noquote() << "ZegoStreamSession::publishStream: " + message;
}

void ZegoStreamSession::stopPublishStream(const QString &channelId, const QString &streamId)
{
    const QString message = stopPublishMessage(channelId, streamId);
    sendToRoom(message);
    qDebug().noquote() << "ZegoStreamSession::stopPublishStream: " + message;
}

void ZegoStreamSession::onParsedMessage(const QString &message, const QJsonObject &object)
{
    JsonReader reader(object);
    const QString api = reader.getString(QStringLiteral("api"));
    if (api == QLatin1String("zego_publishStream")) {
        const QString channelId = reader.getString(QStringLiteral("channelId"));
        const QString streamId = reader.getString(QStringLiteral("streamId"));
        emit signal_streamPublished(channelId, streamId);
        // Reported after the signal, so directly connected slots have already run; stop messages
        // are not reported.
        reportChannelMsgRecv(QStringLiteral("zegopublish"), streamId,
                             QStringLiteral("channelid-") + channelId + QStringLiteral(",streamid-") + streamId);
        return;
    }
    if (api == QLatin1String("zego_stopPublishStream")) {
        const QString channelId = reader.getString(QStringLiteral("channelId"));
        const QString streamId = reader.getString(QStringLiteral("streamId"));
        emit signal_streamStopped(channelId, streamId);
        return;
    }
    // Only messages not handled above reach the base class.
    DefaultStreamSession::onParsedMessage(message, object);
}

bool ZegoStreamSession::userJoined(const QString &actorId, const QString &actorType)
{
    // The base class handles the join before listeners hear of it; the signal goes out whatever
    // the actor type.
    const bool teacher = DefaultStreamSession::userJoined(actorId, actorType);
    emit signal_userJoined(actorId);
    return teacher;
}
