#pragma once

#include <QString>
#include <QStringList>

// Landlock, through its raw calls: the kernel's own bound on which files the
// calling thread (and every thread it starts later) may open, which TCP
// ports it may bind or connect to, and whether it may signal or reach the
// abstract unix sockets of processes outside it. For good: no call undoes it.
//
// Each ABI adds to what can be bound; an older kernel's is used as far as it
// goes: 1 files, 2 renaming across folders, 3 truncation, 4 TCP, 5 device
// ioctls, 6 signals and abstract unix sockets.
namespace landlock {

// What one rule lets the process read: a folder and everything beneath it,
// or a file alone.
struct Readable
{
    QString path;
    bool writable = false; // only where a sanitizer writes its reports
};

// What the kernel applied, once restrictSelf() saw it hold.
struct Outcome
{
    // The ABI the kernel offers; 0 where it offers none.
    int abi = 0;
    // The rules added (for the paths that exist): folders, and files alone.
    int folders = 0;
    int files = 0;
    // Whether TCP, device ioctls, signals and abstract sockets are bound.
    bool network = false;
    bool deviceIoctls = false;
    bool scoped = false;
};

// The ABI this kernel offers (0: none).
int abi();

// Binds the calling thread: every file may only be read, and only the
// readable ones (none of them the root folder); with ABI >= 4 no TCP bind or
// connect, >= 5 no ioctl on a device, >= 6 no signal to and no abstract unix
// socket of a process outside. Sets no_new_privs, which Landlock asks of an
// unprivileged process. Then sees the bound hold: the root folder no longer
// opens. false, with why in error, where the kernel offers Landlock but did
// not bind; true with outcome.abi 0 where it offers none.
bool restrictSelf(const QList<Readable> &readable, Outcome *outcome, QString *error);

// Binds the calling thread against changing any file: none written, made,
// removed, renamed or truncated, but beneath the writable folders; reading
// is left as it was. restrictSelf() later binds it further: both hold. false,
// with why in error, where the kernel offers Landlock but did not bind; true
// where it offers none.
bool forbidChanges(const QStringList &writable, QString *error);

} // namespace landlock
