// Command texts as a peer sees them: the online document, responder and timer
// sessions build commands from hostile ids, names and URLs; the IM session's
// message around each parses as JSON and, received, gives its signal with a
// command whose fields equal the values sent.
#include "hostiletexts.h"
#include "reportserverfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "im/onlinedocsession.h"
#include "im/respondersession.h"
#include "im/timersession.h"

#include <QJsonArray>
#include <QRect>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace {

// The IM session with its channel replaced by a record of the messages it
// would send, wrapped as the session wraps them.
class RecordingImSession : public DefaultImSession
{
public:
    // Holds complete messages in sending order. The tests clear it just before a call, so what it
    // holds afterwards came from that call.
    QStringList sent;
    // The second argument is dropped in these overrides, so nothing a session passes there shows
    // up in the recorded text. The api name goes into the message, which is how the text tests see
    // which channel call was used.
    void sendOnlineDocCmd(const QString &command, const QString &) override { record("onlineDoc", command); }
    void sendResponderCmd(const QString &command, const QString &) override { record("responder", command); }
    void sendTimerCmd(const QString &command, const QString &) override { record("timer", command); }
    void sendSyncStateRequest(const QString &command, const QString &) override { record("reqsyncstate", command); }

private:
    void record(const char *api, const QString &command)
    {
        // The command text is embedded as a JSON object and not as a quoted string, giving
        // {"api":"timer", "command": {"cmd": "pause", ...}, "version": "1.0"}. A value that is
        // badly escaped in the command therefore breaks the parsing of the whole message.
        sent.append(utility::makeApiCommand(QLatin1String(api), command, QStringLiteral("1.0")));
    }
};

} // namespace

