#pragma once

#include "foundation/jsonwriter.h"
#include "im/imstreamhooks.h"
#include "model/streamtypes.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

// The signalling of streams between the members of a class room, carried
// inside the IM session. The base receives: onMessage turns every stream
// message into a signal. DefaultStreamSession builds and sends; each service
// derives from it. One session is current at a time (made and ended with
// its service). GUI thread only.
class StreamSession : public QObject, public ImStreamHooks
{
    Q_OBJECT

public:
    ~StreamSession() override;

    // The running session, or null.
    static StreamSession *current();
    static void setCurrent(StreamSession *session);

    // The target of this client's presence-like stream messages: the IM
    // session's join target (empty = the whole class room).
    static QString imTarget();

    bool isInStreamRoom() const { return inStreamRoom; }
    QString currentRoomId() const { return roomId; }
    bool isMessageHandlingEnabled() const { return messageHandlingEnabled; }

    void resetStreams() override = 0;
    virtual void enterStreamRoom(const QString &roomId) = 0;
    virtual void leaveStreamRoom(const QString &roomId) = 0;
    virtual void addStream(const QString &streamUrl, int streamType, int playMode) = 0;
    virtual void addLargeClassStream(const QString &streamUrl, const QString &screenStreamUrl,
                                     const QString &teacherStreamUrl, const QString &h5MixStreamUrl) = 0;
    virtual void repushStream(const QString &streamUrl) = 0;
    virtual void removeStream(const QString &streamUrl) = 0;
    virtual void changeStream(const QString &streamUrl, int streamType, int playMode) = 0;
    virtual void addPlayerStream(const QString &streamUrl, int streamType, int playMode, const QString &actorId,
                                 const QString &actorName, const QString &actorType) = 0;
    virtual void changePlayerStream(const QString &streamUrl, int streamType, int playMode, const QString &actorId,
                                    const QString &actorName, const QString &actorType, bool addIfMissing) = 0;
    virtual void authorizeStream(const QString &actorId, int streamType, bool prompt, const QString &targetUserId) = 0;
    virtual void updateStreamDeviceStatus(const QString &streamUrl, int streamType, int status) = 0;
    virtual void updatePlayerStreamDeviceStatus(const QString &actorId, const QString &streamUrl, int streamType,
                                                int status) = 0;
    virtual void requestStreamGeometry(const QString &actorId, int streamType, const QString &streamUrl,
                                       const QString &targetUserId) = 0;
    virtual void updateStreamQuality(const QString &streamUrl, int quality, const QString &qosJson) = 0;
    virtual void sendRemoteAudio(const QString &actorId, bool muted) = 0;
    virtual void sendRemoteVideo(const QString &actorId, bool muted) = 0;
    virtual void sendVolumeIndication(const QString &actorId, int volume, const QString &targetUserId) = 0;
    virtual bool isAudioMuted(const QString &actorId);
    virtual bool isVideoMuted(const QString &actorId);
    virtual bool isPublishing() { return false; }
    virtual void sendVideoAspectRatio(const QString &streamId, int width, int height) = 0;
    virtual void enableTalk(bool enabled, const QString &targetUserId) = 0;
    virtual void rejectTalk(const QString &reason) = 0;
    virtual void pingStreamTalker(const QString &actorId) = 0;
    virtual void streamTalkerAck(const QString &actorId, bool talking) = 0;
    virtual void notifyChangeStreamService(const QString &serviceName, const QString &targetUserId) = 0;
    virtual void notifyChangeStreamServiceAck(const QString &serviceName, const QString &targetUserId) = 0;
    virtual void sendDeviceCheckCommand(const QString &command, const QString &targetUserId) = 0;
    virtual void setMessageHandlingEnabled(bool enabled) { messageHandlingEnabled = enabled; }

    // ---- re-sending from the message cache ----
    // True for a teacher, who then starts with nobody muted locally.
    bool userJoined(const QString &actorId, const QString &actorType) override;
    // Forgets the streams received from the actor.
    void userLeft(const QString &actorId) override;
    // Switches publishing: on re-announces the own streams and device states,
    // off withdraws the own streams (they stay cached).
    void resendStreamState(bool on) override;
    // Tells one member the own streams, device states and its mutes.
    void resendMuteState(const QString &userId, bool reset) override;
    virtual void clearStreamStates();

    // Every received IM message; the stream kinds become signals.
    void onMessage(const QString &message);
    // The same for a message its receiver parsed already (the IM session
    // parses each message once for all who read it); services extend this.
    void onParsedMessage(const QString &message, const QJsonObject &object) override;
    void onControlMessage(int code, const QString &message) override;

public slots:
    void onEnteredStreamRoom(const QString &roomId);
    void onLeftStreamRoom(const QString &roomId);

signals:
    void signal_joinRoom(const QString &roomId);
    void signal_leaveRoom(const QString &roomId);
    void signal_streamAdded(const QString &streamInfo);
    void signal_streamResumed(const QString &streamInfo);
    void signal_streamRemoved(const QString &streamInfo);
    void signal_streamChanged(const QString &streamInfo);
    void signal_enableSendStream(bool enabled);
    void signal_streamAuthorized(const QString &userId, StreamType streamType, bool prompt);
    void signal_enableTalk(bool enabled);
    void signal_rejectTalk(const QString &actorId, const QString &actorName, const QString &reason);
    void signal_enteredStreamRoom(const QString &roomId);
    void signal_leftStreamRoom(const QString &roomId);
    void signal_streamDeviceStatusUpdated(const QString &streamInfo);
    void signal_audioMuted(const QString &actorId, bool muted);
    void signal_videoMuted(const QString &actorId, bool muted);
    void signal_streamFatalError();
    void signal_requestStreamGeometry(const QString &actorId, StreamType streamType, const QString &streamUrl,
                                      const QString &from);
    void signal_actorVolumeIndication(const QString &teacherId, int volumeIndication);
    void signal_streamTalkerAck(const QString &actorId, bool talking);
    void signal_pingStreamTalker(const QString &actorId);
    void signal_streamRepushed(const QString &streamId);
    void signal_notifyChangeStreamService(const QString &serviceName, const QString &fromActorId);
    void signal_notifyChangeStreamServiceAck(const QString &serviceName, const QString &fromActorId);
    void signal_deviceCheckCommand(const QString &command, const QString &actorId, const QString &actorType);

protected:
    explicit StreamSession(QObject *parent = nullptr);

    // The "addStream" form without the stream service, as cached for a
    // changed own stream.
    static QString buildOwnStreamMessage(const QString &actorId, const QString &actorName, const QString &actorType,
                                         const QString &roomId, const QString &streamUrl, int streamType, int playMode);
    static QString buildRemoveStreamMessage(const QString &streamUrl);
    // A stream message starts with its "api" and ends with the envelope's
    // version, which peers tell apart as the number 1 or the string "1.0".
    static OrderedJsonWriter apiMessage(const char *api);
    static QString withVersion1(OrderedJsonWriter &message);
    static QString withVersion10(OrderedJsonWriter &message);
    static QString buildMuteMessage(const QString &api, const QString &actorId, bool muted);

    bool inStreamRoom = false;
    QString roomId;
    bool publishing = false;
    bool messageHandlingEnabled = true;
};
