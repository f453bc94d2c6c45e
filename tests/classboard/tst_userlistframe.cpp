// The member-list panel and its bridge: the page, served locally, reads the
// lesson's students, groups and reward count through the bridge and posts
// back what it read and every change the teacher's board pushes into it; a
// second load replaces the bridge, a reset blanks the page.
#include "clientcontextscope.h"

#include "classboard/classboard.h"
#include "classboard/classboardinfo.h"
#include "classroom/userlistframe.h"
#include "classroom/ibl/iblteacherclassboard.h"
#include "classroom/iblplugincontext.h"
#include "classroom/userlistadapter.h"
#include "model/clientcontext.h"
#include "model/usermanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWebView>
#include <QtTest>

#include <memory>

namespace {

// The page reads the bridge once loaded and posts every call it gets.
const QByteArray MemberPage =
    "<html><body><script>"
    "function post(path, body) { var x = new XMLHttpRequest(); x.open('POST', path); x.send(body); }"
    "var a = window.userListAdapter;"
    "window.onStudentListChanged = function() { post('/list', ''); };"
    "window.onStudentInfoChanged = function(s) { post('/info', JSON.stringify(s)); };"
    "window.onClassRewardChanged = function(n) { post('/reward', JSON.stringify(n)); };"
    "post('/read', JSON.stringify({students: a.getStudents(), groups: a.getGroups(), reward: a.getClassReward()}));"
    "</script></body></html>";

// The interactive lesson's teacher board as the bridge sees it.
class TeacherBoard : public ClassBoard
{
public:
    void restoreContent() override {}
    QObject *currentDocumentWidget() override { return nullptr; }
    void onEnableStreamTalk(bool) override {}
    void pendingStreamTalkTimeout(const QString &) override {}
};

// Names a page must take as data: markup, both quotes, a line separator and
// one of 100 kB.
QStringList hostileNames()
{
    return {QStringLiteral("<img src=x onerror=alert(1)>"), QStringLiteral("O'Neil \"Bo\" \\"),
            QStringLiteral("Li\u2028ne\u2029s"), QString(100 * 1024, QLatin1Char('n'))};
}

} // namespace

class TestUserListFrame : public QObject
{
    Q_OBJECT

private:
    // The body of the next request to the path after `*from`, which moves past it.
    bool waitForPost(int *from, const QString &path, QByteArray *body)
    {
        HttpFakeRequest request;
        if (!m_server->waitForRequestTo(path, from, &request)) {
            return false;
        }
        *body = request.body;
        return true;
    }

    IBLPluginContext *plugin() const
    {
        return qobject_cast<IBLPluginContext *>(ClientContext::instance()->pluginContext());
    }

