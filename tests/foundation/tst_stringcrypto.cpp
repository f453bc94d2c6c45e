/*
 * Pins down AES-128 in ECB mode at two levels: the raw block functions against a published
 * example, and the string functions built around them. The string tests show that text is
 * encrypted as UTF-8, filled up to whole 16-byte blocks and stripped of trailing zeros on the way
 * back. Changing any of this would make previously encrypted data read differently.
 */
#include "foundation/stringcrypto.h"

#include <QTest>

class TestStringCrypto : public QObject
{
    Q_OBJECT

private slots:
    void blockCipherMatchesFips197Example()
    {
        const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        const QByteArray cipher = QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
        QCOMPARE(aes128::encryptEcb(key, plain), cipher);
        QCOMPARE(aes128::decryptEcb(key, cipher), plain);
        // A key that is not 16 bytes long yields an empty result instead of an error.
        QVERIFY(aes128::encryptEcb(QByteArray("short"), plain).isEmpty());
    }

    void outputLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("one") << QStringLiteral("a") << 16;
        // A full block gets no extra padding block, unlike PKCS#7, where 16 bytes would grow to
        // 32.
        QTest::newRow("exactly 16 bytes") << QStringLiteral("0123456789abcdef") << 16;
        QTest::newRow("17 bytes") << QStringLiteral("0123456789abcdefg") << 32;
        // Six three-byte characters: 18 UTF-8 bytes.
        QTest::newRow("multi-byte") << QString::fromUtf8("中文中文中文") << 32;
    }

    void outputLength()
    {
        QFETCH(QString, text);
        QFETCH(int, length);
        QCOMPARE(utility::encryptString(text).size(), length);
    }

    void roundTrips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QStringLiteral("{\"language\":\"ZW4=\"}");
        // "é" (two bytes) straddles the first block boundary.
        QTest::newRow("straddling") << QString::fromUtf8("123456789012345é and more 中文");
        QTest::newRow("line end") << QStringLiteral("line\n");
    }

    void roundTrips()
    {
        QFETCH(QString, text);
        QCOMPARE(utility::decryptString(utility::encryptString(text)), text);
    }

    void isDeterministicEcb()
    {
        const QString text = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QByteArray once = utility::encryptString(text);
        QCOMPARE(utility::encryptString(text), once);
        QCOMPARE(once.left(16), once.mid(16, 16)); // equal plain blocks, equal cipher blocks
    }

    void trailingZerosAndPartialBlocksAreDropped()
    {
        // Zeros that belong to the text cannot be told from padding, so they are lost too.
        QCOMPARE(utility::decryptString(utility::encryptString(QStringLiteral("ab") + QChar(0) + QChar(0))),
                 QStringLiteral("ab"));
        QByteArray cipher = utility::encryptString(QStringLiteral("0123456789abcdefXYZ"));
        QCOMPARE(cipher.size(), 32);
        // 32 - 5 leaves 27 bytes: one whole block that decrypts, and 11 bytes that are dropped
        // along with XYZ.
        cipher.chop(5); // a truncated record: the partial block is ignored
        QCOMPARE(utility::decryptString(cipher), QStringLiteral("0123456789abcdef"));
        // Three bytes hold no whole block, so the result is empty.
        QCOMPARE(utility::decryptString(QByteArray("abc")), QString());
    }
};

QTEST_GUILESS_MAIN(TestStringCrypto)
#include "tst_stringcrypto.moc"
