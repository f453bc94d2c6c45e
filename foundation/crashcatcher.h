#pragma once

#include <QString>

// Turns a crash of the process into a report by the bug-report tool
// "VedraBugReport" beside the program, then ends the process with a non-zero
// exit status (128 plus the signal number).
//
// Installation publishes a crash record in the process's memory (see
// platform/os/crashrecord.h) and catches the crash signals and std::terminate
// (uncaught exceptions, pure virtual calls). On a crash the catcher starts the
// tool as
//     bugreport [/silence] /buginfo:<answer fd>:0:<information block>:<pid>
// (the first three fields as upper-case hex of pointer width, the pid in
// decimal) and waits until the tool answers on the inherited descriptor or
// ends. A stack overflow is caught on every thread that has an alternate
// signal stack (foundation/crashthreads.h). A crash while the report runs on the same thread ends the process at
// once; crashes on other threads make reports of their own, and the process
// ends when the last report running is done.
//
// The first call installs the catcher and returns 0; later calls change
// nothing and return 0. number and flag are only stored in the record; silent
// adds /silence to the tool's command line.
int installCrashCatcher(int number, const QString &applicationName, const QString &productName, bool flag, bool silent);
