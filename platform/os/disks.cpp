#include "platform/os/disks.h"

#include "platform/os/kernelfs.h"

#include <QDir>
#include <QFileInfo>

namespace {

// SCSI and SATA disks publish their serial only in the unit serial number page
// (VPD 0x80): a four-byte header whose last two bytes give the length.
QByteArray serialFromVpdPage(const QByteArray &page)
{
    if (page.size() < 4 || static_cast<uchar>(page.at(1)) != 0x80) {
        return QByteArray();
    }
    const int length = (static_cast<uchar>(page.at(2)) << 8) | static_cast<uchar>(page.at(3));
    return page.mid(4, length);
}

QByteArray firstReadable(const QStringList &paths)
{
    for (const QString &path : paths) {
        bool ok = false;
        const QByteArray value = platform::os::readKernelLine(path, &ok);
        if (ok) {
            return value;
        }
    }
    return QByteArray();
}

// A card or stick that comes and goes must not change the machine's identity:
// the kernel's removable flag (USB sticks, card readers) and SD cards, which
// the MMC driver does not mark removable.
bool isRemovable(const QString &blockDir)
{
    return platform::os::readKernelLine(blockDir + QStringLiteral("/removable")) == "1" ||
           platform::os::readKernelLine(blockDir + QStringLiteral("/device/type")) == "SD";
}

} // namespace

namespace platform::os {

QList<DiskIdentity> physicalDisks()
{
    const QDir blockDir(sysfsRoot() + QStringLiteral("/block"));
    QList<DiskIdentity> disks;
    const QStringList names = blockDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString dir = blockDir.filePath(name);
        const QString device = dir + QStringLiteral("/device");
        if (!QFileInfo::exists(device) || isRemovable(dir)) {
            continue;
        }
        DiskIdentity disk;
        disk.serial = firstReadable({device + QStringLiteral("/serial"), dir + QStringLiteral("/serial")});
        if (disk.serial.isEmpty()) {
            disk.serial = serialFromVpdPage(readKernelFile(device + QStringLiteral("/vpd_pg80"))).trimmed();
        }
        disk.model = firstReadable({device + QStringLiteral("/model")});
        disk.firmwareRevision =
            firstReadable({device + QStringLiteral("/firmware_rev"), device + QStringLiteral("/rev")});
        disks.append(disk);
    }
    return disks;
}

} // namespace platform::os
