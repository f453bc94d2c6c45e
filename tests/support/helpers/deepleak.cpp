// A program of ours over a library that stands for an outside one
// (deeplibrary.h), as leak-check sees them when told that only this program's
// folder holds code of ours.
//   deepleak under LEVELS: our code loses what the library allocates LEVELS
//     calls deep, a leak of ours however deep the library's stack;
//   deepleak library: the library loses on its own thread and in an exit
//     handler, leaks of the library alone.
// The library's constructor and finalizer lose their own bytes in both.
#include "deeplibrary.h"

#include <cstdlib>
#include <cstring>

namespace {

// Holds what the library gives until it is lost; cleared, so that no copy of
// it is left to find.
void *volatile held = nullptr;

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "under") == 0) {
        held = deepAllocate(std::atoi(argv[2]), 4321);
        held = nullptr;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "library") == 0) {
        loseOnOwnThread();
        loseAtExit();
        return 0;
    }
    return 2;
}
