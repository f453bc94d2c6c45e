#pragma once

#include <cstdint>

// A program's version record: an ELF note named "Lumora" of type 1 whose
// descriptor holds the four version numbers (major, minor, patch, tweak) as
// 16-bit words in the file's byte order. It plays the part of a version
// resource; readFileVersion (fileversion.h) finds it in any program file.
namespace platform::os {

struct FileVersionNote
{
    std::uint32_t nameSize;   // 7: "Lumora" and its terminating zero
    std::uint32_t descSize;   // 8
    std::uint32_t type;       // 1
    char name[8];             // "Lumora", zero-padded to a multiple of 4
    std::uint16_t version[4]; // major, minor, patch, tweak
};

} // namespace platform::os

// Puts a version record into the program (or library) that compiles this line.
// A program holds one record; the platform library carries the project's own.
#define LUMORA_FILE_VERSION_NOTE(major, minor, patch, tweak)                                                           \
    __attribute__((used, section(".note.lumora.version"),                                                              \
                   aligned(4))) static const ::platform::os::FileVersionNote lumoraFileVersionNote = {                 \
        7, 8, 1, {'L', 'u', 'm', 'o', 'r', 'a', 0, 0}, {major, minor, patch, tweak}}
