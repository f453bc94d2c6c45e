#pragma once

// The media-player module of our Zego stand-in: one engine per player type,
// which plays local files. Events and frames arrive on the SDK's own threads,
// never on the caller's.

namespace AVE {

// The frame record handed with each frame; width and height come first.
struct VideoDataFormat
{
    int width = 0;
    int height = 0;
    int strides[4] = {0, 0, 0, 0};
    int pixelFormat = 0; // 4 = 32-bit BGRA
};

class IMediaPlayer
{
public:
    enum PlayerType { TYPE_PLAYER = 0, TYPE_AUX = 1 };

    // Play events, in this order.
    class EventCallback
    {
    public:
        virtual ~EventCallback() = default;
        virtual void OnPlayStart() = 0;
        virtual void OnPlayError(int code) = 0;
        virtual void OnVideoBegin() = 0;
        virtual void OnAudioBegin() = 0;
        virtual void OnPlayEnd() = 0;
        virtual void OnSeekComplete(int code, long timestampMs) = 0;
        virtual void OnPlayPause() = 0;
        virtual void OnPlayResume() = 0;
        virtual void OnPlayStop() = 0;
        virtual void OnBufferBegin() = 0;
        virtual void OnBufferEnd() = 0;
    };

    // Decoded frames; data is valid only during the call.
    class VideoPlayCallback
    {
    public:
        virtual ~VideoPlayCallback() = default;
        virtual void OnPlayVideoData(const char *data, int length, const VideoDataFormat &format) = 0;
    };

    virtual ~IMediaPlayer() = default;
    // Setting a callback (null included) returns only once no call into the
    // previous one runs.
    virtual void SetEventCallback(EventCallback *callback) = 0;
    virtual int GetVolume() = 0;
    virtual void SetVolume(int volume) = 0; // 0 to 100
    virtual bool IsPlaying() = 0;
    // path: a local file, UTF-8. A missing or unplayable file reports OnPlayError.
    virtual void Start(const char *path, bool repeat) = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void SeekTo(long timestampMs) = 0;
    virtual long GetDuration() = 0;
    virtual long GetCurrentDuration() = 0;
    // view: an X11 window id, or 0 for none; taken at the next Start.
    virtual void SetView(void *view) = 0;
    // While a frame callback is set, the next Start decodes into frames of the
    // format instead of drawing into the view.
    virtual void SetVideoPlayCallback(VideoPlayCallback *callback, int format) = 0;
};

} // namespace AVE

namespace ZEGO {
namespace MEDIAPLAYER {
// The engine of the type; it lives as long as the process. Null when the
// module cannot run (no libvlc).
AVE::IMediaPlayer *GetMediaPlayer(AVE::IMediaPlayer::PlayerType type);
} // namespace MEDIAPLAYER
} // namespace ZEGO

// Test controls of the media-player module.
namespace ZegoStandInMedia {
// Every later Start reports OnPlayError(code) instead of playing; 0 clears.
void failStarts(int code);
// Engines that currently hold a decoder (started and not stopped or ended).
int livePlayers();
// Frames delivered to frame callbacks since the process began.
int framesDelivered();
} // namespace ZegoStandInMedia
