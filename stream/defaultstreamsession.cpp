#include "stream/defaultstreamsession.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "foundation/clock.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "model/streammessagecache.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

StreamMessageCache &cache()
{
    return *StreamMessageCache::instance();
}

QString num(int value)
{
    return QString::number(value);
}

QString quotedNum(int value)
{
    return QLatin1Char('"') + QString::number(value) + QLatin1Char('"');
}

DefaultImSession *im()
{
    return DefaultImSession::instance();
}

QString ownActorId()
{
    return im() ? im()->actorId() : QString();
}

int classMode()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->classMode() : 0;
}

const QString kVersion1 = QStringLiteral(",\"version\":1}");
const QString kVersion10 = QStringLiteral(",\"version\":\"1.0\"}");

} // namespace

DefaultStreamSession::DefaultStreamSession(QObject *parent)
    : StreamSession(parent)
{}

DefaultStreamSession::~DefaultStreamSession() = default;

bool DefaultStreamSession::imOpened() const
{
    return im() && im()->isOpened();
}

void DefaultStreamSession::send(const char *logText, const QString &message, const QString &target, bool reliable)
{
    qDebug().noquote() << QLatin1String(logText) + message;
    if (publishing && im()) {
        im()->sendToUser(message, target, reliable);
    }
}

QString DefaultStreamSession::addStreamMessage(const QString &streamUrl, int streamType, int playMode) const
{
    ClientContext *context = ClientContext::instance();
    const QString service = context ? context->streamService() : QString();
    return QStringLiteral("{\"api\":\"addStream\",\"appId\":") + utility::jsonQuoted(im() ? im()->appId() : QString()) +
           QStringLiteral(",\"roomId\":") + utility::jsonQuoted(roomId) + QStringLiteral(",\"actorId\":") + utility::jsonQuoted(ownActorId()) +
           QStringLiteral(",\"streamUrl\":") + utility::jsonQuoted(streamUrl) + QStringLiteral(",\"streamType\":") +
           quotedNum(streamType) + QStringLiteral(",\"playMode\":") + quotedNum(playMode) +
           QStringLiteral(",\"actorType\":") + utility::jsonQuoted(im() ? im()->actorType() : QString()) +
           QStringLiteral(",\"actorName\":") + utility::jsonQuoted(im() ? im()->actorName() : QString()) +
           QStringLiteral(",\"streamService\":") + utility::jsonQuoted(service) + kVersion1;
}

QString DefaultStreamSession::playerStreamMessage(const QString &streamUrl, int streamType, int playMode,
                                                  const QString &actorId, const QString &actorName,
                                                  const QString &actorType) const
{
    return buildOwnStreamMessage(actorId, actorName, actorType, roomId, streamUrl, streamType, playMode);
}

QString DefaultStreamSession::changeStreamMessage(const QString &streamUrl, int streamType, int playMode)
{
    return QStringLiteral("{\"api\":\"changeStream\",\"streamUrl\":") + utility::jsonQuoted(streamUrl) +
           QStringLiteral(",\"streamType\":") + quotedNum(streamType) + QStringLiteral(",\"playMode\":") +
           quotedNum(playMode) + QLatin1Char('}');
}

QString DefaultStreamSession::deviceStatusMessage(const QString &actorId, const QString &streamUrl, int streamType,
                                                  int status) const
{
    return QStringLiteral("{\"api\":\"updateStreamDeviceStatus\",\"appId\":") +
           utility::jsonQuoted(im() ? im()->appId() : QString()) + QStringLiteral(",\"roomId\":") + utility::jsonQuoted(roomId) +
           QStringLiteral(",\"actorId\":") + utility::jsonQuoted(actorId) + QStringLiteral(",\"streamUrl\":") + utility::jsonQuoted(streamUrl) +
           QStringLiteral(",\"streamType\":") + quotedNum(streamType) + QStringLiteral(",\"status\":") +
           quotedNum(status) + kVersion1;
}

