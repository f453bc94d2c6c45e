#pragma once

#include <QByteArray>
#include <QString>

namespace utility {

// AES-128 in ECB mode with the program's fixed key. The plain side is the
// text's UTF-8 bytes, zero-padded to whole 16-byte blocks; the cipher side is
// raw bytes with no header. Used for encrypted log records and local.dat.
QByteArray encryptString(const QString &text);
// The same for bytes that are UTF-8 already.
QByteArray encryptBytes(QByteArray plain);

// Deciphers every whole 16-byte block (a trailing partial block is dropped),
// removes all trailing zero bytes and decodes the rest as UTF-8.
QString decryptString(const QByteArray &cipher);

} // namespace utility

namespace aes128 {

// The block cipher underneath, each 16-byte block alone with the given 16-byte
// key. Both return an empty array when the key is not 16 bytes; a trailing
// partial block of the input is ignored.
QByteArray encryptEcb(const QByteArray &key, const QByteArray &blocks);
QByteArray decryptEcb(const QByteArray &key, const QByteArray &blocks);

} // namespace aes128
