// The signalling server fixture stands in for the real signalling service in
// every channel test: it must authenticate (believing only the identity
// service), join, relay, keep and replay as those tests assume, and its hooks
// must change exactly what they name.
#include "httpfake.h"
#include "signallingserver.h"

#include <QJsonArray>
#include <QTest>
#include <QUrlQuery>

namespace {

const QString room = QStringLiteral("lesson_1");

QJsonObject streamMsg(int index, const QString &uuid, const QString &message, const QString &targetid = QString(),
                      const QString &save = QStringLiteral("0"))
{
    return {{"index", index},     {"uuid", uuid}, {"mtype", "stream"}, {"targetid", targetid},
            {"message", message}, {"save", save}, {"trace_id", "t"}};
}

} // namespace

class TestSignallingServer : public QObject
{
    Q_OBJECT

private slots:
    void authenticatesAndJoins()
    {
        SignallingServer server;
        QVERIFY(server.start());
        server.refuseAuth(1, QStringLiteral("u2"));

        SignallingPeer first;
        QVERIFY(first.start());
        QVERIFY(first.connectTo(server.url()));
        const QJsonObject ack = first.enter(QStringLiteral("u1"), QStringLiteral("1"), room);
        QCOMPARE(ack.value("code").toInt(), 0);
        QVERIFY(ack.value("data").toObject().value("unixtime").toDouble() > 0);
        QCOMPARE(ack.value("data").toObject().value("onlinecounts").toInt(), 1);

        SignallingPeer refused;
        QVERIFY(refused.start());
        QVERIFY(refused.connectTo(server.url()));
        refused.emitEvent("authenticate", QJsonObject{{"token", "x"}, {"room", room}, {"userid", "u2"}});
        QVERIFY(refused.waitFor("recv", "unauthenticated"));
        // The refusal was used up: the next try passes and the join is broadcast.
        QCOMPARE(refused.enter(QStringLiteral("u2"), QStringLiteral("2"), room).value("code").toInt(), 0);
        QVERIFY(first.waitFor("recv", "join_room"));
        QCOMPARE(first.records("recv", "join_room").constFirst().payload.toObject().value("userid").toString(),
                 QStringLiteral("u2"));
        QCOMPARE(server.received(QStringLiteral("authenticate")).size(), 3);
    }

    void relaysAcknowledgesAndReplays()
    {
        SignallingServer server;
        QVERIFY(server.start());
        SignallingPeer sender, receiver;
        QVERIFY(sender.start() && receiver.start());
        QVERIFY(sender.connectTo(server.url()) && receiver.connectTo(server.url()));
        QCOMPARE(sender.enter("s", "1", room).value("code").toInt(), 0);
        QCOMPARE(receiver.enter("r", "2", room).value("code").toInt(), 0);

        server.scriptStreamAck(2, QStringLiteral("fail"));
        server.scriptStreamAck(3, QStringLiteral("withhold"));
        sender.emitEvent("stream", streamMsg(1, "s_1", "one", QString(), "1"));
        sender.emitEvent("stream", streamMsg(2, "s_2", "two"));
        sender.emitEvent("stream", streamMsg(3, "s_3", "three"));
        QVERIFY(receiver.waitFor("recv", "stream", 2));
        QVERIFY(sender.waitFor("ack", "stream", 2));
        // Index 2 failed and was not relayed; index 3 was relayed without an acknowledgement.
        const auto got = receiver.records("recv", "stream");
        QCOMPARE(got.at(0).payload.toObject().value("message").toString(), QStringLiteral("one"));
        QVERIFY(!got.at(0).payload.toObject().value("unixtime").toString().isEmpty());
        QCOMPARE(got.at(1).payload.toObject().value("message").toString(), QStringLiteral("three"));
        const auto acks = sender.records("ack", "stream");
        QCOMPARE(acks.at(0).payload.toObject().value("code").toInt(), 0);
        QCOMPARE(acks.at(1).payload.toObject().value("code").toInt(), 1);

        // Saved messages make the history; kept messages after a uuid are replayed before the answer.
        receiver.emitEvent("history_message", QJsonObject{{"trace_id", "t"}});
        QVERIFY(receiver.waitFor("ack", "history_message"));
        // The sender's later request is answered after anything owed before it: still no third acknowledgement.
        sender.emitEvent("history_message", QJsonObject{{"trace_id", "t"}});
        QVERIFY(sender.waitFor("ack", "history_message"));
        QCOMPARE(sender.count("ack", "stream"), 2);
        const QJsonArray history = receiver.records("ack", "history_message")
                                       .constFirst()
                                       .payload.toObject()
                                       .value("data")
                                       .toObject()
                                       .value("history_list")
                                       .toArray();
        QCOMPARE(history.size(), 1);
        receiver.emitEvent("cache_message", QJsonObject{{"uuid", "s_1"}});
        QVERIFY(receiver.waitFor("ack", "cache_message"));
        const auto replayed = receiver.records("recv", "stream");
        QCOMPARE(replayed.size(), 3);
        QCOMPARE(replayed.last().payload.toObject().value("uuid").toString(), QStringLiteral("s_3"));
        QCOMPARE(replayed.last().payload.toObject().value("cache").toInt(), 1);
        QVERIFY(replayed.last().time <= receiver.records("ack", "cache_message").constFirst().time);
    }

