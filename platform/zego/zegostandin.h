#pragma once

#include <string>
#include <utility>
#include <vector>

// Test controls of the Zego stand-in: what a real SDK would learn from the
// network and the machine (other members' streams, devices, failures), and
// what it was asked to do.
namespace ZegoStandIn {

using DeviceList = std::vector<std::pair<std::string, std::string>>; // id, name

// Forgets every stream, device, failure and recorded call; stops capturing.
void reset();

// Results the SDK gives.
void setInitResult(bool accepted, int asyncError = 0);
void setLoginResult(bool accepted, unsigned int errorCode = 0);
// The next publish of this stream id reports the state instead of 0.
void failPublish(const std::string &streamId, int state);
// Every play of this stream id reports the state instead of 0 until cleared
// with state 0.
void failPlay(const std::string &streamId, int state);
// Every later mix request is answered with this code and these streams
// (code 0 and none: the stand-in's own answer, 150 for inputs outside the
// cloud).
void setMixResult(unsigned int errorCode, const std::vector<std::string> &missingStreams);

// One input and one request as MixStream received them.
struct MixInput
{
    std::string streamId;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int contentControl = 0;
};
struct MixRequest
{
    std::string output;
    bool outputIsUrl = false;
    int fps = 0;
    int bitrate = 0;
    int audioBitrate = 0;
    int width = 0;
    int height = 0;
    int backgroundColor = 0;
    std::string backgroundImage;
    int seq = 0;
    std::vector<MixInput> inputs;
};
// The mix requests received since reset or the last take, in order.
std::vector<MixRequest> takeMixRequests();

// The cloud of published stream ids: own publications join it; streams of
// other members are added here. Playing an id outside the cloud reports 5.
void addCloudStream(const std::string &streamId);
void removeCloudStream(const std::string &streamId);
bool inCloud(const std::string &streamId);

void setVideoDevices(const DeviceList &devices);
void setAudioDevices(int type, const DeviceList &devices, const std::string &defaultId);
void setSoundLevels(float capture, float remote);

// Events of the network and the machine, delivered on the SDK's thread.
void raiseDisconnect(unsigned int errorCode);
void raiseReconnect();
void raiseAudioDeviceState(int type, const std::string &deviceId, int state);
void raiseVideoDeviceState(const std::string &deviceId, int state);
void raiseVolumeChange(int type, const std::string &deviceId, int volumeType, unsigned int volume, bool muted);
void raiseDeviceError(const std::string &deviceName, int errorCode);
void raiseScreenCaptureError(int error);

// Runs every event queued so far on the SDK's thread before returning.
void flush();

// What the SDK was asked.
bool isInitialized();
int initCount(); // InitSDK calls accepted since reset
std::vector<unsigned char> lastSignature();
bool loggedIn();
std::string channelId();
void *playView(int playChannel);
std::string playingStream(int playChannel);
void *previewView(int channelIndex);
std::pair<int, int> encodeResolution(int channelIndex);
std::string customPublishTarget(int channelIndex);
std::string publishedStream(int channelIndex);
bool auxCaptureDeviceCapturing();
int externalFramesReceived();
bool screenCaptureRunning();
int screenCaptureStarts();
// Frames the screen-capture module handed to its frame handler since reset.
int screenFramesDelivered();
// One line per call, "Name arg1 arg2"; cleared by reset and takeCalls.
std::vector<std::string> takeCalls();

} // namespace ZegoStandIn
