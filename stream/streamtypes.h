#pragma once

#include <QMetaType>

// Value types the stream layer passes to the rest of the client. They are
// plain integers whose meaning belongs to the stream service that produces
// them; they travel in queued signals under their own names.

// Volume level of a player or capture object. The services map their 0..100
// volumes onto levels; levels 0 to 2 count as silence.
using StreamVolumeLevel = int;

// Quality grade of a stream as the service rates it; 0 means not rated yet.
using StreamQuality = int;
