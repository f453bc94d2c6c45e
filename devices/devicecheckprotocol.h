#pragma once

#include "model/streamtypes.h"

#include <QString>

class DeviceController;

// The texts of the remote device check that describe a client's devices:
// one device object per kind and the device array of every kind the client
// may use. Ids and names are Base64 of their UTF-8 bytes joined with ";".
namespace devicecheck {

// Type 1 camera, 2 microphone, 3 speaker; empty for any other type.
QString deviceObject(DeviceController *devices, StreamDeviceType type);
// An id or a name of a command: false (and empty) when the text is not
// Base64; an empty text is an empty id.
bool decode(const QString &text, QString &decoded);

// "[...]" of the usable kinds in the order camera, microphone, speaker.
QString deviceArray(DeviceController *devices);

} // namespace devicecheck
