#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The ids of the running processes whose executable is this program file
// (compared by canonical path, so a copy elsewhere is another program);
// empty for a path that does not exist.
QList<qint64> programProcesses(const QString &program);

// The command line the process was started with (program first); empty when
// the process is gone.
QStringList processArguments(qint64 pid);
