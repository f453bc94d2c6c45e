// An online test across the class room with the student as the real Lumora
// program under Xvfb: the teacher (a lumora_member process) starts a test
// whose answer page is ours on the fixture's server, the pointer (xdotool)
// answers in the student's test window, and the teacher receives the answer
// holding a quote, a backslash, U+2028 and "</script>" byte for byte. Starts
// that name a local file or a script open nothing and read no file (the
// client's own trace). A third member, a student, then sends online-test
// commands and a malformed message to the room: nothing opens or closes, and
// the answer page reports its state untouched.
#include "lumorafixture.h"
#include "memberprocess.h"
#include "signallingserver.h"
#include "xwindows.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

constexpr int kProgramWaitMs = LumoraFixture::kProgramWaitMs;
const QString Teacher = QStringLiteral("7001"); // the join answer's teacher
const QString Klass = QStringLiteral("lesson-7");

// The answer page: it asks for 600 x 400 once loaded (608 x 408 with the
// dialog's margins) and is one button. Its start script tells the server;
// the first click reports the answer through the page bridge, every click
// posts what the page received so far.
const char *const AnswerPage = R"(<html><body style='margin:0;background:#ffffff'>
<button id='answer' style='position:fixed;left:0;top:0;width:100%;height:100%'>answer</button>
<script>
var state = {starts: 0, stops: 0, lastStart: null, reported: false};
function post(path, value) {
    var request = new XMLHttpRequest();
    request.open('POST', path, false);
    request.send(JSON.stringify(value));
}
window.globalStartTest = function (message) {
    state.starts += 1;
    state.lastStart = message;
    post('/started', message);
};
window.globalStopTest = function (message) { state.stops += 1; };
document.getElementById('answer').onclick = function () {
    if (!state.reported) {
        state.reported = true;
        window.webAdapter.reportOnlineTest('B\" \\ \u2028 <\/script>');
    }
    post('/state', state);
};
window.onload = function () {
    window.resizeTo(600, 400);
    window.webAdapter.loadedPage();
};
</script></body></html>)";

// The teacher's page: once loaded it starts a test through the page bridge;
// every callback it gets is posted with all it got so far.
const char *const TeacherPage = R"(<html><body><script>
var state = {calls: []};
function post(path, value) {
    var request = new XMLHttpRequest();
    request.open('POST', path, false);
    request.send(JSON.stringify(value));
}
window.onTest = function (id, content) {
    state.calls.push({id: id, content: content});
    post('/teacher-state', state);
};
window.onload = function () {
    window.webAdapter.startOnlineTest(JSON.stringify({tid: 'q7', type: 'single'}), 'onTest');
};
</script>test</body></html>)";

const QString Answer = QStringLiteral("B\" \\ \u2028 </script>");
const QSize DialogSize(608, 408);

QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

// A member logged in to the class's room on the signalling server.
bool enterRoom(Member &member, const QString &url, const QString &id, const QString &type)
{
    return member.start(url) &&
           member.run(cmd("login", {{"user", id},
                                    {"type", type},
                                    {"name", id},
                                    {"klass", Klass},
                                    {"category", "1vsN"},
                                    {"teacher", Teacher},
                                    {"service", "rtc"},
                                    {"presence", true}})) &&
           member.run(cmd("start")) &&
           member.run(cmd(
               "join", {{"actorId", id}, {"actorName", id}, {"actorType", type}, {"appId", "1"}, {"roomId", Klass}})) &&
           member.run(cmd("enableSend", {{"on", true}}));
}

} // namespace

class TestLumoraOnlineTest : public LumoraFixture
{
    Q_OBJECT

    SignallingServer m_signalling;

    // The teacher's received reports.
    static QList<QJsonObject> reports(const Member &teacher)
    {
        QList<QJsonObject> found;
        for (const QJsonObject &command : teacher.messages(QStringLiteral("signal_onRecivedOnlineTestCmd"))) {
            if (command.value(QStringLiteral("cmd")).toString() == QLatin1String("report"))
                found << command;
        }
        return found;
    }

    static bool startTest(Member &teacher, const QString &id, const QString &url)
    {
        return teacher.run(
            cmd("onlineTest", {{"command", QJsonObject{{"cmd", "start"},
                                                       {"id", id},
                                                       {"args", QJsonObject{{"tid", "q7"}, {"type", "single"}}},
                                                       {"url", url}}},
                               {"target", ""}}));
    }

    // The body of the next request to path from *from on.
    QJsonObject nextPost(const QString &path, int *from) const
    {
        HttpFakeRequest found;
        if (!m_server->waitForRequestTo(path, from, &found, kProgramWaitMs))
            return QJsonObject();
        return QJsonDocument::fromJson(found.body).object();
    }

    // Clicks the middle of the test window and returns the state its page
    // posts.
    QJsonObject clickAnswerPage(quint64 dialog)
    {
        int from = m_server->requestCount();
        const QRect frame = xwindows::frameGeometry(dialog);
        if (!xwindows::click(frame.center()))
            return QJsonObject();
        return nextPost(QStringLiteral("/state"), &from);
    }

private slots:
    void initTestCase() { QVERIFY(m_signalling.start()); }

