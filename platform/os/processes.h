#pragma once

#include <QList>
#include <QString>

// The running processes, read from /proc, and ending one of them.
namespace platform::os {

struct ProcessEntry
{
    int pid = 0;
    QString executableName; // file name of the program the process runs, without folder
    QString executablePath; // the program file's path; empty when the kernel hides it
    uint userId = 0;        // the account the process runs for (its real user id)
};

// The ids of the processes /proc lists, zombies included, in ascending order;
// empty when the list cannot be read.
QList<int> runningProcessIds(bool *ok = nullptr);

// Every live process (zombies left out) in ascending id order; ok is false when
// the process list cannot be read.
QList<ProcessEntry> runningProcesses(bool *ok = nullptr);

int currentProcessId();
// The account the calling process runs for (its real user id).
uint currentUserId();

// Whether the process still runs: one that has ended but is not yet reaped
// by its parent (a zombie) has ended.
bool processLives(qint64 pid);

// When the process started, in clock ticks since boot (0 when it has gone):
// with its id, this names one process even after the id is used again.
qint64 processStartTicks(qint64 pid);

// Ends the process (SIGKILL) and waits, up to two seconds, until it has gone.
// False when it cannot be signalled.
// Ending the calling process runs the own-process ending hook first.
bool terminateProcess(int pid);

// Runs just before terminateProcess ends the calling process itself (never
// when it ends another process); the crash catcher marks its record there.
using OwnProcessEndingHook = void (*)();
void setOwnProcessEndingHook(OwnProcessEndingHook hook);

} // namespace platform::os
