// Two class members, each a process of its own (the IM session is one per
// process), meeting through the real signalling server: what one member's IM
// and stream sessions send is what the other's receive, as signals. Shown
// here: the presence texts and who acknowledges whom, held-back class content
// leaving in order once sending is enabled while early commands are dropped,
// presence messages from hostile values arriving with equal fields, and a
// late joiner learning the teacher's streams, device state and mute.
#include "hostiletexts.h"
#include "memberprocess.h"
#include "signallingserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// Fixed ids that double as user id and actor id, so a message can be addressed to a member by the
// same text that names it as actor.
const QString teacherId = QStringLiteral("t1");
const QString studentId = QStringLiteral("s1");

// The class is also the room the members meet in. With presence off, a member's own join is held
// back until sending is enabled, which several cases use to control when it is heard.
QJsonObject login(const QString &user, const QString &type, const QString &klass, const QString &category,
                  const QString &service, bool presence)
{
    return {{"cmd", "login"},       {"user", user},       {"type", type},
            {"name", "Member"},     {"klass", klass},     {"category", category},
            {"teacher", teacherId}, {"service", service}, {"presence", presence}};
}

QJsonObject join(const QString &actorId, const QString &actorName, const QString &actorType, const QString &appId,
                 const QString &roomId)
{
    return {{"cmd", "join"},          {"actorId", actorId}, {"actorName", actorName},
            {"actorType", actorType}, {"appId", appId},     {"roomId", roomId}};
}

// Takes the fields by value and adds the command name to the copy. An existing "cmd" key would be
// replaced, so a payload with a "cmd" of its own, such as that of onlineTest, is nested under
// "command".
QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

// A message without "api" yields an empty string rather than being skipped, so positions here
// match positions in the given list.
QStringList apis(const QList<QJsonObject> &messages)
{
    QStringList out;
    for (const QJsonObject &message : messages) {
        out << message.value(QStringLiteral("api")).toString();
    }
    return out;
}

} // namespace

// Drives two member processes by commands and compares what one sends with what the other signals.
// Both processes and the server live through all cases; separation comes from a new room, cleared
// records and a leave for each case.
class TestTwoMembers : public QObject
{
    Q_OBJECT

private:
    // Declared before the members and so destroyed after them, which keeps the server up while
    // they go down.
    SignallingServer m_server;
    std::unique_ptr<Member> m_teacher;
    std::unique_ptr<Member> m_student;
    // Number of the last room handed out; it is raised before use, so the first room is room-1.
    int m_room = 0;

    // A fresh class room for every case, so nothing of an earlier case is relayed.
    QString nextRoom() { return QStringLiteral("room-%1").arg(++m_room); }

    // The IM messages ("stream" events) the member handed to the server.
    QList<QJsonObject> streamsFrom(const QString &user) const
    {
        QList<QJsonObject> found;
        for (const SignallingRecord &record : m_server.received(QStringLiteral("stream"))) {
            const QJsonObject payload = record.payload.toObject();
            // Both tests are needed: the server records events of all members together, and the
            // payload has to call itself a stream message as well. The order of recording is kept.
            if (record.userid == user && payload.value("mtype").toString() == QLatin1String("stream")) {
                found.append(payload);
            }
        }
        return found;
    }

    // Both members in the class's channel room; nothing said on the IM yet.
    bool enterBoth(const QString &room, const QString &category, bool teacherPresence, bool studentPresence)
    {
        // The two members use different stream services, so a message shows whose service it
        // carries. If the teacher's login fails, the student's is not tried.
        return m_teacher->run(login(teacherId, "teacher", room, category, "agora", teacherPresence)) &&
               m_student->run(login(studentId, "student", room, category, "zego", studentPresence));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_teacher = std::make_unique<Member>();
        m_student = std::make_unique<Member>();
        // The server has to be listening already, since each process is given its address at
        // start.
        QVERIFY(m_teacher->start(m_server.url()));
        QVERIFY(m_student->start(m_server.url()));
    }

