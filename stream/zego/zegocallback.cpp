/*
 * Translates the SDK's C-style events into Qt signals and quality records. Each text pointer that
 * is passed on is first copied into a QString, so receivers in other threads do not depend on the
 * SDK's memory. The paired overloads for publish state and publish quality meet in one private
 * helper each, with channel index 0 where the SDK gives none. Quality events are graded, sent to
 * the AV quality reporter and then emitted as JSON text.
 */
#include "zegocallback.h"

#include "report/avqualityreporter.h"
#include "stream/streamcontextmanager.h"
#include "stream/zego/zegosignalobject.h"

#include <QDebug>

#include <cmath>

namespace {

// A null pointer becomes an empty string, so the handlers can pass on optional SDK texts without
// checking them.
QString utf8(const char *text)
{
    return QString::fromUtf8(text ? text : "");
}

void listDevices(const ZEGO::AV::DeviceInfo *devices, int count, QStringList &ids, QStringList &names)
{
    // Ids and names are appended in step, so index i means the same device in both lists. A null
    // array gives two empty lists.
    for (int i = 0; devices && i < count; ++i) {
        // The length is bounded by the field size, so a text that fills the field without a
        // terminator is not read past its end.
        ids << QString::fromUtf8(devices[i].szDeviceId,
                                 int(qstrnlen(devices[i].szDeviceId, ZEGO::AV::DEVICE_TEXT_SIZE)));
        names << QString::fromUtf8(devices[i].szDeviceName,
                                   int(qstrnlen(devices[i].szDeviceName, ZEGO::AV::DEVICE_TEXT_SIZE)));
    }
}

int nearest(double value)
{
    // Rounds halves away from zero: 24.5 becomes 25, where a plain cast would give 24.
    return int(std::lround(value));
}

} // namespace

ZegoCallback::ZegoCallback()
    : signalObject(new ZegoSignalObject)
{}

ZegoCallback::~ZegoCallback()
{
    // The handlers emit through this object, so the SDK must have stopped calling them by now.
    delete signalObject;
}

// The order of the tests matters: both values must be good for 1 or 2, while one bad value is
// enough for 4, and the rest is 3. For example, rtt 45 with loss 0 misses the first test and gives
// 2, rtt 100 with loss 2 gives 3, and rtt 20 with loss 10 gives 4.
int ZegoCallback::qualityGrade(int rtt, int packetLoss)
{
    if (packetLoss <= 0 && rtt <= 30)
        return 1;
    if (packetLoss <= 3 && rtt <= 60)
        return 2;
    if (packetLoss >= 10 || rtt >= 200)
        return 4;
    return 3;
}

int ZegoCallback::lossRate(int packetLoss)
{
    // Scales by 100 before dividing, then rounds: 128 becomes 12800 / 255 = 50.2, so 50; 255 gives
    // 100 and 1 gives 0.
    return int(std::lround(float(packetLoss * 100) / 255.0f));
}

void ZegoCallback::OnInitSDK(int error)
{
    qInfo() << "ZegoCallback::OnInitSDK:" << error;
    emit signalObject->signal_sdkInited(error);
}

void ZegoCallback::OnLoginChannel(const char *, const char *channelId, unsigned int errorCode)
{
    emit signalObject->signal_loginChannel(utf8(channelId), int(errorCode));
}

void ZegoCallback::OnLogoutChannel(const char *, const char *channelId, unsigned int errorCode)
{
    emit signalObject->signal_logoutChannel(utf8(channelId), int(errorCode));
}

void ZegoCallback::OnPublishStateUpdate(const char *userId, const char *channelId, int state, const char *streamId,
                                        const ZEGO::AV::PublishInfo &info)
{
    qInfo().noquote() << "ZegoCallback::OnPublishStateUpdate: userId=" + utf8(userId) +
                             ", channelId=" + utf8(channelId) + ", state=" + QString::number(state) +
                             ", streamId=" + utf8(streamId);
    publishStateUpdated(state, utf8(streamId), info, 0);
}

void ZegoCallback::OnPublishStateUpdate(int state, const char *streamId, const ZEGO::AV::PublishInfo &info,
                                        int channelIndex)
{
    qInfo().noquote() << "ZegoCallback::OnPublishStateUpdate: state=" + QString::number(state) +
                             ", streamId=" + utf8(streamId);
    publishStateUpdated(state, utf8(streamId), info, channelIndex);
}

