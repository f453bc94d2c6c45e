#pragma once

// Stand-in of the maker's media library VedraMedia, for Linux builds and
// tests. It offers the calls the client makes, with records laid out at the
// byte positions the client reads. Behind them runs an in-process "cloud":
// a capture that publishes sends synthetic I420 frames to its publish
// address, and players of that address receive them. Every callback arrives
// on the library's own thread. See vedramediatest.h for the test controls.

#include <cstddef>
#include <cstdint>

namespace VedraMediaSdk {

// Kinds of DeviceInfo records.
enum DeviceKind { DeviceCamera = 1, DeviceMicrophone = 2, DeviceSpeaker = 3 };
// Kinds of IVedraDeviceStateCallback::OnDeviceVolumeChanged: a table of its own.
enum VolumeDeviceKind { VolumeApplication = 1, VolumeSpeaker = 2, VolumeMicrophone = 3 };
// States of IVedraDeviceStateCallback::OnMediaDeviceStateChanged.
enum DeviceState { DeviceArrived = 0, DeviceRemoved = 1 };

// Events of ICaptureCallback::OnCaptureEvent.
enum CaptureEvent {
    CapturePublishStarted = 1003, // a live capture's first frame reached its publish address
    CapturePublishStopped = 1004, // a live capture that had published stopped publishing
    CaptureOverlayFileCompleted = 1010,
    CaptureNetworkFailed = 2001,
    CaptureNetworkResumed = 2002,
    CaptureCodecInitFailed = 2008,
    CaptureCameraOpenFailed = 2012,
    CaptureMicrophoneOpenFailed = 2013,
};
// Codes of IPlayerCallback::OnPlayError; PlayDataFlowing is no error.
// PlayEndOfStream and PlayStreamFailed are raised only through the test API.
enum PlayError { PlayDataFlowing = 1000, PlayConnectTimeout = 1001, PlayStreamEnded = 1006, PlayStreamFailed = 1007 };
// Codes of IPlayerCallback::OnPlayStatus.
enum PlayStatus {
    PlayStarted = 2000,
    PlayEndOfStream = 2002,
    PlayConnected = 2004, // the player reached the stream's publisher
    PlayBuffering = 2008,
    PlayBuffered = 2009,
    PlayFirstVideoFrame = 2010,
};

struct DeviceInfo
{
    char id[512];      // NUL-terminated UTF-8
    char name[512];    // NUL-terminated UTF-8
    int32_t isDefault; // non-zero: the system's default device
    int32_t kind;      // DeviceKind
};
static_assert(offsetof(DeviceInfo, id) == 0, "device record layout");
static_assert(offsetof(DeviceInfo, name) == 512, "device record layout");
static_assert(offsetof(DeviceInfo, isDefault) == 1024, "device record layout");
static_assert(offsetof(DeviceInfo, kind) == 1028, "device record layout");

// An audio file played into a capture's output.
struct OverlayFileRequest
{
    char filePath[4120]; // NUL-terminated UTF-8
    float reserved[4];
    float volume; // 1.0 = the file's own level
    uint8_t reservedTail[5176 - 4140];
};
static_assert(offsetof(OverlayFileRequest, reserved) == 4120, "overlay request layout");
static_assert(offsetof(OverlayFileRequest, volume) == 4136, "overlay request layout");
static_assert(sizeof(OverlayFileRequest) == 5176, "overlay request layout");

// Media types of decoded local frames and of external frames.
enum MediaType { MediaScreen = 3, MediaCamera = 4 };
// Pixel formats of frames.
enum VideoFormat { VideoI420 = 1 };

// One planar I420 frame pushed into a live capture as its picture. Pointers
// take their native size here, so the planes sit at 64-bit positions.
struct ExternalFrame
{
    int32_t mediaType;   // MediaCamera
    int32_t pixelFormat; // VideoI420
    int32_t width;
    int32_t height;
    int32_t reserved0[2];
    const uint8_t *planeY;
    const uint8_t *planeU;
    const uint8_t *planeV;
    int32_t strideY;
    int32_t strideU;
    int32_t strideV;
    uint8_t reservedTail[112 - 60];
};
static_assert(offsetof(ExternalFrame, width) == 8, "external frame layout");
static_assert(offsetof(ExternalFrame, planeY) == 24, "external frame layout");
static_assert(offsetof(ExternalFrame, strideY) == 48, "external frame layout");
static_assert(offsetof(ExternalFrame, strideV) == 56, "external frame layout");
static_assert(sizeof(ExternalFrame) == 112, "external frame layout");

// Downstream statistics of a player.
struct PlayerStatistics
{
    float receivedCheck;
    float videoBitrate; // kbit/s
    uint8_t reserved1[16];
    uint32_t videoLost;
    uint8_t reserved2[32];
    float frameRate; // frames received in the last second
    float audioBitrate;
    uint8_t reserved3[8];
    int32_t jitter; // ms
    uint8_t reserved4[4];
    uint32_t audioLost;
    uint8_t reserved5[644 - 88];
};
static_assert(offsetof(PlayerStatistics, videoBitrate) == 4, "player statistics layout");
static_assert(offsetof(PlayerStatistics, videoLost) == 24, "player statistics layout");
static_assert(offsetof(PlayerStatistics, frameRate) == 60, "player statistics layout");
static_assert(offsetof(PlayerStatistics, audioBitrate) == 64, "player statistics layout");
static_assert(offsetof(PlayerStatistics, jitter) == 76, "player statistics layout");
static_assert(offsetof(PlayerStatistics, audioLost) == 84, "player statistics layout");
static_assert(sizeof(PlayerStatistics) == 644, "player statistics layout");

// Upstream statistics of a capture.
struct CaptureStatistics
{
    uint8_t reserved0[4];
    float videoBitrate; // kbit/s
    uint8_t reserved1[4];
    float frameRate; // frames sent in the last second
    uint8_t reserved2[8];
    uint32_t videoLost;
    uint8_t reserved3[44];
    float audioBitrate;
    uint8_t reserved4[8];
    int32_t jitter;
    uint8_t reserved5[4];
    uint32_t audioLost;
    uint8_t reserved6[660 - 96];
};
static_assert(offsetof(CaptureStatistics, videoBitrate) == 4, "capture statistics layout");
static_assert(offsetof(CaptureStatistics, frameRate) == 12, "capture statistics layout");
static_assert(offsetof(CaptureStatistics, videoLost) == 24, "capture statistics layout");
static_assert(offsetof(CaptureStatistics, audioBitrate) == 72, "capture statistics layout");
static_assert(offsetof(CaptureStatistics, jitter) == 84, "capture statistics layout");
static_assert(offsetof(CaptureStatistics, audioLost) == 92, "capture statistics layout");
static_assert(sizeof(CaptureStatistics) == 660, "capture statistics layout");

class ICaptureCallback
{
public:
    virtual ~ICaptureCallback() = default;
    virtual void OnCaptureEvent(int event, int param1, int param2, int param3) = 0;
    virtual void OnCaptureNotice(int) {}
    virtual void OnCaptureWarning(int) {}
};

class IPlayerCallback
{
public:
    virtual ~IPlayerCallback() = default;
    virtual void OnPlayError(int code) = 0;
    virtual void OnPlayStatus(int status, int detail) = 0;
    virtual void OnPlayStatistics(const PlayerStatistics *) {}
    virtual void OnPlayVolume(int) {}
    virtual void OnPlayNotice(int, int) {}
};

// Receives decoded local frames of a live capture; the planes are valid
// during the call only.
class IMediaCallBack
{
public:
    virtual ~IMediaCallBack() = default;
    virtual void OnMediaCallBack(int mediaType, int videoFormat, int width, int height, int rotation,
                                 const uint8_t *planeY, const uint8_t *planeU, const uint8_t *planeV, int strideY,
                                 int strideU, int strideV, int64_t timestampMs, void *userData) = 0;
    virtual void OnMediaEvent(int, void *) {}
};

class IVedraDeviceStateCallback
{
public:
    virtual ~IVedraDeviceStateCallback() = default;
    // info is valid during the call only.
    virtual void OnMediaDeviceStateChanged(DeviceInfo *info, int state) = 0;
    virtual void OnDeviceVolumeChanged(int, int, bool) {}
};

// A capture of the rtc service. release() destroys it; when it returns, no
// callback of the capture runs or will run. The callback objects are held by
// plain pointer: a setter that replaces one (nullptr: none) returns once no
// call reaches the replaced object, which the caller may then free.
class IRtcCapture
{
public:
    virtual void setCallback(ICaptureCallback *callback, int reserved) = 0;
    virtual void release() = 0;
    virtual void setMicrophone(const char *deviceId) = 0;
    virtual void mixSpeakerSound(bool on, int reserved) = 0;
    virtual void setEncodeResolution(int width, int height, int fps) = 0;
    virtual void setVideoBitrate(int bitrate) = 0;
    virtual void setPreviewWindow(uintptr_t window, int x, int y, int width, int height) = 0;
    virtual void setVideoSourceFlag(int flag) = 0;
    virtual void setMicrophoneVolume(bool muted, int volume) = 0;
    virtual int getMicrophoneVolume(bool &muted, int &volume) = 0;
    virtual void muteAudio(bool mute) = 0;
    virtual int getAudioLevel() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void beginPublish() = 0;
    virtual void endPublish() = 0;
    virtual void getStatistics(CaptureStatistics *statistics) = 0;
    virtual void muteLocalMonitor(bool mute) = 0;
    virtual void setPublishUrl(const char *url) = 0;
    virtual void muteVideo(bool mute) = 0;
    virtual void setCamera(const char *deviceId) = 0;
    virtual void setCaptureResolution(int width, int height, int fps) = 0;
    // The id of the playing file (> 0), or 0 when the file cannot be played.
    virtual int startOverlayFile(const OverlayFileRequest *request) = 0;
    virtual void stopOverlayFile(int id) = 0;
    virtual void setScreenRegion(int x, int y, int width, int height, int fps) = 0;
    virtual void setScreenCaptureOption(int option) = 0;

protected:
    virtual ~IRtcCapture() = default;
};

// A player of the rtc service; release() as for captures.
class IRtcPlayer
{
public:
    virtual void setCallback(IPlayerCallback *callback) = 0;
    virtual void muteAudio(bool mute) = 0;
    virtual void setView(uintptr_t window, int x, int y, int width, int height) = 0;
    virtual void setRenderMode(int mode) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void getStatistics(PlayerStatistics *statistics) = 0;
    virtual int getAudioLevel() = 0;
    virtual void release() = 0;
    virtual void setVolume(int volume) = 0;
    virtual void setStartupFlag(int flag) = 0;
    virtual void setUrl(const char *url) = 0;
    virtual void muteVideo(bool mute) = 0;

protected:
    virtual ~IRtcPlayer() = default;
};

// A capture of the vm service; release() as for rtc captures.
class ILiveCapture
{
public:
    virtual void setCallback(ICaptureCallback *callback, int reserved) = 0;
    // Decoded local frames of mediaType (MediaCamera or MediaScreen).
    virtual void setMediaCallback(IMediaCallBack *callback, int mediaType, void *userData) = 0;
    virtual void release() = 0;
    virtual void setMicrophone(const char *deviceId) = 0;
    virtual void mixSpeakerSound(bool on, int reserved) = 0;
    virtual void setEncodeResolution(int width, int height, int fps) = 0;
    virtual void setVideoBitrate(int bitrate) = 0;
    virtual void setPreviewWindow(uintptr_t window, int x, int y, int width, int height) = 0;
    virtual void setVideoSourceFlag(int flag) = 0;
    virtual void setMicrophoneVolume(bool muted, int volume) = 0;
    virtual int getMicrophoneVolume(bool &muted, int &volume) = 0;
    virtual void muteAudio(bool mute) = 0;
    virtual int getAudioLevel() = 0;
    virtual void getStatistics(CaptureStatistics *statistics) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void beginPublish() = 0;
    virtual void endPublish() = 0;
    virtual void setPublishUrl(const char *url) = 0;
    virtual void resetPublish() = 0;
    virtual void muteVideo(const char *url, bool mute) = 0;
    virtual void setCamera(const char *deviceId) = 0;
    virtual void setCaptureResolution(int width, int height, int fps) = 0;
    virtual void enableWhitening(bool on) = 0;
    virtual void setThinFaceLevel(float level) = 0;
    virtual void setScreenRegion(int x, int y, int width, int height, int fps) = 0;
    // 2: a screen region; 1: the picture comes from pushExternalFrame.
    virtual void setScreenCaptureOption(int option) = 0;
    virtual void setScreenClassMode(bool on) = 0;
    virtual void pushExternalFrame(const ExternalFrame *frame) = 0;
    // The speaker whose sound is recorded with the microphone's; source 1
    // takes the device's output. A null id is the system's default speaker.
    virtual void setSpeaker(int source, const char *deviceId) = 0;

protected:
    virtual ~ILiveCapture() = default;
};

// A player of the vm service; release() as for rtc players.
class ILivePlayer
{
public:
    virtual void setCallback(IPlayerCallback *callback) = 0;
    virtual void setView(uintptr_t window, int x, int y, int width, int height) = 0;
    virtual void setUrl(const char *url) = 0;
    // How long play() waits for an address nobody publishes, in ms.
    virtual void setTimeout(int ms) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void getStatistics(PlayerStatistics *statistics) = 0;
    virtual void release() = 0;
    virtual void setVolume(int volume) = 0;

protected:
    virtual ~ILivePlayer() = default;
};

bool InitMediaSdk();
void UnInitMediaSdk();
void SetMediaSdkLogPath(const char *folder);
bool SetAppId(const char *appId);
bool SetUserId(const char *userId);
bool SetUserName(const char *userName);
// Null clears the conference id.
bool SetConfId(const char *confId);
// Null unregisters; when that call returns no device callback runs any more.
void SetDeviceStateCallback(IVedraDeviceStateCallback *callback);

int GetCameraDeviceCount();
int GetMicrophoneCount();
int GetSpeakerDeviceCount();
bool GetCameraDevice(int index, DeviceInfo *info);
bool GetMicrophone(int index, DeviceInfo *info);
bool GetSpeakerDevice(int index, DeviceInfo *info);

// 0 on success.
int SetSpeakerDevice(const char *deviceId);
int GetSpeakerVolume(bool &muted, int &volume);
void SetSpeakerVolume(bool muted, int volume);
int GetCurrentAppSessionVolume(bool &muted, int &volume);
void SetCurrentAppSessionVolume(bool muted, int volume);

IRtcCapture *CreateRtcCapture();
IRtcPlayer *CreateRtcPlayer(uintptr_t window, int x, int y, int width, int height);
ILiveCapture *CreateLiveCapture();
ILivePlayer *CreateLivePlayer(uintptr_t window, int x, int y, int width, int height);

// Progress of a file played by an overlay target.
struct OverlayFileProgress
{
    float duration; // seconds
    float position; // seconds
    uint8_t ended;  // non-zero once the file reached its end
    uint8_t reserved0;
    uint8_t started; // non-zero once the file plays
    uint8_t reserved1;
};
static_assert(offsetof(OverlayFileProgress, position) == 4, "overlay progress layout");
static_assert(offsetof(OverlayFileProgress, ended) == 8, "overlay progress layout");
static_assert(offsetof(OverlayFileProgress, started) == 10, "overlay progress layout");
static_assert(sizeof(OverlayFileProgress) == 12, "overlay progress layout");

// Plays media files into the outgoing stream. Positions are in seconds.
// release() destroys it and stops its files.
class IOverlayTarget
{
public:
    // The id of the playing file (> 0), or 0 when the file cannot be played.
    virtual int startOverlayFile(const OverlayFileRequest *request) = 0;
    virtual void stopOverlayFile(int id) = 0;
    virtual void seekOverlayFile(int id, float position) = 0;
    // Takes the request's volume.
    virtual void updateOverlayFile(int id, const OverlayFileRequest *request) = 0;
    virtual void pauseOverlayFile(int id) = 0;
    virtual void resumeOverlayFile(int id) = 0;
    virtual void getOverlayFileProgress(int id, OverlayFileProgress *progress) = 0;
    virtual void release() = 0;

protected:
    virtual ~IOverlayTarget() = default;
};

IOverlayTarget *CreateOverlayTarget();

} // namespace VedraMediaSdk
