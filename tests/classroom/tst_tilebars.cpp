// The bars over the tiles of the Qy and Cobalt looks on a real screen: the
// hover control frame following the real pointer from tile to tile and onto
// itself, where it sits per class mode, its drag threshold and its bar's
// width; the Qy status strip's reward badge, the assistant's buttons and a
// partial small class's own-tile volume; the Cobalt overlay's icon row and
// weak-network strip; and the Qy page bar waiting for the document recovery.
#include "mainwindowfixture.h"
#include "recordingstreamcontext.h"
#include "reportserverfixture.h"

#include "documents/bars/qypagecontrolbar.h"
#include "im/defaultimsession.h"
#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "preview/classreward.h"
#include "preview/cobaltpreviewstatusbar.h"
#include "preview/controlbarvariants.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/qypreviewcontrolbar.h"
#include "preview/qypreviewcontrolframe.h"
#include "preview/qypreviewstatusbar.h"
#include "preview/videoholder.h"
#include "store/serializationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QtTest>

#include <memory>

namespace {

// The id doubles as the display name, so a test names a member once. clientType matters to the
// assistant test alone, which passes "android" for a mobile student; elsewhere the "windows"
// default stands.
QString userJson(const QString &id, const QString &role, const QString &clientType = QStringLiteral("windows"))
{
    QJsonObject user{{"id", id}, {"name", id}, {"type", role}, {"token", "tok"}, {"clientType", clientType}};
    return QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
}

// Runs the xdotool program with the given arguments. It returns false when the program does not
// start within 5 seconds, crashes or exits with a code other than 0, so callers wrap it in
// QVERIFY.
bool xdotool(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForStarted(5000)) {
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // Polling with qWait keeps this process's event loop turning while the tool runs, so the
    // windows under test can receive their enter and leave events. A blocking wait would hold
    // those events back until the tool had ended.
    while (tool.state() != QProcess::NotRunning && waited.elapsed() < 10000) {
        QTest::qWait(5);
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Takes global screen coordinates and moves the real pointer. The enter and leave events then come
// from the window system in their natural order, which the hover test depends on.
bool pointerTo(const QPoint &global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

// A tile window with its holder, its small bar and its status bar, as a
// layout makes them.
struct Tile
{
    // The mask goes straight to the holder. Most tests keep the default 3; the weak-network test
    // passes 2 for its row without video.
    Tile(User *member, const QRect &geometry, unsigned mask = 3)
        : holder(member, VideoHolder::PlayerSource, &source, &frame, mask, true)
    {
        frame.setGeometry(geometry);
        auto *render = new QWidget(&frame);
        frame.setRenderWidget(render);
        // The control frame is not handed this small bar by the tests, yet attaching to the holder
        // has to reach it: they compare small->attachedBar() with the control frame's own bar, and
        // expect null after a detach.
        small = new SimplePreviewControlBar(&frame, &holder);
        small->setupUi();
        small->setObjectName(QStringLiteral("simplePreviewControlBar"));
    }

    // The source and the frame are declared before the holder because the holder's constructor
    // takes pointers to both. Members are destroyed in reverse order, so the holder goes while the
    // frame it points to still exists.
    QObject source;
    FloatWindowPreviewFrame frame;
    PreviewVideoHolder holder;
    SimplePreviewControlBar *small = nullptr;
};

// The layout row of the Cobalt icon row as text: "stretch", "2" for a
// spacing of 2 and the icon's object name.
QStringList rowItems(QHBoxLayout *row)
{
    // Walks the layout and not the child widgets, since the gaps and the order are what the test
    // checks. An item that is neither a widget nor a spacer adds nothing to the list.
    QStringList items;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem *item = row->itemAt(i);
        if (item->widget()) {
            items << item->widget()->objectName();
        } else if (QSpacerItem *spacer = item->spacerItem()) {
            // A stretch and a fixed gap are both spacer items; the horizontal size policy tells
            // them apart. addStretch() makes an Expanding one, while addSpacing(2) makes a fixed
            // one whose width hint reads "2".
            items << (spacer->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding
                          ? QStringLiteral("stretch")
                          : QString::number(spacer->sizeHint().width()));
        }
    }
    return items;
}

} // namespace

// The tests share the ClientContext and UserManager singletons, so each begins with enter() to get
// a known class and roster. Tiles and control frames are locals of a test, while the report server
// and main windows last for the whole run.
class TestTileBars : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    // Puts the client into an ongoing class as the given role. The old class and roster are
    // dropped first, so members have to be added after this call. Afterwards the current user can
    // be found in the UserManager under myId, which the partial small class test uses.
    void enter(const QString &role, const QString &category, const QString &myId = QStringLiteral("t1"),
               int lessonType = 0)
    {
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        context()->setCurrentUser(userJson(myId, role));
        context()->setCurrentClass(
            QStringLiteral(R"({"id":"L1","category":"%1","status":2,"lessonType":%2})").arg(category).arg(lessonType));
        // The status is set on the entry itself, so the class counts as ongoing whatever the
        // status number in the JSON is mapped to.
        context()->currentClass()->setStatus(ClassEntry::StatusOngoing);
    }

    // Call this after enter(), which empties the UserManager that the new user is added to.
    User *member(const QString &id, const QString &role, const QString &clientType = QStringLiteral("windows"))
    {
        return UserManager::instance()->addUser(userJson(id, role, clientType));
    }

    // Wires a control frame to tiles the way the actors frames do.
    void hover(QyPreviewControlFrame *control, Tile *tile)
    {
        // Moving from tile A to tile B makes A ask for a detach just before B is entered. The null
        // request drops that pending detach first; otherwise it could still run out after B has
        // been attached.
        connect(&tile->frame, &PreviewFrame::signal_enter, control, [control, tile] {
            control->requestDetach(nullptr);
            control->attach(&tile->holder);
        });
        // Leaving a tile asks for a detach instead of detaching at once, because the control frame
        // is a window of its own and the pointer needs a moment to reach it. The control frame is
        // the connection's context object, so the connection ends with it.
        connect(&tile->frame, &PreviewFrame::signal_left, control,
                [control, tile] { control->requestDetach(&tile->holder); });
    }

    std::unique_ptr<ReportServerFixture> m_fixture;
    std::unique_ptr<MainWindowFixture> m_windows;

private slots:
    void initTestCase()
    {
        // The report server comes first because the profile below is written into its application
        // directory, and both are in place before the main windows are built.
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        // Rewards are off in small classes only.
        QVERIFY(m_fixture->app().writeFile(QStringLiteral("profile.ini"),
                                           R"({"smallClass":{"control":{"reward":"disabled"}}})"));
        // Loaded before any bar is set up: the weak-network test compares the strip's text with an
        // entry of this same table.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_windows = std::make_unique<MainWindowFixture>();
        DefaultImSession::create();
    }

    // Tears down in the reverse order of setup: the windows go while the class, the users and the
    // report server are still there.
    void cleanupTestCase()
    {
        m_windows.reset();
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        m_fixture.reset();
    }

    // The inset is the gap between the bar's right edge and the tile's right edge. The down value
    // is the offset from the tile's top, so a negative one lets the bar stick out above the tile.
    void theControlFrameSitsAtTheTilesCorner_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("inset");
        QTest::addColumn<int>("down");
        QTest::newRow("one-to-one") << "1vs1" << 6 << 4;
        QTest::newRow("large class") << "largeClass" << 1 << -2;
        QTest::newRow("one-to-many") << "1vsN" << 2 << -5;
    }