    void scriptedRepliesAndPushes()
    {
        SignallingServer server;
        QVERIFY(server.start());
        SignallingPeer peer;
        QVERIFY(peer.start() && peer.connectTo(server.url()));
        server.scriptJoinAck(5);
        QCOMPARE(peer.enter("p", "2", room).value("code").toInt(), 5);
        QCOMPARE(peer.enter("p", "2", room).value("code").toInt(), 0);

        server.scriptCache(0, QJsonArray{streamMsg(7, "c_7", "cached")}, QJsonArray{streamMsg(8, "l_8", "live")});
        peer.emitEvent("cache_message", QJsonObject{{"uuid", ""}});
        QVERIFY(peer.waitFor("ack", "cache_message"));
        const auto streams = peer.records("recv", "stream");
        QCOMPARE(streams.size(), 2);
        QCOMPARE(streams.at(0).payload.toObject().value("cache").toInt(), 1);
        QVERIFY(!streams.at(1).payload.toObject().contains("cache"));

        server.scriptMembers(QJsonArray{QJsonObject{{"from", 0}, {"to", 50}}, QJsonObject{{"from", 0}}});
        peer.emitEvent("members", QJsonObject{{"from", 0}, {"to", 50}});
        QVERIFY(peer.waitFor("recv", "members", 2));

        const QString uuid = server.sendAs({{"userid", "t"}, {"role", "1"}}, room, {{"message", "hi"}});
        QVERIFY(!uuid.isEmpty());
        QVERIFY(peer.waitFor("recv", "stream", 3));
        QCOMPARE(peer.records("recv", "stream").constLast().payload.toObject().value("uuid").toString(), uuid);

        server.push("force_exit", QJsonObject(), "p");
        QVERIFY(peer.waitFor("recv", "force_exit"));

        // Closing the namespace ends the peer's socket for good.
        server.disconnectNamespace("p");
        QVERIFY(peer.waitFor("disconnect", QString()));
        QCOMPARE(peer.records("disconnect").constFirst().raw.value("reason").toString(),
                 QStringLiteral("io server disconnect"));
    }

