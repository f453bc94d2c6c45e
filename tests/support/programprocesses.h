#pragma once

#include <QList>
#include <QString>

// The ids of the running processes whose executable is this program file
// (compared by canonical path, so a copy elsewhere is another program);
// empty for a path that does not exist.
QList<qint64> programProcesses(const QString &program);
