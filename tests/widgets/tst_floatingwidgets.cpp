/*
 * Shows the floating widgets and checks where they appear, what they paint and when they go away.
 * The placement tests put a frameless window at fixed screen coordinates, so the expected
 * positions are plain arithmetic on its rectangle. Mouse moves and deactivations are hand-made
 * events sent straight to the widget, which has handled them when the send returns. Widgets that
 * destroy themselves are held in a QPointer, which turns null once they are gone. Popups and
 * bubbles are never handed the MainWindow they depend on, so a test has to create it first.
 */
#include "app/mainwindow.h"
#include "widgets/backgrounddialog.h"
#include "widgets/basedragframe.h"
#include "widgets/basepopupview.h"
#include "widgets/commonbubbletips.h"
#include "widgets/commonhintbar.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// A frameless top-level window at a known screen place, with one control at
// its origin.
struct Host
{
    // Without a window frame the requested rectangle is also the client area, so the control's
    // corner lands on the rectangle's corner: for (100, 100, 300, 200) that is screen point (100,
    // 100). The window owns the control and deletes it.
    Host(const QRect &geometry)
    {
        window.setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
        window.setGeometry(geometry);
        control = new QWidget(&window);
        control->setGeometry(0, 0, 30, 30);
        // The control exists by now and so becomes visible with its window; a child added after
        // the show would stay hidden until shown itself.
        window.show();
    }
    QWidget window;
    QWidget *control;
};

// The screen position is derived from the local one at the moment of sending. A drag to a fixed
// screen point therefore builds its own QMouseEvent instead.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButtons buttons)
{
    // Qt reports a move with no causing button; a button held meanwhile shows in buttons.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Whether the widget painted something opaque at its centre.
bool paintsItsBackground(QWidget *widget)
{
    // The grab keeps transparency, so a centre that nothing painted has alpha 0. Partly
    // transparent paint counts as painted.
    const QImage image = widget->grab().toImage();
    return qAlpha(image.pixel(image.width() / 2, image.height() / 2)) > 0;
}

} // namespace

