/*
 * Gives access to another process on Linux: its memory, its list of mappings, and the file behind
 * an address. ProcessMemory keeps only the pid, so each read stands alone. moduleOffset() works
 * purely on a list that readMemoryMap() returned earlier and does not touch the process.
 */
#include "processmemory.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

ProcessMemory::ProcessMemory(int pid)
    : m_pid(pid)
{}

// A partial transfer counts as failure, and target may then already be partly overwritten.
bool ProcessMemory::read(std::uint64_t address, void *target, std::size_t size) const
{
    iovec local{target, size};
    // An address in the other process; it must not be dereferenced here.
    iovec remote{reinterpret_cast<void *>(static_cast<std::uintptr_t>(address)), size};
    if (::process_vm_readv(m_pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size)) {
        return true;
    }
    // Kernels without cross-memory attach still offer the mem file.
    const QByteArray memPath = QStringLiteral("/proc/%1/mem").arg(m_pid).toUtf8();
    const int fd = ::open(memPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // In the mem file the position is the virtual address itself.
    const ssize_t got = ::pread(fd, target, size, static_cast<off_t>(address));
    ::close(fd);
    return got == static_cast<ssize_t>(size);
}

// Empty both on failure and for a size of zero; the size must fit an int.
QByteArray ProcessMemory::read(std::uint64_t address, std::size_t size) const
{
    QByteArray bytes(static_cast<int>(size), '\0');
    return read(address, bytes.data(), size) ? bytes : QByteArray();
}

// An unreadable maps file gives an empty list, with which moduleOffset() finds nothing.
QList<Mapping> readMemoryMap(int pid)
{
    QList<Mapping> map;
    QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return map;
    }
    // A proc file has no size, so it is read whole rather than up to its size.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &untrimmed : lines) {
        // start-end perms offset dev inode [path]
        const QByteArray line = untrimmed.trimmed();
        // Used for the fixed columns only: simplified() would also collapse repeated spaces inside
        // a path.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5) {
            continue;
        }
        const QList<QByteArray> range = fields.at(0).split('-');
        if (range.size() != 2) {
            continue;
        }
        Mapping mapping;
        mapping.start = range.at(0).toULongLong(nullptr, 16);
        mapping.end = range.at(1).toULongLong(nullptr, 16);
        mapping.permissions = QString::fromLatin1(fields.at(1));
        mapping.offset = fields.at(2).toULongLong(nullptr, 16);
        if (fields.size() >= 6) {
            // The path is the rest of the line and may hold spaces.
            int column = 0;
            int position = 0;
            // Steps over five columns and the blanks after each in the uncollapsed line, so
            // "/opt/my  app/lib.so" keeps both spaces.
            while (column < 5 && position < line.size()) {
                while (position < line.size() && line.at(position) != ' ') {
                    ++position;
                }
                while (position < line.size() && line.at(position) == ' ') {
                    ++position;
                }
                ++column;
            }
            mapping.path = QString::fromUtf8(line.mid(position));
        }
        map.append(mapping);
    }
    return map;
}

// path and offset are written only when the result is true.
bool moduleOffset(const QList<Mapping> &map, std::uint64_t address, QString &path, std::uint64_t &offset)
{
    for (const Mapping &mapping : map) {
        if (address < mapping.start || address >= mapping.end || !mapping.path.startsWith(QLatin1Char('/'))) {
            continue;
        }
        std::uint64_t base = mapping.start - mapping.offset;
        // Segments of one file can suggest different bases. With start 0x7000 at offset 0 and
        // start 0x9000 at offset 0x1000 the candidates are 0x7000 and 0x8000; the lowest wins, so
        // address 0x9010 gives 0x2010.
        for (const Mapping &other : map) {
            if (other.path == mapping.path && other.start - other.offset < base) {
                base = other.start - other.offset;
            }
        }
        path = mapping.path;
        offset = address - base;
        return true;
    }
    return false;
}
