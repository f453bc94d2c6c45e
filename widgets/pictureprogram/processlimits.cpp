#include "widgets/pictureprogram/processlimits.h"

#include <ctime>

#ifndef __has_feature
#define __has_feature(feature) 0
#endif

namespace processlimits {

bool canLimitAddressSpace()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || __has_feature(address_sanitizer) ||               \
    __has_feature(thread_sanitizer)
    return false;
#else
    return true;
#endif
}

bool limitAtStart()
{
    const rlimit noCore{0, 0};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0) {
        return false;
    }
    if (!canLimitAddressSpace()) {
        return true;
    }
    const rlimit addressSpace{AddressSpaceBytes, AddressSpaceBytes};
    return setrlimit(RLIMIT_AS, &addressSpace) == 0;
}

bool limitProcessorTimeForNextPicture()
{
    timespec used{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) {
        return false;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_CPU, &limit) != 0) {
        return false;
    }
    // Only the soft limit: an unprivileged process can lower its hard limit
    // but never raise it again, and each picture needs it further on.
    limit.rlim_cur = rlim_t(used.tv_sec) + 1 + ProcessorSecondsPerPicture;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) {
        return false;
    }
    return setrlimit(RLIMIT_CPU, &limit) == 0;
}

} // namespace processlimits
