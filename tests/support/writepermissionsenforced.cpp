/*
 * Makes file permission checks bind even a root process's calling thread, until destruction
 * restores the saved capabilities.
 */
#include "writepermissionsenforced.h"

#include <sys/syscall.h>
#include <unistd.h>

WritePermissionsEnforced::WritePermissionsEnforced()
{
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    m_header.pid = 0;
    if (syscall(SYS_capget, &m_header, m_saved) != 0) {
        return;
    }
    __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
    // The permitted set keeps these bits, which lets the destructor raise them again.
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
}

WritePermissionsEnforced::~WritePermissionsEnforced()
{
    if (m_lowered) {
        // Pid 0 means the calling thread, so destroy the object on the thread that built it.
        syscall(SYS_capset, &m_header, m_saved);
    }
}