void DefaultStreamSession::resetStreams()
{
    while (!cache().ownStreams.isEmpty()) {
        const QString url = cache().ownStreams.cbegin().key();
        const int before = cache().ownStreams.size();
        removeStream(url);
        if (cache().ownStreams.size() == before) {
            // removeStream does nothing while the IM session is closed.
            cache().ownStreams.remove(url);
        }
    }
    cache().clear();
    inStreamRoom = false;
    publishing = false;
    roomId.clear();
    if (classMode() == 3) {
        emit signal_enableSendStream(false);
    }
}

void DefaultStreamSession::enterStreamRoom(const QString &id)
{
    if (inStreamRoom) {
        return;
    }
    qDebug().noquote() << "DefaultStreamSession::enterStreamRoom:" + id;
    inStreamRoom = true;
    qualityCallCount = 0;
    qualityWindowStart = 0;
    publishing = im() && im()->isPartialMode();
    emit signal_joinRoom(id);
    if (publishing) {
        emit signal_enableSendStream(true);
    }
}

void DefaultStreamSession::leaveStreamRoom(const QString &id)
{
    if (!inStreamRoom) {
        return;
    }
    emit signal_leaveRoom(id);
    inStreamRoom = false;
    qDebug().noquote() << "DefaultStreamSession::leaveStreamRoom:" + id;
}

void DefaultStreamSession::addStream(const QString &streamUrl, int streamType, int playMode)
{
    if (!imOpened()) {
        return;
    }
    if (cache().ownStreams.contains(streamUrl)) {
        qDebug().noquote() << "DefaultStreamSession::addStream: stream has added" + streamUrl;
        return;
    }
    const QString message = addStreamMessage(streamUrl, streamType, playMode);
    cache().ownStreams.insert(streamUrl, message);
    send("DefaultStreamSession::addStream: ", message, imTarget());
}

void DefaultStreamSession::addLargeClassStream(const QString &streamUrl, const QString &screenStreamUrl,
                                               const QString &teacherStreamUrl, const QString &h5MixStreamUrl)
{
    if (!imOpened()) {
        return;
    }
    const QString message =
        QStringLiteral("{\"api\":\"addStream\",\"appId\":") + utility::jsonQuoted(im()->appId()) + QStringLiteral(",\"roomId\":") +
        utility::jsonQuoted(roomId) + QStringLiteral(",\"actorId\":") + utility::jsonQuoted(im()->actorId()) + QStringLiteral(",\"streamUrl\":") +
        utility::jsonQuoted(streamUrl) + QStringLiteral(",\"streamType\":\"7\",\"playMode\":\"1\",\"actorType\":") +
        utility::jsonQuoted(im()->actorType()) + QStringLiteral(",\"actorName\":") + utility::jsonQuoted(im()->actorName()) +
        QStringLiteral(",\"screenStreamUrl\":") + utility::jsonQuoted(screenStreamUrl) + QStringLiteral(",\"teacherStreamUrl\":") +
        utility::jsonQuoted(teacherStreamUrl) + QStringLiteral(",\"h5MixStreamUrl\":") + utility::jsonQuoted(h5MixStreamUrl) + kVersion1;
    cache().ownStreams.insert(streamUrl, message);
    send("DefaultStreamSession::addLargeClassStream: ", message, imTarget());
}

void DefaultStreamSession::repushStream(const QString &streamUrl)
{
    if (!imOpened()) {
        return;
    }
    send("DefaultStreamSession::repushStream: ",
         QStringLiteral("{\"api\":\"repushStream\",\"streamUrl\":") + utility::jsonQuoted(streamUrl) + kVersion1, imTarget());
}

void DefaultStreamSession::removeStream(const QString &streamUrl)
{
    if (!imOpened()) {
        return;
    }
    if (!cache().ownStreams.contains(streamUrl)) {
        qDebug().noquote() << "DefaultStreamSession::removeStream: stream has removed" + streamUrl;
        return;
    }
    cache().ownStreams.remove(streamUrl);
    send("DefaultStreamSession::removeStream: ", buildRemoveStreamMessage(streamUrl), imTarget());
    cache().removeStream(streamUrl);
}

