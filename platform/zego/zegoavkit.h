#pragma once

// Our stand-in of the Zego live-video SDK: the calls, callback interfaces and
// records the client uses, nothing more. Callbacks arrive on the SDK's own
// thread, never on the caller's.

namespace AVE {

// Frame format handed to the external capture client.
struct VideoCaptureFormat
{
    int width = 0;
    int height = 0;
    int strides[4] = {0, 0, 0, 0};
    int rotation = 0;
    int pixel_format = 0; // 4 = 32-bit BGRA
};

// The SDK's frame receiver of an external capture device. The SDK destroys it
// through Destroy(); frames enter through OnIncomingCapturedData.
class VideoCaptureClient
{
public:
    // Control side.
    virtual void Destroy() = 0;
    virtual void OnError(const char *reason) = 0;

    // Frame-receiving side, in this order.
    virtual void OnIncomingCapturedData(const char *data, int length, const VideoCaptureFormat &format,
                                        unsigned long long referenceTime, unsigned int referenceTimeScale) = 0;
    virtual void OnTakeSnapshot(void *image) = 0;
    virtual void SetFillMode(int mode) = 0;

protected:
    virtual ~VideoCaptureClient() = default;
};

class VideoCaptureDeviceBase
{
public:
    virtual ~VideoCaptureDeviceBase() = default;
    virtual void AllocateAndStart(VideoCaptureClient *client) = 0;
    virtual void StopAndDeAllocate() = 0;
    virtual int StartCapture() = 0;
    virtual int StopCapture() = 0;
};

class SupportsVideoCapture
{
public:
    virtual ~SupportsVideoCapture() = default;
    virtual int SetFrameRate(int framerate) = 0;
    virtual int SetResolution(int width, int height) = 0;
    virtual int SetFrontCam(int bFront) = 0;
    virtual int SetView(void *view) = 0;
    virtual int SetViewMode(int mode) = 0;
    virtual int SetViewRotation(int rotation) = 0;
    virtual int SetCaptureRotation(int rotation) = 0;
    virtual int StartPreview() = 0;
    virtual int StopPreview() = 0;
    virtual int EnableTorch(bool enable) = 0;
    virtual int TakeSnapshot() = 0;
};

class VideoCaptureDevice : public VideoCaptureDeviceBase, public SupportsVideoCapture
{
public:
    // 1 = frames are pushed as memory buffers.
    virtual int SupportBufferType() { return 1; }
    virtual void *GetInterface() { return static_cast<SupportsVideoCapture *>(this); }
};

// Implemented by the application; the SDK asks it for a device when the
// channel it was installed for starts capturing.
class VideoCaptureFactory
{
public:
    virtual ~VideoCaptureFactory() = default;
    virtual VideoCaptureDevice *Create(const char *deviceId) = 0;
    virtual void Destroy(VideoCaptureDevice *device) = 0;
};

class VideoFilterFactory;

} // namespace AVE

