// The interactive lesson as the students' pages and the lesson page see it:
// the commands the teacher's client sends (teams, praise, test ranks, the
// final ranking), what a student's client ignores, the answer page of a test
// and the lesson page's bridge.
#include "reportserverfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "classboard/classboardinfo.h"
#include "model/notificationcenter.h"
#include "classroom/ibl/iblovdocjssdk.h"
#include "classroom/ibl/iblteacherclassboard.h"
#include "classroom/iblplugincontext.h"
#include "classroom/userlistadapter.h"
#include "im/defaultimsession.h"
#include "widgets/webuidialog.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

namespace {

// Serves both ways of feeding the client: the user and class descriptions in enter() and the
// messages the tests hand to the plugin context.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The IM session with its channel replaced by a record of what it sends.
class RecordingImSession : public DefaultImSession
{
public:
    // One outgoing message, whichever of the two send methods it came through. An empty target
    // means it was addressed to no single student, as with the praise broadcast.
    struct Sent
    {
        QString api;
        QJsonObject command;
        QString target;
    };
    QList<Sent> sent;

    // Splits the envelope into its api and command. Text that does not parse as a JSON object is
    // still recorded, with both parts empty, so it counts in sent but matches no named command in
    // withCmd().
    void sendMessage(const QString &message, const QString &target) override
    {
        const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
        sent.append({object.value("api").toString(), object.value("command").toObject(), target});
    }
    // Here the text is the bare command without an envelope, so the whole object is kept and the
    // api is filled in as "onlineDoc". That lets a test tell this route from sendMessage().
    void sendOnlineDocCmd(const QString &command, const QString &target) override
    {
        sent.append({"onlineDoc", QJsonDocument::fromJson(command.toUtf8()).object(), target});
    }
    // Keeps the order of sending, which the tests rely on when they pick a record by position,
    // such as at(9) for the tenth student.
    QList<Sent> withCmd(const QString &cmd) const
    {
        QList<Sent> result;
        for (const Sent &item : sent)
            if (item.command.value("cmd").toString() == cmd)
                result << item;
        return result;
    }
};

// Gives the overrides empty bodies so that a teacher board can be attached without any document on
// display.
class PlainBoard : public ClassBoard
{
public:
    void restoreContent() override {}
    QObject *currentDocumentWidget() override { return nullptr; }
    void onEnableStreamTalk(bool) override {}
    void pendingStreamTalkTimeout(const QString &) override {}
};

// Without a name, "s1" becomes "Name s1"; the final score test passes its own name to check
// special characters.
OnlineMemberItem member(const QString &id, const QString &name = QString())
{
    OnlineMemberItem item;
    item.uid = id;
    item.username = name.isEmpty() ? QStringLiteral("Name ") + id : name;
    item.avatar = QStringLiteral("http://a/") + id;
    return item;
}

// Wraps a command in the envelope with version 1.0, the version the client acts on. The praise
// test builds its 2.0 envelope by hand for that reason.
QString interactive(const QJsonObject &command)
{
    return compact({{"api", "interactiveCmd"}, {"command", command}, {"version", "1.0"}});
}

} // namespace

