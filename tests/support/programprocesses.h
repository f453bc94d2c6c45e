#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

// The ids of the running processes whose executable is this program file
// (compared by canonical path, so a copy elsewhere is another program);
// empty for a path that does not exist.
QList<qint64> programProcesses(const QString &program);

// The ids of the running processes of a program named name whose file lies
// inside folder, a file removed since the start included: the copies a test
// placed in its own folders, never another run's program of the same name.
QList<qint64> programProcessesIn(const QString &folder, const QString &name);

// The command line the process was started with (program first); empty when
// the process is gone.
QStringList processArguments(qint64 pid);

// A process as /proc shows it: its id, and its start time, which tells a
// reused id apart.
struct ProcessId
{
    qint64 pid = 0;
    QByteArray startTime;
    bool operator==(const ProcessId &other) const { return pid == other.pid && startTime == other.startTime; }
};

inline uint qHash(const ProcessId &id)
{
    return ::qHash(id.pid) ^ ::qHash(id.startTime);
}

// The fields of /proc/<pid>/stat after the command's closing parenthesis
// (the state first); empty when the process is gone.
QList<QByteArray> statFields(qint64 pid);

// The processor time the process used so far, all its threads', in ms (the
// kernel counts it in clock ticks); -1 when it is gone.
double processorMs(qint64 pid);

// Whether that very process still runs (a zombie has ended).
bool alive(const ProcessId &id);

// The process and every process below it, now, the root first.
QList<ProcessId> processTree(qint64 root);

// The kernel's short name of the process's command; empty when it is gone.
QString commandOf(qint64 pid);
