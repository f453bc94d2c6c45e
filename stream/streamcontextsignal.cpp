/*
 * Creates the stream layer's signal hub and registers the value types its signals carry. A
 * namespace-scope initialiser calls the accessor, and the constructor does the registration, so
 * both are done before main runs.
 */
#include "stream/streamcontextsignal.h"

namespace {

// Null before any dynamic initialiser runs, so a hub made by an early call to instance is not
// overwritten later.
StreamContextSignal *s_instance = nullptr;

// Made before main so that every listener finds the same hub.
[[maybe_unused]] const bool s_created = (StreamContextSignal::instance(), true);

} // namespace

StreamContextSignal::StreamContextSignal()
{
    registerMetaTypes();
}

StreamContextSignal *StreamContextSignal::instance()
{
    if (!s_instance) {
        s_instance = new StreamContextSignal();
    }
    return s_instance;
}

void StreamContextSignal::registerMetaTypes()
{
    qRegisterMetaType<StreamQuality>("StreamQuality");
    qRegisterMetaType<StreamDeviceType>("StreamDeviceType");
    qRegisterMetaType<StreamDeviceWorkingState>("StreamDeviceWorkingState");
    qRegisterMetaType<StreamVolumeType>("StreamVolumeType");
    qRegisterMetaType<StreamVolumeLevel>("StreamVolumeLevel");
    qRegisterMetaType<StreamType>("StreamType");
    qRegisterMetaType<StreamDeviceStatus>("StreamDeviceStatus");
    qRegisterMetaType<StreamTextHash>("StreamTextHash");
    qRegisterMetaType<StreamVolumeLevels>("StreamVolumeLevels");
    // Spelled without spaces, as Qt normalises type names in signal signatures.
    qRegisterMetaType<QMap<QObject *, StreamVolumeLevel>>("QMap<QObject*,StreamVolumeLevel>");
}
