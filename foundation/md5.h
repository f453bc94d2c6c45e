#pragma once

#include <QString>

#include <array>
#include <cstdint>

// MD5 (RFC 1321) digests: the machine identity digests hardware facts with the
// buffer functions, cache file names are the hex digest of their URL.
using Md5Digest = std::array<uint8_t, 16>;

// Digest of the buffer; a null buffer counts as empty.
Md5Digest md5Compute(const void *buffer, size_t length);

// Writes the digest of the buffer to out (16 bytes) and returns 1; returns 0
// and writes nothing when buffer or out is null or length is negative.
int md5OfBuffer(const void *buffer, long long length, uint8_t *out);

namespace utility {

// MD5 of the text's UTF-8 bytes as 32 lower-case hex digits.
QString md5Hex(const QString &text);

} // namespace utility