namespace ZEGO {
namespace MIXSTREAM {
struct MixStreamResult;
}

namespace AV {

enum PublishChannelIndex { PUBLISH_CHN_MAIN = 0, PUBLISH_CHN_AUX = 1 };

enum AudioDeviceType { AudioDevice_Input = 0, AudioDevice_Output = 1 };
enum DeviceState { Device_Added = 0, Device_Deleted = 1 };
enum VolumeType { Volume_EndPoint = 0, Volume_Simple = 1 };

// Play channels 0 to MAX_PLAY_CHANNEL - 1.
constexpr int MAX_PLAY_CHANNEL = 30;
constexpr int DEVICE_TEXT_SIZE = 512;

struct DeviceInfo
{
    char szDeviceId[DEVICE_TEXT_SIZE];
    char szDeviceName[DEVICE_TEXT_SIZE];
};

struct PublishQuality
{
    double fps;
    double captureFps;
    double kbps;
    double akbps;
    int rtt;
    int pktLostRate; // 0 to 255
    int quality;
};

struct PlayQuality
{
    double fps;
    double kbps;
    double audioFps;
    double akbps;
    int rtt;
    int pktLostRate; // 0 to 255
    int quality;
};

constexpr int MAX_PUBLISH_URLS = 10;

struct PublishInfo
{
    const char *rtmpUrls[MAX_PUBLISH_URLS];
    unsigned int rtmpUrlCount;
    const char *flvUrls[MAX_PUBLISH_URLS];
    unsigned int flvUrlCount;
};

// Publish and play states the SDK reports: 0 published / playing, others
// errors (3 refused, 4 network, 5 not found, ...).
class IZegoLiveCallback2
{
public:
    virtual ~IZegoLiveCallback2() = default;
    virtual void OnInitSDK(int error) = 0;
    virtual void OnLoginChannel(const char *userId, const char *channelId, unsigned int errorCode) = 0;
    virtual void OnLogoutChannel(const char *userId, const char *channelId, unsigned int errorCode) = 0;
    virtual void OnPublishStateUpdate(const char *userId, const char *channelId, int state, const char *streamId,
                                      const PublishInfo &info) = 0;
    virtual void OnPublishStateUpdate(int state, const char *streamId, const PublishInfo &info, int channelIndex) = 0;
    virtual void OnPlayStateUpdate(const char *userId, const char *channelId, int state, const char *streamId) = 0;
    virtual void OnPublishQulityUpdate(const char *streamId, const PublishQuality &quality) = 0;
    virtual void OnPublishQulityUpdate(const char *streamId, const PublishQuality &quality, int channelIndex) = 0;
    virtual void OnPlayQualityUpdate(const char *streamId, const PlayQuality &quality) = 0;
    virtual void OnDisconnected(const char *userId, const char *channelId, unsigned int errorCode) = 0;
    virtual void OnReconnected(const char *userId, const char *channelId) = 0;
    virtual void OnVideoDeviceList(const DeviceInfo *devices, int count) = 0;
    virtual void OnAudioDeviceList(AudioDeviceType type, const DeviceInfo *devices, int count) = 0;
    virtual void OnUpdatedMixStreamConfig(unsigned int errorCode, const char *mixStreamId) = 0;
    virtual void OnKickOut(const char *userId, const char *channelId, int reason) = 0;
    virtual void OnMixStream(const MIXSTREAM::MixStreamResult &result, const char *mixStreamId, int seq) = 0;
    virtual void OnCaptureVideoSizeChanged(int /*width*/, int /*height*/, int /*channelIndex*/) {}
    virtual void OnRemoteCameraStatusUpdate(const char * /*streamId*/, int /*status*/) {}
};

class IZegoDeviceStateCallback
{
public:
    virtual ~IZegoDeviceStateCallback() = default;
    virtual void OnAudioDeviceStateChanged(AudioDeviceType type, const char *deviceId, DeviceState state) = 0;
    virtual void OnVideoDeviceStateChanged(const char *deviceId, DeviceState state) = 0;
    virtual void OnAudioVolumeChanged(AudioDeviceType type, const char *deviceId, VolumeType volumeType,
                                      unsigned int volume, bool muted) = 0;
    virtual void OnDeviceError(const char *deviceName, int errorCode) = 0;
};

// Life of the SDK.
void SetBusinessType(int type);
void SetLogLevel(int level, const char *folder, unsigned long long maxSize);
void SetUseTestEnv(bool useTestEnv);
void SetLatencyMode(int mode);
// The signature is read as exactly signatureSize bytes.
bool InitSDK(unsigned int appId, const unsigned char *signature, int signatureSize);
bool UninitSDK();
// The SDK holds the callback objects by plain pointer. A setter replaces
// the object (nullptr: none) and returns once no call reaches the replaced
// one, which the caller may then free; the caller sets nullptr before its
// object goes.
void SetCallback2(IZegoLiveCallback2 *callback);
void SetDeviceStateCallback(IZegoDeviceStateCallback *callback);

// Channel (stream room). The result arrives as OnLoginChannel / OnLogoutChannel.
bool LoginChannel(const char *userId, const char *userName, const char *channelId, int role);
bool LogoutChannel();

// Preview and publishing.
bool SetPreviewView(void *view, int channelIndex = PUBLISH_CHN_MAIN);
bool SetPreviewViewMode(int mode, int channelIndex = PUBLISH_CHN_MAIN);
bool StartPreview(int channelIndex = PUBLISH_CHN_MAIN);
bool StopPreview(int channelIndex = PUBLISH_CHN_MAIN);
bool EnablePreviewMirror(bool enable, int channelIndex = PUBLISH_CHN_MAIN);
bool SetVideoMirrorMode(int mode, int channelIndex = PUBLISH_CHN_MAIN);
bool SetCustomPublishTarget(const char *target, int channelIndex = PUBLISH_CHN_MAIN);
bool StartPublish2(const char *streamId, const char *title, int flag, const char *params = nullptr,
                   int channelIndex = PUBLISH_CHN_MAIN);
bool StopPublish(int flag = 0, const char *message = nullptr, int channelIndex = PUBLISH_CHN_MAIN);

// Playing, on play channels 0 to MAX_PLAY_CHANNEL - 1.
bool PlayStream(const char *streamId, int playChannel, const char *extraInfo = nullptr);
bool StopPlayStream(const char *streamId);
bool SetView(void *view, int playChannel);
bool SetViewMode(int mode, int playChannel);
bool ActivateAudioPlayStream(int playChannel, bool active);
bool ActivateVideoPlayStream(int playChannel, bool active, int videoLayer = -1);
// playChannel -1: every remote stream.
bool SetPlayVolume(int volume, int playChannel = -1);

// Encoder and capture.
bool SetVideoEncodeResolution(int width, int height, int channelIndex = PUBLISH_CHN_MAIN);
bool SetVideoCaptureResolution(int width, int height, int channelIndex = PUBLISH_CHN_MAIN);
bool SetVideoFPS(int fps, int channelIndex = PUBLISH_CHN_MAIN);
bool SetVideoBitrate(int bitrate, int channelIndex = PUBLISH_CHN_MAIN);
bool EnableCamera(bool enable, int channelIndex = PUBLISH_CHN_MAIN);
bool EnableMic(bool enable);
bool EnableAEC(bool enable);
bool EnableAGC(bool enable);
bool EnableNoiseSuppress(bool enable);
bool EnableAux(bool enable);
bool EnableLoopback(bool enable);
bool EnableMixSystemPlayout(bool enable);

// Devices. A list is released with FreeDeviceList.
DeviceInfo *GetVideoDeviceList(int &count);
DeviceInfo *GetAudioDeviceList(AudioDeviceType type, int &count);
void FreeDeviceList(DeviceInfo *list);
// Writes at most *length bytes (zero-terminated) and sets *length to the
// text's length, 0 when there is no default device.
void GetDefaultAudioDeviceId(AudioDeviceType type, char *deviceId, unsigned int *length);
bool SetAudioDevice(AudioDeviceType type, const char *deviceId);
bool SetVideoDevice(const char *deviceId, int channelIndex = PUBLISH_CHN_MAIN);
bool SetAudioVolumeNotify(AudioDeviceType type, const char *deviceId);
bool StopAudioVolumeNotify(AudioDeviceType type, const char *deviceId);

// Volumes and mute states; a null id names the default device. Volumes 0-100.
int GetSpeakerDeviceVolume(const char *deviceId);
void SetSpeakerDeviceVolume(const char *deviceId, int volume);
bool GetSpeakerDeviceMute(const char *deviceId);
void SetSpeakerDeviceMute(const char *deviceId, bool muted);
bool GetSpeakerSimpleMute(const char *deviceId);
void SetSpeakerSimpleMute(const char *deviceId, bool muted);
int GetMicDeviceVolume(const char *deviceId);
void SetMicDeviceVolume(const char *deviceId, int volume);
bool GetMicDeviceMute(const char *deviceId);
void SetMicDeviceMute(const char *deviceId, bool muted);
// Sound levels 0 to 100.
float GetCaptureSoundLevel();
float GetRemoteSoundLevel(int playChannel);

} // namespace AV

namespace VCAP {
// The factory is asked for a device when the channel starts publishing.
void SetVideoCaptureFactory(AVE::VideoCaptureFactory *factory, int channelIndex);
void SetVideoFilterFactory(AVE::VideoFilterFactory *factory, int channelIndex);
} // namespace VCAP

namespace MIXSTREAM {

constexpr int MIX_STREAM_ID_SIZE = 512;

struct MixStreamLayout
{
    int top;
    int left;
    int bottom;
    int right;
};

struct MixStreamInput
{
    char szStreamID[MIX_STREAM_ID_SIZE];
    MixStreamLayout layout;
    unsigned int soundLevelID;
    int contentControl;
};

struct MixStreamConfig
{
    char szStreamID[MIX_STREAM_ID_SIZE];
    bool outputIsUrl;
    int nOutputFps;
    int nOutputBitrate;
    int nOutputAudioBitrate;
    int nOutputWidth;
    int nOutputHeight;
    int nOutputAudioConfig;
    MixStreamInput *pInputStreamList;
    int nInputStreamCount;
    int nOutputBackgroundColor;
    const char *pOutputBackgroundImage;
};

struct MixStreamResult
{
    unsigned int uiErrorCode;
    int nNonExistsStreamCount;
    const char **ppNonExistsStreamIDList;
};

class IZegoMixStreamCallback
{
public:
    virtual ~IZegoMixStreamCallback() = default;
    virtual void OnMixStream(const MixStreamResult &result, const char *mixStreamId, int seq) = 0;
};

// Replaced as SetCallback2 is.
void SetMixStreamCallback(IZegoMixStreamCallback *callback);
// An input list of 0 streams stops the mix named by szStreamID. The result
// arrives as OnMixStream with the same sequence number.
bool MixStream(const MixStreamConfig &config, int seq);

} // namespace MIXSTREAM
} // namespace ZEGO

// Selects which audio feeds the auxiliary publish channel; 0 = none.
void zego_external_audio_device_set_audio_src_for_auxiliary_publish_channel(int source);