void ZegoCallback::publishStateUpdated(int state, const QString &streamId, const ZEGO::AV::PublishInfo &info, int index)
{
    // The count comes from the SDK, so it is capped at the array's size before it is used as a
    // loop bound. The addresses are only logged; the signal carries stream, state and channel
    // index.
    const unsigned int count = qMin(info.rtmpUrlCount, unsigned(ZEGO::AV::MAX_PUBLISH_URLS));
    for (unsigned int i = 0; i < count; ++i)
        qInfo().noquote() << ", publishUrl=" + utf8(info.rtmpUrls[i]);
    emit signalObject->signal_publishStateUpdated(streamId, state, index);
}

void ZegoCallback::OnPlayStateUpdate(const char *userId, const char *channelId, int state, const char *streamId)
{
    qInfo().noquote() << "ZegoCallback::OnPlayStateUpdate: userId=" + utf8(userId) +
                             ", state=" + QString::number(state) + ", streamId=" + utf8(streamId) +
                             ", channelId=" + utf8(channelId);
    emit signalObject->signal_playStateUpdated(utf8(channelId), utf8(streamId), state);
}

void ZegoCallback::OnPublishQulityUpdate(const char *streamId, const ZEGO::AV::PublishQuality &quality)
{
    publishQualityUpdated(streamId, quality, 0);
}

void ZegoCallback::OnPublishQulityUpdate(const char *streamId, const ZEGO::AV::PublishQuality &quality,
                                         int channelIndex)
{
    publishQualityUpdated(streamId, quality, channelIndex);
}

// Grade and percentage are both taken from the raw 0-255 loss; grading the percentage instead
// would shift the limits. The reporter gets the numbers first, then one signal carries them as
// JSON and a second carries the bare grade.
void ZegoCallback::publishQualityUpdated(const char *streamId, const ZEGO::AV::PublishQuality &quality, int index)
{
    const QString id = utf8(streamId);
    const int grade = qualityGrade(quality.rtt, quality.pktLostRate);
    const int lost = lossRate(quality.pktLostRate);
    const int bitrate = nearest(quality.kbps);
    const int fps = nearest(quality.fps);
    const int delay = quality.rtt;
    // Whole numbers only, so the text needs no JSON escaping.
    const QString json = QStringLiteral("{\"upQuality\": %1, \"upBitrate\": %2, \"upLostRate\": %3, \"upDelay\": %4, "
                                        "\"upFps\": %5}")
                             .arg(grade)
                             .arg(bitrate)
                             .arg(lost)
                             .arg(delay)
                             .arg(fps);
    AVQualityReporter::instance()->updateLocalQuality(id, grade, bitrate, lost, delay, fps);
    emit signalObject->signal_publishQosUpdated(id, json, index);
    emit signalObject->signal_publishQualityUpdated(id, grade, index);
}

void ZegoCallback::OnPlayQualityUpdate(const char *streamId, const ZEGO::AV::PlayQuality &quality)
{
    AVQualitySample sample;
    sample.streamId = utf8(streamId);
    // The SDK names only the stream here, so the user is worked out from the stream id.
    sample.userId = StreamContextManager::userIdFromStreamId(sample.streamId);
    sample.quality = qualityGrade(quality.rtt, quality.pktLostRate);
    sample.lostRate = lossRate(quality.pktLostRate);
    sample.bitrate = nearest(quality.kbps);
    sample.fps = nearest(quality.fps);
    sample.delay = quality.rtt;
    sample.service = QStringLiteral("zego");
    // The same figures as the publish side under "down" keys. Unlike there, no separate grade
    // signal follows; listeners read the grade from the JSON.
    const QString json = QStringLiteral("{\"downQuality\": %1, \"downBitrate\": %2, \"downLostRate\": %3, "
                                        "\"downDelay\": %4, \"downFps\": %5}")
                             .arg(sample.quality)
                             .arg(sample.bitrate)
                             .arg(sample.lostRate)
                             .arg(sample.delay)
                             .arg(sample.fps);
    AVQualityReporter::instance()->updateRemoteQuality(sample);
    emit signalObject->signal_playQosUpdated(sample.streamId, json);
}

void ZegoCallback::OnDisconnected(const char *userId, const char *channelId, unsigned int errorCode)
{
    qInfo().noquote() << "ZegoCallback::OnDisconnected: userId=" + utf8(userId) + ", channelId=" + utf8(channelId) +
                             ", errorCode=" + QString::number(errorCode);
    emit signalObject->signal_disconnect();
}

