// The classroom's tool windows on a real X screen, without a window manager
// and, in a second run, under one (openbox; LUMORA_TEST_WINDOW_MANAGER),
// looked at in screen grabs: the teacher's
// responder, timer and dice open side by side over the board, none hiding
// another, each with its close button in sight; Escape (xdotool) closes the
// one that has the keyboard as its close button does, and only while the
// button shows. A student's online test page leaves the class page usable:
// the dice and the timer the teacher opens during the test come above it,
// and the chat button, clicked with the real pointer, opens the chat above it.
#include "clientcontextscope.h"
#include "httpfake.h"
#include "toolwindowstub.h"
#include "xwindows.h"

#include "app/windowstack.h"
#include "classroom/floatexploreframe.h"
#include "foundation/fileutils.h"
#include "im/defaultimsession.h"
#include "im/respondersession.h"
#include "im/smallclasschatview.h"
#include "im/timersession.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "store/profile.h"
#include "tools/dice/dicedialogmanager.h"
#include "tools/dice/dicedisplaydialog.h"
#include "tools/onlinetest/webonlinetest.h"
#include "tools/onlinetest/webonlinetestdialog.h"
#include "tools/responder/respondercontroller.h"
#include "tools/responder/responderview.h"
#include "tools/timer/teachertimerdialog.h"
#include "tools/timer/timerdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

constexpr int WaitMs = 20000;

// The one-to-many class's control bar with the chat button.
const char *const ControlBarProfile = R"({"1vsN":{"ui":{"controlBar":{"buttons":["message"]}}}})";

// A test page of one colour nothing else on the screen has, which asks for
// 1100 x 700 once loaded.
constexpr QRgb PageColour = qRgb(0xc8, 0x14, 0xb4);
const char *const TestPage = "<html><body style='margin:0;background:#c814b4'><script>\n"
                             "window.onload = function () {\n"
                             "    window.resizeTo(1100, 700);\n"
                             "    window.webAdapter.loadedPage();\n"
                             "};\n"
                             "</script></body></html>";

// The IM session with its channel replaced by a record of the commands.
class RecordingImSession : public DefaultImSession
{
public:
    QStringList sent;
    void sendToUser(const QString &message, const QString &, bool) override { sent << message; }
    void sendTimerCmd(const QString &command, const QString &) override { sent << command; }
    void sendResponderCmd(const QString &command, const QString &) override { sent << command; }
};

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Runs xdotool while this process's event loop keeps running.
bool xdotool(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForStarted(5000)) {
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (tool.state() != QProcess::NotRunning && waited.elapsed() < WaitMs) {
        QTest::qWait(10);
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The window's place on the screen as the X server has it.
QRect onScreen(QWidget *window)
{
    return xwindows::frameGeometry(window->winId());
}

// What the screen shows in the rectangle (screen coordinates), as a user
// sees it: the root window's pixels there.
QImage grabbed(const QRect &area)
{
    const QRect inside = area.intersected(QRect(0, 0, 1920, 1080));
    if (inside.isEmpty()) {
        return QImage();
    }
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, inside.x(), inside.y(), inside.width(), inside.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Pixels the screen shows in the rectangle that are of the colour.
int pixelsOf(const QRect &area, QRgb colour)
{
    const QImage image = grabbed(area);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            count += (line[x] & 0xffffff) == (colour & 0xffffff) ? 1 : 0;
        }
    }
    return count;
}

// Dark pixels the screen shows in the rectangle: the close button's black
// cross.
int darkPixels(const QRect &area)
{
    const QImage image = grabbed(area);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            count += qGray(line[x]) < 100 ? 1 : 0;
        }
    }
    return count;
}

QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Counts the Escape presses that reach a window or its children.
class EscapeWitness : public QObject
{
public:
    int escapes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            ++escapes;
        }
        return false;
    }
};

} // namespace

class TestToolWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RecordingImSession> m_im;
    std::unique_ptr<QProcess> m_windowManager;
    HttpFake m_pages;

    static ClientContext *context() { return ClientContext::instance(); }

    static bool become(const char *role, const QString &id)
    {
        context()->clearCurrentClass();
        context()->setCurrentUser(compact({{"id", id}, {"type", QLatin1String(role)}, {"name", id}, {"token", "x"}}));
        context()->setCurrentClass(compact({{"id", "L100"}, {"category", "1vsN"}, {"status", 2}, {"teacherId", "t1"}}));
        return context()->currentUser() && context()->currentClass();
    }

    // The class page: a main window of that width and 1000 high whose
    // board's content and slide frames are the board; the tools centre over
    // them.
    static void layOut(StubMainWindow &window, int width, const QRect &board)
    {
        window.layOut(QRect(0, 0, width, 1000), board, board);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    }

    // The teacher's timer window as the teacher's board opens it.
    static TeacherTimerDialog *openTeacherTimer(StubMainWindow &window)
    {
        auto *dialog = new TeacherTimerDialog(window.board);
        dialog->setTimerIndex(1);
        dialog->setAnchorWidget(window.board->slide);
        dialog->initFrame();
        dialog->showCentered();
        dialog->activateWindow();
        return dialog;
    }

    // Under a window manager when the run asks for one: started once,
    // before the first window, as a desktop has it.
    void startWindowManager()
    {
        if (qEnvironmentVariable("LUMORA_TEST_WINDOW_MANAGER") != QLatin1String("openbox")) {
            return;
        }
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(),
                 "openbox is missing: scripts/ensure-deps installs it");
        m_windowManager = std::make_unique<QProcess>();
        m_windowManager->setStandardOutputFile(QProcess::nullDevice());
        m_windowManager->setStandardErrorFile(QProcess::nullDevice());
        m_windowManager->start(QStringLiteral("openbox"), QStringList());
        QVERIFY(m_windowManager->waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(xwindows::windowManagerRunning(), WaitMs);
    }

