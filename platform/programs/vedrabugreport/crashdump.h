#pragma once

#include "platform/os/crashrecord.h"
#include "processmemory.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the bug-report tool takes from a crashed process, and the two files it
// writes for the crash reporter into its dump folder (the user's own temporary
// folder followed by "/Vedra_dmp/"), readable by the user alone:
//
//   <application>_<yyyy-MM-dd_hh-mm-ss>_<milliseconds>.dmp   the dump
//   <application>_<yyyy-MM-dd_hh-mm-ss>_<milliseconds>.txt   its companion
//
// The companion's first line is "Crash Signature: " and 32 lower-case hex
// digits: the MD5 of the signal, the exception code and every frame as file
// name plus offset, so the same crash gives the same signature in every run.
//
// Dump format, version 1: UTF-8 text, "\n" line ends.
//
//   LUMORA CRASH DUMP 1
//   <key>: <value>                  one line each, in this order:
//       tool            the tool's own command line
//       time            local time of the report, ISO 8601
//       process         process id
//       application, product, executable, command line   texts of the crash record
//       record size     the record's size in bytes
//       record state    1 armed, 5 ending
//       record number, record flag   the installation arguments
//       thread          id of the crashing thread
//       report          reports made on that thread, this one included
//       run time us     the process's run time in microseconds
//       available memory   physical memory available, bytes
//       signal          number and name, e.g. "11 SIGSEGV"
//       signal code     si_code
//       fault address   0x and 16 hex digits
//       exception code  0x and 8 hex digits (0xE0000002: terminate without exception)
//       note            remark of the catcher, may be empty
//   (empty line)
//   [registers]                     "<name> 0x<16 hex digits>" per register
//   [backtrace]                     "#<n> 0x<address> <file name>+0x<offset>" innermost first,
//                                   "?" in place of the file for addresses outside every file
//   [modules]                       "0x<start>-0x<end> <permissions> 0x<offset> <path>"
//                                   for every file mapping
//   [stack 0x<address> <bytes>]     the stack from the interrupted stack pointer upwards,
//                                   "0x<address> <hex bytes>" 16 bytes a line
//
// Sections are separated by an empty line.
class CrashDump
{
public:
    // Reads the information block and the record out of the process; false
    // when either cannot be read or is not one.
    bool read(int pid, std::uint64_t infoAddress);

    // Writes the dump and its companion into the existing folder; false when it
    // fails.
    bool write(const QString &folder, const QStringList &toolArguments);

    QString dumpPath() const { return m_dumpPath; }

private:
    QString recordText(int index) const;
    QString signature() const;
    QByteArray dumpText(const QStringList &toolArguments) const;

    int m_pid = 0;
    platform::os::crash::CrashInfoBlock m_info{};
    QByteArray m_record;
    QList<Mapping> m_map;
    std::uint64_t m_stackStart = 0;
    QByteArray m_stack;
    QString m_dumpPath;
};
