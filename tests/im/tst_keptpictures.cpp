// The chat's last pictures, kept for its picture viewer: by address, the
// newest of an address winning, the oldest going first past the count or
// the byte bound, none larger than the byte bound.
#include "im/keptpictures.h"

#include <QTest>

class TestKeptPictures : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheLastWithinItsBounds_data()
    {
        QTest::addColumn<QList<int>>("sizes"); // kept in turn, at addresses 0, 1, 2...
        QTest::addColumn<QList<int>>("held");  // the addresses then held
        const int mib = 1024 * 1024;
        QList<int> many;
        QList<int> lastOnes;
        for (int i = 0; i < KeptPictures::MaximumPictures + 4; ++i) {
            many << 10;
            if (i >= 4) {
                lastOnes << i;
            }
        }
        QTest::newRow("a few") << QList<int>{10, 20, 30} << QList<int>{0, 1, 2};
        QTest::newRow("more than it holds by count") << many << lastOnes;
        QTest::newRow("more than it holds by bytes") << QList<int>{12 * mib, 12 * mib, 12 * mib} << QList<int>{1, 2};
        QTest::newRow("one larger than the bound") << QList<int>{10, 33 * mib} << QList<int>{0};
        QTest::newRow("nothing") << QList<int>{0} << QList<int>{};
    }

    void keepsTheLastWithinItsBounds()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, held);
        KeptPictures kept;
        for (int i = 0; i < sizes.size(); ++i) {
            kept.keep(QString::number(i), QByteArray(sizes.at(i), char('a' + i % 26)));
        }
        QList<int> found;
        qint64 bytes = 0;
        for (int i = 0; i < sizes.size(); ++i) {
            const QByteArray picture = kept.picture(QString::number(i));
            if (!picture.isEmpty()) {
                found << i;
                bytes += picture.size();
                QCOMPARE(picture, QByteArray(sizes.at(i), char('a' + i % 26)));
            }
        }
        QCOMPARE(found, held);
        QCOMPARE(kept.count(), held.size());
        QCOMPARE(kept.bytes(), bytes);
        QVERIFY(kept.bytes() <= KeptPictures::MaximumBytes);
    }

    // An address received again holds its newest bytes, once.
    void theNewestOfAnAddressWins()
    {
        KeptPictures kept;
        kept.keep(QStringLiteral("http://a/p.png"), "first");
        kept.keep(QStringLiteral("http://a/q.png"), "other");
        kept.keep(QStringLiteral("http://a/p.png"), "second");
        QCOMPARE(kept.picture(QStringLiteral("http://a/p.png")), QByteArray("second"));
        QCOMPARE(kept.count(), 2);
        QCOMPARE(kept.bytes(), qint64(11));
    }
};

QTEST_MAIN(TestKeptPictures)
#include "tst_keptpictures.moc"