void ZegoCallback::OnReconnected(const char *userId, const char *channelId)
{
    qInfo().noquote() << "ZegoCallback::OnReconnected: userId=" + utf8(userId) + ", channelId=" + utf8(channelId);
    emit signalObject->signal_reconnect();
}

void ZegoCallback::OnVideoDeviceList(const ZEGO::AV::DeviceInfo *devices, int count)
{
    QStringList ids, names;
    listDevices(devices, count, ids, names);
    // Emitted for an empty list too, so listeners learn that no device is left.
    emit signalObject->signal_videoDeviceList(ids, names);
}

void ZegoCallback::OnAudioDeviceList(ZEGO::AV::AudioDeviceType type, const ZEGO::AV::DeviceInfo *devices, int count)
{
    QStringList ids, names;
    listDevices(devices, count, ids, names);
    emit signalObject->signal_audioDeviceList(int(type), ids, names);
}

// Only logs the code. The outcome of a mix request reaches listeners through OnMixStream().
void ZegoCallback::OnUpdatedMixStreamConfig(unsigned int errorCode, const char *)
{
    qInfo() << "ZegoCallback::OnUpdatedMixStreamConfig: errorCode=" << errorCode;
}

void ZegoCallback::OnKickOut(const char *, const char *, int) {}

void ZegoCallback::OnMixStream(const ZEGO::MIXSTREAM::MixStreamResult &result, const char *mixStreamId, int seq)
{
    mixStreamResult(result, mixStreamId, seq);
}

void ZegoCallback::mixStreamResult(const ZEGO::MIXSTREAM::MixStreamResult &result, const char *mixStreamId, int seq)
{
    qInfo().noquote() << "ZegoMixStreamCallback::OnMixStream: errorCode=" + QString::number(result.uiErrorCode) +
                             ", streamId=" + utf8(mixStreamId) + ", seq=" + QString::number(seq);
    // Ids of the input streams the SDK reports as not existing. The list pointer may be null
    // whatever the count says, so it is tested on each pass; an empty list is then emitted with
    // the error code.
    QStringList missing;
    for (int i = 0; result.ppNonExistsStreamIDList && i < result.nNonExistsStreamCount; ++i)
        missing << utf8(result.ppNonExistsStreamIDList[i]);
    emit signalObject->signal_mixStreamResult(int(result.uiErrorCode), missing);
}

void ZegoCallback::OnAudioDeviceStateChanged(ZEGO::AV::AudioDeviceType type, const char *deviceId,
                                             ZEGO::AV::DeviceState state)
{
    qInfo().noquote() << "ZegoCallback::OnAudioDeviceStateChanged: type=" + QString::number(type) +
                             ", deviceId=" + utf8(deviceId)
                      << state;
    emit signalObject->signal_deviceChanged(int(type), utf8(deviceId), state);
}

void ZegoCallback::OnVideoDeviceStateChanged(const char *deviceId, ZEGO::AV::DeviceState state)
{
    qInfo().noquote() << "ZegoCallback::OnVideoDeviceStateChanged: type=camera, deviceId=" + utf8(deviceId) << state;
    // The SDK passes no device type for cameras, so 2 fills the argument in which the audio
    // handler sends its AudioDeviceType value.
    emit signalObject->signal_deviceChanged(2, utf8(deviceId), state);
}

void ZegoCallback::OnAudioVolumeChanged(ZEGO::AV::AudioDeviceType type, const char *deviceId,
                                        ZEGO::AV::VolumeType volumeType, unsigned int volume, bool muted)
{
    // The enums travel in their own types here, which is why registerMetaTypes() has to know them.
    emit signalObject->signal_deviceVolumeChanged(type, utf8(deviceId), volumeType, volume, muted);
}

void ZegoCallback::OnDeviceError(const char *deviceName, int errorCode)
{
    qInfo().noquote() << "ZegoCallback::OnDeviceError: deviceName=" + utf8(deviceName) +
                             ", errorCode=" + QString::number(errorCode);
    emit signalObject->signal_deviceError(utf8(deviceName), errorCode);
}

// The signals are emitted on SDK threads, and Qt can queue an argument to another thread only when
// its type is known to the meta type system. Call this before connecting to signals that carry
// these enums. The registered names have to match the spelling in the signal declarations.
void ZegoSignalObject::registerMetaTypes()
{
    qRegisterMetaType<DeviceState>("DeviceState");
    qRegisterMetaType<AudioDeviceType>("AudioDeviceType");
    qRegisterMetaType<VolumeType>("VolumeType");
}
