// The classroom page on a real screen: what it builds for each class mode and
// role, where it docks the floating bar, how it follows the board and the
// class, and its leave sequence over the IM session.
#include "clientcontextscope.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "rtcservicescope.h"
#include "sanitizerslowdown.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "classboard/classboardheaderbar.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "classboard/teacher/teacherclassboard.h"
#include "model/usermanager.h"
#include "classroom/classroompage.h"
#include "classroom/floatexploreframe.h"
#include "model/plugincontext.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "preview/actorspreviewframe.h"
#include "store/profile.h"
#include "im/smallclasschatview.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>
#include <tuple>

namespace {

// The two-argument arg() call fills both places in one pass, so a percent sign inside the id is
// not taken for a place marker. The id appears twice: userJson("teacher", "t1") gives id "t1" and
// name "Name t1".
QString userJson(const QString &role, const QString &id)
{
    return QStringLiteral(R"({"id":"%1","name":"Name %1","type":"%2","token":"t"})").arg(id, role);
}

// The status goes into the JSON one lower than it is passed, so a test that passes 3 sends 2. Keep
// that offset in mind when choosing a status in enterPage() or in a data row.
QString classJson(const QString &category, int status, int institution = 0)
{
    QJsonObject object{{"id", "L100"},
                       {"category", category},
                       {"status", status - 1},
                       {"title", "Algebra"},
                       {"teacherId", "t1"},
                       {"teacher_name", "Teacher"},
                       {"startTime", "2026-12-12 09:00:00"},
                       {"endTime", "2026-12-12 09:45:00"}};
    // With institution 0 the key is left out altogether rather than sent as 0. The "plain" row of
    // leaveRequestsByClassAndReason relies on this.
    if (institution) {
        object.insert(QStringLiteral("institutionId"), institution);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// eLeaveFrom is no meta type: a spy cannot hold it.
struct LeaveRecorder
{
    // The reasons in order of arrival, as plain ints, so that a test can compare the whole list
    // and notice a second emission as well as a wrong value.
    QList<int> reasons;
    // Works with a signal of any arity above zero whose last argument converts to int. That lets
    // the same recorder serve the page's signal_leaveClassRoom and the board's signal_leave.
    template<typename Sender, typename Signal> LeaveRecorder(Sender *sender, Signal signal)
    {
        // The guard is the connection's context object, so the connection ends with the recorder
        // and the lambda's captured this cannot dangle.
        QObject::connect(sender, signal, &guard, [this](auto... args) {
            const auto list = std::make_tuple(args...);
            // The index picks the last argument: for a signal with two arguments, sizeof...(args)
            // - 1 is 1. A signal without arguments would not compile here.
            reasons << int(std::get<sizeof...(args) - 1>(list));
        });
    }
    // Declared after reasons and therefore destroyed before it, so the connection is gone by the
    // time the list is. Being a QObject, it also keeps the recorder from being copied, which would
    // leave the lambda pointing at the first copy.
    QObject guard;
};

// The second field of statm is the number of resident pages, counted here as 4096 bytes each: 2560
// pages give 10485760 bytes. Where the file cannot be opened the result is 0, so both soak
// readings are 0 and so is their difference.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

// The share of the widget's opaque pixels that the screen shows with their
// own colour when the widget's top left corner sits at the global point.
double shownAt(QWidget *widget, const QPoint &global)
{
    // grab() renders the widget by itself, whatever covers it on the screen, while grabWindow()
    // below reads what the screen really holds at that place. Comparing the two finds a widget
    // that is misplaced, covered or not painted yet.
    const QImage drawn = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, global.x(), global.y(), drawn.width(), drawn.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    // A size mismatch counts as not shown, and it also keeps the loops below from reading the
    // screen image outside its bounds.
    if (screen.size() != drawn.size()) {
        return 0;
    }
    int opaque = 0;
    int same = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            // Pixels that are not fully opaque are skipped, since the screen mixes them with
            // whatever lies behind the widget.
            if (qAlpha(pixel) == 255) {
                ++opaque;
                // The mask drops the alpha byte and compares red, green and blue only, with no
                // tolerance: 0xff203040 matches any screen pixel whose low three bytes are
                // 0x203040.
                same += (pixel & 0xffffff) == (screen.pixel(x, y) & 0xffffff) ? 1 : 0;
            }
        }
    }
    // A widget without a single opaque pixel gives 0 instead of a division by zero. Otherwise 9950
    // matches among 10000 opaque pixels give 0.995, enough for the 0.99 limit used below.
    return opaque ? double(same) / opaque : 0;
}

// Hidden dialogs are passed over, so null means that no tip is open at this moment. The caller
// does not own the result, and the pointer may die as soon as the tip's modal loop ends.
ConfirmDialog *openConfirmDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<ConfirmDialog *>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

} // namespace

