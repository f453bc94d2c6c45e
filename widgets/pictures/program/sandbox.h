#pragma once

#include "widgets/pictures/program/landlock.h"

#include <QList>

// What the picture program forbids itself before it reads a picture, so
// that a decoder's fault in a hostile picture reaches nothing of the
// user's. Bounds the kernel holds, for good, on every thread:
// - Landlock (landlock.h), bound first, before Qt or fontconfig starts: no
//   file changed anywhere. fontconfig writes a font folder's cache where it
//   finds it missing or stale (a font installed since, a user's font folder
//   never cached); that write is refused, the program goes on with the
//   fonts it read, and nothing of it is left on disk;
// - Landlock again, bound before the warm-up: files only read, and
//   only those its drawing needs (readablePaths()); no TCP,
//   no ioctl on a device, no signal to and no abstract socket of another
//   process, as far as this kernel's ABI goes. Landlock binds the calling
//   thread and those it starts later, so it is bound while the program has
//   one thread, and every pool of threads the warm-up starts is bound too;
// - a seccomp allow-list (syscallfilter.h), after the warm-up, on every
//   thread: no new process, no program run, no socket, no file written or
//   changed, no signal but to itself, no limit set, no tracing or
//   reading of another process, no ioctl but the few it needs.
// The standard input, output and error it was started with stay its only
// ways out.
namespace sandbox {

// What the drawing may read, read-only: the folders of the libraries mapped
// now (and the loaders beside them), Qt's plugin folders, fontconfig's font,
// cache and included configuration folders, its configuration files and
// linked font files each alone, the MIME database, the dynamic loader's
// cache and the count of processors online; each where it really is, past
// every link. No folder that holds a user's files is read whole: no home
// folder nor one above it, nor the program's own folder, where a run keeps
// the client's configuration and logs; a library there is read alone. A
// font folder that is a home folder or holds one (a user's configuration
// may name "~"), and every folder beneath it, is read for its fonts alone:
// the files fontconfig found to be fonts, never its other files. In
// AddressSanitizer builds also the process's own /proc folder, and the
// sanitizers' report folders to write.
QList<landlock::Readable> readablePaths();

// At the very start, before Qt and fontconfig: drops every capability and
// binds the process against changing any file (but the sanitizers' report
// folders). false, with a log line, where it may not go on: a thread but
// the calling one runs, or the kernel would not bind it.
bool forbidFileChanges();

// Before the warm-up: drops every capability (a program started by root
// keeps none) and binds the process with Landlock. false, with a log line,
// where it may not go on: a thread but the calling one runs, or the kernel
// would not bind it. held tells what Landlock holds here.
bool bindFiles(landlock::Outcome *held);

// After the warm-up: the seccomp allow-list on every thread. One log line
// says what holds, as bindFiles() saw the kernel apply it (an older kernel
// offers less of Landlock). false, with a log line, where it was not
// installed.
bool restrictCalls(const landlock::Outcome &held);

} // namespace sandbox
