// Online tests: the commands a teacher's test page and a student's answer
// page make travel (kept in a recording IM session), what received commands
// do, what the pages receive from hostile members (data only, the pages'
// state untouched), and the dialog's sizes, scripts, load retries and keys.
// The pages are ours, served by a local fake; each posts back what it got.
#include "clientcontextscope.h"
#include "httpfake.h"
#include "logcapture.h"
#include "toolwindowstub.h"

#include "im/imsession.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "tools/onlinetest/pagevalue.h"
#include "tools/onlinetest/webonlinetest.h"
#include "tools/onlinetest/webonlinetestdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWebView>

#include <atomic>
#include <memory>

namespace {

constexpr int WaitMs = 20000;

const QString Hostile = QStringLiteral("x\"});window.untouched=false;//\\ \u2028 </script>");

// Posts what a page function received, with the page's own state.
const char *const Common = "\n"
                           "window.untouched = true;\n"
                           "function post(path, what) {\n"
                           "    var request = new XMLHttpRequest();\n"
                           "    request.open(\"POST\", path, false);\n"
                           "    request.send(JSON.stringify({what: what, untouched: window.untouched}));\n"
                           "}\n"
                           "";

QByteArray teacherPage()
{
    return QByteArray("<html><body><script>") + Common +
           "\n"
           "window.onTest = function (id, content) { post(\"/callback\", {id: id, content: content}); };\n"
           "window.onload = function () {\n"
           "    window.webAdapter.startOnlineTest('{\"tid\":\"q1\",\"type\":\"single\"}', \"window.onTest\");\n"
           "};\n"
           "</script>teacher</body></html>";
}

QByteArray studentPage()
{
    return QByteArray("<html><body><script>") + Common +
           "\n"
           "window.globalStartTest = function (message) { post(\"/start\", message); };\n"
           "window.globalStopTest = function (message) { post(\"/stop\", message); };\n"
           "window.onload = function () { window.webAdapter.loadedPage(); };\n"
           "</script>student</body></html>";
}

QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Every command the controller hands the room, with its target.
class RecordingSession : public ImSession
{
public:
    struct Sent
    {
        QJsonObject command;
        QString text;
        QString target;
    };
    QList<Sent> sent;

    void open(const QString &) override {}
    void close() override {}
    bool rejoin(const QString &) override { return true; }
    void leave() override {}
    void enableSend(bool) override {}
    void startSession() override {}
    void stopReceiving() override {}
    void setScribbleColor(const QString &, QRgb) override {}
    void setSlideVisible(bool) override {}
    void sendOnlineDocCmd(const QString &, const QString &) override {}
    void sendToUser(const QString &, const QString &, bool) override {}
    void sendMessage(const QString &, const QString &) override {}
    void sendUserState(const QString &, const QString &, const QString &) override {}
    void sendOnlineTestCmd(const QString &command, const QString &target) override
    {
        sent.append({parsed(command), command, target});
    }
    void sendWorkingsapce(int, int) override {}
    void sendLowQualityMsg(const QString &, const QString &, const QString &) override {}
    void sendTimerCmd(const QString &, const QString &) override {}
    void sendResponderCmd(const QString &, const QString &) override {}
    void sendSyncStateRequest(const QString &, const QString &) override {}
    void queueMessage(const ImMessage &) override {}
    void sendLargeClassSignIn(const QString &, const QString &, int) override {}
    bool isOpened() const override { return true; }
    bool isPartialMode() const override { return true; }
};

} // namespace

class TestOnlineTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpFake> m_pages;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RecordingSession> m_session;
    std::unique_ptr<WebOnlineTest> m_test;
    std::unique_ptr<StubMainWindow> m_window;

    ClientContext *context() const { return ClientContext::instance(); }

    void becomeUser(const char *type)
    {
        // A user changes outside a class only.
        context()->clearCurrentClass();
        context()->setCurrentUser(
            QStringLiteral("{\"type\":\"%1\",\"id\":\"%1-1\",\"name\":\"A \\\"B\\\"\",\"token\":\"tk\"}")
                .arg(QLatin1String(type)));
        // The user becomes current once its configuration came.
        QTRY_VERIFY_WITH_TIMEOUT(context()->currentUser() && context()->currentUser()->type() == QLatin1String(type),
                                 WaitMs);
        context()->setCurrentClass(QStringLiteral("{\"id\":\"L9\",\"category\":\"smallClass\",\"status\":2}"));
        QTRY_VERIFY_WITH_TIMEOUT(context()->currentClass(), WaitMs);
        context()->currentClass()->setTeacherId(QStringLiteral("teacher-1"));
    }

    // The bodies the pages posted to the path, in arrival order.
    QList<QJsonObject> posted(const QString &path) const
    {
        QList<QJsonObject> bodies;
        for (const HttpFakeRequest &request : m_pages->requests()) {
            if (request.method == QLatin1String("POST") && request.path == path)
                bodies.append(QJsonDocument::fromJson(request.body).object());
        }
        return bodies;
    }

    void receive(const QString &message) { m_test->onRecivedOnlineTestCmd(message, QStringLiteral("1.0")); }

    static QString startCommand(int id, const QString &url, const QString &args = QStringLiteral("{}"))
    {
        return QStringLiteral("{\"cmd\":\"start\",\"id\":\"%1\",\"url\":%2,\"args\":%3}")
            .arg(id)
            .arg(quoted(url), args);
    }

    static QString quoted(const QString &text)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }

    // A shown dialog over the stub board, loading the page; null on failure.
    QPointer<WebOnlineTestDialog> openDialog(const QString &path)
    {
        QPointer<WebOnlineTestDialog> dialog = new WebOnlineTestDialog(m_test.get());
        dialog->setGeometry(100, 100, 800, 1);
        dialog->loadUrl(m_pages->baseUrl() + path);
        dialog->show();
        return dialog;
    }

