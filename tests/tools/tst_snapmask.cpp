// The snapshot mask under the real pointer (xdotool on Xvfb), on a mask
// smaller than the screen so that the pointer can leave it: the thresholds of
// a new selection, edge resizing against the minimum size and the mask's
// edges with the pointer put back, a corner dragged past its anchor, the
// pointer hint, and what the actions announce and report.
#include "reportserverfixture.h"

#include "model/notificationcenter.h"
#include "tools/snapshot/snapmaskframe.h"
#include "preview/snappopupview.h"
#include "widgets/uiresourcemanager.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Every pointer coordinate in the tests is relative to this rectangle's top left. The screen has
// to be larger on the sides where drags leave the mask: they aim at global (150, 325), (1100, 325)
// and (400, 850).
const QRect MaskGeometry(200, 150, 800, 600);
// Marks a row that does not check where the pointer ends. It is compared before the conversion to
// screen coordinates.
const QPoint NoPointer(-1, -1);

class TestMask : public SnapMaskFrame
{
public:
    // A frameless top-level window puts the widget's own origin at the position given to
    // setGeometry(), which init() checks.
    TestMask() { setWindowFlags(Qt::Window | Qt::FramelessWindowHint); }
};

QImage grabOf(const QWidget *window)
{
    // Window 0 is the whole screen, so the picture holds what is really displayed, not a fresh
    // rendering of the widget. x() and y() are passed on as screen coordinates.
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, window->x(), window->y(), window->width(), window->height())
        .toImage();
}

// The first and last columns of the rectangle that hold ink (a pixel darker
// than the hint box's light background); -1 for none.
QPair<int, int> inkColumns(const QImage &image, const QRect &rect)
{
    // Both ends are inclusive: ink from column 12 to column 80 gives (12, 80), a width of 80 - 12
    // + 1 = 69. The rectangle must lie inside the image.
    QPair<int, int> columns(-1, -1);
    for (int x = rect.left(); x <= rect.right(); ++x) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) < 190) {
                // The first inked column is kept while the last one moves along. One dark pixel
                // settles a column, hence the break.
                columns.first = columns.first < 0 ? x : columns.first;
                columns.second = x;
                break;
            }
        }
    }
    return columns;
}

