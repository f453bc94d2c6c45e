#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Machine and process facts read from <proc> (see kernelfs.h) and uname.
namespace platform::os {

// Physical memory in bytes from <proc>/meminfo; false when it cannot be read.
bool physicalMemory(quint64 &totalBytes, quint64 &availableBytes);

// Resident memory of the calling process in bytes from <proc>/self/status.
bool processResidentMemory(quint64 &bytes);

// The processor's marketing name from <proc>/cpuinfo; empty when unknown.
QString processorName();

// The machine's hardware architecture (uname), e.g. "x86_64"; empty on failure.
QString machineArchitecture();

// Cumulative processor times of all processors since boot, in clock ticks, from
// the first line of <proc>/stat. Kernel time includes idle time, as callers of
// system-time APIs expect.
struct SystemTimes
{
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
};
bool systemTimes(SystemTimes &times);
bool parseSystemTimes(const QByteArray &statText, SystemTimes &times);

} // namespace platform::os
