// A teacher and a student, each a process of its own with its own registry,
// meeting through the real signalling server: hand-up, authorisation with and
// without acknowledgement and the three "sync" forms leave with their texts
// character for character, change the right member's state on each side, and
// reach each member's own report server.
#include "memberprocess.h"
#include "signallingserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

const QString teacherId = QStringLiteral("t1");
const QString studentId = QStringLiteral("s1");

QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

QString userState(const QString &actorId, const QString &states)
{
    return QStringLiteral(R"({"api":"userState","actorId":")") + actorId + QStringLiteral(R"(","states":)") + states +
           QStringLiteral(R"(,"version":"1.0"})");
}

} // namespace

class TestMemberStates : public QObject
{
    Q_OBJECT

private:
    SignallingServer m_server;
    std::unique_ptr<Member> m_teacher;
    std::unique_ptr<Member> m_student;
    int m_room = 0;

    // The IM messages the member handed to the server: {message, target}.
    QList<QPair<QString, QString>> sentBy(const QString &user) const
    {
        QList<QPair<QString, QString>> found;
        for (const SignallingRecord &record : m_server.received(QStringLiteral("stream"))) {
            const QJsonObject payload = record.payload.toObject();
            if (record.userid == user && payload.value("mtype").toString() == QLatin1String("stream")) {
                found.append({payload.value("message").toString(), payload.value("targetid").toString()});
            }
        }
        return found;
    }
    QStringList userStatesSentBy(const QString &user) const
    {
        QStringList found;
        for (const auto &sent : sentBy(user)) {
            if (sent.first.contains(QLatin1String("\"api\":\"userState\""))) {
                found << sent.first;
            }
        }
        return found;
    }

    QJsonObject state(Member &member, const QString &userId)
    {
        QJsonObject result;
        member.run(cmd("state", {{"userId", userId}}), &result);
        return result;
    }
    QJsonArray reports(Member &member, const QString &opt)
    {
        QJsonObject result;
        member.run(cmd("reports", {{"opt", opt}}), &result);
        return result.value("reports").toArray();
    }

    // A marker from the student to the teacher: once the server has it, all
    // the student sent before it is recorded.
    bool studentFlushed()
    {
        if (!m_student->run(cmd("raw", {{"text", "{\"api\":\"marker\"}"}, {"target", teacherId}}))) {
            return false;
        }
        return QTest::qWaitFor(
            [&] {
                const auto sent = sentBy(studentId);
                return !sent.isEmpty() && sent.constLast().first == QLatin1String("{\"api\":\"marker\"}");
            },
            waitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_teacher = std::make_unique<Member>();
        m_student = std::make_unique<Member>();
        QVERIFY(m_teacher->start(m_server.url()));
        QVERIFY(m_student->start(m_server.url()));
    }

    // Both in a fresh one-to-one class room, joined, started and sending: the
    // student first, so that the teacher's join reaches it and its
    // acknowledgement reaches the teacher.
    void init()
    {
        const QString room = QStringLiteral("class-%1").arg(++m_room);
        for (auto [member, user, type] : {std::make_tuple(m_student.get(), studentId, "student"),
                                          std::make_tuple(m_teacher.get(), teacherId, "teacher")}) {
            QVERIFY(member->run(cmd("clearUsers")));
            QVERIFY(member->run({{"cmd", "login"},
                                 {"user", user},
                                 {"type", type},
                                 {"name", "Member"},
                                 {"klass", room},
                                 {"category", "1vs1"},
                                 {"teacher", teacherId},
                                 {"service", "agora"},
                                 {"presence", true}}));
            QVERIFY(member->run(cmd("join", {{"actorId", user},
                                             {"actorName", "Member"},
                                             {"actorType", type},
                                             {"appId", "app1"},
                                             {"roomId", room}})));
            QVERIFY(member->run(cmd("start")));
            QVERIFY(member->run(cmd("enableSend", {{"on", true}})));
        }
        QVERIFY(m_student->waitForSignal("signal_userJoined"));
        QVERIFY(m_teacher->waitForSignal("signal_userJoinedAck"));
        m_teacher->clearSignals();
        m_student->clearSignals();
        m_server.clearRecords();
    }

    void cleanup()
    {
        QVERIFY(m_student->run(cmd("leave")));
        QVERIFY(m_teacher->run(cmd("leave")));
    }

    // The student's state changes at once; the teacher's copy only when the
    // acknowledgement arrives. Each side reports to its own server.
    void authorizationWithAcknowledgement()
    {
        QVERIFY(m_teacher->run(cmd("reportScribbleAuth", {{"authorize", true}, {"userId", studentId}})));
        QJsonObject pending;
        QVERIFY(m_teacher->run(
            cmd("authorize", {{"userId", studentId}, {"authorized", true}, {"docMode", true}, {"needAck", true}}),
            &pending));
        QCOMPARE(pending.value("authorized").toBool(), false);
        QCOMPARE(pending.value("requestedAuthorized").toBool(), true);

        QVERIFY(QTest::qWaitFor([&] { return state(*m_student, studentId).value("authorized").toBool(); }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return state(*m_teacher, studentId).value("authorized").toBool(); }, waitMs));
        QCOMPARE(state(*m_teacher, studentId).value("docMode").toBool(), false); // as it was

        const auto teacherSent = sentBy(teacherId);
        QCOMPARE(teacherSent.size(), 1);
        QCOMPARE(teacherSent.constFirst().first,
                 userState(studentId, R"({"cmd": "authorize","result": 1, "docMode":1, "needAck": 1})"));
        QCOMPARE(teacherSent.constFirst().second, studentId);
        QCOMPARE(userStatesSentBy(studentId),
                 QStringList{userState(studentId, R"({"cmd":"authorizeAck","result":1})")});

        QCOMPARE(reports(*m_student, QStringLiteral("scribble_authorized")).size(), 1);
        const QJsonArray answered = reports(*m_teacher, QStringLiteral("scribble_auth_ret"));
        QCOMPARE(answered.size(), 1);
        QVERIFY(reports(*m_teacher, QStringLiteral("scribble_authorized")).isEmpty());
    }

