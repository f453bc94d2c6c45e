// What a student can make the teacher's real board and another student do,
// through the real signalling server: the teacher's classroom page in this
// process and two students as lumora_member processes, s2 sending as a
// hostile student would and s1 watching. s2's commands of the classroom
// tools open, roll, start, sync and close nothing, on the teacher's board (its
// dice window) or at s1, and each kind is refused once; s2's answer to the
// teacher's own contest still wins it. A student's award changes no count
// anywhere and the teacher spreads none, whether the server refuses to relay
// it or a server relays it stamped with the student; counts below zero or
// beyond any class are refused from the teacher too.
#include "teacherboardfixture.h"

#include "im/classcommandpolicy.h"
#include "logcapture.h"
#include "model/classruntimeinfo.h"
#include "model/userstate.h"
#include "tools/dice/dicedialogmanager.h"
#include "tools/dice/dicedisplaydialog.h"
#include "tools/responder/respondercontroller.h"
#include "tools/responder/responderview.h"

#include <QLabel>
#include <QPushButton>

namespace {

const QString s1 = QStringLiteral("s1");
const QString s2 = QStringLiteral("s2");

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A tool's command as the client writes it to the room.
QString toolMessage(const QString &api, const QJsonObject &command)
{
    return compact({{"api", api}, {"command", command}, {"version", "1.0"}});
}

QJsonObject award(const QString &target, int rcnt, int allrcnt, int currentcnt)
{
    return {{"data", QJsonArray{QJsonObject{
                         {"targetid", target}, {"rcnt", rcnt}, {"allrcnt", allrcnt}, {"currentcnt", currentcnt}}}}};
}

} // namespace

class TestTeacherRefusals : public QObject
{
    Q_OBJECT

    TeacherBoardFixture f;

    static QJsonObject command(const char *name, const QJsonObject &fields = QJsonObject())
    {
        return TeacherBoardFixture::command(name, fields);
    }

    // s2 sends a marker to the room and the test waits until the teacher and
    // s1 have it: whatever s2 sent before was handled by both.
    bool barrier()
    {
        static int count = 0;
        const QString marker = QStringLiteral("marker-%1").arg(++count);
        QSignalSpy teacherHeard(DefaultImSession::instance(), &ImSession::signal_messageReceived);
        if (!f.student(s2).run(command("raw", {{"text", marker}, {"target", ""}}))) {
            return false;
        }
        const auto teacherHas = [&] {
            for (const QList<QVariant> &args : qAsConst(teacherHeard)) {
                if (args.at(0).toString() == marker) {
                    return true;
                }
            }
            return false;
        };
        const auto studentHas = [&] {
            for (const QJsonArray &args : f.student(s1).signalArgs(QStringLiteral("signal_messageReceived"))) {
                if (args.at(0).toString() == marker) {
                    return true;
                }
            }
            return false;
        };
        return QTest::qWaitFor(teacherHas, waitMs) && QTest::qWaitFor(studentHas, waitMs);
    }

    // The kinds the member refused from s2, in order.
    QStringList refusedAt(const Member &member) const
    {
        QStringList kinds;
        for (const QJsonArray &args : member.signalArgs(QStringLiteral("commandRefused"))) {
            if (args.at(0).toString() == s2) {
                kinds << args.at(1).toString();
            }
        }
        return kinds;
    }

    // The star counts s1 was told of in user states.
    QList<int> starSyncsAt(const Member &member, const QString &about) const
    {
        QList<int> stars;
        for (const QJsonArray &args : member.signalArgs(QStringLiteral("signal_onReceivedUserState"))) {
            const QJsonObject states = parsedJsonObject(args.at(1).toString());
            if (args.at(0).toString() == about && states.contains(QStringLiteral("starNum"))) {
                stars << states.value(QStringLiteral("starNum")).toInt();
            }
        }
        return stars;
    }

private slots:
    void initTestCase() { QVERIFY(f.start({s1, s2}, QStringLiteral("rtc"), QStringLiteral("1vsN"))); }