void DefaultStreamSession::changeStream(const QString &streamUrl, int streamType, int playMode)
{
    if (!imOpened()) {
        return;
    }
    if (!cache().ownStreams.contains(streamUrl)) {
        addStream(streamUrl, streamType, playMode);
        return;
    }
    cache().ownStreams.insert(streamUrl, buildOwnStreamMessage(im()->actorId(), im()->actorName(), im()->actorType(),
                                                               roomId, streamUrl, streamType, playMode));
    send("DefaultStreamSession::changeStream: ", changeStreamMessage(streamUrl, streamType, playMode), imTarget());
}

void DefaultStreamSession::addPlayerStream(const QString &streamUrl, int streamType, int playMode,
                                           const QString &actorId, const QString &actorName, const QString &actorType)
{
    if (!imOpened()) {
        return;
    }
    if (cache().ownStreams.contains(streamUrl)) {
        qDebug().noquote() << "DefaultStreamSession::addPlayerStream: stream has added" + streamUrl;
        return;
    }
    const QString message = playerStreamMessage(streamUrl, streamType, playMode, actorId, actorName, actorType);
    cache().ownStreams.insert(streamUrl, message);
    send("DefaultStreamSession::addPlayerStream: ", message, imTarget());
}

void DefaultStreamSession::changePlayerStream(const QString &streamUrl, int streamType, int playMode,
                                              const QString &actorId, const QString &actorName,
                                              const QString &actorType, bool addIfMissing)
{
    if (!imOpened()) {
        return;
    }
    if (cache().ownStreams.contains(streamUrl)) {
        cache().ownStreams.insert(streamUrl,
                                  playerStreamMessage(streamUrl, streamType, playMode, actorId, actorName, actorType));
    } else if (addIfMissing) {
        addPlayerStream(streamUrl, streamType, playMode, actorId, actorName, actorType);
        return;
    }
    send("DefaultStreamSession::changePlayerStream: ", changeStreamMessage(streamUrl, streamType, playMode),
         imTarget());
}

void DefaultStreamSession::cacheDeviceStatus(const QString &message, const QString &streamUrl, int streamType,
                                             int status)
{
    const QString key = StreamMessageCache::deviceStatusKey(streamUrl, streamType);
    if (status == 1) {
        cache().deviceStatus.remove(key);
    } else {
        cache().deviceStatus.insert(key, message);
    }
}

void DefaultStreamSession::updateStreamDeviceStatus(const QString &streamUrl, int streamType, int status)
{
    if (!imOpened()) {
        return;
    }
    if (classMode() != 3 && !cache().ownStreams.contains(streamUrl)) {
        return;
    }
    const QString message = deviceStatusMessage(im()->actorId(), streamUrl, streamType, status);
    cacheDeviceStatus(message, streamUrl, streamType, status);
    send("DefaultStreamSession::updateStreamDeviceStatus: ", message, imTarget());
}

void DefaultStreamSession::updatePlayerStreamDeviceStatus(const QString &actorId, const QString &streamUrl,
                                                          int streamType, int status)
{
    if (!imOpened()) {
        return;
    }
    if (!cache().ownStreams.contains(streamUrl)) {
        qDebug() << "DefaultStreamSession::updatePlayerStreamDeviceStatus: stream has removed";
        return;
    }
    const QString message = deviceStatusMessage(actorId, streamUrl, streamType, status);
    cacheDeviceStatus(message, streamUrl, streamType, status);
    send("DefaultStreamSession::updateStreamDeviceStatus: ", message, imTarget());
}

void DefaultStreamSession::requestStreamGeometry(const QString &actorId, int streamType, const QString &streamUrl,
                                                 const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    qDebug().noquote().nospace() << "DefaultStreamSession:requestStreamGeometry: actorId=" << actorId
                                 << ", streamType=" << streamType << ", streamUrl=" << streamUrl
                                 << ", targetUserId=" << targetUserId;
    const QString message = QStringLiteral("{\"api\":\"requestStreamGeometry\",\"actorId\":") + utility::jsonQuoted(actorId) +
                            QStringLiteral(",\"streamType\":") + num(streamType) + QStringLiteral(",\"streamUrl\":") +
                            utility::jsonQuoted(streamUrl) + QStringLiteral(",\"from\":") + utility::jsonQuoted(im()->actorId()) + kVersion10;
    send("", message, targetUserId);
}

