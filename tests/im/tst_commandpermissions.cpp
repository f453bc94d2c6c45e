// Who may command whom in a class, through the real signalling server with
// three real members (teacher, student A, and student B sending as a hostile
// student would): a teacher-only command from B changes nothing at A or at the
// teacher and is announced as refused once per sender and kind; the same
// command from the teacher is obeyed. Of the classroom tools' commands the
// teacher's client takes from a student only its answers, in its own name. A
// stamp the sender writes itself is not believed, and a member's flood of
// invented ids leaves the registry as it was.
#include "memberprocess.h"
#include "sanitizerslowdown.h"
#include "signallingserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

const QString teacherId = QStringLiteral("t1");
const QString studentA = QStringLiteral("s1");
const QString studentB = QStringLiteral("s2");

QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A board or tool command as the client writes it: the api with its command object.
QString apiCommand(const char *api, const QJsonObject &command)
{
    return compact({{"api", QLatin1String(api)}, {"command", command}, {"version", "1.0"}});
}

} // namespace

class TestCommandPermissions : public QObject
{
    Q_OBJECT

private:
    SignallingServer m_server;
    std::unique_ptr<Member> m_teacher;
    std::unique_ptr<Member> m_a;
    std::unique_ptr<Member> m_b;
    int m_room = 0;
    QString m_roomId;

    bool enterMember(Member &member, const QString &user, const char *type)
    {
        const QJsonObject login{{"cmd", "login"},       {"user", user},       {"type", QLatin1String(type)},
                                {"name", user},         {"klass", m_roomId},  {"category", "smallClass"},
                                {"teacher", teacherId}, {"service", "agora"}, {"presence", true}};
        const QJsonObject join{{"cmd", "join"},     {"actorId", user},
                               {"actorName", user}, {"actorType", QLatin1String(type)},
                               {"appId", "app1"},   {"roomId", m_roomId}};
        return member.run(login) && member.run(join);
    }

    static bool startMember(Member &member)
    {
        return member.run(cmd("start")) && member.run(cmd("enableSend", {{"on", true}}));
    }

    // Sends the plain text from the member and waits until each listener has
    // it: whatever that member sent before has been handled there.
    static bool barrier(Member &from, const QList<Member *> &listeners)
    {
        static int count = 0;
        const QString marker = QStringLiteral("marker-%1").arg(++count);
        if (!from.run(cmd("raw", {{"text", marker}, {"target", ""}}))) {
            return false;
        }
        for (Member *listener : listeners) {
            const bool heard = QTest::qWaitFor(
                [&] {
                    for (const QJsonArray &args : listener->signalArgs(QStringLiteral("signal_messageReceived"))) {
                        if (args.at(0).toString() == marker) {
                            return true;
                        }
                    }
                    return false;
                },
                waitMs);
            if (!heard) {
                return false;
            }
        }
        return true;
    }

    static QStringList refusedKinds(const Member &member, const QString &sender)
    {
        QStringList kinds;
        for (const QJsonArray &args : member.signalArgs(QStringLiteral("commandRefused"))) {
            if (args.at(0).toString() == sender) {
                kinds << args.at(1).toString();
            }
        }
        return kinds;
    }

    static QJsonObject classState(Member &member)
    {
        QJsonObject state;
        return member.run(cmd("classState"), &state) ? state : QJsonObject();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_teacher = std::make_unique<Member>();
        m_a = std::make_unique<Member>();
        m_b = std::make_unique<Member>();
        QVERIFY(m_teacher->start(m_server.url()));
        QVERIFY(m_a->start(m_server.url()));
        QVERIFY(m_b->start(m_server.url()));
    }

