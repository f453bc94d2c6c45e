#pragma once

#include <QByteArray>
#include <QFile>

// A process's resident memory in KiB (this process's where pid is 0), read
// from the kernel's own /proc (not through the client's configurable proc
// root, which tests point at fakes); 0 where it cannot be read.
inline qint64 residentMemoryKb(qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
        }
    }
    return 0;
}