    void init()
    {
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        TeacherBoardFixture::context()->runtimeInfo()->setChannelOnline(true);
        f.student(s1).clearSignals();
        f.student(s2).clearSignals();
    }

    void cleanup() { f.leave(); }

    void aStudentsToolCommandsChangeNothing()
    {
        QSignalSpy refused(MsgChannelManager::instance()->commandPolicy(), &ClassCommandPolicy::commandRefused);
        const QString room = TeacherBoardFixture::lesson();
        const QList<QPair<QString, QJsonObject>> commands = {
            {"dice", {{"cmd", "open"}, {"userid", s2}, {"roomid", room}}},
            {"dice", {{"cmd", "start"}, {"number", 6}, {"userid", s2}, {"roomid", room}}},
            {"dice", {{"cmd", "close"}, {"userid", s2}, {"roomid", room}}},
            {"responder", {{"cmd", "start"}, {"id", "1"}, {"timeout", 15}, {"userid", s2}, {"roomid", room}}},
            {"responder",
             {{"cmd", "result"},
              {"id", "1"},
              {"winuserid", s2},
              {"winusername", "S2"},
              {"roomid", room},
              {"usetime", "1"}}},
            {"responder", {{"cmd", "close"}, {"id", "1"}, {"roomid", room}}},
            {"timer", {{"cmd", "start"}, {"index", "1"}, {"seconds", 60}, {"userid", s2}, {"roomid", room}}},
            {"timer",
             {{"cmd", "sync"}, {"index", "1"}, {"seconds", 60}, {"state", "start"}, {"userid", s2}, {"roomid", room}}},
            {"timer", {{"cmd", "close"}, {"index", "1"}, {"cause", "close"}, {"userid", s2}, {"roomid", room}}},
            {"onlineTest",
             {{"cmd", "start"},
              {"id", "7"},
              {"args", QJsonObject{{"tid", "q1"}}},
              {"url", "http://127.0.0.1:1/answer"}}},
            {"signIn", {{"cmd", "start"}, {"id", "KEY"}, {"teacherId", s2}, {"duration", 30}}},
        };
        QStringList kinds;
        for (const auto &c : commands) {
            kinds << c.first + QLatin1Char(':') + c.second.value("cmd").toString();
        }
        // Each twice: one refusal (and one log line) per kind.
        for (int round = 0; round < 2; ++round) {
            for (const auto &c : commands) {
                QVERIFY(f.student(s2).run(command("raw", {{"text", toolMessage(c.first, c.second)}, {"target", ""}})));
            }
        }
        QVERIFY(barrier());

        // The student's number did not roll over the teacher's board.
        QVERIFY(f.board->findChildren<DiceDisplayDialog *>().isEmpty());
        QVERIFY(!f.board->diceDialogManager() || !f.board->diceDialogManager()->dialog());
        QVERIFY(!f.board->findChild<ResponderController *>());
        QStringList refusedByTeacher;
        for (const QList<QVariant> &args : qAsConst(refused)) {
            if (args.at(0).toString() == s2) {
                refusedByTeacher << args.at(1).toString();
            }
        }
        QCOMPARE(refusedByTeacher, kinds);
        // The other student acted on none.
        for (const char *signal :
             {"signal_onRecievedDiceCmd", "signal_onRecievedResponderCmd", "signal_onRecievedTimerCmd",
              "signal_onRecivedOnlineTestCmd", "signal_largeClassSignIn"}) {
            QCOMPARE(f.student(s1).signalArgs(QLatin1String(signal)).size(), 0);
        }
        QCOMPARE(refusedAt(f.student(s1)), kinds);

        // The teacher's own contest: s2's answer still wins it.
        f.board->slot_onClickResponder();
        ResponderController *controller = f.board->findChild<ResponderController *>();
        QVERIFY(controller);
        QPointer<ResponderView> view = controller->view();
        QVERIFY(view);
        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        const QString responder = QStringLiteral("signal_onRecievedResponderCmd");
        QVERIFY(f.waitReceived(s2, QStringLiteral("start"), 1, responder));
        QVERIFY(f.student(s2).run(command("responderAnswer", {{"contest", controller->contestId()}})));
        QVERIFY(f.waitReceived(s1, QStringLiteral("result"), 1, responder));
        QCOMPARE(f.received(s1, QStringLiteral("result"), responder).constFirst().value("winuserid").toString(), s2);
        QCOMPARE(view->hintLabel()->text(), QStringLiteral("Student s2 answered successfully"));
        QCOMPARE(refusedAt(f.student(s1)), kinds);
        f.board->closeToolDialogs();
    }

