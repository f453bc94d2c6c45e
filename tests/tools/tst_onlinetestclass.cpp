// An online test across the class room: a student's client (the real main
// window and class board) and a teacher (a lumora_member process) in the
// same room of the real signalling server. The teacher starts a test whose
// answer page is ours on a local fake; the page answers with a text holding
// a quote, a backslash, U+2028 and "</script>", and the teacher receives
// that answer unchanged. A start that names a local file or a script opens
// nothing and reads no file (strace).
#include "channeltestkit.h"
#include "clientcontextscope.h"
#include "httpfake.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "memberprocess.h"
#include "rtcservicescope.h"
#include "signallingserver.h"

#include "app/mainwindow.h"
#include "classboard/classboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "stream/streamsession.h"
#include "tools/onlinetest/webonlinetestdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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
        QVERIFY(m_teacher->waitForSignal(QStringLiteral("signal_userJoined")));
        emit NotificationCenter::instance()->signal_classStarted(context()->currentClass());
        QTRY_VERIFY_WITH_TIMEOUT(DefaultImSession::instance()->canSend(), WaitMs);
        QCOMPARE(context()->classMode(), 2);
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
        // The dialog runs its own loop: a polling timer closes it once the
        // teacher has the answer, as the teacher's closedialog would (or
        // after the wait, so that a failure ends the loop).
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
        // The dialog runs its own loop, in which this timer asks the teacher
        // to close it once its page posts (or closes it after the wait, so
        // that a failure ends the loop).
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
};

QTEST_MAIN(TestOnlineTestClass)
#include "tst_onlinetestclass.moc"
