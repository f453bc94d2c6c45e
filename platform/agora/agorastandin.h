#pragma once

// The test side of our engine stand-in: what a test scripts (results, delays,
// remote users, devices, network events) and what it reads back (parameter
// texts and engine calls, verbatim and in order). All of it is thread-safe.

#include "platform/agora/agorartc.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace agora {
namespace standin {

// A remote user of the channel as the engine reports it every 500 ms.
struct RemoteUser
{
    rtc::uid_t uid = 0;
    bool decodesFirstFrame = true; // false: only statistics announce its video
    int audioQuality = 1;
    unsigned short audioDelay = 0;
    unsigned short audioLost = 0;
    unsigned int volume = 0; // 0-255
    int receivedBitrate = 0;
    int receivedFrameRate = 0;
};

struct Device
{
    QString id;
    QString name;
};

class Engine;

// Results of the next calls by operation name ("initialize", "joinChannel",
// "leaveChannel", "startEchoTest", "setPlaybackDevice", "getPlaybackDeviceVolume",
// "convertPath", ...): the engine answers this code until it is set back to 0.
// Kept for the whole process so that a result holds for an engine not yet created.
void setResult(const char *operation, int code);
// Makes device managers unavailable (null) or available again.
void setDeviceManagersAvailable(bool available);
// The devices every engine made from now on starts with, by type.
void setMachineDevices(rtc::MEDIA_DEVICE_TYPE type, const QList<Device> &devices);
// Forgets every scripted result, availability and machine device.
void reset();

// The engine the factory made last and that is not yet released, else null.
Engine *currentEngine();
// Engines made and not yet released: more than one means two services ran.
int liveEngines();

class Engine : public rtc::IRtcEngine
{
public:
    // Delays of the join success and leave completion callbacks (default 20 ms).
    virtual void setJoinDelay(int ms) = 0;
    virtual void setLeaveDelay(int ms) = 0;

    // "operation key value", or "setParameters text", in call order.
    virtual QStringList parameterTexts() const = 0;
    // Every engine and device-manager call with its arguments, in call order.
    virtual QStringList calls() const = 0;
    virtual bool channelJoined() const = 0;

    // The local user's sent video and its input volume, reported every 500 ms while joined.
    virtual void setLocalVideoStats(int sentBitrate, int sentFrameRate) = 0;
    virtual void setLocalVolume(unsigned int volume) = 0;
    // Joins at once when the channel is joined, else when it is joined next.
    virtual void addRemoteUser(const RemoteUser &user) = 0;
    virtual void removeRemoteUser(rtc::uid_t uid, int reason) = 0;

    virtual void raiseError(int err, const QString &msg) = 0;
    virtual void raiseWarning(int warn, const QString &msg) = 0;
    // Drops the connection (statistics stop) and, with rejoin, comes back after the join delay.
    virtual void loseConnection(bool rejoin) = 0;

    virtual void setDevices(rtc::MEDIA_DEVICE_TYPE type, const QList<Device> &devices) = 0;
    // The device selected last by type, as the engine received it ("" for none).
    virtual QString selectedDevice(rtc::MEDIA_DEVICE_TYPE type) const = 0;
    virtual void setPlaybackVolume(int volume) = 0;
    virtual void raiseDeviceStateChanged(rtc::MEDIA_DEVICE_TYPE type, const QString &deviceId, int state) = 0;
    // The machine's devices change as the engine reports them: a device
    // plugged in (added to its list, then reported active), pulled out
    // (removed, then reported unplugged), failing (reported disabled), and
    // every list read again (the engine's general device notice).
    virtual void plugDevice(rtc::MEDIA_DEVICE_TYPE type, const Device &device) = 0;
    virtual void unplugDevice(rtc::MEDIA_DEVICE_TYPE type, const QString &deviceId) = 0;
    virtual void failDevice(rtc::MEDIA_DEVICE_TYPE type, const QString &deviceId) = 0;
    virtual void reloadDeviceLists() = 0;
    virtual void raiseAudioDeviceVolumeChanged(rtc::MEDIA_DEVICE_TYPE type, int volume, bool muted) = 0;
};

} // namespace standin
} // namespace agora