private slots:
    void initTestCase()
    {
        startWindowManager();
        HttpFakeReply page;
        page.body = TestPage;
        page.contentType = "text/html; charset=utf-8";
        m_pages.setReply(QStringLiteral("GET"), QStringLiteral("/test.html"), page);
        QVERIFY(m_pages.start());
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        QVERIFY(m_scope->app().writeFile(QStringLiteral("profile.ini"), ControlBarProfile));
        Profile::instance();
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        // The client's look, the close buttons' pictures among it.
        qApp->setStyleSheet(utility::readTextFile(QStringLiteral(":/qss/scripts/main.qss")));
        m_im = std::make_unique<RecordingImSession>();
        ResponderSession::create();
        TimerSession::create();
    }

    void init() { m_im->sent.clear(); }

    void cleanupTestCase()
    {
        if (m_windowManager) {
            m_windowManager->terminate();
            m_windowManager->waitForFinished(WaitMs);
        }
        m_im.reset();
        m_scope.reset();
        m_pages.stop();
    }

    // The responder, the timer and the dice, each centred over the board by
    // its Part, open beside one another instead: no window hides another,
    // all stay over the board, and each shows its close button's cross.
    void theTeachersToolsOpenSideBySide()
    {
        QVERIFY(become("teacher", QStringLiteral("t1")));
        StubMainWindow window;
        layOut(window, 1600, QRect(0, 0, 1300, 1000));
        ResponderController responder;
        responder.setAnchorWidget(window.board);
        responder.onClickResponder();
        QPointer<TeacherTimerDialog> timer = openTeacherTimer(window);
        DiceDialogManager dice;
        dice.setAnchorWidget(window.board->content);
        dice.onClickDice();
        const QList<QPointer<QWidget>> tools{responder.view(), timer.data(), dice.dialog()};
        for (const QPointer<QWidget> &tool : tools) {
            QVERIFY(tool);
            QVERIFY(QTest::qWaitForWindowExposed(tool.data()));
        }
        QList<QRect> frames;
        for (const QPointer<QWidget> &tool : tools) {
            QTRY_VERIFY_WITH_TIMEOUT(onScreen(tool).size() == tool->size(), WaitMs);
            frames << onScreen(tool);
            QVERIFY2(QRect(0, 0, 1300, 1000).contains(frames.last()), qPrintable(tool->objectName()));
        }
        for (int i = 0; i < frames.size(); ++i) {
            for (int j = i + 1; j < frames.size(); ++j) {
                QVERIFY2(!frames.at(i).intersects(frames.at(j)),
                         qPrintable(QStringLiteral("%1 and %2 overlap").arg(i).arg(j)));
            }
        }
        // The crosses show once each window has painted.
        for (const QPointer<QWidget> &tool : tools) {
            auto *frame = qobject_cast<BaseDragFrame *>(tool.data());
            QVERIFY(frame && frame->closeButtonFrame() && frame->closeButtonFrame()->isVisible());
            const QRect button = globalRect(frame->closeButtonFrame());
            QTRY_VERIFY2_WITH_TIMEOUT(darkPixels(button) >= 8, qPrintable(tool->metaObject()->className()), WaitMs);
        }
        responder.closeResponder();
        if (timer) {
            timer->close();
        }
        dice.reset();
    }

    // Escape on a tool window the teacher opened closes it as its close
    // button does (the timer and the dice tell the class); the responder
    // keeps Escape from closing a running contest, whose close button is
    // hidden too.
    void escapeClosesAToolWindow_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("told");
        QTest::newRow("responder") << "responder"
                                   << "";
        QTest::newRow("timer") << "timer"
                               << "\"cause\": \"close\"";
        QTest::newRow("dice") << "dice"
                              << "{\"cmd\": \"close\"";
    }

    void escapeClosesAToolWindow()
    {
        QFETCH(QString, tool);
        QFETCH(QString, told);
        QVERIFY(become("teacher", QStringLiteral("t1")));
        StubMainWindow window;
        layOut(window, 1600, QRect(0, 0, 1300, 1000));
        ResponderController responder;
        responder.setAnchorWidget(window.board);
        DiceDialogManager dice;
        dice.setAnchorWidget(window.board->content);
        QPointer<QWidget> opened;
        if (tool == QLatin1String("responder")) {
            responder.onClickResponder();
            opened = responder.view();
        } else if (tool == QLatin1String("timer")) {
            opened = openTeacherTimer(window);
        } else {
            dice.onClickDice();
            opened = dice.dialog();
        }
        QVERIFY(opened);
        QVERIFY(QTest::qWaitForWindowExposed(opened.data()));
        const quint64 id = opened->winId();
        // Opened by the teacher's own click, the window has the keyboard.
        QTRY_VERIFY_WITH_TIMEOUT(opened->isActiveWindow(), WaitMs);
        m_im->sent.clear();

        if (tool == QLatin1String("responder")) {
            EscapeWitness witness;
            opened->installEventFilter(&witness);
            QTest::mouseClick(responder.view()->startButton(), Qt::LeftButton);
            QVERIFY(!responder.view()->closeButtonFrame()->isVisible());
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
            QTRY_VERIFY_WITH_TIMEOUT(witness.escapes >= 1, WaitMs);
            QVERIFY(opened && opened->isVisible());
            // The first answer ends the contest and brings the button back.
            responder.view()->firstStudentAck(QStringLiteral("Ann"));
            QVERIFY(responder.view()->closeButtonFrame()->isVisible());
            m_im->sent.clear();
        }
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(!opened, WaitMs);
        // Gone from the screen.
        QTRY_VERIFY_WITH_TIMEOUT(xwindows::frameGeometry(id).isEmpty(), WaitMs);
        if (told.isEmpty()) {
            QCOMPARE(m_im->sent, QStringList());
        } else {
            QCOMPARE(m_im->sent.size(), 1);
            QVERIFY2(m_im->sent.first().contains(told), qPrintable(m_im->sent.first()));
        }
    }

    // During a student's online test the class page stays usable: the dice
    // and the timer opened meanwhile come above the test page, and the chat
    // button, clicked with the real pointer, opens the chat above it.
    void aTestPageLeavesTheClassPageUsable()
    {
        QVERIFY(become("student", QStringLiteral("s1")));
        // The board at the right of the page: the test page over it reaches
        // the chat, which opens at the page's bottom right.
        StubMainWindow window;
        layOut(window, 1920, QRect(400, 0, 1500, 1000));
        WindowStack stack(nullptr, nullptr, &window);
        // The control bar, a window of its own at the page's right, below
        // the test page.
        FloatExploreFrame bar(&window);
        bar.setup();
        QToolButton *chatButton = bar.findChild<QToolButton *>(QStringLiteral("messageButton"));
        QVERIFY(chatButton);
        bar.setGeometry(1920 - bar.width(), 860, bar.width(), 200);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));

        WebOnlineTest test;
        auto *dialog = new WebOnlineTestDialog(&test);
        dialog->setGeometry(750, 999, 800, 1);
        dialog->loadUrl(m_pages.baseUrl() + QStringLiteral("/test.html"));
        bool ran = false;
        QTimer::singleShot(0, dialog, [&] {
            const auto closeAtEnd = qScopeGuard([dialog] { dialog->closePopup(); });
            QTRY_COMPARE_WITH_TIMEOUT(dialog->size(), QSize(1108, 708), WaitMs);
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            // The page came to the front before the tools below: the client
            // keeps its windows in the order they came, and the server's
            // word of the page's activation may come after the dice showed.
            QTRY_VERIFY_WITH_TIMEOUT(dialog->isActiveWindow(), WaitMs);
            // Where the window manager has the dialog now: a busy one may
            // still move it after it showed.
            QTRY_VERIFY2_WITH_TIMEOUT(pixelsOf(dialog->geometry(), PageColour) > 1000 * 600,
                                      qPrintable(QString::number(pixelsOf(dialog->geometry(), PageColour))), WaitMs);
            const QRect testRect = dialog->geometry();

            // The teacher rolls the dice and starts a countdown.
            DiceDialogManager dice;
            dice.setAnchorWidget(window.board->content);
            dice.reciveDiceMessage(compact({{"cmd", "start"}, {"number", 3}, {"userid", "t1"}, {"roomid", "L100"}}));
            QVERIFY(dice.dialog());
            QVERIFY(QTest::qWaitForWindowExposed(dice.dialog()));
            auto *timer = new StudentTimerDialog(window.board);
            timer->setTimerIndex(1);
            timer->setAnchorWidget(window.board->slide);
            timer->initFrame();
            timer->showCentered();
            timer->setSeconds(30);
            QVERIFY(timer->startCountdown());
            QVERIFY(QTest::qWaitForWindowExposed(timer));
            for (QWidget *tool : {static_cast<QWidget *>(dice.dialog()), static_cast<QWidget *>(timer)}) {
                QTRY_COMPARE_WITH_TIMEOUT(onScreen(tool).size(), tool->size(), WaitMs);
                const QRect shown = onScreen(tool);
                QVERIFY(testRect.intersects(shown));
                QTRY_VERIFY2_WITH_TIMEOUT(pixelsOf(shown, PageColour) == 0, qPrintable(tool->metaObject()->className()),
                                          WaitMs);
            }

            // The chat button takes the pointer's click and opens the chat,
            // over the part of the test page it covers.
            const QPoint button = chatButton->mapToGlobal(chatButton->rect().center());
            QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(button.x()), QString::number(button.y()),
                             QStringLiteral("click"), QStringLiteral("1")}));
            SmallClassChatView *chat = bar.smallClassChatView();
            QVERIFY(chat);
            QTRY_VERIFY_WITH_TIMEOUT(chat->isVisible(), WaitMs);
            QVERIFY(QTest::qWaitForWindowExposed(chat));
            const QRect covered = onScreen(chat).intersected(testRect);
            QVERIFY2(covered.width() * covered.height() > 1000, "the chat does not lie over the test page");
            QTRY_VERIFY_WITH_TIMEOUT(pixelsOf(covered, PageColour) == 0, WaitMs);
            // A click on the class page brings it to the front, with the
            // client's windows in their order above it: the tools and the
            // chat still over the test, which is still there under them.
            QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("20"), QStringLiteral("980"),
                             QStringLiteral("click"), QStringLiteral("1")}));
            QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), WaitMs);
            for (QWidget *shown :
                 {static_cast<QWidget *>(dice.dialog()), static_cast<QWidget *>(timer), static_cast<QWidget *>(chat)}) {
                QTRY_VERIFY2_WITH_TIMEOUT(pixelsOf(onScreen(shown).intersected(testRect), PageColour) == 0,
                                          qPrintable(shown->metaObject()->className()), WaitMs);
            }
            QVERIFY(pixelsOf(testRect, PageColour) > 100000);
            dice.reciveDiceMessage(compact({{"cmd", "close"}, {"userid", "t1"}, {"roomid", "L100"}}));
            timer->close();
            ran = true;
        });
        const QPointer<WebOnlineTestDialog> guard(dialog);
        dialog->showModal();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10 * WaitMs);
        QVERIFY(ran);
    }
};

QTEST_MAIN(TestToolWindows)
#include "tst_toolwindows.moc"