    std::unique_ptr<ClientContextScope> m_scope;
    // A server of each test's own, so no late request of an earlier page counts.
    std::unique_ptr<HttpFake> m_server;

private slots:
    void init()
    {
        m_server = std::make_unique<HttpFake>();
        QVERIFY(m_server->start());
        HttpFakeReply page;
        page.body = MemberPage;
        page.contentType = "text/html";
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/members"), page);
        const QByteArray ini = "{\"userListPageUrl\":\"" + m_server->baseUrl().toUtf8() + "/members\"}";
        m_scope = std::make_unique<ClientContextScope>(ini);
        QVERIFY(m_scope->isReady());
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QStringLiteral(R"({"id":"t1","name":"T","type":"teacher","token":"t"})"));
        context->setCurrentClass(QStringLiteral(R"({"id":"L1","category":"IBL","status":1,"teacherId":"t1"})"));
        QVERIFY(plugin());
    }

    void cleanup()
    {
        UserManager::instance()->setStudentList({});
        m_scope.reset();
        m_server.reset();
    }

    void pageReadsAndHearsTheLesson()
    {
        TeacherBoard board;
        plugin()->setTeacherClassBoard(&board);
        IBLTeacherClassBoard *lesson = plugin()->teacherClassBoard();
        QVERIFY(lesson);
        lesson->joinClassRoom(ClientContext::instance()->currentClass());
        ClassBoardInfo *info = lesson->classBoardInfo().data();
        QVERIFY(info);
        const QStringList names = hostileNames();
        for (int i = 0; i < names.size(); ++i) {
            info->addStudent(StudentInfoPtr::create(QStringLiteral("s%1").arg(i), names.at(i), QString()));
        }
        info->addGroup(GroupInfoPtr::create(QStringLiteral("g1"), QStringLiteral("Red & \"Blue\"\u2028"), 4));

        UserListFrame frame;
        frame.loadUserList(); // before setup: nothing
        QVERIFY(!frame.adapter());
        frame.setup();
        QWebView *view = frame.view();
        frame.setup();
        QCOMPARE(frame.findChildren<QWebView *>().size(), 1);
        QCOMPARE(frame.view(), view);

        int from = m_server->requestCount();
        frame.loadUserList();
        QByteArray body;
        QVERIFY(waitForPost(&from, QStringLiteral("/read"), &body));
        const QJsonObject read = QJsonDocument::fromJson(body).object();
        const QJsonArray students = QJsonDocument::fromJson(read.value("students").toString().toUtf8()).array();
        QCOMPARE(students.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(students.at(i).toObject().value("name").toString(), names.at(i));
        }
        const QJsonArray groups = QJsonDocument::fromJson(read.value("groups").toString().toUtf8()).array();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).toObject().value("name").toString(), QStringLiteral("Red & \"Blue\"\u2028"));
        QCOMPARE(read.value("reward").toInt(), 0);

        // The board's changes reach the page's callbacks as data.
        emit lesson->signal_classRewardUpdated(7);
        QVERIFY(waitForPost(&from, QStringLiteral("/reward"), &body));
        QCOMPARE(body, QByteArray("7"));
        QCOMPARE(frame.adapter()->getClassReward(), 7);
        for (int i = 0; i < names.size(); ++i) {
            emit lesson->signal_studentInfoChanged(QStringLiteral("s%1").arg(i));
            QVERIFY(waitForPost(&from, QStringLiteral("/info"), &body));
            const QJsonObject student = QJsonDocument::fromJson(body).object();
            QCOMPARE(student.value("id").toString(), QStringLiteral("s%1").arg(i));
            QCOMPARE(student.value("name").toString(), names.at(i));
        }
        // An id the lesson does not know: its answer, an empty object.
        emit lesson->signal_studentInfoChanged(QStringLiteral("nobody"));
        QVERIFY(waitForPost(&from, QStringLiteral("/info"), &body));
        QCOMPARE(body, QByteArray("{}"));
        emit lesson->signal_studentListChanged();
        QVERIFY(waitForPost(&from, QStringLiteral("/list"), &body));

        // A second load publishes a new bridge and deletes the first.
        QPointer<UserListAdapter> first = frame.adapter();
        frame.loadUserList();
        QVERIFY(first.isNull());
        QVERIFY(frame.adapter());
        QCOMPARE(frame.adapter()->board(), lesson);
        QVERIFY(waitForPost(&from, QStringLiteral("/read"), &body));
        // The new bridge pushes once, however often it is attached.
        frame.adapter()->attachToWebView(view);
        emit lesson->signal_studentListChanged();
        QVERIFY(waitForPost(&from, QStringLiteral("/list"), &body));
        emit lesson->signal_classRewardUpdated(8);
        QVERIFY(waitForPost(&from, QStringLiteral("/reward"), &body));
        QCOMPARE(m_server->requestCount(), from); // one /list only

        frame.reset();
        QVERIFY(!frame.adapter());
        QTRY_COMPARE(view->url(), QUrl(QStringLiteral("about:blank")));
    }

    // A member who is not the teacher has no board: the page reads empty
    // lists and a count of 0.
    void withoutTheTeachersBoard()
    {
        UserListFrame frame;
        frame.reset(); // before setup: nothing
        frame.setup();
        frame.reset();
        QVERIFY(!frame.adapter());
        int from = m_server->requestCount();
        frame.loadUserList();
        QByteArray body;
        QVERIFY(waitForPost(&from, QStringLiteral("/read"), &body));
        const QJsonObject read = QJsonDocument::fromJson(body).object();
        QCOMPARE(read.value("students").toString(), QStringLiteral("[]"));
        QCOMPARE(read.value("groups").toString(), QStringLiteral("[]"));
        QCOMPARE(read.value("reward").toInt(), 0);
    }

    // A count that arrives before any page is attached is kept for the
    // page's first question; nothing runs anywhere.
    void countBeforeAttaching()
    {
        TeacherBoard board;
        plugin()->setTeacherClassBoard(&board);
        UserListAdapter adapter(plugin()->teacherClassBoard());
        adapter.onClassRewardChanged(5);
        adapter.onStudentListChanged();
        adapter.onStudentInfoChanged(QStringLiteral("s1"));
        QCOMPARE(adapter.getClassReward(), 5);
        QCOMPARE(adapter.getStudents(), QStringLiteral("[]")); // the lesson has no table yet
        // Unattached, the board's signals do not reach the bridge.
        emit plugin()->teacherClassBoard()->signal_classRewardUpdated(9);
        QCOMPARE(adapter.getClassReward(), 5);
        UserListAdapter orphan(nullptr);
        QWebView view;
        orphan.attachToWebView(&view);
        QCOMPARE(orphan.getStudents(), QStringLiteral("[]"));
        QCOMPARE(orphan.getGroups(), QStringLiteral("[]"));
    }
};

QTEST_MAIN(TestUserListFrame)
#include "tst_userlistframe.moc"
