#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The machine's network adapters as the kernel lists them under
// <sysfs>/class/net, in interface index order.
namespace platform::os {

struct NetworkAdapter
{
    enum class Bus { Pci, Usb, Other };

    QString name;       // interface name, e.g. "eth0"
    int index = 0;      // interface index
    QByteArray address; // hardware address bytes, empty when unknown
    int linkType = 0;   // ARPHRD_* link type (1 Ethernet and Wi-Fi, 512 PPP, 772 loop-back)
    bool wireless = false;
    bool running = false; // administratively up with a carrier
    Bus bus = Bus::Other; // the bus the adapter's device hangs on; virtual adapters are Other
};

QList<NetworkAdapter> networkAdapters();

} // namespace platform::os
