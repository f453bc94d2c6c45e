#pragma once

#include <QByteArray>
#include <QFile>

// This process's resident memory in KiB, read from the kernel's own /proc
// (not through the client's configurable proc root, which tests point at
// fakes).
inline qint64 residentMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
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
