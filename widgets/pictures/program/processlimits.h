#pragma once

#include "widgets/pictures/picturebudget.h"

#include <algorithm>
#include <cmath>

#include <sys/resource.h>

// The bounds the operating system holds the picture program to, so that no
// picture costs the machine more than they allow whatever the decoders do:
//
// - Memory: its address space (RLIMIT_AS) at AddressSpaceBytes (512 MB)
//   from its start, which the client's programs together share
//   (PictureQueue::ProgramsMemoryBytes). What bounds it: the warmed-up
//   program (Qt, its image readers, librsvg, a font), the request's
//   64 MiB, and the largest decoding the client's 50-megapixel bound lets
//   through, a picture decoded whole at four bytes a pixel (200 MB) and its
//   scaled copy; a picture decoded a row at a time takes far less. A
//   decoding that asks for more (an icon's 12000 x 12000 PNG: 576 MB at four
//   bytes a pixel) finds its allocation failed, and the picture is refused,
//   or outofmemory.h ends the program where Qt only warns.
//   Not in AddressSanitizer or ThreadSanitizer builds: their shadow memory
//   reserves terabytes of address space at start, so a limit on it cannot
//   work there; the client's clock and the processor bound still hold.
// - Processor time: a hard RLIMIT_CPU of ProcessorSecondsForLife for the
//   program's whole life, set at its start (an unprivileged process can
//   lower a hard limit but never raise it again). Each picture has a soft
//   limit of the time used before it, rounded up to a second, plus
//   ProcessorSecondsPerPicture (processorLimitAfter(); so a picture has
//   between 4 and 5 s, which the largest picture within the client's
//   bounds must fit on a slower machine than a developer's, busy, its cores'
//   caches shared; picturebudget.h lets tests play one); SIGXCPU,
//   whose default action ends the program, comes when a picture reaches it.
//   The program sets the first picture's at its start, before it reads one
//   (its start counts in it); the client sets each later one on the
//   program's process before it hands the picture over. Once sandboxed the
//   program sets no limit: code a hostile picture ran in it would raise its
//   own to its life's bound (such code may still hold SIGXCPU back: the
//   client's clock ends it then). A program whose life has no room left for
//   another picture's time retires (pictureprotocol::ExitRetired) and the
//   client hands the picture to a fresh one.
// - Files: none written (RLIMIT_FSIZE 0, a write failing with EFBIG; the
//   sandbox opens none to write either) and at most OpenFiles open
//   (RLIMIT_NOFILE), fonts included.
// - No core files (RLIMIT_CORE 0): a picture that crashes a decoder leaves
//   nothing of itself on disk.
namespace processlimits {

constexpr rlim_t AddressSpaceBytes = rlim_t(512) * 1024 * 1024;
#if defined(__SANITIZE_THREAD__)
// A sanitizer build runs several times slower (as tests/support's
// sanitizerslowdown.h widens the tests' nets): its pictures have as many
// times the processor time.
constexpr int ProcessorSecondsPerPicture = 4 * 5;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int ProcessorSecondsPerPicture = 4 * 3;
#else
constexpr int ProcessorSecondsPerPicture = 4;
#endif
constexpr int ProcessorSecondsForLife = 30 * ProcessorSecondsPerPicture;
constexpr rlim_t OpenFiles = 64;

// The processor seconds a picture has and those of the program's life, as
// the build's tests may scale them (widgets/pictures/picturebudget.h); a
// second at least.
inline int processorSecondsPerPicture()
{
    return std::max(1, int(std::lround(ProcessorSecondsPerPicture * picturebudget::scale())));
}
inline int processorSecondsForLife()
{
    return std::max(1, int(std::lround(ProcessorSecondsForLife * picturebudget::scale())));
}

// Whether this build can bound its address space (no sanitizer's shadow).
bool canLimitAddressSpace();

// The soft limit of processor time, in s, for a picture starting when the
// program has used usedSeconds (whole seconds, rounded down). The program
// and the client both count by it.
inline rlim_t processorLimitAfter(rlim_t usedSeconds)
{
    return usedSeconds + 1 + rlim_t(processorSecondsPerPicture());
}

// At start, before Qt is loaded: the address space (where it can), core
// files, written files, open files, the processor time of its life and of
// its first picture. false: a limit could not be set; errno tells why.
bool limitAtStart();

// Whether its life has room for another picture's processor time.
bool hasTimeForAnotherPicture();

} // namespace processlimits
