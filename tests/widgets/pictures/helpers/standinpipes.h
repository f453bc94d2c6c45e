#pragma once
// The whole-or-nothing reads and writes of the picture program's stand-ins:
// a request arrives and an answer leaves through pipes that may hand over
// any part of it at a time.

#include <QByteArray>

#include <cstddef>

#include <unistd.h>

namespace standinpipes {

// Reads count bytes of standard input; false at its end or on an error.
inline bool readAll(char *into, size_t count)
{
    while (count > 0) {
        const ssize_t got = ::read(STDIN_FILENO, into, count);
        if (got <= 0) {
            return false;
        }
        into += got;
        count -= size_t(got);
    }
    return true;
}

// Writes all of bytes to standard output; false where the reader is gone.
inline bool writeAll(const QByteArray &bytes)
{
    const char *from = bytes.constData();
    size_t count = size_t(bytes.size());
    while (count > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, from, count);
        if (put <= 0) {
            return false;
        }
        from += put;
        count -= size_t(put);
    }
    return true;
}

} // namespace standinpipes