private slots:
    void initTestCase()
    {
        m_pages = std::make_unique<HttpFake>();
        serveOurPages();
        QVERIFY(m_pages->start());
        m_scope = std::make_unique<ClientContextScope>(
            QStringLiteral("{\"onlinetestAnswerUrl\":\"%1/student.html\"}").arg(m_pages->baseUrl()).toUtf8());
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void init()
    {
        m_session = std::make_unique<RecordingSession>();
        m_test = std::make_unique<WebOnlineTest>();
        m_test->setImSession(m_session.get());
        m_window = std::make_unique<StubMainWindow>();
        m_window->layOut(QRect(0, 0, 800, 600), QRect(20, 40, 700, 500), QRect(10, 10, 600, 400));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_pages->clearRequests();
    }

    void cleanup()
    {
        m_test.reset();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase()
    {
        m_scope.reset();
        m_pages->stop();
    }

    // Received values go into scripts as JSON when they are JSON, else as
    // strings; callbacks only by a dotted name.
    void pageValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("object") << "{\"a\": [1, \"x\"]}"
                                << "{\"a\": [1, \"x\"]}";
        QTest::newRow("number") << "7"
                                << "7";
        QTest::newRow("empty") << ""
                               << "\"\"";
        QTest::newRow("two values") << "1,2"
                                    << "\"1,2\"";
        QTest::newRow("script") << "1);alert(2"
                                << "\"1);alert(2\"";
        QTest::newRow("U+2028 in a string") << QStringLiteral("[\"a\u2028b\"]") << "[\"a\\u2028b\"]";
        QTest::newRow("quote and backslash") << "a\"b\\"
                                             << "\"a\\\"b\\\\\"";
    }

    void pageValues()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(pagevalue::scriptJson(text), expected);
        QVERIFY(pagevalue::isCallbackName(QStringLiteral("window.globalStartTest")));
        QVERIFY(pagevalue::isCallbackName(QStringLiteral("$cb_1")));
        for (const char *bad : {"", "a.", "1a", "a(1)", "a;b", "a .b", "a[0]"})
            QVERIFY2(!pagevalue::isCallbackName(QLatin1String(bad)), bad);
    }

    // Two starts without a stop: the first is stopped for the room, the
    // next id starts, and the page's callback hears of it.
    void theTeacherStartsStopsAndCloses()
    {
        becomeUser("teacher");
        QSignalSpy callbacks(m_test.get(), &WebOnlineTest::onSignal_Callback);
        const int first = m_test->startOnlineTest(QStringLiteral("{\"tid\":\"q1\",\"type\":\"single\",\"x\":[1]}"),
                                                  QStringLiteral("window.cb"));
        const int second =
            m_test->startOnlineTest(QStringLiteral("{\"tid\":\"q2\",\"type\":\"multi\"}"), QStringLiteral("window.cb"));
        QCOMPARE(second, first + 1);
        QCOMPARE(m_session->sent.size(), 3);
        const QJsonObject start = m_session->sent.at(0).command;
        QCOMPARE(start.value("cmd").toString(), QStringLiteral("start"));
        QCOMPARE(start.value("id").toString(), QString::number(first));
        QCOMPARE(start.value("args").toObject().value("x").toArray(), QJsonArray{1});
        QCOMPARE(start.value("url").toString(), m_pages->baseUrl() + QStringLiteral("/student.html"));
        QCOMPARE(m_session->sent.at(0).target, QString());
        QCOMPARE(m_session->sent.at(1).text,
                 QStringLiteral(
                     "{\"cmd\": \"stop\",\"id\": \"%1\",\"args\":{\"reason\": \"stop_by_teacher\", \"qoption\":{}} }")
                     .arg(first));
        QCOMPARE(m_session->sent.at(2).command.value("id").toString(), QString::number(second));
        QCOMPARE(callbacks.size(), 2);
        QCOMPARE(callbacks.at(1).at(0).toInt(), second);
        QCOMPARE(callbacks.at(1).at(2).toString(), QStringLiteral("{\"notify\": \"started\"}"));
        QCOMPARE(m_test->tid(), QStringLiteral("q2"));
        QCOMPARE(m_test->type(), QStringLiteral("multi"));

        // The page's own stop arguments travel as the reason's qoption.
        m_test->stopOnlineTest(second, QStringLiteral("{\"a\":1}"));
        QCOMPARE(m_session->sent.last().command.value("args").toObject(),
                 (QJsonObject{{"reason", "stop_by_teacher"}, {"qoption", QJsonObject{{"a", 1}}}}));
        QCOMPARE(m_test->currentTestId(), -1);

        // Closing every answer window leaves the teacher's test as it is.
        const int third = m_test->startOnlineTest(QStringLiteral("{}"), QStringLiteral("window.cb"));
        m_test->closeDialog(-1);
        QCOMPARE(m_session->sent.last().text, QStringLiteral("{\"cmd\": \"closedialog\",\"id\": \"-1\"}"));
        QCOMPARE(m_test->currentTestId(), third);
    }

    void aStudentCannotActAsTheTeacher()
    {
        becomeUser("student");
        QCOMPARE(m_test->startOnlineTest(QStringLiteral("{}"), QStringLiteral("cb")), -1);
        m_test->stopOnlineTest(1, QString());
        m_test->closeDialog(1);
        QVERIFY(m_session->sent.isEmpty());
        // Nor a teacher as a student: no report, and none without a test.
        m_test->reportOnlineTest(QStringLiteral("A"));
        becomeUser("teacher");
        m_test->reportOnlineTest(QStringLiteral("A"));
        QVERIFY(m_session->sent.isEmpty());
    }

    // The student's answer travels to the teacher exactly as given, twice
    // when given twice, and is posted to the business server.
    void theStudentsAnswerReachesTheTeacherUnchanged()
    {
        becomeUser("student");
        receive(startCommand(12, m_pages->baseUrl() + "/student.html", "{\"tid\":\"q\\\"1\",\"type\":\"single\"}"));
        const QString answer = QStringLiteral("B\" \\ \u2028 </script>");
        m_test->reportOnlineTest(answer);
        m_test->reportOnlineTest(QStringLiteral("C"));
        QCOMPARE(m_session->sent.size(), 2);
        const RecordingSession::Sent report = m_session->sent.at(0);
        QCOMPARE(report.target, QStringLiteral("teacher-1"));
        QCOMPARE(report.command.value("cmd").toString(), QStringLiteral("report"));
        QCOMPARE(report.command.value("id").toString(), QStringLiteral("12"));
        QCOMPARE(report.command.value("args").toObject(), (QJsonObject{{"qid", "q\"1"}, {"qoption", answer}}));
        // Plain values keep the template's text.
        QCOMPARE(m_session->sent.at(1).text,
                 QStringLiteral(
                     "{\"cmd\": \"report\",\"id\": \"12\", \"args\":{\"qid\": \"q\\\"1\", \"qoption\": \"C\"} }"));
        // Both posts, in whichever order their connections deliver them.
        QSet<QByteArray> options;
        int from = 0;
        for (int i = 0; i < 2; ++i) {
            HttpFakeRequest post;
            QVERIFY(m_scope->configServer().waitForRequestTo(QStringLiteral("/question/result"), &from, &post));
            options.insert(post.part("option"));
            QCOMPARE(post.part("tid"), QByteArray("q\"1"));
            QCOMPARE(post.part("uid"), QByteArray("student-1"));
        }
        QCOMPARE(options, (QSet<QByteArray>{answer.toUtf8(), QByteArray("C")}));
    }

    // What a student does with received commands.
    void theStudentFollowsTheRoom()
    {
        becomeUser("student");
        QSignalSpy starts(m_test.get(), &WebOnlineTest::signal_startTest);
        QSignalSpy stops(m_test.get(), &WebOnlineTest::signal_stopTest);
        QSignalSpy closes(m_test.get(), &WebOnlineTest::signal_closeDialog);
        const QString page = m_pages->baseUrl() + QStringLiteral("/student.html");
        receive(startCommand(3, page, "{\"tid\":\"a\",\"type\":\"t\"}"));
        // A new start while one runs stops the old one first.
        receive(startCommand(4, page, "{\"tid\":\"b\",\"type\":\"u\"}"));
        QCOMPARE(stops.size(), 1);
        QCOMPARE(stops.at(0).at(0).toInt(), 3);
        QCOMPARE(starts.size(), 2);
        QCOMPARE(starts.at(1).at(0).toInt(), 4);
        QCOMPARE(starts.at(1).at(1).toString(), page);
        QCOMPARE(parsed(starts.at(1).at(2).toString()).value("tid").toString(), QStringLiteral("b"));
        QCOMPARE(m_test->tid(), QStringLiteral("b"));
        // A stop names the current test whatever id it carries.
        receive(QStringLiteral("{\"cmd\":\"stop\",\"id\":\"99\",\"args\":{\"reason\":\"stop_by_teacher\"}}"));
        QCOMPARE(stops.size(), 2);
        QCOMPARE(stops.at(1).at(0).toInt(), 4);
        QCOMPARE(m_test->currentTestId(), -1);
        receive(QStringLiteral("{\"cmd\":\"stop\",\"id\":\"4\"}"));
        QCOMPARE(stops.size(), 2);
        receive(QStringLiteral("{\"cmd\":\"closedialog\",\"id\":\"4\"}"));
        QCOMPARE(closes.size(), 1);
        QCOMPARE(closes.at(0).at(0).toInt(), -1);
        // Nothing happens for what is not a command.
        for (const char *junk : {"", "not json", "{\"cmd\":\"report\",\"id\":\"1\"}", "{\"cmd\":\"other\"}"})
            receive(QLatin1String(junk));
        QCOMPARE(starts.size() + stops.size() + closes.size(), 5);
    }

    // A start whose address is no web page opens nothing and changes nothing.
    void aStartMustNameAWebPage_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("javascript") << "javascript:alert(1)";
        QTest::newRow("qrc") << "qrc:/json/scripts/string-en.json";
        QTest::newRow("no host") << "http:///x";
        QTest::newRow("empty") << "";
    }

    void aStartMustNameAWebPage()
    {
        QFETCH(QString, url);
        becomeUser("student");
        receive(startCommand(5, m_pages->baseUrl() + "/student.html", "{\"tid\":\"a\",\"type\":\"t\"}"));
        QSignalSpy starts(m_test.get(), &WebOnlineTest::signal_startTest);
        QSignalSpy stops(m_test.get(), &WebOnlineTest::signal_stopTest);
        LogCapture log;
        receive(startCommand(6, url, "{\"tid\":\"b\",\"type\":\"u\"}"));
        QCOMPARE(starts.size(), 0);
        QCOMPARE(stops.size(), 0);
        QCOMPARE(m_test->currentTestId(), 5);
        QCOMPARE(m_test->tid(), QStringLiteral("a"));
        QCOMPARE(log.countContaining(QStringLiteral("start refused, not a web address")), 1);
    }

    // The teacher's page gets the answers of its own test only.
    void theTeacherPageGetsMatchingReports()
    {
        becomeUser("teacher");
        const int id = m_test->startOnlineTest(QStringLiteral("{\"tid\":\"q1\",\"type\":\"single\"}"),
                                               QStringLiteral("window.cb"));
        QSignalSpy callbacks(m_test.get(), &WebOnlineTest::onSignal_Callback);
        const QString report =
            QStringLiteral("{\"cmd\":\"report\",\"id\":\"%1\",\"args\":{\"qid\":\"%2\",\"qoption\":\"A\"}}");
        receive(report.arg(id).arg(QStringLiteral("q1")));
        receive(report.arg(id).arg(QStringLiteral("q1")));
        receive(report.arg(id).arg(QStringLiteral("other")));
        receive(report.arg(id + 7).arg(QStringLiteral("q1")));
        QCOMPARE(callbacks.size(), 2);
        QCOMPARE(parsed(callbacks.at(0).at(2).toString()), (QJsonObject{{"qid", "q1"}, {"qoption", "A"}}));
        QCOMPARE(callbacks.at(0).at(1).toString(), QStringLiteral("window.cb"));
        // A message without "cmd" goes to the page whole.
        receive(QStringLiteral("{\"x\":1}"));
        QCOMPARE(callbacks.size(), 3);
        QCOMPARE(callbacks.at(2).at(2).toString(), QStringLiteral("{\"x\":1}"));
    }

    // Hostile members' texts reach the teacher's page as data: the page
    // reports each and its own state untouched; a callback name that is
    // script is never called.
    void hostileMessagesReachTheTeacherPageAsData()
    {
        becomeUser("teacher");
        QPointer<WebOnlineTestDialog> dialog = openDialog(QStringLiteral("/teacher.html"));
        QTRY_COMPARE_WITH_TIMEOUT(posted(QStringLiteral("/callback")).size(), 1, WaitMs);
        const QJsonObject started = posted(QStringLiteral("/callback")).at(0).value("what").toObject();
        QCOMPARE(started.value("id").toInt(), m_test->currentTestId());
        QCOMPARE(started.value("content").toObject(), (QJsonObject{{"notify", "started"}}));

        receive(Hostile);
        receive(QStringLiteral("{\"cmd\":\"\",\"line\":\"a") + QChar(0x2028) + QStringLiteral("b\"}"));
        receive(QStringLiteral("{\"cmd\":\"report\",\"id\":\"%1\",\"args\":{\"qid\":\"q1\",\"qoption\":%2}}")
                    .arg(m_test->currentTestId())
                    .arg(quoted(Hostile)));
        QTRY_COMPARE_WITH_TIMEOUT(posted(QStringLiteral("/callback")).size(), 4, WaitMs);
        const QList<QJsonObject> got = posted(QStringLiteral("/callback"));
        for (const QJsonObject &body : got)
            QVERIFY(body.value("untouched").toBool());
        QCOMPARE(got.at(1).value("what").toObject().value("content").toString(), Hostile);
        QCOMPARE(got.at(2).value("what").toObject().value("content").toObject().value("line").toString(),
                 QStringLiteral("a\u2028b"));
        QCOMPARE(got.at(3).value("what").toObject().value("content").toObject().value("qoption").toString(), Hostile);

        LogCapture log;
        m_test->startOnlineTest(QStringLiteral("{}"), QStringLiteral("window.untouched=false;window.onTest"));
        QCOMPARE(log.countContaining(QStringLiteral("not a callback name")), 1);
        receive(QStringLiteral("after"));
        // The page's report of the message after shows the name did nothing.
        m_test->startOnlineTest(QStringLiteral("{}"), QStringLiteral("window.onTest"));
        QTRY_COMPARE_WITH_TIMEOUT(posted(QStringLiteral("/callback")).size(), 5, WaitMs);
        QVERIFY(posted(QStringLiteral("/callback")).at(4).value("untouched").toBool());
        dialog->close();
    }

    // A received start's arguments reach the student's page as data; scripts
    // given before the page is ready run, in order, once it is.
    void theStudentPageGetsStartAndStopAsData()
    {
        becomeUser("student");
        QPointer<WebOnlineTestDialog> dialog = openDialog(QStringLiteral("/student.html"));
        dialog->onStartTest(1, QStringLiteral("{\"tid\":\"q1\"}"));
        dialog->onStartTest(2, Hostile);
        QTRY_COMPARE_WITH_TIMEOUT(posted(QStringLiteral("/start")).size(), 2, WaitMs);
        dialog->onStartTest(3, QStringLiteral("[\"\u2029\"]"));
        QCOMPARE(posted(QStringLiteral("/start")).size(), 3);
        dialog->onStopTest(4, QStringLiteral("{\"reason\":\"stop_by_teacher\"}"));
        QCOMPARE(posted(QStringLiteral("/stop")).size(), 1);
        QList<QJsonObject> starts = posted(QStringLiteral("/start"));
        for (const QJsonObject &body : starts)
            QVERIFY(body.value("untouched").toBool());
        auto message = [](const QJsonObject &body) { return body.value("what").toObject(); };
        QCOMPARE(message(starts.at(0)).value("notify").toString(), QStringLiteral("starttest"));
        QCOMPARE(message(starts.at(0)).value("testid").toInt(), 1);
        QCOMPARE(message(starts.at(0)).value("body").toObject().value("args").toObject(), (QJsonObject{{"tid", "q1"}}));
        QCOMPARE(message(starts.at(1)).value("testid").toInt(), 2);
        QCOMPARE(message(starts.at(1)).value("body").toObject().value("args").toString(), Hostile);
        QCOMPARE(message(starts.at(2)).value("body").toObject().value("args").toArray(),
                 QJsonArray{QStringLiteral("\u2029")});
        const QJsonObject stop = message(posted(QStringLiteral("/stop")).at(0));
        QCOMPARE(stop.value("notify").toString(), QStringLiteral("stoptest"));
        QCOMPARE(stop.value("testid").toInt(), 4);
        // The stop shows the results at 740 x 445 within the margins.
        QCOMPARE(dialog->size(), QSize(748, 453));
        dialog->close();
    }

    // The page's size: 4-pixel margins around it, centred over the board's
    // content frame (halves rounded down), the watchdog and close button off;
    // "screen" centres over the main window from then on.
    void thePageSizesTheDialog()
    {
        becomeUser("student");
        QPointer<WebOnlineTestDialog> dialog = openDialog(QStringLiteral("/student.html"));
        QVERIFY(dialog->isWatchdogRunning());
        emit dialog->webView()->page()->geometryChangeRequested(QRect(10, 10, 600, 400));
        QTRY_COMPARE(dialog->size(), QSize(608, 408));
        QVERIFY(!dialog->isWatchdogRunning());
        QVERIFY(!dialog->closeButton() || !dialog->closeButton()->isVisible());
        QFrame *content = m_window->board->content;
        const QPoint origin = content->mapToGlobal(QPoint(0, 0));
        QCOMPARE(dialog->pos(), origin + QPoint((700 - 608) / 2, (500 - 408) / 2));

        dialog->bridge()->requestCenterWindow(QStringLiteral("screen"));
        QCOMPARE(dialog->centerMode(), QStringLiteral("screen"));
        emit dialog->webView()->page()->geometryChangeRequested(QRect(0, 0, 301, 201));
        QTRY_COMPARE(dialog->size(), QSize(309, 209));
        const QRect main = m_window->geometry();
        QCOMPARE(dialog->geometry().center().x() / 2, main.center().x() / 2);
        QCOMPARE(dialog->geometry().center().y() / 2, main.center().y() / 2);
        dialog->close();
    }

    // A page that asks for nothing: after 5000 ms the default size over the
    // main window and the client's close button, which closes the dialog.
    void aSilentPageGetsTheDefaultSizeAndACloseButton()
    {
        becomeUser("student");
        QPointer<WebOnlineTestDialog> dialog = openDialog(QStringLiteral("/silent"));
        QSignalSpy closed(dialog.data(), &WebOnlineTestDialog::signal_close);
        QTest::qWait(0);
        QVERIFY(dialog->isWatchdogRunning());
        QTRY_VERIFY_WITH_TIMEOUT(dialog->closeButton() && dialog->closeButton()->isVisible(), WaitMs);
        QCOMPARE(dialog->size(), QSize(398, 584));
        QCOMPARE(dialog->closeButton()->objectName(), QStringLiteral("closeWebUIButton"));
        QCOMPARE(dialog->closeButton()->parentWidget()->pos(), QPoint(398 - 15 - 20, 8));
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QCOMPARE(closed.size(), 1);
    }

    // Four failed loads, then success: no toast. A fifth failure closes the
    // dialog with the toast.
    void failedLoadsAreRetriedFourTimes_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("four") << 4;
        QTest::newRow("five") << 5;
    }

    void failedLoadsAreRetriedFourTimes()
    {
        QFETCH(int, failures);
        becomeUser("student");
        QWidget host;
        host.resize(600, 400);
        host.show();
        ToastTipManager::instance()->setHostWidget(&host, 0, 0);
        ToastTipManager::instance()->enableToasts();
        const QString path = QStringLiteral("/flaky%1.html").arg(failures);
        // The server fails every request of the first loads, counted where the
        // dialog sees them fail. Each failure sends the page to a port where
        // nothing listens, which every load reports as failed: a connection
        // dropped after the headers may pass for an empty page that loaded
        // when the client reads the headers and the close at once, as a busy
        // machine makes it do.
        auto failedLoads = std::make_shared<std::atomic<int>>(0);
        m_pages->setHandler([failedLoads, failures, path](const HttpFakeRequest &request) {
            if (request.path == path && failedLoads->load() < failures)
                return HttpFakeReply::redirect("http://127.0.0.1:1/refused.html");
            HttpFakeReply reply = HttpFakeReply::json("{}");
            if (request.path == path) {
                reply.body = studentPage();
                reply.contentType = "text/html; charset=utf-8";
            }
            return reply;
        });
        QPointer<WebOnlineTestDialog> dialog = openDialog(path);
        int loads = 0;
        const QMetaObject::Connection counting =
            QObject::connect(dialog->webView(), &QWebView::loadFinished, dialog.data(),
                             [&loads, failedLoads, path, view = dialog->webView()](bool ok) {
                                 if (!ok) {
                                     ++loads;
                                     ++*failedLoads;
                                 } else if (view->url().path() == path) {
                                     ++loads;
                                 }
                             });
        const auto stopCounting = qScopeGuard([counting] { QObject::disconnect(counting); });
        // The toast shows the text of the key, which the tables have.
        const QString toast = QStringLiteral("onlinetestopenfailed");
        QVERIFY(!UiResourceManager::instance()->getString(toast).isEmpty());
        if (failures == 4) {
            dialog->onStartTest(1, QStringLiteral("{}"));
            QTRY_COMPARE_WITH_TIMEOUT(posted(QStringLiteral("/start")).size(), 1, WaitMs);
            QVERIFY(dialog);
            QVERIFY(!ToastTipManager::instance()->isTipShowing(toast));
            dialog->close();
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!dialog, WaitMs);
            QVERIFY(ToastTipManager::instance()->isTipShowing(toast));
        }
        // The first load and four retries.
        QCOMPARE(loads, 5);
        ToastTipManager::instance()->reset();
        serveOurPages();
    }

    // The rounded background is drawn from 100 x 100 on; the start size (a
    // height of 1) shows nothing of it.
    void theBackgroundNeedsRoom()
    {
        WebOnlineTestDialog dialog(m_test.get());
        dialog.setFixedSize(800, 1);
        QCOMPARE(dialog.grab().toImage().pixelColor(400, 0).alpha(), 0);
        dialog.setFixedSize(300, 300);
        QVERIFY(dialog.grab().toImage().pixelColor(150, 150).alpha() > 0);
    }

    // Escape from the keyboard leaves the dialog open; a close from the
    // client closes it.
    void escapeDoesNotCloseTheDialog()
    {
        becomeUser("student");
        QPointer<WebOnlineTestDialog> dialog = openDialog(QStringLiteral("/student.html"));
        QSignalSpy closed(dialog.data(), &WebOnlineTestDialog::signal_close);
        QTest::keyClick(dialog.data(), Qt::Key_Escape);
        QTest::keyClick(dialog->webView(), Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        QCOMPARE(closed.size(), 0);
        dialog->closePopup();
        QTRY_VERIFY(!dialog);
        QCOMPARE(closed.size(), 1);
    }

private:
    void serveOurPages()
    {
        m_pages->setHandler([](const HttpFakeRequest &request) {
            HttpFakeReply reply;
            reply.contentType = "text/html; charset=utf-8";
            if (request.path == QLatin1String("/teacher.html"))
                reply.body = teacherPage();
            else if (request.path == QLatin1String("/student.html"))
                reply.body = studentPage();
            else
                reply = HttpFakeReply::json("{}");
            return reply;
        });
    }
};

QTEST_MAIN(TestOnlineTest)
#include "tst_onlinetest.moc"
