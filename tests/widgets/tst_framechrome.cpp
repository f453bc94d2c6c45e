/*
 * Checks a frameless widget that resizes itself by its edges, and a layout switch that remembers
 * its mode for each lesson. The resize tests share one window of 300 x 200 at (200, 200), rebuilt
 * before each test, and drive it with mouse events in screen coordinates: a hover picks the edge,
 * a press holds it, moves resize and the release ends the drag. The layout tests open a client
 * context of their own, choose a user and a lesson in it, and then compare the view, its stored
 * value and the announced change.
 */
#include "clientcontextscope.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "preview/floatpreviewautoadjustmgr.h"
#include "widgets/adjustsizeableframelessbasewidget.h"
#include "preview/autolayoutview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Mouse events carry the screen position the widget works from.
void send(QWidget *widget, QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons)
{
    // The button that caused the event is empty for a move; those still held are in buttons.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, widget->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// With no button held, a move makes the widget work out the edge under the pointer and set the
// cursor.
void hover(QWidget *w, const QPoint &global)
{
    send(w, QEvent::MouseMove, global, Qt::NoButton);
}

// The hover comes first so that the edge is known when the button goes down. The button stays down
// at the end: a caller can send further moves and must finish with release().
void drag(QWidget *w, const QPoint &from, const QPoint &to)
{
    hover(w, from);
    send(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(w, QEvent::MouseMove, to, Qt::LeftButton);
}

// No button is left in buttons, as Qt reports the state after the release.
void release(QWidget *w, const QPoint &at)
{
    send(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

const char *const Lesson1 = R"({"id":"L1","category":"1vsN","status":1})";
const char *const Teacher = R"({"type":"teacher","id":"t1","name":"T","token":"tok"})";

} // namespace

class TestFrameChrome : public QObject
{
    Q_OBJECT

private:
    // init() makes a new one for each test and each data row, so no size, cursor or minimum
    // carries over.
    std::unique_ptr<AdjustSizeAbleFramelessBaseWidget> m_widget;
    // Stays null in the resize tests; the layout tests fill it and cleanup() ends it.
    std::unique_ptr<ClientContextScope> m_context;

private slots:
    void init()
    {
        m_widget = std::make_unique<AdjustSizeAbleFramelessBaseWidget>();
        m_widget->setGeometry(200, 200, 300, 200);
        m_widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
        // The window system may place the window a little later, and the tests' screen points are
        // right only once it is there.
        QTRY_COMPARE(m_widget->frameGeometry(), QRect(200, 200, 300, 200));
    }

    // Runs after a failed test too, so the next one starts without a leftover window or context.
    void cleanup()
    {
        m_widget.reset();
        m_context.reset();
    }

    // Edges are bits: 1 top, 2 bottom, 4 left, 8 right, and a corner is the sum of two, such as 1
    // + 8 = 9 for top-right. The window covers x 200 to 499 and y 200 to 399. On the left, x = 203
    // still counts as the edge and x = 204 no longer does.
    void edgesAndCursors_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("edges");
        QTest::addColumn<int>("cursor");
        QTest::newRow("top-left") << QPoint(201, 201) << 5 << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right") << QPoint(498, 202) << 9 << int(Qt::SizeBDiagCursor);
        QTest::newRow("top") << QPoint(350, 203) << 1 << int(Qt::SizeVerCursor);
        QTest::newRow("bottom-left") << QPoint(203, 398) << 6 << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-right") << QPoint(499, 399) << 10 << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom") << QPoint(350, 397) << 2 << int(Qt::SizeVerCursor);
        QTest::newRow("left") << QPoint(200, 300) << 4 << int(Qt::SizeHorCursor);
        QTest::newRow("right") << QPoint(497, 300) << 8 << int(Qt::SizeHorCursor);
        QTest::newRow("inside") << QPoint(204, 300) << 0 << int(Qt::ArrowCursor);
    }

    void edgesAndCursors()
    {
        QFETCH(QPoint, at);
        QFETCH(int, edges);
        QFETCH(int, cursor);
        hover(m_widget.get(), at);
        QCOMPARE(m_widget->edges(), edges);
        QCOMPARE(int(m_widget->cursor().shape()), cursor);
    }

    // A dragged edge goes to the pointer while the opposite one stays. Bottom-right to (549, 429)
    // gives 549 - 200 = 349 by 429 - 200 = 229. Top-left to (221, 241) leaves 500 - 221 = 279 by
    // 400 - 241 = 159. The top pulled to 395 would leave 5 px, so it stops at 390, where the
    // height is 10.
    void draggingAnEdgeResizes_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("result");
        QTest::addColumn<bool>("finished");
        QTest::newRow("bottom-right out") << QPoint(499, 399) << QPoint(549, 429) << QRect(200, 200, 349, 229) << true;
        QTest::newRow("top-left in") << QPoint(201, 201) << QPoint(221, 241) << QRect(221, 241, 279, 159) << true;
        QTest::newRow("top past the minimum")
            << QPoint(300, 201) << QPoint(300, 395) << QRect(200, 390, 300, 10) << true;
        QTest::newRow("inner area") << QPoint(300, 300) << QPoint(350, 350) << QRect(200, 200, 300, 200) << false;
    }

    void draggingAnEdgeResizes()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, result);
        QFETCH(bool, finished);
        QSignalSpy done(m_widget.get(), &AdjustSizeAbleFramelessBaseWidget::signal_resize_finished);
        drag(m_widget.get(), from, to);
        // Compared before the release: the widget resizes during the move, and the release only
        // announces the end.
        QCOMPARE(m_widget->geometry(), result);
        release(m_widget.get(), to);
        QCOMPARE(done.count(), finished ? 1 : 0);
    }

    // The bottom edge at y = 400 has to stay put. Pulling the top down to 250 would leave 150 px,
    // under the minimum of 200, so nothing moves; without the limit on the position the window
    // would slide down instead.
    void atMinimumHeightTheTopOnlyGrows()
    {
        m_widget->setMinimumHeight(200);
        drag(m_widget.get(), QPoint(300, 201), QPoint(300, 250));
        QCOMPARE(m_widget->geometry(), QRect(200, 200, 300, 200));
        // The same drag goes on, with no new press: the refused move has not ended it. The height
        // is now 400 - 150 = 250.
        send(m_widget.get(), QEvent::MouseMove, QPoint(300, 150), Qt::LeftButton);
        QCOMPARE(m_widget->geometry(), QRect(200, 150, 300, 250));
        release(m_widget.get(), QPoint(300, 150));
    }

    void aResizeOffEveryScreenIsRefused()
    {
        // The union of the screens gives a point beyond the rightmost one, whatever monitors the
        // machine has.
        QRect screens;
        for (const QScreen *screen : QGuiApplication::screens()) {
            screens |= screen->geometry();
        }
        QSignalSpy done(m_widget.get(), &AdjustSizeAbleFramelessBaseWidget::signal_resize_finished);
        drag(m_widget.get(), QPoint(499, 300), QPoint(520, 300));
        // 520 - 200 = 320, an accepted step that the refused move below must leave intact.
        QCOMPARE(m_widget->width(), 320);
        send(m_widget.get(), QEvent::MouseMove, QPoint(screens.right() + 50, 300), Qt::LeftButton);
        QCOMPARE(m_widget->geometry(), QRect(200, 200, 320, 200));
        release(m_widget.get(), QPoint(screens.right() + 50, 300));
        QCOMPARE(done.count(), 0); // the last move resized nothing
    }

    void aFullScreenWidgetHasNoEdges()
    {
        m_widget->showFullScreen();
        QTRY_VERIFY(m_widget->isFullScreen());
        // A cursor the edge code doesn't use in these tests: if it survives the hover, the widget
        // left the cursor alone.
        m_widget->setCursor(Qt::PointingHandCursor);
        // One pixel in from the corner, which would count as top-left in a normal window.
        hover(m_widget.get(), m_widget->frameGeometry().topLeft() + QPoint(1, 1));
        QCOMPARE(m_widget->edges(), 0);
        QCOMPARE(m_widget->cursor().shape(), Qt::PointingHandCursor);
    }

    void layoutModeIsKeptPerLesson()
    {
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QString::fromLatin1(Teacher));
        context->setCurrentClass(QString::fromLatin1(Lesson1));
        QVERIFY(context->currentClass());
        // The key is the lesson's id followed by a fixed suffix. The value is stored before the
        // view exists, so the view can have it only by loading.
        context->setLocalData(QStringLiteral("L1autoAjust"), QStringLiteral("LayoutFree"));
        QSignalSpy changed(NotificationCenter::instance(), &NotificationCenter::signal_AutoAdjustLayoutStatuChange);

        auto *view = new AutoLayoutView;
        view->initUi();
        view->loadSavedMode();
        QVERIFY(!view->isAutoAdjust());
        // The selected button is known by its background colour, the other one by a transparent
        // background.
        QVERIFY(view->freeButton()->styleSheet().contains(QStringLiteral("background:#5fa2ee")));
        QVERIFY(view->autoButton()->styleSheet().contains(QStringLiteral("background:transparent")));

        view->autoButton()->click();
        QVERIFY(view->isAutoAdjust());
        // The click also reaches the shared manager, not just the view's own state.
        QVERIFY(FloatPreviewAutoAdjustMgr::instance()->isAutoAdjustOn());
        QCOMPARE(context->localData(QStringLiteral("L1autoAjust")), QStringLiteral("LayoutAdjust"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        // The selected button again: stored again, no change announced.
        context->setLocalData(QStringLiteral("L1autoAjust"), QString());
        view->autoButton()->click();
        QCOMPARE(context->localData(QStringLiteral("L1autoAjust")), QStringLiteral("LayoutAdjust"));
        QCOMPARE(changed.count(), 1);

        // Another lesson has its own, absent, mode: free.
        context->setCurrentClass(QStringLiteral(R"({"id":"L2","category":"1vsN","status":1})"));
        // The mode is loaded again after each change of lesson, because the key follows the
        // current class.
        view->loadSavedMode();
        QVERIFY(!view->isAutoAdjust());
        // Back to the first lesson: automatic, as stored.
        context->setCurrentClass(QString::fromLatin1(Lesson1));
        view->loadSavedMode();
        QVERIFY(view->isAutoAdjust());
        // Deleted here, while the context is still open; cleanup() closes it afterwards.
        delete view;
    }

    // The category alone decides: the user and the lesson's status are the same in each row.
    void layoutToggleShowsOnlyInGroupClasses_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("shown");
        QTest::newRow("one-to-one") << "1vs1" << false;
        QTest::newRow("one-to-many") << "1vsN" << true;
        QTest::newRow("small class") << "smallClass" << true;
        QTest::newRow("large class") << "largeClass" << false;
    }

    void layoutToggleShowsOnlyInGroupClasses()
    {
        QFETCH(QString, category);
        QFETCH(bool, shown);
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        ClientContext::instance()->setCurrentUser(QString::fromLatin1(Teacher));
        ClientContext::instance()->setCurrentClass(
            QStringLiteral(R"({"id":"L3","category":"%1","status":1})").arg(category));
        QVERIFY(ClientContext::instance()->currentClass());
        AutoLayoutView view;
        view.initUi();
        // The view lives on the stack, so closing it must not delete it.
        view.setAttribute(Qt::WA_DeleteOnClose, false);
        // Whether to show is decided inside this call, so a view that stays hidden is a valid
        // result and not an error.
        view.showView();
        QCOMPARE(view.isVisible(), shown);
        // Without a class the key is empty and the mode free.
        ClientContext::instance()->clearCurrentClass();
        // The key is worked out from the current class on each call, so it turns empty as soon as
        // the class is cleared, even with a view still open.
        QCOMPARE(AutoLayoutView::storageKey(), QString());
        view.loadSavedMode();
        QVERIFY(!view.isAutoAdjust());
    }
};

// Supplies main() and the QApplication, then runs the private slots; those ending in _data only
// fill the tables of their tests.
QTEST_MAIN(TestFrameChrome)
#include "tst_framechrome.moc"
