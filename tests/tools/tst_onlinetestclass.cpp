// An online test across the class room: a student's client (the real main
// window and class board) and a teacher (a lumora_member process) in the
// same room of the real signalling server. The teacher starts a test whose
// answer page is ours on a local fake; the page answers with a text holding
// a quote, a backslash, U+2028 and "</script>", and the teacher receives
// that answer unchanged. A start that names a local file or a script opens
// nothing and reads no file (strace). The student's question on leaving the
// class shows above the test's window, whichever came first, on a real
// screen, and her answer leaves the class.
#include "channeltestkit.h"
#include "clientcontextscope.h"
#include "httpfake.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "memberprocess.h"
#include "rtcservicescope.h"
#include "signallingserver.h"
#include "xwindows.h"

#include "app/mainwindow.h"
#include "classboard/classboard.h"
#include "classboard/classboardheaderbar.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "stream/streamsession.h"
#include "tools/onlinetest/webonlinetestdialog.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebView>
#include <QtTest>

#include <memory>

#include <sys/prctl.h>

namespace {

constexpr int WaitMs = 30000;
const QString lessonId = QStringLiteral("900071");

// The answer page: once started it reports the answer and tells the server.
const char *const AnswerPage = "<html><body style='background:#ffffff'><script>\n"
                               "window.globalStartTest = function (message) {\n"
                               "    window.webAdapter.reportOnlineTest('B\\\" \\\\ \\u2028 <\\/script>');\n"
                               "    var request = new XMLHttpRequest();\n"
                               "    request.open('POST', '/answered', false);\n"
                               "    request.send(JSON.stringify(message));\n"
                               "};\n"
                               "window.onload = function () { window.webAdapter.loadedPage(); };\n"
                               "</script>question</body></html>";

const QString Answer = QStringLiteral("B\" \\ \u2028 </script>");

// A page that keeps posting while it runs.
const char *const TickingPage = "<html><body><script>\n"
                                "setInterval(function () {\n"
                                "    var request = new XMLHttpRequest();\n"
                                "    request.open('POST', '/tick', true);\n"
                                "    request.send('1');\n"
                                "}, 50);\n"
                                "window.onload = function () { window.webAdapter.loadedPage(); };\n"
                                "</script>question</body></html>";

// A test page of one colour nothing else on the screen has, which asks for
// 900 x 600 once loaded: larger than the leave question, over which the
// dialog centres itself.
constexpr QRgb PageColour = qRgb(0xc8, 0x14, 0xb4);
const char *const ColouredPage = "<html><body style='margin:0;background:#c814b4'><script>\n"
                                 "window.onload = function () {\n"
                                 "    window.resizeTo(900, 600);\n"
                                 "    window.webAdapter.loadedPage();\n"
                                 "};\n"
                                 "</script></body></html>";

QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

// strace attached to this process and its threads, recording the files it
// opens or looks at until it is stopped.
class FileTrace
{
public:
    bool start(const QString &logPath)
    {
        // Where the kernel lets a process be traced only by its ancestors,
        // this process lets its child tracer in (a no-op elsewhere).
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        m_tracer.start(QStringLiteral("strace"),
                       {QStringLiteral("-f"), QStringLiteral("-e"),
                        QStringLiteral("trace=open,openat,openat2,stat,lstat,newfstatat,statx,access,faccessat"),
                        QStringLiteral("-o"), logPath, QStringLiteral("-p"),
                        QString::number(QCoreApplication::applicationPid())});
        if (!m_tracer.waitForStarted(WaitMs))
            return false;
        // strace tells on its standard error once it is attached.
        QByteArray told;
        return QTest::qWaitFor(
            [&] {
                told += m_tracer.readAllStandardError();
                return told.contains("attached");
            },
            WaitMs);
    }

    void stop()
    {
        m_tracer.terminate();
        m_tracer.waitForFinished(WaitMs);
    }

private:
    QProcess m_tracer;
};

WebOnlineTestDialog *shownDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<WebOnlineTestDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The leave question while it shows.
ConfirmDialog *shownQuestion()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<ConfirmDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Moves the pointer to the widget's centre and clicks, as a user does
// (xdotool), while this process's event loop keeps running.
bool clickOn(const QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                           QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    if (!tool.waitForStarted(WaitMs))
        return false;
    return QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, WaitMs) &&
           tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The pixels of the page's colour the screen shows in the rectangle.
int pagePixels(const QImage &screen, const QRect &area)
{
    return xwindows::pixelsWhere(screen, area, [](QRgb pixel) { return xwindows::near(pixel, PageColour, 6); }).size();
}

} // namespace

