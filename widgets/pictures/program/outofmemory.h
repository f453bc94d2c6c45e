#pragma once

// What the picture program does when an allocation fails: it ends with
// pictureprotocol::ExitOutOfMemory rather than go on half broken (a reader
// that got a null image part way, a container left empty), so that the
// client knows the picture asked for more memory than the bound and hands
// the next one to a fresh program.
namespace outofmemory {

// Installs the ending: a failed operator new, a std::bad_alloc nothing
// caught (a Qt container's), Qt's warnings that an allocation failed
// ("QImage: out of memory, returning null image", a decoder's "Insufficient
// memory"), GLib's failed g_malloc, and an abort that follows a failed
// malloc of the same picture (librsvg's Rust code aborts where an allocation
// fails, or panics where cairo could not allocate). Every other message of
// Qt's goes to standard error as it would, and every other abort ends the
// program by its signal.
void install();

// A picture starts: what failed for the one before is no cause of an abort
// now.
void startPicture();

// Ends the program for a failed allocation in where, with a log line.
[[noreturn]] void end(const char *where);

} // namespace outofmemory
