#pragma once

#include "recording/players/vlcqt.h"

// libvlc unloads its plugins with its last instance, and every player makes
// and releases its own. The plugins keep blocks past the program's end; with
// their code gone, LeakSanitizer's exit report spent more than 15 minutes on
// the frames of those blocks in the libvlc player test (one playing function
// alone: 7 minutes, against 40 s with the plugins kept), and once its tracer
// crashed. Under AddressSanitizer this holds one instance to the program's
// end, which keeps the plugins mapped: the report names their modules and
// still fails the test on any leak with a frame of ours. Call it once, before
// the first player; false when libvlc could not start.
inline bool keepVlcPluginsLoaded()
{
#if defined(__SANITIZE_ADDRESS__)
    static VlcInstance *const keeper = new VlcInstance(VlcCommon::args());
    return keeper->core() != nullptr;
#else
    return true;
#endif
}