// Each test runs between init() and cleanup(), which build and drop the client context, and most
// enter the class through enterPage(). No server takes part: the tests emit the board's
// signal_ready and the NotificationCenter signals themselves, then look at the page, the log and
// the signals it sends. The user, the class and the notification hub are process-wide objects, so
// user and class must be set before a page is built.
class TestClassRoomPage : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    // The page inside a window of its own, as the main window holds it.
    void enterPage(const QString &role, const QString &category, int status = 1, int institution = 0)
    {
        // User and class come first because setup() chooses the board, the side frame and the
        // video frame from them. Only a teacher gets the id "t1", which is the teacherId in
        // classJson(); a student and an assistant both become "s1".
        context()->setCurrentUser(userJson(role, role == QLatin1String("teacher") ? "t1" : "s1"));
        context()->setCurrentClass(classJson(category, status, institution));
        // A failing QVERIFY returns from this helper only, not from the test that called it. That
        // is why callers check QTest::currentTestFailed() straight after enterPage() and before
        // they touch m_page.
        QVERIFY(context()->currentClass());
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window owns the page as its child, so resetting m_window deletes both, and m_page, a
        // QPointer, then turns null by itself.
        m_page = new ClassRoomPage(m_window.get());
        layout->addWidget(m_page);
        m_page->setup();
        // The layout has no margins, so the page fills these 1500 by 900 pixels. The free space
        // around the window leaves room for the moves the docking tests make.
        m_window->setGeometry(100, 80, 1500, 900);
        m_window->show();
        // Positions on the screen mean something only once the window is exposed, and the docking
        // tests map page points to global ones.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Runs the action once on the first confirm dialog that shows.
    void whenTipShows(std::function<void(ConfirmDialog *)> action)
    {
        // A tip blocks its caller in a modal loop of its own, but timers still fire inside that
        // loop. So the poll must be started before the call that opens the tip, and the action
        // runs while that call is still waiting.
        m_tipPoll.setInterval(20);
        // The timer is shared by the tests. Without this, the action of an earlier test would
        // still be connected and would run again with captured references to locals that are gone.
        m_tipPoll.disconnect();
        connect(&m_tipPoll, &QTimer::timeout, this, [this, action] {
            if (ConfirmDialog *tip = openConfirmDialog()) {
                // Stopped before the action runs, so that an action that spins the event loop is
                // not entered a second time.
                m_tipPoll.stop();
                action(tip);
            }
        });
        m_tipPoll.start();
    }

    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<QWidget> m_window;
    // Made only by the tests that need a tip; in the others it stays null, and resetting it in
    // cleanup() does nothing.
    std::unique_ptr<MainWindowFixture> m_windows;
    // A QPointer because the page can die before its window: pageDestroyedDuringTheTipEmitsNothing
    // deletes it directly and then checks that this is null.
    QPointer<ClassRoomPage> m_page;
    QTimer m_tipPoll;

private slots:
    void initTestCase()
    {
        // One profile per process, read on first use: the one-to-one classes
        // wear the Cobalt look; the floating bar of the others has buttons.
        {
            // This context lives only for the block; init() makes a new one for each test. The
            // profile read inside the block stays for the whole process.
            ClientContextScope first;
            QVERIFY(first.isReady());
            QVERIFY(first.app().writeFile(
                QStringLiteral("profile.ini"),
                R"({"1vs1":{"ui":{"style":"cobalt"}},)"
                R"("1vsN":{"ui":{"controlBar":{"buttons":["snapShot","saveblackboard","message"]}}},)"
                R"("largeClass":{"ui":{"controlBar":{"buttons":["newWhiteBoard","cloudbox","snapShot","message"]}}}})"));
            // Forces the first read while this context and its profile.ini are in place. Left to a
            // later test, the first read would happen under a context for which this file was not
            // written.
            Profile::instance();
        }
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void init()
    {
        // The context comes first, and the IM session and the RTC service are made under it.
        // cleanup() takes things down the other way round, with the context last.
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        DefaultImSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
    }

    void cleanup()
    {
        // The page before the main window, which holds the pop-ups of its video frame.
        m_window.reset();
        m_windows.reset();
        m_rtc.reset();
        m_scope.reset();
    }

    // The number that opens a row's name is the class mode: "1vsN" is mode 2 and "largeClass" mode
    // 3, as the soak test checks. Mode 4 has a row with the "super" setting and one without it for
    // the same teacher, and the two expect different video frames.
    void setupByModeAndRole_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("smallClassMode");
        QTest::addColumn<QString>("modeLog");
        QTest::addColumn<QString>("exploreClass");
        QTest::addColumn<QString>("actorsClass");
        // True where the videos sit in the class board's own row, false where they belong to the
        // side frame. The test checks both places, so the videos cannot turn up in neither or in
        // both.
        QTest::addColumn<bool>("actorsInRow");
        QTest::newRow("1 Cobalt teacher") << "1vs1"
                                          << "teacher"
                                          << ""
                                          << "1vs1 mode:new CobaltExploreFrame"
                                          << "CobaltExploreFrame"
                                          << "CobaltActors1vs1PreviewFrame" << false;
        QTest::newRow("2 student") << "1vsN"
                                   << "student"
                                   << ""
                                   << "small class mode"
                                   << "FloatExploreFrame"
                                   << "Actors1vsNPreviewFrame" << true;
        QTest::newRow("2 assistant") << "1vsN"
                                     << "assistant"
                                     << ""
                                     << "small class mode"
                                     << "FloatExploreFrame"
                                     << "Actors1vsNPreviewFrame" << true;
        QTest::newRow("3 teacher") << "largeClass"
                                   << "teacher"
                                   << ""
                                   << "largeclass mode"
                                   << "LargeClassExploreFrame"
                                   << "ActorsLargeClassPreviewFrame" << false;
        QTest::newRow("4 teacher super") << "smallClass"
                                         << "teacher"
                                         << "super"
                                         << "small class mode"
                                         << "FloatExploreFrame"
                                         << "ActorsSmallClassMultiPagePreviewFrame" << true;
        QTest::newRow("4 teacher") << "smallClass"
                                   << "teacher"
                                   << ""
                                   << "small class mode"
                                   << "FloatExploreFrame"
                                   << "ActorsSmallClassPreviewFrameFlexible" << true;
        QTest::newRow("4 student") << "smallClass"
                                   << "student"
                                   << ""
                                   << "small class mode"
                                   << "FloatExploreFrame"
                                   << "ActorsSmallClassPreviewFrameStudentFlexible" << true;
        QTest::newRow("1000 student") << "IBL"
                                      << "student"
                                      << ""
                                      << "Sprig ibl mode"
                                      << "IBLExploreFrame"
                                      << "ActorsIBLPreviewFrame" << false;
    }

    void setupByModeAndRole()
    {
        QFETCH(QString, category);
        QFETCH(QString, role);
        QFETCH(QString, smallClassMode);
        QFETCH(QString, modeLog);
        QFETCH(QString, exploreClass);
        QFETCH(QString, actorsClass);
        QFETCH(bool, actorsInRow);
        // Set before enterPage(), since the page is built from it. An empty value leaves the
        // parameter unset; the row "4 teacher" then expects "all", so the "super" of the row
        // before it must not outlive that row's context.
        if (!smallClassMode.isEmpty()) {
            context()->setConfigParam(QStringLiteral("smallClassMode"), smallClassMode);
        }
        LogCapture log;
        enterPage(role, category);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(log.countStartingWith(QStringLiteral("ClassRoomPage::setup:") + modeLog) == 1);
        // Whatever is neither teacher nor student falls to the assistant board, so a row with a
        // new role would expect that one.
        const QString boardClass = role == QLatin1String("teacher")   ? QStringLiteral("TeacherClassBoard")
                                   : role == QLatin1String("student") ? QStringLiteral("StudentClassBoard")
                                                                      : QStringLiteral("AssistantClassBoard");
        QCOMPARE(log.countStartingWith(QStringLiteral("ClassRoomPage::setup:new ") + boardClass), 1);
        // For C strings QCOMPARE compares the text, not the pointers. The meta-object names the
        // object's actual class, so a subclass of the expected board would fail here.
        QCOMPARE(m_page->classBoard()->metaObject()->className(), boardClass.toLatin1().constData());
        QCOMPARE(m_page->exploreFrame()->metaObject()->className(), exploreClass.toLatin1().constData());
        // In modes 2 and 4 one object serves as both side frame and floating bar; in the other
        // modes they are two objects. Several checks below follow from this flag.
        const bool oneObject = exploreClass == QLatin1String("FloatExploreFrame");
        QCOMPARE(m_page->exploreFrame() == m_page->floatExploreFrame(), oneObject);
        QVERIFY(m_page->floatExploreFrame()->isWindow());
        QCOMPARE(m_page->actorsPreviewFrame()->metaObject()->className(), actorsClass.toLatin1().constData());
        QCOMPARE(m_page->classBoard()->hasActorsRow(), actorsInRow);
        // Out of the row the videos head the side frame.
        QCOMPARE(m_page->exploreFrame()->isAncestorOf(m_page->actorsPreviewFrame()), !actorsInRow);
        // The one-to-one side frame starts hidden, the floating bar until the board is ready.
        QCOMPARE(m_page->exploreFrame()->isHidden(), category == QLatin1String("1vs1") || oneObject);
        // For small classes an unset mode reads back as "all" and a set one as itself, "super" for
        // example. For every other category the page must report an empty string.
        QCOMPARE(m_page->smallClassMode(), category == QLatin1String("smallClass")
                                               ? (smallClassMode.isEmpty() ? QStringLiteral("all") : smallClassMode)
                                               : QString());
        // The chat dialog of modes 2 and 4 holds the chat frame; elsewhere the side frame does.
        QCOMPARE(bool(m_page->exploreFrame()->smallClassChatView()), oneObject);
        QVERIFY(m_page->exploreFrame()->chatWebView());
        QCOMPARE(context()->chatWebView(), m_page->exploreFrame()->chatWebView());
        QCOMPARE(context()->pluginContext()->classBoard(), m_page->classBoard());
        QVERIFY(!m_page->isEnabled());

        // A second set-up only disables the page again.
        m_page->setEnabled(true);
        // findChildren() searches the whole tree, so anything built twice would raise the count,
        // however deep it sits.
        const int children = m_page->findChildren<QObject *>().size();
        m_page->setup();
        QVERIFY(!m_page->isEnabled());
        QCOMPARE(m_page->findChildren<QObject *>().size(), children);
    }

    void floatingBarDocksAtTheRightEdge()
    {
        enterPage(QStringLiteral("teacher"), QStringLiteral("largeClass"));
        if (QTest::currentTestFailed()) {
            return;
        }
        FloatExploreFrame *bar = m_page->floatExploreFrame();
        ExploreFrame *side = m_page->exploreFrame();
        // Looking from the right edge: side frame, one free pixel, bar. With the page 1500 wide
        // and the side frame 240, the side frame starts at x 1260, x 1259 stays free and the bar
        // ends at 1258. The sizes are read again on each call, so the same check holds after a
        // move and in full screen.
        const auto docked = [&] {
            const int top = m_page->headerBar()->height();
            const QPoint expected =
                m_page->mapToGlobal(QPoint(m_page->width() - bar->width() - side->width() - 1, top));
            return bar->pos() == expected && bar->height() == m_page->height() - top;
        };
        QTRY_VERIFY(docked());
        // The bar is a top-level window of its own and does not move along with the page's window,
        // so the page has to place it again.
        m_window->move(300, 200);
        QTRY_VERIFY(docked());
        // Full screen widens a teacher's side frame from the table's fallback
        // width and docks again; the choice is kept for the next join.
        QCOMPARE(side->width(), 240);
        // The side frame's width is checked at once, whereas the docking is waited for, since the
        // window may take its new size only after the call returns.
        m_page->showFullScreen();
        QCOMPARE(side->width(), 320);
        QTRY_VERIFY(docked());
        QCOMPARE(context()->localData(QStringLiteral("classRoomFullScreen")), QStringLiteral("true"));
        m_page->showNormal();
        QCOMPARE(side->width(), 240);
        QCOMPARE(context()->localData(QStringLiteral("classRoomFullScreen")), QStringLiteral("false"));
    }

    // What the user sees of the docking: the bar's button column on the
    // screen at the page's right edge (left of a side frame of its own, one
    // pixel apart), the bar's top at the header's foot, after a move and in
    // full screen.
    void theDockedBarOnTheScreen_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("status");
        QTest::newRow("large-class teacher, beside the side frame") << "teacher"
                                                                    << "largeClass" << 1;
        QTest::newRow("one-to-many student, the bar is the side frame") << "student"
                                                                        << "1vsN" << 2;
    }

    void theDockedBarOnTheScreen()
    {
        QFETCH(QString, role);
        QFETCH(QString, category);
        QFETCH(int, status);
        enterPage(role, category, status);
        if (QTest::currentTestFailed()) {
            return;
        }
        FloatExploreFrame *bar = m_page->floatExploreFrame();
        QVERIFY(!bar->isVisible());
        // The bar is hidden until now, and the check below wants it visible after both the board's
        // readiness and a class status update.
        emit m_page->classBoard()->signal_ready();
        emit NotificationCenter::instance()->signal_classStatusUpdated(context()->currentClass());
        QVERIFY(bar->isVisible());
        // shownAt() reads real screen pixels, so another window on top of the bar would make the
        // check fail.
        bar->raise();
        QVERIFY(QTest::qWaitForWindowExposed(bar));
        QFrame *buttons = bar->buttonRow();
        QVERIFY(buttons->isVisible());
        // Guards the comparison that follows: a column without its buttons could match the screen
        // and still prove nothing.
        QVERIFY(buttons->height() > 100);
        // The bar's top left corner where docking puts it, plus where the
        // bar's own layout puts the column inside it.
        const auto expectedButtons = [&] {
            ExploreFrame *side = m_page->exploreFrame();
            // The bar's right edge in page coordinates. When the bar is the side frame, that is
            // the page's own edge; beside a side frame 240 wide in a page 1500 wide, it is 1500 -
            // 241 = 1259.
            const int right = m_page->width() - (side == bar ? 0 : side->width() + 1);
            const QPoint barCorner = m_page->mapToGlobal(QPoint(right - bar->width(), m_page->headerBar()->height()));
            return barCorner + buttons->mapTo(bar, QPoint(0, 0));
        };
        // Up to one pixel in a hundred may differ. The expected place is worked out from the page
        // and not from the bar's own position, so a bar in the wrong place fails.
        const auto shown = [&] { return shownAt(buttons, expectedButtons()) > 0.99; };
        QTRY_VERIFY2(shown(), qPrintable(QString::number(shownAt(buttons, expectedButtons()))));
        m_window->move(260, 140);
        QTRY_VERIFY(shown());
        m_page->showFullScreen();
        QTRY_VERIFY(shown());
        m_page->showNormal();
        QTRY_VERIFY(shown());
    }

    void onlyATeachersLargeClassFrameWidens()
    {
        // The base side frame of a large class, for a student.
        context()->setCurrentUser(userJson(QStringLiteral("student"), QStringLiteral("s1")));
        context()->setCurrentClass(classJson(QStringLiteral("largeClass"), 1));
        // Confirms that the category became mode 3 before the frame is set up; otherwise the
        // unchanged width below could come from a different mode.
        QCOMPARE(context()->classMode(), 3);
        ExploreFrame frame;
        frame.setup();
        frame.showFullScreen();
        // The same call widens a teacher's side frame to 320 in floatingBarDocksAtTheRightEdge;
        // for a student it must stay at 240.
        QCOMPARE(frame.width(), 240);
    }

    void readyAndStatusInOneToOne()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vs1"), 1);
        if (QTest::currentTestFailed()) {
            return;
        }
        UserManager::instance()->addUser(userJson(QStringLiteral("student"), QStringLiteral("s2")));
        QSignalSpy ready(m_page.data(), &ClassRoomPage::signal_classRoomReady);
        // The capture keeps adding up until the test ends, so each count of 1 below means exactly
        // one such line since this point, not since the previous check.
        LogCapture log;
        emit m_page->classBoard()->signal_ready();
        QCOMPARE(ready.count(), 1);
        QVERIFY(m_page->isEnabled());
        QVERIFY(m_page->isClassBoardReady());
        QVERIFY(m_page->floatExploreFrame()->isVisible());
        QCOMPARE(log.countStartingWith(QStringLiteral("ActorsPreviewFrame::setStudents:")), 1);

        ClassEntry *entry = context()->currentClass();
        ExploreFrame *side = m_page->exploreFrame();
        // Changing the entry alone is not what the test relies on: the status is set first, then
        // announced through the hub, so that the page finds the new value when the signal arrives.
        entry->setStatus(ClassEntry::StatusOngoing);
        emit NotificationCenter::instance()->signal_classStatusUpdated(entry);
        QVERIFY(side->isVisible());
        QCOMPARE(log.countStartingWith(QStringLiteral("DefaultImSession::enableSend: true")), 1);
        // The entry still has the ongoing status here, so it is the end signal itself that must
        // hide the side frame and stop sending.
        emit NotificationCenter::instance()->signal_classEnd(entry);
        QVERIFY(side->isHidden());
        QCOMPARE(log.countStartingWith(QStringLiteral("DefaultImSession::enableSend: false")), 1);
        for (int status : {int(ClassEntry::StatusFinished), int(ClassEntry::StatusExpired)}) {
            // Back to waiting first, so that the side frame is visible again. Without this step it
            // would still be hidden from the previous end, and the check after the final status
            // would pass without the page doing anything.
            entry->setStatus(ClassEntry::StatusWaiting);
            emit NotificationCenter::instance()->signal_classStatusUpdated(entry);
            QVERIFY(side->isVisible());
            entry->setStatus(status);
            emit NotificationCenter::instance()->signal_classStatusUpdated(entry);
            QVERIFY(side->isHidden());
        }
    }

    void aFinishedClassKeepsTheRosterBack()
    {
        enterPage(QStringLiteral("teacher"), QStringLiteral("1vsN"), 3);
        if (QTest::currentTestFailed()) {
            return;
        }
        LogCapture log;
        emit m_page->classBoard()->signal_ready();
        QVERIFY(m_page->isEnabled());
        // The board's readiness enables the page as usual, but no students are handed to the video
        // frame. In readyAndStatusInOneToOne the same signal gives exactly one such log line.
        QCOMPARE(log.countStartingWith(QStringLiteral("ActorsPreviewFrame::setStudents:")), 0);
    }

    void leaveRequestsByClassAndReason_data()
    {
        QTest::addColumn<int>("institution");
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<int>("leaves");
        // Only a class with an institution sends a request through the hub: a refresh for reason
        // 10, a leave for reason 0. The plain class sends neither for reason 10.
        QTest::newRow("institution, 10") << 5 << 10 << 1 << 0;
        QTest::newRow("institution, 0") << 5 << 0 << 0 << 1;
        QTest::newRow("plain, 10") << 0 << 10 << 0 << 0;
    }

    void leaveRequestsByClassAndReason()
    {
        QFETCH(int, institution);
        QFETCH(int, reason);
        QFETCH(int, refreshes);
        QFETCH(int, leaves);
        enterPage(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2, institution);
        if (QTest::currentTestFailed()) {
            return;
        }
        UserManager::instance()->addUser(userJson(QStringLiteral("student"), QStringLiteral("s2")));
        NotificationCenter *hub = NotificationCenter::instance();
        QSignalSpy refresh(hub, &NotificationCenter::signal_refreshClassRoomReq);
        QSignalSpy leaveReq(hub, &NotificationCenter::signal_leaveClassRoomReq);
        LeaveRecorder left(m_page.data(), &ClassRoomPage::signal_leaveClassRoom);
        m_page->leave(context()->currentClass(), eLeaveFrom(reason));
        // Both requests must have gone out by the time leave() returns, whereas the page's own
        // leave signal may follow later and is waited for. That signal carries the reason
        // unchanged in all three rows.
        QCOMPARE(refresh.count(), refreshes);
        QCOMPARE(leaveReq.count(), leaves);
        QTRY_COMPARE(left.reasons, QList<int>{reason});
        // Only the current user stays in the registry.
        QVERIFY(UserManager::instance()->students().isEmpty());
        QVERIFY(!m_page->isClassBoardReady());
    }

    void forcedLogoutTipsAndLeavesWithZero()
    {
        // Tips run only under a main window.
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        LeaveRecorder left(m_page.data(), &ClassRoomPage::signal_leaveClassRoom);
        QStringList texts;
        QWidget *tipParent = nullptr;
        // Starts at -1 so that a tip that never showed cannot pass for one that showed before any
        // leave signal; only the action below can make it 0.
        int leftWhileOpen = -1;
        // The tip runs its own modal loop: the check runs inside it.
        whenTipShows([&](ConfirmDialog *tip) {
            tipParent = tip->parentWidget();
            leftWhileOpen = left.reasons.size();
            for (const QLabel *label : tip->findChildren<QLabel *>()) {
                texts << label->text();
            }
            // Accepting ends the tip's modal loop, and only then can the page go on to send its
            // leave signal.
            tip->accept();
        });
        m_page->leave(context()->currentClass(), eLeaveFrom(1));
        // The page is asked to leave with 1 but reports 0 once the tip has been accepted.
        // Comparing the whole list also rules out a second signal.
        QTRY_COMPARE(left.reasons, QList<int>{0});
        QCOMPARE(leftWhileOpen, 0);
        QCOMPARE(tipParent, m_page.data());
        QVERIFY2(texts.contains(UiResourceManager::instance()->getString(QStringLiteral("forcelogout"))),
                 qPrintable(texts.join(QLatin1Char('|'))));
    }

    void pageDestroyedDuringTheTipEmitsNothing()
    {
        // Tips run only under a main window.
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        // A class join forwarded by a second start destroys the page while
        // its tip runs its modal loop.
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        int emitted = 0;
        connect(m_page.data(), &ClassRoomPage::signal_leaveClassRoom, this, [&emitted] { ++emitted; });
        bool shown = false;
        whenTipShows([&](ConfirmDialog *) {
            shown = true;
            // Runs inside the tip's modal loop, with the page's leave sequence still waiting
            // further down the stack. The deleted page takes itself out of m_window, so cleanup()
            // does not delete it twice.
            delete m_page.data();
        });
        m_page->leave(context()->currentClass(), eLeaveFrom(1));
        QTRY_VERIFY(shown);
        QTRY_VERIFY(!openConfirmDialog());
        QVERIFY(!m_page);
        // Deferred deletions are sent explicitly, because processEvents() alone may leave them
        // pending. Only after both calls does a count of 0 show that nothing queued sends the
        // signal late.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCOMPARE(emitted, 0);
    }

    void deletingOnlyTheCurrentUserExits()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        LeaveRecorder exits(m_page->classBoard(), &ClassBoard::signal_leave);
        // "s9" is nobody in this class, while "s1" is the current user that enterPage() set for a
        // student. A late reaction to "s9" would show up too, as a second entry in the list
        // compared at the end.
        emit NotificationCenter::instance()->signal_userDeleted(QStringLiteral("s9"));
        QVERIFY(exits.reasons.isEmpty());
        emit NotificationCenter::instance()->signal_userDeleted(QStringLiteral("s1"));
        QTRY_COMPARE(exits.reasons, QList<int>{6});
    }

    void soakOfPagesAcrossClassModes()
    {
        // The main window destroys and remakes the page whenever the class
        // mode changes: thirty joins alternating between modes 2 and 3.
        context()->setCurrentUser(userJson(QStringLiteral("teacher"), QStringLiteral("t1")));
        // qobject_cast also accepts subclasses, so floating bars and the side frames of every mode
        // are counted, including those that have lost their parent.
        const auto liveExploreFrames = [] {
            int count = 0;
            for (QWidget *widget : QApplication::allWidgets()) {
                count += qobject_cast<ExploreFrame *>(widget) ? 1 : 0;
            }
            return count;
        };
        const auto topLevels = [] {
            int count = 0;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                count += widget->isWindow() ? 1 : 0;
            }
            return count;
        };
        int startWindows = 0;
        int startFrames = 0;
        qint64 warmResident = 0;
        for (int round = 0; round < 30; ++round) {
            // Rounds 0 to 3 build each of the two modes twice before the baseline is taken, which
            // leaves 26 rounds to be measured. Pending deletions are sent first, so that the
            // baseline does not count objects already on their way out.
            if (round == 4) {
                // The first rounds fill the caches that live with the process.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                startWindows = topLevels();
                startFrames = liveExploreFrames();
                warmResident = residentBytes();
            }
            // Even rounds use "1vsN", mode 2, and odd rounds "largeClass", mode 3, so no page
            // follows one of its own mode.
            context()->setCurrentClass(classJson(round % 2 ? QStringLiteral("largeClass") : QStringLiteral("1vsN"), 1));
            QVERIFY(context()->currentClass());
            auto page = std::make_unique<ClassRoomPage>();
            page->resize(1400, 900);
            page->setup();
            page->show();
            QCOMPARE(page->classMode(), round % 2 ? 3 : 2);
            emit page->classBoard()->signal_ready();
            QVERIFY(page->isEnabled());
            page.reset();
            // The test function never returns to the main event loop between rounds, so objects
            // released with deleteLater() would pile up and look like a leak.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 endResident = residentBytes();
        qInfo().nospace() << "soak: resident after 4 rounds " << warmResident / 1024 << " KiB, after 30 rounds "
                          << endResident / 1024 << " KiB, top-level windows " << startWindows << " -> " << topLevels()
                          << ", explore frames " << startFrames << " -> " << liveExploreFrames();
        // Windows and frames must match the baseline exactly, since a single one left behind per
        // round would add 26. Memory gets a margin instead, because an allocator need not return
        // freed pages to the system.
        QCOMPARE(topLevels(), startWindows);
        QCOMPARE(liveExploreFrames(), startFrames);
        // Under ThreadSanitizer 19.4 MiB was measured.
        if (const qint64 bound = soakGrowthBound(16 * 1024 * 1024, 4)) {
            QVERIFY2(endResident - warmResident < bound, qPrintable(QString::number(endResident - warmResident)));
        }
    }
};

// The include after this line brings in the generated meta-object code, which a Q_OBJECT class
// declared in a source file needs in order to link.
QTEST_MAIN(TestClassRoomPage)
#include "tst_classroompage.moc"
