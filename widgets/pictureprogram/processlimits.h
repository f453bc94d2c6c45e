#pragma once

#include <sys/resource.h>

// The bounds the operating system holds the picture program to, so that no
// picture costs the machine more than they allow whatever the decoders do:
//
// - Memory: its address space (RLIMIT_AS) at AddressSpaceBytes from its
//   start. The program idles at about 290 MB of address space with Qt, its
//   image readers, QtSvg and the fonts loaded (most of it mapped libraries
//   and reserved, untouched heap); a colour JPEG or PNG of 49 megapixels
//   decodes and scales within the rest, a picture whose decoding asks for
//   more finds its allocation failed (outofmemory.h ends the program then).
//   Not in AddressSanitizer or ThreadSanitizer builds: their shadow memory
//   reserves terabytes of address space at start, so a limit on it cannot
//   work there; the client's clock and the processor bound still hold.
// - Processor time: before each picture, RLIMIT_CPU's soft limit at the time
//   used so far, rounded up to a second, plus ProcessorSecondsPerPicture (so
//   a picture has between 2 and 3 s); SIGXCPU, whose default action ends the
//   program, comes when a picture reaches it. The hard limit stays as the
//   program found it: an unprivileged process can never raise it again, and
//   each picture needs it further on (a fault that ignored SIGXCPU would
//   still meet the client's clock).
// - No core files (RLIMIT_CORE 0): a picture that crashes a decoder leaves
//   nothing of itself on disk.
namespace processlimits {

constexpr rlim_t AddressSpaceBytes = rlim_t(512) * 1024 * 1024;
constexpr int ProcessorSecondsPerPicture = 2;

// Whether this build can bound its address space (no sanitizer's shadow).
bool canLimitAddressSpace();

// At start, before Qt is loaded: the address space (where it can) and core
// files. false: a limit could not be set; errno tells why.
bool limitAtStart();

// Before each picture. false: the limit could not be set.
bool limitProcessorTimeForNextPicture();

} // namespace processlimits