    void init()
    {
        QVERIFY(setUpRun(QStringLiteral(LUMORA_PROGRAM)));
        // The client's own trace also records what files it opens or looks at.
        m_alsoTraced = QStringList{QStringLiteral("open"),   QStringLiteral("openat"),     QStringLiteral("stat"),
                                   QStringLiteral("lstat"),  QStringLiteral("newfstatat"), QStringLiteral("statx"),
                                   QStringLiteral("access"), QStringLiteral("faccessat")};
    }

    void cleanup()
    {
        const QStringList outside = tearDownRun();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    void aStudentAnswersTheTeachersTestThroughTheWholeProgram()
    {
        HttpFakeReply page;
        page.body = AnswerPage;
        page.contentType = "text/html; charset=utf-8";
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/answer"), page);
        page.body = TeacherPage;
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/teacher"), page);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString secret = folder.filePath(QStringLiteral("secret-answers.html"));
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html>answers</html>");
        file.close();

        Member teacher;
        QVERIFY(enterRoom(teacher, m_signalling.url(), Teacher, QStringLiteral("teacher")));
        const QString room =
            QStringLiteral("\"imserverUrl\":\"%1\",\"imserverUrlbackup\":\"%1\"").arg(m_signalling.url());
        QProcess *client = startOneToManyClass(testUser(), 1, room);
        QVERIFY(client);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::classRoomJoined")), kProgramWaitMs);
        // Entering opens the device test; closed as a window manager's close
        // button does.
        quint64 deviceTest = 0;
        QTRY_VERIFY_WITH_TIMEOUT((deviceTest = xwindows::deviceTestWindow(programPid(client))) != 0, kProgramWaitMs);
        QVERIFY(xwindows::requestClose(deviceTest));
        // The student is in the room once the teacher heard of it, and may
        // answer once the class has started, as the teacher's notice tells.
        QVERIFY(teacher.waitForSignal(QStringLiteral("signal_userJoined")));
        QVERIFY(teacher.run(cmd("classNotice", {{"notice", "start"}})));
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("ClassRoomPage::classStarted")), kProgramWaitMs);