    void init()
    {
        // The cases read first entries and count signals, so anything left from an earlier case or
        // row would be taken for their own.
        m_teacher->clearSignals();
        m_student->clearSignals();
        m_server.clearRecords();
    }

    // The student leaves first: once it has, the teacher's goodbye is not
    // dispatched there and cannot leak into the next case.
    void cleanup()
    {
        QVERIFY(m_student->run(cmd("leave")));
        // A case may have made the teacher leave already, as the one with hostile values does, so
        // a second leave has to succeed too.
        QVERIFY(m_teacher->run(cmd("leave")));
    }

    void presenceTextsAndAcknowledgements_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("studentJoinTarget");
        QTest::addColumn<bool>("studentAcksTeacher");
        // Only the one-to-one class has the student acknowledge the teacher's join. In the large
        // class the student's join is addressed to the teacher instead of having the target the
        // other two rows expect.
        QTest::newRow("one to one") << "1vs1"
                                    << "" << true;
        QTest::newRow("large class: to the teacher, no ack") << "largeClass" << teacherId << false;
        QTest::newRow("interactive lesson: no ack") << "IBL"
                                                    << "" << false;
    }

    void presenceTextsAndAcknowledgements()
    {
        QFETCH(QString, category);
        QFETCH(QString, studentJoinTarget);
        QFETCH(bool, studentAcksTeacher);
        const QString room = nextRoom();
        QVERIFY(enterBoth(room, category, true, true));

        // The student is in first; its join reaches a teacher not yet started.
        QVERIFY(m_student->run(join(studentId, "Sam \"S\"", "student", "app1", room)));
        QVERIFY(m_student->run(cmd("start")));
        // The message comes from another process, so its arrival at the server is polled for, up
        // to waitMs.
        QVERIFY(QTest::qWaitFor([&] { return !streamsFrom(studentId).isEmpty(); }, waitMs));
        const QJsonObject sent = streamsFrom(studentId).constFirst();
        QCOMPARE(sent.value("targetid").toString(), studentJoinTarget);
        // Compared as text, not as parsed JSON, so key order and the escaping of the quotes in the
        // name count too. The stream service comes from the login, while canTalk, clientType and
        // version are added by the member itself.
        QCOMPARE(sent.value("message").toString(),
                 QStringLiteral("{\"api\":\"join\",\"actorId\":\"s1\",\"actorName\":\"Sam \\\"S\\\"\","
                                "\"actorType\":\"student\",\"appId\":\"app1\",\"roomId\":\"%1\","
                                "\"streamService\":\"zego\",\"supportStreamServices\":\"zego;agora;rtc\",\"canTalk\":1,"
                                "\"clientType\":\"windows\",\"version\":1}")
                     .arg(room));

        QVERIFY(m_teacher->run(join(teacherId, "Tess", "teacher", "app1", room)));
        QVERIFY(m_teacher->run(cmd("start")));
        QVERIFY(m_student->waitForSignal("signal_userJoined"));
        // The same text from the teacher's side, with agora from its own login. It shows that a
        // join reaches a student who started earlier.
        QCOMPARE(m_student->signalArgs("signal_userJoined").constFirst().at(0).toString(),
                 QStringLiteral("{\"api\":\"join\",\"actorId\":\"t1\",\"actorName\":\"Tess\",\"actorType\":\"teacher\","
                                "\"appId\":\"app1\",\"roomId\":\"%1\",\"streamService\":\"agora\","
                                "\"supportStreamServices\":\"zego;agora;rtc\",\"canTalk\":1,\"clientType\":\"windows\","
                                "\"version\":1}")
                     .arg(room));

        // A marker sent after the join was handled: whatever the student
        // answered the join with arrives before it.
        QVERIFY(m_student->run(cmd("raw", {{"text", "{\"api\":\"marker\"}"}, {"target", teacherId}})));
        // Once the marker is here, a missing acknowledgement is final and not merely late. That
        // lets the rows without one be checked with no fixed delay.
        QVERIFY(QTest::qWaitFor(
            [&] { return apis(m_teacher->messages("signal_messageReceived")).contains(QStringLiteral("marker")); },
            waitMs));
        const QList<QJsonArray> acks = m_teacher->signalArgs("signal_userJoinedAck");
        // The count is checked before constFirst is used below, which must not be called on an
        // empty list.
        QCOMPARE(acks.size(), studentAcksTeacher ? 1 : 0);
        if (studentAcksTeacher) {
            // The acknowledgement carries the join's fields under another api name, but without
            // canTalk.
            QCOMPARE(acks.constFirst().at(0).toString(),
                     QStringLiteral("{\"api\":\"joinAck\",\"actorId\":\"s1\",\"actorName\":\"Sam \\\"S\\\"\","
                                    "\"actorType\":\"student\",\"appId\":\"app1\",\"roomId\":\"%1\","
                                    "\"streamService\":\"zego\",\"supportStreamServices\":\"zego;agora;rtc\","
                                    "\"clientType\":\"windows\",\"version\":1}")
                         .arg(room));
        }
    }

    void heldBackContentFollowsTheEnableInOrder()
    {
        const QString room = nextRoom();
        // The teacher's presence is off, so its join and class content wait for enableSend. The
        // student's is on, so it is ready to receive from the start.
        QVERIFY(enterBoth(room, "1vs1", false, true));
        QVERIFY(m_student->run(join(studentId, "Sam", "student", "app1", room)));
        QVERIFY(m_student->run(cmd("start")));

        QVERIFY(m_teacher->run(join(teacherId, "Tess", "teacher", "app1", room)));
        // Before the session starts a sign-in is dropped; once started it leaves at once.
        QVERIFY(m_teacher->run(cmd("signIn", {{"teacherId", teacherId}, {"signInId", "early"}, {"duration", 30}})));
        // The sign-in before this line and the one after it differ only in id, so the id that
        // arrives tells which was dropped.
        QVERIFY(m_teacher->run(cmd("start")));
        QVERIFY(m_teacher->run(cmd("signIn", {{"teacherId", teacherId}, {"signInId", "started"}, {"duration", 30}})));
        // Presence is off: these are dropped, not held back.
        QVERIFY(m_teacher->run(cmd("timer", {{"index", 1}, {"seconds", 60}})));
        // No held-back responder may turn up later: the full list of received messages below has
        // no place for one.
        QVERIFY(m_teacher->run(cmd("responder", {{"index", 1}, {"seconds", 10}})));
        QVERIFY(m_teacher->run(cmd("syncRequest")));
        QVERIFY(m_teacher->run(cmd("userState", {{"actorId", teacherId}, {"states", QJsonObject{{"hand", 1}}}})));
        // Class content: held back in call order, except that the document
        // session's held-back open leaves first, right after the join.
        QVERIFY(m_teacher->run(cmd("setScribbleColor", {{"color", double(0xff102030u)}})));
        // Together with the colour before it and the three commands after it, this makes up the
        // held queue whose order is checked below.
        QVERIFY(m_teacher->run(cmd("setSlideVisible", {{"visible", true}})));
        QVERIFY(m_teacher->run(cmd("onlineTest", {{"command", QJsonObject{{"cmd", "open"}}}})));
        QVERIFY(m_teacher->run(cmd("message", {{"text", "{\"api\":\"note\"}"}})));
        QVERIFY(m_teacher->run(cmd("workingspace", {{"width", 800}, {"height", 600}})));
        // Documents: of the ordinary ones only the last is held; every media
        // document (video 7, audio 8) is held unless removed again.
        const auto openDoc = [this](const char *id, int type) {
            // Hands back the result of run, so that each call can be verified on a line of its own
            // and a failure names the document.
            return m_teacher->run(cmd("openDoc", {{"docId", id},
                                                  {"docType", type},
                                                  {"docUrl", "http://d/1"},
                                                  {"docName", "One"},
                                                  {"backupUrls", QJsonArray()}}));
        };
        // Of the ordinary documents, d1 replaces d0. The media documents m2, m1 and m3 are all
        // held until m3 is removed. What leaves is d1, m1, m2: the ordinary one first although it
        // was opened last, and m1 before m2 although m2 was opened first.
        QVERIFY(openDoc("d0", 1));
        QVERIFY(openDoc("m2", 8));
        QVERIFY(openDoc("m1", 7));
        QVERIFY(openDoc("m3", 7));
        QVERIFY(openDoc("d1", 1));
        QVERIFY(m_teacher->run(cmd("removeDoc", {{"docId", "m3"}})));

        // Releases the teacher's join, then the held documents, then the rest of the held content.
        QVERIFY(m_teacher->run(cmd("enableSend", {{"on", true}})));
        // Sent after the release, so it is the last message of the case. Its index 2 sets it apart
        // from the dropped timer with index 1.
        QVERIFY(m_teacher->run(cmd("timer", {{"index", 2}, {"seconds", 60}})));
        QVERIFY(m_student->waitForSignal("signal_onRecievedTimerCmd"));
        // The session hands a message on to its own signal after the command's.
        QVERIFY(QTest::qWaitFor(
            [&] { return apis(m_student->messages("signal_messageReceived")).contains(QStringLiteral("timer")); },
            waitMs));

        // Read only after the timer was seen here, so everything the teacher sent before it has
        // been received as well.
        const QList<QJsonObject> received = m_student->messages("signal_messageReceived");
        // The sign-in precedes even the join, as it left at once while the join was still held.
        // The early sign-in, the first timer, the responder, the sync request and the user state
        // are absent because they were dropped.
        QCOMPARE(apis(received),
                 (QStringList{"signIn", "join", "onlineDoc", "onlineDoc", "onlineDoc", "setScribbleColor",
                              "setSlideVisible", "onlineTest", "note", "workingspace", "timer"}));
        QCOMPARE(received.at(0).value("command").toObject().value("id").toString(), QStringLiteral("started"));
        QStringList docs;
        // Entries 2 to 4 are the three onlineDoc messages. The comparison above has already fixed
        // the list at eleven entries, so these indexes are in range.
        for (int i = 2; i < 5; ++i) {
            const QJsonObject command = received.at(i).value("command").toObject();
            // Going through a variant reads the type whether it was sent as a number or as text.
            docs << command.value("docID").toString() + QLatin1Char(':') +
                        command.value("docType").toVariant().toString();
        }
        QCOMPARE(docs, (QStringList{"d1:1", "m1:7", "m2:8"}));
        // 0xff102030 is 4279246896, too large for a signed 32-bit int. JSON numbers are doubles
        // here, and a double holds this value exactly.
        QCOMPARE(m_student->signalArgs("signal_onSetScribbleColor").constFirst().at(0).toDouble(), double(0xff102030u));
        const QJsonObject timer =
            parsedJsonObject(m_student->signalArgs("signal_onRecievedTimerCmd").constFirst().at(0).toString());
        // The index went in as a number and arrives as a JSON string; toString would give an empty
        // text for a number.
        QCOMPARE(timer.value("index").toString(), QStringLiteral("2"));
        QCOMPARE(m_student->signalArgs("signal_onReceivedUserState").size(), 0);
    }

    // Each row supplies one text, which then serves as id, name, app and room wherever the case
    // allows it.
    void presenceFromHostileValuesArrivesEqual_data() { addHostileTextRows(); }

    void presenceFromHostileValuesArrivesEqual()
    {
        QFETCH(QString, value);
        const QString room = nextRoom();
        // The student's own presence: its actor id is its user id, here the hostile value.
        QVERIFY(m_teacher->run(login(teacherId, "teacher", room, "1vs1", "agora", true)));
        QVERIFY(m_student->run(login(value, "student", room, "1vs1", "zego", true)));
        // The teacher's id stays routable: the student's acknowledgement goes to it.
        QVERIFY(m_teacher->run(join(teacherId, value, "teacher", value, value)));
        QVERIFY(m_teacher->run(cmd("start")));
        // The teacher is started and sending before the student joins, so it is there to hear that
        // join.
        QVERIFY(m_teacher->run(cmd("enableSend", {{"on", true}})));

        // Actor id, name, app and room all carry the value, so each of these fields has to survive
        // quoting, transport and parsing on its own.
        QVERIFY(m_student->run(join(value, value, "student", value, value)));
        QVERIFY(m_student->run(cmd("start")));
        QVERIFY(m_teacher->waitForSignal("signal_userJoined"));
        QJsonObject message = m_teacher->messages("signal_userJoined").constFirst();
        // The type is left out, as it is a plain word in every row.
        for (const char *key : {"actorId", "actorName", "appId", "roomId"}) {
            QCOMPARE(message.value(QLatin1String(key)).toString(), value);
        }

        // Makes the teacher announce itself again. The student started after the first
        // announcement, so the first join it signals is this one, which the "for" field confirms.
        QVERIFY(m_teacher->run(cmd("rejoin")));
        QVERIFY(m_student->waitForSignal("signal_userJoined"));
        message = m_student->messages("signal_userJoined").constFirst();
        QCOMPARE(message.value("for").toString(), QStringLiteral("rejoin"));
        // The teacher's id is the one field that keeps its plain text, so it is compared apart
        // from the loop.
        QCOMPARE(message.value("actorId").toString(), teacherId);
        for (const char *key : {"actorName", "appId", "roomId"}) {
            QCOMPARE(message.value(QLatin1String(key)).toString(), value);
        }
        // The student answers the repeated join. The acknowledgement describes the student, so
        // here the actor id is the hostile value as well.
        QVERIFY(m_teacher->waitForSignal("signal_userJoinedAck"));
        message = m_teacher->messages("signal_userJoinedAck").constFirst();
        for (const char *key : {"actorId", "actorName", "appId", "roomId"}) {
            QCOMPARE(message.value(QLatin1String(key)).toString(), value);
        }

        const QJsonObject states{{"hand", value}};
        // This and the two commands that follow are not waited for one by one; their arrival is
        // checked after the teacher's leave.
        QVERIFY(m_teacher->run(cmd("userState", {{"actorId", value}, {"states", states}})));
        QVERIFY(m_teacher->run(cmd("signIn", {{"teacherId", value}, {"signInId", value}, {"duration", 60}})));
        const QJsonObject test{{"cmd", "open"}, {"url", value}};
        QVERIFY(m_teacher->run(cmd("onlineTest", {{"command", test}})));
        // The student's request for the teacher's timer names the student as
        // its sender twice: the teacher reads both as they were.
        QVERIFY(m_student->run(cmd("enableSend", {{"on", true}})));
        // Addressed to the teacher by its plain id, since the target has to be found by the
        // server.
        QVERIFY(m_student->run(cmd("syncRequest", {{"target", teacherId}})));
        QVERIFY(m_teacher->waitForSignal("signal_onRecievedSyncStateRequest"));
        const QJsonObject request =
            parsedJsonObject(m_teacher->signalArgs("signal_onRecievedSyncStateRequest").value(0).at(0).toString());
        // The sender is named under two keys, and either could be damaged alone, so both are
        // compared.
        QCOMPARE(request.value("userid").toString(), value);
        QCOMPARE(request.value("from").toString(), value);
        // The last thing the teacher sends in this case, which makes its arrival the sign that all
        // earlier messages are in.
        QVERIFY(m_teacher->run(cmd("leave")));

        QVERIFY(m_student->waitForSignal("signal_userLeft"));
        // value(0) gives an empty array for a missing signal instead of asserting as first()
        // would. The arguments are the actor id and the states as JSON text.
        const QJsonArray userState = m_student->signalArgs("signal_onReceivedUserState").value(0);
        QCOMPARE(userState.at(0).toString(), value);
        QCOMPARE(parsedJsonObject(userState.at(1).toString()), states);
        const QJsonObject signIn =
            parsedJsonObject(m_student->signalArgs("signal_largeClassSignIn").value(0).at(0).toString());
        QCOMPARE(signIn.value("teacherId").toString(), value);
        QCOMPARE(signIn.value("id").toString(), value);
        QCOMPARE(signIn.value("duration").toInt(), 60);
        // The inner object keeps its own "cmd" of "open", because it travelled under "command" and
        // not beside the command's name.
        QCOMPARE(parsedJsonObject(m_student->signalArgs("signal_onRecivedOnlineTestCmd").value(0).at(0).toString()),
                 test);
        // The goodbye carries the teacher's plain id, but the hostile app and room that it joined
        // with.
        message = m_student->messages("signal_userLeft").constFirst();
        QCOMPARE(message.value("actorId").toString(), teacherId);
        QCOMPARE(message.value("appId").toString(), value);
        QCOMPARE(message.value("roomId").toString(), value);
    }

    void aPeerChangesAndRemovesItsStream()
    {
        const QString room = nextRoom();
        QVERIFY(m_teacher->run(login(teacherId, "teacher", room, "1vs1", "agora", true)));
        QVERIFY(m_teacher->run(join(teacherId, "Tess", "teacher", "app1", room)));
        QVERIFY(m_teacher->run(cmd("start")));
        QVERIFY(m_teacher->run(cmd("enableSend", {{"on", true}})));
        QVERIFY(m_student->run(login(studentId, "student", room, "1vs1", "zego", true)));
        QVERIFY(m_student->run(join(studentId, "Sam", "student", "app1", room)));
        // The student is in the room before the stream is added, so what it signals is the
        // addition itself and not the catch-up a late joiner gets.
        QVERIFY(m_student->run(cmd("start")));
        QVERIFY(m_teacher->run(cmd("addStream", {{"url", "t1_3"}, {"streamType", 3}, {"playMode", 2}})));
        QVERIFY(m_student->waitForSignal("signal_streamAdded"));
        // Type goes from 3 to 1 and play mode from 2 to 1. Both differ from the old values, so a
        // stale field would fail the checks below; the url stays the same and identifies the
        // stream.
        QVERIFY(m_teacher->run(cmd("changeStream", {{"url", "t1_3"}, {"streamType", 1}, {"playMode", 1}})));
        QVERIFY(m_student->waitForSignal("signal_streamChanged"));
        const QJsonObject changed = m_student->messages("signal_streamChanged").constFirst();
        QCOMPARE(changed.value("streamUrl").toString(), QStringLiteral("t1_3"));
        QCOMPARE(changed.value("streamType").toVariant().toInt(), 1);
        QCOMPARE(changed.value("playMode").toVariant().toInt(), 1);
        // The url alone is enough to name the stream to remove.
        QVERIFY(m_teacher->run(cmd("removeStream", {{"url", "t1_3"}})));
        QVERIFY(m_student->waitForSignal("signal_streamRemoved"));
        QCOMPARE(m_student->messages("signal_streamRemoved").constFirst().value("streamUrl").toString(),
                 QStringLiteral("t1_3"));
    }

    void lateJoinerLearnsTheTeachersStreams_data()
    {
        // Both rows expect the same streams, device state and mute. They differ in how the student
        // announces itself and in the "for" field of the streams sent in answer.
        QTest::addColumn<bool>("reset");
        QTest::newRow("join") << false;
        QTest::newRow("join for reset") << true;
    }

    void lateJoinerLearnsTheTeachersStreams()
    {
        QFETCH(bool, reset);
        const QString room = nextRoom();
        QVERIFY(m_teacher->run(login(teacherId, "teacher", room, "1vs1", "agora", true)));
        QVERIFY(m_teacher->run(join(teacherId, "Tess", "teacher", "app1", room)));
        QVERIFY(m_teacher->run(cmd("start")));
        // The teacher is sending before it adds its streams, so they are announced to a room
        // without the student, who has to learn of them later.
        QVERIFY(m_teacher->run(cmd("enableSend", {{"on", true}})));
        QVERIFY(m_teacher->run(cmd("addStream", {{"url", "t1_3"}, {"streamType", 3}, {"playMode", 1}})));
        QVERIFY(m_teacher->run(cmd("addStream", {{"url", "t1_6"}, {"streamType", 6}, {"playMode", 1}})));
        // Set for t1_3 alone, so the late joiner must get one device state for its two streams.
        QVERIFY(m_teacher->run(cmd("updateStreamDeviceStatus", {{"url", "t1_3"}, {"streamType", 3}, {"status", 2}})));
        QVERIFY(m_teacher->run(cmd("muteAudio", {{"actorId", studentId}, {"muted", true}})));

        // The student arrives after all of it.
        QVERIFY(m_student->run(login(studentId, "student", room, "1vs1", "zego", !reset)));
        // In the reset row the student logged in with presence off. Its own join is therefore held
        // back, and the one written out below is what the teacher answers.
        QVERIFY(m_student->run(join(studentId, "Sam", "student", "app1", room)));
        QVERIFY(m_student->run(cmd("start")));
        if (reset) {
            // A client coming back after a reset announces itself so.
            const QString resetJoin = QStringLiteral("{\"api\":\"join\",\"actorId\":\"s1\",\"actorName\":\"Sam\","
                                                     "\"actorType\":\"student\",\"appId\":\"app1\",\"roomId\":\"%1\","
                                                     "\"for\":\"reset\",\"version\":1}")
                                          .arg(room);
            QVERIFY(m_student->run(cmd("raw", {{"text", resetJoin}})));
        }

        // The mute is the signal waited for, and the streams and device state are then counted
        // without a further wait. The case thus relies on the teacher sending the mute after them.
        QVERIFY(m_student->waitForSignal("signal_audioMuted"));
        const QList<QJsonObject> streams = m_student->messages("signal_streamAdded");
        QCOMPARE(streams.size(), 2);
        QStringList urls;
        for (const QJsonObject &stream : streams) {
            urls << stream.value("streamUrl").toString();
            QCOMPARE(stream.value("actorId").toString(), teacherId);
            QCOMPARE(stream.value("streamService").toString(), QStringLiteral("agora"));
            // The teacher repeats the reason given in the join. A plain join gives none, and a
            // missing field reads as an empty string.
            QCOMPARE(stream.value("for").toString(), reset ? QStringLiteral("reset") : QString());
        }
        // Sorted so that the check does not depend on the order in which the two streams are
        // announced.
        urls.sort();
        QCOMPARE(urls, (QStringList{"t1_3", "t1_6"}));
        const QList<QJsonObject> devices = m_student->messages("signal_streamDeviceStatusUpdated");
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.constFirst().value("streamUrl").toString(), QStringLiteral("t1_3"));
        // The status was set as the number 2 and arrives as text.
        QCOMPARE(devices.constFirst().value("status").toString(), QStringLiteral("2"));
        QCOMPARE(m_student->signalArgs("signal_audioMuted").constFirst(), (QJsonArray{studentId, true}));

        // Publishing off withdraws both streams; on announces them again.
        QVERIFY(m_teacher->run(cmd("enableSend", {{"on", false}})));
        // Waits for the second removal, one for each stream, before sending is turned on again.
        QVERIFY(m_student->waitForSignal("signal_streamRemoved", 2));
        QVERIFY(m_teacher->run(cmd("enableSend", {{"on", true}})));
        // The first device state came with the catch-up, so the second belongs to the new
        // announcement. It follows the streams, which makes the count below complete: two from the
        // catch-up and two from now.
        QVERIFY(m_student->waitForSignal("signal_streamDeviceStatusUpdated", 2));
        QCOMPARE(m_student->signalArgs("signal_streamAdded").size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestTwoMembers)
#include "tst_twomembers.moc"
