#pragma once

#include <QString>
#include <QStringList>

// Runs a program under strace, following every process it starts, with each
// connect() it makes written to a log; afterwards tells whether any of them
// reached for an address outside the machine (outside 127.0.0.0/8 and ::1).
// Name look-ups count too: they connect to the resolver. Whole-program tests
// start the client through it, so that every run of the real program also
// shows that nothing leaves loopback.
namespace connecttrace {

// True when strace is installed (scripts/ensure-deps installs it).
bool available();

// The program and arguments to start instead of program with arguments,
// writing the connects to logFile. The traced program's exit code and
// signal are strace's own. alsoTraced names further system calls for the
// log (e.g. "openat").
QString tracer();
QStringList tracerArguments(const QString &logFile, const QString &program, const QStringList &arguments,
                            const QStringList &alsoTraced = QStringList());

// The process id of program started under the tracer of that process id;
// 0 until it has been started.
qint64 tracedProcessId(qint64 tracerPid, const QString &program);

// The connect() lines of the logs whose address is not on this machine.
QStringList outsideConnects(const QStringList &logFiles);

} // namespace connecttrace
