// A teacher's reward through the real signalling server: the teacher's
// client posts it to its business server, announces the reply's data to the
// class room as "award_new", and the student's client hears the counts.
#include "memberprocess.h"
#include "signallingserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// Both members name t1 as the class's teacher and share all other settings; user, type and class
// are what tells them apart.
QJsonObject login(const QString &user, const QString &type, const QString &klass)
{
    return {{"cmd", "login"},     {"user", user},    {"type", type},       {"name", "Member"}, {"klass", klass},
            {"category", "1vsN"}, {"teacher", "t1"}, {"service", "agora"}, {"status", 2}};
}

QJsonObject join(const QString &actorId, const QString &actorType, const QString &roomId)
{
    return {{"cmd", "join"},          {"actorId", actorId}, {"actorName", "Member"},
            {"actorType", actorType}, {"appId", "app1"},    {"roomId", roomId}};
}

} // namespace

// Plays one reward from end to end with two client processes and one server, all started once. The
// members are declared after the server and so are destroyed before it.
class TestRewardMembers : public QObject
{
    Q_OBJECT

private:
    SignallingServer m_server;
    Member m_teacher;
    Member m_student;

private slots:
    void initTestCase()
    {
        // The server comes first because both members need its address to start.
        QVERIFY(m_server.start());
        QVERIFY(m_teacher.start(m_server.url()));
        QVERIFY(m_student.start(m_server.url()));
    }

    void aRewardReachesTheStudent()
    {
        const QString room = QStringLiteral("L7");
        QVERIFY(m_teacher.run(login("t1", "teacher", room)));
        QVERIFY(m_student.run(login("s1", "student", room)));
        QVERIFY(m_teacher.run(join("t1", "teacher", room)));
        QVERIFY(m_student.run(join("s1", "student", room)));
        QVERIFY(m_teacher.run({{"cmd", "start"}}));
        // The student has joined and started before the reward is given, so it is there to hear
        // the announcement.
        QVERIFY(m_student.run({{"cmd", "start"}}));

        // This one object is handed in with the reward command and later compared with what the
        // room heard, so any change on the way shows.
        const QJsonObject data{
            {"data", QJsonArray{QJsonObject{{"targetid", "s1"}, {"rcnt", 3}, {"allrcnt", 3}, {"currentcnt", 1}}}}};
        QJsonObject result;
        QVERIFY(m_teacher.run({{"cmd", "reward"}, {"ids", QJsonArray{"s1"}}, {"count", 1}, {"data", data}}, &result));
        QCOMPARE(result.value("code").toInt(), 0);
        QVERIFY(result.value("fired").toBool());
        const QJsonObject request = result.value("request").toObject();
        QCOMPARE(request.value("path").toString(), QStringLiteral("/kestrel/lesson/L7/new/award"));
        QCOMPARE(request.value("target_id").toString(), QStringLiteral("s1"));
        // The count went in as the number 1 and is posted as text.
        QCOMPARE(request.value("award_num").toString(), QStringLiteral("1"));

        // The room heard the reply's data, unchanged, from the teacher.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.received(QStringLiteral("award_new")).size(), 1, waitMs);
        // Safe to take the first record, since the wait above ends only at a size of one.
        const SignallingRecord sent = m_server.received(QStringLiteral("award_new")).first();
        QCOMPARE(sent.userid, QStringLiteral("t1"));
        // The message travels as JSON text inside the payload. It is parsed before comparing, so
        // key order and spacing do not matter.
        QCOMPARE(QJsonDocument::fromJson(sent.payload.toObject().value("message").toString().toUtf8()).object(), data);

        // The student's client reads the counts from it.
        QVERIFY(m_student.waitForSignal(QStringLiteral("signal_rewardCountChanged")));
        // The arguments are the target, then currentcnt (1), then the total of 3.
        QCOMPARE(m_student.signalArgs(QStringLiteral("signal_rewardCountChanged")).first(), (QJsonArray{"s1", 1, 3}));
    }
};

QTEST_MAIN(TestRewardMembers)
#include "tst_rewardmembers.moc"
