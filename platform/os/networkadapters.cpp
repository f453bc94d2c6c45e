/*
 * Builds the adapter list by walking class/net under the sysfs root and reading a small file for
 * each plain property. An unreadable number becomes 0 and a bad address becomes empty, so the
 * adapter is still listed. The bus comes from resolving the adapter's link into the device tree.
 */
#include "platform/os/networkadapters.h"

#include "platform/os/kernelfs.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr unsigned InterfaceUp = 0x1; // IFF_UP

// Turns colon-separated hex into raw bytes: "00:1a:ff" gives 0x00, 0x1a, 0xff. One part that is
// not hex or exceeds 0xff discards the whole address, so no partial one is returned.
QByteArray parseHardwareAddress(const QByteArray &text)
{
    if (text.isEmpty()) {
        return QByteArray();
    }
    QByteArray bytes;
    for (const QByteArray &part : text.split(':')) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        if (!ok || value > 0xff) {
            return QByteArray();
        }
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

// The adapter's place in the device tree tells its bus: class/net/<name> links
// to devices/pci…/…/net/<name>, with a usb… step for USB adapters and under
// devices/virtual for software ones.
platform::os::NetworkAdapter::Bus busOf(const QString &root, const QString &entry)
{
    using Bus = platform::os::NetworkAdapter::Bus;
    // Both paths are resolved so that the prefix test compares like with like even when the root
    // is itself a link. The added slash keeps a root "/sys" from matching "/sys2".
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QString path = QFileInfo(entry).canonicalFilePath();
    if (canonicalRoot.isEmpty() || !path.startsWith(canonicalRoot + QLatin1Char('/'))) {
        return Bus::Other;
    }
    path = path.mid(canonicalRoot.size());
    if (!path.startsWith(QLatin1String("/devices/pci"))) {
        return Bus::Other;
    }
    const QStringList steps = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A USB adapter behind a PCI controller has a PCI path too:
    // /devices/pci0000:00/0000:00:14.0/usb1/1-2/net/eth1 is told apart only by its usb1 step.
    const bool viaUsb = std::any_of(steps.cbegin(), steps.cend(),
                                    [](const QString &step) { return step.startsWith(QLatin1String("usb")); });
    return viaUsb ? Bus::Usb : Bus::Pci;
}

} // namespace

namespace platform::os {

QList<NetworkAdapter> networkAdapters()
{
    const QString root = sysfsRoot();
    const QDir netDir(root + QStringLiteral("/class/net"));
    QList<NetworkAdapter> adapters;
    const QStringList names = netDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString dir = netDir.filePath(name);
        NetworkAdapter adapter;
        adapter.name = name;
        adapter.index = readKernelLine(dir + QStringLiteral("/ifindex")).toInt();
        adapter.address = parseHardwareAddress(readKernelLine(dir + QStringLiteral("/address")));
        adapter.linkType = readKernelLine(dir + QStringLiteral("/type")).toInt();
        adapter.wireless = QFileInfo::exists(dir + QStringLiteral("/wireless")) ||
                           QFileInfo::exists(dir + QStringLiteral("/phy80211"));
        bool flagsOk = false;
        const uint flags = readKernelLine(dir + QStringLiteral("/flags")).toUInt(&flagsOk, 16);
        // The carrier file cannot be read while the interface is down.
        adapter.running = flagsOk && (flags & InterfaceUp) && readKernelLine(dir + QStringLiteral("/carrier")) == "1";
        adapter.bus = busOf(root, dir);
        adapters.append(adapter);
    }
    // Stable, so adapters with equal indexes, such as 0 for unreadable ones, keep the name order
    // of the listing.
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const NetworkAdapter &a, const NetworkAdapter &b) { return a.index < b.index; });
    return adapters;
}

} // namespace platform::os
