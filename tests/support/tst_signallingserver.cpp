// The signalling server fixture stands in for the real signalling service in
// every channel test: it must authenticate, join, relay, keep and replay as
// those tests assume, and its hooks must change exactly what they name.
#include "signallingserver.h"

#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestSignallingServer)
#include "tst_signallingserver.moc"