    void aStudentsAwardChangesNoCount()
    {
        UserState *hostile = UserManager::instance()->getUserState(s2);
        QVERIFY(hostile);
        const int starsBefore = hostile->starCount();
        DefaultImSession *im = DefaultImSession::instance();
        QSignalSpy counts(im, &ImSession::signal_rewardCountChanged);
        QSignalSpy classCounts(im, &ImSession::signal_classRewardCountChanged);
        LogCapture log;

        // s2's client rewards itself as a teacher's would: its business
        // server takes it, the signalling server relays it to nobody.
        QJsonObject result;
        QVERIFY(f.student(s2).run(
            command("reward", {{"ids", QJsonArray{s2}}, {"count", 99}, {"data", award(s2, 99, 99, 99)}}), &result));
        QVERIFY(result.value("fired").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(f.signalling.records(QStringLiteral("refused"), QStringLiteral("award_new")).size(),
                                  1, waitMs);

        // A server that relays a student's award anyway, stamped with the
        // student: refused by every client. Then the teacher's stamp on
        // counts below zero (each count alone, then all) and beyond any class,
        // and last the teacher's own reward of s1, which the teacher's board
        // spreads to the room.
        const auto push = [this](const QJsonObject &message, const QString &from, const char *role) {
            f.signalling.push(
                QStringLiteral("award"),
                QJsonObject{{"message", message}, {"sender", QJsonObject{{"userid", from}, {"role", role}}}}, QString(),
                TeacherBoardFixture::lesson());
        };
        push(award(s2, 99, 99, 99), s2, "2");
        push(award(s1, -5, 3, 1), TeacherBoardFixture::teacherId(), "1");
        push(award(s1, 3, -5, 1), TeacherBoardFixture::teacherId(), "1");
        push(award(s1, 3, 3, -1), TeacherBoardFixture::teacherId(), "1");
        push(award(s1, -5, -5, 1), TeacherBoardFixture::teacherId(), "1");
        push(award(s1, 5000000, 5000000, 1), TeacherBoardFixture::teacherId(), "1");
        push(award(s1, 3, 3, 1), TeacherBoardFixture::teacherId(), "1");

        QTRY_COMPARE_WITH_TIMEOUT(starSyncsAt(f.student(s1), s1), QList<int>{3}, waitMs);
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.constFirst(), (QList<QVariant>{s1, 1, 3}));
        QCOMPARE(classCounts.size(), 1);
        QCOMPARE(hostile->starCount(), starsBefore);
        QVERIFY(starSyncsAt(f.student(s1), s2).isEmpty());
        QCOMPARE(log.countContaining(QStringLiteral("refused \"award\" from s2")), 1);
        QCOMPARE(log.countContaining(QStringLiteral("refused an award notice")), 5);

        // The other student's client: the same.
        QTRY_COMPARE_WITH_TIMEOUT(f.student(s1).signalArgs(QStringLiteral("signal_rewardCountChanged")).size(), 1,
                                  waitMs);
        QCOMPARE(f.student(s1).signalArgs(QStringLiteral("signal_rewardCountChanged")).constFirst(),
                 (QJsonArray{s1, 1, 3}));
        QCOMPARE(f.student(s1).signalArgs(QStringLiteral("signal_classRewardCountChanged")).size(), 1);
        QCOMPARE(refusedAt(f.student(s1)), QStringList{"award"});
    }
};

QTEST_MAIN(TestTeacherRefusals)
#include "tst_teacherrefusals.moc"