    void theControlFrameSitsAtTheTilesCorner()
    {
        QFETCH(QString, category);
        QFETCH(int, inset);
        QFETCH(int, down);
        enter(QStringLiteral("teacher"), category);
        Tile tile(member(QStringLiteral("s1"), QStringLiteral("student")), QRect(400, 300, 320, 240));
        tile.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile.frame));
        QyPreviewControlFrame control(m_windows->mainWindow);
        control.attach(&tile.holder);
        QCOMPARE(control.attachedHolder(), &tile.holder);
        QVERIFY(control.isVisible());
        QCOMPARE(tile.small->attachedBar(), control.controlBar());
        // The expected position is worked out from the tile's actual place on screen, not from the
        // requested geometry, so a shift by the window system does no harm.
        const QPoint p = tile.frame.mapToGlobal(QPoint(0, 0));
        const int w = control.controlBar()->width();
        QCOMPARE(control.width(), w);
        // Example for one-to-many: with the tile at (400, 300), 320 wide, and a bar of 112, x is
        // 400 + 320 - 112 - 2 = 606 and y is 300 - 5 = 295.
        QCOMPARE(control.pos(), QPoint(p.x() + 320 - w - inset, p.y() + down));
        // Unlike requestDetach(), this takes effect at once, so the checks below need no waiting.
        control.detach(&tile.holder);
        QVERIFY(!control.isVisible());
        QVERIFY(!tile.small->attachedBar());
    }

    // The real pointer: tile A, then tile B at once, onto the bar (which
    // stays), off it (which hides it), and a student's client never gets it.
    void theControlFrameFollowsThePointer()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("1vsN"));
        // The tiles stand side by side with a gap of 20 pixels: A covers x from 300 to 619 and B
        // starts at 640.
        Tile a(member(QStringLiteral("s1"), QStringLiteral("student")), QRect(300, 300, 320, 240));
        Tile b(member(QStringLiteral("s2"), QStringLiteral("student")), QRect(640, 300, 320, 240));
        for (Tile *tile : {&a, &b}) {
            tile->frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&tile->frame));
        }
        QyPreviewControlFrame control(m_windows->mainWindow);
        hover(&control, &a);
        hover(&control, &b);
        // Parks the pointer outside both tiles first. If it already rested on tile A, the next
        // move would bring no enter event.
        QVERIFY(pointerTo(QPoint(200, 800)));
        QVERIFY(pointerTo(a.frame.geometry().center()));
        // The window system delivers pointer events asynchronously, so the attachment is polled
        // for instead of read once.
        QTRY_COMPARE(control.attachedHolder(), &a.holder);
        QVERIFY(control.isVisible());

        QVERIFY(pointerTo(b.frame.geometry().center()));
        QTRY_COMPARE(control.attachedHolder(), &b.holder);
        QVERIFY(!a.small->attachedBar());
        QCOMPARE(b.small->attachedBar(), control.controlBar());
        QTest::qWait(120); // past the dropped detach of tile A
        QCOMPARE(control.attachedHolder(), &b.holder);

        // Onto the bar itself: it stays past the 50 ms.
        QTRY_VERIFY(control.isVisible());
        // This point lies one or two pixels below the control frame's top edge. The frame starts 5
        // pixels above the tile in this class mode, so the pointer has really left tile B and B's
        // detach request is running; the control frame must survive it because the pointer is now
        // on itself.
        QVERIFY(pointerTo(control.geometry().center() + QPoint(0, -control.height() / 2 + 2)));
        QTest::qWait(120);
        QCOMPARE(control.attachedHolder(), &b.holder);
        QVERIFY(control.isVisible());
        // Off the bar to nowhere: gone.
        QVERIFY(pointerTo(QPoint(200, 800)));
        QTRY_VERIFY(!control.isVisible());
        QVERIFY(!control.attachedHolder());
        QVERIFY(!b.small->attachedBar());

        // A student's client clears the attachment and shows nothing.
        enter(QStringLiteral("student"), QStringLiteral("1vsN"), QStringLiteral("s9"));
        QVERIFY(context()->currentUser()->isStudent());
        // This is the same control frame that served the teacher a moment ago, so the role must be
        // looked up when attaching and not remembered from construction.
        control.attach(&a.holder);
        QVERIFY(!control.attachedHolder());
        QVERIFY(!control.isVisible());
    }

    // The two rows sit on either side of the limit: a move of exactly 5 pixels is still a click,
    // and 6 is the first distance that counts as a drag.
    void dragStartsPastFivePixels_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("starts");
        QTest::newRow("5 px") << 5 << false;
        QTest::newRow("6 px") << 6 << true;
    }

    void dragStartsPastFivePixels()
    {
        QFETCH(int, distance);
        QFETCH(bool, starts);
        enter(QStringLiteral("teacher"), QStringLiteral("1vsN"));
        Tile tile(member(QStringLiteral("s1"), QStringLiteral("student")), QRect(400, 300, 320, 240));
        tile.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile.frame));
        QyPreviewControlFrame control(m_windows->mainWindow);
        control.attach(&tile.holder);
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        // Both spies listen to the tile's frame although the mouse events go to the control frame,
        // which has to pass the gestures on to the tile it is attached to.
        QSignalSpy drag(&tile.frame, &PreviewFrame::signal_onDragingStart);
        QSignalSpy doubleClicked(&tile.frame, &PreviewFrame::signal_doubleClicked);
        // The margin above the bar belongs to the frame itself.
        const QPoint press(4, 2);
        QTest::mousePress(&control, Qt::LeftButton, Qt::NoModifier, press);
        // Built by hand so that it looks like a real drag step: a move event names no button as
        // its cause but lists the left one as held. In the 6 pixel row it goes from (4, 2) to (10,
        // 2).
        QMouseEvent move(QEvent::MouseMove, press + QPoint(distance, 0),
                         control.mapToGlobal(press + QPoint(distance, 0)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        // sendEvent() delivers the move before it returns, so the drag count below needs no
        // waiting.
        QApplication::sendEvent(&control, &move);
        QTest::mouseRelease(&control, Qt::LeftButton, Qt::NoModifier, press + QPoint(distance, 0));
        QCOMPARE(drag.count(), starts ? 1 : 0);

        // A right double-click does nothing; a left one detaches and reports.
        QTest::mouseDClick(&control, Qt::RightButton, Qt::NoModifier, press);
        // The tile is still attached here in both rows, so starting a drag does not by itself
        // detach the control frame.
        QCOMPARE(control.attachedHolder(), &tile.holder);
        QTest::mouseDClick(&control, Qt::LeftButton, Qt::NoModifier, press);
        QVERIFY(!control.attachedHolder());
        // A count of exactly 1 also proves that the right double-click before it reported nothing.
        QCOMPARE(doubleClicked.count(), 1);
    }

    // The widths fit 4 + n * (button + 4). With buttons of 23 pixels, n = 2, 3 and 4 give 58, 85
    // and 112; with 30 pixels, n = 4 gives 140. Sharing the screen takes one button's room in
    // one-to-many, yet the large class keeps its four.
    void theBarsWidthFollowsItsButtons_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("tileRole");
        QTest::addColumn<bool>("sharing");
        QTest::addColumn<int>("width");
        QTest::newRow("teacher's tile") << "1vsN"
                                        << "teacher" << false << 58;
        QTest::newRow("student's tile") << "1vsN"
                                        << "student" << false << 112;
        QTest::newRow("sharing") << "1vsN"
                                 << "student" << true << 85;
        // The profile written in initTestCase() switches rewards off for this category, which
        // leaves room for three buttons: 4 + 69 + 12 = 85.
        QTest::newRow("no rewards") << "smallClass"
                                    << "student" << false << 4 + 3 * 23 + 12;
        QTest::newRow("one-to-one") << "1vs1"
                                    << "student" << false << 4 + 4 * 30 + 16;
        QTest::newRow("large class sharing") << "largeClass"
                                             << "student" << true << 4 + 4 * 30 + 16;
    }

    void theBarsWidthFollowsItsButtons()
    {
        QFETCH(QString, category);
        QFETCH(QString, tileRole);
        QFETCH(bool, sharing);
        QFETCH(int, width);
        enter(QStringLiteral("teacher"), category);
        context()->classController()->setSharingScreen(sharing);
        Tile tile(member(QStringLiteral("m1"), tileRole), QRect(400, 300, 320, 240));
        QyPreviewControlFrame control(m_windows->mainWindow);
        // The spy has to exist before attach(), since attaching is what makes the bar announce its
        // width. Several announcements may come, so the last one is compared, and the control
        // frame must have taken it over.
        QSignalSpy widths(control.controlBar(), &QyPreviewControlBar::signal_widthChanged);
        control.attach(&tile.holder);
        QVERIFY(!widths.isEmpty());
        QCOMPARE(widths.last().first().toInt(), width);
        QCOMPARE(control.width(), width);
        // Which button objects exist depends on the class category, not on the tile. The teacher's
        // tile in one-to-many still owns a reward button, although its width of 58 has room for
        // two buttons.
        const bool modeThree = category == QLatin1String("largeClass");
        QCOMPARE(control.controlBar()->findChild<QPushButton *>(QStringLiteral("rewardButton")) != nullptr,
                 !modeThree && category != QLatin1String("smallClass"));
        QCOMPARE(control.controlBar()->findChild<QPushButton *>(QStringLiteral("authorizeButton")) != nullptr,
                 !modeThree);
        // Before the first rendering the camera shows as open.
        Tile fresh(member(QStringLiteral("m2"), tileRole), QRect(0, 0, 10, 10));
        // With neither a parent nor a holder there is no camera state to read, so setupUi() has to
        // cope with the null holder and fall back to the open camera picture.
        QyPreviewControlBar unrendered(nullptr, nullptr);
        unrendered.setupUi();
        QVERIFY(unrendered.findChild<QPushButton *>(QStringLiteral("controlCameraButton"))
                    ->styleSheet()
                    .contains(QLatin1String("bar_camera_open.png")));
        // The sharing flag lives in the class controller and not in this test's objects, so it is
        // put back for the tests that follow.
        context()->classController()->setSharingScreen(false);
    }

    void theRewardBadgeBySize_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QSize>("badge");
        QTest::addColumn<int>("font");
        QTest::newRow("one-to-many") << "1vsN" << QSize(39, 23) << 12;
        QTest::newRow("one-to-one") << "1vs1" << QSize(52, 30) << 15;
    }

    void theRewardBadgeBySize()
    {
        QFETCH(QString, category);
        QFETCH(QSize, badge);
        QFETCH(int, font);
        enter(QStringLiteral("teacher"), category);
        Tile tile(member(QStringLiteral("s1"), QStringLiteral("student")), QRect(400, 300, 320, 240));
        auto *bar = new QyPreviewStatusBar(&tile.frame, &tile.holder);
        bar->setupUi();
        tile.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile.frame));
        // No stream plays in this test, so the holder is told by hand that a picture was rendered.
        // The status bar is expected to be visible after that.
        tile.holder.onRendered();
        QTRY_VERIFY(bar->isVisible());
        auto *image = bar->findChild<QLabel *>(QStringLiteral("qyRewardedStatusLabel"));
        auto *count = bar->findChild<QLabel *>(QStringLiteral("qyRewardedCountlabel"));
        QCOMPARE(image->size(), badge);
        QVERIFY(count->styleSheet().contains(QStringLiteral("font-size: %1px").arg(font)));
        // isHidden() asks whether the label itself was hidden, so this cannot pass merely because
        // a parent is not shown.
        QVERIFY(image->isHidden());
        // The arguments are the student, the total for the class and that student's own count.
        // Here the badge takes the 3 and the class total becomes 9.
        bar->onRewardedChanged(QStringLiteral("s1"), 9, 3);
        QVERIFY(image->isVisible() && count->isVisible());
        QCOMPARE(count->text(), QStringLiteral("3"));
        // Another student's award leaves this tile's badge at 3 but still raises the class total
        // to 10.
        bar->onRewardedChanged(QStringLiteral("s2"), 10, 5);
        QCOMPARE(count->text(), QStringLiteral("3"));
        QCOMPARE(context()->classReward()->rewardCount(), 10);
        // A count of zero hides both the picture and the number instead of showing a 0.
        bar->onRewardedChanged(QStringLiteral("s1"), 10, 0);
        QVERIFY(image->isHidden() && count->isHidden());
        // The class room's award notice reaches the badge as well.
        emit DefaultImSession::instance()->signal_rewardCountChanged(QStringLiteral("s1"), 11, 4);
        QVERIFY(image->isVisible() && count->isVisible());
        QCOMPARE(count->text(), QStringLiteral("4"));
        QCOMPARE(context()->classReward()->rewardCount(), 11);

        // As drawn, a count of one or two digits stands clear of the star:
        // every dark pixel of the digits lies right of the star's white.
        for (const int shown : {1, 4, 88}) {
            emit DefaultImSession::instance()->signal_rewardCountChanged(QStringLiteral("s1"), 11, shown);
            // The bar is grabbed, not the picture label, because the number is a separate label
            // drawn over the picture and both have to be in the image.
            const QImage drawn = bar->grab(image->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
            int starRight = -1;
            int digitsLeft = drawn.width();
            int digitPixels = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor pixel = drawn.pixelColor(x, y);
                    // White means that even the weakest colour channel is above 225, so a yellow
                    // such as (255, 210, 0) fails with its blue of 0. That yellow is not dark
                    // either, as its red is above 150, so the badge's background counts for
                    // neither side.
                    if (pixel.alpha() > 200 && qMin(pixel.red(), qMin(pixel.green(), pixel.blue())) > 225) {
                        starRight = qMax(starRight, x);
                    } else if (pixel.alpha() > 200 && pixel.red() < 150) {
                        digitsLeft = qMin(digitsLeft, x);
                        ++digitPixels;
                    }
                }
            }
            // Without this check an empty picture would pass: starRight would still be -1 and
            // digitsLeft the full width, which satisfies the comparison below.
            QVERIFY2(starRight >= 0 && digitPixels > 0, qPrintable(QString::number(shown)));
            QVERIFY2(
                digitsLeft > starRight,
                qPrintable(
                    QStringLiteral("%1: digits from x %2, star to x %3").arg(shown).arg(digitsLeft).arg(starRight)));
        }
    }

    // Existing and being shown are separate outcomes: for a mobile student the button is made but
    // hidden, while in an experience lesson it is not made at all.
    void theAssistantsButtons_data()
    {
        QTest::addColumn<int>("lessonType");
        QTest::addColumn<QString>("clientType");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("shown");
        QTest::newRow("desktop student") << 0 << "windows" << true << true;
        QTest::newRow("mobile student") << 0 << "android" << true << false;
        QTest::newRow("experience lesson") << 2 << "windows" << false << false;
    }

    void theAssistantsButtons()
    {
        QFETCH(int, lessonType);
        QFETCH(QString, clientType);
        QFETCH(bool, exists);
        QFETCH(bool, shown);
        enter(QStringLiteral("assistant"), QStringLiteral("1vsN"), QStringLiteral("a1"), lessonType);
        Tile tile(member(QStringLiteral("s1"), QStringLiteral("student"), clientType), QRect(400, 300, 320, 240));
        auto *bar = new QyPreviewStatusBar(&tile.frame, &tile.holder);
        bar->setupUi();
        tile.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile.frame));
        tile.holder.onRendered();
        auto *check = bar->findChild<QPushButton *>(QStringLiteral("checkDevicesButton"));
        QCOMPARE(check != nullptr, exists);
        // With no button there is nothing to click, so this row ends here after checking that the
        // network button is missing as well.
        if (!exists) {
            QVERIFY(!bar->findChild<QPushButton *>(QStringLiteral("networkStatusButton")));
            return;
        }
        QCOMPARE(check->isVisible(), shown);
        QSignalSpy remote(NotificationCenter::instance(), &NotificationCenter::signal_remoteCheckDevices);
        // click() also works on a hidden button as long as it is enabled, so the mobile row
        // expects the signal too. The id sent is that of the tile's student, not of the assistant.
        check->click();
        QCOMPARE(remote.count(), 1);
        QCOMPARE(remote.first().first().toString(), QStringLiteral("s1"));
    }

    // In a partial small class a student's own tile shows its volume only
    // once the teacher put the stream on the board.
    void aPartialSmallClassShowsTheOwnVolumeAfterAuthorisation()
    {
        RecordingStreamContext stream;
        // The current stream context is a global pointer to a local object, so it is set back to
        // null at the end, before that object goes out of scope.
        StreamContext::setCurrent(&stream);
        enter(QStringLiteral("student"), QStringLiteral("smallClass"), QStringLiteral("s1"));
        context()->setConfigParam(QStringLiteral("smallClassMode"), QStringLiteral("partial"));
        // enter() has already registered the current user, so the tile is given that very user
        // instead of a second one; this is what makes it the student's own tile.
        Tile tile(UserManager::instance()->findUser(QStringLiteral("s1")), QRect(400, 300, 320, 240));
        auto *bar = new QyPreviewStatusBar(&tile.frame, &tile.holder);
        bar->setupUi();
        tile.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile.frame));
        tile.holder.onRendered();
        QVERIFY(bar->volumeLabel());
        // Rendering alone does not bring the volume up; the label stays hidden until the
        // authorisation below, which then shows it at once.
        QVERIFY(bar->volumeLabel()->isHidden());
        tile.holder.setStreamAuthorizeState(1);
        QVERIFY(bar->volumeLabel()->isVisible());
        StreamContext::setCurrent(nullptr);
    }

    void theCobaltIconRow()
    {
        enter(QStringLiteral("student"), QStringLiteral("1vs1"), QStringLiteral("s1"));
        Tile tile(member(QStringLiteral("s2"), QStringLiteral("student")), QRect(400, 300, 320, 240));
        auto *bar = new CobaltPreviewStatusBar(&tile.frame, &tile.holder);
        bar->setupUi();
        // The test reads the layout and not the screen, so the tile is never shown here.
        QHBoxLayout *row = bar->iconLayout();
        // 0, 1, 0: shown, removed, shown again (the stretch stays).
        bar->notifyMicStatus(0);
        QCOMPARE(rowItems(row), (QStringList{"stretch", "micClosedLabel"}));
        bar->notifyMicStatus(1);
        QCOMPARE(rowItems(row), QStringList{"stretch"});
        bar->notifyMicStatus(0);
        QCOMPARE(rowItems(row), (QStringList{"stretch", "micClosedLabel"}));
        // Of the statuses tried here, 1 alone takes the icon away. Status 2 keeps the one already
        // there, and repeating it must not add a second.
        bar->notifyMicStatus(2);
        bar->notifyMicStatus(2);
        QCOMPARE(bar->iconCount(), 1);
        bar->notifyScribbleAuthorized(true);
        QCOMPARE(rowItems(row), (QStringList{"stretch", "micClosedLabel", "2", "scribbleAuthorizedLabel"}));
        // The first icon goes with the 2 px after it.
        bar->notifyMicStatus(1);
        // Had the gap stayed behind, the row would read "stretch", "2", "scribbleAuthorizedLabel"
        // and the icon would sit 2 pixels off.
        QCOMPARE(rowItems(row), (QStringList{"stretch", "scribbleAuthorizedLabel"}));
        bar->notifyMicStatus(3);
        // A returning icon goes to the end, so the order follows the time of appearance and not a
        // fixed rank.
        QCOMPARE(rowItems(row), (QStringList{"stretch", "scribbleAuthorizedLabel", "2", "micClosedLabel"}));
        bar->notifyScribbleAuthorized(false);
        QCOMPARE(rowItems(row), (QStringList{"stretch", "micClosedLabel"}));
        QCOMPARE(bar->iconCount(), 1);

        // A teacher's tile never shows the scribble icon.
        Tile teacher(member(QStringLiteral("t1"), QStringLiteral("teacher")), QRect(0, 0, 320, 240));
        auto *teacherBar = new CobaltPreviewStatusBar(&teacher.frame, &teacher.holder);
        teacherBar->setupUi();
        teacherBar->notifyScribbleAuthorized(true);
        QCOMPARE(teacherBar->iconCount(), 0);
    }

    // The strip needs both quality 4 and a holder with video. The wifi picture depends on the
    // quality alone, so the row without video still expects the low picture. An unknown quality of
    // 0 is drawn like an excellent one.
    void theCobaltWeakNetworkStripFollowsTheQuality_data()
    {
        QTest::addColumn<unsigned>("mask");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<QString>("image");
        QTest::newRow("bad") << 3u << 4 << true << ":/icon/images/icon_wifi_low.png";
        QTest::newRow("poor") << 3u << 3 << false << ":/icon/images/icon_wifi_middle.png";
        QTest::newRow("excellent") << 3u << 1 << false << ":/icon/images/icon_wifi_large.png";
        QTest::newRow("unknown") << 3u << 0 << false << ":/icon/images/icon_wifi_large.png";
        QTest::newRow("bad, no video") << 2u << 4 << false << ":/icon/images/icon_wifi_low.png";
    }

    void theCobaltWeakNetworkStripFollowsTheQuality()
    {
        QFETCH(unsigned, mask);
        QFETCH(int, quality);
        QFETCH(bool, strip);
        QFETCH(QString, image);
        enter(QStringLiteral("teacher"), QStringLiteral("1vs1"));
        Tile tile(member(QStringLiteral("s1"), QStringLiteral("student")), QRect(400, 300, 320, 240), mask);
        auto *bar = new CobaltPreviewStatusBar(&tile.frame, &tile.holder);
        bar->setupUi();
        tile.frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile.frame));
        tile.holder.onRendered();
        QTRY_VERIFY(bar->isVisible());
        // The holder's signal is emitted directly in place of a real stream's report. The bar
        // handles it within the emit, so the results are read without waiting.
        emit tile.holder.signal_streamQualityChanged(quality);
        auto *weak = bar->findChild<QLabel *>(QStringLiteral("weakNetworkLabel"));
        QCOMPARE(weak->isVisible(), strip);
        QCOMPARE(bar->findChild<VolumeIndicationLabel *>(QStringLiteral("networkQuantity"))->imagePath(), image);
        if (strip) {
            QCOMPARE(weak->text(), UiResourceManager::instance()->getString(QStringLiteral("weakNetworkNotice")));
            // A better quality must take the strip away again on the same bar, without a new
            // rendering.
            emit tile.holder.signal_streamQualityChanged(2);
            QVERIFY(!weak->isVisible());
        }
    }

    void thePageBarWaitsForTheRecoveryOfATeacher_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("teacher") << "teacher";
        QTest::newRow("student") << "student";
    }

    void thePageBarWaitsForTheRecoveryOfATeacher()
    {
        QFETCH(QString, role);
        enter(role, QStringLiteral("1vsN"));
        // The recovery state has to be set before the bar is created, because setupUi() is where a
        // teacher's bar comes out disabled.
        serializationCenter::instance()->setRecoverFinished(false, true);
        QyPageControlBar bar(QStringLiteral("doc"), nullptr);
        bar.setupUi();
        QCOMPARE(bar.isEnabled(), role != QLatin1String("teacher"));
        // This notice unlocks the teacher's waiting bar. For the student, whose bar was enabled
        // from the start, it must change nothing.
        emit NotificationCenter::instance()->signal_enable_user_operate(true);
        QVERIFY(bar.isEnabled());
        // Once the recovery is finished, a new bar is usable straight after setupUi(), even for a
        // teacher and without another notice.
        serializationCenter::instance()->setRecoverFinished(true, true);
        QyPageControlBar recovered(QStringLiteral("doc2"), nullptr);
        recovered.setupUi();
        QVERIFY(recovered.isEnabled());
    }
};

// Runs the private slots in the order they are declared, calling each test once per row of the
// _data slot that bears its name. The class is declared in a source file, so its generated moc
// code has to be included below.
QTEST_MAIN(TestTileBars)
#include "tst_tilebars.moc"
