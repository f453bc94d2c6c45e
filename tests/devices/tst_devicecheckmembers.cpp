// The remote device check and the mutes between real members: a teacher, a
// student and an assistant, each a lumora_member process with its own device
// controller on its own VedraMedia stand-in, meeting through the real
// signalling server. Every command travels wrapped as the stream session
// sends it; what a member sees is what its controllers and signals show.
#include "memberprocess.h"
#include "signallingserver.h"

#include "foundation/textutils.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

const QString teacherId = QStringLiteral("t1");
const QString studentId = QStringLiteral("s1");
const QString assistantId = QStringLiteral("a1");

QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

QJsonObject devices(const char *op, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QStringLiteral("devices"));
    fields.insert(QStringLiteral("op"), QLatin1String(op));
    return fields;
}

} // namespace

class TestDeviceCheckMembers : public QObject
{
    Q_OBJECT

private:
    SignallingServer m_server;
    std::unique_ptr<Member> m_teacher;
    std::unique_ptr<Member> m_student;
    std::unique_ptr<Member> m_assistant;

    // The member's state as its controllers report it.
    QJsonObject read(Member &member, const QString &userId = QString())
    {
        QJsonObject result;
        if (!member.run(devices("read", {{"userId", userId}}), &result)) {
            return {};
        }
        return result;
    }

    bool waitFor(Member &member, const std::function<bool(const QJsonObject &)> &condition,
                 const QString &userId = QString())
    {
        return QTest::qWaitFor([&] { return condition(read(member, userId)); }, waitMs);
    }

    // The class's stream messages a member handed to the server, by api.
    int streamMessagesFrom(const QString &user, const QString &api) const
    {
        int count = 0;
        for (const SignallingRecord &record : m_server.received(QStringLiteral("stream"))) {
            const QJsonObject payload = record.payload.toObject();
            if (record.userid == user && payload.value("message").toString().contains("\"api\":\"" + api + "\"")) {
                ++count;
            }
        }
        return count;
    }

