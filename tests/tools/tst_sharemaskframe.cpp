// The 4:3 share-area mask: the fit of the shape, a new selection that
// follows the pointer, edge resizes that stop at the minimum and at the
// mask's edges, and what sending and cancelling report.
#include "mainwindowstub.h"
#include "tools/screenshare/sharemaskframe.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Exercises the mask in two ways: its static fitting function is called directly with corner
// points, and a shown mask is driven by simulated mouse events and button clicks. Each test gets a
// fresh mask, built and exposed before it and destroyed after it. Tests put a selection in place
// by a drag or by setting the corners, then read the corners back or count the signals. Expected
// values are outer corners, so the border has to come off both sides before the 4:3 ratio holds.
const QSize MaskSize(800, 600);
// Taken off twice per axis: outer corners 212 apart leave 200 inside.
constexpr int B = ShareMaskFrame::BorderWidth;

// Opens setSelection to the tests, so that a case can begin from exact corners instead of from a
// drag.
class TestMask : public ShareMaskFrame
{
public:
    TestMask() { setWindowFlags(Qt::Window | Qt::FramelessWindowHint); }
    using ShareMaskFrame::setSelection;
};

} // namespace

class TestShareMaskFrame : public QObject
{
    Q_OBJECT

    // The tip is a modal dialog, which asks the main window first.
    MainWindowStub m_window;
    // Rebuilt for each test, so no selection or cancelled state carries over.
    std::unique_ptr<TestMask> m_mask;

    // Null until the mask has a native window, so use it after init() has seen the mask exposed.
    QWindow *window() const { return m_mask->windowHandle(); }
    // Built from two corners, so right() and bottom() give the end point itself, while width() and
    // height() would be one larger than the distance between the corners.
    QRect selection() const { return QRect(m_mask->selectionStart(), m_mask->selectionEnd()); }

    // Sends the events to the window, not to a chosen widget, so the points are mask coordinates.
    // The stop halfway gives the mask a move before the final one.
    void drag(const QPoint &from, const QPoint &to)
    {
        QTest::mouseMove(window(), from);
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(window(), from + (to - from) / 2);
        QTest::mouseMove(window(), to);
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, to);
    }

