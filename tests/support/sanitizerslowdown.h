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
