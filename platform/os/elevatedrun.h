#pragma once

#include <QString>
#include <QStringList>

// Runs a system program with administrator rights, the system asking the user
// for them (through the privilege helper "pkexec"), with the arguments passed
// as they are, never through a shell. Blocks the caller until the program has
// ended or timeoutMs has passed; a program still running then is ended.
// True when it ran to its end with exit code 0; false when it could not be
// started, the user refused the rights, it failed or it took too long.
namespace platform::os {

bool runElevated(const QString &program, const QStringList &arguments, int timeoutMs);

// Starts the program the same way but does not wait for it: true when the
// privilege helper was started. The program outlives the caller.
bool startElevatedDetached(const QString &program, const QStringList &arguments);

} // namespace platform::os
