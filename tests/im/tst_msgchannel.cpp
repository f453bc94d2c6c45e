// The message channel end to end: the shipped control page in a real web view
// talks socket.io 2.x to the local signalling server, and the client sees what
// a class would see: the room entered, messages carried exactly once and in
// order, drops recovered, server pushes and member notices turned into the
// classroom's signals, and the join's failures reported.
#include "hostiletexts.h"
#include "channeltestkit.h"
#include "reportserverfixture.h"
#include "signallingserver.h"

#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "im/joinstatehandler.h"
#include "model/notificationcenter.h"
#include "model/largeclassstudentinfo.h"
#include "im/connectstatehandler.h"
#include "im/classcommandpolicy.h"
#include "im/msgchannelmanager.h"
#include "im/onlinelistcommunicator.h"
#include "logcapture.h"
#include "widgets/toasttipmanager.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

// These let a QVariant hold the two argument types of signal_leaveRoom, so that
// serverPushesReachTheClassroom can read them from its spy with value<>(). The run-time names are
// registered separately in initTestCase.
Q_DECLARE_METATYPE(eLeaveFrom)
Q_DECLARE_METATYPE(const ClassEntry *)

namespace {

// The ids recur as plain data in the expectations: userJson turns "s1" into the token "tok-s1",
// and appId has to match between the client context and the notices built by classNotice.
const QString studentId = QStringLiteral("s1");
const QString teacherId = QStringLiteral("t1");
const QString appId = QStringLiteral("app1");

// Builds the user as the business server describes it. The token is derived from the id, so a
// check can name it without looking it up: "s1" gives "tok-s1".
QJsonObject userJson(const QString &id, const QString &type, const QString &name = QStringLiteral("Zoe"))
{
    return {{"id", id}, {"type", type}, {"name", name}, {"token", QString("tok-" + id)}, {"avatar", "http://a/x.png"}};
}

// status as the business server gives it: 0 waiting, 1 ongoing, 2 finished.
QJsonObject classJson(const QString &id, int status = 0, int institution = 0, int lessonType = 0,
                      const QString &category = QStringLiteral("1vs1"))
{
    // The command is derived from the id as well: class "enter-code" gets "cmd-enter-code", the
    // credential expected of a lite-weight class.
    return {{"id", id},
            {"title", "Maths"},
            {"category", category},
            {"status", status},
            {"institutionId", institution},
            {"lessonType", lessonType},
            {"command", QString("cmd-" + id)}};
}

// Builds a class start or end notice as it travels on the channel. The userId in it names the
// member who gave the notice, which is what separates our own notice from another member's.
QJsonObject classNotice(const QString &cmdtype, const QString &room, const QString &userId)
{
    // The inner message is JSON text inside the outer object, not a nested object, so a receiver
    // has to parse twice to reach cmdtype.
    return {{"mtype", "class"},
            {"save", "1"},
            {"message", compactJson({{"appid", appId}, {"roomId", room}, {"userId", userId}, {"cmdtype", cmdtype}})}};
}

// Collects the first argument of each emission as text, starting at index from. Passing 1 skips a
// message already checked; a start at or past the end gives an empty list.
QStringList texts(const QSignalSpy &spy, int from = 0)
{
    QStringList out;
    for (int i = from; i < spy.size(); ++i) {
        out << spy.at(i).constFirst().toString();
    }
    return out;
}

} // namespace

// The tests share one page, one signalling server and the singleton manager, and Qt runs them in
// the order they are declared. Each therefore begins with setClass or enter, which resets the
// channel, and uses a class id of its own. Server records and spies do not start afresh by
// themselves: a test either clears them or counts from a baseline.
class TestMsgChannel : public QObject
{
    Q_OBJECT

private:
    // The 300 is the server's ping interval in milliseconds; membersAndHeartbeat needs several
    // pings within its wait to see a measured latency.
    SignallingServer m_server{SignallingServer::Options{300, 5000}};
    HttpFake m_business;
    std::unique_ptr<ReportServerFixture> m_reports;
    std::unique_ptr<QWebView> m_view;
    std::unique_ptr<QWidget> m_toastHost;
    // Not owned: this is the singleton from instance(), set in initTestCase, and it outlives the
    // view attached to it.
    MsgChannelManager *m_manager = nullptr;

    ClientContext *context() { return ClientContext::instance(); }
    // Looks the class up on each call, so it follows whatever setClass made current last.
    ClassEntry *entry() { return context()->currentClass(); }
    // Runs a script in the control page and returns the value of its last expression. It needs the
    // page that initTestCase loaded, and gives the tests access to the page's own state, such as
    // CONTROL.streamIndex.
    QVariant js(const QString &script) { return m_view->page()->mainFrame()->evaluateJavaScript(script); }

    // Makes the user and class current; nothing is entered yet.
    void setClass(const QJsonObject &user, const QJsonObject &klass)
    {
        // The channel is reset first, while the class it was entered for is still the current one.
        m_manager->reset();
        context()->clearCurrentClass();
        // The business server issued the user its token, and a lite-weight
        // class's entry code (its "command") to its members.
        SignallingAccounts::enrolUser(compactJson(user));
        // The accounts must be known to the signalling server before enterRoom, since the
        // authenticate step presents either this token or this command.
        SignallingAccounts::enrol(user.value("id").toString(), user.value("type").toString(),
                                  klass.value("command").toString());
        context()->setCurrentUser(compactJson(user));
        context()->setCurrentClass(compactJson(klass));
        // The page's own waits, shortened: acknowledgement check and re-send, connect and join.
        js(QStringLiteral("CONTROL.checkInterval = 100; CONTROL.maxAckDelay = 600;"
                          "CONTROL.connecttimeout = 2000; CONTROL.reconnecttimeout = 2000;"));
    }

