#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// Reads another process's memory and its memory map.
class ProcessMemory
{
public:
    explicit ProcessMemory(int pid);

    // Exactly size bytes from the address, or false.
    bool read(std::uint64_t address, void *target, std::size_t size) const;
    QByteArray read(std::uint64_t address, std::size_t size) const;

    int pid() const { return m_pid; }

private:
    int m_pid;
};

// One line of /proc/<pid>/maps.
struct Mapping
{
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    QString permissions;
    std::uint64_t offset = 0;
    QString path; // empty for anonymous memory
};

QList<Mapping> readMemoryMap(int pid);

// The file a code address lies in and the address's offset from that file's
// load base (its lowest mapping minus that mapping's file offset), which stays
// the same from run to run. False for an address outside every file.
bool moduleOffset(const QList<Mapping> &map, std::uint64_t address, QString &path, std::uint64_t &offset);