    void memberNoticesReachTheRoom()
    {
        SignallingServer server;
        QVERIFY(server.start());
        SignallingPeer teacher, student;
        QVERIFY(teacher.start() && student.start());
        QVERIFY(teacher.connectTo(server.url()) && student.connectTo(server.url()));
        QCOMPARE(teacher.enter("t", "1", room).value("code").toInt(), 0);
        QCOMPARE(student.enter("s", "2", room).value("code").toInt(), 0);

        teacher.emitEvent("members", QJsonObject{{"from", 0}, {"to", 50}});
        QVERIFY(teacher.waitFor("recv", "members"));
        const QJsonObject list = teacher.records("recv", "members").constFirst().payload.toObject();
        QCOMPARE(list.value("onlinestudents").toInt(), 1);
        QCOMPARE(list.value("data").toArray().size(), 1);

        student.emitEvent("leave_room", QJsonObject{{"trace_id", "t"}});
        QVERIFY(teacher.waitFor("recv", "leave_room"));
        QCOMPARE(student.enter("s", "2", room).value("code").toInt(), 0);
        server.closeTransport("s");
        QVERIFY(teacher.waitFor("recv", "offline"));
        QCOMPARE(teacher.records("recv", "offline").constFirst().payload.toObject().value("userid").toString(),
                 QStringLiteral("s"));
    }

    // Who a member is comes from the identity service that issued its token,
    // never from the member: the teacher's id with a wrong token, a student's
    // join as a teacher and a second connection under an id another
    // connection holds with another token are told "unauthenticated", and
    // nothing they send reaches the room.
    void refusesWhatAMemberOnlyClaims_data()
    {
        QTest::addColumn<QString>("userid");
        QTest::addColumn<QString>("token");
        // The role the member's join claims; empty: the authentication is refused.
        QTest::addColumn<QString>("claimedRole");
        QTest::newRow("the teacher's id with a wrong token") << "t1"
                                                             << "tok-guessed" << QString();
        QTest::newRow("a student joining as the teacher") << "s2"
                                                          << "tok-s2"
                                                          << "1";
        // The business server gave the teacher a second login (another
        // device); the first one holds the id.
        QTest::newRow("a second connection under a joined id") << "t1"
                                                               << "tok-t1-phone" << QString();
    }

    void refusesWhatAMemberOnlyClaims()
    {
        QFETCH(QString, userid);
        QFETCH(QString, token);
        QFETCH(QString, claimedRole);
        SignallingServer server;
        QVERIFY(server.start());
        SignallingPeer teacher, student, intruder;
        QVERIFY(teacher.start() && student.start() && intruder.start());
        QVERIFY(teacher.connectTo(server.url()) && student.connectTo(server.url()) && intruder.connectTo(server.url()));
        QCOMPARE(teacher.enter("t1", "1", room).value("code").toInt(), 0);
        QCOMPARE(student.enter("s1", "2", room).value("code").toInt(), 0);
        SignallingAccounts::enrol("s2", "student", "tok-s2");
        SignallingAccounts::enrol("t1", "teacher", "tok-t1-phone");

        intruder.emitEvent("authenticate", QJsonObject{{"token", token}, {"room", room}, {"userid", userid}});
        if (!claimedRole.isEmpty()) {
            QVERIFY(intruder.waitFor("recv", "authenticated"));
            intruder.emitEvent(
                "join_room",
                QJsonObject{{"username", userid}, {"room", room}, {"userid", userid}, {"role", claimedRole}});
            QVERIFY(intruder.waitFor("ack", "join_room"));
            QCOMPARE(intruder.records("ack", "join_room").constFirst().payload.toObject().value("code").toInt(), 401);
        }
        QVERIFY(intruder.waitFor("recv", "unauthenticated"));
        QCOMPARE(server.count("refused"), 1);

        // What it sends reaches nobody: once the server has it, a message of
        // the teacher comes after anything it relayed.
        const int received = server.received("stream").size();
        intruder.emitEvent("stream", streamMsg(1, "x_1", "from the intruder"));
        intruder.emitEvent("award_new", QJsonObject{{"index", 2}, {"mtype", "award"}, {"message", "{\"data\":[]}"}});
        QVERIFY(server.waitFor("event", "award_new"));
        QCOMPARE(server.received("stream").size(), received + 1);
        teacher.emitEvent("stream", streamMsg(1, "t1_1", "from the teacher"));
        QVERIFY(student.waitFor("recv", "stream"));
        const auto heard = student.records("recv", "stream");
        QCOMPARE(heard.size(), 1);
        QCOMPARE(heard.constFirst().payload.toObject().value("sender").toObject(),
                 (QJsonObject{{"userid", "t1"}, {"role", "1"}}));
        QCOMPARE(student.count("recv", "award"), 0);
        QCOMPARE(teacher.count("recv", "stream"), 0);
        // The teacher's own connection is untouched.
        QCOMPARE(teacher.count("recv", "unauthenticated"), 0);
    }