private slots:
    void initTestCase() { UiResourceManager::instance()->loadUiTables(QStringLiteral("en")); }

    // Qt Test runs this before each test function and each data row; a failed check here skips
    // that test.
    void init()
    {
        m_mask = std::make_unique<TestMask>();
        m_mask->setGeometry(QRect(QPoint(0, 0), MaskSize));
        m_mask->startSelecting();
        QVERIFY(QTest::qWaitForWindowExposed(m_mask.get()));
    }

    void cleanup() { m_mask.reset(); }

    void fitsToFourByThree_data()
    {
        QTest::addColumn<QPoint>("p1");
        QTest::addColumn<QPoint>("p2");
        QTest::addColumn<bool>("widthDriven");
        QTest::addColumn<QPoint>("fitted");
        QTest::addColumn<bool>("pulled");
        // Outer corners; the inner area lies 6 pixels inside them.
        QTest::newRow("inner width 203 gives 200 x 150") << QPoint(100, 100) << QPoint(100 + 2 * B + 203, 400) << true
                                                         << QPoint(100 + 2 * B + 200, 100 + 2 * B + 150) << false;
        // Driven by the height: 31 rounds down to 30, a multiple of 3, and 30 / 3 * 4 gives the
        // width 40. The 400 pixels dragged across do not count.
        QTest::newRow("inner height 31 gives 40 x 30") << QPoint(100, 100) << QPoint(500, 100 + 2 * B + 31) << false
                                                       << QPoint(100 + 2 * B + 40, 100 + 2 * B + 30) << false;
        // The corner at 900 comes back to 800, which leaves 200 - 12 = 188 inside; 188 / 4 * 3
        // gives 141.
        QTest::newRow("pulled back from the right edge, by the width")
            << QPoint(600, 100) << QPoint(900, 300) << true << QPoint(800, 100 + 2 * B + 141) << true;
        // An inner width of 288 would need a height of 216 and end at 728, below the mask. Held to
        // 600, the inner height is 88, rounded down to 87, and the width becomes 116.
        QTest::newRow("pulled back from the bottom edge, by the height")
            << QPoint(100, 500) << QPoint(400, 590) << true << QPoint(100 + 2 * B + 116, 500 + 2 * B + 87) << true;
        // The fitted corner stays on the dragged side of the fixed one: 188 x 141 inside puts it
        // at (200, 147).
        QTest::newRow("towards the top left")
            << QPoint(400, 300) << QPoint(200, 250) << true << QPoint(400 - 2 * B - 188, 300 - 2 * B - 141) << false;
    }

    void fitsToFourByThree()
    {
        QFETCH(QPoint, p1);
        QFETCH(QPoint, p2);
        QFETCH(bool, widthDriven);
        QFETCH(QPoint, fitted);
        QFETCH(bool, pulled);
        const QPoint start = p1;
        QCOMPARE(ShareMaskFrame::fitToShape(p1, p2, widthDriven, MaskSize.width(), MaskSize.height()), pulled);
        QCOMPARE(p1, start);
        QCOMPARE(p2, fitted);
        // The second corner may lie left of or above the first, hence the absolute distance.
        const int innerWidth = qAbs(p2.x() - p1.x()) - 2 * B;
        const int innerHeight = qAbs(p2.y() - p1.y()) - 2 * B;
        // Multiplied crosswise, so that no integer division can hide a ratio that is slightly off.
        QCOMPARE(innerWidth * 3, innerHeight * 4);
    }

    void aNewSelectionFollowsThePointer()
    {
        // Exactly two borders wide, so the inner width is 0 and the selection reads as empty.
        drag(QPoint(100, 100), QPoint(100 + 2 * B, 300));
        QCOMPARE(selection(), QRect(QPoint(0, 0), QPoint(0, 0)));
        // The width decides: 203 - 12 = 191 inside, rounded down to 188, which gives a height of
        // 141. The pointer's y of 400 has no effect.
        drag(QPoint(100, 100), QPoint(303, 400));
        QCOMPARE(selection(), QRect(QPoint(100, 100), QPoint(100 + 2 * B + 188, 100 + 2 * B + 141)));
    }

    void edgeResizesStopAtTheMinimum_data()
    {
        QTest::addColumn<QRect>("start");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("expected");
        // Outer corners; (100, 100) to (312, 262) holds 200 x 150 inside.
        const QRect start(QPoint(100, 100), QPoint(312, 262));
        // The smallest inner area expected is 44 x 33, which is 4:3 itself. The edge opposite the
        // dragged one must not move; the side that follows shrinks towards the top left corner.
        const int minWidth = 44 + 2 * B;
        const int minHeight = 33 + 2 * B;
        QTest::newRow("left edge") << start << QPoint(101, 180) << QPoint(700, 180)
                                   << QRect(QPoint(312 - minWidth, 100), QPoint(312, 100 + minHeight));
        QTest::newRow("right edge") << start << QPoint(311, 180) << QPoint(20, 180)
                                    << QRect(QPoint(100, 100), QPoint(100 + minWidth, 100 + minHeight));
        QTest::newRow("top edge") << start << QPoint(200, 101) << QPoint(200, 580)
                                  << QRect(QPoint(100, 262 - minHeight), QPoint(100 + minWidth, 262));
        QTest::newRow("bottom edge") << start << QPoint(200, 261) << QPoint(200, 20)
                                     << QRect(QPoint(100, 100), QPoint(100 + minWidth, 100 + minHeight));
        // With the bottom at 599 the inner height is 487, rounded down to 486, and the width
        // follows as 486 / 3 * 4 = 648.
        QTest::newRow("bottom edge grown") << start << QPoint(200, 261) << QPoint(200, 599)
                                           << QRect(QPoint(100, 100), QPoint(100 + 2 * B + 648, 100 + 2 * B + 486));
        // The width that follows the height would leave the mask: pulled
        // back to its right edge and fitted by the width.
        QTest::newRow("bottom edge against the right edge")
            << QRect(QPoint(500, 100), QPoint(712, 262)) << QPoint(600, 261) << QPoint(600, 599)
            << QRect(QPoint(500, 100), QPoint(800, 100 + 2 * B + 216));
    }

    void edgeResizesStopAtTheMinimum()
    {
        QFETCH(QRect, start);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, expected);
        m_mask->setSelection(start.topLeft(), start.bottomRight());
        drag(from, to);
        QCOMPARE(selection(), expected);
        const QRect inner = selection().adjusted(B, B, -B, -B);
        QCOMPARE((inner.right() - inner.left()) * 3, (inner.bottom() - inner.top()) * 4);
        QVERIFY(inner.bottom() - inner.top() >= ShareMaskFrame::MinimumInnerHeight);
    }

    void sendingReportsTheInnerArea()
    {
        // The signal carries the inner corners: 6 is added to the top left and taken from the
        // bottom right.
        QSignalSpy shared(m_mask.get(), &ShareMaskFrame::selectedShare);
        m_mask->setSelection(QPoint(100, 100), QPoint(312, 262));
        m_mask->sendButton()->click();
        QCOMPARE(shared.count(), 1);
        QCOMPARE(shared.at(0).at(0).toPoint(), QPoint(106, 106));
        QCOMPARE(shared.at(0).at(1).toPoint(), QPoint(306, 256));
    }

    void aLowAreaShowsTheTip()
    {
        QSignalSpy shared(m_mask.get(), &ShareMaskFrame::selectedShare);
        // Inner area of 41 x 31, set directly, since a dragged one would be fitted first.
        m_mask->setSelection(QPoint(100, 100), QPoint(100 + 2 * B + 41, 100 + 2 * B + 31));
        QStringList tips;
        QTimer answer;
        // The click on the send button does not return while the modal tip is open, so the timer
        // has to answer from inside the dialog's event loop. It must be started before the click.
        connect(&answer, &QTimer::timeout, this, [&tips] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<ConfirmDialog *>(widget);
                if (dialog && dialog->isVisible()) {
                    tips << dialog->findChild<QLabel *>(QStringLiteral("text"))->text();
                    dialog->clickOk();
                }
            }
        });
        answer.start(20);
        m_mask->sendButton()->click();
        answer.stop();
        // One entry exactly: the tip appeared, and appeared once.
        QCOMPARE(tips, QStringList{UiResourceManager::instance()->getString(QStringLiteral("shareareatoosmall"))});
        QCOMPARE(shared.count(), 0);
    }

    void cancelling()
    {
        QSignalSpy cancelled(m_mask.get(), &ShareMaskFrame::selectedCanceled);
        m_mask->setSelection(QPoint(100, 100), QPoint(312, 262));
        m_mask->cancelButton()->click();
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(m_mask->isCancelled());
        // A right click resets the mask and cancels too.
        QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, QPoint(400, 400));
        // The spy is not cleared in between, so 2 means one more signal for the right click.
        QCOMPARE(cancelled.count(), 2);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestShareMaskFrame)
#include "tst_sharemaskframe.moc"
