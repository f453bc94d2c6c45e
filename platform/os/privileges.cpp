/*
 * Reads the calling thread's capability sets, adds one permitted bit to the effective set, writes
 * the sets back and reads them again, so that success reflects what the kernel now holds.
 */
#include "platform/os/privileges.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr unsigned Capability = CAP_SYS_PTRACE;
// The sets are split into 32-bit words: capability 19 is bit 19 of word 0.
constexpr unsigned Word = Capability / 32;
constexpr unsigned Bit = 1u << (Capability % 32);

bool readCapabilities(__user_cap_header_struct &header, __user_cap_data_struct (&data)[2])
{
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    return ::syscall(SYS_capget, &header, data) == 0;
}

} // namespace

namespace platform::os {

bool enableProcessInspection()
{
    __user_cap_header_struct header{};
    __user_cap_data_struct data[2] = {};
    if (!readCapabilities(header, data)) {
        return false;
    }
    if (data[Word].effective & Bit) {
        return true;
    }
    if (!(data[Word].permitted & Bit)) {
        return false; // the account lacks it: nothing to enable
    }
    // capset replaces all the sets, so the other bits go back as they were read.
    data[Word].effective |= Bit;
    if (::syscall(SYS_capset, &header, data) != 0) {
        return false;
    }
    return readCapabilities(header, data) && (data[Word].effective & Bit);
}

} // namespace platform::os
