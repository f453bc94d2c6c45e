#include "widgets/pictures/program/processlimits.h"

#include "widgets/pictures/picturebudget.h"

#include <algorithm>
#include <cmath>

#include <csignal>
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

namespace {

// The soft limit a picture starting now gets; 0 where the clock cannot be
// read.
rlim_t processorLimitForPictureStartingNow()
{
    timespec used{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) {
        return 0;
    }
    return processorLimitAfter(rlim_t(used.tv_sec));
}

bool sanitized()
{
    return !canLimitAddressSpace();
}

} // namespace

bool limitAtStart()
{
    const rlimit noCore{0, 0};
    const rlim_t firstPicture = processorLimitForPictureStartingNow();
    if (firstPicture == 0) {
        return false;
    }
    const rlimit life{firstPicture, rlim_t(processorSecondsForLife())};
    const rlimit openFiles{OpenFiles, OpenFiles};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_CPU, &life) != 0 ||
        setrlimit(RLIMIT_NOFILE, &openFiles) != 0) {
        return false;
    }
    // The sanitizers write their reports to files. A write past the bound
    // fails (EFBIG) rather than end the program: fontconfig, writing the
    // cache of a font folder it found uncached where the kernel offers no
    // Landlock to refuse it first, goes on without it.
    const rlimit noWrittenFile{0, 0};
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    if (!sanitized() && (sigaction(SIGXFSZ, &ignore, nullptr) != 0 || setrlimit(RLIMIT_FSIZE, &noWrittenFile) != 0)) {
        return false;
    }
    if (!canLimitAddressSpace()) {
        return true;
    }
    const rlimit addressSpace{AddressSpaceBytes, AddressSpaceBytes};
    return setrlimit(RLIMIT_AS, &addressSpace) == 0;
}

bool hasTimeForAnotherPicture()
{
    rlimit limit{};
    const rlim_t wanted = processorLimitForPictureStartingNow();
    return wanted != 0 && getrlimit(RLIMIT_CPU, &limit) == 0 &&
           (limit.rlim_max == RLIM_INFINITY || wanted <= limit.rlim_max);
}

} // namespace processlimits
