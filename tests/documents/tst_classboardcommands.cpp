// The class-board commands as the class sees them: a teacher member sends
// each command through the real signalling server and a student member
// receives it. Texts built from ordinary values are byte-identical to the
// protocol's templates (the online-doc session's keep the protocol's member
// order); texts built from hostile values reach the student with equal fields.
#include "hostiletexts.h"
#include "memberprocess.h"
#include "signallingserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

const QString teacherId = QStringLiteral("t1");
const QString studentId = QStringLiteral("s1");
// Serves as the class at login and as the room id at join, for both members.
const QString room = QStringLiteral("room-commands");

// The fields are taken by value, so the caller's object stays as it was. A "cmd" already among
// them would be overwritten.
QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

// "cmd" is taken by the instruction to the member process, so the class-board command's own name
// travels as "kind". The student later receives that name as "cmd".
QJsonObject board(const char *kind, QJsonObject fields)
{
    fields.insert(QStringLiteral("kind"), QLatin1String(kind));
    return cmd("boardCmd", fields);
}

QJsonObject session(const char *kind, QJsonObject fields)
{
    fields.insert(QStringLiteral("kind"), QLatin1String(kind));
    return cmd("docSession", fields);
}

// The member names of a flat command text, in the order written.
QStringList memberOrder(const QString &text)
{
    // The order has to be read from the text, because a parsed QJsonObject does not keep it. For
    // {"cmd": "scrollPage","rate": 0.25} the result is cmd, rate: the value "scrollPage" has no
    // colon after it. Nested members would be listed too, hence the limit to flat texts.
    QStringList names;
    static const QRegularExpression name(QStringLiteral("\"([A-Za-z]+)\"\\s*:"));
    auto it = name.globalMatch(text);
    while (it.hasNext()) {
        names << it.next().captured(1);
    }
    return names;
}

} // namespace

// One server and two members serve all rows, since logging in and joining is done once in
// initTestCase(). Each row goes through sendOne(), which clears the old records, lets the teacher
// send, and returns both the text at the server and the object at the student. The checks then
// compare exact text, member order or field values.
class TestClassBoardCommands : public QObject
{
    Q_OBJECT

private:
    // Declared before the members and so destroyed after them; they are connected to it.
    SignallingServer m_server;
    std::unique_ptr<Member> m_teacher;
    std::unique_ptr<Member> m_student;

    // The command texts of the "onlineDoc" messages the teacher handed to the
    // server. The session's own messages (the teacher's answer to the
    // student's join) may reach the records after a clear.
    QStringList sentCommands() const
    {
        // Unwraps two layers: the record's payload holds "message" as a string, and that string is
        // itself JSON with an "api" member. The string is returned unparsed, because callers
        // compare its exact characters.
        QStringList found;
        for (const SignallingRecord &record : m_server.received(QStringLiteral("stream"))) {
            const QJsonObject payload = record.payload.toObject();
            const QString message = payload.value("message").toString();
            // All three conditions are needed: sent by the teacher, a stream message, and of the
            // "onlineDoc" kind. Other traffic that lands after a clear is thereby ignored.
            if (record.userid == teacherId && payload.value("mtype").toString() == QLatin1String("stream") &&
                parsedJsonObject(message).value("api").toString() == QLatin1String("onlineDoc")) {
                found << message;
            }
        }
        return found;
    }

