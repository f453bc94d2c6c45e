#pragma once

#include <QByteArray>
#include <QList>

// The identity the machine's physical disks report, read from <sysfs>/block.
namespace platform::os {

struct DiskIdentity
{
    QByteArray serial;
    QByteArray model;
    QByteArray firmwareRevision;
};

// Disks backed by a device (loop, RAM and mapper devices are left out, and so
// are removable ones: USB sticks, card readers, SD cards), in the order of
// their kernel names, which is the kernel's drive order.
QList<DiskIdentity> physicalDisks();

} // namespace platform::os
