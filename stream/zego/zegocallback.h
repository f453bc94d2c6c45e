#pragma once

#include "platform/zego/zegoavkit.h"

#include <QString>

class ZegoSignalObject;

// Receives the SDK's events on the SDK's threads and turns each one into a
// signal of its ZegoSignalObject. It touches no shared state; quality samples
// go to the AV quality reporter, which takes its own lock. Created on the GUI
// thread by the Zego stream context, which owns it.
class ZegoCallback final : public ZEGO::AV::IZegoLiveCallback2,
                           public ZEGO::AV::IZegoDeviceStateCallback,
                           public ZEGO::MIXSTREAM::IZegoMixStreamCallback
{
public:
    ZegoCallback();
    ~ZegoCallback() override;
    ZegoCallback(const ZegoCallback &) = delete;
    ZegoCallback &operator=(const ZegoCallback &) = delete;

    ZegoSignalObject *getSignalObject() const { return signalObject; }

    // 1 best to 4 worst, from the round-trip time (ms) and the loss (0-255).
    static int qualityGrade(int rtt, int packetLoss);
    // The loss (0-255) as a percentage.
    static int lossRate(int packetLoss);

    // IZegoLiveCallback2
    void OnInitSDK(int error) override;
    void OnLoginChannel(const char *userId, const char *channelId, unsigned int errorCode) override;
    void OnLogoutChannel(const char *userId, const char *channelId, unsigned int errorCode) override;
    void OnPublishStateUpdate(const char *userId, const char *channelId, int state, const char *streamId,
                              const ZEGO::AV::PublishInfo &info) override;
    void OnPublishStateUpdate(int state, const char *streamId, const ZEGO::AV::PublishInfo &info,
                              int channelIndex) override;
    void OnPlayStateUpdate(const char *userId, const char *channelId, int state, const char *streamId) override;
    void OnPublishQulityUpdate(const char *streamId, const ZEGO::AV::PublishQuality &quality) override;
    void OnPublishQulityUpdate(const char *streamId, const ZEGO::AV::PublishQuality &quality,
                               int channelIndex) override;
    void OnPlayQualityUpdate(const char *streamId, const ZEGO::AV::PlayQuality &quality) override;
    void OnDisconnected(const char *userId, const char *channelId, unsigned int errorCode) override;
    void OnReconnected(const char *userId, const char *channelId) override;
    void OnVideoDeviceList(const ZEGO::AV::DeviceInfo *devices, int count) override;
    void OnAudioDeviceList(ZEGO::AV::AudioDeviceType type, const ZEGO::AV::DeviceInfo *devices, int count) override;
    void OnUpdatedMixStreamConfig(unsigned int errorCode, const char *mixStreamId) override;
    void OnKickOut(const char *userId, const char *channelId, int reason) override;
    void OnMixStream(const ZEGO::MIXSTREAM::MixStreamResult &result, const char *mixStreamId, int seq) override;

    // IZegoDeviceStateCallback
    void OnAudioDeviceStateChanged(ZEGO::AV::AudioDeviceType type, const char *deviceId,
                                   ZEGO::AV::DeviceState state) override;
    void OnVideoDeviceStateChanged(const char *deviceId, ZEGO::AV::DeviceState state) override;
    void OnAudioVolumeChanged(ZEGO::AV::AudioDeviceType type, const char *deviceId, ZEGO::AV::VolumeType volumeType,
                              unsigned int volume, bool muted) override;
    void OnDeviceError(const char *deviceName, int errorCode) override;

private:
    void publishStateUpdated(int state, const QString &streamId, const ZEGO::AV::PublishInfo &info, int index);
    void publishQualityUpdated(const char *streamId, const ZEGO::AV::PublishQuality &quality, int index);
    void mixStreamResult(const ZEGO::MIXSTREAM::MixStreamResult &result, const char *mixStreamId, int seq);

    ZegoSignalObject *signalObject;
};