    // Runs one teacher command and waits until the student has its command;
    // the text the server recorded and the command the student received.
    bool sendOne(const QJsonObject &command, QString *sent, QJsonObject *received)
    {
        // Both sides are cleared before the command runs. A signal or record left from the
        // previous command would otherwise satisfy the waits at once and give the caller old data.
        m_server.clearRecords();
        m_student->clearSignals();
        if (!m_teacher->run(command) || !m_student->waitForSignal("signal_onRecivedOnlineDocCmd")) {
            return false;
        }
        // The student's signal does not prove that the record can be read here yet, so it is
        // awaited separately. Exactly one is required: a command sent twice that stays at two
        // records runs into the timeout and fails.
        if (!QTest::qWaitFor([&] { return sentCommands().size() == 1; }, waitMs)) {
            return false;
        }
        *sent = sentCommands().constFirst();
        // The signal's first argument is the command text without its envelope, the second is the
        // version, which must be the "1.0" of the envelope.
        const QJsonArray args = m_student->signalArgs("signal_onRecivedOnlineDocCmd").constFirst();
        *received = parsedJsonObject(args.at(0).toString());
        return args.at(1).toString() == QLatin1String("1.0");
    }

private slots:
    void initTestCase()
    {
        // The server comes first because the members need its address to start.
        QVERIFY(m_server.start());
        m_teacher = std::make_unique<Member>();
        m_student = std::make_unique<Member>();
        QVERIFY(m_teacher->start(m_server.url()));
        QVERIFY(m_student->start(m_server.url()));
        // The teacher is handled first and is fully started before the student logs in. For each
        // member the order is login, join, start.
        for (Member *member : {m_teacher.get(), m_student.get()}) {
            const bool teacher = member == m_teacher.get();
            // Both logins name the same teacher; user and type are what tell the two members
            // apart.
            QVERIFY(member->run(cmd("login", {{"user", teacher ? teacherId : studentId},
                                              {"type", teacher ? "teacher" : "student"},
                                              {"name", "Member"},
                                              {"klass", room},
                                              {"category", "1vs1"},
                                              {"teacher", teacherId},
                                              {"service", "agora"},
                                              {"presence", true}})));
            QVERIFY(member->run(cmd("join", {{"actorId", teacher ? teacherId : studentId},
                                             {"actorName", "Member"},
                                             {"actorType", teacher ? "teacher" : "student"},
                                             {"appId", "app1"},
                                             {"roomId", room}})));
            QVERIFY(member->run(cmd("start")));
        }
        // Only the teacher's sending is switched on, after both have started; every command under
        // test is sent by the teacher.
        QVERIFY(m_teacher->run(cmd("enableSend", {{"on", true}})));
    }

    void cleanupTestCase()
    {
        // Both pointers are still null if the server failed to start, and this function runs even
        // then.
        if (m_student && m_teacher) {
            m_student->run(cmd("leave"));
            m_teacher->run(cmd("leave"));
        }
    }