        // A file and a script first, then the teacher's page starts the
        // test of the answer page: once that page is asked for, the starts
        // before it were handled.
        QVERIFY(startTest(teacher, QStringLiteral("40"), QUrl::fromLocalFile(secret).toString()));
        QVERIFY(startTest(teacher, QStringLiteral("39"), QStringLiteral("javascript:alert(1)")));
        int from = 0;
        int teacherFrom = 0;
        const QString teacherPage = m_server->baseUrl() + QStringLiteral("/teacher");
        const QString answerPage = m_server->baseUrl() + QStringLiteral("/answer");
        QVERIFY(teacher.run(cmd("onlineTestPage", {{"url", teacherPage}, {"answerUrl", answerPage}})));
        QCOMPARE(nextPost(QStringLiteral("/teacher-state"), &teacherFrom).value(QStringLiteral("calls")).toArray(),
                 (QJsonArray{QJsonObject{{"id", 1}, {"content", QJsonObject{{"notify", "started"}}}}}));
        const QJsonObject started = nextPost(QStringLiteral("/started"), &from);
        QCOMPARE(started.value(QStringLiteral("notify")).toString(), QStringLiteral("starttest"));
        QCOMPARE(started.value(QStringLiteral("testid")).toInt(), 1);
        QCOMPARE(started.value(QStringLiteral("body")).toObject().value(QStringLiteral("args")).toObject(),
                 (QJsonObject{{"tid", "q7"}, {"type", "single"}}));
        quint64 dialog = 0;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = xwindows::windowSized(programPid(client), {DialogSize})) != 0,
                                 kProgramWaitMs);
        QJsonObject state = clickAnswerPage(dialog);
        QCOMPARE(state.value(QStringLiteral("starts")).toInt(), 1);

        // The teacher member receives the report, and its page the answer.
        QTRY_VERIFY_WITH_TIMEOUT(!reports(teacher).isEmpty(), kProgramWaitMs);
        const QJsonObject report = reports(teacher).constFirst();
        QCOMPARE(report.value(QStringLiteral("id")).toString(), QStringLiteral("1"));
        const QJsonObject args = report.value(QStringLiteral("args")).toObject();
        QCOMPARE(args.value(QStringLiteral("qid")).toString(), QStringLiteral("q7"));
        QCOMPARE(args.value(QStringLiteral("qoption")).toString().toUtf8(), Answer.toUtf8());
        QJsonArray calls =
            nextPost(QStringLiteral("/teacher-state"), &teacherFrom).value(QStringLiteral("calls")).toArray();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(1).toObject().value(QStringLiteral("content")).toObject(), args);
        // The page was asked for once, with the student's values; the file
        // and the script opened nothing, and the file was never looked at.
        QCOMPARE(requestsTo(QStringLiteral("/answer")), 1);
        for (const HttpFakeRequest &request : m_server->requests()) {
            if (request.path == QLatin1String("/answer")) {
                QCOMPARE(request.query.queryItemValue(QStringLiteral("questiontype")), QStringLiteral("single"));
                QCOMPARE(request.query.queryItemValue(QStringLiteral("userRole")), QStringLiteral("student"));
                QCOMPARE(request.query.queryItemValue(QStringLiteral("uid")), testUser().value("id").toString());
            }
            if (request.path.endsWith(QLatin1String("/question/result")))
                QCOMPARE(request.part("option"), Answer.toUtf8());
        }
        QByteArray traced;
        for (const QString &log : qAsConst(m_traceLogs)) {
            QFile in(log);
            QVERIFY(in.open(QIODevice::ReadOnly));
            traced += in.readAll();
        }
        QVERIFY(traced.contains("openat("));
        QVERIFY(!traced.contains("secret-answers"));
        QVERIFY(logHolds(QStringLiteral("start refused, not a web address:file:")));
        QVERIFY(logHolds(QStringLiteral("start refused, not a web address:javascript:")));

        // A third member, a student, sends the room online-test commands and
        // a malformed message; they come in the order sent, so once the
        // malformed one is refused, all were handled.
        Member intruder;
        QVERIFY(enterRoom(intruder, m_signalling.url(), QStringLiteral("s9"), QStringLiteral("student")));
        const QString evil = m_server->baseUrl() + QStringLiteral("/evil");
        const QString script = QStringLiteral("1);post('/owned',1);(");
        const QJsonObject noCommand{{"cmd", ""}, {"id", "1"}, {"args", script}};
        const QJsonObject falseAnswer{{"qid", "q7"},
                                      {"qoption", QStringLiteral("\u2028</script><script>post('/owned',1)</script>")}};
        // A command that is no JSON: its "cmd" reads as empty.
        const QString notJson = QStringLiteral("{\"cmd\":\"\"} );post('/owned',1);(");
        const QJsonObject hostile[] = {
            QJsonObject{{"cmd", "start"}, {"id", "1"}, {"args", QJsonObject{{"tid", "x"}}}, {"url", evil}},
            QJsonObject{{"cmd", "start"}, {"id", "2"}, {"args", script}, {"url", evil}},
            QJsonObject{{"cmd", "stop"},
                        {"id", "1"},
                        {"args", QJsonObject{{"reason", "stop_by_teacher"}, {"qoption", script}}}},
            QJsonObject{{"cmd", "closedialog"}, {"id", "1"}},
            noCommand,
            QJsonObject{{"cmd", "report"}, {"id", "1"}, {"args", falseAnswer}},
        };
        for (const QJsonObject &command : hostile)
            QVERIFY(intruder.run(cmd("onlineTest", {{"command", command}, {"target", ""}})));
        const QJsonObject wrapped{{"api", "onlineTest"}, {"command", notJson}, {"version", "1.0"}};
        QVERIFY(
            intruder.run(cmd("raw", {{"text", QString::fromUtf8(QJsonDocument(wrapped).toJson(QJsonDocument::Compact))},
                                     {"target", ""}})));
        QVERIFY(intruder.run(cmd("raw", {{"text", "{\"api\":\"onlineTest\",\"message\":"}, {"target", ""}})));
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("refused \"malformed\" from s9")), kProgramWaitMs);
        QVERIFY(logHolds(QStringLiteral("refused \"onlineTest:start\" from s9")));

        // The student's client refused them all: its test window is the
        // same, and its page reports what it had: one start, no stop.
        QCOMPARE(xwindows::windowSized(programPid(client), {DialogSize}), dialog);
        state = clickAnswerPage(dialog);
        QCOMPARE(state.value(QStringLiteral("starts")).toInt(), 1);
        QCOMPARE(state.value(QStringLiteral("stops")).toInt(), 0);
        QCOMPARE(state.value(QStringLiteral("lastStart")).toObject(), started);
        // The teacher's page got the messages without a command and the
        // intruder's report as the data they are, and ran none of it.
        while (calls.size() < 5) {
            const QJsonArray next =
                nextPost(QStringLiteral("/teacher-state"), &teacherFrom).value(QStringLiteral("calls")).toArray();
            QVERIFY(next.size() > calls.size());
            calls = next;
        }
        QCOMPARE(calls.size(), 5);
        QCOMPARE(calls.at(2).toObject().value(QStringLiteral("content")).toObject(), noCommand);
        QCOMPARE(calls.at(3).toObject().value(QStringLiteral("content")).toObject(), falseAnswer);
        QCOMPARE(calls.at(4).toObject().value(QStringLiteral("content")).toString(), notJson);
        QCOMPARE(requestsTo(QStringLiteral("/evil")), 0);
        QCOMPARE(requestsTo(QStringLiteral("/owned")), 0);
        QCOMPARE(requestsTo(QStringLiteral("/answer")), 1);
        QCOMPARE(reports(teacher).size(), 2);
        QCOMPARE(client->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestLumoraOnlineTest)
#include "tst_lumoraonlinetest.moc"