// The sessions, the current user and the current class are process-wide and outlive a row, so each
// sending test sets its own user and class first. The recorder is shared too, and cleanup makes it
// leave after each row.
class TestCommandSessions : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    // Created in initTestCase; the tests and cleanup use it without checking for null.
    RecordingImSession *m_im = nullptr;

    // Sends through `send`, checks the text and feeds it back; the command
    // object the receiving signal carried.
    template<typename Signal, typename Send> QJsonObject roundTrip(Signal signal, Send send)
    {
        // A message left over from an earlier call would upset the count below.
        m_im->sent.clear();
        send();
        // Sending nothing and sending twice both count as failure. Failure is reported as an empty
        // object because QVERIFY and QCOMPARE by default return without a value, which a function
        // with a result cannot do; the callers do the asserting.
        if (m_im->sent.size() != 1) {
            qWarning() << "sent" << m_im->sent;
            return QJsonObject();
        }
        const QString text = m_im->sent.constFirst();
        const QJsonObject message = parsedJsonObject(text);
        // The start of the raw text is compared as well, because QJsonObject sorts its keys and so
        // cannot tell whether api was written first.
        if (message.isEmpty() || !text.startsWith(QLatin1String("{\"api\":"))) {
            qWarning().noquote() << "not JSON:" << text;
            return QJsonObject();
        }
        // The spy has to exist before the message is fed in. No event loop runs before the count
        // is read, so the signal must be emitted during processReceivedMessage itself.
        QSignalSpy spy(m_im, signal);
        m_im->processReceivedMessage(text);
        if (spy.count() != 1) {
            return QJsonObject();
        }
        // The signal's first argument is the command as JSON text. It is parsed and compared as an
        // object, so a difference in spacing or key order between the sent and the received
        // command does not matter.
        const QJsonObject command = parsedJsonObject(spy.constFirst().at(0).toString());
        if (command != message.value("command").toObject()) {
            return QJsonObject();
        }
        return command;
    }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        // The sessions created below are never handed this object, yet their commands must end up
        // in its sent list, so it is built and opened before them.
        m_im = new RecordingImSession;
        m_im->open(QString());
        OnlineDocSession::create();
        ResponderSession::create();
        TimerSession::create();
        // The tests use these three instances without checking them again. A failure here makes Qt
        // Test skip the test functions.
        QVERIFY(OnlineDocSession::instance() && ResponderSession::instance() && TimerSession::instance());
    }

    void hostileValuesRoundTrip_data()
    {
        // The rows must provide a QString column named value, since the test fetches it by that
        // name.
        addHostileTextRows();
    }

    void hostileValuesRoundTrip()
    {
        QFETCH(QString, value);
        ClientContext *context = ClientContext::instance();
        // Qt's own JSON writer escapes the value here, so the user arrives intact whatever the
        // text contains, and a later mismatch points at the command building.
        const QJsonObject user{{"id", value}, {"type", "teacher"}, {"name", value}, {"token", "x"}};
        context->setCurrentUser(QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact)));
        QVERIFY(context->currentUser());
        // The timer commands carry the class's lesson id as their room.
        context->setCurrentClass(compactJson({{"id", value}, {"category", "1vsN"}, {"status", 2}}));
        // If the class did not take over the text unchanged as its lesson id, the roomid
        // comparisons below are skipped for that row and the other fields are still checked.
        const bool hasRoom = context->currentClass() && context->currentClass()->lessonId() == value;
        // The same text serves as nearly all of the join arguments. Joining, enabling sending and
        // starting the session, in this order, must leave the session able to send before a
        // command is tried.
        QVERIFY(m_im->join(value, value, QStringLiteral("teacher"), value, value));
        m_im->enableSend(true);
        m_im->startSession();
        QVERIFY(m_im->canSend());

        OnlineDocSession *doc = OnlineDocSession::instance();
        // The lambdas capture by reference, which works because roundTrip calls them before it
        // returns.
        QJsonObject command = roundTrip(&ImSession::signal_onRecivedOnlineDocCmd, [&] {
            doc->openDoc(value, 1, value, value, {value, value}, QString());
        });
        // An unescaped quote in a value could end its string early and spill into neighbouring
        // fields, so the fixed cmd is compared along with the fields that hold the value.
        QCOMPARE(command.value("cmd").toString(), QStringLiteral("openDoc"));
        QCOMPARE(command.value("docID").toString(), value);
        QCOMPARE(command.value("docUrl").toString(), value);
        QCOMPARE(command.value("docName").toString(), value);
        // Comparing whole arrays also checks the number of URLs, so a separator inside the value
        // must not split one entry into two.
        QCOMPARE(command.value("backupUrls").toArray(), QJsonArray({value, value}));
        command = roundTrip(&ImSession::signal_onRecivedOnlineDocCmd,
                            [&] { doc->requestAVDocProgress(value, value, QString()); });
        QCOMPARE(command.value("docID").toString(), value);
        QCOMPARE(command.value("from").toString(), value);
        command = roundTrip(&ImSession::signal_onRecivedOnlineDocCmd,
                            [&] { doc->feedbackAVDocProgress(value, 7, value, QString()); });
        QCOMPARE(command.value("from").toString(), value);
        command = roundTrip(&ImSession::signal_onRecivedOnlineDocCmd,
                            [&] { doc->requestDocSync(value, value, value, QString()); });
        QCOMPARE(command.value("docID").toString(), value);
        QCOMPARE(command.value("from").toString(), value);
        // These six commands have the docID in common and share one check. The std::function type
        // is needed because each lambda has a type of its own and the list needs a single element
        // type.
        for (auto send : std::initializer_list<std::function<void()>>{
                 [&] { doc->updateDocGeometry(value, true, false, QRect(1, 2, 3, 4), 5, QString()); },
                 [&] { doc->updateAVDocControl(value, 1, 2, QString()); },
                 [&] { doc->gotoDocPage(value, 1, 2, QString()); }, [&] { doc->scrollPage(value, 1, 0.5, QString()); },
                 [&] { doc->activateDoc(value, QString()); }, [&] { doc->removeDoc(value, QString()); }}) {
            command = roundTrip(&ImSession::signal_onRecivedOnlineDocCmd, send);
            QCOMPARE(command.value("docID").toString(), value);
        }

        ResponderSession *responder = ResponderSession::instance();
        // The use time is passed as text, so it can carry the hostile value just like the winner's
        // id and name.
        command = roundTrip(&ImSession::signal_onRecievedResponderCmd,
                            [&] { responder->sendResult(4, value, value, value, QString()); });
        QCOMPARE(command.value("cmd").toString(), QStringLiteral("result"));
        QCOMPARE(command.value("winuserid").toString(), value);
        QCOMPARE(command.value("winusername").toString(), value);
        QCOMPARE(command.value("usetime").toString(), value);
        // The call passes neither id nor name; both must come from the current user set at the top
        // of the test.
        command = roundTrip(&ImSession::signal_onRecievedResponderCmd, [&] { responder->sendAnswer(4, QString()); });
        QCOMPARE(command.value("userid").toString(), value);
        QCOMPARE(command.value("username").toString(), value);
        command = roundTrip(&ImSession::signal_onRecievedResponderCmd, [&] { responder->sendStart(4, 10, QString()); });
        QCOMPARE(command.value("userid").toString(), value);
        // The close command has no user fields, as its template in responderCommandTexts_data
        // shows, so a successful round trip is the check.
        QVERIFY(!roundTrip(&ImSession::signal_onRecievedResponderCmd, [&] {
                     responder->sendClose(4, QString());
                 }).isEmpty());

        TimerSession *timer = TimerSession::instance();
        command = roundTrip(&ImSession::signal_onRecievedTimerCmd, [&] { timer->sendSync(1, 30, value, value); });
        // A missing field reads as an empty string, so with an empty value the next comparison
        // alone would also pass on a failed round trip. This check tells the two apart.
        QVERIFY(!command.isEmpty());
        QCOMPARE(command.value("state").toString(), value);
        for (auto send : std::initializer_list<std::function<void()>>{
                 [&] { timer->sendStart(1, 30, value); }, [&] { timer->sendPause(1, value); },
                 [&] { timer->sendContinue(1, value); }, [&] { timer->sendReset(1, value); },
                 [&] { timer->sendRestart(1, value); }, [&] { timer->sendClose(1, value); },
                 [&] { timer->sendSync(1, 30, value, value); }}) {
            command = roundTrip(&ImSession::signal_onRecievedTimerCmd, send);
            QVERIFY(!command.isEmpty());
            // The userid comes from the current user and not from the last argument:
            // timerCommandTexts leaves that argument empty and still expects the user's id.
            QCOMPARE(command.value("userid").toString(), value);
            if (hasRoom) {
                QCOMPARE(command.value("roomid").toString(), value);
            }
        }
        // This request leaves through sendSyncStateRequest under the api name reqsyncstate, so it
        // comes back on a different signal from the other timer commands.
        command = roundTrip(&ImSession::signal_onRecievedSyncStateRequest, [&] { timer->requestSync(value); });
        QCOMPARE(command.value("userid").toString(), value);
        QCOMPARE(command.value("from").toString(), value);
        if (hasRoom) {
            QCOMPARE(command.value("roomid").toString(), value);
        }
        context->clearCurrentClass();
    }

    // Plain values give the timer commands' templates byte for byte,
    // spacing included.
    void timerCommandTexts_data()
    {
        // The kind selects the call in the switch of timerCommandTexts, so the numbers here and
        // the cases there must be changed together.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // The index is written as a string and the seconds as a number: sendStart(3, 90) gives
        // "index": "3" and "seconds": 90. The space before the closing brace belongs to the
        // expected text.
        QTest::newRow("start") << 0 << R"({"cmd": "start","index": "3","seconds": 90,"userid": "t1","roomid": "L100" })";
        QTest::newRow("pause") << 1 << R"({"cmd": "pause","index": "3","userid": "t1","roomid": "L100" })";
        QTest::newRow("continue") << 2 << R"({"cmd": "continue","index": "3","userid": "t1","roomid": "L100" })";
        // Reset, close and restart are sent with the same cmd, close, and differ in their cause
        // alone.
        QTest::newRow("reset") << 3
                               << R"({"cmd": "close","index": "3","cause": "reset","userid": "t1","roomid": "L100" })";
        QTest::newRow("close") << 4
                               << R"({"cmd": "close","index": "3","cause": "close","userid": "t1","roomid": "L100" })";
        QTest::newRow("restart") << 5
                                 << R"({"cmd": "close","index": "3","cause": "restart","userid": "t1","roomid": "L100" })";
        QTest::newRow("sync") << 6
                              << R"({"cmd": "sync","index": "3","seconds": 70,"state": "pause","userid": "t1","roomid": "L100" })";
        // The role is the type of the current user, and from repeats the user's id.
        QTest::newRow("sync request")
            << 7 << R"({"cmd": "sync","userid": "t1","userrole": "student","roomid": "L100","from": "t1" })";
    }

    void timerCommandTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        ClientContext *context = ClientContext::instance();
        // The type must be student here because the sync request row expects it as userrole.
        context->setCurrentUser(compactJson({{"id", "t1"}, {"type", "student"}, {"name", "Tess"}, {"token", "x"}}));
        context->setCurrentClass(compactJson({{"id", "L100"}, {"category", "1vsN"}, {"status", 2}}));
        QVERIFY(context->currentUser() && context->currentClass());
        TimerSession *timer = TimerSession::instance();
        // Neither text test joins first: the overridden send methods record a command whatever the
        // state of the session.
        m_im->sent.clear();
        switch (kind) {
        case 0: timer->sendStart(3, 90, QString()); break;
        case 1: timer->sendPause(3, QString()); break;
        case 2: timer->sendContinue(3, QString()); break;
        case 3: timer->sendReset(3, QString()); break;
        case 4: timer->sendClose(3, QString()); break;
        case 5: timer->sendRestart(3, QString()); break;
        case 6: timer->sendSync(3, 70, QStringLiteral("pause"), QString()); break;
        default: timer->requestSync(QString()); break;
        }
        const QString api = kind == 7 ? QStringLiteral("reqsyncstate") : QStringLiteral("timer");
        // Comparing the whole list also proves that exactly one message was sent. Passing both
        // texts to a single arg call fills %1 and %2 in one pass, so a percent sign in the command
        // would not be taken for a placeholder.
        QCOMPARE(m_im->sent, QStringList{QStringLiteral("{\"api\":\"%1\", \"command\": %2, \"version\": \"1.0\"}").arg(api, text)});
        context->clearCurrentClass();
    }

    // Plain values give the responder commands' templates byte for byte,
    // spacing included; the start's timeout is the given one plus 5.
    void responderCommandTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0 << R"({"cmd": "start","id": "3","timeout": 15,"userid": "t1","roomid": "L100" })";
        // The close text has no userid, unlike the start text above it.
        QTest::newRow("close") << 1 << R"({"cmd": "close","id": "3","roomid": "L100" })";
        QTest::newRow("result")
            << 2 << R"({"cmd": "result","id": "3","winuserid": "s1","winusername": "Sam","roomid": "L100","usetime": "1234" })";
        // Null strings for the winner must come out as empty JSON strings, with the fields still
        // present.
        QTest::newRow("result without winner")
            << 3 << R"({"cmd": "result","id": "3","winuserid": "","winusername": "","roomid": "L100","usetime": "0" })";
        QTest::newRow("answer")
            << 4 << R"({"cmd": "answer","id": "3","userid": "t1","username": "Tess","roomid": "L100" })";
    }

    void responderCommandTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(compactJson({{"id", "t1"}, {"type", "teacher"}, {"name", "Tess"}, {"token", "x"}}));
        context->setCurrentClass(compactJson({{"id", "L100"}, {"category", "1vsN"}, {"status", 2}}));
        QVERIFY(context->currentUser() && context->currentClass());
        ResponderSession *responder = ResponderSession::instance();
        m_im->sent.clear();
        switch (kind) {
        case 0: responder->sendStart(3, 10, QString()); break;
        case 1: responder->sendClose(3, QString()); break;
        case 2: responder->sendResult(3, QStringLiteral("s1"), QStringLiteral("Sam"), QStringLiteral("1234"), QString()); break;
        case 3: responder->sendResult(3, QString(), QString(), QStringLiteral("0"), QString()); break;
        // The name Tess in the expected text can come only from the current user, since the call
        // passes no name.
        default: responder->sendAnswer(3, QStringLiteral("t1")); break;
        }
        QCOMPARE(m_im->sent, QStringList{QStringLiteral("{\"api\":\"responder\", \"command\": %1, \"version\": \"1.0\"}").arg(text)});
        context->clearCurrentClass();
    }

    // A failed row must not leave the next one joined.
    void cleanup()
    {
        // The drain time has to be set before leave() for that call to use it. This also runs
        // after the text tests, so leave() must cope with a session that was never joined.
        m_im->setLeaveDrainMs(1);
        m_im->leave();
    }
};

QTEST_MAIN(TestCommandSessions)
#include "tst_commandsessions.moc"
