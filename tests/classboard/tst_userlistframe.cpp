// The member-list panel: its page, served locally, reads the students, the
// roster's groups and the last reward through the bridge and sends back what
// it read; a second load replaces the bridge, a reset blanks the page.
#include "clientcontextscope.h"

#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "classboard/classboardinfo.h"
#include "classboard/userlistframe.h"
#include "model/usermanager.h"
#include "classroom/iblplugincontext.h"
#include "classroom/userlistadapter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

#include <memory>

namespace {

// The page reads the bridge once loaded and reports it with one request.
const QByteArray MemberPage =
    "<html><body><script>"
    "var a = window.userListAdapter;"
    "var q = 'students=' + encodeURIComponent(a.getStudents()) + '&groups=' + encodeURIComponent(a.getGroups())"
    " + '&reward=' + encodeURIComponent(a.getReward());"
    "var x = new XMLHttpRequest(); x.open('GET', '/read?' + q); x.send();"
    "</script></body></html>";

// The interactive lesson's teacher board as the bridge sees it: a roster
// child and the last reward.
class TeacherBoard : public ClassBoard
{
public:
    TeacherBoard()
    {
        mRewardNumber = 3;
        mRewardUserIds = QStringList{QStringLiteral("s1")};
        auto *roster = new ClassBoardInfo(QStringLiteral("L1"), QStringLiteral("t1"), this);
        roster->addGroup(GroupInfoPtr::create(QStringLiteral("g1"), QStringLiteral("Red & \"Blue\""), 4));
    }
    void restoreContent() override {}
    QObject *currentDocumentWidget() override { return nullptr; }
    void onEnableStreamTalk(bool) override {}
    void pendingStreamTalkTimeout(const QString &) override {}
};

} // namespace

class TestUserListFrame : public QObject
{
    Q_OBJECT

private:
    // The first report of what the page read, among the requests after the
    // first `from`.
    bool waitForRead(int from, HttpFakeRequest *read)
    {
        for (int seen = from;; ++seen) {
            if (!m_server->waitForRequests(seen + 1, 30000)) {
                return false;
            }
            if (m_server->request(seen).path == QLatin1String("/read")) {
                *read = m_server->request(seen);
                return true;
            }
        }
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
        QVERIFY(qobject_cast<IBLPluginContext *>(context->pluginContext()));
        UserManager::instance()->setStudentList(
            {QVariantMap{{"id", "s1"}, {"name", "Ann"}}, QVariantMap{{"id", "s2"}, {"name", "Bo\u2028b"}}});
    }

    void cleanup()
    {
        UserManager::instance()->setStudentList({});
        m_scope.reset();
        m_server.reset();
    }

    void pageReadsTheClassThroughTheBridge()
    {
        TeacherBoard board;
        qobject_cast<IBLPluginContext *>(ClientContext::instance()->pluginContext())->setTeacherClassBoard(&board);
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
        HttpFakeRequest read;
        QVERIFY(waitForRead(from, &read));
        const QJsonArray students =
            QJsonDocument::fromJson(read.query.queryItemValue("students", QUrl::FullyDecoded).toUtf8()).array();
        QCOMPARE(students.size(), 2);
        QCOMPARE(students.at(1).toObject().value("name").toString(), QStringLiteral("Bo\u2028b"));
        const QJsonArray groups =
            QJsonDocument::fromJson(read.query.queryItemValue("groups", QUrl::FullyDecoded).toUtf8()).array();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).toObject().value("name").toString(), QStringLiteral("Red & \"Blue\""));
        const QJsonObject reward =
            QJsonDocument::fromJson(read.query.queryItemValue("reward", QUrl::FullyDecoded).toUtf8()).object();
        QCOMPARE(reward.value("number").toInt(), 3);
        QCOMPARE(reward.value("userIds").toArray(), QJsonArray{"s1"});

        // A second load publishes a new bridge and deletes the first.
        QPointer<UserListAdapter> first = frame.adapter();
        from = m_server->requestCount();
        frame.loadUserList();
        QVERIFY(first.isNull());
        QVERIFY(frame.adapter());
        QCOMPARE(frame.adapter()->board(), &board);
        QVERIFY(waitForRead(from, &read));

        frame.reset();
        QVERIFY(!frame.adapter());
        QTRY_COMPARE(view->url(), QUrl(QStringLiteral("about:blank")));
    }

    // A member who is not the teacher has no board: the page still reads
    // the students, with no groups and no reward.
    void withoutTheTeachersBoard()
    {
        UserListFrame frame;
        frame.reset(); // before setup: nothing
        frame.setup();
        frame.reset();
        QVERIFY(!frame.adapter());
        const int from = m_server->requestCount();
        frame.loadUserList();
        HttpFakeRequest read;
        QVERIFY(waitForRead(from, &read));
        QCOMPARE(read.query.queryItemValue("groups", QUrl::FullyDecoded), QStringLiteral("[]"));
        QCOMPARE(QJsonDocument::fromJson(read.query.queryItemValue("reward", QUrl::FullyDecoded).toUtf8())
                     .object()
                     .value("number")
                     .toInt(),
                 0);
    }
};

QTEST_MAIN(TestUserListFrame)
#include "tst_userlistframe.moc"