    // The assistant asks the student, who accepts.
    bool runCheck()
    {
        m_student->clearSignals();
        m_assistant->clearSignals();
        if (!m_assistant->run(devices("request", {{"target", studentId}})) ||
            !m_student->waitForSignal(QStringLiteral("signal_deviceCheckRequest"))) {
            return false;
        }
        const QJsonArray asked = m_student->signalArgs(QStringLiteral("signal_deviceCheckRequest")).first();
        return asked == QJsonArray{assistantId, QStringLiteral("assistant")} &&
               m_student->run(devices("accept", {{"target", assistantId}, {"type", "assistant"}})) &&
               m_assistant->waitForSignal(QStringLiteral("signal_deviceCheckAccept"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_teacher = std::make_unique<Member>();
        m_student = std::make_unique<Member>();
        m_assistant = std::make_unique<Member>();
        struct Seat
        {
            Member *member;
            QString id;
            const char *type;
        };
        for (const Seat &seat :
             {Seat{m_teacher.get(), teacherId, "teacher"}, Seat{m_student.get(), studentId, "student"},
              Seat{m_assistant.get(), assistantId, "assistant"}}) {
            QVERIFY(seat.member->start(m_server.url()));
            QVERIFY(seat.member->run(cmd("login", {{"user", seat.id},
                                                   {"type", seat.type},
                                                   {"name", seat.id},
                                                   {"klass", "room-1"},
                                                   {"category", "smallClass"},
                                                   {"teacher", teacherId},
                                                   {"service", "vm"},
                                                   {"presence", true}})));
            QVERIFY(seat.member->run(cmd("join", {{"actorId", seat.id},
                                                  {"actorName", seat.id},
                                                  {"actorType", seat.type},
                                                  {"appId", "app1"},
                                                  {"roomId", "room-1"}})));
            QVERIFY(seat.member->run(cmd("start")));
            QVERIFY(seat.member->run(devices("start", {{"timeoutMs", 1500}})));
        }
    }

    void cleanup()
    {
        QVERIFY(m_assistant->run(devices("close")));
        QVERIFY(m_student->run(devices("close")));
        QVERIFY(m_assistant->run(devices("restart")));
        QVERIFY(m_student->run(devices("restart")));
        QVERIFY(m_teacher->run(devices("restart")));
    }

    void checkRequestAnswerAndCommands()
    {
        QVERIFY(runCheck());
        // The student's devices as the assistant sees them, decoded.
        const QJsonObject view = read(*m_assistant).value("remote").toObject();
        QCOMPARE(view.value("user").toString(), studentId);
        QCOMPARE(view.value("cameraIds").toArray(), (QJsonArray{"camera-0", "camera-1"}));
        QCOMPARE(view.value("cameraNames").toArray(), (QJsonArray{"Stand-in Camera", "Caméra «2»"}));
        QCOMPARE(view.value("speakerVolume").toInt(), 50); // the stand-in's system volume
        QCOMPARE(read(*m_student).value("checkedBy").toString(), assistantId);

        // A second assistant's request meets a busy student: answered 0 unasked.
        QVERIFY(m_teacher->run(devices("request", {{"target", studentId}})));
        QVERIFY(m_teacher->waitForSignal(QStringLiteral("signal_deviceCheckRejected")));
        QCOMPARE(m_student->signalArgs(QStringLiteral("signal_deviceCheckRequest")).size(), 1);
        QVERIFY(m_teacher->run(devices("restart")));

        // The assistant switches the student's camera; the student's answer
        // confirms it.
        QVERIFY(m_assistant->run(devices("remote", {{"action", "setCamera"}, {"device", "camera-1"}})));
        QVERIFY(waitFor(*m_student, [](const QJsonObject &s) { return s.value("camera") == "camera-1"; }));
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_cameraChanged")));
        QCOMPARE(m_student->signalArgs(QStringLiteral("signal_cameraChanged")).last(), QJsonArray{"camera-1"});

        // The test moves to the microphone; the speaker volume; a re-test.
        QVERIFY(m_assistant->run(devices("remote", {{"action", "changeType"}, {"value", 2}})));
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_checkTypeChanged")));
        QCOMPARE(m_student->signalArgs(QStringLiteral("signal_checkTypeChanged")).last(), QJsonArray{2});
        QVERIFY(m_assistant->run(devices("remote", {{"action", "volume"}, {"value", 30}})));
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_speakerVolumeChanged")));
        QCOMPARE(m_student->signalArgs(QStringLiteral("signal_speakerVolumeChanged")).last(),
                 (QJsonArray{"speaker-0", 30}));
        m_assistant->clearSignals();
        QVERIFY(m_assistant->run(devices("remote", {{"action", "retest"}, {"value", 2}})));
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_retestDevice")));
        QVERIFY(m_assistant->waitForSignal(QStringLiteral("signal_deviceStateChanged")));
        QCOMPARE(m_assistant->signalArgs(QStringLiteral("signal_deviceStateChanged")).last(),
                 (QJsonArray{2, QString(), 5}));

        // The student's verdict, own re-test and mute reach the assistant.
        QVERIFY(m_student->run(devices("verdict", {{"type", 1}, {"result", 1}})));
        QVERIFY(m_assistant->waitForSignal(QStringLiteral("signal_testResult")));
        QCOMPARE(m_assistant->signalArgs(QStringLiteral("signal_testResult")).last(), (QJsonArray{1, "camera-1", 1}));
        QVERIFY(m_student->run(devices("retestLocal", {{"type", 3}})));
        QVERIFY(m_assistant->waitForSignal(QStringLiteral("signal_remoteRetest")));
        QVERIFY(m_student->run(devices("mute", {{"kind", "audio"}, {"muted", true}})));
        QVERIFY(m_assistant->waitForSignal(QStringLiteral("signal_audioMuted")));
        QVERIFY(read(*m_assistant).value("remote").toObject().value("micOff").toBool());

        // The student ends it: both sides drop their controllers.
        QVERIFY(m_student->run(devices("close")));
        QVERIFY(m_assistant->waitForSignal(QStringLiteral("signal_deviceCheckClosed")));
        QCOMPARE(m_assistant->signalArgs(QStringLiteral("signal_deviceCheckClosed")).last(), QJsonArray{studentId});
        QVERIFY(!read(*m_assistant).contains("remote"));
        QVERIFY(read(*m_student).value("checkedBy").toString().isEmpty());
        QVERIFY(m_student->run(devices("mute", {{"kind", "audio"}, {"muted", false}})));
    }

    void unansweredRequestTimesOut()
    {
        m_student->clearSignals();
        m_assistant->clearSignals();
        QVERIFY(m_assistant->run(devices("request", {{"target", studentId}})));
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_deviceCheckRequest")));
        // The student does not answer: after the wait it is told the request is over.
        QVERIFY(m_assistant->waitForSignal(QStringLiteral("signal_deviceCheckRequestTimeout")));
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_deviceCheckClosed")));
        QCOMPARE(m_student->signalArgs(QStringLiteral("signal_deviceCheckClosed")).last(), QJsonArray{assistantId});
        QVERIFY(read(*m_assistant).value("pending").toString().isEmpty());
    }

    // The teacher mutes the student once for the class; the assistant's
    // unmute request goes to the teacher, who unmutes the student; a student
    // posing as an assistant cannot.
    void mutesAndTheTeachersUnmute()
    {
        // The teacher's registry knows who is who (the class's member list).
        QVERIFY(m_teacher->run(devices("addUser", {{"user", assistantId}, {"type", "assistant"}})));
        QVERIFY(m_teacher->run(devices("addUser", {{"user", studentId}, {"type", "student"}})));
        QCOMPARE(read(*m_teacher, assistantId).value("userType").toString(), QStringLiteral("assistant"));
        const int sentBefore = streamMessagesFrom(teacherId, QStringLiteral("muteAudio"));
        QVERIFY(m_teacher->run(devices("mute", {{"kind", "audio"}, {"muted", true}, {"userId", studentId}})));
        QVERIFY(m_teacher->run(devices("mute", {{"kind", "audio"}, {"muted", true}, {"userId", studentId}})));
        QVERIFY(waitFor(*m_student, [](const QJsonObject &s) { return s.value("micOff").toBool(); }));
        QCOMPARE(streamMessagesFrom(teacherId, QStringLiteral("muteAudio")), sentBefore + 1);
        // The student announces its switched-off microphone to the class.
        QVERIFY(waitFor(
            *m_teacher, [](const QJsonObject &t) { return t.value("userMicState").toInt() == 2; }, studentId));
        // A mute of somebody else changes nothing on the assistant's client.
        const QJsonObject assistant = read(*m_assistant, studentId);
        QVERIFY(!assistant.value("micOff").toBool());
        QVERIFY(!assistant.value("userAudioMuted").toBool());

        // The student unmutes himself through the teacher: refused.
        QVERIFY(m_student->run(devices(
            "send", {{"command", "{\"cmd\": \"unmute\", \"type\": 2, \"actorId\":\"s1\"}"}, {"target", teacherId}})));
        // A marker behind it: once the teacher handled it, the refusal is final.
        QVERIFY(
            m_student->run(devices("send", {{"command", "{\"cmd\": \"closeCheckDevices\"}"}, {"target", teacherId}})));
        QVERIFY(m_teacher->waitForSignal(QStringLiteral("signal_deviceCheckClosed")));
        QVERIFY(read(*m_teacher, studentId).value("userAudioMuted").toBool());
        QVERIFY(read(*m_student).value("micOff").toBool());
        QCOMPARE(read(*m_teacher, assistantId).value("userType").toString(), QStringLiteral("assistant"));

        // The assistant asks during a check: the teacher unmutes the student.
        QVERIFY(runCheck());
        QVERIFY(read(*m_assistant).value("remote").toObject().value("micOff").toBool());
        QVERIFY(m_assistant->run(devices("remote", {{"action", "unmute"}})));
        QVERIFY(waitFor(*m_student, [](const QJsonObject &s) { return !s.value("micOff").toBool(); }));
        QVERIFY(!read(*m_teacher, studentId).value("userAudioMuted").toBool());
        QCOMPARE(streamMessagesFrom(teacherId, QStringLiteral("muteAudio")), sentBefore + 2);
    }
};

QTEST_MAIN(TestDeviceCheckMembers)
#include "tst_devicecheckmembers.moc"
