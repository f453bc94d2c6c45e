#pragma once

// Controls of the VedraMedia stand-in for tests: the devices of the
// machine, the remote side of the cloud, injected failures and events, and
// counters that show what the client left alive. Callable from the test's
// thread; events they raise arrive on the library's thread like any other.

#include <cstdint>
#include <string>
#include <vector>

namespace VedraMediaSdk {
namespace Test {

// Back to one camera, one microphone and one default speaker, volumes 50,
// no failures, no remote streams. Objects still alive stay alive.
void reset();

void setInitialiseFails(bool fails);
int initialiseCount();
int uninitialiseCount();
bool isInitialised();
std::string logPath();
std::string appId();
std::string userId();
std::string userName();
std::string confId();
bool hasDeviceStateCallback();

// Library objects created and not yet released.
int liveCaptures();
int livePlayers();

// What a player of a url was last told: whether it plays, whether it
// receives the published stream, and its audio and video mutes.
struct PlayerState
{
    bool playing = false;
    bool attached = false;
    bool audioMuted = false;
    bool videoMuted = false;
};
// Every live player whose url is url.
std::vector<PlayerState> playerStates(const std::string &url);
// Frames the live players of url converted and drew into their views so
// far: a player whose video is muted, or whose view is not on screen,
// converts none.
uint64_t framesDrawn(const std::string &url);

// Adds or removes a device and tells the registered device-state callback.
void plugDevice(int kind, const std::string &id, const std::string &name, bool isDefault = false);
void unplugDevice(int kind, const std::string &id);
std::string currentSpeaker();
// A volume changed outside the client (VolumeDeviceKind); the state changes
// and the device-state callback hears of it.
void changeVolume(int volumeKind, int volume, bool muted);

// A stream published by someone else.
void publishRemote(const std::string &url, int width, int height, int fps, int bitrateKbps);
void stopRemote(const std::string &url);
bool isPublished(const std::string &url);
// Frames sent to url so far (a published stream's frame number).
uint64_t framesSent(const std::string &url);
// Players of url report buffering, then buffered.
void injectStall(const std::string &url);
// Loss counters and jitter that both ends of url report.
void setNetwork(const std::string &url, uint32_t videoLost, uint32_t audioLost, int jitterMs);
// The audio level players of url report.
void setStreamAudioLevel(const std::string &url, int level);
// The level every capture's microphone reports.
void setMicrophoneLevel(int level);
// How long a player waits for an address nobody publishes before its error.
void setPlayTimeout(int ms);

// OnCaptureEvent(event) on every capture that has a callback.
void raiseCaptureEvent(int event);
// Every playing overlay file reaches its end; returns how many did.
int completeOverlayFiles();
// Times an overlay file began to play.
int overlayStarts();

// Times a capture started capturing.
int captureStarts();
// The device, format, mute and publishing operations captures received
// since the last call, oldest first, as "name:arg,arg" ("setCamera:camera-0",
// "setEncodeResolution:320,180,15", "start").
std::vector<std::string> takeCaptureCalls();

// One I420 frame as the library received or sent it; each plane holds its
// stride × its rows ((height + 1) / 2 for the chroma planes).
struct FrameCopy
{
    int width = 0;
    int height = 0;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
    std::vector<uint8_t> y, u, v;
};

// The last frame pushed into a started external capture; false before any.
bool lastExternalFrame(FrameCopy &frame);
// The newest frame published at url (strides width, (width + 1) / 2);
// false when nothing was sent there.
bool publishedFrame(const std::string &url, FrameCopy &frame);
// Captures whose own frames are of mediaType (MediaCamera, MediaScreen) send
// a flat picture of this colour instead of moving bars; reset() ends it.
void setCapturePicture(int mediaType, uint8_t y, uint8_t u, uint8_t v);
// OnPlayError(code) on every player of url.
void injectPlayError(const std::string &url, int code);
// Times a player of url was asked to play.
int playCalls(const std::string &url);
// Overlay targets: the duration given to files that start from now on
// (default 2 s), and targets alive.
void setOverlayDuration(float seconds);
int overlayTargets();
// Requests an overlay target received, refused ones included.
int overlayRequests();
// The file last asked for on an overlay target (played or not), and the
// volume it last started or was updated with.
std::string overlayFile();
float overlayVolume();

} // namespace Test
} // namespace VedraMediaSdk
