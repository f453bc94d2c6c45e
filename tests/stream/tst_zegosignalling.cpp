// The Zego service's own stream messages over the real channel: the shipped
// control page talks socket.io to the local signalling server; a published
// camera's "zego_publishStream" reaches the server, and one received from
// another member plays on the player of that stream id unless it names
// another channel.
#include "hostiletexts.h"
#include "channeltestkit.h"
#include "reportserverfixture.h"
#include "signallingserver.h"
#include "zegotestkit.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "stream/captureadapter.h"
#include "stream/playeradapter.h"
#include "stream/zego/zegostreamsession.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <memory>

using namespace zegotest;

namespace {

// The local user is the student. The teacher is the other member, first imitated by messages the
// server sends in that name and later by a peer of its own.
const QString studentId = QStringLiteral("s1");
const QString teacherId = QStringLiteral("t1");
const QString appId = QStringLiteral("app1");

} // namespace

// The control page is loaded once, and a single test then walks through the class in order. Its
// steps build on each other: enter the room, join the session, start the service, publish,
// receive, and end the screen audio.
class TestZegoSignalling : public QObject
{
    Q_OBJECT

private:
    SignallingServer m_server{SignallingServer::Options{300, 5000}};
    HttpFake m_business;
    std::unique_ptr<ReportServerFixture> m_reports;
    std::unique_ptr<QWebView> m_view;
    MsgChannelManager *m_manager = nullptr;

    ClientContext *context() { return ClientContext::instance(); }

private slots:
    void initTestCase()
    {
        registerTypes();
        QVERIFY(m_server.start());
        QVERIFY(m_business.start());
        // Both servers have to run by now, since their addresses go into the configuration served
        // from here on.
        m_reports = std::make_unique<ReportServerFixture>(QJsonObject{{"businessServerUrl", m_business.baseUrl()}});
        serveChannelConfig(m_business, m_reports->mainLine().baseUrl() + QStringLiteral("/r"),
                           {{"imserverUrl", m_server.url()},
                            {"imserverUrlbackup", m_server.url()},
                            {"imPageUrl", "https://127.0.0.1:1/im/control.html"}});
        QVERIFY(m_reports->isReady());
        context()->setAppId(appId);
        m_view = std::make_unique<QWebView>();
        m_manager = MsgChannelManager::instance();
        m_manager->attachView(m_view.get());
        m_manager->setWaits(10000, 75000, 200, 50);
        // The spy is in place before the load begins, so that a finish signal cannot be missed.
        QSignalSpy loaded(m_view->page()->mainFrame(), &QWebFrame::loadFinished);
        m_manager->loadLocalPage();
        QVERIFY(loaded.wait(20000));
    }

    void cleanupTestCase()
    {
        stop();
        // The manager lets go of its state while the view attached to it still exists; the view is
        // deleted afterwards.
        m_manager->reset();
        context()->clearCurrentClass();
        m_view.reset();
        m_reports.reset();
    }

    void publishedAndReceivedStreamsTravelThroughTheServer()
    {
        ZegoStandIn::reset();
        const QString user = compactJson({{"id", studentId}, {"type", "student"}, {"name", "Sam"}, {"token", "t"}});
        // The same user text is enrolled with the server's accounts and set as the current user,
        // so both sides know the same id and token.
        SignallingAccounts::enrolUser(user);
        context()->setCurrentUser(user);
        context()->setCurrentClass(compactJson(
            {{"id", "zc1"}, {"title", "Maths"}, {"category", "1vs1"}, {"status", 1}, {"teacher_id", teacherId}}));
        QVERIFY(context()->currentClass());
        // The lesson id serves as the room of the IM session, as the stream room and as the
        // channel id in messages. They have to agree, or an announcement would count as another
        // channel's.
        const QString room = context()->currentClass()->lessonId();
        QSignalSpy loggedIn(m_manager, &MsgChannelManager::streamLogInSuccess);
        m_manager->enterRoom();
        QVERIFY(loggedIn.wait(20000));

        DefaultImSession *im = DefaultImSession::instance();
        QVERIFY(im);
        im->open(QString());
        QVERIFY(im->join(studentId, QStringLiteral("Sam"), QStringLiteral("student"), appId, room));
        im->enableSend(true);
        im->startSession();

        ZegoStreamContext *zego = start();
        QVERIFY(zego);
        QVERIFY(login(zego, room));

        // Our camera, once the SDK reports it published, is announced.
        m_server.clearRecords();
        CaptureAdapter *camera = StreamContext::createCameraCaptureAdapter();
        camera->setPublishStream(QStringLiteral("s1_1"));
        camera->enableSendStream(true);
        camera->start();
        // Looks through what the server received. The message is JSON text inside the JSON payload
        // and so is parsed a second time. An empty object means that nothing has arrived yet,
        // which the wait below tests for.
        auto announced = [this] {
            for (const SignallingRecord &record : m_server.received(QStringLiteral("stream"))) {
                const QJsonObject message =
                    parsedJsonObject(record.payload.toObject().value(QStringLiteral("message")).toString());
                if (message.value(QStringLiteral("api")).toString() == QLatin1String("zego_publishStream")) {
                    return message;
                }
            }
            return QJsonObject();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!announced().isEmpty(), 10000);
        const QJsonObject sent = announced();
        QCOMPARE(sent.value("channelId").toString(), room);
        QCOMPARE(sent.value("streamId").toString(), QStringLiteral("s1_1"));

        // The teacher's announcements: another channel's is ignored, ours
        // plays again on the player of that stream.
        ZegoStandIn::addCloudStream("t1_1");
        std::unique_ptr<PlayerAdapter> player(StreamContext::createPlayerAdapter());
        QSignalSpy started(player.get(), &PlayerAdapter::signal_playerStart);
        player->setStreamUrl(QStringLiteral("t1_1"), 3);
        player->playStream();
        QVERIFY(started.wait(5000));
        const QJsonObject from{{"userid", teacherId}, {"role", "1"}};
        // The message for the other channel goes first. If it were obeyed, its start would come on
        // top of the one from the message for our room.
        m_server.sendAs(from, room, {{"message", ZegoStreamSession::publishMessage(QStringLiteral("other"), "t1_1")}});
        m_server.sendAs(from, room, {{"message", ZegoStreamSession::publishMessage(room, "t1_1")}});
        // One start comes from playStream() above and one from the announcement for our room,
        // which makes two.
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, 10000);
        // Lets events that are already queued run, so that a third start would be counted.
        QTest::qWait(0);
        QCOMPARE(started.count(), 2);
        camera->stop();
        player.reset();

