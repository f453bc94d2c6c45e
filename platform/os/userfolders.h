#pragma once

#include <QString>

// Places that belong to the calling user alone. The system temporary folder and
// the process list are shared by every account on the machine, so what one
// account keeps there (crash dumps, local sockets, lock files) lives in a
// folder that only its owner can enter.
namespace platform::os {

// Makes the folder (one level, mode 0700) when it is missing, then checks it:
// a real folder (not a link), owned by the calling user, closed to group and
// others. A folder of the user's own with looser rights is closed. False when
// the folder cannot be made, is a link or something else than a folder, or
// belongs to another account; such a folder must not be used.
bool ensurePrivateFolder(const QString &path);

// The user's own temporary folder: "<system temporary folder>/lumora-<uid>",
// private as above. Empty when the system temporary folder is missing or the
// folder cannot be made private (another account took the name).
QString userTempFolder();

// The user's runtime folder for local sockets and lock files: XDG_RUNTIME_DIR
// when it is set and private, else userTempFolder(). Empty when neither is.
QString userRuntimeFolder();

} // namespace platform::os
