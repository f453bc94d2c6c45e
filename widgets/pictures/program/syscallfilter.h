#pragma once

#include <QString>

// The picture program's seccomp filter (libseccomp), by allow-list: a call
// not named in syscallfilter.cpp fails with EPERM, so that a library that
// probes fails softly and a taken-over decoder gets nothing. Bound on every
// thread of the process and on each it starts later, for good.
//
// Allowed, and why:
// - memory, threads and their locks: mmap, mprotect, brk, futex, clone
//   only with CLONE_THREAD and no namespace (Qt's and the decoders' worker
//   threads), the thread's own bookkeeping (rseq, set_robust_list, ...);
// - reading what it was handed and what drawing loads lazily: read, write
//   and poll on descriptors it holds; open and openat only to read; stat,
//   getdents and readlink (fontconfig, the dynamic loader); fcntl but the
//   commands that would send signals (F_SETOWN, F_SETSIG, leases, notify);
// - ioctl only FIONREAD, FIONBIO, FIOCLEX, FIONCLEX and TCGETS;
// - its own signals: rt_sigaction and masks; kill, tkill and tgkill only at
//   its own process;
// - its own limits, only to read: none set, so that a taken-over decoder
//   keeps the processor time the client gave its picture;
// - prctl only to name a thread; clocks, sleeping, the processor set.
// clone3 and openat2, whose arguments a filter cannot see, fail with ENOSYS
// so that the C library falls back to clone and openat.
//
// In AddressSanitizer builds a few more stay: LeakSanitizer stops the
// threads at exit from a task of its own (clone without CLONE_THREAD,
// ptrace, wait4), and the sanitizers open their report files to write.
namespace syscallfilter {

// Installs the filter. false, with why in error, where it was not installed.
bool install(QString *error);

} // namespace syscallfilter
