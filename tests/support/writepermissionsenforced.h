#pragma once

#include <linux/capability.h>

// Lowers, for its lifetime, the capabilities that let root read, write and
// search past file permissions, so that a read-only file or folder is
// read-only for the test even when it runs as root. Capabilities belong to a
// thread: the code under test must run on the thread that made the object.
class WritePermissionsEnforced
{
public:
    WritePermissionsEnforced();
    ~WritePermissionsEnforced();
    WritePermissionsEnforced(const WritePermissionsEnforced &) = delete;
    WritePermissionsEnforced &operator=(const WritePermissionsEnforced &) = delete;

    // False when the capabilities could not be changed (they then stay as
    // they were).
    bool isLowered() const { return m_lowered; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};
