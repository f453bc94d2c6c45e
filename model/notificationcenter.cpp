#include "model/notificationcenter.h"

NotificationCenter *NotificationCenter::instance()
{
    static NotificationCenter *const center = [] {
        // Its signals may be queued and spied on.
        qRegisterMetaType<eJoinStateResult>("eJoinStateResult");
        return new NotificationCenter();
    }();
    return center;
}