    // The same member on a second connection with its own token (its chat
    // page) is let in, and the role is the identity service's, whatever the
    // join leaves out.
    void aMembersOwnSecondConnectionIsLetIn()
    {
        SignallingServer server;
        QVERIFY(server.start());
        SignallingPeer page, chat;
        QVERIFY(page.start() && chat.start());
        QVERIFY(page.connectTo(server.url()) && chat.connectTo(server.url()));
        QCOMPARE(page.enter("a1", "3", room).value("code").toInt(), 0);
        chat.emitEvent("authenticate",
                       QJsonObject{{"token", "Bearer tok-a1"}, {"room", QString("chat:" + room)}, {"userid", "a1"}});
        QVERIFY(chat.waitFor("recv", "authenticated"));
        chat.emitEvent("join_room",
                       QJsonObject{{"username", "a1"}, {"room", QString("chat:" + room)}, {"role", "chat"}});
        QVERIFY(chat.waitFor("ack", "join_room"));
        QCOMPARE(chat.records("ack", "join_room").constFirst().payload.toObject().value("code").toInt(), 0);
        QCOMPARE(server.count("refused"), 0);
        // The identity service was asked once a connection.
        QCOMPARE(server.identityService().requestCount(), 2);

        SignallingPeer other;
        QVERIFY(other.start() && other.connectTo(server.url()));
        SignallingAccounts::enrol("s5", "student", "tok-s5");
        other.emitEvent("authenticate", QJsonObject{{"token", "tok-s5"}, {"room", room}, {"userid", "s5"}});
        QVERIFY(other.waitFor("recv", "authenticated"));
        other.emitEvent("join_room", QJsonObject{{"username", "s5"}, {"room", room}});
        QVERIFY(page.waitFor("recv", "join_room"));
        QCOMPARE(page.records("recv", "join_room").constFirst().payload.toObject().value("role").toString(),
                 QStringLiteral("2"));
    }

    // One member on two connections (a teacher on two devices, a client back
    // after a network drop before its old socket timed out): one of them
    // going tells the room nothing, and the other still has every message of
    // the room; the last one going tells the room as ever.
    void aMemberIsInTheRoomWhileAnyConnectionIs_data()
    {
        QTest::addColumn<QString>("notice");
        QTest::newRow("a connection closes") << "offline";
        QTest::newRow("a connection leaves the room") << "leave_room";
    }

