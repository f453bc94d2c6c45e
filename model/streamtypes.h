#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

// Value types the stream layer passes to the rest of the client. They are
// plain integers whose meaning belongs to the stream service that produces
// them; they travel in queued signals under their own names (registered by
// StreamContextSignal).

// Quality grade of a stream as the service rates it; 0 = not rated yet.
using StreamQuality = int;
// Kind of device (camera, microphone, speaker) in device-change signals.
using StreamDeviceType = int;
// State of a local device in device-change signals (StreamDeviceWorkingStates).
using StreamDeviceWorkingState = int;
namespace StreamDeviceWorkingStates {
constexpr StreamDeviceWorkingState Working = 1;
constexpr StreamDeviceWorkingState Closed = 2;
constexpr StreamDeviceWorkingState NotFound = 3;
constexpr StreamDeviceWorkingState Error = 4;
constexpr StreamDeviceWorkingState ListsReloaded = 5; // the device lists were read again
} // namespace StreamDeviceWorkingStates
// Kind of volume reported.
using StreamVolumeType = int;
// Volume level of a player or capture object. The services map their 0..100
// volumes onto levels; levels 0 to 2 count as silence.
using StreamVolumeLevel = int;

// Kind of a stream; 7 is the large-class stream.
using StreamType = int;
// Status of a member's stream device, carried by "updateStreamDeviceStatus"
// (StreamDeviceStatuses). The local device controller produces 1 to 4; 5 and
// 6 arrive from peers and are shown with their texts.
using StreamDeviceStatus = int;
namespace StreamDeviceStatuses {
constexpr StreamDeviceStatus Working = 1;
constexpr StreamDeviceStatus Closed = 2;
constexpr StreamDeviceStatus NotFound = 3;
constexpr StreamDeviceStatus Error = 4;
constexpr StreamDeviceStatus NotAuthorizedBySystem = 5;
constexpr StreamDeviceStatus InBackground = 6;
} // namespace StreamDeviceStatuses

using StreamTextHash = QHash<QString, QString>;
using StreamVolumeLevels = QMap<QObject *, StreamVolumeLevel>;

// One picture region of a mixed stream.
struct MixStreamRegion
{
    QString streamId;
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    int contentControl = 0;
};

// What a stream service mixes; an empty region list stops mixing.
struct MixStreamConfig
{
    QString mixStreamUrl; // a URL or a stream id, as outputIsUrl says
    bool outputIsUrl = false;
    int frameRate = 0;
    int bitrate = 0;
    int audioBitrate = 0;
    int width = 0;
    int height = 0;
    QList<MixStreamRegion> regions;
    int backgroundColor = 0;
    QString background;
    int sequence = 0; // handed back with the result
};