    void handUpAndSyncTexts()
    {
        // The teacher's registry knows the student (its state exists), as a
        // class board's does once the student joined: states of strangers are refused.
        QVERIFY(!state(*m_teacher, studentId).value("handup").toBool());
        QVERIFY(m_student->run(cmd("handup", {{"up", true}})));
        QVERIFY(QTest::qWaitFor([&] { return state(*m_teacher, studentId).value("handup").toBool(); }, waitMs));
        QCOMPARE(sentBy(studentId).size(), 1);
        QCOMPARE(sentBy(studentId).constFirst().first,
                 userState(studentId, R"({"cmd": "handup","result": 1,"needAck": 0})"));
        QCOMPARE(sentBy(studentId).constFirst().second, QString());

        // The teacher knows the student's hand and three stars; not authorised.
        QVERIFY(m_teacher->run(cmd("setStars", {{"userId", studentId}, {"count", 3}})));
        for (const char *form : {"authorize", "stars", "state"}) {
            QVERIFY(m_teacher->run(cmd("sync", {{"userId", studentId}, {"form", form}, {"target", studentId}})));
        }
        QVERIFY(QTest::qWaitFor([&] { return sentBy(teacherId).size() >= 3; }, waitMs));
        const auto sent = sentBy(teacherId);
        QCOMPARE(sent.at(0).first, userState(studentId, R"({"cmd": "sync","authorize": 0, "docMode":"0" })"));
        QCOMPARE(sent.at(1).first, userState(studentId, R"({"cmd": "sync", "starNum": 3})"));
        QCOMPARE(sent.at(2).first,
                 userState(studentId, R"({"cmd": "sync", "handup": 1, "authorize": 0, "docMode": 0, "starNum": 3})"));
        for (const auto &message : sent) {
            QCOMPARE(message.second, studentId);
        }
        // The student applies them to its own state; received fields are compared.
        QVERIFY(m_student->waitForSignal("signal_onReceivedUserState", 3));
        const QJsonObject whole =
            parsedJsonObject(m_student->signalArgs("signal_onReceivedUserState").at(2).at(1).toString());
        QCOMPARE(whole,
                 (QJsonObject{{"cmd", "sync"}, {"handup", 1}, {"authorize", 0}, {"docMode", 0}, {"starNum", 3}}));
        const QJsonObject own = state(*m_student, studentId);
        QCOMPARE(own.value("handup").toBool(), true);
        QCOMPARE(own.value("authorized").toBool(), false);
        QCOMPARE(own.value("starCount").toInt(), 0); // a received sync's stars are not read

        // Another member's hand changes only locally.
        QVERIFY(m_teacher->run(cmd("state", {{"userId", "s9"}})));
        QVERIFY(m_student->run(cmd("handup", {{"up", false}})));
        QVERIFY(QTest::qWaitFor([&] { return !state(*m_teacher, studentId).value("handup").toBool(); }, waitMs));
    }

    void anAuthorizeWithoutResultChangesNothing()
    {
        QVERIFY(m_teacher->run(cmd("userState", {{"actorId", studentId},
                                                 {"states", QJsonObject{{"cmd", "authorize"}, {"needAck", 1}}},
                                                 {"target", studentId}})));
        QVERIFY(m_student->waitForSignal("signal_onReceivedUserState"));
        QVERIFY(studentFlushed());
        QVERIFY(userStatesSentBy(studentId).isEmpty());
        QCOMPARE(state(*m_student, studentId).value("authorized").toBool(), false);
        QCOMPARE(reports(*m_student, QStringLiteral("scribble_unauthorized")).size(), 1);
    }

    void needAckAsTextIsAcknowledged()
    {
        QVERIFY(m_teacher->run(
            cmd("userState", {{"actorId", studentId},
                              {"states", QJsonObject{{"cmd", "authorize"}, {"result", 0}, {"needAck", "1"}}},
                              {"target", studentId}})));
        QVERIFY(m_student->waitForSignal("signal_onReceivedUserState"));
        QVERIFY(studentFlushed());
        QCOMPARE(userStatesSentBy(studentId),
                 QStringList{userState(studentId, R"({"cmd":"authorizeAck","result":0})")});
    }
};

QTEST_GUILESS_MAIN(TestMemberStates)
#include "tst_memberstates.moc"