    // Sets the class up and waits until the room is really entered. It returns false if no login
    // arrives within 20 seconds, or if the manager does not count itself in the room afterwards.
    bool enter(const QJsonObject &user, const QJsonObject &klass)
    {
        setClass(user, klass);
        // The spy exists before enterRoom so that it cannot miss the signal. wait() looks for a
        // new emission, which works because the login completes later, through the event loop.
        QSignalSpy loggedIn(m_manager, &MsgChannelManager::streamLogInSuccess);
        m_manager->enterRoom();
        return loggedIn.wait(20000) && m_manager->isInRoom();
    }

    // The cast is unchecked, so it relies on "OnlineMember" being registered with this very type.
    // The returned pointer carries no ownership.
    OnlineListCommunicator *onlineList()
    {
        return static_cast<OnlineListCommunicator *>(m_manager->communicator(QStringLiteral("OnlineMember")).get());
    }

private slots:
    // The order matters: the servers come first because their addresses go into the configuration,
    // the configuration comes before the readiness check, and the page is loaded last, once the
    // manager has its view.
    void initTestCase()
    {
        qRegisterMetaType<eLeaveFrom>("eLeaveFrom");
        qRegisterMetaType<const ClassEntry *>("const ClassEntry*");
        QVERIFY(m_server.start());
        QVERIFY(m_business.start());
        m_reports = std::make_unique<ReportServerFixture>(QJsonObject{{"businessServerUrl", m_business.baseUrl()}});
        // The main and the backup address are the same server, so a switch of line still finds a
        // server that answers. The page address plays no part in loading here, as loadLocalPage
        // supplies the page.
        serveChannelConfig(m_business, m_reports->mainLine().baseUrl() + QStringLiteral("/r"),
                           {{"imserverUrl", m_server.url()},
                            {"imserverUrlbackup", m_server.url()},
                            {"imPageUrl", "https://127.0.0.1:1/im/control.html"}});
        QVERIFY(m_reports->isReady());
        context()->setAppId(appId);
        context()->setVersion(QStringLiteral("1.6.4.0"));
        // Tips need a host widget; the transport drop test reads the id of the reconnecting tip.
        m_toastHost = std::make_unique<QWidget>();
        ToastTipManager::instance()->setHostWidget(m_toastHost.get(), 0, 0);
        ToastTipManager::instance()->enableToasts();

        m_view = std::make_unique<QWebView>();
        m_manager = MsgChannelManager::instance();
        m_manager->attachView(m_view.get());
        m_manager->setWaits(10000, 75000, 200, 50);
        // Created before the load starts. loadFinished is also emitted for a failed load, hence
        // the separate check of its argument once the wait has succeeded.
        QSignalSpy loaded(m_view->page()->mainFrame(), &QWebFrame::loadFinished);
        m_manager->loadLocalPage();
        QVERIFY(loaded.wait(20000));
        QVERIFY(loaded.first().first().toBool());
    }

    // The channel is reset while its page still exists; only then is the view destroyed, and the
    // report fixture after it.
    void cleanupTestCase()
    {
        m_manager->reset();
        ConnectStateHandler::instance()->reset();
        context()->clearCurrentClass();
        m_view.reset();
        m_reports.reset();
    }

    void entersWithTheClassCredential_data()
    {
        // Each row names the field of the authenticate payload that carries the credential,
        // "token" or "code", and the exact text expected there. Institution 0 gives "Bearer
        // tok-s1", institution 25 the bare "tok-s1", and lesson type 4 the class command instead
        // of a token.
        QTest::addColumn<int>("institution");
        QTest::addColumn<int>("lessonType");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("credential");
        QTest::addColumn<QString>("instid");
        QTest::newRow("no institution: bearer token") << 0 << 0 << "token"
                                                      << "Bearer tok-s1"
                                                      << "0";
        QTest::newRow("institution: bare token") << 25 << 0 << "token"
                                                 << "tok-s1"
                                                 << "25";
        QTest::newRow("lite-weight class: command") << 0 << 4 << "code"
                                                    << "cmd-enter-code"
                                                    << "0";
    }

