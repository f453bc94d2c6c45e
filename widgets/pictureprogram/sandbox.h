#pragma once

// What the picture program forbids itself once it is warmed up, so that a
// decoder's fault in a hostile picture reaches nothing of the user's: a
// seccomp filter (libseccomp) on every thread of the process, for good.
//
// Forbidden, each failing with EPERM rather than ending the program, so that
// a library that probes fails softly:
// - the network and other processes' sockets: socket, socketpair, connect,
//   bind, listen, accept, accept4;
// - starting programs and reaching into other processes: execve, execveat,
//   ptrace, process_vm_readv, process_vm_writev, and kill or tgkill of any
//   process but itself;
// - writing files: open, openat and creat where they would write, create or
//   truncate (O_WRONLY, O_RDWR, O_CREAT, O_TRUNC), openat2 (whose flags a
//   filter cannot see), open_by_handle_at, io_uring_setup, and unlink,
//   rename, mkdir, rmdir, link, symlink, mknod, chmod, chown, truncate,
//   ftruncate in all their forms.
// Opening files to read stays allowed: fontconfig and FreeType open font
// files lazily while an SVG's text is drawn, and the dynamic loader reads a
// library. The standard input and output the program was started with stay
// its only way out.
//
// In AddressSanitizer builds ptrace and files opened to write stay allowed:
// LeakSanitizer stops the process's threads through ptrace at exit, and the
// sanitizers write their reports to files their options name.
namespace sandbox {

// Installs the filter. false: it could not be installed (the program must
// not go on); a log line says why.
bool forbidOutsideAccess();

} // namespace sandbox
