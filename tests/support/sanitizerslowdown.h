#pragma once

// How many times slower a program of this build runs: the factor by which a
// sanitizer build widens every test's time-out (cmake/LumoraTargets.cmake).
// A test's own safety nets, and the timings a test shortens for speed but
// still needs the machine to meet, widen by it too.
#if defined(__SANITIZE_THREAD__)
constexpr int sanitizerSlowdown = 5;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int sanitizerSlowdown = 3;
#else
constexpr int sanitizerSlowdown = 1;
#endif

// The resident-memory growth a soak allows, given its bound in a plain build
// and how many times ThreadSanitizer's shadow (four to eight bytes and
// records for every byte the heap touches) widens it there; 0 where resident
// memory says nothing: AddressSanitizer keeps freed blocks in quarantine, and
// its leak check at exit stands in for the bound.
constexpr long long soakGrowthBound(long long plain, int threadSanitizerFactor)
{
#if defined(__SANITIZE_THREAD__)
    return plain * threadSanitizerFactor;
#elif defined(__SANITIZE_ADDRESS__)
    (void)plain;
    (void)threadSanitizerFactor;
    return 0;
#else
    (void)threadSanitizerFactor;
    return plain;
#endif
}