// Each test calls enter() to set up a lesson in a role and status, feeds events into the plugin
// context returned by ibl(), and then reads what the client sent from m_im. The fixture, the web
// server and the recording session live for the whole run, while the board and the current class
// are renewed per test, so a test that changes shared configuration or the clock has to put it
// back.
class TestIBLTeacherClassBoard : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReportServerFixture> m_context;
    HttpFake m_pages;
    // Owned by the test object through setParent() in initTestCase(). The same session serves all
    // tests, so enter() empties its record.
    RecordingImSession *m_im = nullptr;
    std::unique_ptr<PlainBoard> m_board;

    // Null when there is no plugin context or it is of another type, which is why cleanup() checks
    // it first.
    IBLPluginContext *ibl() { return qobject_cast<IBLPluginContext *>(ClientContext::instance()->pluginContext()); }

    // An interactive lesson of the role in a class of that status; a teacher
    // gets the IBL model over a board, with its table.
    void enter(const QString &role, int status)
    {
        ClientContext *context = ClientContext::instance();
        // The id stays t1 for either role and equals the class's teacherId, so a student lesson
        // differs from a teacher lesson by type alone.
        context->setCurrentUser(compact({{"id", "t1"}, {"name", "T"}, {"type", role}, {"token", "tok"}}));
        // A lesson of its own per test: the table keeps a lesson's state on disk.
        static int lesson = 0;
        context->setCurrentClass(compact({{"id", QStringLiteral("L1000-%1").arg(++lesson)},
                                          {"category", "IBL"},
                                          {"status", 1},
                                          {"teacherId", "t1"}}));
        QVERIFY(context->currentClass());
        // Replaces the status 1 from the JSON above, and does so before the teacher board joins,
        // so the board sees the status the test asked for.
        context->currentClass()->setStatus(status);
        QVERIFY(ibl());
        if (role == QLatin1String("teacher")) {
            ibl()->setTeacherClassBoard(m_board.get());
            QVERIFY(ibl()->teacherClassBoard());
            ibl()->joinClassRoom(context->currentClass());
            QVERIFY(ibl()->teacherClassBoard()->classBoardInfo());
        }
        // Drops whatever entering the lesson sent, so that a test counts only messages from its
        // own steps.
        m_im->sent.clear();
    }

    // Delivers s1 to s<count> as one list of online members, unlike onMemberEnterRoom(), which
    // brings in a single late joiner.
    void addStudents(int count)
    {
        QVector<OnlineMemberItem> members;
        for (int i = 1; i <= count; ++i)
            members << member(QStringLiteral("s%1").arg(i));
        ibl()->onRecvOnlineMembers(members);
    }

    // A score travels as a document message: docSendMessage carries the content, whose body names
    // the student in "from" and the test in "tid".
    void reportScore(const QString &from, int tid, int score)
    {
        const QJsonObject content{
            {"msg", "report.test.score"},
            {"body", QJsonObject{{"score", score}, {"tid", tid}, {"maxscore", 100}, {"from", from}}}};
        ibl()->sendDocMessage(compact({{"cmd", "docSendMessage"}, {"docID", "d1"}, {"content", content}}), QString());
    }