    void aMemberIsInTheRoomWhileAnyConnectionIs()
    {
        QFETCH(QString, notice);
        SignallingServer server;
        QVERIFY(server.start());
        SignallingPeer first, second, student;
        for (SignallingPeer *peer : {&first, &second, &student}) {
            QVERIFY(peer->start() && peer->connectTo(server.url()));
        }
        QCOMPARE(first.enter("t1", "1", room).value("code").toInt(), 0);
        QCOMPARE(second.enter("t1", "1", room).value("code").toInt(), 0);
        QCOMPARE(student.enter("s1", "2", room).value("code").toInt(), 0);
        // Once the server has seen the connection go, it has told the room
        // whatever it tells.
        const auto go = [&](SignallingPeer &connection) {
            if (notice == QLatin1String("offline")) {
                const int before = server.count("disconnect");
                connection.close();
                return server.waitFor("disconnect", QString(), before + 1);
            }
            connection.emitEvent("leave_room", QJsonObject{{"trace_id", "t"}});
            return connection.waitFor("ack", "leave_room");
        };

        QVERIFY(go(first));
        student.emitEvent("stream", streamMsg(1, "s1_1", "to the room"));
        student.emitEvent("stream", streamMsg(2, "s1_2", "to the teacher", "t1"));
        student.emitEvent("netstate", QJsonObject{{"mtype", "net"}, {"message", "good"}, {"targetid", ""}});
        student.emitEvent("chat", QJsonObject{{"username", "s1"}, {"text", "hello"}});
        QVERIFY(second.waitFor("recv", "stream", 2));
        QVERIFY(second.waitFor("recv", "netstate"));
        QVERIFY(second.waitFor("recv", "chat"));
        QCOMPARE(second.records("recv", "stream").at(1).payload.toObject().value("message").toString(),
                 QStringLiteral("to the teacher"));
        // The connection that left has none of it: its answer comes after
        // anything the server sent it before.
        if (notice == QLatin1String("leave_room")) {
            first.emitEvent("common", QJsonObject());
            QVERIFY(first.waitFor("ack", "common"));
            QCOMPARE(first.count("recv", "stream") + first.count("recv", "netstate") + first.count("recv", "chat"), 0);
        }
        // The teacher's message comes after any notice of the first connection.
        second.emitEvent("stream", streamMsg(1, "t1_1", "still here"));
        QVERIFY(student.waitFor("recv", "stream"));
        QCOMPARE(student.count("recv", "offline") + student.count("recv", "leave_room"), 0);

        QVERIFY(go(second));
        QVERIFY(student.waitFor("recv", notice));
        const QJsonObject told = student.records("recv", notice).constFirst().payload.toObject();
        QCOMPARE(told.value("userid").toString(), QStringLiteral("t1"));
        QCOMPARE(told.value("onlinecounts").toInt(), 1);
        QCOMPARE(student.count("recv", "offline") + student.count("recv", "leave_room"), 1);
    }

    // The identity service vouches for a member in the room it authenticated
    // for: a connection joins that room only (a class room, or the chat page's
    // "chat:" room it authenticated for), and nothing it sends reaches
    // another room's members, not even a message aimed at one of them.
    void aTokenOpensOnlyItsOwnRoom_data()
    {
        QTest::addColumn<QString>("vouchedRoom");
        QTest::addColumn<QString>("joinedRoom");
        QTest::addColumn<bool>("joins");
        const QString other = QStringLiteral("lesson_2");
        QTest::newRow("vouched for the room, joins it") << room << room << true;
        QTest::newRow("vouched for its chat room, joins it") << "chat:" + room << "chat:" + room << true;
        QTest::newRow("a join naming no room joins the vouched one") << other << QString() << true;
        QTest::newRow("vouched for another room, aims at this one's member") << other << other << true;
        QTest::newRow("vouched for another room, joins this one") << other << room << false;
        QTest::newRow("vouched for the chat room, joins the class room") << "chat:" + room << room << false;
        QTest::newRow("vouched for another chat room, joins this one's") << "chat:" + other << "chat:" + room << false;
        QTest::newRow("vouched for no room, joins this one") << QString() << room << false;
        QTest::newRow("vouched for no room, joins none") << QString() << QString() << false;
    }

