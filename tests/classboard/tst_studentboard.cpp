// The student's board on a real classroom page: the teacher's timer,
// responder and online-test commands as the IM session hands them over,
// hands-up and the unread badge, the co-hosting prompt's length, and the
// large class's layout, play statuses and sign-in against a local business
// server; the recorders' failures while in the class and the large class's
// replay layout.
#include "httpfake.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "reportserverfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/student/studentclassboard.h"
#include "classboard/student/largeclassframe.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "classroom/classroompage.h"
#include "stream/largeclasslinemanager.h"
#include "devices/devicecontroller.h"
#include "documents/model/mutidocmanager.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribbleframe.h"
#include "documents/scribble/scribbleroom.h"
#include "im/defaultimsession.h"
#include "preview/handsuphandler.h"
#include "preview/mainwindowpreviewframe.h"
#include "recording/docrecord/docrecorder.h"
#include "recording/recorders/recordadapter.h"
#include "recording/replay/replayer.h"
#include "stream/streamcontextmanager.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"
#include "tools/onlinetest/webonlinetest.h"
#include "tools/onlinetest/webonlinetestdialog.h"
#include "tools/responder/studentrespondercontroller.h"
#include "tools/timer/timerdialog.h"
#include "widgets/animationbutton.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QList<HttpFakeRequest> signIns(const HttpFake &business)
{
    QList<HttpFakeRequest> found;
    for (const HttpFakeRequest &request : business.requests()) {
        if (request.path == QLatin1String("/roll/stusign"))
            found.append(request);
    }
    return found;
}

} // namespace

