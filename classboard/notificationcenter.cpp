/*
 * Builds the signal hub inside instance(), so each caller gets the same object.
 */
#include "classboard/notificationcenter.h"

NotificationCenter *NotificationCenter::instance()
{
    static NotificationCenter *const center = new NotificationCenter();
    return center;
}
