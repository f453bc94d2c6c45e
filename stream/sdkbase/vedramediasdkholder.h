#pragma once

// The process-wide, counted start and stop of the VedraMedia library: the
// first user starts it (with its log folder), the last one stops it. Both
// stream services over the library and its other users share it. GUI thread only.
class VedraMediaSdkHolder
{
public:
    VedraMediaSdkHolder() = delete;

    // Whether at least one user now holds the library. A failed first start
    // leaves nobody holding it, so the next acquire tries again.
    static bool acquire();
    // Stops the library when the last user leaves; nothing when nobody holds it.
    static void release();
    // Points the library's log at "<application data>/vmlog/".
    static void setLogFile();
};
