/*
 * Drives draggable, clickable and header-bar widgets with synthesised mouse events and checks what
 * they move, emit and display. Events go straight to a widget through send(), so local and global
 * positions are chosen independently and no window is shown. The expected drag results can be read
 * off the numbers: the global position minus the point where the widget was grabbed. The tests
 * share no widgets; what they have in common is the English UI tables, which initTestCase() loads
 * before the first widget is built.
 */
#include "widgets/clickablewidgets.h"
#include "widgets/dragheaderbar.h"
#include "widgets/tabbtnmemberlistview.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Delivery is synchronous: sendEvent() returns after the handler has run, so a caller can check
// the result on its next line.
void send(QWidget *widget, QEvent::Type type, Qt::MouseButton button, const QPoint &local, const QPoint &global)
{
    // buttons() is the state after the event, so a release reports nothing held, while a press or
    // a move carries the button passed in.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    // No button causes a move, so button() is NoButton there; a handler has to look at buttons()
    // to see a drag.
    QMouseEvent event(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A window with the minimize() and exitApp() slots the main window has.
class TargetWindow : public QWidget
{
    Q_OBJECT

public:
    int minimized = 0;
    int exited = 0;

public slots:
    void minimize() { ++minimized; }
    void exitApp() { ++exited; }
};

} // namespace

class TestHeaderBars : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UiResourceManager::instance()->loadUiTables(QStringLiteral("en")); }

    void dragHeaderBarMovesItsTarget()
    {
        TargetWindow target;
        target.move(50, 50);
        DragHeaderBar bar(&target);
        QCOMPARE(bar.height(), 60);
        // The target is handed to the constructor but does not become the parent, so this bar
        // belongs to the test's scope alone.
        QVERIFY(!bar.parent());

        // A right-button press and moves without a press move nothing.
        send(&bar, QEvent::MouseButtonPress, Qt::RightButton, QPoint(5, 5), QPoint(55, 55));
        send(&bar, QEvent::MouseMove, Qt::RightButton, QPoint(5, 5), QPoint(300, 300));
        QCOMPARE(target.pos(), QPoint(50, 50));
        send(&bar, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(5, 5), QPoint(300, 300));

        // The grab point is (5, 5) inside the bar. The move to global (105, 85) then puts the
        // target at (105 - 5, 85 - 5) = (100, 80).
        send(&bar, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(5, 5), QPoint(55, 55));
        send(&bar, QEvent::MouseMove, Qt::LeftButton, QPoint(5, 5), QPoint(105, 85));
        QCOMPARE(target.pos(), QPoint(100, 80));
        send(&bar, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(5, 5), QPoint(105, 85));
        // The release ended the drag, so this move must leave the target where it was dropped.
        send(&bar, QEvent::MouseMove, Qt::NoButton, QPoint(5, 5), QPoint(400, 400));
        QCOMPARE(target.pos(), QPoint(100, 80));

        // The object names are part of what is checked: findChild() returns null for a renamed
        // button and the lines below dereference it.
        auto *minimize = bar.findChild<QToolButton *>(QStringLiteral("minimizeButton-black"));
        auto *close = bar.findChild<QToolButton *>(QStringLiteral("closeButton-black"));
        QCOMPARE(minimize->toolTip(), QStringLiteral("Minimize"));
        QCOMPARE(close->toolTip(), QStringLiteral("Close"));
        QCOMPARE(close->focusPolicy(), Qt::NoFocus);
        minimize->click();
        close->click();
        QCOMPARE(target.minimized, 1);
        QCOMPARE(target.exited, 1);
    }

    void signInBarReportsMoves()
    {
        QWidget owner;
        dragHeadbarSignIn bar(&owner);
        QCOMPARE(bar.height(), 40);
        QSignalSpy moves(&bar, &dragHeadbarSignIn::signal_move);
        QSignalSpy closes(&bar, &dragHeadbarSignIn::signal_close);
        send(&bar, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10), QPoint(110, 110));
        send(&bar, QEvent::MouseMove, Qt::LeftButton, QPoint(10, 10), QPoint(130, 150));
        QCOMPARE(moves.count(), 1);
        // The signal carries the new position rather than a distance: (130 - 10, 150 - 10) = (120,
        // 140).
        QCOMPARE(moves.first().first().toPoint(), QPoint(120, 140));
        bar.findChild<QToolButton *>(QStringLiteral("closeButton-black"))->click();
        QCOMPARE(closes.count(), 1);

        DragOnlineTest testBar(&owner);
        QCOMPARE(testBar.height(), 30);
    }

    void dragBaseLabelFinishesOnlyAfterAMove()
    {
        QWidget parent;
        DragBaseLabel label(&parent);
        // The label is placed off the origin so that its own position shows up in the expected
        // move values.
        label.move(10, 20);
        QSignalSpy starts(&label, &DragBaseLabel::signal_move_start);
        QSignalSpy moves(&label, &DragBaseLabel::signal_move);
        QSignalSpy finished(&label, &DragBaseLabel::signal_move_finished);
        send(&label, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(3, 4), QPoint(100, 100));
        send(&label, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(3, 4), QPoint(100, 100));
        QCOMPARE(starts.count(), 1);
        // A press and release with no move between them announces a start but no finish.
        QCOMPARE(finished.count(), 0);
        send(&label, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(3, 4), QPoint(100, 100));
        send(&label, QEvent::MouseMove, Qt::LeftButton, QPoint(3, 4), QPoint(200, 150));
        send(&label, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(3, 4), QPoint(200, 150));
        QCOMPARE(moves.count(), 1);
        // Global position, less the grab point, less the label's own position: 187 across and,
        // below, 126 down.
        QCOMPARE(moves.first().at(0).toInt(), 200 - 3 - 10);
        QCOMPARE(moves.first().at(1).toInt(), 150 - 4 - 20);
        QCOMPARE(finished.count(), 1);
    }

    void clickables()
    {
        ClickableQLabel label;
        QSignalSpy clicked(&label, &ClickableQLabel::clicked);
        send(&label, QEvent::MouseButtonPress, Qt::RightButton, QPoint(1, 1), QPoint(1, 1));
        QCOMPARE(clicked.count(), 0);
        send(&label, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(1, 1), QPoint(1, 1));
        // No release was sent, so the press alone makes the click.
        QCOMPARE(clicked.count(), 1);

        DoubleClickableFrame frame;
        QSignalSpy doubled(&frame, &DoubleClickableFrame::signal_doubleClicked);
        send(&frame, QEvent::MouseButtonDblClick, Qt::RightButton, QPoint(1, 1), QPoint(1, 1));
        send(&frame, QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(1, 1), QPoint(1, 1));
        QCOMPARE(doubled.count(), 1);
    }

    void memberTab()
    {
        TabBtnMemberListView tab;
        auto *button = tab.findChild<QPushButton *>(QStringLiteral("lg_cls_exp_frm_member_tab"));
        auto *dot = tab.findChild<QLabel *>(QStringLiteral("tab_memberlist_red_dot"));
        QCOMPARE(button->text(), QStringLiteral("Members (0)"));
        QCOMPARE(button->styleSheet(), QStringLiteral("QPushButton {color:black};"));
        // isHidden() tests an explicit hide; isVisible() would be false for the dot anyway,
        // because the tab itself is never shown.
        QVERIFY(dot->isHidden());
        tab.setSelected(true);
        QVERIFY(tab.isSelected());
        QCOMPARE(button->styleSheet(), QStringLiteral("QPushButton {color:rgb(95,162,238)};"));
        QSignalSpy clicked(&tab, &TabBtnMemberListView::sigMemberlistTabClicked);
        button->click();
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toBool(), true);
    }
};

QTEST_MAIN(TestHeaderBars)
#include "tst_headerbars.moc"
