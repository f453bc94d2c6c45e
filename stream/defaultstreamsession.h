#pragma once

#include "stream/streamsession.h"

// The stream session every service builds on: it writes the stream
// signalling messages, keeps what it announced in the stream message cache
// and sends through the IM session. Nothing is sent while the IM session is
// not open; messages leave only while publishing, though the cache is kept
// either way. Every string value is escaped for JSON inside the fixed
// templates ("api" first). GUI thread only.
class DefaultStreamSession : public StreamSession
{
    Q_OBJECT

public:
    explicit DefaultStreamSession(QObject *parent = nullptr);
    ~DefaultStreamSession() override;

    void resetStreams() override;
    void enterStreamRoom(const QString &roomId) override;
    void leaveStreamRoom(const QString &roomId) override;
    void addStream(const QString &streamUrl, int streamType, int playMode) override;
    void addLargeClassStream(const QString &streamUrl, const QString &screenStreamUrl, const QString &teacherStreamUrl,
                             const QString &h5MixStreamUrl) override;
    void repushStream(const QString &streamUrl) override;
    void removeStream(const QString &streamUrl) override;
    void changeStream(const QString &streamUrl, int streamType, int playMode) override;
    void addPlayerStream(const QString &streamUrl, int streamType, int playMode, const QString &actorId,
                         const QString &actorName, const QString &actorType) override;
    void changePlayerStream(const QString &streamUrl, int streamType, int playMode, const QString &actorId,
                            const QString &actorName, const QString &actorType, bool addIfMissing) override;
    void authorizeStream(const QString &actorId, int streamType, bool prompt, const QString &targetUserId) override;
    void updateStreamDeviceStatus(const QString &streamUrl, int streamType, int status) override;
    void updatePlayerStreamDeviceStatus(const QString &actorId, const QString &streamUrl, int streamType,
                                        int status) override;
    void requestStreamGeometry(const QString &actorId, int streamType, const QString &streamUrl,
                               const QString &targetUserId) override;
    // The first report leaves at once, then at most one per 30 s window; a
    // teacher tells the whole room, a student the teacher and the assistants.
    void updateStreamQuality(const QString &streamUrl, int quality, const QString &qosJson) override;
    void sendRemoteAudio(const QString &actorId, bool muted) override;
    void sendRemoteVideo(const QString &actorId, bool muted) override;
    void sendVolumeIndication(const QString &actorId, int volume, const QString &targetUserId) override;
    bool isPublishing() override { return publishing; }
    void sendVideoAspectRatio(const QString &streamId, int width, int height) override;
    void enableTalk(bool enabled, const QString &targetUserId) override;
    void rejectTalk(const QString &reason) override;
    void pingStreamTalker(const QString &actorId) override;
    void streamTalkerAck(const QString &actorId, bool talking) override;
    void notifyChangeStreamService(const QString &serviceName, const QString &targetUserId) override;
    void notifyChangeStreamServiceAck(const QString &serviceName, const QString &targetUserId) override;
    void sendDeviceCheckCommand(const QString &command, const QString &targetUserId) override;

private:
    bool imOpened() const;
    // Hands the message to the IM session while publishing; logs it after the
    // operation's text either way.
    void send(const char *logText, const QString &message, const QString &target, bool reliable = true);
    QString addStreamMessage(const QString &streamUrl, int streamType, int playMode) const;
    QString playerStreamMessage(const QString &streamUrl, int streamType, int playMode, const QString &actorId,
                                const QString &actorName, const QString &actorType) const;
    static QString changeStreamMessage(const QString &streamUrl, int streamType, int playMode);
    QString deviceStatusMessage(const QString &actorId, const QString &streamUrl, int streamType, int status) const;
    void cacheDeviceStatus(const QString &message, const QString &streamUrl, int streamType, int status);

    int qualityCallCount = 0;
    qint64 qualityWindowStart = 0;
};