    void entersWithTheClassCredential()
    {
        QFETCH(int, institution);
        QFETCH(int, lessonType);
        QFETCH(QString, key);
        QFETCH(QString, credential);
        QFETCH(QString, instid);
        // Without this, constLast() below could return the record of an earlier row.
        m_server.clearRecords();
        // The rows become classes "enter-0", "enter-25" and "enter-code". The last one has to be
        // spelled so, because its command is built from the id and must come out as
        // "cmd-enter-code".
        const QString id = lessonType == 4 ? QStringLiteral("enter-code") : QStringLiteral("enter-%1").arg(institution);
        QVERIFY(enter(userJson(studentId, "student", QStringLiteral("Zoe O'Neil, (2)")),
                      classJson(id, 1, institution, lessonType)));
        // The lesson id serves as the room name in all traffic with the server.
        const QString room = entry()->lessonId();

        QVERIFY(m_server.waitFor("event", "join_room"));
        const QJsonObject auth = m_server.received("authenticate").constLast().payload.toObject();
        QCOMPARE(auth.value(key).toString(), credential);
        // Exactly one kind of credential may travel: with "code" present there must be no "token",
        // and the other way round.
        QVERIFY(!auth.contains(key == QLatin1String("code") ? "token" : "code"));
        QCOMPARE(auth.value("room").toString(), room);
        QCOMPARE(auth.value("instid").toString(), instid);
        QCOMPARE(auth.value("userid").toString(), studentId);

        const QJsonObject join = m_server.received("join_room").constLast().payload.toObject();
        // The name travelled Base64-encoded (it holds an apostrophe) and arrives as it was.
        QCOMPARE(join.value("username").toString(), QStringLiteral("Zoe O'Neil, (2)"));
        QCOMPARE(join.value("avatar").toString(), QStringLiteral("http://a/x.png"));
        QCOMPARE(join.value("room").toString(), room);
        QCOMPARE(join.value("userid").toString(), studentId);
        // Roles travel as text: "2" for a student, "1" for the teacher.
        QCOMPARE(join.value("role").toString(), QStringLiteral("2"));
        QCOMPARE(join.value("playmode").toInt(), 1);
        QCOMPARE(join.value("device").toInt(), 1);
        QCOMPARE(join.value("instid").toString(), instid);
        QCOMPARE(join.value("classmode").toInt(), 0);
        QVERIFY(join.value("trace_id").toString().startsWith(QStringLiteral("win_1.6.4.0_")));
        QVERIFY(JoinStateHandler::instance()->isChannelJoined());
        QVERIFY(context()->runtimeInfo()->isChannelOnline());
        // The request for the room's history follows the join, so a history script has to be in
        // place before enterRoom.
        QVERIFY(m_server.waitFor("event", "history_message"));
    }

    void messagesArriveInOrderAndUnchanged()
    {
        // Only setClass, not enter: the first messages have to be sent while there is no room yet,
        // to show that they are queued until the join.
        setClass(userJson(studentId, "student"), classJson(QStringLiteral("order")));
        SignallingPeer peer;
        QVERIFY(peer.start() && peer.connectTo(m_server.url()));
        // The peer enters as teacher before the client does, so it is present for everything the
        // client sends. Code 0 means that its join was accepted.
        QCOMPARE(peer.enter(teacherId, "1", entry()->lessonId()).value("code").toInt(), 0);
        // This also discards the peer's own join_room. If it stayed in the records, the loop below
        // would take it for the client's join and the order check would prove nothing.
        m_server.clearRecords();

        // Text chosen to break careless quoting: both kinds of quote, a backslash and CR LF; then
        // U+2028 and U+2029, which older JavaScript treats as line ends inside a string literal;
        // then %2 and %1, which QString::arg would replace, and a closing script tag.
        QString hostile = QStringLiteral("it's \"q\" \\ back\r\nline");
        hostile.append(QChar(0x2028)).append(QStringLiteral("para")).append(QChar(0x2029));
        hostile.append(QStringLiteral(" %2 %1 </script>"));
        m_manager->sendStreamMessage(QStringLiteral("first"), QString());
        // An empty message is dropped without a trace, so three stream events are expected from
        // four calls.
        m_manager->sendStreamMessage(QString(), QString());
        m_manager->sendStreamMessage(hostile, QString());
        QSignalSpy loggedIn(m_manager, &MsgChannelManager::streamLogInSuccess);
        m_manager->enterRoom();
        QVERIFY(loggedIn.wait(20000));
        // A target id from another member is data as well.
        m_manager->sendStreamMessage(QStringLiteral("third"), QStringLiteral("t1','x"));
        QVERIFY(m_server.waitFor("event", "stream", 3));

        const auto all = m_server.records();
        int joinAt = -1;
        QStringList sent;
        // Walks the server's records in arrival order. Since joinAt stays -1 until the join is
        // met, a stream event found before it fails at once.
        for (int i = 0; i < all.size(); ++i) {
            if (all.at(i).type == QLatin1String("event") && all.at(i).name == QLatin1String("join_room")) {
                joinAt = i;
            }
            if (all.at(i).type == QLatin1String("event") && all.at(i).name == QLatin1String("stream")) {
                QVERIFY2(joinAt >= 0, "a message left before the join");
                sent << all.at(i).payload.toObject().value("message").toString();
            }
        }
        // Covers three things together: the queue kept its order, the empty message is absent, and
        // the hostile text arrived unchanged.
        QCOMPARE(sent, (QStringList{QStringLiteral("first"), hostile, QStringLiteral("third")}));
        QCOMPARE(m_server.received("stream").constLast().payload.toObject().value("targetid").toString(),
                 QStringLiteral("t1','x"));
        // The peer hears two messages, not three, because the last was addressed to an id that is
        // not its own. The hostile text is therefore at index 1.
        QVERIFY(peer.waitFor("recv", "stream", 2));
        QCOMPARE(peer.records("recv", "stream").at(1).payload.toObject().value("message").toString(), hostile);
    }