class TestOnlineTestClass : public QObject
{
    Q_OBJECT

    SignallingServer m_server;
    HttpFake m_business;
    std::unique_ptr<Member> m_teacher;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<MainWindowFixture> m_windows;

    ClientContext *context() const { return ClientContext::instance(); }

    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const HttpFakeRequest &request : m_business.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    // The reports the teacher received.
    QList<QJsonObject> reports() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &command : m_teacher->messages(QStringLiteral("signal_onRecivedOnlineTestCmd"))) {
            if (command.value(QStringLiteral("cmd")).toString() == QLatin1String("report"))
                found << command;
        }
        return found;
    }

    bool startTest(const QString &id, const QString &url)
    {
        return m_teacher->run(
            cmd("onlineTest", {{"command", QJsonObject{{"cmd", "start"},
                                                       {"id", id},
                                                       {"args", QJsonObject{{"tid", "q7"}, {"type", "single"}}},
                                                       {"url", url}}},
                               {"target", ""}}));
    }

    // The student enters the class (again), as the start page's entry does.
    void enterClass()
    {
        const int joinsBefore = m_teacher->signalArgs(QStringLiteral("signal_userJoined")).size();
        // The class as the start page names it; leaving forgets it.
        context()->setCurrentClass(QStringLiteral("{\"id\":\"%1\",\"title\":\"Tests\",\"type\":\"1\","
                                                  "\"category\":\"1vsN\",\"status\":2,\"roomid\":\"%1\","
                                                  "\"teacherId\":\"t1\"}")
                                       .arg(lessonId));
        QTRY_VERIFY_WITH_TIMEOUT(context()->currentClass(), WaitMs);
        context()->setJoinState(1);
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        if (!DefaultImSession::instance()->isOpened())
            DefaultImSession::instance()->open(QString());
        m_windows->mainWindow->joinClassRoom(context()->currentClass());
        QTRY_VERIFY_WITH_TIMEOUT(
            m_windows->mainWindow->classRoomPage() && m_windows->mainWindow->classRoomPage()->classBoard(), WaitMs);
        // The student is in the room once the teacher heard of it, and may
        // speak once the class has started, as the teacher's start tells.
        QVERIFY(m_teacher->waitForSignal(QStringLiteral("signal_userJoined"), joinsBefore + 1));
        emit NotificationCenter::instance()->signal_classStarted(context()->currentClass());
        QTRY_VERIFY_WITH_TIMEOUT(DefaultImSession::instance()->canSend(), WaitMs);
        QCOMPARE(context()->classMode(), 2);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_business.start());
        HttpFakeReply page;
        page.body = AnswerPage;
        page.contentType = "text/html; charset=utf-8";
        m_business.setReply(QStringLiteral("GET"), QStringLiteral("/answer"), page);
        page.body = TickingPage;
        m_business.setReply(QStringLiteral("GET"), QStringLiteral("/ticking"), page);
        page.body = ColouredPage;
        m_business.setReply(QStringLiteral("GET"), QStringLiteral("/coloured"), page);
        m_business.setReply(QStringLiteral("GET"), QStringLiteral("/im/chat.html"),
                            HttpFakeReply{200, "<html><body></body></html>", "text/html", {}, 0, false});
        m_business.setReply(
            QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"),
            HttpFakeReply::json(QByteArray("{\"status\":\"ok\",\"time\":\"2026-12-12 09:00:00\",\"data\":{\"id\":\"") +
                                lessonId.toUtf8() + "\",\"room_id\":\"" + lessonId.toUtf8() +
                                "\",\"type\":\"1\",\"category\":\"1vsN\",\"status\":2,\"start_time\":\"2026-12-12 "
                                "09:10:00\",\"end_time\":\"2026-12-12 09:50:00\"},\"students\":[{\"id\":\"s1\","
                                "\"name\":\"Bo\"}]}"));
        m_teacher = std::make_unique<Member>();
        QVERIFY(m_teacher->start(m_server.url()));
        QVERIFY(m_teacher->run(cmd("login", {{"user", "t1"},
                                             {"type", "teacher"},
                                             {"name", "Ann"},
                                             {"klass", lessonId},
                                             {"category", "1vsN"},
                                             {"teacher", "t1"},
                                             {"service", "rtc"},
                                             {"presence", true}})));
        QVERIFY(m_teacher->run(cmd("start")));
        QVERIFY(m_teacher->run(cmd("join", {{"actorId", "t1"},
                                            {"actorName", "Ann"},
                                            {"actorType", "teacher"},
                                            {"appId", "7"},
                                            {"roomId", lessonId}})));
        QVERIFY(m_teacher->run(cmd("enableSend", {{"on", true}})));

        m_scope = std::make_unique<ClientContextScope>(
            QStringLiteral("{\"businessServerUrl\":\"%1\",\"startMode\":\"isolated\",\"appId\":\"7\","
                           "\"streamService\":\"rtc\",\"closepingtest\":\"1\"}")
                .arg(m_business.baseUrl())
                .toUtf8());
        QVERIFY(m_scope->isReady());
        serveChannelConfig(m_business, m_business.baseUrl() + QStringLiteral("/r"),
                           {{"imserverUrl", m_server.url()},
                            {"imserverUrlbackup", m_server.url()},
                            {"imPageUrl", QString(m_business.baseUrl() + QStringLiteral("/im/chat.html"))},
                            {"streamService", "rtc"},
                            {"streamSessionEnabledAfterJoinClass", "true"},
                            {"closepingtest", "1"}});
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        const QString user = QStringLiteral("{\"id\":\"s1\",\"type\":\"student\",\"name\":\"Bo\",\"token\":\"s\"}");
        SignallingAccounts::enrolUser(user);
        context()->setCurrentUser(user);
        QTRY_VERIFY_WITH_TIMEOUT(context()->currentUser(), WaitMs);
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));
        m_rtc = std::make_unique<RtcServiceScope>();
        QVERIFY(StreamSession::current());
        enterClass();
    }

    void cleanupTestCase()
    {
        if (DefaultImSession *im = DefaultImSession::instance(); im && im->isOpened())
            im->close();
        m_windows.reset();
        m_rtc.reset();
        m_scope.reset();
        m_teacher.reset();
    }

    // The page that names no web page opens nothing; the teacher's next
    // start opens the answer page, which answers, and the teacher receives
    // the answer as the page gave it.
    void theTeacherReceivesTheAnswerUnchanged()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString secret = folder.filePath(QStringLiteral("secret-answers.html"));
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html>answers</html>");
        file.close();
        FileTrace trace;
        QVERIFY(trace.start(folder.filePath(QStringLiteral("strace.log"))));
        QVERIFY(startTest(QStringLiteral("40"), QUrl::fromLocalFile(secret).toString()));
        QVERIFY(startTest(QStringLiteral("39"), QStringLiteral("javascript:alert(1)")));
        // A polling timer closes the dialog once the teacher has the answer,
        // as the teacher's closedialog would (or after the wait).
        bool sawDialog = false;
        QElapsedTimer waited;
        waited.start();
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            WebOnlineTestDialog *dialog = shownDialog();
            sawDialog = sawDialog || dialog;
            if (dialog && (!reports().isEmpty() || waited.elapsed() > WaitMs))
                dialog->closePopup();
        });
        closer.start(50);
        QVERIFY(startTest(QStringLiteral("41"), m_business.baseUrl() + QStringLiteral("/answer")));
        QTRY_VERIFY_WITH_TIMEOUT(!reports().isEmpty() && sawDialog && !shownDialog(), WaitMs);
        closer.stop();
        // The starts before it never touched the file.
        trace.stop();
        QFile log(folder.filePath(QStringLiteral("strace.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray traced = log.readAll();
        QVERIFY(traced.contains("open"));
        QVERIFY(!traced.contains("secret-answers"));

        const QJsonObject report = reports().constFirst();
        QCOMPARE(report.value("id").toString(), QStringLiteral("41"));
        const QJsonObject args = report.value("args").toObject();
        QCOMPARE(args.value("qid").toString(), QStringLiteral("q7"));
        QCOMPARE(args.value("qoption").toString().toUtf8(), Answer.toUtf8());
        // The page was asked for with the student's values, once: the two
        // addresses before it opened nothing.
        QCOMPARE(requestsTo(QStringLiteral("/answer")), 1);
        for (const HttpFakeRequest &request : m_business.requests()) {
            if (request.path == QLatin1String("/answer")) {
                QCOMPARE(request.query.queryItemValue(QStringLiteral("questiontype")), QStringLiteral("single"));
                QCOMPARE(request.query.queryItemValue(QStringLiteral("userRole")), QStringLiteral("student"));
                QCOMPARE(request.query.queryItemValue(QStringLiteral("uid")), QStringLiteral("s1"));
            }
            if (request.path.endsWith(QLatin1String("/question/result"))) {
                QCOMPARE(request.part("option"), Answer.toUtf8());
            }
        }
        QCOMPARE(requestsTo(QStringLiteral("/answered")), 1);
    }

    // The teacher's "closedialog" closes the student's answer window as the
    // board closes its windows: the window goes with its page, which stops
    // posting, instead of hiding with the page running on.
    void theTeachersCloseDialogEndsTheAnswerPage()
    {
        LogCapture log;
        QPointer<WebOnlineTestDialog> seen;
        QPointer<QWebView> page;
        bool sawDialog = false;
        bool closeSent = false;
        QElapsedTimer waited;
        waited.start();
        QTimer closer;
        // A polling timer asks the teacher to close the dialog once its page
        // posts (or closes it after the wait).
        connect(&closer, &QTimer::timeout, this, [&] {
            if (!sawDialog && (seen = shownDialog())) {
                sawDialog = true;
                page = seen->webView();
            }
            if (sawDialog && !closeSent && requestsTo(QStringLiteral("/tick")) >= 3) {
                closeSent = true;
                closer.stop();
                m_teacher->run(cmd("onlineTest",
                                   {{"command", QJsonObject{{"cmd", "closedialog"}, {"id", "42"}}}, {"target", ""}}));
                closer.start();
            }
            if (seen && waited.elapsed() > WaitMs)
                seen->closePopup();
        });
        closer.start(50);
        QVERIFY(startTest(QStringLiteral("42"), m_business.baseUrl() + QStringLiteral("/ticking")));
        QTRY_VERIFY_WITH_TIMEOUT(closeSent && (!seen || !seen->isVisible()), WaitMs);
        closer.stop();
        QVERIFY(sawDialog);
        QVERIFY(waited.elapsed() < WaitMs);
        // Gone, page and all.
        QTRY_VERIFY_WITH_TIMEOUT(!seen && !page, WaitMs);
        QCOMPARE(log.countContaining(QStringLiteral("WebOnlineTestDialog::closePopup")), 1);
    }

    // While the test shows it is the main window's modal dialog: a tip, and
    // whatever else waits for no modal dialog, does not open over it; what
    // waits for the modal dialog to close goes on once the test closed.
    void aShownTestHoldsBackTheModalTools()
    {
        MainWindow *window = m_windows->mainWindow;
        QTRY_VERIFY_WITH_TIMEOUT(!shownDialog() && window->canShowModalDialog(), WaitMs);
        QVERIFY(startTest(QStringLiteral("45"), m_business.baseUrl() + QStringLiteral("/coloured")));
        QTRY_VERIFY_WITH_TIMEOUT(shownDialog() && shownDialog()->height() > 500, WaitMs);
        QPointer<WebOnlineTestDialog> dialog = shownDialog();
        QCOMPARE(window->registeredModalDialog(), dialog.data());
        QVERIFY(!window->canShowModalDialog());
        // A tip that showed all the same is answered, so that its loop ends.
        bool tipShown = false;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (ConfirmDialog *tip = shownQuestion()) {
                tipShown = true;
                tip->clickOk();
            }
        });
        user.start(50);
        popTipDialog(QStringLiteral("a tip over the test"));
        user.stop();
        QVERIFY(!tipShown);
        ModalDialogSignal *waiter = window->createModalDialogSignal();
        QVERIFY(waiter);
        QSignalSpy released(waiter, &ModalDialogSignal::signal_modalClosed);
        dialog->closePopup();
        QVERIFY(released.wait(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, WaitMs);
        QVERIFY(window->canShowModalDialog());
    }

    // The student asks to leave the ongoing class while the teacher's test
    // comes, or once it shows: the question lies above the test's window on
    // the screen and has the pointer's click, and its OK leaves the class
    // (the teacher hears the student go), the test window going with it.
    void theLeaveQuestionShowsAboveTheTest_data()
    {
        QTest::addColumn<bool>("questionFirst");
        QTest::newRow("question, then the test") << true;
        QTest::newRow("the test, then the question") << false;
    }

    void theLeaveQuestionShowsAboveTheTest()
    {
        QFETCH(bool, questionFirst);
        ClassRoomPage *page = m_windows->mainWindow->classRoomPage();
        ClassController *controller = context()->classController();
        if (!page || !page->classBoard() || !controller || controller->roomState() != ClassController::Joined) {
            enterClass();
            if (QTest::currentTestFailed())
                return;
            page = m_windows->mainWindow->classRoomPage();
        }
        ClassEntry *entry = context()->currentClass();
        QVERIFY(entry);
        entry->setStatus(ClassEntry::StatusOngoing);
        QWidget *exit = page->findChild<QWidget *>(QStringLiteral("exitClassRoomButton"));
        QVERIFY(exit);
        QTRY_VERIFY_WITH_TIMEOUT(exit->isVisible() && exit->isEnabled(), WaitMs);
        const int leftBefore = m_teacher->signalArgs(QStringLiteral("signal_userLeft")).size();
        const QString address = m_business.baseUrl() + QStringLiteral("/coloured");
        const auto testShown = [] {
            WebOnlineTestDialog *dialog = shownDialog();
            return dialog && dialog->height() > 500 &&
                   pagePixels(xwindows::grabScreen(), xwindows::frameGeometry(dialog->winId())) > 100000;
        };
        if (!questionFirst) {
            QVERIFY(startTest(QStringLiteral("43"), address));
            QTRY_VERIFY_WITH_TIMEOUT(testShown(), WaitMs);
        }

        // The question runs its own loop: what the user sees and does while
        // it shows is done from a timer.
        enum Step { AskToLeave, StartTheTest, LookAtTheScreen, Answered };
        Step step = AskToLeave;
        QString seen;
        QRect questionRect;
        QRect testRect;
        int pageUnderQuestion = -1;
        int pageElsewhere = -1;
        QElapsedTimer waited;
        waited.start();
        QElapsedTimer looked;
        QElapsedTimer answered;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            user.stop();
            ConfirmDialog *question = shownQuestion();
            if (step == AskToLeave && question) {
                step = questionFirst ? StartTheTest : LookAtTheScreen;
            } else if (step == StartTheTest) {
                if (!startTest(QStringLiteral("44"), address))
                    seen = QStringLiteral("the teacher could not start the test");
                step = LookAtTheScreen;
            } else if (step == LookAtTheScreen && question && (!questionFirst || testShown())) {
                // Both shown: the question where it is, the test around it,
                // looked at until the question is painted (or for a while).
                const QImage screen = xwindows::grabScreen();
                questionRect = xwindows::frameGeometry(question->winId());
                testRect = xwindows::frameGeometry(shownDialog()->winId());
                pageUnderQuestion = pagePixels(screen, questionRect);
                pageElsewhere = pagePixels(screen, testRect) - pageUnderQuestion;
                if (!looked.isValid())
                    looked.start();
                if ((pageUnderQuestion == 0 && pageElsewhere > 100000) || looked.elapsed() > 10000) {
                    const auto *ok = question->findChild<QPushButton *>(QStringLiteral("okButton"));
                    if (!ok || !clickOn(ok))
                        seen = QStringLiteral("no OK button to click");
                    answered.start();
                    step = Answered;
                }
            } else if (step == Answered && answered.elapsed() > WaitMs) {
                // The answer was not taken: the windows are closed, so that
                // whatever loop holds them ends.
                if (question)
                    question->clickCancel();
                if (WebOnlineTestDialog *dialog = shownDialog())
                    dialog->closePopup();
                return;
            }
            if (step != Answered && waited.elapsed() > 3 * WaitMs) {
                seen = QStringLiteral("the question or the test did not show in time");
                if (question)
                    question->clickCancel();
                if (WebOnlineTestDialog *dialog = shownDialog())
                    dialog->closePopup();
                return;
            }
            user.start();
        });
        user.start(50);
        QVERIFY(clickOn(exit));
        QTRY_VERIFY_WITH_TIMEOUT(step == Answered || !seen.isEmpty(), 4 * WaitMs);
        QVERIFY2(seen.isEmpty(), qPrintable(seen));
        QVERIFY2(questionRect.intersected(testRect).height() > 100 && questionRect.intersected(testRect).width() > 100,
                 "the test's window does not lie where the question is");
        QCOMPARE(pageUnderQuestion, 0);
        QVERIFY(pageElsewhere > 100000);
        // The answer is taken: the student leaves the class room, and the
        // test's window goes with the class.
        QVERIFY(m_teacher->waitForSignal(QStringLiteral("signal_userLeft"), leftBefore + 1));
        QVERIFY2(answered.elapsed() < WaitMs, "the answer was taken only once the test's window had closed");
        user.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!shownDialog() && !shownQuestion(), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(context()->classController()->roomState(), int(ClassController::NotInClass), WaitMs);
        // The main window's part of leaving (it forgets the class) is over
        // before the class is entered again.
        QTRY_VERIFY_WITH_TIMEOUT(!context()->currentClass(), WaitMs);
    }
};

QTEST_MAIN(TestOnlineTestClass)
#include "tst_onlinetestclass.moc"
