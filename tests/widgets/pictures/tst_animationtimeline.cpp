// An animation's frames timed for a GIF as the engine plays the original:
// each written delay one the engine shows as written (two hundredths or
// more), every frame starting where the original's does to the nearest
// hundredth, the whole as long as the original's.
#include "widgets/pictures/program/animationtimeline.h"

#include <QTest>

namespace {

struct Written
{
    int frame;
    int delayCs;
};

// A frame that says which of the original's it is.
QImage numbered(int index)
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, 0xff000000u | quint32(index));
    return image;
}

QList<int> repeated(int count, const QList<int> &delays)
{
    QList<int> all;
    for (int i = 0; i < count; ++i) {
        all.append(delays);
    }
    return all;
}

} // namespace

class tst_AnimationTimeline : public QObject
{
    Q_OBJECT

private slots:
    void playsInTheOriginalsTime_data()
    {
        // The original's delays, in ms; frames left out (shown by the one
        // kept before them) by their index.
        QTest::addColumn<QList<int>>("delaysMs");
        QTest::addColumn<QList<int>>("leftOut");
        // The frames written, by the original's index, and their delays in
        // hundredths (empty: not spelt out).
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<QList<int>>("delaysCs");

        QTest::newRow("a reaction GIF: 50 frames of 80 ms")
            << repeated(50, {80}) << QList<int>() << QList<int>() << repeated(50, {8});
        QTest::newRow("13 ms frames: every other, 260 ms in all")
            << repeated(20, {13}) << QList<int>() << QList<int>{0, 2, 4, 5, 7, 9, 11, 12, 14, 15, 17}
            << QList<int>{3, 2, 2, 2, 3, 2, 2, 2, 2, 2, 4};
        QTest::newRow("12 ms frames") << repeated(30, {12}) << QList<int>() << QList<int>() << QList<int>();
        QTest::newRow("60 frames a second: every 20 or 30 ms")
            << repeated(20, {17, 17, 16}) << QList<int>() << QList<int>() << repeated(20, {2, 3});
        QTest::newRow("15 ms frames") << QList<int>{15, 15, 15, 15} << QList<int>() << QList<int>{0, 1}
                                      << QList<int>{2, 4};
        // The engine shows a delay below 11 ms for 100 ms.
        QTest::newRow("no delay and 10 ms: 100 ms each")
            << QList<int>{0, 10, 11} << QList<int>() << QList<int>{0, 1} << QList<int>{10, 11};
        QTest::newRow("frames left out: the one before shows for them")
            << QList<int>{80, 80, 80, 40} << QList<int>{1, 2} << QList<int>{0, 3} << QList<int>{24, 4};
        QTest::newRow("a last frame too short goes to the one before")
            << QList<int>{100, 13} << QList<int>() << QList<int>{0} << QList<int>{11};
        QTest::newRow("a frame longer than a delay holds: written again")
            << QList<int>{700000, 100} << QList<int>() << QList<int>{0, 0, 1} << QList<int>{65535, 4465, 10};
        QTest::newRow("one hundredth beyond: no part too short")
            << QList<int>{655360, 100} << QList<int>() << QList<int>{0, 0, 1} << QList<int>{65533, 3, 10};
        QTest::newRow("a minute a frame")
            << repeated(30, {60000}) << QList<int>() << QList<int>() << repeated(30, {6000});
    }

    void playsInTheOriginalsTime()
    {
        QFETCH(QList<int>, delaysMs);
        QFETCH(QList<int>, leftOut);
        QFETCH(QList<int>, frames);
        QFETCH(QList<int>, delaysCs);

        QList<Written> written;
        AnimationTimeline timeline([&](const QImage &frame, int delayCs) {
            written.append({int(frame.pixel(0, 0) & 0xffffff), delayCs});
            return true;
        });
        // Where each of the original's frames starts as the engine plays it.
        QList<qint64> startsMs;
        qint64 originalMs = 0;
        for (int i = 0; i < delaysMs.size(); ++i) {
            startsMs.append(originalMs);
            originalMs += AnimationTimeline::shownMs(delaysMs.at(i));
            QVERIFY(timeline.add(leftOut.contains(i) ? QImage() : numbered(i), delaysMs.at(i)));
        }
        QVERIFY(timeline.finish());
        QCOMPARE(timeline.originalMs(), originalMs);

        QList<int> writtenFrames;
        QList<int> writtenCs;
        qint64 atCs = 0;
        int last = -1;
        for (const Written &part : written) {
            QVERIFY2(part.delayCs >= AnimationTimeline::ShortestDelayCs &&
                         part.delayCs <= AnimationTimeline::LongestDelayCs,
                     qPrintable(QString::number(part.delayCs)));
            QVERIFY(part.frame >= last);
            if (part.frame != last) {
                QVERIFY(!leftOut.contains(part.frame));
                // Where the original shows it, to the nearest hundredth.
                QVERIFY2(qAbs(atCs * 10 - startsMs.at(part.frame)) <= 5,
                         qPrintable(QStringLiteral("frame %1 at %2 cs, the original's at %3 ms")
                                        .arg(part.frame)
                                        .arg(atCs)
                                        .arg(startsMs.at(part.frame))));
            }
            last = part.frame;
            atCs += part.delayCs;
            writtenFrames.append(part.frame);
            writtenCs.append(part.delayCs);
        }
        QCOMPARE(atCs * 10, (originalMs + 5) / 10 * 10);
        if (!frames.isEmpty()) {
            QCOMPARE(writtenFrames, frames);
        }
        if (!delaysCs.isEmpty()) {
            QCOMPARE(writtenCs, delaysCs);
        }
    }

    // A writer that fails ends the timeline.
    void aFailedWriteEndsIt()
    {
        int calls = 0;
        AnimationTimeline timeline([&](const QImage &, int) { return ++calls < 2; });
        for (int i = 0; i < 5; ++i) {
            timeline.add(numbered(i), 100);
        }
        QVERIFY(!timeline.add(numbered(5), 100));
        QVERIFY(!timeline.finish());
        QCOMPARE(calls, 2);
    }
};

QTEST_APPLESS_MAIN(tst_AnimationTimeline)
#include "tst_animationtimeline.moc"
