#pragma once

#include "widgets/pictureprogram/landlock.h"

#include <QList>

// What the picture program forbids itself once it is warmed up, so that a
// decoder's fault in a hostile picture reaches nothing of the user's. Two
// bounds the kernel holds, for good, on every thread:
// - Landlock (landlock.h): files only read, and only beneath the folders
//   its drawing needs (readableFolders()); no TCP, no ioctl on a device, no
//   signal to and no abstract socket of another process, as far as this
//   kernel's ABI goes;
// - a seccomp allow-list (syscallfilter.h): no new process, no program
//   run, no socket, no file written or changed, no signal but to itself, no
//   limit raised, no tracing or reading of another process, no ioctl but
//   the few it needs.
// The standard input, output and error it was started with stay its only
// ways out.
namespace sandbox {

// What the drawing may read after its warm-up, each folder read-only: the
// folders of every file mapped now (its libraries, and the loaders beside
// them), Qt's plugin folders, the program's own folder, and fontconfig's
// font, configuration and cache folders. In AddressSanitizer builds also
// the process's own /proc folder, and the sanitizers' report folders to
// write.
QList<landlock::Folder> readableFolders();

// Confines the process. Landlock binds only the calling thread and those it
// starts later: refused (false) while any thread but the calling one runs.
// false: the program must not go on; a log line says why. Where it holds,
// one log line says what holds (an older kernel offers less of Landlock).
bool confine();

} // namespace sandbox
