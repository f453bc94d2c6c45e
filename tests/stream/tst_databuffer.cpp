/*
 * Checks pixel copying between raw buffers and the recycling of buffers in a pool. The copy tests
 * read from a 10 by 6 source whose pixels encode their own position, then compare the target with
 * the position a correct copy would have brought in. Pixels of the target that the source cannot
 * cover are expected to be white. The pool tests supply their own create and destroy callbacks and
 * count the calls, so reuse and disposal show up as numbers.
 */
#include "stream/databuffer.h"
#include "stream/databufferpool.h"

#include <QtTest>

#include <vector>

namespace {
// A 32-bit source whose every pixel holds its own coordinates, so a copied
// pixel tells where it came from.
struct Source
{
    // The buffer is built over the vector's memory before the loop fills it, so the tests depend
    // on the buffer reading that memory at copy time.
    Source(int width, int height)
        : pixels(size_t(width) * height)
        , buffer(pixels.data(), width, height, 32)
    {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Row in the upper 16 bits, column in the lower: column 2 of row 3 holds
                // 0x00030002.
                pixels[size_t(y) * width + x] = quint32(y) << 16 | quint32(x);
            }
        }
    }
    // Must stay declared before the buffer. Members are initialised in declaration order, and the
    // buffer's constructor needs the vector's data pointer.
    std::vector<quint32> pixels;
    DataBuffer buffer;
};

quint32 pixelAt(const DataBuffer &buffer, int x, int y)
{
    // Treats the rows as packed 32-bit pixels without padding, and does not check the range of x
    // and y.
    return reinterpret_cast<const quint32 *>(buffer.data())[y * buffer.width() + x];
}

// Has to pack exactly as the Source constructor does, or the comparisons fail on correct copies.
quint32 coordinates(int x, int y)
{
    return quint32(y) << 16 | quint32(x);
}
} // namespace

class TestDataBuffer : public QObject
{
    Q_OBJECT

private slots:
    void allocates()
    {
        DataBuffer buffer(8, 4, 32);
        QVERIFY(!buffer.allocationFailed());
        QVERIFY(buffer.data());
        QCOMPARE(buffer.length(), 8 * 4 * 4);
        QCOMPARE(buffer.bytesPerPixel(), 4);
    }

    void copyRegionClipsToSource_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QPoint>("firstCopied"); // in the destination
        QTest::addColumn<QPoint>("firstSource"); // its source pixel
        QTest::addColumn<QSize>("copiedSize");

        // The source covers columns 0 to 9 and rows 0 to 5. A rect at column 8, four wide,
        // therefore keeps only columns 8 and 9. A rect starting at (-1, -2) loses one column and
        // two rows, so source pixel (0, 0) lands at (1, 2) and 3 by 2 pixels remain.
        QTest::newRow("inside") << QRect(2, 3, 4, 2) << QPoint(0, 0) << QPoint(2, 3) << QSize(4, 2);
        QTest::newRow("past the right edge") << QRect(8, 1, 4, 2) << QPoint(0, 0) << QPoint(8, 1) << QSize(2, 2);
        QTest::newRow("past the last row") << QRect(0, 4, 4, 4) << QPoint(0, 0) << QPoint(0, 4) << QSize(4, 2);
        QTest::newRow("before the top-left") << QRect(-1, -2, 4, 4) << QPoint(1, 2) << QPoint(0, 0) << QSize(3, 2);
    }

    void copyRegionClipsToSource()
    {
        QFETCH(QRect, rect);
        QFETCH(QPoint, firstCopied);
        QFETCH(QPoint, firstSource);
        QFETCH(QSize, copiedSize);
        Source source(10, 6);
        DataBuffer target(rect.width(), rect.height(), 32);

        QVERIFY(target.copyRegion(source.buffer, rect));

        const QRect copied(firstCopied, copiedSize);
        for (int y = 0; y < rect.height(); ++y) {
            for (int x = 0; x < rect.width(); ++x) {
                // For the rect at (-1, -2), target pixel (2, 3) expects source pixel (0 + 2 - 1, 0
                // + 3 - 2), which is (1, 1). The fill value 0xffffffff cannot be mistaken for a
                // coordinate of this small source.
                const quint32 expected = copied.contains(x, y) ? coordinates(firstSource.x() + x - firstCopied.x(),
                                                                             firstSource.y() + y - firstCopied.y())
                                                               : 0xffffffffu;
                QCOMPARE(pixelAt(target, x, y), expected);
            }
        }
    }

    void copyRegionRefuses_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("emptySource");
        QTest::newRow("wholly right of the source") << QRect(10, 0, 2, 2) << false;
        QTest::newRow("wholly below the source") << QRect(0, 6, 2, 2) << false;
        QTest::newRow("empty rect") << QRect(0, 0, 0, 0) << false;
        QTest::newRow("source without pixels") << QRect(0, 0, 2, 2) << true;
    }

    void copyRegionRefuses()
    {
        QFETCH(QRect, rect);
        QFETCH(bool, emptySource);
        Source source(10, 6);
        // Has the same size as the real source, so the refusal can only come from the null pixels
        // and not from the geometry.
        DataBuffer none(nullptr, 10, 6, 32);
        DataBuffer target(2, 2, 32);
        QVERIFY(!target.copyRegion(emptySource ? none : source.buffer, rect));
    }

    void copyRegionGrowsASmallBuffer()
    {
        Source source(10, 6);
        DataBuffer target(1, 1, 32);
        QVERIFY(target.copyRegion(source.buffer, QRect(1, 1, 5, 4)));
        QCOMPARE(target.width(), 5);
        QCOMPARE(target.height(), 4);
        // The last target pixel (4, 3) comes from (1 + 4, 1 + 3), which also shows that the grown
        // buffer uses the new width as its row length.
        QCOMPARE(pixelAt(target, 4, 3), coordinates(5, 4));
    }

    void poolRecyclesWithinCapacity()
    {
        // The counters live outside the inner block because the callbacks hold references to them
        // and may still run while the pool is destroyed.
        int created = 0;
        int destroyed = 0;
        {
            DataBufferPool pool(
                nullptr,
                [&](void *) {
                    ++created;
                    return new DataBuffer(4, 4, 32);
                },
                [&](void *, DataBuffer *buffer) {
                    ++destroyed;
                    delete buffer;
                },
                2);
            DataBuffer *a = pool.acquire();
            DataBuffer *b = pool.acquire();
            DataBuffer *c = pool.acquire();
            DataBuffer *d = pool.acquire();
            QCOMPARE(created, 4);
            pool.release(a);
            QCOMPARE(pool.acquire(), a);
            // A list of capacity buffers still takes one more.
            pool.release(a);
            pool.release(b);
            pool.release(c);
            QCOMPARE(destroyed, 0);
            pool.release(d);
            // With capacity 2 the free list grows to three buffers, and the fourth release is the
            // first to destroy one. Clearing then destroys the remaining three, which makes four
            // in all and leaves nothing for the pool's destructor.
            QCOMPARE(destroyed, 1);
            QCOMPARE(pool.freeCount(), 3);
            pool.clear();
            QCOMPARE(destroyed, 4);
            QCOMPARE(pool.freeCount(), 0);
        }
        QCOMPARE(destroyed, 4);
    }

    void poolWithoutBufferGivesNull()
    {
        DataBufferPool pool(
            nullptr, [](void *) -> DataBuffer * { return nullptr; }, [](void *, DataBuffer *b) { delete b; }, 10);
        QVERIFY(!pool.acquire());
    }
};

QTEST_APPLESS_MAIN(TestDataBuffer)
#include "tst_databuffer.moc"
