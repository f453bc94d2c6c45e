#pragma once

#include <csignal>
#include <cstdint>

// The process-level pieces of crash catching: signal handlers on an alternate
// stack, a terminate handler, and the async-signal-safe calls a report makes
// once the process can no longer be trusted (no locks, no heap).
namespace platform::os {

using CrashSignalHandler = void (*)(int signal, siginfo_t *info, void *context);
using TerminateHandler = void (*)();

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP and
// SIGSYS, and guards it against later replacement (see crashSignalsGuarded).
// It runs on the alternate stack of the crashing thread (the calling thread
// gets one here, every other thread through ensureAlternateSignalStack) and
// may be entered again on the same thread while it runs. Also installs the
// terminate handler. False when a handler could not be set.
bool installCrashHandlers(CrashSignalHandler signalHandler, TerminateHandler terminateHandler);

// Installs the handler for SIGTERM and SIGINT (a polite request to end, or
// Ctrl-C in the terminal; not a crash): it runs on the thread the signal
// reaches. False when it could not be set.
bool installTerminationHandler(void (*handler)(int signal));

// Gives the calling thread an alternate signal stack of its own unless it has
// one, so that a stack overflow on it still reaches the crash handler (which
// otherwise would need the exhausted stack itself). Every thread the program
// starts calls it first; the stack goes when the thread ends. Cheap to call
// again. False when no stack could be had.
bool ensureAlternateSignalStack();

// From installCrashHandlers on, a later sigaction() or signal() that would put
// another disposition on a crash signal changes nothing and reports the
// default disposition as the previous one, so no library can displace the
// handler. Queries, and calls for other signals, pass through.
bool crashSignalsGuarded();

// Lets the process's descendants read its memory even where ptrace is
// restricted to ancestors (Yama), so that a report tool it starts can.
void allowDescendantsToReadMemory();

// The executable's full path; false when it cannot be had.
bool executablePath(char *buffer, std::size_t size);

// --- async-signal-safe from here on ---

std::uint32_t currentThreadId();

// Time on the boot clock, in microseconds; the process's own start on that
// clock (read at installation, 0 when unknown).
std::uint64_t bootClockNowUs();
std::uint64_t processStartUs();

// Available physical memory in bytes, 0 when unknown.
std::uint64_t availableMemoryBytes();

bool isExecutable(const char *path);

// A pipe whose write end the next started program inherits: the program
// answers by writing a byte to it (or by ending).
struct AnswerPipe
{
    int readFd = -1;
    int writeFd = -1;
};
bool openAnswerPipe(AnswerPipe &pipe);

// Starts the program with the arguments (argv[0] first, null-terminated); the
// child keeps the pipe's write end. The process's id, or -1.
int startWithAnswerPipe(const char *path, char *const argv[], const AnswerPipe &pipe);

// Closes the caller's write end and waits, without a time limit, until the
// program answers or it (and everything that inherited the pipe) has ended;
// then closes the pipe.
void waitForAnswer(AnswerPipe &pipe);
void closeAnswerPipe(AnswerPipe &pipe);

// Polls the condition every few milliseconds until it turns false.
void waitWhile(bool (*condition)());

[[noreturn]] void endProcessNow(int exitCode);

// Ends the process by the signal itself, as if no handler had been set: puts
// the default disposition back past the guard, unblocks the signal and raises
// it. Falls back to exit code 128 + signal should the process survive.
[[noreturn]] void endWithSignal(int signal);

} // namespace platform::os
