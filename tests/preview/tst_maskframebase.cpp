// The region selection mask under the real pointer (xdotool on Xvfb): the
// hover hit tests, moving a selection against the screen's edge, a selection
// too small to move, the size frame and a right-click cancel.
#include "preview/maskframebase.h"
#include "preview/snappopupview.h"
#include "widgets/uiresourcemanager.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

namespace {

// A mask with one action button, laid over the whole screen.
class TestMask : public MaskFrameBase
{
public:
    // A virtual call made while the base class is being constructed would not reach this override,
    // so the button frame is set up from this constructor.
    TestMask()
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setupButtons();
    }

    void setupButtons() override
    {
        // Makes a repeated call harmless: the first button frame is kept and no second one is laid
        // over it.
        if (buttonFrame()) {
            return;
        }
        auto *frame = new QFrame(this);
        // The layout installs itself on the frame it is given, which is why frame->layout() below
        // is not null.
        new QHBoxLayout(frame);
        setButtonFrame(frame, 72, 36);
        frame->layout()->addWidget(createToolButton(QStringLiteral("okButton"), QStringLiteral("ok")));
    }
    // Counts resets, so that a test can tell one cancel from several.
    void onReset() override { ++canceled; }

    using MaskFrameBase::dragSelection;
    using MaskFrameBase::placeButtons;
    using MaskFrameBase::setState;
    using MaskFrameBase::updateMask;
    int canceled = 0;
};

