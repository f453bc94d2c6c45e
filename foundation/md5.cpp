/*
 * Computes MD5 digests with Qt's hash, for raw buffers and for text.
 */
#include "foundation/md5.h"

#include <QCryptographicHash>

#include <cstring>

Md5Digest md5Compute(const void *buffer, size_t length)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    const char *bytes = static_cast<const char *>(buffer);
    size_t left = bytes ? length : 0;
    while (left > 0) {
        // addData takes an int length, so a large buffer goes in by pieces of at most 1 GiB: 2.5
        // GiB is fed as 1, 1 and 0.5 GiB and gives the same digest as one pass.
        const int piece = static_cast<int>(qMin<size_t>(left, 1u << 30));
        hash.addData(bytes, piece);
        bytes += piece;
        left -= static_cast<size_t>(piece);
    }
    const QByteArray result = hash.result();
    Md5Digest digest{};
    std::memcpy(digest.data(), result.constData(), digest.size());
    return digest;
}

int md5OfBuffer(const void *buffer, long long length, uint8_t *out)
{
    if (!buffer || length < 0 || !out) {
        return 0;
    }
    const Md5Digest digest = md5Compute(buffer, static_cast<size_t>(length));
    std::memcpy(out, digest.data(), digest.size());
    return 1;
}

namespace utility {

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace utility
