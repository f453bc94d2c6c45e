/*
 * Reads kernel text files whole or by their first line, and holds the proc and sysfs roots that
 * paths are built from. The roots are shared by all threads under one read-write lock.
 */
#include "platform/os/kernelfs.h"

#include <QFile>
#include <QReadWriteLock>

namespace {

// An empty root stands for the usual mount point, so setting an empty string restores the default.
struct Roots
{
    QReadWriteLock lock;
    QString proc;
    QString sysfs;
};

Roots &roots()
{
    // Built on first use, which C++ makes thread-safe, so the roots also work during static
    // initialization elsewhere.
    static Roots holder;
    return holder;
}

} // namespace

namespace platform::os {

QString procRoot()
{
    Roots &holder = roots();
    QReadLocker locker(&holder.lock);
    return holder.proc.isEmpty() ? QStringLiteral("/proc") : holder.proc;
}

void setProcRoot(const QString &root)
{
    Roots &holder = roots();
    QWriteLocker locker(&holder.lock);
    holder.proc = root;
}

QString sysfsRoot()
{
    Roots &holder = roots();
    QReadLocker locker(&holder.lock);
    return holder.sysfs.isEmpty() ? QStringLiteral("/sys") : holder.sysfs;
}

void setSysfsRoot(const QString &root)
{
    Roots &holder = roots();
    QWriteLocker locker(&holder.lock);
    holder.sysfs = root;
}

QByteArray readKernelFile(const QString &path, bool *ok)
{
    // Kernel files report a size of 0 or 4096 whatever they hold, so they are
    // read until the end rather than by their size.
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (ok) {
        *ok = opened;
    }
    if (!opened) {
        return QByteArray();
    }
    QByteArray content;
    char chunk[4096];
    for (;;) {
        const qint64 got = file.read(chunk, sizeof chunk);
        // An error midway discards what was already read, so a caller never mistakes a cut-off
        // file for a complete one.
        if (got < 0) {
            if (ok) {
                *ok = false;
            }
            return QByteArray();
        }
        if (got == 0) {
            break;
        }
        content.append(chunk, static_cast<int>(got));
    }
    return content;
}

QByteArray readKernelLine(const QString &path, bool *ok)
{
    const QByteArray content = readKernelFile(path, ok);
    const int end = content.indexOf('\n');
    // Without a newline the whole content counts as the line; "SD\n" and "SD" both give "SD".
    return (end < 0 ? content : content.left(end)).trimmed();
}

} // namespace platform::os