    void ordinaryValuesGiveTheProtocolTexts_data()
    {
        // A row fills either "expected" or "order". A non-empty expected text asks for a
        // comparison character by character; an empty one asks for the member names in order only.
        QTest::addColumn<QJsonObject>("command");
        // %1 stands for the request id; empty for the online-doc session's texts.
        QTest::addColumn<QString>("expected");
        // The session's texts: the member order the protocol fixes.
        QTest::addColumn<QStringList>("order");

        // The order of the fields given here has no effect, since QJsonObject does not keep it;
        // the order in the expected text comes from the sender. This text carries needAck 0, where
        // the other texts with that member in this group carry 1.
        QTest::newRow("mouseEvent")
            << board("mouseEvent",
                     {{"type", 1}, {"x", 10}, {"y", 20}, {"w", 640}, {"h", 360}, {"name", "Tess"}, {"uid", "t1"}})
            << "{\"requestID\": %1,\"needAck\": 0,\"cmd\": \"mouseEvent\",\"type\": 1,\"x\": 10,\"y\": 20,"
               "\"w\": 640,\"h\": 360,\"name\": \"Tess\",\"uid\": \"t1\"}"
            << QStringList();
        // The boolean goes in as true and comes out as the quoted word "true". The blank before
        // "muteAudio" belongs to the text and is compared too.
        QTest::newRow("changePreviewToFloat")
            << board("changePreviewToFloat", {{"actor", "s1"}, {"st", 1}, {"muteAudio", true}})
            << "{\"requestID\": %1,\"needAck\": 1,\"cmd\": \"changePreviewToFloat\",\"actor\": \"s1\",\"st\": 1, "
               "\"muteAudio\": \"true\"}"
            << QStringList();
        QTest::newRow("changeFloatToPreview")
            << board("changeFloatToPreview", {{"actor", "s1"}, {"st", 2}, {"muteAudio", false}})
            << "{\"requestID\": %1,\"needAck\": 1,\"cmd\": \"changeFloatToPreview\",\"actor\": \"s1\",\"st\": 2, "
               "\"muteAudio\": \"false\"}"
            << QStringList();
        QTest::newRow("floatPreviewGeometryChanged")
            << board(
                   "floatPreviewGeometryChanged",
                   {{"actor", "s1"}, {"st", 1}, {"x", 5}, {"y", 6}, {"w", 320}, {"h", 180}, {"cw", 1280}, {"ch", 720}})
            << "{\"requestID\": %1,\"needAck\": 1,\"cmd\": \"floatPreviewGeometryChanged\",\"actor\": \"s1\","
               "\"st\": 1,\"x\": 5,\"y\": 6,\"w\": 320,\"h\": 180,\"cw\": 1280,\"ch\": 720}"
            << QStringList();
        // The doubled blanks between members and the blank after the closing brace are part of the
        // expected text; tidying them here would make the row fail.
        QTest::newRow("floatPreviewLayoutMode")
            << board("floatPreviewLayoutMode", {{"mode", 1}, {"seats", "a;b;c"}})
            << "{\"requestID\": %1,  \"needAck\": 1,  \"cmd\": \"floatPreviewLayoutMode\",  \"mode\": 1, "
               "\"seats\": \"a;b;c\"} "
            << QStringList();
        // The text has no request id, so it is compared without filling one in. The body is given
        // as a string but must appear as a bare JSON object, without quotes or escapes.
        QTest::newRow("docSendMessage")
            << board("docSendMessage", {{"docID", "d1"}, {"msg", "turn"}, {"body", "{\"page\":2}"}})
            << "{\"cmd\": \"docSendMessage\",\"docID\": \"d1\",\"content\":{\"msg\":\"turn\", "
               "\"body\":{\"page\":2}}}"
            << QStringList();

        // The four members that open every session text. Each row appends its own to a new list,
        // so head itself stays unchanged.
        const QStringList head{"requestID", "needAck", "cmd", "docID"};
        QTest::newRow("gotoDocPage") << session("gotoDocPage", {{"docID", "d1"}, {"pageIndex", 3}, {"stepIndex", 1}})
                                     << QString() << head + QStringList{"pageIndex", "stepIndex"};
        QTest::newRow("scrollPage") << session("scrollPage", {{"docID", "d1"}, {"pageIndex", 2}, {"rate", 0.25}})
                                    << QString() << head + QStringList{"pageIndex", "rate"};
        QTest::newRow("activateDoc") << session("activateDoc", {{"docID", "d1"}}) << QString() << head;
        // "fixed" is expected last, after the geometry, although it is given before "x" here.
        QTest::newRow("updateDocGeometry")
            << session("updateDocGeometry", {{"docID", "d1"},
                                             {"fullScreen", 0},
                                             {"fixed", 1},
                                             {"x", 1},
                                             {"y", 2},
                                             {"w", 3},
                                             {"h", 4},
                                             {"cw", 800}})
            << QString() << head + QStringList{"fullScreen", "x", "y", "w", "h", "cw", "fixed"};
        QTest::newRow("updateAVDocControl")
            << session("updateAVDocControl", {{"docID", "d1"}, {"playState", 1}, {"position", 30}}) << QString()
            << head + QStringList{"playState", "position"};
        QTest::newRow("requestAVDocProgress") << session("requestAVDocProgress", {{"docID", "d1"}, {"from", "t1"}})
                                              << QString() << head + QStringList{"from"};
        QTest::newRow("feedbackAVDocProgress")
            << session("feedbackAVDocProgress", {{"docID", "d1"}, {"from", "t1"}, {"position", 7}}) << QString()
            << head + QStringList{"from", "position"};
        // "from" follows "aspects" here, while in the feedbackAVDocProgress row it comes before
        // "position".
        QTest::newRow("requestDocSync") << session("requestDocSync",
                                                   {{"docID", "d1"}, {"aspects", "control"}, {"from", "s1"}})
                                        << QString() << head + QStringList{"aspects", "from"};
    }