// Blocks until xdotool has exited, without running this process's event loop. The mask therefore
// handles the resulting mouse events only in a later wait, such as QTRY_COMPARE. A program that
// cannot start or crashes gives a negative code and so false.
bool xdo(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool pointerTo(int x, int y)
{
    return xdo({QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
}

// The action is an xdotool command such as mousedown, mouseup or click. Button 1 is the left one
// and 3 the right one.
bool button(const char *action, int number = 1)
{
    return xdo({QString::fromLatin1(action), QString::number(number)});
}

} // namespace

// Selections are set by direct calls and the pointer by the X server, so results of pointer moves
// have to be waited for. In the states checked here, 2 is a move, 3 an edge and 4 a corner; 0 is
// expected over the buttons and 1 where no hit changes it.
class TestMaskFrameBase : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestMask> m_mask;

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is missing");
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    // Runs before every data row too, so no row inherits the state, edge or cursor of the one
    // before.
    void init()
    {
        m_mask = std::make_unique<TestMask>();
        m_mask->setGeometry(QGuiApplication::primaryScreen()->geometry());
        m_mask->startSelecting();
        QVERIFY(QTest::qWaitForWindowExposed(m_mask.get()));
        // With the mask's origin at the screen's origin, widget and global coordinates are equal.
        // The tests rely on this when they use the same numbers for selections and for the
        // pointer.
        QTRY_COMPARE(m_mask->mapToGlobal(QPoint(0, 0)), QPoint(0, 0));
    }

    void cleanup()
    {
        // A check that fails between press and release leaves the button held in the X server,
        // which outlives the mask. Releasing it here keeps the next test from starting in the
        // middle of a drag.
        button("mouseup");
        m_mask.reset();
    }

    // Edges are numbered left 0, top 1, right 2, bottom 3. Rows with another state also expect 0,
    // so the edge says something only together with state 3. The right edge is probed 6 pixels
    // outside the selection and still counts.
    void hoverHitTests_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("cursor");
        // Selection (100, 100) to (300, 250); buttons at (228, 64) 72 x 36.
        QTest::newRow("left edge") << QPoint(100, 175) << 3 << 0 << int(Qt::SizeHorCursor);
        QTest::newRow("left edge, outside by 1") << QPoint(99, 175) << 3 << 0 << int(Qt::SizeHorCursor);
        QTest::newRow("right edge") << QPoint(306, 175) << 3 << 2 << int(Qt::SizeHorCursor);
        QTest::newRow("top edge") << QPoint(200, 100) << 3 << 1 << int(Qt::SizeVerCursor);
        QTest::newRow("bottom edge") << QPoint(200, 251) << 3 << 3 << int(Qt::SizeVerCursor);
        QTest::newRow("inside moves") << QPoint(200, 175) << 2 << 0 << int(Qt::SizeAllCursor);
        QTest::newRow("over the buttons") << QPoint(240, 80) << 0 << 0 << int(Qt::ArrowCursor);
        // Corners belong to no edge: the state stays what it was.
        QTest::newRow("top-left corner") << QPoint(100, 100) << 1 << 0 << int(Qt::CrossCursor);
        QTest::newRow("far outside") << QPoint(600, 600) << 1 << 0 << int(Qt::CrossCursor);
    }

    void hoverHitTests()
    {
        QFETCH(QPoint, pointer);
        QFETCH(int, state);
        QFETCH(int, edge);
        QFETCH(int, cursor);
        // The corners are passed in reverse on purpose. The buttons must still end at the right
        // edge and sit on top of the selection: 300 - 72 = 228 and 100 - 36 = 64.
        m_mask->setSelection(QPoint(300, 250), QPoint(100, 100));
        m_mask->updateMask();
        m_mask->placeButtons();
        QCOMPARE(m_mask->buttonFrame()->geometry(), QRect(228, 64, 72, 36));
        QVERIFY(pointerTo(pointer.x(), pointer.y()));
        QTRY_COMPARE(m_mask->mapFromGlobal(QCursor::pos()), pointer);
        QTRY_COMPARE(m_mask->state(), state);
        QCOMPARE(m_mask->edgeIndex(), edge);
        QCOMPARE(int(m_mask->cursor().shape()), cursor);
    }

    // Corners are numbered down the left side, then down the right: 0 and 1, then 2 and 3. The
    // points lie 1 pixel outside or 6 pixels to either side of the corner's lines, so the
    // tolerance is tried in both directions.
    void cornerHitTests_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("corner");
        QTest::addColumn<int>("cursor");
        QTest::newRow("top-left") << QPoint(99, 99) << 0 << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right") << QPoint(301, 106) << 2 << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-left") << QPoint(106, 251) << 1 << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-right") << QPoint(294, 244) << 3 << int(Qt::SizeFDiagCursor);
        QTest::newRow("none") << QPoint(200, 175) << -1 << 0;
    }

    void cornerHitTests()
    {
        QFETCH(QPoint, point);
        QFETCH(int, corner);
        QFETCH(int, cursor);
        m_mask->setSelection(QPoint(100, 100), QPoint(300, 250));
        // Called directly, since hovering over a corner leaves the state alone. A hit also sets
        // the state, the corner index and the cursor, which are compared below.
        QCOMPARE(m_mask->hitTestCorners(point), corner >= 0);
        if (corner >= 0) {
            QCOMPARE(m_mask->state(), 4);
            QCOMPARE(m_mask->cornerIndex(), corner);
            QCOMPARE(int(m_mask->cursor().shape()), cursor);
        }
    }

    void moveStopsAtTheLeftEdge()
    {
        m_mask->setSelection(QPoint(50, 100), QPoint(250, 250));
        m_mask->updateMask();
        QVERIFY(pointerTo(150, 175));
        QTRY_COMPARE(m_mask->state(), 2);
        QVERIFY(button("mousedown"));
        // The pointer goes 130 pixels left, which would put the selection's left side at -80. It
        // stops at 0 after 50 pixels, so the right side goes from 250 to 200 and the pointer
        // belongs at 150 - 50 = 100.
        QVERIFY(pointerTo(20, 175));
        QTRY_COMPARE(m_mask->selectionStart(), QPoint(0, 100));
        QCOMPARE(m_mask->selectionEnd(), QPoint(200, 250));
        // The pointer is put back where the selection stopped following it.
        QTRY_COMPARE(QCursor::pos(), QPoint(100, 175));
        QVERIFY(button("mouseup"));
        QTRY_VERIFY(m_mask->buttonFrame()->isVisible());
        // The dark left part is gone, the top one reaches the selection.
        QCOMPARE(m_mask->findChild<QFrame *>(QStringLiteral("leftmaskframe"))->width(), 0);
        QCOMPARE(m_mask->findChild<QFrame *>(QStringLiteral("captureareaframe"))->geometry(), QRect(0, 100, 200, 150));
    }

    void pointerPastTheScreenEdgeIsPutBack()
    {
        QVERIFY(pointerTo(300, 300));
        QTRY_COMPARE(m_mask->mapFromGlobal(QCursor::pos()), QPoint(300, 300));
        QVERIFY(pointerTo(0, 300));
        QTRY_COMPARE(QCursor::pos(), QPoint(0, 300));
        QVERIFY(m_mask->isVisible());
    }

    // The selection is 11 pixels wide and 40 high. Hovering inside it gives no move state, and a
    // press, drag and release must leave both corners as they were.
    void tooSmallToMoveOrButton()
    {
        m_mask->setSelection(QPoint(100, 100), QPoint(111, 140));
        m_mask->updateMask();
        QVERIFY(!m_mask->isSelectionValid());
        QVERIFY(pointerTo(105, 120));
        QTRY_COMPARE(m_mask->mapFromGlobal(QCursor::pos()), QPoint(105, 120));
        QTRY_COMPARE(m_mask->state(), 1);
        QVERIFY(button("mousedown"));
        QVERIFY(pointerTo(160, 170));
        QVERIFY(button("mouseup"));
        // Events come in order: once the hint follows a later move, the release was handled.
        QVERIFY(pointerTo(400, 400));
        QTRY_COMPARE(m_mask->cursorPopup()->pos(), QPoint(407, 407));
        QCOMPARE(m_mask->selectionStart(), QPoint(100, 100));
        QCOMPARE(m_mask->selectionEnd(), QPoint(111, 140));
        QVERIFY(!m_mask->buttonFrame()->isVisible());
        // Forces the move state that hovering refused, to show that dragSelection checks the size
        // itself.
        m_mask->setState(2);
        QVERIFY(!m_mask->dragSelection());
    }

    // Press and release at one point outside the selection: without a drag the old selection stays
    // and only the buttons appear.
    void aClickOnlyPlacesTheButtons()
    {
        m_mask->setSelection(QPoint(100, 100), QPoint(300, 250));
        m_mask->updateMask();
        QVERIFY(pointerTo(600, 600));
        QTRY_COMPARE(m_mask->mapFromGlobal(QCursor::pos()), QPoint(600, 600));
        QVERIFY(button("click"));
        QTRY_VERIFY(m_mask->buttonFrame()->isVisible());
        QCOMPARE(m_mask->selectionStart(), QPoint(100, 100));
        QCOMPARE(m_mask->selectionEnd(), QPoint(300, 250));
    }

    // A width of 20 hides the frame and 21 shows it. It normally sits 27 pixels above the
    // selection (100 - 27 = 73). With the top at 0 it goes below, and when the bottom is taken
    // too, 9 pixels inside the corner.
    void sizeFrame_data()
    {
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("text");
        const int h = QGuiApplication::primaryScreen()->geometry().height();
        QTest::newRow("20 x 100") << QRect(QPoint(100, 100), QPoint(120, 200)) << false << QPoint() << QString();
        QTest::newRow("21 x 100") << QRect(QPoint(100, 100), QPoint(121, 200)) << true << QPoint(100, 73) << "21X100";
        QTest::newRow("at the top: below")
            << QRect(QPoint(100, 0), QPoint(300, 100)) << true << QPoint(100, 100) << "200X100";
        QTest::newRow("at the top, full height: inside")
            << QRect(QPoint(100, 0), QPoint(300, h)) << true << QPoint(109, 9) << QStringLiteral("200X%1").arg(h);
    }

    void sizeFrame()
    {
        QFETCH(QRect, selection);
        QFETCH(bool, shown);
        QFETCH(QPoint, at);
        QFETCH(QString, text);
        // QRect built from two points counts both as inside, so right() and bottom() return the
        // given corner, while width() would be one more than the size text expected here.
        m_mask->setSelection(selection.topLeft(), QPoint(selection.right(), selection.bottom()));
        m_mask->updateMask();
        QCOMPARE(m_mask->sizeFrame()->isVisible(), shown);
        if (shown) {
            QCOMPARE(m_mask->sizeFrame()->pos(), at);
            QCOMPARE(m_mask->sizeText(), text);
        }
    }

    void rightClickCancels()
    {
        m_mask->setSelection(QPoint(100, 100), QPoint(300, 250));
        QVERIFY(pointerTo(400, 400));
        QTRY_COMPARE(m_mask->mapFromGlobal(QCursor::pos()), QPoint(400, 400));
        QVERIFY(button("click", 3));
        // The click is handled in the event loop, so the count and the cleared selection are read
        // only once the mask has gone.
        QTRY_VERIFY(!m_mask->isVisible());
        QCOMPARE(m_mask->canceled, 1);
        QCOMPARE(m_mask->selectionEnd(), QPoint(0, 0));
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
QTEST_MAIN(TestMaskFrameBase)
#include "tst_maskframebase.moc"
