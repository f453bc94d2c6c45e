// An interactive lesson's teams as the students receive them: a teacher and
// two students, each a lumora_member process, through the real signalling
// server. Ten students with teams of four make Team1 to Team3, and each
// student present hears its own team.
#include "memberprocess.h"
#include "signallingserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <memory>

// Control runs in one direction: the server starts, then the member processes, and each process is
// driven by JSON commands through run(). The teacher's iblTeams command makes the teams, and the
// result is read back from what the two student processes recorded through messages().
class TestIBLMembers : public QObject
{
    Q_OBJECT

    SignallingServer m_server;

private slots:
    void studentsReceiveTheirTeams()
    {
        QVERIFY(m_server.start());
        Member teacher;
        Member first;
        Member last;
        QVERIFY(teacher.start(m_server.url()));
        QVERIFY(first.start(m_server.url()));
        QVERIFY(last.start(m_server.url()));
        const QString room = QStringLiteral("ibl-1");
        // The loop finishes login, join, start and enableSend for one member before the next, with
        // the teacher last, so both students have joined before the teacher sends any team.
        for (auto [member, user, type] : {std::make_tuple(&first, QStringLiteral("s1"), "student"),
                                          std::make_tuple(&last, QStringLiteral("s10"), "student"),
                                          std::make_tuple(&teacher, QStringLiteral("t1"), "teacher")}) {
            QVERIFY(member->run({{"cmd", "login"},
                                 {"user", user},
                                 {"type", type},
                                 {"name", user},
                                 {"klass", room},
                                 {"category", "IBL"},
                                 {"status", 0}, // waiting: teams form when the class starts
                                 {"teacher", "t1"},
                                 {"service", "agora"},
                                 {"presence", true}}));
            QVERIFY(member->run({{"cmd", "join"},
                                 {"actorId", user},
                                 {"actorName", user},
                                 {"actorType", type},
                                 {"appId", "app1"},
                                 {"roomId", room}}));
            QVERIFY(member->run({{"cmd", "start"}}));
            QVERIFY(member->run({{"cmd", "enableSend"}, {"on", true}}));
        }
        QJsonArray students;
        // Ten ids s1 to s10 go to the teacher, though only s1 and s10 have a process. With size 4
        // the teams are s1 to s4, s5 to s8, and s9 with s10, which is why the two listeners expect
        // gid 1 and 3.
        for (int i = 1; i <= 10; ++i)
            students.append(QStringLiteral("s%1").arg(i));
        QVERIFY(teacher.run({{"cmd", "iblTeams"}, {"students", students}, {"size", 4}}));

        // Gives the first groupMsg command a member received, or an empty object if there is none
        // yet, so isEmpty() can mean "not arrived".
        auto teamOf = [](Member &member) {
            for (const QJsonObject &message : member.messages("signal_messageReceived")) {
                if (message.value("api").toString() == QLatin1String("interactiveCmd") &&
                    message.value("command").toObject().value("cmd").toString() == QLatin1String("groupMsg"))
                    return message.value("command").toObject();
            }
            return QJsonObject();
        };
        // The messages cross process borders, so the test polls both students until each has a
        // team or waitMs runs out.
        QVERIFY(QTest::qWaitFor([&] { return !teamOf(first).isEmpty() && !teamOf(last).isEmpty(); }, waitMs));
        QCOMPARE(teamOf(first), (QJsonObject{{"cmd", "groupMsg"}, {"gid", "1"}, {"gname", "Team1"}}));
        QCOMPARE(teamOf(last), (QJsonObject{{"cmd", "groupMsg"}, {"gid", "3"}, {"gname", "Team3"}}));
        // Each heard its own team only.
        int heard = 0;
        // The comparison adds 1 for a groupMsg and 0 for any other message.
        for (const QJsonObject &message : first.messages("signal_messageReceived"))
            heard += message.value("command").toObject().value("cmd").toString() == QLatin1String("groupMsg");
        QCOMPARE(heard, 1);
    }
};

QTEST_MAIN(TestIBLMembers)
#include "tst_iblmembers.moc"
