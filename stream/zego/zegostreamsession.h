#pragma once

#include "stream/defaultstreamsession.h"

// The stream session of the "zego" service: members learn each other's
// published stream ids from "zego_publishStream" and "zego_stopPublishStream"
// messages sent to the whole class room, not from the SDK. GUI thread only.
class ZegoStreamSession : public DefaultStreamSession
{
    Q_OBJECT

public:
    explicit ZegoStreamSession(QObject *parent = nullptr);

    // Announces an own published stream to the class room.
    void publishStream(const QString &channelId, const QString &streamId);
    void stopPublishStream(const QString &channelId, const QString &streamId);

    static QString publishMessage(const QString &channelId, const QString &streamId);
    static QString stopPublishMessage(const QString &channelId, const QString &streamId);

    void onParsedMessage(const QString &message, const QJsonObject &object) override;
    bool userJoined(const QString &actorId, const QString &actorType) override;

signals:
    void signal_streamPublished(const QString &channelId, const QString &streamId);
    void signal_streamStopped(const QString &channelId, const QString &streamId);
    void signal_userJoined(const QString &userId);
};
