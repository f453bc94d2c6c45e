#pragma once

#include "platform/zego/zegoavkit.h"
#include "model/streamtypes.h"

#include <QObject>
#include <QStringList>

// The SDK's device enumerations travel in queued signals under these names.
using DeviceState = ZEGO::AV::DeviceState;
using AudioDeviceType = ZEGO::AV::AudioDeviceType;
using VolumeType = ZEGO::AV::VolumeType;
Q_DECLARE_METATYPE(DeviceState)
Q_DECLARE_METATYPE(AudioDeviceType)
Q_DECLARE_METATYPE(VolumeType)

// Lives on the GUI thread; ZegoCallback emits its signals from the SDK's
// threads, so every receiver gets them queued on its own thread.
class ZegoSignalObject : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Registers "DeviceState", "AudioDeviceType" and "VolumeType".
    static void registerMetaTypes();

signals:
    void signal_sdkInited(int ret);
    void signal_loginChannel(QString channelId, int errCode);
    void signal_logoutChannel(QString channelId, int errCode);
    void signal_videoDeviceList(QStringList deviceIds, QStringList deviceNames);
    void signal_audioDeviceList(int type, QStringList deviceIds, QStringList deviceNames);
    void signal_playStateUpdated(QString channelId, QString streamId, int state);
    void signal_publishStateUpdated(QString streamId, int state, int index);
    void signal_publishQualityUpdated(QString streamId, StreamQuality quality, int index);
    void signal_deviceError(QString deviceName, int errorCode);
    void signal_publishQosUpdated(QString streamId, QString qosJson, int index);
    void signal_playQosUpdated(QString streamId, QString qosJson);
    void signal_deviceChanged(int deviceType, QString deviceId, DeviceState deviceState);
    void signal_deviceVolumeChanged(AudioDeviceType deviceType, QString deviceId, VolumeType volumeType, uint volume,
                                    bool bMuted);
    void signal_mixStreamResult(int errorCode, QStringList errorStreams);
    void signal_disconnect();
    void signal_reconnect();
};
