#pragma once

// Process privileges.
namespace platform::os {

// Raises the capability to inspect and signal other users' processes
// (CAP_SYS_PTRACE) into the effective set when the process is permitted to hold
// it. True only when it is effective afterwards.
bool enableProcessInspection();

} // namespace platform::os