private slots:
    void initTestCase()
    {
        // groupCount is the number of students per team, not the number of teams; the expected
        // teams in the tests below rest on this 4.
        m_context = std::make_unique<ReportServerFixture>(QJsonObject{{"groupCount", "4"}});
        QVERIFY(m_context->isReady());
        // Whatever path is asked for gets this small page, so the answer dialog can load and its
        // request can be inspected afterwards.
        m_pages.setDefaultReply(HttpFakeReply{200, "<html><body>answers</body></html>", "text/html", {}, 0, false});
        QVERIFY(m_pages.start());
        ClientContext::instance()->setConfigParam("onlinetestAnswerUrl", m_pages.baseUrl() + "/answers");
        m_im = new RecordingImSession;
        m_im->setParent(this);
    }

    void init() { m_board = std::make_unique<PlainBoard>(); }

    void cleanup()
    {
        // The teacher board is detached while the PlainBoard it was given still exists. The class
        // is cleared last, because ibl() is reached through the client context.
        if (ibl())
            ibl()->setTeacherClassBoard(nullptr);
        m_board.reset();
        ClientContext::instance()->clearCurrentClass();
    }

    void studentClientIgnoresCommandsButAnswersRoomStatus()
    {
        enter("student", ClassEntry::StatusOngoing);
        QVERIFY(!ibl()->teacherClassBoard());
        ibl()->onClassCommand("start.test", R"({"tid":7})");
        ibl()->onClassCommand("stop.test", R"({"tid":7})");
        addStudents(3);
        reportScore("s1", 7, 90);
        ibl()->onMessageReceived(interactive({{"cmd", "praise"}, {"uid", "s1"}}));
        // The test commands, the member list, the score and the praise together must have caused
        // no message at all.
        QVERIFY(m_im->sent.isEmpty());

        QSignalSpy start(NotificationCenter::instance(), &NotificationCenter::signal_startClassReq);
        QSignalSpy status(NotificationCenter::instance(), &NotificationCenter::signal_classStatusUpdated);
        ClassEntry *entry = ClientContext::instance()->currentClass();
        ibl()->checkRoomStatus(entry);
        entry->setStatus(ClassEntry::StatusWaiting);
        ibl()->checkRoomStatus(entry);
        // The two checks, one with an ongoing and one with a waiting class, give one signal of
        // each kind in total.
        QCOMPARE(start.count(), 1);
        QCOMPARE(status.count(), 1);
    }

    void tenStudentsMakeThreeTeams()
    {
        enter("teacher", ClassEntry::StatusWaiting);
        addStudents(10);
        // In a waiting class the arrival of students forms no teams; that happens in
        // classStarted() below.
        QVERIFY(m_im->withCmd("groupMsg").isEmpty());
        ClassEntry *entry = ClientContext::instance()->currentClass();
        entry->setInitialStatus(ClassEntry::StatusWaiting);
        entry->setStatus(ClassEntry::StatusOngoing);
        ibl()->classStarted(entry);

        const auto table = ibl()->teacherClassBoard()->classBoardInfo();
        QStringList teams;
        // groups() hands out weak references, so each has to be turned into a strong one before
        // its team can be read.
        for (const auto &weak : table->groups())
            teams << QStringLiteral("%1:%2:%3")
                         .arg(weak.toStrongRef()->id(), weak.toStrongRef()->name())
                         .arg(weak.toStrongRef()->students().size());
        // Ten students in fours give 4, 4 and a remainder of 2.
        QCOMPARE(teams, (QStringList{"1:Team1:4", "2:Team2:4", "3:Team3:2"}));
        // Each student was told its team, as an interactive command to it alone.
        const auto messages = m_im->withCmd("groupMsg");
        QCOMPARE(messages.size(), 10);
        QCOMPARE(messages.at(0).api, QStringLiteral("interactiveCmd"));
        QCOMPARE(messages.at(0).target, QStringLiteral("s1"));
        QCOMPARE(messages.at(9).target, QStringLiteral("s10"));
        QCOMPARE(messages.at(9).command, (QJsonObject{{"cmd", "groupMsg"}, {"gid", "3"}, {"gname", "Team3"}}));

        // A late joiner fills the last team, then opens a fourth.
        m_im->sent.clear();
        ibl()->onMemberEnterRoom(member("s11"));
        ibl()->onMemberEnterRoom(member("s12"));
        ibl()->onMemberEnterRoom(member("s13"));
        // Team3 had two members, so s11 and s12 bring it to four and s13 has to open Team4. Index
        // 2 is the message for s13.
        QCOMPARE(m_im->withCmd("groupMsg").at(2).command.value("gid").toString(), QStringLiteral("4"));
    }

    void teamSizeBelowOneUsesTwenty()
    {
        ClientContext::instance()->setConfigParam("groupCount", "0");
        // The size is set before each board is constructed. Zero is below one and "x" is no
        // number, and both end in the fallback of 20.
        IBLTeacherClassBoard board(nullptr, nullptr);
        QCOMPARE(board.groupCount(), 20);
        ClientContext::instance()->setConfigParam("groupCount", "x");
        QCOMPARE(IBLTeacherClassBoard(nullptr, nullptr).groupCount(), 20);
        // The configuration is shared by the whole run, and the tests after this one expect teams
        // of four again.
        ClientContext::instance()->setConfigParam("groupCount", "4");
    }

    void twoPraisesInASecondGiveOneBroadcast()
    {
        enter("teacher", ClassEntry::StatusOngoing);
        addStudents(2);
        QSignalSpy rewards(ibl()->teacherClassBoard(), &IBLTeacherClassBoard::signal_classRewardUpdated);
        // As the IM session hands them over; another version is dropped.
        ibl()->onMessageReceived(interactive({{"cmd", "praise"}, {"uid", "s1"}}));
        ibl()->onMessageReceived(interactive({{"cmd", "praise"}, {"uid", "s1"}}));
        ibl()->onMessageReceived(compact({{"api", "interactiveCmd"},
                                          {"command", QJsonObject{{"cmd", "praise"}, {"uid", "s1"}}},
                                          {"version", "2.0"}}));
        // The broadcast comes with a delay, so the test waits for it. A count of 2 shows that both
        // praises were gathered into one message and that the 2.0 one was not counted, which would
        // have made it 3.
        QTRY_COMPARE(m_im->withCmd("updatePraiseCnt").size(), 1);
        const auto broadcast = m_im->withCmd("updatePraiseCnt").first();
        QCOMPARE(broadcast.target, QString());
        QCOMPARE(broadcast.command.value("count").toInt(), 2);
        QCOMPARE(ibl()->teacherClassBoard()->classBoardInfo()->findStudent("s1")->praise(), 2);
        QVERIFY(rewards.count() >= 1);
        QCOMPARE(rewards.last().at(0).toInt(), 2);
    }

    // A test stops: every member of a team hears its three best present
    // members; the answer page runs modally meanwhile, and the board may be
    // replaced before it closes.
    void stopTestRanksAndSurvivesAReplacedBoard()
    {
        enter("teacher", ClassEntry::StatusOngoing);
        addStudents(5); // an ongoing class puts them into teams of 4 and 1
        // Going offline does not take s2 out of its team: it is left out of the ranking but is
        // still among the targets of updateRank.
        ibl()->onMemberOffline("s2", false);
        const int scores[] = {50, 99, 70, 80, 10};
        for (int i = 0; i < 5; ++i)
            reportScore(QStringLiteral("s%1").arg(i + 1), 7, scores[i]);
        m_im->sent.clear();

        // A QPointer turns null when its object is deleted, so this one shows later that the
        // replacement really destroyed the old board.
        QPointer<IBLTeacherClassBoard> first = ibl()->teacherClassBoard();
        QPointer<WebUIDialog> shown;
        QString pageUrl;
        QTimer closer;
        // The first tick comes before the ranks' posted sends run.
        closer.setInterval(0);
        bool replaced = false;
        // onClassCommand("stop.test") does not return while the answer page is open, so everything
        // that must happen meanwhile runs from this timer inside the dialog's own event loop.
        // Ticks before the dialog appears do nothing.
        connect(&closer, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<WebUIDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (!replaced) {
                // Another teacher board attaches as soon as the page runs.
                replaced = true;
                // Passing the same PlainBoard again still creates a new teacher board and deletes
                // the one whose stop.test handling is in progress.
                ibl()->setTeacherClassBoard(m_board.get());
                closer.setInterval(20);
            }
            // The dialog stays open until the page has been requested, since otherwise there would
            // be no URL to record. Closing it lets the stop.test call return.
            if (m_pages.requestCount() == 0)
                return;
            closer.stop();
            shown = dialog;
            pageUrl = m_pages.request(0).target;
            dialog->close();
        });
        closer.start();
        ibl()->onClassCommand("stop.test", R"({"tid":7})");
        QVERIFY(first.isNull());
        QVERIFY(ibl()->teacherClassBoard());
        // The dialog may already be deleted or merely hidden; either counts as closed.
        QVERIFY(shown.isNull() || !shown->isVisible());
        QCOMPARE(pageUrl, QStringLiteral("/answers?quizid=7&showtype=quiz"));

        // The ranks arrive although the board that handled stop.test is gone, one message for each
        // of the five students.
        QTRY_COMPARE(m_im->withCmd("updateRank").size(), 5);
        const auto ranks = m_im->withCmd("updateRank");
        QStringList targets;
        for (const auto &rank : ranks)
            targets << rank.target;
        QCOMPARE(targets, (QStringList{"s1", "s2", "s3", "s4", "s5"}));
        // Team 1 (s1..s4): s2 scored best but is offline.
        const QJsonArray members = ranks.at(0).command.value("members").toArray();
        QCOMPARE(members.size(), 3);
        // Without s2's 99 the order in team 1 is s4 with 80, s3 with 70 and s1 with 50. Ranks
        // start at 1 and are sent as strings, while qid is a number.
        QCOMPARE(members.at(0).toObject().value("uid").toString(), QStringLiteral("s4"));
        QCOMPARE(members.at(0).toObject().value("rank").toString(), QStringLiteral("1"));
        QCOMPARE(members.at(1).toObject().value("uid").toString(), QStringLiteral("s3"));
        QCOMPARE(members.at(2).toObject().value("uid").toString(), QStringLiteral("s1"));
        QCOMPARE(members.at(2).toObject().value("rank").toString(), QStringLiteral("3"));
        QCOMPARE(ranks.at(0).command.value("qid").toInt(), 7);
        // Team 2 holds s5 alone, so its list has a single entry.
        QCOMPARE(ranks.at(4).command.value("members").toArray().size(), 1);
    }

    void lateJoinerGetsTheRankingOnlyAfterItWasPublished()
    {
        enter("teacher", ClassEntry::StatusOngoing);
        addStudents(3);
        m_im->sent.clear();
        ibl()->teacherClassBoard()->onStudentJoined("s3");
        // Before publication a joining student is sent just the current praise count, addressed to
        // it alone.
        QCOMPARE(m_im->withCmd("updatePraiseCnt").size(), 1);
        QCOMPARE(m_im->withCmd("updatePraiseCnt").first().target, QStringLiteral("s3"));
        QVERIFY(m_im->withCmd("syncOrderGroupList").isEmpty());
        ibl()->teacherClassBoard()->publishFinalScore();
        // Empties the record so that the ranking found next comes from the second join and not
        // from the publication itself.
        m_im->sent.clear();
        ibl()->teacherClassBoard()->onStudentJoined("s3");
        QCOMPARE(m_im->withCmd("syncOrderGroupList").size(), 1);
        QCOMPARE(m_im->withCmd("syncOrderGroupList").first().command.value("student").toObject().value("id").toString(),
                 QStringLiteral("s3"));
    }

    void finalScoreReachesThePageIntact()
    {
        enter("teacher", ClassEntry::StatusWaiting);
        QVector<OnlineMemberItem> members;
        // The twelfth name holds a line separator, quotes and a closing script tag, characters
        // that can break a script or page if inserted unescaped. This student also gets the
        // highest score, so the name must turn up first in the list.
        for (int i = 1; i <= 12; ++i)
            members << member(QStringLiteral("s%1").arg(i),
                              i == 12 ? QStringLiteral("Li\u2028\"Ming\"</script>") : QString());
        ibl()->onRecvOnlineMembers(members);
        // The class is still waiting, so no teams exist yet and the explicit size of 1 is used
        // instead of the configured 4.
        ibl()->teacherClassBoard()->groupStudents(1); // twelve teams of one
        ClientContext::instance()->currentClass()->setStatus(ClassEntry::StatusOngoing);
        for (int i = 1; i <= 12; ++i)
            reportScore(QStringLiteral("s%1").arg(i), 1, i);
        m_im->sent.clear();

        QWebView view;
        IBLOvDocJSSDK sdk(ibl(), &view, nullptr);
        view.setHtml("<html><script>window.got = '';"
                     "function show(x) { window.got = JSON.stringify(x); }</script></html>");
        // setHtml() loads asynchronously, so the test waits until the page's function exists
        // before using the bridge.
        QTRY_VERIFY(view.page()->mainFrame()->evaluateJavaScript("typeof show").toString() == "function");

        // A callback that is more than a plain function name must not be run: window.got stays
        // empty.
        sdk.getFinalScore("alert(1);show");
        QCOMPARE(view.page()->mainFrame()->evaluateJavaScript("window.got").toString(), QString());

        sdk.getFinalScore("show");
        const QJsonObject got =
            QJsonDocument::fromJson(view.page()->mainFrame()->evaluateJavaScript("window.got").toString().toUtf8())
                .object();
        QCOMPARE(got.value("cmd").toString(), QStringLiteral("syncOrderGroupList"));
        // The page gets the ten best of twelve teams and of twelve students, whereas the message
        // to a late joiner further down carries all twelve teams.
        QCOMPARE(got.value("groups").toArray().size(), 10);
        const QJsonArray students = got.value("students").toArray();
        QCOMPARE(students.size(), 10);
        QCOMPARE(students.at(0).toObject().value("name").toString(), QStringLiteral("Li\u2028\"Ming\"</script>"));

        // Each student was sent its team's and the class's best.
        QTRY_COMPARE(m_im->withCmd("syncOrderGroupList").size(), 24);
        QCOMPARE(m_im->withCmd("syncOrderGroupList").first().api, QStringLiteral("onlineDoc"));

        // A late joiner hears of the ranking once it was published.
        m_im->sent.clear();
        ibl()->teacherClassBoard()->onStudentJoined("s5");
        ibl()->teacherClassBoard()->onStudentJoined("stranger");
        const auto late = m_im->withCmd("syncOrderGroupList");
        QCOMPARE(late.size(), 2);
        QCOMPARE(late.at(0).target, QStringLiteral("s5"));
        QCOMPARE(late.at(0).command.value("groups").toArray().size(), 12);
        QCOMPARE(late.at(0).command.value("students").toArray().size(), 1);
        // A joiner who belongs to no team still gets the ranking, but with an empty student list
        // and an empty group object. For s5 the list has one entry, its team of one.
        QCOMPARE(late.at(1).command.value("students"), QJsonValue(QJsonArray()));
        QCOMPARE(late.at(1).command.value("group"), QJsonValue(QJsonObject()));
    }

    void currentLatencyTimeIsInTenthsOfASecond()
    {
        m_context->clock().setMSecsSinceEpoch(123456);
        QWebView view;
        IBLOvDocJSSDK sdk(nullptr, &view, nullptr);
        // 123456 ms divided by 100 is 1234.56, and the fraction is cut off, not rounded.
        QCOMPARE(sdk.currentLatencyTime(), QStringLiteral("1234"));
        // The fixture's clock is shared by the whole run, so it goes back to its usual start.
        m_context->clock().setMSecsSinceEpoch(FakeClock::defaultStart());
    }
};

QTEST_MAIN(TestIBLTeacherClassBoard)
#include "tst_iblteacherclassboard.moc"
