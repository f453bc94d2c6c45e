#pragma once

// Our stand-in of the Agora RTC engine: the factory, the engine, its parameter
// interface, its device managers and the event-handler interface, as far as the
// client calls them. Every operation that returns int answers 0 on success and
// an error code otherwise.

#include <cstddef>

namespace agora {
namespace rtc {

using uid_t = unsigned int;

// Device ids and names are zero-terminated UTF-8 texts of at most this many bytes.
constexpr std::size_t MAX_DEVICE_ID_LENGTH = 512;

enum MEDIA_DEVICE_TYPE {
    UNKNOWN_AUDIO_DEVICE = -1,
    AUDIO_PLAYOUT_DEVICE = 0,
    AUDIO_RECORDING_DEVICE = 1,
    VIDEO_RENDER_DEVICE = 2,
    VIDEO_CAPTURE_DEVICE = 3,
    AUDIO_APPLICATION_PLAYOUT_DEVICE = 4,
};

// The state bits of the device-state callbacks.
enum MEDIA_DEVICE_STATE_TYPE {
    MEDIA_DEVICE_STATE_ACTIVE = 1,
    MEDIA_DEVICE_STATE_DISABLED = 2,
    MEDIA_DEVICE_STATE_NOT_PRESENT = 4,
    MEDIA_DEVICE_STATE_UNPLUGGED = 8,
};

struct AudioVolumeInfo
{
    uid_t uid = 0;
    unsigned int volume = 0; // 0-255
};

struct LocalVideoStats
{
    int sentBitrate = 0; // kbps
    int sentFrameRate = 0;
};

struct RemoteVideoStats
{
    uid_t uid = 0;
    int receivedBitrate = 0; // kbps
    int receivedFrameRate = 0;
};

// Where a user's video is drawn: a native window handle (null for none).
struct VideoCanvas
{
    void *view = nullptr;
    int renderMode = 1;
    uid_t uid = 0;
};

// Called by the engine on threads of its own, never on the caller's thread.
// Text arguments are zero-terminated UTF-8 and valid only during the call.
class IRtcEngineEventHandler
{
public:
    virtual ~IRtcEngineEventHandler() = default;

