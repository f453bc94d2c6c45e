// The sizes the content layout policies give the core video and the slide.
#include "classboard/classboardcontentlayoutpolicy.h"

#include <QtTest>

// Checks the pure size arithmetic of the layout policies through static calls, so no board or
// window is built. Qt Test runs each `_data` slot first, then calls the slot of the same name once
// per row, with QFETCH reading that row's values by column name. The small group check has no
// table and compares directly.
class TestClassBoardLayout : public QObject
{
    Q_OBJECT

private slots:
    void fixedAspect_data()
    {
        // Row values are streamed in column order and must match the column types, so a new or
        // moved column means changing every row.
        QTest::addColumn<QSize>("content");
        QTest::addColumn<int>("unitWidth");
        QTest::addColumn<int>("unitHeight");
        QTest::addColumn<int>("margin");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("4:3 fits the height") << QSize(1920, 1080) << 4 << 3 << 0 << QSize(1440, 1080);
        QTest::newRow("4:3 capped at 1600 x 1200") << QSize(2560, 1440) << 4 << 3 << 0 << QSize(1600, 1200);
        QTest::newRow("4:3 narrow frame") << QSize(1000, 900) << 4 << 3 << 0 << QSize(1000, 750);
        // The height gives a unit of 903 / 3 = 301; evened to 300 it yields 4 * 300 by 3 * 300.
        QTest::newRow("4:3 odd unit made even") << QSize(1600, 903) << 4 << 3 << 0 << QSize(1200, 900);
        // The margin comes off the width only: (1366 - 100) / 16 gives 79, evened to 78, hence
        // 1248 x 702.
        QTest::newRow("16:9 teacher keeps 100 px") << QSize(1366, 768) << 16 << 9 << 100 << QSize(1248, 702);
        QTest::newRow("no height lays out nothing") << QSize(1366, 0) << 4 << 3 << 0 << QSize(0, 0);
        QTest::newRow("negative height lays out nothing") << QSize(1366, -30) << 4 << 3 << 0 << QSize(0, 0);
    }

    void fixedAspect()
    {
        QFETCH(QSize, content);
        QFETCH(int, unitWidth);
        QFETCH(int, unitHeight);
        QFETCH(int, margin);
        QFETCH(QSize, expected);
        QCOMPARE(FixedApsect4x3ClassBoardContentLayoutPolicy::fixedAspectSize(content, unitWidth, unitHeight, margin),
                 expected);
    }

    void workspace_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("media");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("the same size") << QSize(1200, 700) << QSize(1200, 700) << QSize(1200, 700);
        QTest::newRow("1 px narrower snaps to the width") << QSize(1200, 700) << QSize(1199, 700) << QSize(1200, 700);
        QTest::newRow("narrower media") << QSize(1200, 700) << QSize(800, 700) << QSize(800, 700);
        // Too wide by 1600 / 1200, so the height shrinks by the same ratio: 700 * 3 / 4 = 525.
        QTest::newRow("wider media") << QSize(1200, 700) << QSize(1600, 700) << QSize(1200, 525);
        QTest::newRow("workspace (0, 0) keeps the area") << QSize(1200, 700) << QSize(0, 0) << QSize(1200, 700);
        QTest::newRow("workspace (10, 0) keeps the area") << QSize(1200, 700) << QSize(10, 0) << QSize(1200, 700);
        QTest::newRow("negative workspace keeps the area") << QSize(1200, 700) << QSize(-5, 300) << QSize(1200, 700);
        QTest::newRow("an area of height 0 stays") << QSize(1200, 0) << QSize(800, 600) << QSize(1200, 0);
    }

    void workspace()
    {
        QFETCH(QSize, area);
        QFETCH(QSize, media);
        QFETCH(QSize, expected);
        QCOMPARE(ClassBoardContentLayoutPolicy::fitWorkingspace(area, media), expected);
    }

    void smallGroupFitsSixteenByNine()
    {
        QCOMPARE(FixedApsectSmallGroupClassBoardContentLayoutPolicy::fit16x9(1600, 1000), QSize(1600, 900));
        // Full width would need a height of 900, so the height decides: 855 * 16 / 9 = 1520.
        QCOMPARE(FixedApsectSmallGroupClassBoardContentLayoutPolicy::fit16x9(1600, 855), QSize(1520, 855));
        QCOMPARE(FixedApsectSmallGroupClassBoardContentLayoutPolicy::fit16x9(0, 855), QSize(0, 0));
    }
};

QTEST_MAIN(TestClassBoardLayout)
#include "tst_classboardlayout.moc"
