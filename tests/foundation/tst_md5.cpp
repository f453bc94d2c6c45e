/*
 * Checks MD5 against the published test suite, through both the text function and the raw buffer
 * function. It then pins how the buffer functions treat bad lengths and null pointers, where one
 * reports failure and the other falls back to the digest of empty input.
 */
#include "foundation/md5.h"

#include <QTest>

class TestMd5 : public QObject
{
    Q_OBJECT

private slots:
    void rfc1321Suite_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << "" << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("a") << "a" << "0cc175b9c0f1b6a831c399e269772661";
        QTest::newRow("abc") << "abc" << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest") << "message digest" << "f96b697d7cb7938d525a2f31aaf161d0";
        QTest::newRow("alphabet") << "abcdefghijklmnopqrstuvwxyz" << "c3fcd3d76192e4007dfb496cca67e13b";
        // At 62 bytes the text leaves no room in its 64-byte block for the padding byte and 8-byte
        // length, so a second block is needed.
        QTest::newRow("alphanumeric")
            << "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789" << "d174ab98d277d9f5a5611c2c9f419d9f";
        // 80 bytes fill one block and carry 16 into the next.
        QTest::newRow("digits")
            << "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
            << "57edf4a22be3c955ac49da2e2107b67a";
    }

    void rfc1321Suite()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(utility::md5Hex(text), digest);
        const QByteArray bytes = text.toUtf8();
        const Md5Digest computed = md5Compute(bytes.constData(), static_cast<size_t>(bytes.size()));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(computed.data()), 16).toHex(), digest.toLatin1());
    }

    void bufferDigestRejectsBadArguments()
    {
        uint8_t out[16];
        memset(out, 0xAB, sizeof out);
        QCOMPARE(md5OfBuffer("abc", -1, out), 0);
        QCOMPARE(out[0], uint8_t(0xAB)); // untouched
        QCOMPARE(md5OfBuffer(nullptr, 3, out), 0);
        QCOMPARE(md5OfBuffer("abc", 3, nullptr), 0);
        // Zero length is valid input, unlike a negative length, and gives the empty digest.
        QCOMPARE(md5OfBuffer("", 0, out), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 16).toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
        // A null pointer makes the length of 10 irrelevant: the result equals that of no input.
        const Md5Digest nullDigest = md5Compute(nullptr, 10);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(nullDigest.data()), 16).toHex(),
                 QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    }
};

QTEST_GUILESS_MAIN(TestMd5)
#include "tst_md5.moc"