    void aTokenOpensOnlyItsOwnRoom()
    {
        QFETCH(QString, vouchedRoom);
        QFETCH(QString, joinedRoom);
        QFETCH(bool, joins);
        SignallingServer server;
        QVERIFY(server.start());
        SignallingPeer teacher, ann, member;
        for (SignallingPeer *peer : {&teacher, &ann, &member}) {
            QVERIFY(peer->start() && peer->connectTo(server.url()));
        }
        QCOMPARE(teacher.enter("t1", "1", room).value("code").toInt(), 0);
        QCOMPARE(ann.enter("s1", "2", room).value("code").toInt(), 0);
        SignallingAccounts::enrol("x1", "student", "tok-x1");

        member.emitEvent("authenticate", QJsonObject{{"token", "tok-x1"}, {"room", vouchedRoom}, {"userid", "x1"}});
        QVERIFY(member.waitFor("recv", "authenticated"));
        const QUrlQuery asked(QString::fromUtf8(server.identityService().requests().constLast().body));
        QCOMPARE(asked.queryItemValue("room", QUrl::FullyDecoded), vouchedRoom);
        member.emitEvent("join_room", QJsonObject{{"username", "x1"}, {"room", joinedRoom}, {"role", "2"}});
        QVERIFY(member.waitFor("ack", "join_room"));
        QCOMPARE(member.records("ack", "join_room").constFirst().payload.toObject().value("code").toInt(),
                 joins ? 0 : 401);
        QCOMPARE(member.count("recv", "unauthenticated"), joins ? 0 : 1);
        QCOMPARE(server.count("refused"), joins ? 0 : 1);

        member.emitEvent("stream", streamMsg(1, "x1_1", "to the room"));
        member.emitEvent("stream", streamMsg(2, "x1_2", "to Ann", "s1"));
        member.emitEvent("netstate", QJsonObject{{"mtype", "net"}, {"message", "good"}, {"targetid", ""}});
        member.emitEvent("chat", QJsonObject{{"username", "x1"}, {"text", "hello"}});
        QVERIFY(server.waitFor("event", "chat"));
        // The teacher's message comes after anything of the member's that reached Ann.
        teacher.emitEvent("stream", streamMsg(1, "t1_1", "from the teacher"));
        QVERIFY(ann.waitFor("recv", "stream"));
        ann.emitEvent("cache_message", QJsonObject{{"uuid", ""}});
        QVERIFY(ann.waitFor("ack", "cache_message"));
        int fromMember = 0;
        int keptFromMember = 0;
        for (const SignallingRecord &record : ann.records("recv")) {
            const QJsonObject payload = record.payload.toObject();
            if (payload.value("userid").toString() == QLatin1String("x1") ||
                payload.value("sender").toObject().value("userid").toString() == QLatin1String("x1")) {
                ++(payload.value("cache").toInt() == 1 ? keptFromMember : fromMember);
            }
        }
        // In Ann's room: its join, both messages, its net state and its chat line, and the messages kept for Ann.
        const bool inAnnsRoom = joins && (joinedRoom.isEmpty() ? vouchedRoom : joinedRoom) == room;
        QCOMPARE(fromMember, inAnnsRoom ? 5 : 0);
        QCOMPARE(keptFromMember, inAnnsRoom ? 2 : 0);
    }

    // Only a teacher's award becomes the room's notice, stamped with the
    // teacher; a student's is refused and reaches nobody.
    void onlyTheTeachersAwardReachesTheRoom()
    {
        SignallingServer server;
        QVERIFY(server.start());
        SignallingPeer teacher, student;
        QVERIFY(teacher.start() && student.start());
        QVERIFY(teacher.connectTo(server.url()) && student.connectTo(server.url()));
        QCOMPARE(teacher.enter("t1", "1", room).value("code").toInt(), 0);
        QCOMPARE(student.enter("s1", "2", room).value("code").toInt(), 0);
        const QString stars = QStringLiteral(R"({"data":[{"targetid":"s1","rcnt":99,"allrcnt":99,"currentcnt":99}]})");

        student.emitEvent("award_new",
                          QJsonObject{{"index", 1}, {"mtype", "award"}, {"targetid", "s1"}, {"message", stars}});
        QVERIFY(student.waitFor("ack", "award_new"));
        QCOMPARE(student.records("ack", "award_new").constFirst().payload.toObject().value("code").toInt(), 403);

        teacher.emitEvent("award_new",
                          QJsonObject{{"index", 1}, {"mtype", "award"}, {"targetid", ""}, {"message", stars}});
        QVERIFY(student.waitFor("recv", "award"));
        QVERIFY(teacher.waitFor("recv", "award"));
        QCOMPARE(student.count("recv", "award"), 1);
        QCOMPARE(teacher.count("recv", "award"), 1);
        const QJsonObject notice = student.records("recv", "award").constFirst().payload.toObject();
        QCOMPARE(notice.value("sender").toObject(), (QJsonObject{{"userid", "t1"}, {"role", "1"}}));
        QCOMPARE(notice.value("message").toObject().value("data").toArray().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSignallingServer)
#include "tst_signallingserver.moc"
