/*
 * Walks the bytes record by record, a big-endian 32-bit length and then that many cipher bytes,
 * and still returns the lines decoded before a broken record.
 */
#include "encryptedlog.h"

#include "foundation/stringcrypto.h"

#include <QDataStream>

QStringList decodeEncryptedLog(const QByteArray &bytes, bool *ok)
{
    QStringList lines;
    QDataStream stream(bytes);
    stream.setByteOrder(QDataStream::BigEndian);
    bool complete = true;
    while (!stream.atEnd()) {
        quint32 length = 0;
        stream >> length;
        // Tested before the buffer is made, so that a corrupt length cannot size it beyond the
        // input.
        if (stream.status() != QDataStream::Ok || length > static_cast<quint32>(bytes.size())) {
            complete = false;
            break;
        }
        QByteArray cipher(static_cast<int>(length), Qt::Uninitialized);
        if (stream.readRawData(cipher.data(), cipher.size()) != cipher.size()) {
            complete = false;
            break;
        }
        lines.append(utility::decryptString(cipher));
    }
    if (ok) {
        *ok = complete;
    }
    return lines;
}