    // Every case in a class room of its own with all three in it.
    void init()
    {
        m_roomId = QStringLiteral("perm-%1").arg(++m_room);
        QVERIFY(enterMember(*m_teacher, teacherId, "teacher"));
        QVERIFY(enterMember(*m_a, studentA, "student"));
        QVERIFY(enterMember(*m_b, studentB, "student"));
        QVERIFY(startMember(*m_teacher));
        QVERIFY(startMember(*m_a));
        QVERIFY(startMember(*m_b));
        QVERIFY(barrier(*m_teacher, {m_a.get(), m_b.get()}));
        m_teacher->clearSignals();
        m_a->clearSignals();
        m_b->clearSignals();
    }

    void cleanup()
    {
        QVERIFY(m_b->run(cmd("leave")));
        QVERIFY(m_a->run(cmd("leave")));
        QVERIFY(m_teacher->run(cmd("leave")));
    }

    void teacherOnlyCommands_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kind");
        // The signal by which student A's client acts on the command.
        QTest::addColumn<QString>("effect");
        // The teacher's own client refuses it from a student too (the board's
        // document and tool commands are students' answers there).
        QTest::addColumn<bool>("teacherRefuses");

        const auto row = [](const char *name, const QJsonObject &message, const char *effect, bool teacherRefuses) {
            const QString kind =
                message.value("api").toString() == QLatin1String("userState")
                    ? QStringLiteral("userState:") + message.value("states").toObject().value("cmd").toString()
                    : message.value("api").toString();
            QTest::newRow(name) << compact(message) << kind << QString::fromLatin1(effect) << teacherRefuses;
        };
        // A tool's command is refused as "<api>:<cmd>", on the teacher's
        // client too: only a student's answers reach the teacher.
        const auto tool = [](const char *name, const char *api, const QJsonObject &command, const char *effect) {
            QTest::newRow(name) << apiCommand(api, command)
                                << QString::fromLatin1(api) + QLatin1Char(':') + command.value("cmd").toString()
                                << QString::fromLatin1(effect) << true;
        };
        row("microphone off", {{"api", "muteAudio"}, {"actorId", studentA}, {"muted", 1}, {"version", "1.0"}},
            "signal_audioMuted", true);
        row("camera off", {{"api", "muteVideo"}, {"actorId", studentA}, {"muted", 1}, {"version", "1.0"}},
            "signal_videoMuted", true);
        row("co-hosting invitation",
            {{"api", "authorizeStream"}, {"actorId", studentA}, {"streamType", 1}, {"prompt", 1}, {"version", "1.0"}},
            "signal_streamAuthorized", true);
        row("talk enabled", {{"api", "enableTalk"}, {"enabled", 1}, {"version", "1.0"}}, "signal_enableTalk", true);
        row("authorisation with acknowledgement",
            {{"api", "userState"},
             {"actorId", studentA},
             {"states", QJsonObject{{"cmd", "authorize"}, {"result", 1}, {"docMode", 1}, {"needAck", 1}}},
             {"version", "1.0"}},
            "signal_onReceivedUserState", true);
        row("scribble colour", {{"api", "setScribbleColor"}, {"color", 255}, {"version", 1}},
            "signal_onSetScribbleColor", true);
        row("slide shown", {{"api", "setSlideVisible"}, {"visible", 1}}, "signal_onSetSlideVisible", true);
        row("stream service change",
            {{"api", "notifyChangeStreamService"},
             {"serviceName", "zego"},
             {"fromActorId", teacherId},
             {"version", "1.0"}},
            "signal_notifyChangeStreamService", true);
        // The board's document commands are students' answers on the
        // teacher's client (an authorised student's pointer, for one).
        const auto document = [](const char *name, const QJsonObject &command) {
            QTest::newRow(name) << apiCommand("onlineDoc", command) << QStringLiteral("onlineDoc")
                                << QStringLiteral("signal_onRecivedOnlineDocCmd") << false;
        };
        document("document opened",
                 {{"cmd", "openDoc"}, {"docID", "doc-9"}, {"docType", 4}, {"docUrl", ""}, {"docName", "x"}});
        document("pointer", {{"cmd", "mouseEvent"}, {"type", 1}, {"x", 10}, {"y", 10}, {"w", 100}, {"h", 100}});
        const auto timer = [&](const char *name, QJsonObject command) {
            command.insert("index", "1");
            command.insert("userid", studentB);
            tool(name, "timer", command, "signal_onRecievedTimerCmd");
        };
        timer("timer started", {{"cmd", "start"}, {"seconds", 60}});
        timer("timer synchronised", {{"cmd", "sync"}, {"seconds", 60}, {"state", "start"}});
        timer("timer paused", {{"cmd", "pause"}});
        timer("timer closed", {{"cmd", "close"}, {"cause", "close"}});
        tool("responder started", "responder", {{"cmd", "start"}, {"id", "1"}, {"timeout", 15}, {"userid", studentB}},
             "signal_onRecievedResponderCmd");
        tool("responder result", "responder",
             {{"cmd", "result"}, {"id", "1"}, {"winuserid", studentB}, {"winusername", "B"}, {"usetime", "1"}},
             "signal_onRecievedResponderCmd");
        tool("responder closed", "responder", {{"cmd", "close"}, {"id", "1"}}, "signal_onRecievedResponderCmd");
        tool("roll call started", "signIn", {{"cmd", "start"}, {"id", "9"}, {"teacherId", teacherId}, {"duration", 60}},
             "signal_largeClassSignIn");
        tool("online test started", "onlineTest",
             {{"cmd", "start"}, {"id", "4"}, {"args", QJsonObject{{"tid", "q1"}}}, {"url", "http://127.0.0.1:1/t"}},
             "signal_onRecivedOnlineTestCmd");
        tool("online test closed", "onlineTest", {{"cmd", "closedialog"}, {"id", "4"}},
             "signal_onRecivedOnlineTestCmd");
        tool("dice opened", "dice", {{"cmd", "open"}, {"userid", studentB}}, "signal_onRecievedDiceCmd");
        tool("dice rolled", "dice", {{"cmd", "start"}, {"number", 6}, {"userid", studentB}},
             "signal_onRecievedDiceCmd");
        tool("dice closed", "dice", {{"cmd", "close"}, {"userid", studentB}}, "signal_onRecievedDiceCmd");
        // The one-to-one lesson's stars are the teacher's to give; a member
        // program runs no lesson of that line, so only the refusal shows.
        tool("star count", "learningPerformance", {{"cmd", "setStarInfo"}, {"whosStar", studentB}, {"starCount", 99}},
             "");
    }

    void teacherOnlyCommands()
    {
        QFETCH(QString, message);
        QFETCH(QString, kind);
        QFETCH(QString, effect);
        QFETCH(bool, teacherRefuses);

        QJsonObject stateBefore;
        QVERIFY(m_a->run(cmd("state", {{"userId", studentA}}), &stateBefore));
        // B sends it twice: nothing happens at A, each refusal is announced once.
        QVERIFY(m_b->run(cmd("raw", {{"text", message}, {"target", ""}})));
        QVERIFY(m_b->run(cmd("raw", {{"text", message}, {"target", ""}})));
        QVERIFY(barrier(*m_b, {m_a.get(), m_teacher.get()}));
        if (!effect.isEmpty()) {
            QCOMPARE(m_a->signalArgs(effect).size(), 0);
        }
        QCOMPARE(refusedKinds(*m_a, studentB), QStringList{kind});
        QCOMPARE(refusedKinds(*m_teacher, studentB), teacherRefuses ? QStringList{kind} : QStringList());
        if (teacherRefuses && !effect.isEmpty()) {
            QCOMPARE(m_teacher->signalArgs(effect).size(), 0);
        }
        QJsonObject state;
        QVERIFY(m_a->run(cmd("state", {{"userId", studentA}}), &state));
        QCOMPARE(state, stateBefore);
        QCOMPARE(classState(*m_a).value("service").toString(), QStringLiteral("agora"));

        // The same from the teacher is obeyed.
        QVERIFY(m_teacher->run(cmd("raw", {{"text", message}, {"target", ""}})));
        if (effect.isEmpty()) {
            QVERIFY(barrier(*m_teacher, {m_a.get()}));
        } else {
            QVERIFY(m_a->waitForSignal(effect));
        }
        QCOMPARE(refusedKinds(*m_a, teacherId), QStringList());
    }

    // A student's answers to the teacher's tools still reach the teacher, in
    // the student's own name only; another student's client takes none.
    void studentsAnswerTheTeachersTools_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QJsonObject>("command");
        // The signal by which the teacher's client acts on the answer.
        QTest::addColumn<QString>("effect");
        QTest::newRow("responder answer")
            << "responder" << QJsonObject{{"cmd", "answer"}, {"id", "1"}, {"userid", studentB}, {"username", "B"}}
            << "signal_onRecievedResponderCmd";
        QTest::newRow("online test report")
            << "onlineTest"
            << QJsonObject{{"cmd", "report"}, {"id", "4"}, {"args", QJsonObject{{"qid", "q1"}, {"qoption", "A"}}}}
            << "signal_onRecivedOnlineTestCmd";
    }

    void studentsAnswerTheTeachersTools()
    {
        QFETCH(QString, api);
        QFETCH(QJsonObject, command);
        QFETCH(QString, effect);
        const QString kind = api + QLatin1Char(':') + command.value("cmd").toString();
        const auto answer = [&](const QJsonObject &c) {
            return compact({{"api", api}, {"command", c}, {"version", "1.0"}});
        };
        QVERIFY(m_b->run(cmd("raw", {{"text", answer(command)}, {"target", teacherId}})));
        QVERIFY(m_teacher->waitForSignal(effect));
        QCOMPARE(m_teacher->messages(effect).constFirst(), command);
        QCOMPARE(refusedKinds(*m_teacher, studentB), QStringList());

        // Sent to the whole room: student A's client takes none of it.
        QVERIFY(m_b->run(cmd("raw", {{"text", answer(command)}, {"target", ""}})));
        QVERIFY(barrier(*m_b, {m_a.get(), m_teacher.get()}));
        QCOMPARE(m_a->signalArgs(effect).size(), 0);
        QCOMPARE(refusedKinds(*m_a, studentB), QStringList{kind});

        // An answer that names its member names the sender: B cannot answer as A.
        if (command.contains("userid")) {
            QJsonObject forged = command;
            forged.insert("userid", studentA);
            m_teacher->clearSignals();
            QVERIFY(m_b->run(cmd("raw", {{"text", answer(forged)}, {"target", teacherId}})));
            QVERIFY(barrier(*m_b, {m_teacher.get()}));
            QCOMPARE(m_teacher->signalArgs(effect).size(), 0);
            QCOMPARE(refusedKinds(*m_teacher, studentB), QStringList{kind});
        }
    }

    // A command on a stream names only the stream's url: it is obeyed from the
    // member that announced the stream (or the teacher), never from B.
    void streamCommandsAreTheOwners_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<bool>("ownerIsTeacher");
        // The signal by which the listener acts on the command.
        QTest::addColumn<QString>("effect");
        QTest::newRow("A's stream removed") << "removeStream" << QJsonObject() << false << "signal_streamRemoved";
        QTest::newRow("A's stream changed") << "changeStream" << QJsonObject{{"streamType", "2"}, {"playMode", "2"}}
                                            << false << "signal_streamChanged";
        QTest::newRow("the teacher's stream pushed again")
            << "repushStream" << QJsonObject{{"version", 1}} << true << "signal_streamRepushed";
    }

    void streamCommandsAreTheOwners()
    {
        QFETCH(QString, api);
        QFETCH(QJsonObject, fields);
        QFETCH(bool, ownerIsTeacher);
        QFETCH(QString, effect);
        Member &owner = ownerIsTeacher ? *m_teacher : *m_a;
        Member &listener = ownerIsTeacher ? *m_a : *m_teacher;
        const QString ownerId = ownerIsTeacher ? teacherId : studentA;
        const QString url = ownerId + QStringLiteral("_cam");
        QVERIFY(owner.run(cmd("addStream", {{"url", url}, {"streamType", 1}, {"playMode", 1}})));
        QVERIFY(listener.waitForSignal("signal_streamAdded"));

        fields.insert("api", api);
        fields.insert("streamUrl", url);
        const QString message = compact(fields);
        QVERIFY(m_b->run(cmd("raw", {{"text", message}, {"target", ""}})));
        QVERIFY(m_b->run(cmd("raw", {{"text", message}, {"target", ""}})));
        QVERIFY(barrier(*m_b, {&listener}));
        QCOMPARE(listener.signalArgs(effect).size(), 0);
        QCOMPARE(refusedKinds(listener, studentB), QStringList{api});

        QVERIFY(owner.run(cmd("raw", {{"text", message}, {"target", ""}})));
        QVERIFY(listener.waitForSignal(effect));
        QCOMPARE(refusedKinds(listener, ownerId), QStringList());
    }

    // A "join" claiming to be the teacher: the presence of a teacher resets a
    // student's mutes and, before the session starts, switches its stream service.
    void onlyTheTeacherIsTheTeacher()
    {
        const QString join = compact({{"api", "join"},
                                      {"actorId", teacherId},
                                      {"actorName", "T"},
                                      {"actorType", "teacher"},
                                      {"appId", "app1"},
                                      {"roomId", m_roomId},
                                      {"streamService", "zego"},
                                      {"supportStreamServices", "zego"},
                                      {"version", 1}});
        QVERIFY(m_b->run(cmd("raw", {{"text", join}, {"target", ""}})));
        QVERIFY(barrier(*m_b, {m_a.get(), m_teacher.get()}));
        QCOMPARE(m_a->signalArgs("signal_userJoined").size(), 0);
        QCOMPARE(refusedKinds(*m_a, studentB), QStringList{"join"});
        QCOMPARE(refusedKinds(*m_teacher, studentB), QStringList{"join"});

        // B's own presence is B's to give.
        QVERIFY(m_b->run(cmd("rejoin")));
        QVERIFY(m_a->waitForSignal("signal_userJoined"));
        QCOMPARE(m_a->messages("signal_userJoined").constFirst().value("actorId").toString(), studentB);

        // Before A's session starts, the teacher's join names the stream
        // service to use; B's claim does not.
        QVERIFY(m_a->run(cmd("leave")));
        QVERIFY(enterMember(*m_a, studentA, "student"));
        m_a->clearSignals();
        QVERIFY(m_b->run(cmd("raw", {{"text", join}, {"target", studentA}})));
        QVERIFY(m_teacher->run(cmd("raw", {{"text", join}, {"target", studentA}})));
        QVERIFY(m_a->waitForSignal("signal_streamServiceSync"));
        QCOMPARE(m_a->signalArgs("signal_streamServiceSync").size(), 1);
        QCOMPARE(refusedKinds(*m_a, studentB), QStringList{"join"});
        QVERIFY(startMember(*m_a));
    }

    // A class notice: B's "end" leaves the class running everywhere; the
    // teacher's ends it.
    void classStartAndEndAreTheTeachers()
    {
        QVERIFY(m_teacher->run(cmd("classNotice", {{"notice", "start"}})));
        QTRY_COMPARE_WITH_TIMEOUT(classState(*m_a).value("status").toInt(), 2, waitMs);

        QVERIFY(m_b->run(cmd("classNotice", {{"notice", "end"}})));
        QVERIFY(barrier(*m_b, {m_a.get(), m_teacher.get()}));
        QCOMPARE(classState(*m_a).value("status").toInt(), 2);
        QCOMPARE(refusedKinds(*m_a, studentB), QStringList{"class"});
        QCOMPARE(refusedKinds(*m_teacher, studentB), QStringList{"class"});

        QVERIFY(m_teacher->run(cmd("classNotice", {{"notice", "end"}})));
        QTRY_COMPARE_WITH_TIMEOUT(classState(*m_a).value("status").toInt(), 3, waitMs);
    }

    // A member's own states are its own: B raises its hand, not A's.
    void ownStatesOnlyFromTheirMember()
    {
        const auto handup = [](const QString &id) {
            return compact({{"api", "userState"},
                            {"actorId", id},
                            {"states", QJsonObject{{"cmd", "handup"}, {"result", 1}, {"needAck", 0}}},
                            {"version", "1.0"}});
        };
        QVERIFY(m_b->run(cmd("raw", {{"text", handup(studentA)}, {"target", ""}})));
        QVERIFY(barrier(*m_b, {m_teacher.get()}));
        QCOMPARE(m_teacher->signalArgs("signal_onReceivedUserState").size(), 0);
        QCOMPARE(refusedKinds(*m_teacher, studentB), QStringList{"userState:handup"});

        QVERIFY(m_b->run(cmd("raw", {{"text", handup(studentB)}, {"target", ""}})));
        QVERIFY(m_teacher->waitForSignal("signal_onReceivedUserState"));
        QCOMPARE(m_teacher->signalArgs("signal_onReceivedUserState").constFirst().at(0).toString(), studentB);
    }

    // A sender that writes the server's stamp, or a teacher's uuid, itself:
    // the server writes the real sender over it.
    void aStampWrittenByTheSenderIsNotBelieved()
    {
        SignallingPeer peer;
        QVERIFY(peer.start());
        QVERIFY(peer.connectTo(m_server.url()));
        QVERIFY(!peer.enter(QStringLiteral("s3"), QStringLiteral("2"), m_roomId).isEmpty());
        const QString mute = compact({{"api", "muteAudio"},
                                      {"actorId", studentA},
                                      {"muted", 1},
                                      {"version", "1.0"},
                                      {"sender", QJsonObject{{"userid", teacherId}, {"role", "1"}}}});
        peer.emitEvent(QStringLiteral("stream"),
                       QJsonObject{{"index", 0},
                                   {"uuid", QStringLiteral("%1_1_0_1700000000000").arg(teacherId)},
                                   {"mtype", "stream"},
                                   {"targetid", ""},
                                   {"message", mute},
                                   {"save", "0"},
                                   {"sender", QJsonObject{{"userid", teacherId}, {"role", "1"}}}});
        QVERIFY(peer.waitFor(QStringLiteral("ack"), QStringLiteral("stream")));
        QVERIFY(barrier(*m_teacher, {m_a.get()}));
        QTRY_COMPARE_WITH_TIMEOUT(refusedKinds(*m_a, QStringLiteral("s3")), QStringList{"muteAudio"}, waitMs);
        QCOMPARE(m_a->signalArgs("signal_audioMuted").size(), 0);
        QCOMPARE(refusedKinds(*m_a, teacherId), QStringList());
    }

    // 10,000 invented ids in one member's user states and 1,000 new document
    // ids: the registry keeps no state for any of them, nothing is opened, the
    // memory stays where it was.
    void aFloodOfInventedIdsMakesNothing()
    {
        SignallingPeer peer;
        QVERIFY(peer.start());
        QVERIFY(peer.connectTo(m_server.url()));
        QVERIFY(!peer.enter(QStringLiteral("s3"), QStringLiteral("2"), m_roomId).isEmpty());
        const QJsonObject before = classState(*m_teacher);
        const QJsonObject beforeA = classState(*m_a);
        // 11,000 messages through the server to two members: a sanitizer
        // build's members take several times as long over them.
        const int floodWaitMs = sanitizerSlowdown * 60000;
        const auto flood = [&](const QString &message, int count) {
            peer.flood({{"mtype", "stream"},
                        {"targetid", ""},
                        {"save", "0"},
                        {"message", message},
                        {"uuid", QStringLiteral("s3_2_%1_{i}").arg(message.size())}},
                       count, 1000);
        };
        flood(QStringLiteral(R"({"api":"userState","actorId":"ghost-{i}","states":{"cmd":"handup","result":1},)"
                             R"("version":"1.0"})"),
              10000);
        QVERIFY(peer.waitFor(QStringLiteral("flooded"), QString(), 1, floodWaitMs));
        flood(QStringLiteral(R"({"api":"onlineDoc","command":{"cmd":"openDoc","docID":"doc-{i}","docType":4},)"
                             R"("version":"1.0"})"),
              1000);
        QVERIFY(peer.waitFor(QStringLiteral("flooded"), QString(), 2, floodWaitMs));
        peer.emitEvent(QStringLiteral("stream"), QJsonObject{{"index", 0},
                                                             {"uuid", "s3-last"},
                                                             {"mtype", "stream"},
                                                             {"targetid", ""},
                                                             {"message", "last"},
                                                             {"save", "0"}});
        for (Member *member : {m_teacher.get(), m_a.get()}) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const auto heard = member->signalArgs(QStringLiteral("signal_messageReceived"));
                    return !heard.isEmpty() && heard.constLast().at(0).toString() == QLatin1String("last");
                },
                floodWaitMs));
        }
        const QJsonObject after = classState(*m_teacher);
        const QJsonObject afterA = classState(*m_a);
        qInfo("invented ids: member states %d -> %d (teacher), %d -> %d (A); resident memory %d -> %d KiB "
              "(teacher), %d -> %d KiB (A); longest event-loop hold %d ms, %d ms of its own CPU time (teacher), "
              "%d ms, %d ms (A)",
              before.value("states").toInt(), after.value("states").toInt(), beforeA.value("states").toInt(),
              afterA.value("states").toInt(), before.value("rssKb").toInt(), after.value("rssKb").toInt(),
              beforeA.value("rssKb").toInt(), afterA.value("rssKb").toInt(), after.value("holdMs").toInt(),
              after.value("holdCpuMs").toInt(), afterA.value("holdMs").toInt(), afterA.value("holdCpuMs").toInt());
        // Each member's window stays responsive through the flood. Alone the
        // members hold their loops 13 to 67 ms; beside a whole suite on every
        // core the teacher's page once took 128 ms of its own CPU in one turn
        // (its script engine's collection, by the look of it), so the bound
        // here leaves room for that; the channel's own flood test keeps
        // 100 ms for every kind of message.
        // Under AddressSanitizer the allocator's own work makes each message
        // cost more than the flood's 1 ms a message, so the page falls behind
        // and is handed thousands at once (tst_channelflood says more), and
        // freed blocks wait in its quarantine: neither this bound nor the
        // memory bound below means anything there.
#ifndef __SANITIZE_ADDRESS__
        QVERIFY2(after.value("holdCpuMs").toInt() < 200, "teacher");
        QVERIFY2(afterA.value("holdCpuMs").toInt() < 200, "student A");
#endif
        QCOMPARE(after.value("states").toInt(), before.value("states").toInt());
        QCOMPARE(afterA.value("states").toInt(), beforeA.value("states").toInt());
        QCOMPARE(m_teacher->signalArgs("signal_onReceivedUserState").size(), 0);
        QCOMPARE(m_a->signalArgs("signal_onRecivedOnlineDocCmd").size(), 0);
        QCOMPARE(refusedKinds(*m_teacher, QStringLiteral("s3")), QStringList{"userState:handup"});
        QCOMPARE(refusedKinds(*m_a, QStringLiteral("s3")), (QStringList{"userState:handup", "onlineDoc"}));
        // Not a state or a document a message: the page's garbage, a few KiB a message at most.
#ifndef __SANITIZE_ADDRESS__
        QVERIFY(after.value("rssKb").toInt() - before.value("rssKb").toInt() < 11000 * 6);
#endif
    }
};

QTEST_GUILESS_MAIN(TestCommandPermissions)
#include "tst_commandpermissions.moc"