    virtual void onJoinChannelSuccess(const char * /*channel*/, uid_t /*uid*/, int /*elapsed*/) {}
    virtual void onRejoinChannelSuccess(const char * /*channel*/, uid_t /*uid*/, int /*elapsed*/) {}
    virtual void onWarning(int /*warn*/, const char * /*msg*/) {}
    virtual void onError(int /*err*/, const char * /*msg*/) {}
    virtual void onAudioQuality(uid_t /*uid*/, int /*quality*/, unsigned short /*delay*/, unsigned short /*lost*/) {}
    virtual void onAudioVolumeIndication(const AudioVolumeInfo * /*speakers*/, unsigned int /*speakerNumber*/,
                                         int /*totalVolume*/)
    {}
    virtual void onLeaveChannel() {}
    virtual void onAudioDeviceStateChanged(const char * /*deviceId*/, int /*deviceType*/, int /*deviceState*/) {}
    virtual void onVideoDeviceStateChanged(const char * /*deviceId*/, int /*deviceType*/, int /*deviceState*/) {}
    virtual void onNetworkQuality(int /*quality*/) {}
    virtual void onFirstLocalVideoFrame(int /*width*/, int /*height*/, int /*elapsed*/) {}
    virtual void onFirstRemoteVideoDecoded(uid_t /*uid*/, int /*width*/, int /*height*/, int /*elapsed*/) {}
    virtual void onUserJoined(uid_t /*uid*/, int /*elapsed*/) {}
    virtual void onUserOffline(uid_t /*uid*/, int /*reason*/) {}
    virtual void onUserMuteAudio(uid_t /*uid*/, bool /*muted*/) {}
    virtual void onUserMuteVideo(uid_t /*uid*/, bool /*muted*/) {}
    virtual void onLocalVideoStats(const LocalVideoStats & /*stats*/) {}
    virtual void onRemoteVideoStats(const RemoteVideoStats & /*stats*/) {}
    virtual void onCameraReady() {}
    virtual void onVideoStopped() {}
    virtual void onConnectionLost() {}
    virtual void onAudioDeviceVolumeChanged(MEDIA_DEVICE_TYPE /*deviceType*/, int /*volume*/, bool /*muted*/) {}
};

// The result of a device enumeration; the caller releases it.
class IDeviceCollection
{
public:
    virtual int getCount() = 0;
    // Fills name and id (each MAX_DEVICE_ID_LENGTH bytes, cut to fit).
    virtual int getDevice(int index, char *deviceName, char *deviceId) = 0;
    virtual int setApplicationMute(bool mute) = 0;
    virtual int getApplicationMute(bool &mute) = 0;
    virtual void release() = 0;

protected:
    virtual ~IDeviceCollection() = default;
};

// Handed out by the engine; the caller releases it after one operation.
class IAudioDeviceManager
{
public:
    virtual IDeviceCollection *enumeratePlaybackDevices() = 0;
    virtual IDeviceCollection *enumerateRecordingDevices() = 0;
    // A null id selects no specific device (the system default).
    virtual int setPlaybackDevice(const char *deviceId) = 0;
    virtual int getPlaybackDevice(char *deviceId) = 0;
    virtual int setPlaybackDeviceVolume(int volume) = 0; // 0-255
    virtual int getPlaybackDeviceVolume(int *volume) = 0;
    virtual int setRecordingDevice(const char *deviceId) = 0;
    virtual int setPlaybackDeviceMute(bool mute) = 0;
    virtual int getPlaybackDeviceMute(bool *mute) = 0;
    virtual int setRecordingDeviceMute(bool mute) = 0;
    virtual int getRecordingDeviceMute(bool *mute) = 0;
    virtual int startPlaybackDeviceTest(const char *audioFileName) = 0;
    virtual int stopPlaybackDeviceTest() = 0;
    virtual int startRecordingDeviceTest(int indicationInterval) = 0;
    virtual int stopRecordingDeviceTest() = 0;
    virtual void release() = 0;

protected:
    virtual ~IAudioDeviceManager() = default;
};

class IVideoDeviceManager
{
public:
    virtual IDeviceCollection *enumerateVideoDevices() = 0;
    virtual int setDevice(const char *deviceId) = 0;
    virtual int startDeviceTest(void *hwnd) = 0;
    virtual int stopDeviceTest() = 0;
    virtual void release() = 0;

protected:
    virtual ~IVideoDeviceManager() = default;
};

// Settings given by key; object and parameter texts are JSON.
class IRtcEngineParameter
{
public:
    virtual int setInt(const char *key, int value) = 0;
    virtual int getInt(const char *key, int &value) = 0;
    virtual int setBool(const char *key, bool value) = 0;
    virtual int setString(const char *key, const char *value) = 0;
    virtual int setObject(const char *key, const char *value) = 0;
    // A JSON object whose every member is one setting.
    virtual int setParameters(const char *parameters) = 0;
    // Turns a path into the engine's own form; fills at most bufferSize bytes.
    virtual int convertPath(const char *filePath, char *buffer, std::size_t bufferSize) = 0;

protected:
    virtual ~IRtcEngineParameter() = default;
};

struct RtcEngineContext
{
    IRtcEngineEventHandler *eventHandler = nullptr;
    const char *appId = nullptr;
};

class IRtcEngine
{
public:
    virtual int initialize(const RtcEngineContext &context) = 0;
    virtual int setChannelProfile(int profile) = 0;
    virtual int enableVideo() = 0;
    virtual int setVideoProfile(int profile, bool swapWidthAndHeight) = 0;
    virtual int joinChannel(const char *channelKey, const char *channelName, const char *info, uid_t uid) = 0;
    virtual int leaveChannel() = 0;
    virtual int startEchoTest() = 0;
    virtual int stopEchoTest() = 0;
    virtual int startPreview() = 0;
    virtual int stopPreview() = 0;
    virtual int setupLocalVideo(const VideoCanvas &canvas) = 0;
    virtual int setupRemoteVideo(const VideoCanvas &canvas) = 0;
    // Owned by the engine; valid until release.
    virtual IRtcEngineParameter *parameters() = 0;
    // Null when the manager is unavailable.
    virtual IAudioDeviceManager *audioDeviceManager() = 0;
    virtual IVideoDeviceManager *videoDeviceManager() = 0;
    // Stops every engine thread; no handler call follows its return.
    virtual void release() = 0;

protected:
    virtual ~IRtcEngine() = default;
};

} // namespace rtc
} // namespace agora

// The library's one factory export.
agora::rtc::IRtcEngine *createAgoraRtcEngine();
