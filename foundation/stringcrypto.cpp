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

// The program key's schedule, made once. Enciphering only reads it, so every
// thread may use it at the same time.
const aes128_ctx &programEncryptContext()
{
    static const aes128_ctx context = [] {
        aes128_ctx made;
        aes128_set_encrypt_key(&made, reinterpret_cast<const uint8_t *>(programKey().constData()));
        return made;
    }();
    return context;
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
    return encryptBytes(text.toUtf8());
}

QByteArray encryptBytes(QByteArray plain)
{
    const int remainder = plain.size() % BlockSize;
    if (remainder != 0) {
        plain.append(BlockSize - remainder, '\0');
    }
    if (plain.isEmpty()) {
        return QByteArray();
    }
    // In place: the padded copy is ours.
    aes128_encrypt(&programEncryptContext(), static_cast<size_t>(plain.size()),
                   reinterpret_cast<uint8_t *>(plain.data()), reinterpret_cast<const uint8_t *>(plain.constData()));
    return plain;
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
