/*
 * Mounts a tmpfs and records whether that worked, so the destructor detaches only its own mount.
 */
#include "smallvolume.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>

SmallVolume::SmallVolume(const QString &folder, int kibibytes)
    : m_folder(folder)
{
    const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0777";
    // The mount point must exist before mount().
    m_mounted = QDir().mkpath(folder) &&
                ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallVolume::~SmallVolume()
{
    // MNT_DETACH succeeds even while files there are still open.
    if (m_mounted) {
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
}