void DefaultStreamSession::updateStreamQuality(const QString &streamUrl, int quality, const QString &qosJson)
{
    if (!imOpened() || !cache().ownStreams.contains(streamUrl) || !publishing) {
        return;
    }
    if (qualityCallCount == 0) {
        ClientContext *context = ClientContext::instance();
        const User *user = context ? context->currentUser() : nullptr;
        const ClassEntry *entry = context ? context->currentClass() : nullptr;
        if (user && entry) {
            // The statistics object goes in as it came from the service.
            const QString message = QStringLiteral("{\"api\":\"updateStreamQuality\",\"streamUrl\":") +
                                    utility::jsonQuoted(streamUrl) + QStringLiteral(",\"quality\":") + quotedNum(quality) +
                                    QStringLiteral(",\"qos\":") + (qosJson.isEmpty() ? QStringLiteral("{}") : qosJson) +
                                    kVersion1;
            if (user->isTeacher()) {
                im()->sendToUser(message, QString(), false);
            } else if (user->isStudent()) {
                im()->sendToUser(message, entry->teacherId(), false);
                for (const QString &assistant : UserManager::instance()->assistantIds()) {
                    im()->sendToUser(message, assistant, false);
                }
            }
        }
    }
    const qint64 now = Clock::nowMs() / 1000;
    if (qualityWindowStart == 0) {
        qualityWindowStart = now;
    }
    ++qualityCallCount;
    if (now - qualityWindowStart >= 30) {
        qualityCallCount = 0;
        qualityWindowStart = now;
    }
}

void DefaultStreamSession::sendRemoteAudio(const QString &actorId, bool muted)
{
    if (!imOpened() || actorId.isEmpty()) {
        return;
    }
    auto &record = cache().audioMutedUsers;
    if (record.contains(actorId) && record.value(actorId) == muted) {
        return;
    }
    qDebug().noquote().nospace() << "DefaultStreamSession::sendRemoteAudio:actorId=" << actorId << ", muted=" << muted;
    send("", buildMuteMessage(QStringLiteral("muteAudio"), actorId, muted), actorId);
    record.insert(actorId, muted);
}

void DefaultStreamSession::sendRemoteVideo(const QString &actorId, bool muted)
{
    if (!imOpened() || actorId.isEmpty()) {
        return;
    }
    auto &record = cache().videoMutedUsers;
    if (record.contains(actorId) && record.value(actorId) == muted) {
        return;
    }
    qDebug().noquote().nospace() << "DefaultStreamSession::sendRemoteVideo:actorId=" << actorId << ", muted=" << muted;
    send("", buildMuteMessage(QStringLiteral("muteVideo"), actorId, muted), actorId);
    record.insert(actorId, muted);
}

void DefaultStreamSession::authorizeStream(const QString &actorId, int streamType, bool prompt,
                                           const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    qDebug().noquote().nospace() << "DefaultStreamSession:authorizeStream: actorId=" << actorId
                                 << ", streamType=" << streamType << ", targetUserId=" << targetUserId;
    const QString message = QStringLiteral("{\"api\":\"authorizeStream\",\"actorId\":") + utility::jsonQuoted(actorId) +
                            QStringLiteral(",\"streamType\":") + num(streamType) + QStringLiteral(",\"prompt\":") +
                            num(prompt ? 1 : 0) + kVersion10;
    send("", message, targetUserId.isEmpty() ? actorId : targetUserId);
}

void DefaultStreamSession::sendVolumeIndication(const QString &actorId, int volume, const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    qDebug().noquote().nospace() << "DefaultStreamSession:sendVolumeIndication: actorId=" << actorId
                                 << ", volumeIndication=" << volume << ", targetUserId=" << targetUserId;
    const QString message = QStringLiteral("{\"api\":\"volumeIndication\",\"actorId\":") + utility::jsonQuoted(actorId) +
                            QStringLiteral(",\"volume\":") + num(volume) + kVersion10;
    send("", message, targetUserId, false);
}