    // A message the server cannot take (it drops a member for a frame above
    // 1 MB) must not wedge the sender: the client refuses it before sending,
    // and the page stops resending one that got through after a few rejoins.
    void anOversizedMessageDoesNotHoldBackTheNextOnes()
    {
        QVERIFY(enter(userJson(studentId, "student"), classJson(QStringLiteral("oversized"))));
        const QString room = entry()->lessonId();
        SignallingPeer peer;
        QVERIFY(peer.start() && peer.connectTo(m_server.url()));
        QCOMPARE(peer.enter(teacherId, "1", room).value("code").toInt(), 0);
        // Reads the peer's records afresh at each call and replaces a text of more than 100
        // characters with "big", so that whole lists can be compared without carrying a megabyte
        // of text.
        const auto heard = [&peer] {
            QStringList messages;
            for (const SignallingRecord &record : peer.records(QStringLiteral("recv"), QStringLiteral("stream"))) {
                const QString message = record.payload.toObject().value(QStringLiteral("message")).toString();
                messages << (message.size() > 100 ? QStringLiteral("big") : message);
            }
            return messages;
        };

        LogCapture log;
        QElapsedTimer timer;
        timer.start();
        // 1536 * 1024 is 1,572,864 characters, well over the server's 1 MB limit.
        m_manager->sendStreamMessage(QString(1536 * 1024, QLatin1Char('x')), QString());
        m_manager->sendStreamMessage(QStringLiteral("small"), QString());
        // Comparing the whole list shows both that "small" got through and that no "big" came
        // before it.
        QTRY_COMPARE_WITH_TIMEOUT(heard(), QStringList{QStringLiteral("small")}, 20000);
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(log.countContaining(QStringLiteral("message too large for the channel, refused")), 1);

        // Handed to the page directly: the server drops the connection at
        // every resend, until the page gives the message up.
        QSignalSpy disconnected(m_manager, &MsgChannelManager::streamDisconnect);
        timer.restart();
        // Calling the page's function directly passes by the size check in sendStreamMessage.
        // Joining an array of n + 1 empty slots gives n characters, so the text is built in the
        // page at the same 1,572,864.
        js(QStringLiteral("CONTROL.sendStreamMsg('stream', new Array(1536 * 1024 + 1).join('y'), '', '0');"));
        // Sent while the page still has the big message outstanding, so it can only arrive if that
        // message does not block the queue for good.
        m_manager->sendStreamMessage(QStringLiteral("later"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(heard().contains(QStringLiteral("later")), 20000);
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
        // At least one disconnect proves that the big message did reach the server. The number is
        // left open, as it depends on how often the page tries again.
        QVERIFY(disconnected.count() >= 1);
        QVERIFY(!heard().contains(QStringLiteral("big")));
        QVERIFY(m_manager->isInRoom());
    }

    void transportDropRecoversWithoutLossOrDoubles()
    {
        QVERIFY(enter(userJson(studentId, "student"), classJson(QStringLiteral("drop"))));
        const QString room = entry()->lessonId();
        // Entering a room does not start this handler here. It provides the reconnecting tip
        // checked below, and is reset at the end so that later tests do not inherit it.
        ConnectStateHandler::instance()->start();
        QSignalSpy received(m_manager, &MsgChannelManager::streamComming);
        QSignalSpy disconnected(m_manager, &MsgChannelManager::streamDisconnect);
        // Created after enter(), so the first emission it records is the rejoin, not the original
        // login.
        QSignalSpy loggedIn(m_manager, &MsgChannelManager::streamLogInSuccess);
        QSignalSpy netState(NotificationCenter::instance(), &NotificationCenter::signal_net_disconnect);
        QSignalSpy reconnected(NotificationCenter::instance(), &NotificationCenter::signal_networkReconnected);

        // sendAs returns the uuid the message was given. It is the last one the client receives
        // before the drop, and so the point from which the client must ask for missed messages.
        const QString lastUuid = m_server.sendAs({{"userid", teacherId}, {"role", "1"}}, room, {{"message", "m0"}});
        QTRY_COMPARE_WITH_TIMEOUT(texts(received), QStringList{QStringLiteral("m0")}, 10000);

        // The next message of ours stays unacknowledged, then the transport drops.
        const int index = js(QStringLiteral("CONTROL.streamIndex")).toInt();
        m_server.scriptStreamAck(index, QStringLiteral("withhold"));
        // Prepares the answer to the client's request after the rejoin: status 0, two messages
        // missed during the gap, and one, "l1", that arrives live while the request is still
        // running. The live one must wait, or it would overtake "c1" and "c2".
        m_server.scriptCache(
            0,
            QJsonArray{
                QJsonObject{{"uuid", "c1"}, {"mtype", "stream"}, {"message", "c1"}, {"unixtime", "1700000000000"}},
                QJsonObject{{"uuid", "c2"}, {"mtype", "stream"}, {"message", "c2"}, {"unixtime", "1700000000001"}}},
            QJsonArray{
                QJsonObject{{"uuid", "l1"}, {"mtype", "stream"}, {"message", "l1"}, {"unixtime", "1700000000002"}}});
        m_manager->sendStreamMessage(QStringLiteral("mine"), QString());
        QVERIFY(m_server.waitFor("event", "stream", m_server.count("event", "stream") + 1));
        const QString mineUuid = m_server.received("stream").constLast().payload.toObject().value("uuid").toString();
        m_server.closeTransport(studentId);

        // Commands to the server run the event loop: wait on counts, not on new emissions.
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, 10000);
        // The tip id is above 0 for as long as the reconnecting tip is up and returns to 0 after
        // the rejoin; in the same way netState goes from true to false.
        QVERIFY(ConnectStateHandler::instance()->reconnectingTipId() > 0);
        QCOMPARE(netState.constFirst().constFirst().toBool(), true);
        QVERIFY(!m_manager->isInRoom());

        QTRY_COMPARE_WITH_TIMEOUT(loggedIn.size(), 1, 20000);
        // Starts at index 1 to leave out "m0", which was received before the drop.
        QTRY_COMPARE_WITH_TIMEOUT(
            texts(received, 1), (QStringList{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("l1")}), 10000);
        QCOMPARE(reconnected.size(), 1);
        QCOMPARE(m_server.received("cache_message").constLast().payload.toObject().value("uuid").toString(), lastUuid);
        // Counts every arrival of "mine", the first one included: one original and one re-send
        // make 2. The uuid stays the same across sends, so the server can recognise the second
        // copy.
        int resent = 0;
        for (const auto &record : m_server.received("stream")) {
            resent += record.payload.toObject().value("uuid").toString() == mineUuid ? 1 : 0;
        }
        QCOMPARE(resent, 2);
        QCOMPARE(ConnectStateHandler::instance()->reconnectingTipId(), 0);
        QCOMPARE(netState.constLast().constFirst().toBool(), false);
        // Reports leave asynchronously; settle() lets them arrive before they are read.
        QVERIFY(m_reports->settle());
        const auto resends = m_reports->requestsWithOpt(QStringLiteral("channel_resend"));
        QVERIFY(!resends.isEmpty());
        // The 2 are the cached messages "c1" and "c2"; the live "l1" is not among them. The 1 is
        // the unacknowledged "mine".
        QCOMPARE(queryValue(resends.constLast(), QStringLiteral("cachecount")), QStringLiteral("2"));
        QCOMPARE(queryValue(resends.constLast(), QStringLiteral("uccount")), QStringLiteral("1"));
        QVERIFY(!m_reports->requestsWithOpt(QStringLiteral("channel_disconnect")).isEmpty());

        // A failed cache request still delivers what arrived while it ran.
        m_server.scriptCache(
            1, QJsonArray(),
            QJsonArray{
                QJsonObject{{"uuid", "l2"}, {"mtype", "stream"}, {"message", "l2"}, {"unixtime", "1700000000003"}}});
        m_server.closeTransport(studentId);
        // The spies keep counting from the first drop, so the second drop and rejoin show as 2.
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(loggedIn.size(), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(texts(received).constLast(), QStringLiteral("l2"), 10000);
        QCOMPARE(reconnected.size(), 2);
        ConnectStateHandler::instance()->reset();
    }

    void withheldAcknowledgementResendsAndDuplicatesDrop()
    {
        QVERIFY(enter(userJson(studentId, "student"), classJson(QStringLiteral("ack"))));
        const int index = js(QStringLiteral("CONTROL.streamIndex")).toInt();
        m_server.scriptStreamAck(index, QStringLiteral("withhold"));
        // Taken before sending. The records of earlier tests may still be there, so the two copies
        // are found at before and before + 1 rather than at 0 and 1.
        const int before = m_server.count("event", "stream");
        m_manager->sendStreamMessage(QStringLiteral("once"), QString());
        // Re-sent after the (shortened) acknowledgement delay with the same uuid.
        QVERIFY(m_server.waitFor("event", "stream", before + 2));
        const auto streams = m_server.received("stream");
        QCOMPARE(streams.at(before).payload.toObject().value("uuid"),
                 streams.at(before + 1).payload.toObject().value("uuid"));
        // The page keeps messages that await an acknowledgement in this list. An empty list means
        // that the re-sent copy settled the matter and no further sends follow.
        QTRY_COMPARE_WITH_TIMEOUT(js(QStringLiteral("CONTROL.sendCheckList.length")).toInt(), 0, 5000);

        // The receiving side: the same uuid twice is delivered once.
        QSignalSpy received(m_manager, &MsgChannelManager::streamComming);
        const QString room = entry()->lessonId();
        const QJsonObject msg{{"uuid", "dup-1"}, {"message", "dup"}};
        m_server.sendAs({{"userid", teacherId}, {"role", "1"}}, room, msg);
        m_server.sendAs({{"userid", teacherId}, {"role", "1"}}, room, msg);
        // A marker sent after the pair. Messages arrive in order, so once "after" is here a second
        // "dup" would already be in the list, and no fixed pause is needed to prove its absence.
        m_server.sendAs({{"userid", teacherId}, {"role", "1"}}, room, {{"message", "after"}});
        QTRY_COMPARE_WITH_TIMEOUT(texts(received), (QStringList{QStringLiteral("dup"), QStringLiteral("after")}),
                                  10000);
    }

    void serverPushesReachTheClassroom()
    {
        QVERIFY(enter(userJson(studentId, "student"), classJson(QStringLiteral("push"))));
        const QString room = entry()->lessonId();
        NotificationCenter *hub = NotificationCenter::instance();
        QSignalSpy control(m_manager, &MsgChannelManager::controlMessageReceived);
        QSignalSpy leave(hub, &NotificationCenter::signal_leaveRoom);
        QSignalSpy kicked(hub, &NotificationCenter::signal_kickOtherOff);
        QSignalSpy deleted(hub, &NotificationCenter::signal_userDeleted);
        QSignalSpy started(hub, &NotificationCenter::signal_classStarted);

        // The same award is pushed twice but must be signalled once. The two pushes after it act
        // as the marker: when they have arrived, control.size() can be compared without waiting.
        const QJsonObject award{{"message", QJsonObject{{"uid", studentId}, {"num", 1}}}};
        m_server.push("award", award, studentId);
        m_server.push("award", award, studentId);
        m_server.push("kick_off", QJsonObject{{"uid", "s9"}}, studentId);
        // The event name means nothing to the client; the mtype inside the payload decides that
        // this is a user deletion. Its message is JSON text, unlike the award's, which is an
        // object.
        m_server.push("unusual", QJsonObject{{"mtype", "user_delete"}, {"message", compactJson({{"userid", "s8"}})}},
                      studentId);
        QTRY_COMPARE_WITH_TIMEOUT(kicked.size(), 1, 10000);
        QTRY_COMPARE(deleted.size(), 1);
        QCOMPARE(control.size(), 1);
        QCOMPARE(control.constFirst().at(0).toInt(), 2);
        QCOMPARE(QJsonDocument::fromJson(control.constFirst().at(1).toString().toUtf8()).object(),
                 award.value("message").toObject());
        QCOMPARE(kicked.constFirst().constFirst().toString(), QStringLiteral("s9"));
        QCOMPARE(deleted.constFirst().constFirst().toString(), QStringLiteral("s8"));

        // Another member's start notice starts the class; our own notice
        // (here an end, arriving after it) changes nothing.
        const QJsonObject teacher{{"userid", teacherId}, {"role", "1"}};
        m_server.sendAs(teacher, room, classNotice("start", room, teacherId));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
        // The class was set up with the business server's status 0. The start notice moves it to 2
        // as status() counts it, which is not the business server's 2 for a finished class.
        QCOMPARE(entry()->status(), 2);
        QSignalSpy ended(hub, &NotificationCenter::signal_classEnd);
        QSignalSpy received(m_manager, &MsgChannelManager::streamComming);
        // The server relays a member's message to others only: addressed to
        // us, our own notice comes back as another session of ours sent it.
        QJsonObject ownEnd = classNotice("end", room, studentId);
        ownEnd.insert("targetid", studentId);
        m_server.sendAs({{"userid", studentId}, {"role", "2"}}, room, ownEnd);
        // Again a marker: once "after" has been received, our own end notice has been through the
        // client, and the counts below show that it had no effect.
        m_server.sendAs(teacher, room, {{"mtype", "stream"}, {"message", "after"}, {"save", "0"}});
        QTRY_COMPARE_WITH_TIMEOUT(texts(received), QStringList{QStringLiteral("after")}, 10000);
        QCOMPARE(ended.size(), 0);
        QCOMPARE(started.size(), 1);
        QCOMPARE(entry()->status(), 2);

        m_server.push("force_exit", QJsonObject(), studentId);
        QTRY_COMPARE_WITH_TIMEOUT(leave.size(), 1, 10000);
        // The signal carries the class first and the reason second.
        QCOMPARE(leave.constFirst().at(1).value<eLeaveFrom>(), LeaveFromForcedExit);
        QVERIFY(!m_manager->isInRoom());
        // Being out of the room does not close the way for pushes: the second one still reaches
        // the client and raises its own leave signal, with its own reason.
        m_server.push("room_expired", QJsonObject(), studentId);
        QTRY_COMPARE_WITH_TIMEOUT(leave.size(), 2, 10000);
        QCOMPARE(leave.constLast().at(1).value<eLeaveFrom>(), LeaveFromRoomExpired);
        // The pointers are compared, so the signal has to carry the current class object itself,
        // not a copy of it.
        QCOMPARE(leave.constLast().at(0).value<const ClassEntry *>(), entry());
    }

    void lateStudentGetsTheNewestNotice()
    {
        setClass(userJson(studentId, "student"), classJson(QStringLiteral("late")));
        const QString room = entry()->lessonId();
        const auto notice = [&](const QString &cmd) {
            // Both notices get the same unixtime, so their time cannot tell them apart; what
            // decides is their place in the history, where the last is the newest.
            QJsonObject msg = classNotice(cmd, room, teacherId);
            msg.insert("unixtime", "1700000000000");
            return msg;
        };
        // The history holds "end" and then "start". Both are displayed, in that order, but only
        // the last is carried out: one classStarted, no classEnd and status 2.
        m_server.scriptHistory(0, QJsonArray{notice("end"), notice("start")});
        QSignalSpy started(NotificationCenter::instance(), &NotificationCenter::signal_classStarted);
        QSignalSpy ended(NotificationCenter::instance(), &NotificationCenter::signal_classEnd);
        QSignalSpy shown(NotificationCenter::instance(), &NotificationCenter::signal_displayClassOperate);
        QSignalSpy loggedIn(m_manager, &MsgChannelManager::streamLogInSuccess);
        m_manager->enterRoom();
        QVERIFY(loggedIn.wait(20000));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
        QCOMPARE(ended.size(), 0);
        QCOMPARE(entry()->status(), 2);
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("end"));
        // The script would otherwise stay with the server and give the next class these notices.
        m_server.scriptHistory(0, QJsonArray());
    }

    // A class notice in the room's history that a student stamped is neither
    // shown nor obeyed; the teacher's before it still is.
    void aForgedNoticeInTheHistoryIsNotShown()
    {
        QJsonObject klass = classJson(QStringLiteral("forged-history"));
        // Names the teacher of the class, which the notices' senders can then be checked against.
        klass.insert("teacherId", teacherId);
        setClass(userJson(studentId, "student"), klass);
        const QString room = entry()->lessonId();
        const auto notice = [&](const QString &cmd, const QString &userId, const QString &role) {
            QJsonObject msg = classNotice(cmd, room, userId);
            msg.insert("unixtime", "1700000000000");
            // The stamp on the message says who sent it. It stands beside the userId inside the
            // notice, which the sender writes himself.
            msg.insert("sender", QJsonObject{{"userid", userId}, {"role", role}});
            return msg;
        };
        // The student's "end" is the newest, so going by position alone, as in the test above,
        // would end the class. With it refused, the teacher's "start" before it is the one that
        // counts.
        m_server.scriptHistory(0, QJsonArray{notice("start", teacherId, "1"), notice("end", "s2", "2")});
        QSignalSpy started(NotificationCenter::instance(), &NotificationCenter::signal_classStarted);
        QSignalSpy ended(NotificationCenter::instance(), &NotificationCenter::signal_classEnd);
        QSignalSpy shown(NotificationCenter::instance(), &NotificationCenter::signal_displayClassOperate);
        QSignalSpy refused(m_manager->commandPolicy(), &ClassCommandPolicy::commandRefused);
        QSignalSpy loggedIn(m_manager, &MsgChannelManager::streamLogInSuccess);
        m_manager->enterRoom();
        QVERIFY(loggedIn.wait(20000));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
        QTRY_VERIFY(!shown.isEmpty());
        // Gives a display signal that is still queued the chance to arrive, so that the list below
        // would show the forged notice if it were let through.
        QCoreApplication::processEvents();
        QCOMPARE(texts(shown), QStringList{"start"});
        QCOMPARE(ended.size(), 0);
        QCOMPARE(entry()->status(), 2);
        // One refusal, reported with the sender's id and the kind of message.
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.constFirst().at(0).toString(), QStringLiteral("s2"));
        QCOMPARE(refused.constFirst().at(1).toString(), QStringLiteral("class"));
        m_server.scriptHistory(0, QJsonArray());
    }

