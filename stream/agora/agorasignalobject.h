#pragma once

#include "platform/agora/agorartc.h"
#include "model/streamtypes.h"

#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

Q_DECLARE_METATYPE(agora::rtc::MEDIA_DEVICE_TYPE)

// Carries the engine's events to the GUI thread. It lives on the GUI thread
// and is emitted from the engine's threads, so every receiver there is called
// queued. Register the argument types first (registerAgoraMetaTypes).
class AgoraSignalObject : public QObject
{
    Q_OBJECT

public:
    using uid_t = agora::rtc::uid_t;
    using MEDIA_DEVICE_TYPE = agora::rtc::MEDIA_DEVICE_TYPE;

    using QObject::QObject;

signals:
    void signal_joinChannelSuccess(QString channelId);
    void signal_leftChannel();
    void signal_remoteVideoDecoded(int uid);
    void signal_streamQuality(StreamQuality quality);
    void signal_networkQuality(int quality);
    // Stream ids here are a user id and "_", without a stream type.
    void signal_publishQosUpdated(QString streamId, QString qosJson);
    void signal_playQosUpdated(QString streamId, QString qosJson);
    // Engine user id -> volume 0-255; user 0 is the local user.
    void signal_volumeChanged(QMap<uid_t, int> volumes);
    void signal_error(int err, QString msg);
    void signal_warning(int warn, QString msg);
    void signal_reJoinChannelSuccess(QString channelId);
    void signal_connectionlost();
    void signal_onUserJoined(int uid);
    void signal_onUserOffline(int uid);
    void signal_camera_ready();
    void signal_deviceChanged(int deviceType, QString deviceId, int deviceState);
    void signal_localVideoDisplayed();
    void signal_audio_quality(int uid);
    void signal_audioDeviceVolumeChanged(MEDIA_DEVICE_TYPE deviceType, int volume, bool muted);
};

// Registers the argument types of the signals above for queued connections.
void registerAgoraMetaTypes();
