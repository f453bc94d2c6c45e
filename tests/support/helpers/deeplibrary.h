#pragma once

#include <cstddef>

// A library that stands for one outside our code: leak-check is told that
// only the folder of the program that links it holds code of ours. Each leak
// it makes has the stack AddressSanitizer really prints for that shape.

// Recurses `levels` calls deep, then allocates `bytes` that the caller owns.
void *deepAllocate(int levels, std::size_t bytes);

// Loses 4,321 bytes on a thread of the library's own; returns once the thread
// ended.
void loseOnOwnThread();

// Loses 4,321 bytes in an exit handler registered now, after the program
// started: it runs at exit under the C library's start of main.
void loseAtExit();
