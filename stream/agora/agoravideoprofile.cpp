/*
 * Turns a profile name into a number, the number into an expected bitrate and frame rate, and
 * grades what is really sent against that pair. Both lookups fall back to a default instead of
 * failing, so the grading has nonzero rates to compare with.
 */
#include "stream/agora/agoravideoprofile.h"

#include <QHash>

int videoProfileFromName(const QString &name)
{
    static const QHash<QString, int> numbers = {
        {QStringLiteral("120P"), 0},   {QStringLiteral("180P"), 10},  {QStringLiteral("240P"), 20},
        {QStringLiteral("360P"), 30},  {QStringLiteral("480P"), 40},  {QStringLiteral("720P"), 50},
        {QStringLiteral("1080P"), 60}, {QStringLiteral("1440P"), 66},
    };
    return numbers.value(name, 40);
}

AgoraProfileRate videoProfileRate(int profile)
{
    static const QHash<int, AgoraProfileRate> rates = {
        {0, {65, 15}},    {2, {50, 15}},    {10, {140, 15}},  {12, {100, 15}},   {13, {120, 15}},   {20, {200, 15}},
        {22, {140, 15}},  {23, {220, 15}},  {30, {400, 15}},  {32, {260, 15}},   {33, {600, 30}},   {35, {400, 30}},
        {36, {320, 15}},  {37, {490, 30}},  {38, {800, 15}},  {39, {800, 24}},   {40, {500, 15}},   {42, {400, 15}},
        {43, {750, 30}},  {45, {600, 30}},  {47, {610, 15}},  {48, {930, 30}},   {49, {400, 10}},   {50, {1130, 15}},
        {52, {1710, 30}}, {54, {910, 15}},  {55, {1380, 30}}, {60, {2080, 15}},  {62, {3150, 30}},  {64, {4780, 60}},
        {66, {4850, 30}}, {67, {7350, 60}}, {70, {8910, 30}}, {72, {13500, 60}}, {100, {1000, 24}},
    };
    return rates.value(profile, AgoraProfileRate{});
}

int localStreamQuality(int profile, int sentBitrate, int sentFps)
{
    const AgoraProfileRate rate = videoProfileRate(profile);
    const double b = sentBitrate;
    const double f = sentFps;
    // Both figures must pass, and the comparisons are strict. Profile 40 expects 500 kbps at 15
    // fps: 450 kbps at 11 fps misses the 12 fps bound here but passes 350 and 10.5 below, giving
    // 2.
    if (b > 0.8 * rate.kbps && f > 0.8 * rate.fps)
        return 1;
    if (b > 0.7 * rate.kbps && f > 0.7 * rate.fps)
        return 2;
    if (b > 0.5 * rate.kbps && f > 0.4 * rate.fps)
        return 3;
    return 4;
}
