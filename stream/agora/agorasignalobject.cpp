/*
 * Registers the engine events' argument types by name, because Qt's queued connections must copy
 * the arguments from one thread to another.
 */
#include "stream/agora/agorasignalobject.h"

void registerAgoraMetaTypes()
{
    qRegisterMetaType<QMap<agora::rtc::uid_t, StreamVolumeLevel>>("QMap<uid_t, StreamVolumeLevel>");
    qRegisterMetaType<QMap<agora::rtc::uid_t, int>>("QMap<uid_t, int>");
    qRegisterMetaType<QMap<agora::rtc::uid_t, int>>("QMap<uid_t,int>");
    qRegisterMetaType<agora::rtc::MEDIA_DEVICE_TYPE>("MEDIA_DEVICE_TYPE");
    qRegisterMetaType<StreamQuality>("StreamQuality");
}
