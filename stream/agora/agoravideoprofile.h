#pragma once

#include <QString>

// The engine's video profiles: what each profile number is expected to send,
// and how the local video is rated against it. Pure functions, any thread.

struct AgoraProfileRate
{
    int kbps = 400;
    int fps = 15;
};

// The configured profile name ("120P" ... "1440P"); 40 for any other name.
int videoProfileFromName(const QString &name);
// The expected bitrate and frame rate of a profile number; 400 kbps at 15 fps for an unknown one.
AgoraProfileRate videoProfileRate(int profile);
// 1 (good) to 4 (bad): how the sent bitrate and frame rate compare with the profile's.
int localStreamQuality(int profile, int sentBitrate, int sentFps);