class TestStudentBoard : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_reports;
    // Serves the classroom's chat page, which the page loads once the board is ready.
    HttpFake m_chatPages;
    std::unique_ptr<MainWindowFixture> m_windows;
    std::unique_ptr<ClassRoomPage> m_page;
    QPointer<StudentClassBoard> m_board;

    void enter(const QString &category, int status, const QJsonObject &extra = QJsonObject())
    {
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(compact({{"id", "s1"}, {"name", "Stu"}, {"type", "student"}, {"token", "tok"}}));
        QJsonObject klass{{"id", "L100"},          {"category", category}, {"status", status - 1},
                          {"title", "Maths"},      {"teacherId", "t1"},    {"teacher_name", "Teacher"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            klass.insert(it.key(), it.value());
        context->setCurrentClass(compact(klass));
        QVERIFY(context->currentClass());
        context->classController()->deviceController()->setDeviceTestSuppressed(true);
        context->setConfigParam(QStringLiteral("imPageUrl"), m_chatPages.baseUrl() + QStringLiteral("/im/chat.html"));
        m_page = std::make_unique<ClassRoomPage>();
        m_page->resize(1600, 1000);
        m_page->setup();
        m_board = qobject_cast<StudentClassBoard *>(m_page->classBoard());
        QVERIFY(m_board);
    }

    TimerDialog *timer() const { return m_board->findChild<TimerDialog *>(); }

    // The time a timer window shows, as mm:ss.
    static QString shownTime(const TimerDialog *dialog)
    {
        const int seconds = dialog->seconds();
        return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }

    void timerCmd(const QJsonObject &command, const QString &version = QStringLiteral("1.0"))
    {
        emit DefaultImSession::instance()->signal_onRecievedTimerCmd(compact(command), version);
    }

private slots:
    void initTestCase()
    {
        m_reports = std::make_unique<ReportServerFixture>();
        QVERIFY(m_reports->isReady());
        m_chatPages.setReply(QStringLiteral("GET"), QStringLiteral("/im/chat.html"),
                             HttpFakeReply{200, "<html><body></body></html>", "text/html", {}, 0, false});
        DefaultImSession::create();
        m_windows = std::make_unique<MainWindowFixture>();
        QVERIFY(MainWindow::instance());
    }

    void cleanup()
    {
        m_page.reset();
        ClientContext::instance()->clearCurrentClass();
    }

    void cleanupTestCase()
    {
        m_windows.reset();
        m_reports.reset();
    }

    // The teacher's timer commands, one after another, as a student sees them.
    void timerCommands()
    {
        enter(QStringLiteral("1vsN"), 2);
        LogCapture log;
        // Nothing to pause, continue or close yet; a "sync" close opens nothing.
        timerCmd({{"cmd", "pause"}, {"index", "1"}});
        timerCmd({{"cmd", "continue"}, {"index", "1"}});
        timerCmd({{"cmd", "close"}, {"index", "1"}, {"cause", "close"}});
        timerCmd({{"cmd", "sync"}, {"index", "1"}, {"seconds", 30}, {"state", "close"}});
        QVERIFY(!timer());
        // Another version changes nothing.
        timerCmd({{"cmd", "start"}, {"index", "1"}, {"seconds", 90}}, QStringLiteral("1.1"));
        timerCmd({{"cmd", "sync"}, {"index", "1"}, {"seconds", 90}, {"state", "start"}}, QStringLiteral("2.0"));
        QVERIFY(!timer());
        QCOMPARE(log.countContaining(QStringLiteral("--timer command protocal version not match")), 2);

        timerCmd({{"cmd", "start"}, {"index", "1"}, {"seconds", 90}, {"userid", "t1"}, {"roomid", "L100"}});
        QPointer<TimerDialog> dialog = timer();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->state(), int(TimerDialog::Running));
        QCOMPARE(shownTime(dialog), QStringLiteral("01:30"));
        // Thirty ticks of the window's own clock.
        for (int tick = 0; tick < 30; ++tick)
            dialog->onTimeOut();
        QCOMPARE(shownTime(dialog), QStringLiteral("01:00"));
        // "continue" on a running timer does nothing.
        timerCmd({{"cmd", "continue"}, {"index", "1"}});
        QCOMPARE(dialog->state(), int(TimerDialog::Running));
        timerCmd({{"cmd", "pause"}, {"index", "1"}});
        QCOMPARE(dialog->state(), int(TimerDialog::Paused));
        // A paused window's tick is stopped.
        QVERIFY(!dialog->findChild<QTimer *>()->isActive());
        QCOMPARE(shownTime(dialog), QStringLiteral("01:00"));
        timerCmd({{"cmd", "continue"}, {"index", "1"}});
        QCOMPARE(dialog->state(), int(TimerDialog::Running));
        // A new start restarts with the new index and seconds, in the same window.
        timerCmd({{"cmd", "start"}, {"index", "2"}, {"seconds", 600}});
        QCOMPARE(timer(), dialog.data());
        QCOMPARE(dialog->timerIndex(), 2);
        QCOMPARE(shownTime(dialog), QStringLiteral("10:00"));
        // Both "sync" forms of a running dialog: pause and close.
        timerCmd({{"cmd", "sync"}, {"index", "2"}, {"seconds", 125}, {"state", "pause"}});
        QCOMPARE(dialog->state(), int(TimerDialog::Paused));
        QCOMPARE(shownTime(dialog), QStringLiteral("02:05"));
        timerCmd({{"cmd", "close"}, {"index", "2"}, {"cause", "close"}});
        QTRY_VERIFY(!dialog);
        // A "sync" pause opens a paused timer showing the seconds.
        timerCmd({{"cmd", "sync"}, {"index", "3"}, {"seconds", 45}, {"state", "pause"}});
        QVERIFY(timer());
        QCOMPARE(timer()->state(), int(TimerDialog::Paused));
        QCOMPARE(shownTime(timer()), QStringLiteral("00:45"));
        timerCmd({{"cmd", "sync"}, {"index", "3"}, {"seconds", 45}, {"state", "close"}});
        QTRY_VERIFY(!timer());
        // A minimised main window keeps a new timer hidden until it is restored.
        MainWindow::instance()->setWindowState(Qt::WindowMinimized);
        QVERIFY(MainWindow::instance()->isMinimized());
        timerCmd({{"cmd", "start"}, {"index", "4"}, {"seconds", 60}});
        QVERIFY(timer());
        QVERIFY(!timer()->isVisible());
        MainWindow::instance()->setWindowState(Qt::WindowMaximized);
        m_board->windowStateChanged(Qt::WindowMaximized);
        QVERIFY(timer()->isVisible());
    }

    // The responder's commands reach the controller; another version none.
    void responderCommandsForwardedWhole()
    {
        enter(QStringLiteral("1vsN"), 2);
        const QString start = QStringLiteral("{\"cmd\":\"start\",\"id\":\"7\",\"timeout\":10,\"userid\":\"t1\",\"roomid\":\"L100\"}");
        emit DefaultImSession::instance()->signal_onRecievedResponderCmd(start, QStringLiteral("2.0"));
        QVERIFY(!m_board->responderController());
        emit DefaultImSession::instance()->signal_onRecievedResponderCmd(start, QStringLiteral("1.0"));
        QVERIFY(m_board->responderController());
        QCOMPARE(m_board->responderController()->contestId(), 7);
        QCOMPARE(m_board->responderController()->anchorWidget(), m_board->contentFrame());
    }

    // Every query value of the online-test address is percent-encoded; plain
    // values come out as they are.
    void onlineTestAddresses_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "choice" << "Stu_1.a~b-c"
                               << "http://q/t?questiontype=choice&deviceName=pc&classType=2&userRole=student&"
                                  "language=en&uid=s1&un=Stu_1.a~b-c&uavatar=http%3A%2F%2Fa%2Fx.png";
        QTest::newRow("hostile") << "1&uid=evil#x" << QString::fromUtf8("李 & #")
                                 << "http://q/t?questiontype=1%26uid%3Devil%23x&deviceName=pc&classType=2&"
                                    "userRole=student&language=en&uid=s1&un=%E6%9D%8E%20%26%20%23&"
                                    "uavatar=http%3A%2F%2Fa%2Fx.png";
    }

    void onlineTestAddresses()
    {
        QFETCH(QString, type);
        QFETCH(QString, userName);
        QFETCH(QString, expected);
        const QString url = StudentClassBoard::onlineTestDialogUrl(QStringLiteral("http://q/t"), type,
                                                                   QStringLiteral("2"), QStringLiteral("en"),
                                                                   QStringLiteral("s1"), userName,
                                                                   QStringLiteral("http://a/x.png"));
        QCOMPARE(url, expected);
        const QUrlQuery query(QUrl(url).query());
        QCOMPARE(query.queryItems().size(), 8);
        QCOMPARE(query.queryItemValue(QStringLiteral("questiontype"), QUrl::FullyDecoded), type);
        QCOMPARE(query.queryItemValue(QStringLiteral("un"), QUrl::FullyDecoded), userName);
        const QString popup = StudentClassBoard::onlineTestPopupUrl(QStringLiteral("http://q/t"), type);
        QCOMPARE(QUrlQuery(QUrl(popup).query()).queryItemValue(QStringLiteral("questiontype"), QUrl::FullyDecoded),
                 type);
        QCOMPARE(QUrlQuery(QUrl(popup).query()).queryItemValue(QStringLiteral("clienttype")), QStringLiteral("client"));
    }

    // The teacher starts a test: the student's page of the test opens in a
    // web view at the bottom of the content (a modal dialog in modes 2 and 4,
    // a pop-up over the teacher's video in mode 3) and asks the test server
    // for the address with the class's values. The teacher's stop closes the
    // pop-up and shows the dialog's results at 740 x 445; another reason
    // leaves the dialog as it is; "closedialog" closes it.
    void onlineTestOpensAndStops_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("stopArgs");
        QTest::addColumn<QString>("reason");
        QTest::newRow("1-to-N, teacher stops")
            << "1vsN" << 2 << "{\"reason\": \"stop_by_teacher\", \"qoption\":{}}" << "stop_by_teacher";
        QTest::newRow("small class, time over") << "smallClass" << 4 << "{\"reason\":\"timeout\"}" << "timeout";
        QTest::newRow("large class") << "largeClass" << 3 << QString() << QString();
    }

    void onlineTestOpensAndStops()
    {
        QFETCH(QString, category);
        QFETCH(int, mode);
        QFETCH(QString, stopArgs);
        QFETCH(QString, reason);
        HttpFake tests;
        tests.setReply(QStringLiteral("GET"), QStringLiteral("/test/page"),
                       HttpFakeReply{200, "<html><body style='background:#3050f0'>Q1</body></html>", "text/html", {}, 0, false});
        QVERIFY(tests.start());
        enter(category, 2);
        QCOMPARE(ClientContext::instance()->classMode(), mode);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        const QString page = tests.baseUrl() + QStringLiteral("/test/page");
        const QString start = compact({{"cmd", "start"}, {"id", 7}, {"url", page},
                                       {"args", compact({{"type", "single & multi"}})}});
        const QString stop = compact({{"cmd", "stop"}, {"id", 7}, {"args", stopArgs}});
        ImSession *im = DefaultImSession::instance();
        const QString closeDialog = compact({{"cmd", "closedialog"}, {"id", 7}});
        QPointer<QWidget> shown;
        QRect geometry;
        QSize afterStop;
        // The dialog runs its own loop: a polling timer plays the teacher.
        QTimer teacher;
        teacher.setInterval(20);
        connect(&teacher, &QTimer::timeout, this, [&] {
            QWidget *window = m_board->findChild<WebOnlineTestPopup *>();
            if (!window) {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    if (qobject_cast<WebOnlineTestDialog *>(top) && top->isVisible())
                        window = top;
                }
            }
            if (!window || !window->isVisible() || tests.requests().isEmpty())
                return;
            teacher.stop();
            shown = window;
            geometry = window->geometry();
            emit im->signal_onRecivedOnlineTestCmd(stop, QStringLiteral("1.0"));
            if (auto *dialog = qobject_cast<WebOnlineTestDialog *>(window)) {
                afterStop = dialog->size();
                emit im->signal_onRecivedOnlineTestCmd(closeDialog, QStringLiteral("1.0"));
            }
        });
        teacher.start();
        emit im->signal_onRecivedOnlineTestCmd(start, QStringLiteral("1.0"));
        QTRY_VERIFY_WITH_TIMEOUT(geometry.isValid() && (!shown || !shown->isVisible()), 15000);
        teacher.stop();
        const HttpFakeRequest request = tests.requests().constFirst();
        QCOMPARE(request.query.queryItemValue(QStringLiteral("questiontype"), QUrl::FullyDecoded),
                 QStringLiteral("single & multi"));
        if (mode == 3) {
            QCOMPARE(request.query.queryItemValue(QStringLiteral("clienttype")), QStringLiteral("client"));
            QWidget *video = m_board->coreVideoFrame();
            const QPoint at = video->mapToGlobal(
                QPoint(int((video->width() * 0.75 - 800) / 2.0), video->height() - 120));
            QCOMPARE(geometry, QRect(at, QSize(800, 120)));
        } else {
            QCOMPARE(request.query.queryItemValue(QStringLiteral("uid")), QStringLiteral("s1"));
            QCOMPARE(request.query.queryItemValue(QStringLiteral("userRole")), QStringLiteral("student"));
            // The page asks for no size: the dialog shows first at the
            // default one, never as the strip the board placed it as.
            QCOMPARE(geometry.size(), QSize(398, 584));
            QCOMPARE(afterStop == QSize(748, 453), reason == QLatin1String("stop_by_teacher"));
        }
        QCOMPARE(tests.requests().size(), 1);
    }

    // The board's reset (the class left) closes a running test's dialog.
    void theBoardsResetClosesTheTest()
    {
        HttpFake tests;
        tests.setReply(QStringLiteral("GET"), QStringLiteral("/test/page"),
                       HttpFakeReply{200, "<html><body>Q1</body></html>", "text/html", {}, 0, false});
        QVERIFY(tests.start());
        enter(QStringLiteral("1vsN"), 2);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        QPointer<WebOnlineTestDialog> shown;
        // The dialog runs its own loop: a polling timer resets the board.
        QTimer ender;
        ender.setInterval(20);
        connect(&ender, &QTimer::timeout, this, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<WebOnlineTestDialog *>(top); dialog && dialog->isVisible()) {
                    ender.stop();
                    shown = dialog;
                    m_board->reset();
                }
            }
        });
        ender.start();
        emit DefaultImSession::instance()->signal_onRecivedOnlineTestCmd(
            compact({{"cmd", "start"}, {"id", 9}, {"url", QString(tests.baseUrl() + QStringLiteral("/test/page"))}, {"args", "{}"}}),
            QStringLiteral("1.0"));
        QTRY_VERIFY_WITH_TIMEOUT(shown.isNull() && !ender.isActive(), 15000);
    }

    // A start whose address is not a web page opens nothing.
    void onlineTestRefusesLocalAddresses_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("url");
        QTest::newRow("dialog, file") << "1vsN" << "file:///etc/passwd";
        QTest::newRow("pop-up, javascript") << "largeClass" << "javascript:alert(1)";
        QTest::newRow("pop-up, qrc") << "largeClass" << "qrc:/json/scripts/string-en.json";
    }

    void onlineTestRefusesLocalAddresses()
    {
        QFETCH(QString, category);
        QFETCH(QString, url);
        enter(category, 2);
        LogCapture log;
        emit DefaultImSession::instance()->signal_onRecivedOnlineTestCmd(
            compact({{"cmd", "start"}, {"id", 8}, {"url", url}, {"args", "{}"}}), QStringLiteral("1.0"));
        QTRY_COMPARE(log.countContaining(QStringLiteral("start refused, not a web address")), 1);
        QTRY_VERIFY(!m_board->findChild<WebOnlineTestPopup *>());
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<WebOnlineTestDialog *>(top) || !top->isVisible());
        QCOMPARE(m_board->runningOnlineTestId(), -1);
    }

    // Hands-up: pressing raises the hand, releasing keeps it up 3 more
    // seconds counting down in the tip; both changes are reported.
    void handsUpCountsDownAndReports()
    {
        enter(QStringLiteral("1vsN"), 2);
        m_page->show();
        AnimationButton *button = m_board->handsUpButton();
        QVERIFY(button);
        button->show();
        m_board->handsUpBtnPress();
        QVERIFY(UserManager::instance()->currentUserState()->isHandUp());
        QVERIFY(m_board->handsUpTipLabel()->isVisible());
        m_board->handsUpBtnRelease();
        QCOMPARE(m_board->handsUpTipLabel()->text(), m_board->handsUpTipLabel()->text().section(' ', 0, -2) + " (3)");
        QTRY_COMPARE_WITH_TIMEOUT(m_board->handsUpReleaseCountdown(), 2, 3000);
        QVERIFY(m_board->handsUpTipLabel()->text().endsWith(QStringLiteral(" (2)")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_board->handsUpTipLabel()->isVisible(), 5000);
        QVERIFY(!UserManager::instance()->currentUserState()->isHandUp());
        // The reports travel on their own; a loaded machine delivers them late.
        const auto codes = [this] {
            QStringList found;
            for (const HttpFakeRequest &request : m_reports->requestsWithOpt(QStringLiteral("useropt")))
                found << queryValue(request, QStringLiteral("code"));
            return found;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(codes().contains(QStringLiteral("55")) && codes().contains(QStringLiteral("63")),
                                  qPrintable(codes().join(',')), 10000);
    }

    void unreadBadge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("five") << 5 << "5";
        QTest::newRow("many") << 150 << "99+";
    }

    void unreadBadge()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        enter(QStringLiteral("1vsN"), 2);
        emit NotificationCenter::instance()->signal_unreadMsgChanged(count);
        QLabel *badge = m_board->unreadMessageLabel();
        QVERIFY(badge);
        QCOMPARE(badge->text(), text);
        QCOMPARE(badge->isVisibleTo(m_board->chatButton()), !text.isEmpty());
    }

    void streamTalkPromptLength_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("seconds");
        QTest::newRow("none") << QString() << 10;
        QTest::newRow("zero") << "0" << 10;
        QTest::newRow("text") << "soon" << 10;
        QTest::newRow("fifteen") << "15" << 15;
    }

    void streamTalkPromptLength()
    {
        QFETCH(QString, config);
        QFETCH(int, seconds);
        ClientContext::instance()->setConfigParam(QStringLiteral("lianMaiPromptTime"), config);
        QCOMPARE(StudentClassBoard::streamTalkPromptSeconds(), seconds);
    }

    // The large class's invitation: the prompt counts down from the
    // configured seconds; refusing, a withdrawal and the board going away
    // each end the flow, and each answer is reported once.
    void streamTalkPrompt_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("button");
        QTest::newRow("refused") << "refuse" << "refuse";
        QTest::newRow("withdrawn") << "withdraw" << "refuse";
        QTest::newRow("board gone") << "destroy" << QString();
    }

    void streamTalkPrompt()
    {
        QFETCH(QString, action);
        QFETCH(QString, button);
        ClientContext::instance()->setConfigParam(QStringLiteral("lianMaiPromptTime"), QStringLiteral("15"));
        enter(QStringLiteral("largeClass"), 2, {{"needLianMai", 1}});
        // The stream service as the program starts it: the board captures through it.
        StreamContextManager::instance()->initializeStreamContext();
        StreamContextManager::instance()->updateStreamContext(false);
        QTRY_VERIFY(StreamSession::current());
        emit DefaultImSession::instance()->signal_joined(QStringLiteral("L100"));
        m_board->streamAdded(compact({{"roomId", "L100"},
                                      {"actorId", "t1"},
                                      {"actorName", "Teacher"},
                                      {"actorType", "teacher"},
                                      {"streamUrl", "mix-1"},
                                      {"streamType", 1},
                                      {"playMode", 1}}));
        QVERIFY(!m_board->largeClassStreamMessage().isEmpty());
        m_reports->takeRequests();
        int secondsShown = 0;
        QTimer user;
        user.setInterval(20);
        connect(&user, &QTimer::timeout, this, [&] {
            ConfirmDialog *prompt = m_board ? m_board->streamTalkPrompt() : nullptr;
            if (!prompt || !prompt->isVisible())
                return;
            secondsShown = m_board->streamTalkPromptSecondsLeft();
            user.stop();
            if (action == QLatin1String("refuse"))
                prompt->clickCancel();
            else if (action == QLatin1String("withdraw"))
                m_board->userAuthorizedStream(QStringLiteral("s1"), 0, false);
            else
                m_page.reset();
        });
        user.start();
        QPointer<StudentClassBoard> board = m_board;
        board->userAuthorizedStream(QStringLiteral("s1"), 3, true);
        QCOMPARE(secondsShown, 15);
        if (action == QLatin1String("destroy")) {
            QVERIFY(!board);
            QVERIFY(MainWindow::instance()->canShowModalDialog());
            return;
        }
        QVERIFY(!board->streamTalkPrompt());
        QVERIFY(!board->isStreamAuthorized());
        QStringList buttons;
        for (const HttpFakeRequest &request : m_reports->takeRequests()) {
            if (queryValue(request, QStringLiteral("code")) == QLatin1String("1013"))
                buttons << request.query.toString(QUrl::FullyDecoded);
        }
        QCOMPARE(buttons.size(), 1);
        QVERIFY2(buttons.constFirst().contains(QStringLiteral("btn_name")) &&
                     buttons.constFirst().contains(button),
                 qPrintable(buttons.constFirst()));
    }

    // The 16:9 box of the large class inside the board.
    void largeClassLayout()
    {
        QCOMPARE(StudentClassBoard::largeClassVideoRect(QSize(1000, 700)), QRect(4, 71, 992, 558));
        QCOMPARE(StudentClassBoard::largeClassVideoRect(QSize(1600, 900)), QRect(0, 0, 1600, 900));
        QVERIFY(StudentClassBoard::largeClassVideoRect(QSize(0, 0)).isEmpty());
        enter(QStringLiteral("largeClass"), 2);
        QVERIFY(m_board->largeClassVideoFrame());
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        QTRY_VERIFY(m_board->width() > 0);
        const QRect box = StudentClassBoard::largeClassVideoRect(m_board->size());
        QTRY_COMPARE(m_board->largeClassVideoFrame()->geometry(), box);
        QCOMPARE(box.width() * 9, box.height() * 16);
    }

    // Play statuses: a second automatic change replaces the first toast.
    void largeClassPlayStatus()
    {
        enter(QStringLiteral("largeClass"), 2);
        ToastTipManager::instance()->enableToasts(); // as the join does
        QSignalSpy status(LargeClassLineManager::instance(), &LargeClassLineManager::signal_playStatus);
        emit LargeClassLineManager::instance()->signal_playStatus(1, 0);
        const int first = m_board->lineChangeToastId();
        QVERIFY(first != 0);
        QVERIFY(m_board->isLineChanging());
        emit LargeClassLineManager::instance()->signal_playStatus(1, 1);
        QVERIFY(m_board->lineChangeToastId() != first);
        emit LargeClassLineManager::instance()->signal_playStatus(8, 1);
        QVERIFY(!m_board->isLineChanging());
        QCOMPARE(m_board->lineChangeToastId(), 0);
        emit LargeClassLineManager::instance()->signal_playStatus(5, 1);
        QVERIFY(m_board->tipToastId() != 0);
        emit LargeClassLineManager::instance()->signal_playStatus(6, 1);
        QCOMPARE(m_board->tipToastId(), 0);
    }

    // What a large-class student sees of the teacher's line: the loading
    // mask once the teacher's stream is announced, the play errors' lasting
    // toasts, and the first picture or a recovered line clearing them all.
    void largeClassMasksAndPlayErrors()
    {
        const auto text = [](const char *key) { return UiResourceManager::instance()->getString(QLatin1String(key)); };
        const auto showing = [&](const char *key) { return ToastTipManager::instance()->isTipShowing(text(key)); };
        // An earlier class closed with the network toast up: the next class
        // shows that toast again when its line fails.
        enter(QStringLiteral("largeClass"), 2);
        ToastTipManager::instance()->enableToasts(); // as the join does
        emit StreamContextSignal::instance()->signal_playErrorOfLargeClass(1);
        QTRY_VERIFY(showing("largeClassPlayError_Network"));
        m_page.reset();
        QVERIFY(!showing("largeClassPlayError_Network"));

        enter(QStringLiteral("largeClass"), 2);
        ToastTipManager::instance()->enableToasts();
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        const auto maskTitle = [this] {
            auto *title = m_board->maskFrame()
                              ? m_board->maskFrame()->findChild<QLabel *>(QStringLiteral("classRoomMaskTitleLabel"))
                              : nullptr;
            return title ? title->text() : QString();
        };
        // No teacher joins here: the teacher-out mask must not step in.
        m_board->setTeacherOutMaskDelayMs(3600000);
        emit DefaultImSession::instance()->signal_joined(QStringLiteral("L100"));
        // Announced on a service this process does not play, so that no real
        // player's errors or pictures mix with the scripted ones.
        m_board->streamAdded(compact({{"roomId", "L100"},
                                      {"actorId", "t1"},
                                      {"actorName", "Teacher"},
                                      {"actorType", "teacher"},
                                      {"streamUrl", "mix-1"},
                                      {"streamType", 1},
                                      {"playMode", 1},
                                      {"streamService", "elsewhere"}}));
        QCOMPARE(m_board->maskKey(), QStringLiteral("largeClassStreamAdded"));
        QVERIFY(m_board->maskFrame()->isVisible());
        QCOMPARE(maskTitle(), text("largeClassStreamAdded"));

        StreamContextSignal *hub = StreamContextSignal::instance();
        emit hub->signal_playErrorOfLargeClass(1);
        QTRY_VERIFY(showing("largeClassPlayError_Network"));
        emit hub->signal_playErrorOfLargeClass(2);
        QTRY_VERIFY(showing("largeClassPlayError_NoStream"));
        // Codes the board does not know change nothing.
        emit hub->signal_playErrorOfLargeClass(3);
        QTRY_VERIFY(showing("largeClassPlayError_Network"));
        QCOMPARE(m_board->maskKey(), QStringLiteral("largeClassStreamAdded"));
        // The line recovers: both toasts go and the picture shows unmasked.
        emit hub->signal_playErrorOfLargeClass(0);
        QTRY_VERIFY(!showing("largeClassPlayError_Network"));
        QTRY_VERIFY(!showing("largeClassPlayError_NoStream"));
        QCOMPARE(m_board->maskKey(), QStringLiteral("firstVideoFrameDecoded"));
        QVERIFY(!m_board->maskFrame()->isVisible());

        // Too many line changes keep their toast until the manager says it is over.
        emit LargeClassLineManager::instance()->signal_playStatus(3, 0);
        QTRY_VERIFY(showing("changeLineOverTimes"));
        emit LargeClassLineManager::instance()->signal_playStatus(7, 0);
        QTRY_VERIFY(!showing("changeLineOverTimes"));

        // A first picture after a failure ends the failure's toast as well.
        emit hub->signal_playErrorOfLargeClass(1);
        QTRY_VERIFY(showing("largeClassPlayError_Network"));
        m_board->onFirstVideoFrameDecoded(QStringLiteral("mix-1"));
        QTRY_VERIFY(!showing("largeClassPlayError_Network"));
        QVERIFY(!m_board->maskFrame()->isVisible());
    }

    // Sign-in: OK sends the request and shows its toast; a second sign-in
    // replaces an open dialog, whose flow then sends nothing.
    void largeClassSignIn()
    {
        HttpFake business;
        QVERIFY(business.start());
        business.setReply(QStringLiteral("POST"), QStringLiteral("/roll/stusign"),
                          HttpFakeReply::json("{\"status\":1,\"data\":{}}"));
        enter(QStringLiteral("largeClass"), 2);
        const QString configured = ClientContext::instance()->configParam(QStringLiteral("businessServerUrl"));
        ClientContext::instance()->setConfigParam(QStringLiteral("businessServerUrl"), business.baseUrl());
        auto restore = qScopeGuard(
            [configured] { ClientContext::instance()->setConfigParam(QStringLiteral("businessServerUrl"), configured); });

        QVERIFY(MainWindow::instance()->canShowModalDialog());
        // The dialogs run their own loops: a polling timer plays the user.
        QPointer<ConfirmDialog> first;
        QPointer<ConfirmDialog> second;
        bool firstGoneBeforeSecondShown = false;
        QTimer user;
        user.setInterval(20);
        bool sawFirst = false;
        connect(&user, &QTimer::timeout, this, [&] {
            ConfirmDialog *shown = m_board ? m_board->signInDialog() : nullptr;
            if (!shown || !shown->isVisible())
                return;
            if (!sawFirst) {
                sawFirst = true;
                first = shown;
                emit DefaultImSession::instance()->signal_largeClassSignIn(
                    "{\"cmd\":\"start\",\"id\":\"sign-2\",\"duration\":30}", QStringLiteral("1.0"));
                return;
            }
            if (!second && shown != first.data()) {
                firstGoneBeforeSecondShown = first.isNull();
                second = shown;
                second->clickOk();
            }
        });
        user.start();
        emit DefaultImSession::instance()->signal_largeClassSignIn("{\"cmd\":\"start\",\"id\":\"sign-1\",\"duration\":30}",
                                                                   QStringLiteral("1.0"));
        QTRY_COMPARE_WITH_TIMEOUT(signIns(business).size(), 1, 10000);
        user.stop();
        QVERIFY(firstGoneBeforeSecondShown);
        QTRY_VERIFY(!m_board->signInDialog());
        const HttpFakeRequest request = signIns(business).constFirst();
        const QString key = request.parts.isEmpty() ? QUrlQuery(QString::fromUtf8(request.body)).queryItemValue("key")
                                                    : QString::fromUtf8(request.part("key"));
        QCOMPARE(key, QStringLiteral("sign-2"));
        const QString signer = request.parts.isEmpty()
                                 ? QUrlQuery(QString::fromUtf8(request.body)).queryItemValue("user_id")
                                 : QString::fromUtf8(request.part("user_id"));
        QCOMPARE(signer, QStringLiteral("s1"));
        // A silent dialog closes by itself after "duration" without a request.
        emit DefaultImSession::instance()->signal_largeClassSignIn("{\"cmd\":\"start\",\"id\":\"sign-3\",\"duration\":1}",
                                                                   QStringLiteral("1.0"));
        LogCapture log;
        QTRY_COMPARE_WITH_TIMEOUT(log.countContaining(QStringLiteral("StudentClassBoard::onLargeClassSignIn: dialog closed")), 1, 8000);
        QVERIFY(!m_board->signInDialog());
        QCOMPARE(signIns(business).size(), 1);
    }

    // The teacher leaving an ongoing class clears the documents; the teacher
    // back finds an empty map and re-sends.
    void teacherLeavingClearsDocuments()
    {
        enter(QStringLiteral("1vsN"), 2);
        emit DefaultImSession::instance()->signal_joined(QStringLiteral("L100"));
        const QString teacher = QStringLiteral(
            "{\"api\":\"join\",\"actorId\":\"t1\",\"actorName\":\"T\",\"actorType\":\"teacher\",\"roomId\":\"L100\"}");
        m_board->userJoined(teacher);
        QCOMPARE(m_board->teacherId(), QStringLiteral("t1"));
        QVERIFY(m_board->onOpenDoc(QStringLiteral("wb1"), 4, QString()));
        QVERIFY(m_board->attachedAdapter());
        m_board->userLeft(QStringLiteral("{\"api\":\"leave\",\"actorId\":\"t1\",\"actorType\":\"teacher\"}"));
        QVERIFY(m_board->teacherId().isEmpty());
        QVERIFY(m_board->documentIds().isEmpty());
        QVERIFY(!m_board->attachedAdapter());
        QCOMPARE(m_board->maskKey(), QStringLiteral("teacherOutofClassRoom"));
        m_board->userJoined(teacher);
        QCOMPARE(m_board->teacherId(), QStringLiteral("t1"));
        QVERIFY(m_board->documentIds().isEmpty());
        QVERIFY(m_board->onOpenDoc(QStringLiteral("wb2"), 4, QString()));
        QCOMPARE(m_board->documentIds(), QStringList{QStringLiteral("wb2")});
    }

    // The teacher's presence over the class modes and small-class kinds: the
    // teacher-out mask while no teacher came (after its delay), the teacher's
    // join lifting it, and the teacher's leave masking the content again and
    // resetting the student's own audio as the kind wants it.
    void teacherPresenceByClassMode_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("mutedAfterLeave");
        QTest::addColumn<bool>("microphoneAfterLeave");
        QTest::newRow("1-to-N") << "1vsN" << QString() << false << true;
        QTest::newRow("small class") << "smallClass" << QString() << false << true;
        QTest::newRow("small class, partial") << "smallClass" << "partial" << false << false;
        QTest::newRow("small class, super") << "smallClass" << "super" << true << true;
        QTest::newRow("large class") << "largeClass" << QString() << false << true;
    }

    void teacherPresenceByClassMode()
    {
        QFETCH(QString, category);
        QFETCH(QString, kind);
        QFETCH(bool, mutedAfterLeave);
        QFETCH(bool, microphoneAfterLeave);
        enter(category, 2);
        // The class's configuration names the small-class kind.
        ClientContext::instance()->setConfigParam(QStringLiteral("smallClassMode"), kind);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        m_board->setTeacherOutMaskDelayMs(50);
        emit DefaultImSession::instance()->signal_joined(QStringLiteral("L100"));
        // Nobody came: the content says so once the delay is over.
        QTRY_COMPARE(m_board->maskKey(), QStringLiteral("teacherOutofClassRoom"));
        DeviceController *devices = ClientContext::instance()->classController()->deviceController();
        devices->setMicrophoneEnabled(true);
        devices->onAudioMuted(QStringLiteral("s1"), false);
        const QString teacher = compact({{"api", "join"}, {"actorId", "t1"}, {"actorName", "T"},
                                         {"actorType", "teacher"}, {"roomId", "L100"}});
        m_board->userJoined(teacher);
        QCOMPARE(m_board->maskKey(), QStringLiteral("onGoing_teacherJoined"));
        m_board->userLeft(compact({{"api", "leave"}, {"actorId", "t1"}, {"actorType", "teacher"}}));
        QVERIFY(m_board->teacherId().isEmpty());
        QCOMPARE(m_board->maskKey(), QStringLiteral("teacherOutofClassRoom"));
        QVERIFY(m_board->maskFrame() && m_board->maskFrame()->isVisible());
        QCOMPARE(devices->isAudioMuted(QStringLiteral("s1")), mutedAfterLeave);
        QCOMPARE(devices->isMicrophoneEnabled(), microphoneAfterLeave);
        QVERIFY(!UserManager::instance()->currentUserState()->isHandUp());
    }

    // A teacher who joins on another stream service takes the class along:
    // the board stops receiving and switches a moment later, leaving the
    // documents as they are.
    void teacherJoinFollowsTheStreamService()
    {
        enter(QStringLiteral("1vsN"), 2);
        ClientContext::instance()->setStreamService(QStringLiteral("agora"));
        emit DefaultImSession::instance()->signal_joined(QStringLiteral("L100"));
        QVERIFY(m_board->onOpenDoc(QStringLiteral("wb1"), 4, QString()));
        LogCapture log;
        m_board->userJoined(compact({{"api", "join"}, {"actorId", "t1"}, {"actorName", "T"}, {"actorType", "teacher"},
                                     {"roomId", "L100"}, {"streamService", "zego"}}));
        QCOMPARE(log.countContaining(QStringLiteral("StudentClassBoard::userJoined: change stream service to:zego")), 1);
        QCOMPARE(log.countContaining(QStringLiteral("ClassBoard::onStreamServiceChanged:")), 0);
        QCOMPARE(m_board->documentIds(), QStringList{QStringLiteral("wb1")});
        QTRY_COMPARE(log.countContaining(QStringLiteral("ClassBoard::onStreamServiceChanged: actorId=t1, streamService:zego")), 1);
    }

    // The board going while its sign-in dialog waits: the flow ends quietly.
    void boardDestroyedDuringSignIn()
    {
        enter(QStringLiteral("largeClass"), 2);
        emit DefaultImSession::instance()->signal_largeClassSignIn("{\"cmd\":\"start\",\"id\":\"sign-9\",\"duration\":30}",
                                                                   QStringLiteral("1.0"));
        QTimer user;
        user.setInterval(20);
        connect(&user, &QTimer::timeout, this, [&] {
            if (m_board && m_board->signInDialog() && m_board->signInDialog()->isVisible())
                m_page.reset();
        });
        user.start();
        QTRY_VERIFY_WITH_TIMEOUT(!m_board, 10000);
        QVERIFY(MainWindow::instance()->canShowModalDialog());
    }

    // Before the class starts a student may scribble: the class's lesson
    // page (or a blank page) opens as the student's own document, under its
    // container key followed by the student's id, shown with the pen bar.
    // Last here: the profile it needs stays read for the process.
    void preClassScribbling_data()
    {
        QTest::addColumn<QString>("lessonPage");
        QTest::addColumn<QString>("opened");
        QTest::newRow("no lesson page") << QString() << "default.blank";
        QTest::newRow("a lesson page") << "unit 7 & more.blank"
                                       << "unit 7 & more.blank";
    }

    void preClassScribbling()
    {
        QFETCH(QString, lessonPage);
        QFETCH(QString, opened);
        QVERIFY(m_reports->app().writeFile(QStringLiteral("profile.ini"),
                                           R"({"1vsN":{"control":{"scribble":"enabled"}}})"));
        enter(QStringLiteral("1vsN"), 1, {{"lesson_slide_url", lessonPage}});
        QVERIFY(ClientContext::instance()->classController()->isScribbleEnabled());
        // With the new scribble server a document keeps one key in its class,
        // so the test can name the key the board must use.
        ClientContext::instance()->setConfigParam(QStringLiteral("newScribble"), QStringLiteral("true"));
        auto restore =
            qScopeGuard([] { ClientContext::instance()->setConfigParam(QStringLiteral("newScribble"), QString()); });
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        emit DefaultImSession::instance()->signal_joined(QStringLiteral("L100"));
        const QString id = MutiDocManager::makeContainerKey(opened, 4) + QStringLiteral("s1");
        QTRY_VERIFY2(m_board->document(id),
                     qPrintable(id + QStringLiteral(" among ") + m_board->documentIds().join(',')));
        QCOMPARE(m_board->documentIds(), QStringList{id});
        QCOMPARE(m_board->attachedAdapter(), m_board->document(id));
        QVERIFY(m_board->document(id)->view() && m_board->document(id)->view()->isVisible());
        auto *pen = m_board->findChild<ScribbleFrame *>();
        QVERIFY(pen && pen->isVisible() && pen->isEnabled());
    }

    // A student whose class is recorded sees the recorders' failures as a
    // tip over the board while in the class; after the board's reset no
    // failure shows.
    void recorderFailuresShowWhileInTheClass()
    {
        enter(QStringLiteral("1vsN"), 2);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        emit DefaultImSession::instance()->signal_joined(QStringLiteral("L100"));
        QTRY_VERIFY(m_board->currentClass());
        // The tips run their own loop: a polling timer reads and answers them.
        QStringList shown;
        QTimer answerer;
        answerer.setInterval(20);
        connect(&answerer, &QTimer::timeout, this, [&shown] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<ConfirmDialog *>(top);
                if (!dialog || !dialog->isVisible()) {
                    continue;
                }
                if (QLabel *text = dialog->findChild<QLabel *>(QStringLiteral("text"))) {
                    shown << text->text();
                }
                dialog->clickOk();
            }
        });
        answerer.start();
        emit RecordAdapterSignal::instance()->signal_exception(7, QStringLiteral("The recorder stopped"));
        emit DocRecorder::instance()->signal_recordError(2, QStringLiteral("No microphone"));
        QCOMPARE(shown, QStringList({QStringLiteral("The recorder stopped"), QStringLiteral("No microphone")}));

        m_board->reset();
        emit RecordAdapterSignal::instance()->signal_exception(7, QStringLiteral("The recorder stopped"));
        emit DocRecorder::instance()->signal_recordError(2, QStringLiteral("No microphone"));
        QTest::qWait(100); // a tip would have shown within the answerer's ticks
        QCOMPARE(shown.size(), 2);
    }

    // The replay of a finished large class: a server recording (record mode
    // 4) fills the 16:9 box with the side panel over its right quarter and
    // the teacher's name above it; a client recording takes the left three
    // quarters beside the panel. The core video hides, and the replay
    // follows the box when the board changes size.
    // The teacher's name is the server's text: one written as markup shows
    // as the text it is, and a picture it names is never decoded.
    void theTeachersNameIsText()
    {
        QImage magenta(64, 64, QImage::Format_RGB32);
        magenta.fill(qRgb(200, 0, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        magenta.save(&buffer, "PNG");
        const QString name =
            QStringLiteral("<img src=\"data:image/png;base64,") + QString::fromLatin1(png.toBase64()) + "\"><b>Tom</b>";
        QWidget board;
        board.resize(1280, 720);
        LargeClassFrame frame;
        frame.create(&board);
        QWidget panel;
        frame.layOut(LargeClassFrame::videoRect(board.size()), &panel);
        frame.setTeacherName(name);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        QLabel *label = frame.teacherNameLabel();
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), name);
        const QImage shown = label->grab().toImage();
        int seen = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                seen += shown.pixel(x, y) == qRgb(200, 0, 200) ? 1 : 0;
            }
        }
        QCOMPARE(seen, 0);
        // Its first characters show, markup and all: the label is as high as a line.
        QVERIFY(label->sizeHint().height() < 40);
    }

    void largeClassReplayLayout_data()
    {
        QTest::addColumn<int>("recordMode");
        QTest::newRow("server recording") << 4;
        QTest::newRow("client recording") << 1;
    }

    void largeClassReplayLayout()
    {
        QFETCH(int, recordMode);
        enter(QStringLiteral("largeClass"), 3, {{"record_mode", recordMode}});
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        emit DefaultImSession::instance()->signal_joined(QStringLiteral("L100"));
        QTRY_VERIFY(m_board->currentClass());
        m_board->loadReplayVideo({QStringLiteral("http://127.0.0.1:9/replay.mp4")});
        ReplayerSpace::Replayer *replay = m_board->replayer();
        QVERIFY(replay && replay->isVisible());
        QWidget *panel = m_page->exploreFrame();
        QVERIFY(panel);
        const auto check = [&] {
            const QRect box = StudentClassBoard::largeClassVideoRect(m_board->size());
            QCOMPARE(m_board->largeClassVideoFrame()->geometry(), box);
            const int left = int(box.width() * 0.75);
            const int side = box.width() - left;
            if (recordMode == 4) {
                QCOMPARE(replay->geometry(), box);
                QCOMPARE(replay->layoutMargins(), QMargins(0, 0, side, 0));
                QCOMPARE(panel->parentWidget(), static_cast<QWidget *>(replay));
                QCOMPARE(panel->geometry(), QRect(left, 0, side, box.height()));
                QVERIFY(panel->isVisible());
                auto *name = replay->findChild<QLabel *>(QStringLiteral("largeClassTeacherNameLabel"));
                QVERIFY(name && name->isVisible());
                QCOMPARE(name->text(), QStringLiteral("Teacher"));
            } else {
                QCOMPARE(replay->geometry(), QRect(box.topLeft(), QSize(left, box.height())));
                QCOMPARE(replay->layoutMargins(), QMargins());
                QVERIFY(panel->parentWidget() != replay);
            }
            QVERIFY(!m_board->coreVideoFrame()->isVisible());
        };
        QTRY_COMPARE(m_board->largeClassVideoFrame()->geometry(),
                     StudentClassBoard::largeClassVideoRect(m_board->size()));
        check();
        if (QTest::currentTestFailed()) {
            return;
        }
        m_page->resize(1300, 900);
        QTRY_COMPARE(m_board->largeClassVideoFrame()->geometry(),
                     StudentClassBoard::largeClassVideoRect(m_board->size()));
        check();
        if (QTest::currentTestFailed()) {
            return;
        }

        // Leaving the class takes the replay with it; the side panel it
        // borrowed stays the board's, for the next class.
        const QPointer<ReplayerSpace::Replayer> replayGone(replay);
        const QPointer<QWidget> panelKept(panel);
        m_board->reset();
        QVERIFY(!m_board->replayer());
        QTRY_VERIFY(!replayGone);
        QVERIFY(panelKept);
        QVERIFY(panelKept->parentWidget());
    }
};

QTEST_MAIN(TestStudentBoard)
#include "tst_studentboard.moc"
