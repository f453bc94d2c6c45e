#pragma once

// What our scribble engine stand-in exports beside DllInit and
// DllCreateInstance, for tests only: the engine's own counts and settable
// delays, and the callbacks a smart pen or an activation server would cause.

#include <cstdint>

extern "C" {
// Live engine objects of a kind: 0 rooms, 1 areas, 2 upload callbacks.
typedef int (*ScribbleEngineLiveObjectsFunc)(int kind);
// DllInit calls since the library was loaded; the last call's port (0 for
// the new engine) and address (UTF-16, cut to the buffer, zero-terminated).
typedef int (*ScribbleEngineInitCountFunc)();
typedef int (*ScribbleEngineLastInitFunc)(char16_t *url, int urlSize, char16_t *bucket, int bucketSize);
// Delays of the enter and leave answers, in milliseconds (0 by default).
typedef void (*ScribbleEngineSetDelaysFunc)(int enterMs, int leaveMs);
// Calls area-callback slot 6 to 11 of every created area of the document;
// name for the smart-pen slots.
typedef int (*ScribbleEngineFireAreaCallbackFunc)(const char16_t *docId, int slot, const char16_t *name);
}