bool xdo(const QStringList &arguments)
{
    // Blocks until xdotool has exited. A program that cannot start or crashes gives a negative
    // code, so it counts as failure too.
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

class TestSnapMask : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReportServerFixture> m_fixture;
    std::unique_ptr<TestMask> m_mask;

    QPoint global(const QPoint &p) const { return MaskGeometry.topLeft() + p; }

    // Success means that xdotool has moved the pointer, not that the mask has handled the move;
    // settleAt() adds that wait.
    bool pointerTo(const QPoint &p)
    {
        const QPoint g = global(p);
        return xdo({QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y())});
    }

    // Moves the pointer to a point inside the mask with no button held and
    // waits until the hint box has followed: every earlier pointer event has
    // then been handled.
    void settleAt(const QPoint &p)
    {
        QVERIFY(pointerTo(p));
        QTRY_COMPARE(m_mask->cursorPopup()->pos(), p + QPoint(7, 7));
    }

    // Returns without waiting for the mask to handle the release, so callers settle the pointer or
    // poll before they read the selection. The stop halfway gives the mask a move between the two
    // ends: from (100, 100) to (300, 250) it is (200, 175).
    void drag(const QPoint &from, const QPoint &to)
    {
        settleAt(from);
        QVERIFY(xdo({QStringLiteral("mousedown"), QStringLiteral("1")}));
        QVERIFY(pointerTo(from + (to - from) / 2));
        QVERIFY(pointerTo(to));
        QVERIFY(xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is missing");
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void init()
    {
        m_mask = std::make_unique<TestMask>();
        m_mask->setGeometry(MaskGeometry);
        // Nothing else here shows the mask, so the waits below depend on this call. The position
        // is polled as well because the pointer is aimed by MaskGeometry, not by the window's
        // actual place.
        m_mask->startSelecting();
        QVERIFY(QTest::qWaitForWindowExposed(m_mask.get()));
        QTRY_COMPARE(m_mask->mapToGlobal(QPoint(0, 0)), MaskGeometry.topLeft());
    }

    void cleanup()
    {
        // A test that fails in the middle of a drag leaves the button held on the X server, where
        // it would outlive the mask and spoil the next test's first move.
        xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        m_mask.reset();
    }

    void cleanupTestCase() { m_fixture.reset(); }

    void dragsUnderTheRealPointer_data()
    {
        QTest::addColumn<bool>("withSelection");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<QPoint>("pointer");
        // The selection, when there is one: (100, 100) to (300, 250); the
        // mask is 800 x 600.
        const QRect none(QPoint(0, 0), QPoint(0, 0));
        // The two-corner constructor counts both corners, so this is 201 x 151 and the "none"
        // rectangle is 1 x 1, not empty.
        const QRect start(QPoint(100, 100), QPoint(300, 250));
        QTest::newRow("a click selects nothing") << false << QPoint(400, 300) << QPoint(404, 306) << none << NoPointer;
        // This row and the next go 100 along one axis and 12 along the other: a single short side
        // is enough to refuse the selection.
        QTest::newRow("12 across selects nothing") << false << QPoint(400, 300) << QPoint(412, 400) << none << NoPointer;
        QTest::newRow("12 down selects nothing") << false << QPoint(400, 300) << QPoint(500, 312) << none << NoPointer;
        QTest::newRow("12 keeps the selection") << true << QPoint(500, 400) << QPoint(600, 412) << start << NoPointer;
        QTest::newRow("a new selection") << false << QPoint(400, 300) << QPoint(550, 420)
                                         << QRect(QPoint(400, 300), QPoint(550, 420)) << NoPointer;
        // The same corners as the row above: the start is reported as the top left even when the
        // drag begins at the bottom right.
        QTest::newRow("a selection drawn backwards") << false << QPoint(550, 420) << QPoint(400, 300)
                                                     << QRect(QPoint(400, 300), QPoint(550, 420)) << NoPointer;
        // The edge at 100 is grabbed one pixel inside, at 101. It stops at 300 - 13 = 287, and the
        // pointer is put back to 288, which keeps that one pixel.
        QTest::newRow("left edge stops 13 short") << true << QPoint(101, 175) << QPoint(500, 175)
                                                  << QRect(QPoint(287, 100), QPoint(300, 250)) << QPoint(288, 175);
        QTest::newRow("left edge stops at the mask") << true << QPoint(101, 175) << QPoint(-50, 175)
                                                     << QRect(QPoint(0, 100), QPoint(300, 250)) << QPoint(1, 175);
        QTest::newRow("right edge stops 13 short") << true << QPoint(300, 175) << QPoint(50, 175)
                                                   << QRect(QPoint(100, 100), QPoint(113, 250)) << QPoint(113, 175);
        // The limit is the mask's width, 800, one past its last column, 799. The edge was grabbed
        // exactly at 300, so edge and pointer end on the same value.
        QTest::newRow("right edge stops at the mask") << true << QPoint(300, 175) << QPoint(900, 175)
                                                      << QRect(QPoint(100, 100), QPoint(800, 250)) << QPoint(800, 175);
        // The vertical case of the left edge: 250 - 13 = 237, with the pointer one pixel below it
        // as at the grab.
        QTest::newRow("top edge stops 13 short") << true << QPoint(200, 101) << QPoint(200, 500)
                                                 << QRect(QPoint(100, 237), QPoint(300, 250)) << QPoint(200, 238);
        QTest::newRow("bottom edge stops at the mask") << true << QPoint(200, 250) << QPoint(200, 700)
                                                       << QRect(QPoint(100, 100), QPoint(300, 600)) << QPoint(200, 600);
        // The opposite corner, (300, 250), stays fixed. Once the pointer has passed it on both
        // axes it becomes the top left and the dragged corner the bottom right.
        QTest::newRow("a corner past its anchor flips") << true << QPoint(100, 100) << QPoint(400, 400)
                                                        << QRect(QPoint(300, 250), QPoint(400, 400)) << NoPointer;
    }

    void dragsUnderTheRealPointer()
    {
        QFETCH(bool, withSelection);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, expected);
        QFETCH(QPoint, pointer);
        // The selection to resize is drawn with the pointer too. Settling outside it makes sure
        // that the release was handled before the corners are read.
        if (withSelection) {
            drag(QPoint(100, 100), QPoint(300, 250));
            settleAt(QPoint(700, 550));
            QCOMPARE(m_mask->selectionStart(), QPoint(100, 100));
            QCOMPARE(m_mask->selectionEnd(), QPoint(300, 250));
            QVERIFY(m_mask->buttonFrame()->isVisible());
        }
        drag(from, to);
        // Has to come before settleAt(), which moves the pointer away. It polls because the mask
        // puts the pointer back only once it handles the queued moves.
        if (pointer != NoPointer) {
            QTRY_COMPARE(QCursor::pos(), global(pointer));
        }
        // No row ends its drag at this point, so the hint has to travel here, and its arrival
        // shows that the drag is over.
        settleAt(QPoint(700, 550));
        QCOMPARE(QRect(m_mask->selectionStart(), m_mask->selectionEnd()), expected);
        // One condition serves all rows: "none" is 1 wide and expects hidden buttons, while the
        // narrowest resized selection, 287 to 300, is 14 wide and expects them shown.
        QCOMPARE(m_mask->buttonFrame()->isVisible(), expected.width() > 12);
    }

    // The hint box rides 7 right of and 7 below the pointer, at least as
    // large as the design's 121 x 73, and its two English lines show whole on
    // the screen: each line's ink is as wide as its text, not cut at the
    // box's narrower Chinese width.
    void theHintFollowsThePointer()
    {
        SnapPopupView *hint = m_mask->cursorPopup();
        QVERIFY2(hint->width() >= 121 && hint->height() >= 73,
                 qPrintable(QStringLiteral("%1 x %2").arg(hint->width()).arg(hint->height())));
        // Two positions, so that a hint which merely starts in the right place does not pass.
        for (const QPoint &p : {QPoint(50, 60), QPoint(420, 333)}) {
            QVERIFY(pointerTo(p));
            QTRY_COMPARE(hint->pos(), p + QPoint(7, 7));
            QVERIFY(hint->isVisible());
        }
        const QList<QLabel *> lines = hint->findChildren<QLabel *>();
        QCOMPARE(lines.size(), 2);
        for (QLabel *line : lines) {
            const QRect inBox(line->mapTo(hint, QPoint(0, 0)), line->size());
            const int textWidth = line->fontMetrics().boundingRect(line->text()).width();
            // The macro evaluates its expression again on each try, so every try takes a new grab
            // and "ink" keeps the last one for the check below. A line without ink gives -1 - (-1)
            // + 1 = 1, too narrow for the text, and the polling goes on.
            QPair<int, int> ink;
            // The box's picture settles after its first paint.
            QTRY_VERIFY_WITH_TIMEOUT((ink = inkColumns(grabOf(hint), inBox)).second - ink.first + 1 >= textWidth - 2,
                                     5000);
            // Ink must end clear of the right border: in a box 121 wide the last inked column may
            // be 110 at most.
            QVERIFY2(
                ink.second < hint->width() - 10,
                qPrintable(
                    QStringLiteral("\"%1\" reaches %2 of %3").arg(line->text()).arg(ink.second).arg(hint->width())));
        }
    }

    // An empty "reported" means that no click report may arrive.
    void actionsBringTheChatBackAndReport_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reported");
        QTest::newRow("send") << "send" << "send_pic";
        QTest::newRow("save") << "save" << "save_pic";
        QTest::newRow("cancel") << "cancel" << "";
        QTest::newRow("right click") << "right" << "";
    }

    void actionsBringTheChatBackAndReport()
    {
        QFETCH(QString, action);
        QFETCH(QString, reported);
        m_fixture->takeRequests();
        // Set directly, since this test is about the actions and not about drawing a selection.
        m_mask->setSelection(QPoint(10, 20), QPoint(110, 70));
        QSignalSpy sent(m_mask.get(), &SnapMaskFrame::selectedSnap);
        QSignalSpy saved(m_mask.get(), &SnapMaskFrame::savepicture);
        QSignalSpy chat(NotificationCenter::instance(), &NotificationCenter::signal_showSmallClassChatView);
        QElapsedTimer clock;
        clock.start();
        if (action == QLatin1String("send")) {
            m_mask->sendButton()->click();
        } else if (action == QLatin1String("save")) {
            m_mask->saveButton()->click();
        } else if (action == QLatin1String("cancel")) {
            m_mask->cancelButton()->click();
        } else {
            // The press alone has to cancel; no release is sent. The point lies inside the
            // selection.
            QTest::mousePress(m_mask.get(), Qt::RightButton, Qt::NoModifier, QPoint(40, 40));
        }
        // The announcement must not come from within the click itself; the next lines wait for it
        // and check that at least 45 ms went by.
        QCOMPARE(chat.count(), 0);
        QVERIFY(chat.wait(20000));
        QVERIFY2(clock.elapsed() >= 45, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(chat.count(), 1);
        QCOMPARE(chat.first().first().toBool(), true);
        // value(0) gives an empty list when the signal was not emitted, and that reads as the
        // point (0, 0), just what a cancel expects. The count below is what proves that a signal
        // came.
        const QList<QVariant> corners = action == QLatin1String("save") ? saved.value(0) : sent.value(0);
        QCOMPARE(sent.count() + saved.count(), 1);
        const bool kept = action == QLatin1String("send") || action == QLatin1String("save");
        QCOMPARE(corners.value(0).toPoint(), kept ? QPoint(10, 20) : QPoint(0, 0));
        QCOMPARE(corners.value(1).toPoint(), kept ? QPoint(110, 70) : QPoint(0, 0));

        // Other requests may reach the report server as well, so only those of the snapshot
        // buttons are counted.
        QList<HttpFakeRequest> reports;
        for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
            if (queryValue(request, QStringLiteral("extra")) == QLatin1String("snapshot_frame_btn_click")) {
                reports.append(request);
            }
        }
        QCOMPARE(reports.size(), reported.isEmpty() ? 0 : 1);
        if (!reported.isEmpty()) {
            QCOMPARE(queryValue(reports.first(), QStringLiteral("code")), QStringLiteral("51"));
            QCOMPARE(queryValue(reports.first(), QStringLiteral("module")), QStringLiteral("common"));
            QCOMPARE(queryValue(reports.first(), QStringLiteral("subopt")), QStringLiteral("printscreen"));
            QCOMPARE(queryValue(reports.first(), QStringLiteral("btn_name")), reported);
        }
    }
};

// The test class is declared in this source file, so the moc output has to be included after it.
QTEST_MAIN(TestSnapMask)
#include "tst_snapmask.moc"