    void ordinaryValuesGiveTheProtocolTexts()
    {
        QFETCH(QJsonObject, command);
        QFETCH(QString, expected);
        QFETCH(QStringList, order);
        QString sent;
        QJsonObject received;
        QVERIFY(sendOne(command, &sent, &received));
        const QJsonObject envelope = parsedJsonObject(sent);
        QCOMPARE(envelope.value("api").toString(), QStringLiteral("onlineDoc"));
        // The envelope is matched as text, blanks included, because parsing it would hide a
        // changed byte.
        const QString prefix = QStringLiteral("{\"api\":\"onlineDoc\", \"command\": ");
        const QString suffix = QStringLiteral(", \"version\": \"1.0\"}");
        QVERIFY2(sent.startsWith(prefix) && sent.endsWith(suffix), qPrintable(sent));
        // Cuts out the command between prefix and suffix, which are 31 and 19 characters long. A
        // message of 90 characters leaves mid(31, 40). The check above guarantees that both ends
        // are present.
        const QString text = sent.mid(prefix.size(), sent.size() - prefix.size() - suffix.size());
        if (!expected.isEmpty()) {
            // The request id is not known beforehand, so it is taken from what the student
            // received and put into the template. A missing id gives -1 and a mismatch. arg() is
            // called only when the text has a %1 to fill.
            const int requestId = received.value("requestID").toInt(-1);
            QCOMPARE(text, expected.contains(QLatin1String("%1")) ? expected.arg(requestId) : expected);
        } else {
            QCOMPARE(memberOrder(text), order);
        }
        // The remaining check holds for both kinds of row: the student sees the command under the
        // name that was passed as "kind".
        QCOMPARE(received.value("cmd").toString(), command.value("kind").toString());
    }

    // The rows come from a shared helper and fill the "value" column fetched below.
    void hostileValuesArriveEqual_data() { addHostileTextRows(); }

    void hostileValuesArriveEqual()
    {
        QFETCH(QString, value);
        QString sent;
        QJsonObject received;

        // Position and size are left out, since only the text fields matter here. The same value
        // stands in two members, and each is compared on its own.
        QVERIFY(sendOne(board("mouseEvent", {{"type", 1}, {"name", value}, {"uid", value}}), &sent, &received));
        QCOMPARE(received.value("name").toString(), value);
        QCOMPARE(received.value("uid").toString(), value);

        // One set of fields serves three commands, even where a command has others in the table
        // above. Checking "cmd" as well shows that the value in "actor" did not spill over into
        // the rest of the text.
        for (const char *kind : {"changePreviewToFloat", "changeFloatToPreview", "floatPreviewGeometryChanged"}) {
            QVERIFY(sendOne(board(kind, {{"actor", value}, {"st", 1}, {"muteAudio", true}}), &sent, &received));
            QCOMPARE(received.value("cmd").toString(), QLatin1String(kind));
            QCOMPARE(received.value("actor").toString(), value);
        }

        QVERIFY(sendOne(board("floatPreviewLayoutMode", {{"mode", 1}, {"seats", value}}), &sent, &received));
        QCOMPARE(received.value("seats").toString(), value);

        // A body that is not JSON arrives as a string; the id (with a single
        // quote, which a script escape would have broken) and the name as sent.
        const QString id = value + QLatin1Char('\'');
        // The value is tried in three places at once: inside the id, as the message name and as
        // the body. Each must come back unchanged at its own level, the id at the top and the
        // other two under "content".
        QVERIFY(sendOne(board("docSendMessage", {{"docID", id}, {"msg", value}, {"body", value}}), &sent, &received));
        QCOMPARE(received.value("docID").toString(), id);
        const QJsonObject content = received.value("content").toObject();
        QCOMPARE(content.value("msg").toString(), value);
        QCOMPARE(content.value("body").toString(), value);

        // A JSON body arrives as the object it is.
        const QJsonObject body{{"text", value}};
        // The hostile value is now one level deeper, escaped once by compactJson(). Comparing
        // objects ignores blanks and member order, but fails if the body arrives as a string,
        // because toObject() then gives an empty object.
        QVERIFY(sendOne(board("docSendMessage", {{"docID", value}, {"msg", "m"}, {"body", compactJson(body)}}), &sent,
                        &received));
        QCOMPARE(received.value("content").toObject().value("body").toObject(), body);
    }
};

// No widgets are created here, so an application object without a GUI is enough for the event loop
// that the waits need.
QTEST_GUILESS_MAIN(TestClassBoardCommands)
#include "tst_classboardcommands.moc"
