// The floating video window's shape rules: full screen inside the board's
// container, the hit test of its border and the sizing that keeps 16:9.
#include "documents/media/videoplayerview.h"

#include <QApplication>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

using Hit = VideoPlayerView::HitArea;
// Test columns are stored by meta type, so the enum has to be declared as one before
// addColumn<Hit> and QFETCH(Hit, ...) are used. The macro must stand at global scope; the alias
// Hit is the same type and needs no declaration of its own.
Q_DECLARE_METATYPE(VideoPlayerView::HitArea)

class TestVideoPlayerGeometry : public QObject
{
    Q_OBJECT

private slots:
    // The largest 16:9 rectangle that fits is centred along the spare direction. For 1920 x 1200
    // the width is the limit: 1920 * 9 / 16 = 1080, leaving (1200 - 1080) / 2 = 60 above. For 2000
    // x 900 the height is: 900 * 16 / 9 = 1600, leaving 200 on the left.
    void fullScreenFillsTheContainerIn16By9_data()
    {
        QTest::addColumn<QSize>("container");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << QRect(0, 0, 1920, 1080);
        QTest::newRow("1920 x 1200: centred 60 px down") << QSize(1920, 1200) << QRect(0, 60, 1920, 1080);
        QTest::newRow("1280 x 1080: centred 180 px down") << QSize(1280, 1080) << QRect(0, 180, 1280, 720);
        QTest::newRow("wider than 16:9: centred across") << QSize(2000, 900) << QRect(200, 0, 1600, 900);
    }
    void fullScreenFillsTheContainerIn16By9()
    {
        QFETCH(QSize, container);
        QFETCH(QRect, expected);
        QCOMPARE(VideoPlayerView::fullScreenGeometry(container), expected);
    }