    void membersAndHeartbeat()
    {
        setClass(userJson(teacherId, "teacher"), classJson(QStringLiteral("members"), 1, 0, 0, "IBL"));
        OnlineListCommunicator *list = onlineList();
        QSignalSpy lists(list, &OnlineListCommunicator::signal_recvOnlineMembersList);
        QSignalSpy entered(list, &OnlineListCommunicator::signal_StudentEnterRoom);
        QSignalSpy offline(list, &OnlineListCommunicator::signal_StudentOffline);
        QSignalSpy count(NotificationCenter::instance(), &NotificationCenter::signal_memberCountChanged);
        QJsonArray twenty, thirty;
        // Members m0 to m19 go into the first array and m20 to m49 into the second. Each entry is
        // JSON text, not an object.
        for (int i = 0; i < 50; ++i) {
            const QString member = compactJson({{"uid", QStringLiteral("m%1").arg(i)}, {"username", "n"}, {"handup", 1}});
            (i < 20 ? twenty : thirty).append(member);
        }
        // The second reply carries its members as objects: both forms count.
        QJsonArray thirtyObjects;
        for (const QJsonValue &text : thirty) {
            thirtyObjects.append(QJsonDocument::fromJson(text.toString().toUtf8()).object());
        }
        // One request is answered in two parts, 20 members and then 30. The list must be signalled
        // once, when the page of 50 is complete. The 60 is the size of the whole room and goes to
        // memberCount(), not to the list.
        m_server.scriptMembers(QJsonArray{
            QJsonObject{{"from", 0}, {"to", 50}, {"onlinestudents", 60}, {"data", twenty}, {"unspeakList", "m1"}},
            QJsonObject{
                {"from", 0}, {"to", 50}, {"onlinestudents", 60}, {"data", thirtyObjects}, {"unspeakList", "m1"}}});

        // Asked before the login: it goes out after it.
        list->sendOnlineMemberListReq(0, 50);
        // Relies on no earlier test having asked for members since the records were last cleared.
        QCOMPARE(m_server.count("event", "members"), 0);
        QSignalSpy loggedIn(m_manager, &MsgChannelManager::streamLogInSuccess);
        m_manager->enterRoom();
        QVERIFY(loggedIn.wait(20000));
        QVERIFY(lists.wait(10000));
        QCOMPARE(lists.size(), 1);
        const auto members = lists.constFirst().at(0).value<QVector<OnlineMemberItem>>();
        QCOMPARE(members.size(), 50);
        // The parts are joined in the order they came: the first fills positions 0 to 19 and the
        // second 20 to 49, so the last position holds "m49".
        QCOMPARE(members.at(49).uid, QStringLiteral("m49"));
        QVERIFY(members.at(0).handup);
        QCOMPARE(LargeClassStudentInfo::instance()->memberCount(), 60);

        // A room with fewer students than a page completes at its own count.
        m_server.scriptMembers(QJsonArray{QJsonObject{
            {"from", 0}, {"to", 50}, {"onlinestudents", 2}, {"data", QJsonArray{twenty.at(0), twenty.at(1)}}}});
        list->sendOnlineMemberListReq(0, 50);
        QVERIFY(lists.wait(10000));
        QCOMPARE(lists.constLast().at(0).value<QVector<OnlineMemberItem>>().size(), 2);

        // Entering the room may already have changed the count, so only the difference is checked.
        // The join (7) and the leave (6) each carry onlinecounts and the offline pushes do not,
        // which makes two changes, ending at 6.
        const int countsBefore = count.size();
        m_server.push(
            "join_room",
            QJsonObject{{"userid", "s5"}, {"username", "Ann"}, {"role", "2"}, {"device", "3"}, {"onlinecounts", 7}},
            teacherId);
        m_server.push("leave_room", QJsonObject{{"userid", "s5"}, {"role", "2"}, {"onlinecounts", 6}}, teacherId);
        m_server.push("offline", QJsonObject{{"userid", "s6"}, {"role", "2"}}, teacherId);
        m_server.push("offline", QJsonObject{{"userid", teacherId}, {"role", "1"}}, teacherId);
        QTRY_COMPARE_WITH_TIMEOUT(offline.size(), 2, 10000);
        QCOMPARE(entered.size(), 1);
        QCOMPARE(entered.constFirst().constFirst().value<OnlineMemberItem>().uid, QStringLiteral("s5"));
        QCOMPARE(entered.constFirst().constFirst().value<OnlineMemberItem>().device, 3);
        QCOMPARE(offline.at(0).at(0).toString(), QStringLiteral("s5"));
        // The flag tells how the member went: true for leave_room, false for a lost connection.
        QCOMPARE(offline.at(0).at(1).toBool(), true);
        QCOMPARE(offline.at(1).at(0).toString(), QStringLiteral("s6"));
        QCOMPARE(offline.at(1).at(1).toBool(), false);
        QTRY_COMPARE(count.size(), countsBefore + 2);
        QCOMPARE(count.constLast().constFirst().toInt(), 6);

        // The heartbeat's latency (the server pings every 300 ms) reaches the
        // network-quality record the health timer sends.
        m_reports->takeRequests();
        // The delay has to begin with a digit from 1 to 9, so a record with a delay of 0 does not
        // count as a measurement.
        const QRegularExpression measured(QStringLiteral("netQuality\\.gif\\?.*&channel_delay_max=[1-9]"));
        const auto delayReported = [&] {
            // The report filters read the fake clock: let a period pass.
            m_reports->clock().advance(60000);
            for (const auto &request : m_reports->takeRequests()) {
                if (measured.match(request.target).hasMatch()) {
                    return true;
                }
            }
            return false;
        };
        // Taking requests consumes them: the verdict is kept once reached.
        bool seen = false;
        // The macro evaluates its expression again after success. The assignment keeps the
        // verdict, and the short circuit avoids another call that would find the requests already
        // taken.
        QTRY_VERIFY_WITH_TIMEOUT(seen = seen || delayReported(), 15000);
    }