        screenAudioEndsForEveryMember(zego, room);
    }

private:
    // The screen audio's end reaches every member: the teacher's stop makes
    // our audio player go (no replays of the dead stream), and our own stop
    // reaches another member of the room.
    void screenAudioEndsForEveryMember(ZegoStreamContext *zego, const QString &room)
    {
        // The sender the server puts on these messages, with the teacher's id and role.
        const QJsonObject from{{"userid", teacherId}, {"role", "1"}};
        std::vector<std::string> calls;
        const auto plays = [&calls](const std::string &id) {
            const std::vector<std::string> fresh = ZegoStandIn::takeCalls();
            calls.insert(calls.end(), fresh.begin(), fresh.end());
            return countCalls(calls, "PlayStream " + id);
        };
        // Not in the cloud: the audio player keeps replaying it once a second.
        m_server.sendAs(from, room, {{"message", ZegoStreamSession::publishMessage(room, "audio_t1_4")}});
        QTRY_VERIFY_WITH_TIMEOUT(plays("audio_t1_4") >= 2, 10000);
        QVERIFY(zego->screenAudioPlayer());
        m_server.sendAs(from, room, {{"message", ZegoStreamSession::stopPublishMessage(room, "audio_t1_4")}});
        QTRY_VERIFY_WITH_TIMEOUT(!zego->screenAudioPlayer(), 10000);
        // Called for its side effect: it fetches the calls logged up to the stop, and clear() then
        // drops them, so the count below starts at zero.
        plays("audio_t1_4");
        calls.clear();
        // Longer than two replay periods: nothing plays the stream again.
        QSignalSpy playStates(zego->signalObject(), &ZegoSignalObject::signal_playStateUpdated);
        // wait() keeps the event loop running, so a replay timer that was still active would fire;
        // false means that no play state came.
        QVERIFY(!playStates.wait(2500));
        QCOMPARE(plays("audio_t1_4"), 0);

        // A second real member enters the room, since only another connection can show what the
        // server passes on.
        SignallingPeer teacher;
        QVERIFY(teacher.start() && teacher.connectTo(m_server.url()));
        // Code 0 means that the server let the teacher in. The peer has to be in the room before
        // the stop is sent, or it would not hear it.
        QCOMPARE(teacher.enter(teacherId, "1", room).value("code").toInt(), 0);
        zego->stopScreenAudioStream(QStringLiteral("audio_s1_4"));
        // Reads what the teacher received and not what the server got, so the relay is covered as
        // well. The text stays empty until the stop arrives.
        const auto stopHeard = [&teacher] {
            for (const SignallingRecord &record : teacher.records(QStringLiteral("recv"), QStringLiteral("stream"))) {
                const QJsonObject payload = record.payload.toObject();
                const QJsonObject message = parsedJsonObject(payload.value(QStringLiteral("message")).toString());
                if (message.value(QStringLiteral("api")).toString() == QLatin1String("zego_stopPublishStream")) {
                    return message.value(QStringLiteral("streamId")).toString();
                }
            }
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(stopHeard(), QStringLiteral("audio_s1_4"), 10000);
    }
};

// The page view is a widget, so a QApplication is needed.
QTEST_MAIN(TestZegoSignalling)
#include "tst_zegosignalling.moc"