class TestFloatingWidgets : public QObject
{
    Q_OBJECT

private slots:
    // The control covers (100, 100) to (130, 130) and the popup is 170 x 40. Below, it is centred:
    // x = 100 + (30 - 170) / 2 = 30, y = 130. Above, y = 100 - 40 - 5 = 55. To the left, x = 100 -
    // 170 - 5 = -75 and y = 100 + (30 - 40) / 2 + 2 = 97. To the right, x = 130 - 4 = 126 and y =
    // 95 + 28 = 123. The offsets are added last, and a negative x is kept.
    void popupPlacement_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("below") << 0 << 0 << 0 << QPoint(30, 130);
        QTest::newRow("above, 5 px gap") << 3 << 0 << -5 << QPoint(30, 55);
        QTest::newRow("left") << 1 << -5 << 2 << QPoint(-75, 97);
        QTest::newRow("right") << 2 << -4 << 28 << QPoint(126, 123);
    }

    void popupPlacement()
    {
        QFETCH(int, direction);
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(QPoint, at);
        Host host(QRect(100, 100, 300, 200));
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        // Guards the table's numbers: if the window had been placed elsewhere, the test stops here
        // and not at a puzzling popup position.
        QCOMPARE(host.control->mapToGlobal(QPoint(0, 0)), QPoint(100, 100));
        QPointer<BasePopupView> popup = new BasePopupView(&host.window);
        popup->setupPopup();
        QCOMPARE(popup->size(), QSize(170, 40));
        QCOMPARE(popup->objectName(), QStringLiteral("basepopupview"));
        popup->showPopUp(host.control, direction, dx, dy);
        QCOMPARE(popup->pos(), at);
        if (direction == 3) {
            // The same gap seen from the popup's bottom edge: 55 + 40 = 95, which is 5 px over the
            // control.
            QCOMPARE(popup->pos().y() + popup->height(), 100 - 5);
        }
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QVERIFY(paintsItsBackground(popup));
        popup->close();
    }

    // The sharing state belongs to the main window, yet it decides whether a deactivated popup
    // stays. The same event is sent in both states, so the state alone makes the difference.
    void popupClosesOnDeactivationUnlessTheScreenIsShared()
    {
        MainWindow mainWindow;
        Host host(QRect(100, 100, 300, 200));
        QPointer<BasePopupView> popup = new BasePopupView(&host.window);
        popup->setupPopup();
        popup->showPopUp(nullptr, 0, 0, 0); // no control: only logged
        QVERIFY(!popup->isVisible());
        popup->showPopUp(host.control, 0, 0, 0);
        QSignalSpy closed(popup.data(), &BasePopupView::signal_popClose);

        mainWindow.shareScreen();
        // Sent, not posted: the event stays on the stack and can be used again below.
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(popup, &deactivate);
        QVERIFY(popup->isVisible());
        QCOMPARE(closed.count(), 0);

        mainWindow.unshareScreen();
        QApplication::sendEvent(popup, &deactivate);
        QCOMPARE(closed.count(), 2); // before closing, and on the hide
        // The deletion may wait for the event loop, so the pointer is polled.
        QTRY_VERIFY(popup.isNull());
    }

    // The anchor covers x 200 to 500 and y 200 to 400. The frame is wider than that but lower, so
    // one drag tests both the case where it can't fit and the case where it can.
    void dragFrameStaysInsideItsAnchor()
    {
        Host anchor(QRect(200, 200, 300, 200));
        QVERIFY(QTest::qWaitForWindowExposed(&anchor.window));
        QPointer<BaseDragFrame> frame = new BaseDragFrame;
        frame->setFrameWidth(400); // wider than the anchor
        frame->setFrameHeight(150);
        frame->setAnchorWidget(&anchor.window);
        frame->initFrame();
        QCOMPARE(frame->contentFrame()->objectName(), QStringLiteral("contentWindow"));
        // The content leaves a border of 1 px on each side: 400 - 2 and 150 - 2.
        QCOMPARE(frame->contentFrame()->size(), QSize(398, 148));
        QVERIFY(!frame->closeButtonFrame());
        frame->setCloseButtonVisible(true); // no button: nothing happens
        // The result tells whether the frame was already visible: false here, true for the second
        // call below.
        QVERIFY(!frame->showCentered());
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        // Centring gives (150, 225); a frame too wide for its anchor sticks out equally on both
        // sides.
        QCOMPARE(frame->pos(), QPoint(200 + (300 - 400) / 2, 200 + (200 - 150) / 2));
        QCOMPARE(frame->dragStrip()->geometry(), QRect(0, 0, 400, 35));
        QVERIFY(paintsItsBackground(frame));

        // Moves without a press do nothing.
        const QPoint start = frame->pos();
        sendMouse(frame->dragStrip(), QEvent::MouseMove, QPoint(50, 50), Qt::NoButton);
        QCOMPARE(frame->pos(), start);

        // The strip starts at the frame's origin, so the frame is now held 10 px right of and
        // below its corner.
        sendMouse(frame->dragStrip(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
        // The local position is left empty, as the frame follows the screen position. Minus the
        // grip, (260, 240) asks for (250, 230). That would put the right edge at 650, so x becomes
        // 500 - 400 = 100, while y = 230 fits.
        QMouseEvent drag(QEvent::MouseMove, QPoint(), QPoint(260, 240), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame->dragStrip(), &drag);
        // The right rule wins: the left edge lies left of the anchor.
        QCOMPARE(frame->pos(), QPoint(200 + 300 - 400, 230));
        // Asks for y = 890; the bottom limit brings it back to 400 - 150 = 250.
        QMouseEvent low(QEvent::MouseMove, QPoint(), QPoint(260, 900), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame->dragStrip(), &low);
        QCOMPARE(frame->pos(), QPoint(100, 200 + 200 - 150));
        sendMouse(frame->dragStrip(), QEvent::MouseButtonRelease, QPoint(10, 10), Qt::NoButton);

        // Shown already: stays where it is.
        QVERIFY(frame->showCentered());
        QCOMPARE(frame->pos(), QPoint(100, 250));
        frame->closeFrame();
        QTRY_VERIFY(frame.isNull());
    }

    void closableDragFrameHasItsButton()
    {
        BaseDragFrame frame;
        // The button depends on this being set before initFrame(); the previous test leaves it out
        // and gets none.
        frame.setClosable(true);
        frame.initFrame();
        // This frame lives on the stack, so closing must not delete it.
        frame.setAttribute(Qt::WA_DeleteOnClose, false);
        QVERIFY(frame.closeButtonFrame());
        QCOMPARE(frame.closeButtonFrame()->size(), QSize(15, 15));
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // The button keeps 18 px from the top and right edges: in a frame 300 px wide its x is
        // 267.
        QCOMPARE(frame.closeButtonFrame()->pos(), QPoint(300 - 15 - 18, 18));
        frame.setCloseButtonVisible(false);
        QVERIFY(!frame.closeButtonFrame()->isVisible());
    }

    // The flags choose on which side of the point the bubble lies, and with it the background
    // image.
    void bubbleGeometry_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("leftOfPoint");
        QTest::addColumn<QString>("background");
        QTest::newRow("flags 6") << 6 << true << ":/bkg/images/bg_network_pop_right.9.png";
        QTest::newRow("flags 3000") << 3000 << false << ":/bkg/images/bg_network_pop_left.9.png";
    }

    void bubbleGeometry()
    {
        QFETCH(int, flags);
        QFETCH(bool, leftOfPoint);
        QFETCH(QString, background);
        MainWindow mainWindow;
        mainWindow.setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
        mainWindow.setGeometry(50, 40, 1000, 700);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

        const QString text = QStringLiteral("Network is poor");
        // The long lifetime keeps the bubble from expiring during the checks.
        CommonBubbleTips::showTip(text, QPoint(500, 300), flags, 60000);
        const QList<CommonBubbleTips *> bubbles = mainWindow.findChildren<CommonBubbleTips *>();
        QCOMPARE(bubbles.size(), 1);
        QPointer<CommonBubbleTips> bubble = bubbles.first();
        // The width is measured with the label's own font, so the expected geometry holds whatever
        // font the machine has.
        const int w = bubble->findChild<QLabel *>(QStringLiteral("LabelBubble"))->fontMetrics().horizontalAdvance(text);
        QVERIFY(w > 0);
        const QPoint topLeft(leftOfPoint ? 500 - w : 500, 300);
        // The bubble is a child, so its geometry is relative to the main window at (50, 40). With
        // a text 100 px wide, flags 6 give the screen point (400, 300) and thus (350, 260) in the
        // window.
        QCOMPARE(bubble->geometry(), QRect(mainWindow.mapFromGlobal(topLeft), QSize(w, 51)));
        QCOMPARE(bubble->backgroundImage(), background);
        QVERIFY(bubble->isVisible());
        QTest::mouseClick(bubble, Qt::LeftButton);
        QVERIFY(!bubble->isVisible());
        QVERIFY(!bubble.isNull()); // gone only when its time is up
    }

    // The main window is never shown here; the bubble is created and expires all the same.
    void bubbleIsDestroyedWhenItsTimeIsUp()
    {
        MainWindow mainWindow;
        CommonBubbleTips::showTip(QStringLiteral("tip"), QPoint(10, 10), 6, 50);
        QPointer<CommonBubbleTips> bubble = mainWindow.findChild<CommonBubbleTips *>();
        QVERIFY(bubble);
        QTRY_VERIFY(bubble.isNull());
    }

    void hintBarHidesTwoSecondsAfterItsFirstShow()
    {
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        auto *bar = new CommonHintBar(&parent);
        bar->setText(QStringLiteral("Recording"));
        // The bar takes its parent's full width, so the parent is sized first.
        QCOMPARE(bar->size(), QSize(600, 28));
        QCOMPARE(bar->textLabel()->objectName(), QStringLiteral("asklabel"));
        QCOMPARE(bar->closeButton()->width(), 28);

        // Shown again one second later: the first timer still decides. The test's own precise timers
        // order the steps against the bar's coarse one (2 s, within 5%), which Qt fires in order of
        // expiry however late a loaded machine runs them: the second show comes before the bar's
        // expiry, and the check after it, so a timer restarted by the second show (1.9 s at the
        // earliest) would still be pending at the check.
        QTimer oneSecondLater;
        oneSecondLater.setSingleShot(true);
        oneSecondLater.setTimerType(Qt::PreciseTimer);
        QTimer check;
        check.setSingleShot(true);
        check.setTimerType(Qt::PreciseTimer);
        QSignalSpy checked(&check, &QTimer::timeout);
        bool visibleAtSecondShow = false;
        connect(&oneSecondLater, &QTimer::timeout, bar, [&] {
            // Only noted here: a failed QVERIFY would leave just the lambda, not the test.
            visibleAtSecondShow = bar->isVisible();
            // Due 2.85 s after the first show: past the first timer's latest expiry at 2.1 s, and
            // before 2.9 s, the earliest a restarted one could end.
            check.start(1850);
            // Showing a visible widget does nothing, so it has to be hidden first.
            bar->hide();
            bar->show();
        });
        bar->show();
        oneSecondLater.start(1000);
        QVERIFY(checked.wait(30000));
        QVERIFY(visibleAtSecondShow);
        QVERIFY(!bar->isVisible());

        // A new show starts a new time; the close button ends it early.
        bar->show();
        QVERIFY(bar->isVisible());
        bar->closeButton()->click();
        QVERIFY(!bar->isVisible());
    }

    void backgroundDialogPaintsItsBackground()
    {
        BackgroundDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("BackgroundDialog"));
        QCOMPARE(dialog.size(), QSize(560, 292));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The dialog is frameless, so its own painting has to supply the background.
        QVERIFY(paintsItsBackground(&dialog));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFloatingWidgets)
#include "tst_floatingwidgets.moc"