    void experienceLessonSendsOnlyLowQuality()
    {
        // Lesson type 2 makes this a trial lesson, where messages and rewards are held back
        // although the client is in the room.
        QVERIFY(enter(userJson(studentId, "student"), classJson(QStringLiteral("trial"), 0, 0, 2)));
        const int streams = m_server.count("event", "stream");
        m_manager->sendStreamMessage(QStringLiteral("kept back"), QString());
        m_manager->sendRewardMsg(QString(), QStringLiteral("{}"));
        m_manager->sendLowQualityMsg(QStringLiteral("netquality"), QStringLiteral("q'1"), QString());
        // The quality message was sent last, so its arrival shows that the two before it would
        // have arrived by now had they been sent. The apostrophe in it checks the quoting on this
        // path as well.
        QVERIFY(m_server.waitFor("event", "netstate"));
        QCOMPARE(m_server.received("netstate").constLast().payload.toObject().value("message").toString(),
                 QStringLiteral("q'1"));
        QCOMPARE(m_server.count("event", "stream"), streams);
        QCOMPARE(m_server.count("event", "award_new"), 0);

        // Starts capturing just before the two resets: the first logs out, and the second finds
        // nothing left to do and says so. reset() can thus be called repeatedly.
        LogCapture log;
        m_manager->reset();
        m_manager->reset();
        QCOMPARE(log.count(QStringLiteral("channellog:reset logout:already reset")), 1);
        QCOMPARE(log.count(QStringLiteral("channellog:logout")), 1);
    }

