#include "foundation/stringcrypto.h"

#include <nettle/aes.h>

namespace {

constexpr int BlockSize = AES_BLOCK_SIZE;

// Fixed for every run and every program: records written by one build must be
// readable by the next.
const QByteArray &programKey()
{
    static const QByteArray key("Lumora-ovc-key01", AES128_KEY_SIZE);
    return key;
}

int wholeBlocksSize(const QByteArray &bytes)
{
    return bytes.size() - bytes.size() % BlockSize;
}

} // namespace

namespace aes128 {

QByteArray encryptEcb(const QByteArray &key, const QByteArray &blocks)
{
    const int size = wholeBlocksSize(blocks);
    if (key.size() != AES128_KEY_SIZE || size <= 0) {
        return QByteArray();
    }
    QByteArray out(size, Qt::Uninitialized);
    aes128_ctx ctx; // per call: log writers and the GUI thread never share cipher state
    aes128_set_encrypt_key(&ctx, reinterpret_cast<const uint8_t *>(key.constData()));
    // nettle's block function enciphers every block alone, which is ECB.
    aes128_encrypt(&ctx, static_cast<size_t>(size), reinterpret_cast<uint8_t *>(out.data()),
                   reinterpret_cast<const uint8_t *>(blocks.constData()));
    return out;
}

QByteArray decryptEcb(const QByteArray &key, const QByteArray &blocks)
{
    const int size = wholeBlocksSize(blocks);
    if (key.size() != AES128_KEY_SIZE || size <= 0) {
        return QByteArray();
    }
    QByteArray out(size, Qt::Uninitialized);
    aes128_ctx ctx;
    aes128_set_decrypt_key(&ctx, reinterpret_cast<const uint8_t *>(key.constData()));
    aes128_decrypt(&ctx, static_cast<size_t>(size), reinterpret_cast<uint8_t *>(out.data()),
                   reinterpret_cast<const uint8_t *>(blocks.constData()));
    return out;
}

} // namespace aes128

namespace utility {

QByteArray encryptString(const QString &text)
{
    QByteArray plain = text.toUtf8();
    const int remainder = plain.size() % BlockSize;
    if (remainder != 0) {
        plain.append(BlockSize - remainder, '\0');
    }
    return aes128::encryptEcb(programKey(), plain);
}

QString decryptString(const QByteArray &cipher)
{
    QByteArray plain = aes128::decryptEcb(programKey(), cipher);
    int end = plain.size();
    while (end > 0 && plain.at(end - 1) == '\0') {
        --end;
    }
    plain.truncate(end);
    return QString::fromUtf8(plain);
}

} // namespace utility
