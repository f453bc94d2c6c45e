#pragma once

class QThread;

// A crash, a stack overflow above all, is reported only on a thread that has
// an alternate signal stack of its own: the handler cannot run on the stack
// that overflowed. Every thread the program starts therefore gets one at its
// start:
// - a thread entry point (std::thread, QtConcurrent::run, the run() of a
//   QThread subclass) calls prepareThreadForCrashes() first;
// - a plain QThread that runs moved objects is given to
//   prepareThreadForCrashes(thread) before its start().
// Cheap, idempotent, and harmless where no crash catcher is installed; the
// stack is released when the thread ends.
void prepareThreadForCrashes();
void prepareThreadForCrashes(QThread *thread);
