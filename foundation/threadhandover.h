#pragma once

// Hand-overs between threads that happen inside the distribution's Qt, which
// is not built for ThreadSanitizer: the end of a QThread's run() and the
// return of QThread::wait() on another thread, for one. A thread marks what it
// hands over with handOver(); the thread that takes it over, once Qt's own
// synchronisation let it through, calls takeOver() with the same address.
// Both do nothing in other builds.

#if defined(__SANITIZE_THREAD__)
#define LUMORA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMORA_THREAD_SANITIZER 1
#endif
#endif

#ifdef LUMORA_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace threadhandover {

inline void handOver([[maybe_unused]] void *what)
{
#ifdef LUMORA_THREAD_SANITIZER
    __tsan_release(what);
#endif
}

inline void takeOver([[maybe_unused]] void *what)
{
#ifdef LUMORA_THREAD_SANITIZER
    __tsan_acquire(what);
#endif
}

} // namespace threadhandover