    // Last: it leaves the channel on the https address.
    void joinRefusedTwiceEndsTheJoin()
    {
        setClass(userJson(studentId, "student"), classJson(QStringLiteral("refused")));
        // The connection and join counts below are absolute, so they must start from nothing.
        m_server.clearRecords();
        m_server.scriptJoinAck(1, 0, false, 2);
        LogCapture log;
        // Earlier tests may have left either line in use, so the check is that the line changes,
        // not which one it ends on.
        const bool backupBefore = HostUrlCenter::instance()->isUsingBackup(QStringLiteral("imserverUrl"));
        m_manager->enterRoom();

        // Finished and joined are separate states: a join that has failed for good is finished
        // without being joined.
        QTRY_VERIFY_WITH_TIMEOUT(JoinStateHandler::instance()->isChannelJoinFinished(), 30000);
        QVERIFY(!JoinStateHandler::instance()->isChannelJoined());
        // One retry and no more: two connections, two join requests and two logged failures.
        QCOMPARE(m_server.count("connection"), 2);
        QCOMPARE(m_server.count("event", "join_room"), 2);
        QCOMPARE(log.count(QStringLiteral("channellog:loginFailed")), 2);
        QVERIFY(m_manager->isUsingHttpsServer());
        // The retry goes to the same port with https in place of http, so the address is built
        // from the running server's port.
        QVERIFY(log.contains(QStringLiteral("channellog:control connect:https://127.0.0.1:%1/").arg(m_server.port())));
        QVERIFY(HostUrlCenter::instance()->isPreferredLine(QStringLiteral("imserverUrl")));
        QVERIFY(HostUrlCenter::instance()->isUsingBackup(QStringLiteral("imserverUrl")) != backupBefore);
        QVERIFY(m_reports->settle());
        // Several join reports may have been sent, so it is enough that one of them names this
        // failure.
        bool reported = false;
        for (const auto &request : m_reports->requestsWithOpt(QStringLiteral("channel_join_ret"))) {
            reported =
                reported || queryValue(request, QStringLiteral("extra")) == QLatin1String("server-connect-failed");
        }
        QVERIFY(reported);
    }
};

// The control page runs in a QWebView, so the test needs the full widget application that this
// macro creates.
QTEST_MAIN(TestMsgChannel)
#include "tst_msgchannel.moc"