void DefaultStreamSession::sendVideoAspectRatio(const QString &streamId, int width, int height)
{
    if (!imOpened()) {
        return;
    }
    const QString message = QStringLiteral("{\"api\":\"videoApsectRatio\",\"streamId\":") + utility::jsonQuoted(streamId) +
                            QStringLiteral(",\"width\":") + num(width) + QStringLiteral(",\"height\":") + num(height) +
                            kVersion10;
    send(" DefaultStreamSession::sendVideoAspectRatio:", message, QString());
}

void DefaultStreamSession::enableTalk(bool enabled, const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    send(" DefaultStreamSession::enableTalk:",
         QStringLiteral("{\"api\":\"enableTalk\",\"enabled\":") + num(enabled ? 1 : 0) + kVersion10, targetUserId);
}

void DefaultStreamSession::rejectTalk(const QString &reason)
{
    if (!imOpened()) {
        return;
    }
    const QString message = QStringLiteral("{\"api\":\"rejectTalk\",\"reason\":") + utility::jsonQuoted(reason) +
                            QStringLiteral(",\"actorId\":") + utility::jsonQuoted(im()->actorId()) +
                            QStringLiteral(",\"actorName\":") + utility::jsonQuoted(im()->actorName()) + kVersion10;
    send(" DefaultStreamSession::rejectTalk:", message, imTarget());
}

void DefaultStreamSession::pingStreamTalker(const QString &actorId)
{
    if (!imOpened()) {
        return;
    }
    const QString message = QStringLiteral("{\"api\":\"pingStreamTalker\",\"actorId\":") + utility::jsonQuoted(actorId) + kVersion10;
    qDebug().noquote() << " DefaultStreamSession::pingStreamTalker:" + message;
    im()->sendLowQualityMsg(QStringLiteral("streamtalker"), message, actorId);
}

void DefaultStreamSession::streamTalkerAck(const QString &actorId, bool talking)
{
    if (!imOpened()) {
        return;
    }
    const QString message = QStringLiteral("{\"api\":\"streamTalkerAck\",\"actorId\":") + utility::jsonQuoted(actorId) +
                            QStringLiteral(",\"talking\":") + num(talking ? 1 : 0) + kVersion10;
    qDebug().noquote() << " DefaultStreamSession::streamTalkerAck:" + message;
    im()->sendLowQualityMsg(QStringLiteral("streamtalker"), message, imTarget());
}

void DefaultStreamSession::notifyChangeStreamService(const QString &serviceName, const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    const QString message = QStringLiteral("{\"api\":\"notifyChangeStreamService\",\"serviceName\":") +
                            utility::jsonQuoted(serviceName) + QStringLiteral(",\"fromActorId\":") + utility::jsonQuoted(im()->actorId()) +
                            kVersion10;
    send(" DefaultStreamSession::notifyChangeStreamService:", message, targetUserId);
}

void DefaultStreamSession::notifyChangeStreamServiceAck(const QString &serviceName, const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    const QString message = QStringLiteral("{\"api\":\"notifyChangeStreamServiceAck\",\"serviceName\":") +
                            utility::jsonQuoted(serviceName) + QStringLiteral(",\"fromActorId\":") + utility::jsonQuoted(im()->actorId()) +
                            kVersion10;
    send(" DefaultStreamSession::notifyChangeStreamServiceAck:", message, targetUserId);
}

void DefaultStreamSession::sendDeviceCheckCommand(const QString &command, const QString &targetUserId)
{
    if (!imOpened()) {
        return;
    }
    // The command is a JSON object of the device check's own; anything else
    // would break the envelope, so it goes in as an escaped string then.
    const QString trimmed = command.trimmed();
    const bool isObject = QJsonDocument::fromJson(trimmed.toUtf8()).isObject();
    const QString message = QStringLiteral("{\"api\":\"checkDevices\",\"command\":") +
                            (isObject ? trimmed : utility::jsonQuoted(command)) + QStringLiteral(",\"actorId\":") +
                            utility::jsonQuoted(im()->actorId()) + QStringLiteral(",\"actorType\":") + utility::jsonQuoted(im()->actorType()) +
                            kVersion10;
    send(" DefaultStreamSession::sendDeviceCheckCommand:", message, targetUserId);
}