    // The points belong to the 640 x 360 window that the test passes in. (3, 3) and (637, 357) are
    // 3 px from two borders at once, so they fix which one wins in a corner: left over top, bottom
    // over right.
    void theBorderResizesAndTheRestDrags_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("onChild");
        QTest::addColumn<Hit>("expected");
        QTest::newRow("3 px from left and top: left") << QPoint(3, 3) << false << VideoPlayerView::HitLeft;
        QTest::newRow("3 px from right and bottom: bottom") << QPoint(637, 357) << false << VideoPlayerView::HitBottom;
        QTest::newRow("top border") << QPoint(320, 2) << false << VideoPlayerView::HitTop;
        QTest::newRow("right border") << QPoint(638, 100) << false << VideoPlayerView::HitRight;
        QTest::newRow("free area drags") << QPoint(300, 200) << false << VideoPlayerView::HitCaption;
        QTest::newRow("5 px in is no border") << QPoint(5, 5) << false << VideoPlayerView::HitCaption;
        // The first row's point gives HitLeft, so this row shows that the child flag outranks the
        // border.
        QTest::newRow("a child keeps its own handling") << QPoint(3, 3) << true << VideoPlayerView::HitDefault;
    }
    void theBorderResizesAndTheRestDrags()
    {
        QFETCH(QPoint, pos);
        QFETCH(bool, onChild);
        QFETCH(Hit, expected);
        QCOMPARE(VideoPlayerView::hitTest(pos, QSize(640, 360), onChild), expected);
    }

    // The container is 1920 x 1080 at (0, 0), and the edge opposite the dragged one must not move.
    // Fractions are dropped: a height of 980 gives 980 * 16 / 9 = 1742.2, expected as 1742.
    void sizingKeepsTheShapeAndTheBounds_data()
    {
        QTest::addColumn<Hit>("edge");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QRect>("current");
        QTest::addColumn<QRect>("expected");
        const QRect window(100, 100, 640, 360);
        QTest::newRow("right edge to 300 px width: the minimum")
            << VideoPlayerView::HitRight << QPoint(400, 0) << window << QRect(100, 100, 368, 207);
        QTest::newRow("right edge wider")
            << VideoPlayerView::HitRight << QPoint(900, 0) << window << QRect(100, 100, 800, 450);
        QTest::newRow("bottom edge past the container stops there")
            << VideoPlayerView::HitBottom << QPoint(0, 2000) << window << QRect(100, 100, 1742, 980);
        // The height of 1080 - 100 = 980 would need a width of 1742, but only 1920 - 1000 = 920 is
        // left, so the height is worked out again from 920: 517.5, expected as 517.
        QTest::newRow("bottom edge: the width stops at the container, height follows")
            << VideoPlayerView::HitBottom << QPoint(0, 2000) << QRect(1000, 100, 640, 360)
            << QRect(1000, 100, 920, 517);
        // The window's right edge is at 740 and its bottom at 460, so the minimum size starts at
        // 740 - 368 = 372 and 460 - 207 = 253.
        QTest::newRow("left edge to the minimum keeps the bottom right")
            << VideoPlayerView::HitLeft << QPoint(700, 0) << window << QRect(372, 253, 368, 207);
        QTest::newRow("top edge above the container stops there")
            << VideoPlayerView::HitTop << QPoint(0, -50) << QRect(1000, 100, 640, 360) << QRect(823, 0, 817, 460);
        // A height of 460 needs a width of 817, which would put the left at 740 - 817 = -77. The
        // step is then refused as a whole, not trimmed to fit.
        QTest::newRow("top edge that would push the left out stays")
            << VideoPlayerView::HitTop << QPoint(0, -50) << window << window;
        // Here the width of 1440 needs a height of 810 above a bottom at 380, which would put the
        // top at -430.
        QTest::newRow("left edge that would lift the top out stays")
            << VideoPlayerView::HitLeft << QPoint(0, 0) << QRect(800, 20, 640, 360) << QRect(800, 20, 640, 360);
    }
    void sizingKeepsTheShapeAndTheBounds()
    {
        QFETCH(Hit, edge);
        QFETCH(QPoint, cursor);
        QFETCH(QRect, current);
        QFETCH(QRect, expected);
        QCOMPARE(VideoPlayerView::constrainSizing(edge, cursor, current, QRect(0, 0, 1920, 1080)), expected);
    }

    void fullScreenInTheContainerAndBack_data()
    {
        QTest::addColumn<QSize>("container");
        QTest::addColumn<QRect>("expected"); // in the container
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << QRect(0, 0, 1920, 1080);
        QTest::newRow("1920 x 1200") << QSize(1920, 1200) << QRect(0, 60, 1920, 1080);
        QTest::newRow("1280 x 1080") << QSize(1280, 1080) << QRect(0, 180, 1280, 720);
    }
    void fullScreenInTheContainerAndBack()
    {
        QFETCH(QSize, container);
        QFETCH(QRect, expected);
        QWidget board;
        // The board is off the origin so that container and global positions differ: in the 1920 x
        // 1200 row the expected (0, 60) becomes (30, 100) for the parentless view.
        board.setGeometry(QRect(QPoint(30, 40), container));
        VideoPlayerView view(nullptr, true);
        view.setupView();
        view.installContainerFilter(&board);
        view.setGeometry(100, 120, 640, 360);
        // Created after setGeometry, so that the count of 1 below covers the switch to full screen
        // alone.
        QSignalSpy geometry(&view, &AVPlayerBaseView::signal_geometryUpdated);

        view.setFullScreen(true);
        QVERIFY(view.isViewFullScreen());
        QCOMPARE(view.geometry(), expected.translated(board.mapToGlobal(QPoint(0, 0))));
        QCOMPARE(geometry.count(), 1);
        QCOMPARE(geometry.last().at(0).toBool(), true);

        // Escape leaves full screen for the exact place before.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&view, &escape);
        QVERIFY(!view.isViewFullScreen());
        QCOMPARE(view.geometry(), QRect(100, 120, 640, 360));
        QCOMPARE(geometry.last().at(0).toBool(), false);
    }

    void keysActOnlyInTheFloatingView_data()
    {
        QTest::addColumn<bool>("floating");
        // The modifiers travel as a plain int, which is a meta type already; the rows must cast,
        // because a value's type has to match its column exactly.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<int>("progressRequests");
        QTest::newRow("floating, Ctrl+Q") << true << int(Qt::ControlModifier) << true << 1;
        QTest::newRow("floating, Ctrl+Shift+Q") << true << int(Qt::ControlModifier | Qt::ShiftModifier) << true << 0;
        QTest::newRow("in the class's window") << false << int(Qt::ControlModifier) << false << 0;
    }
    void keysActOnlyInTheFloatingView()
    {
        QFETCH(bool, floating);
        QFETCH(int, modifiers);
        QFETCH(bool, leaves);
        QFETCH(int, progressRequests);
        QWidget board;
        board.setGeometry(0, 0, 1280, 720);
        VideoPlayerView view(nullptr, floating);
        view.setupView();
        view.installContainerFilter(&board);
        QSignalSpy progress(&view, &AVPlayerBaseView::signal_requestProgress);
        QKeyEvent q(QEvent::KeyPress, Qt::Key_Q, Qt::KeyboardModifiers(modifiers));
        QApplication::sendEvent(&view, &q);
        QCOMPARE(progress.count(), progressRequests);

        view.setFullScreen(true);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&view, &escape);
        // setFullScreen works in both kinds of view; what differs is whether Escape undoes it.
        QCOMPARE(view.isViewFullScreen(), !leaves);
    }
};

QTEST_MAIN(TestVideoPlayerGeometry)
#include "tst_videoplayergeometry.moc"
