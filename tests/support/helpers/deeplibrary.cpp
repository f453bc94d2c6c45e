// The library of deepleak.cpp. Besides what its functions lose, it loses
// 4,321 bytes as the loader runs its constructor at the program's start and
// as the loader runs its finalizer at the end: no code of ours is on either
// stack.
#include "deeplibrary.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr std::size_t LostBytes = 4321;

// Through a volatile pointer, which the compiler may not drop with the
// allocation; cleared, so that no copy of it is left to find.
void lose()
{
    char *volatile lost = static_cast<char *>(std::malloc(LostBytes));
    std::memset(lost, 1, LostBytes);
    lost = nullptr;
}

// Registered while the loader runs the constructor below, so that the loader's
// finalizer of this library runs it.
void loseAtFinalizer()
{
    lose();
}

__attribute__((constructor)) void loseAtLoad()
{
    lose();
    std::atexit(loseAtFinalizer);
}

} // namespace

__attribute__((noinline)) void *deepAllocate(int levels, std::size_t bytes)
{
    if (levels <= 0) {
        return std::malloc(bytes);
    }
    void *block = deepAllocate(levels - 1, bytes);
    // Keeps the call from becoming a jump, which would leave no frame.
    asm volatile("" ::: "memory");
    return block;
}

void loseOnOwnThread()
{
    std::thread([] { lose(); }).join();
}

void loseAtExit()
{
    std::atexit(lose);
}
