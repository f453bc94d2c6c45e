// The Zego service on our SDK stand-in: start and end, the stream room, own
// publications announced to the class and withdrawn, remote streams played
// on their players, the play-channel table, retries, canvases, mixing and
// device events.
#include "reportserverfixture.h"
#include "zegotestkit.h"

#include "platform/vedramedia/vedramediatest.h"
#include "preview/videocanvas.h"
#include "stream/captureadapter.h"
#include "stream/vm/vmstreamcontext.h"
#include "stream/zego/zegocaptureadapter.h"
#include "stream/zego/zegoplayeradapter.h"
#include "stream/zego/zegostreamsession.h"

#include <QJsonObject>
#include <QPointer>
#include <QTest>

#include <memory>
#include <vector>

using namespace zegotest;

class TestZegoStreamContext : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    RecordingImSession *m_im = nullptr;

    QList<RecordingImSession::Sent> sentWithApi(const char *api) const { return m_im->withApi(QLatin1String(api)); }

private slots:
    void initTestCase()
    {
        registerTypes();
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        m_im = new RecordingImSession;
        m_im->open(QString());
        StreamContext::setLocalUserId(QStringLiteral("u1"));
    }

    void init()
    {
        ZegoStandIn::reset();
        // The seat count is shared by the whole process and decides which kind of player is made.
        // Two tests change it, so each test begins with 6 again.
        StreamContext::setMaxStudentCount(6);
        m_im->sent.clear();
    }

    // Runs after failed tests too, so a service left running does not reach the next test.
    void cleanup() { stop(); }

    void startsAndEnds_data()
    {
        QTest::addColumn<int>("businessType");
        QTest::addColumn<int>("actions");
        // Ten actions less delay and loss rate, each for sending and for receiving: 10 - 4 = 6.
        QTest::newRow("business type 0 drops delay and loss") << 0 << 6;
        QTest::newRow("other business types keep all ten") << 2 << 10;
    }

    void startsAndEnds()
    {
        QFETCH(int, businessType);
        QFETCH(int, actions);
        // The signal object exists apart from any context, so a spy can listen before the first
        // start.
        QSignalSpy started(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed);
        ZegoStreamContext *context = start(config(signature(), businessType));
        QVERIFY(context);
        QCOMPARE(started.count(), 1);
        QVERIFY(ZegoStandIn::isInitialized());
        // The configuration carries the signature as Base64 text, and the SDK has to be given the
        // decoded bytes.
        const QByteArray expected = QByteArray::fromBase64(signature().toLatin1());
        const std::vector<unsigned char> given = ZegoStandIn::lastSignature();
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(given.data()), int(given.size())), expected);
        // The start also makes the Zego session the current one; the end below has to take it away
        // again.
        QVERIFY(qobject_cast<ZegoStreamSession *>(StreamSession::current()));
        int supported = 0;
        for (const char *name : {"upBitrate", "upFps", "upLostRate", "upQuality", "upDelay", "downBitrate", "downFps",
                                 "downLostRate", "downQuality", "downDelay"}) {
            supported += StreamContext::supportsAction(QLatin1String(name)) ? 1 : 0;
        }
        QCOMPARE(supported, actions);

        // A second start only re-applies the mirror mode.
        ZegoStandIn::takeCalls();
        ZegoStreamContext::initialize(config());
        // The same object and no further InitSDK call show that the running service was kept.
        QCOMPARE(StreamContext::current(), context);
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "InitSDK"), 0);

        // Follows the context without owning it. After _uninitialize() the context is no longer
        // the current one, but the object may live until the event loop runs, hence the wait at
        // the end.
        QPointer<ZegoStreamContext> gone(context);
        QSignalSpy ended(StreamContextSignal::instance(), &StreamContextSignal::signal_uninitialized);
        context->_uninitialize();
        QCOMPARE(ended.count(), 1);
        QVERIFY(!StreamContext::isInitialized());
        QVERIFY(!StreamContext::current());
        QVERIFY(!StreamSession::current());
        QVERIFY(!ZegoStandIn::isInitialized());
        QTRY_VERIFY(!gone);
    }

    void badSignaturesFailTheStart_data()
    {
        QTest::addColumn<QString>("sig");
        QTest::newRow("16 bytes") << signature(16);
        QTest::newRow("31 bytes") << signature(31);
        QTest::newRow("empty") << QString();
        // None of these characters belongs to the Base64 alphabet, and Qt's decoder skips such
        // characters, so no bytes are left.
        QTest::newRow("not Base64") << QStringLiteral("%%%%");
    }

    void badSignaturesFailTheStart()
    {
        QFETCH(QString, sig);
        QSignalSpy failed(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeFailed);
        QVERIFY(!start(config(sig)));
        QCOMPARE(failed.count(), 1);
        // The signature is checked before the SDK is touched: the failure is signalled, yet no
        // InitSDK call was made.
        QCOMPARE(ZegoStandIn::initCount(), 0);
        QVERIFY(!StreamContext::isInitialized());
        // The next start discards what is left and succeeds.
        QVERIFY(start(config()));
        QCOMPARE(ZegoStandIn::initCount(), 1);
    }

    void refusedSdkFailsTheStart()
    {
        // The signature is good here and the SDK itself refuses, which has to be reported in the
        // same way.
        ZegoStandIn::setInitResult(false);
        QSignalSpy failed(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeFailed);
        QVERIFY(!start());
        QCOMPARE(failed.count(), 1);
    }

    void rtmpPlayersStartThePlayOnlyVmContext()
    {
        VedraMediaSdk::Test::reset();
        QString json = config();
        // Works on the exact text that config() writes, spacing included. If that text changes,
        // nothing is replaced and the check for the second context fails.
        json.replace(QStringLiteral("\"needRtmpPlayer\":\"false\""), QStringLiteral("\"needRtmpPlayer\":\"true\""));
        ZegoStreamContext *context = start(json);
        QVERIFY(context);
        QVERIFY(qobject_cast<VmStreamContext *>(StreamContext::secondary()));
        QVERIFY(VedraMediaSdk::Test::isInitialised());
        // Ending the main context has to end the play-only one and its SDK too.
        context->_uninitialize();
        QVERIFY(!StreamContext::secondary());
        QVERIFY(!VedraMediaSdk::Test::isInitialised());

        // Without the play-only context the start fails.
        VedraMediaSdk::Test::setInitialiseFails(true);
        QSignalSpy failed(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeFailed);
        QVERIFY(!start(json));
        QCOMPARE(failed.count(), 1);
        // Takes back the failure set above, which would otherwise hit the next start of that SDK.
        VedraMediaSdk::Test::reset();
        // Without RTMP players none is made.
        QVERIFY(start());
        QVERIFY(!StreamContext::secondary());
    }

    void configurationCheck()
    {
        ZegoStreamContext *context = start(config(signature(), 2, true, QStringLiteral("rtmp://a")));
        QVERIFY(context);
        // A new push address alone is taken over by the running service, and the answer is false.
        // A change of the business type, of the flag or of the signature, tested below, gives
        // true.
        QVERIFY(!context->updateConfig(config(signature(), 2, true, QStringLiteral("rtmp://b"))));
        QCOMPARE(context->streamServerUrl(), QStringLiteral("rtmp://b"));
        QVERIFY(context->updateConfig(config(signature(), 3, true)));
        QVERIFY(context->updateConfig(config(signature(), 2, false)));
        QVERIFY(context->updateConfig(config(signature(31), 2, true)));
    }

    void streamRoom()
    {
        ZegoStreamContext *context = start();
        QVERIFY(context);
        ZegoStandIn::takeCalls();
        // An empty room id is ignored, so no login reaches the SDK.
        context->enterRoom(QString());
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "LoginChannel"), 0);

        QVERIFY(login(context, QStringLiteral("r1")));
        QVERIFY(context->isLoggedIn());
        QCOMPARE(ZegoStandIn::channelId(), std::string("r1"));
        context->enterRoom(QStringLiteral("r2"));
        // The log was emptied before the login to "r1", which is the one call counted. Entering
        // "r2" while logged in to "r1" adds none.
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "LoginChannel"), 1);

        QSignalSpy left(StreamSession::current(), &StreamSession::signal_leftStreamRoom);
        context->leaveRoom(QStringLiteral("r1"));
        // The signal may come more than once; the first one has to name the room that was left.
        QVERIFY(left.count() >= 1);
        QCOMPARE(left.constFirst().constFirst().toString(), QStringLiteral("r1"));
        QVERIFY(!context->isLoggedIn());
        QVERIFY(!ZegoStandIn::loggedIn());
    }

    void failedLoginsLeaveTheRoomEmpty_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("error");
        // A login can fail in two ways: the SDK refuses the call at once, or it accepts the call
        // and reports an error later. Both have to end in the same signal.
        QTest::newRow("refused call") << false << 0;
        QTest::newRow("SDK error") << true << 52;
    }

    void failedLoginsLeaveTheRoomEmpty()
    {
        QFETCH(bool, accepted);
        QFETCH(int, error);
        ZegoStreamContext *context = start();
        QVERIFY(context);
        ZegoStandIn::setLoginResult(accepted, unsigned(error));
        QSignalSpy entered(StreamSession::current(), &StreamSession::signal_enteredStreamRoom);
        context->enterRoom(QStringLiteral("r1"));
        QTRY_COMPARE(entered.count(), 1);
        // The signal is the same as for a success; the empty room id is what tells a failure.
        QCOMPARE(entered.constFirst().constFirst().toString(), QString());
        QVERIFY(!context->isLoggedIn());
        // Idle again: the next attempt logs in.
        ZegoStandIn::setLoginResult(true, 0);
        QVERIFY(login(context, QStringLiteral("r1")));
    }

    void publishStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("classMode");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("withdrawn");
        QTest::addColumn<bool>("fatal");
        // State 0 is a success and is announced. States 3, 4 and 8 are fatal and withdraw the
        // stream, while 1 and 5 tell the class nothing.
        QTest::newRow("published") << 0 << 1 << true << false << false;
        QTest::newRow("published, large class") << 0 << 3 << false << false << false;
        QTest::newRow("state 1") << 1 << 1 << false << false << false;
        QTest::newRow("state 3") << 3 << 1 << false << true << true;
        QTest::newRow("state 4") << 4 << 1 << false << true << true;
        QTest::newRow("state 8") << 8 << 1 << false << true << true;
        // The large class gets no message about the stream, but the fatal error is still signalled
        // locally.
        QTest::newRow("state 3, large class") << 3 << 3 << false << false << true;
        QTest::newRow("state 5") << 5 << 1 << false << false << false;
    }

    void publishStates()
    {
        QFETCH(int, state);
        QFETCH(int, classMode);
        QFETCH(bool, announced);
        QFETCH(bool, withdrawn);
        QFETCH(bool, fatal);
        ClientContext::instance()->setClassMode(classMode == 3 ? QStringLiteral("largeClass") : QStringLiteral("1vs1"));
        // Makes sure that the mode text was understood: "largeClass" has to give 3 and "1vs1" has
        // to give 1.
        QCOMPARE(ClientContext::instance()->classMode(), classMode);
        ZegoStreamContext *context = start();
        QVERIFY(context);
        QVERIFY(login(context, QStringLiteral("r1")));
        QSignalSpy fatalSpy(StreamSession::current(), &StreamSession::signal_streamFatalError);
        QSignalSpy states(context->signalObject(), &ZegoSignalObject::signal_publishStateUpdated);
        if (state != 0) {
            ZegoStandIn::failPublish("u1_1", state);
        }
        CaptureAdapter *camera = StreamContext::createCameraCaptureAdapter();
        camera->setPublishStream(QStringLiteral("u1_1"));
        camera->enableSendStream(true);
        camera->start();
        QTRY_COMPARE(states.count(), 1);
        ZegoStandIn::flush();
        QTest::qWait(0);
        QCOMPARE(sentWithApi("zego_publishStream").size(), announced ? 1 : 0);
        QCOMPARE(sentWithApi("zego_stopPublishStream").size(), withdrawn ? 1 : 0);
        QCOMPARE(fatalSpy.count(), fatal ? 1 : 0);
        if (announced) {
            const QJsonObject message = parsedJsonObject(sentWithApi("zego_publishStream").constFirst().message);
            QCOMPARE(message.value("channelId").toString(), QStringLiteral("r1"));
            QCOMPARE(message.value("streamId").toString(), QStringLiteral("u1_1"));
            // Without a target the announcement goes to the class as a whole and not to one
            // member.
            QCOMPARE(sentWithApi("zego_publishStream").constFirst().target, QString());
        }
        // The mode is kept in the shared ClientContext and init() does not set it, so it is put
        // back for the tests that follow.
        ClientContext::instance()->setClassMode(QStringLiteral("1vs1"));
    }

    void publishErrorsRepublish_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("publishes");
        // After each of these states the adapter publishes again, which makes two calls: the
        // failed one and its repeat.
        for (int state : {6, 7, 10, 105, 131073}) {
            QTest::addRow("state %d", state) << state << 2;
        }
        // State 5 is not repeated, so the first call stays the only one.
        QTest::newRow("state 5") << 5 << 1;
    }

    void publishErrorsRepublish()
    {
        QFETCH(int, state);
        QFETCH(int, publishes);
        ZegoStreamContext *context = start();
        QVERIFY(context);
        QVERIFY(login(context, QStringLiteral("r1")));
        ZegoStandIn::failPublish("u1_1", state);
        CaptureAdapter *camera = StreamContext::createCameraCaptureAdapter();
        camera->setPublishStream(QStringLiteral("u1_1"));
        camera->enableSendStream(true);
        ZegoStandIn::takeCalls();
        camera->start();
        // The failure holds for one attempt. The repeat goes through and leaves the stream on
        // channel 0, while after state 5 the channel stays empty.
        QTRY_COMPARE(ZegoStandIn::publishedStream(0), publishes == 2 ? std::string("u1_1") : std::string());
        // Gives a surplus repeat the chance to happen before the calls are counted.
        ZegoStandIn::flush();
        QTest::qWait(0);
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "StartPublish2"), publishes);
        // A stopped adapter is not republished.
        camera->stop();
        ZegoStandIn::failPublish("u1_1", 105);
        // Emitted by hand with a state that is otherwise repeated, so that only the stopped camera
        // keeps a publish from following.
        emit context->signalObject()->signal_publishStateUpdated(QStringLiteral("x_1"), 105, 0);
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "StartPublish2"), 0);
    }

    void captureSettings()
    {
        ZegoStreamContext *context = start();
        QVERIFY(context);
        CaptureAdapter *camera = StreamContext::createCameraCaptureAdapter();
        // A context has one camera adapter: asking again returns the same object, not a second
        // one.
        QCOMPARE(StreamContext::createCameraCaptureAdapter(), camera);
        camera->setCaptureSize(QSize(1283, 725));
        // The encoder does not get the size as given: 1283 is cut to 1280 and 725 to 720.
        QCOMPARE(ZegoStandIn::encodeResolution(0), std::make_pair(1280, 720));
        camera->setDeviceId(QStringLiteral("cam"), QStringLiteral("mic"));
        ZegoStandIn::takeCalls();
        camera->setDeviceId(QStringLiteral("cam"), QStringLiteral("mic"));
        // Naming the devices already in use makes no SDK call at all, so a camera in use is not
        // opened again.
        QVERIFY(ZegoStandIn::takeCalls().empty());
        // Sending enabled while stopped publishes at the next start.
        QVERIFY(login(context, QStringLiteral("r1")));
        camera->setPublishStream(QStringLiteral("u1_1"));
        camera->enableSendStream(true);
        QCOMPARE(ZegoStandIn::publishedStream(0), std::string());
        camera->start();
        QCOMPARE(ZegoStandIn::publishedStream(0), std::string("u1_1"));
        // For the camera's own stream this returns its frame rate.
        QCOMPARE(StreamContext::getStreamDelay(QStringLiteral("u1_1")), camera->frameRate());
    }

    void receivedAnnouncementsPlayOnTheirPlayer()
    {
        ZegoStreamContext *context = start();
        QVERIFY(context);
        QVERIFY(login(context, QStringLiteral("r1")));
        ZegoStandIn::addCloudStream("t1_1");
        std::unique_ptr<PlayerAdapter> player(StreamContext::createPlayerAdapter());
        QVERIFY(player);
        QSignalSpy startedSpy(player.get(), &PlayerAdapter::signal_playerStart);
        player->setStreamUrl(QStringLiteral("t1_1"), 3);
        player->playStream();
        QTRY_COMPARE(startedSpy.count(), 1);
        QCOMPARE(startedSpy.constFirst().constFirst().value<const PlayerAdapter *>(), player.get());
        ZegoStandIn::takeCalls();

        // The message is given straight to the session, as if it had come from the class. The
        // player already has this stream and plays it once more.
        StreamSession::current()->onMessage(
            ZegoStreamSession::publishMessage(QStringLiteral("r1"), QStringLiteral("t1_1")));
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "PlayStream t1_1"), 1);
        // Neither message may play anything: the first is meant for another channel, and the
        // second names a stream that no player has.
        StreamSession::current()->onMessage(
            ZegoStreamSession::publishMessage(QStringLiteral("r9"), QStringLiteral("t1_1")));
        StreamSession::current()->onMessage(
            ZegoStreamSession::publishMessage(QStringLiteral("r1"), QStringLiteral("t2_1")));
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "PlayStream"), 0);

        StreamSession::current()->onMessage(
            ZegoStreamSession::stopPublishMessage(QStringLiteral("r1"), QStringLiteral("t1_1")));
        // The stop message alone ends the playing and frees channel 0; nobody called stopStream().
        QVERIFY(!player->isPlaying());
        QCOMPARE(ZegoStandIn::playingStream(0), std::string());
    }

    void playerTable_data()
    {
        QTest::addColumn<int>("seats");
        QTest::newRow("one-to-one") << 1;
        // 29 is the largest seat count whose players hold a channel of their own. From 30 on they
        // borrow one, as extendedPlayersBorrowChannels() shows.
        QTest::newRow("29 seats") << 29;
    }

    void playerTable()
    {
        QFETCH(int, seats);
        StreamContext::setMaxStudentCount(seats);
        QVERIFY(start());
        std::vector<std::unique_ptr<PlayerAdapter>> players;
        for (int i = 0; i < 29; ++i) {
            players.emplace_back(StreamContext::createPlayerAdapter());
            auto *plain = qobject_cast<ZegoPlayerAdapter *>(players.back().get());
            QVERIFY(plain);
            // Channels are given out in order, so the 29 players get 0 to 28.
            QCOMPARE(plain->channel(), i);
        }
        // Channel 29 is the speaker test's.
        QVERIFY(!StreamContext::createPlayerAdapter());
        // Deleting a player frees its channel, and the next player takes the lowest free one, here
        // 4.
        players[4].reset();
        auto *again = qobject_cast<ZegoPlayerAdapter *>(StreamContext::createPlayerAdapter());
        QVERIFY(again);
        QCOMPARE(again->channel(), 4);
        // The vector takes the new player over, so it is deleted with the others before cleanup()
        // ends the service.
        players[4].reset(again);
    }

    void extendedPlayersBorrowChannels()
    {
        // One seat more than there are channels for players, which gives players of the borrowing
        // kind.
        StreamContext::setMaxStudentCount(30);
        ZegoStreamContext *context = start();
        QVERIFY(context);
        QVERIFY(login(context, QStringLiteral("r1")));
        ZegoStandIn::addCloudStream("s1_1");
        std::unique_ptr<PlayerAdapter> seat(StreamContext::createPlayerAdapter());
        auto *extended = qobject_cast<ZegoPlayerAdapterEx *>(seat.get());
        QVERIFY(extended);
        // -1 means that no channel is held. Creating such a player or giving it a stream does not
        // take one yet; playStream() does.
        QCOMPARE(extended->channel(), -1);
        QSignalSpy startedSpy(seat.get(), &PlayerAdapter::signal_playerStart);
        seat->setStreamUrl(QStringLiteral("s1_1"), 3);
        seat->playStream();
        QCOMPARE(extended->channel(), 0);
        QVERIFY(seat->isPlaying());
        QTRY_COMPARE(startedSpy.count(), 1);
        // The holders get the seat, not the channel it borrowed.
        QCOMPARE(startedSpy.constFirst().constFirst().value<const PlayerAdapter *>(), seat.get());
        QCOMPARE(ZegoStandIn::playingStream(0), std::string("s1_1"));

        // Borrowing the others: the seat stopped and started again lands on
        // the first free channel.
        std::vector<std::unique_ptr<ZegoPlayerAdapter>> taken;
        seat->stopStream();
        // Stopping gives the channel back at once, and the context deletes the player that was on
        // it.
        QCOMPARE(extended->channel(), -1);
        QVERIFY(!context->playerAt(0));
        // Occupies channel 0, so the seat has to move to channel 1 when it plays again.
        taken.emplace_back(context->allocatePlayer());
        seat->playStream();
        QCOMPARE(extended->channel(), 1);
        // A pause gives the channel back as well. Channel 0 is already taken and the loop takes 1
        // to 28, so none is left for the seat.
        seat->pause(true);
        for (int i = 1; i < 29; ++i) {
            taken.emplace_back(context->allocatePlayer());
        }
        // With no free channel the call simply has no effect: the seat neither plays nor holds a
        // channel.
        seat->playStream();
        QVERIFY(!seat->isPlaying());
        QCOMPARE(extended->channel(), -1);

        // A context that ends takes the borrowed channel with it.
        taken.clear();
        seat->playStream();
        QVERIFY(seat->isPlaying());
        context->_uninitialize();
        QVERIFY(!seat->isPlaying());
        // The seat itself outlives the context. Its deletion has to cope with a borrowed player
        // that is already gone.
        seat.reset();
    }

    void failedPlaysRetryEverySecond()
    {
        ZegoStreamContext *context = start();
        QVERIFY(context);
        QVERIFY(login(context, QStringLiteral("r1")));
        // Both plays fail, but only state 4 is worth another try; state 3 is final.
        ZegoStandIn::failPlay("t3_1", 3);
        ZegoStandIn::failPlay("t4_1", 4);
        std::unique_ptr<PlayerAdapter> refused(StreamContext::createPlayerAdapter());
        std::unique_ptr<PlayerAdapter> failing(StreamContext::createPlayerAdapter());
        QSignalSpy refusedStops(refused.get(), &PlayerAdapter::signal_playerStop);
        QSignalSpy failingStops(failing.get(), &PlayerAdapter::signal_playerStop);
        ZegoStandIn::takeCalls();
        refused->setStreamUrl(QStringLiteral("t3_1"), 3);
        refused->playStream();
        failing->setStreamUrl(QStringLiteral("t4_1"), 3);
        failing->playStream();
        // Three retries of state 4, each a second apart, and none of state 3.
        QTRY_VERIFY_WITH_TIMEOUT(failingStops.count() >= 4, 8000);
        const std::vector<std::string> calls = ZegoStandIn::takeCalls();
        QVERIFY(countCalls(calls, "PlayStream t4_1") >= 4);
        QCOMPARE(countCalls(calls, "PlayStream t3_1"), 1);
        QCOMPARE(refusedStops.count(), 1);

        // Once it plays, the retries end; a stopped player is not retried.
        ZegoStandIn::failPlay("t4_1", 0);
        ZegoStandIn::addCloudStream("t4_1");
        QSignalSpy startedSpy(failing.get(), &PlayerAdapter::signal_playerStart);
        QVERIFY(startedSpy.wait(3000));
        // The failure is set again before the stop, so a retry that was still running would signal
        // another stop within the wait below.
        ZegoStandIn::failPlay("t4_1", 4);
        failing->stopStream();
        ZegoStandIn::takeCalls();
        QVERIFY(!failingStops.wait(1500));
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "PlayStream"), 0);
    }

    void viewsWaitForThePaintedCanvas()
    {
        ZegoStreamContext *context = start();
        QVERIFY(context);
        VideoCanvas canvas;
        canvas.resize(64, 48);
        // The canvas carries this property and starts with false; it is what the binding of the
        // view depends on.
        QCOMPARE(canvas.property("painted").toBool(), false);
        std::unique_ptr<PlayerAdapter> player(StreamContext::createPlayerAdapter());
        player->setVideoFrame(&canvas);
        QVERIFY(!ZegoStandIn::playView(0));
        // Sets by hand what the first paint would set. The view is bound within this call, without
        // a new setVideoFrame().
        canvas.setProperty("painted", true);
        QCOMPARE(ZegoStandIn::playView(0), reinterpret_cast<void *>(canvas.winId()));
        // The canvas is also told the window id under which it was bound.
        QCOMPARE(canvas.property("winId").toULongLong(), qulonglong(canvas.winId()));

        // A widget without the property is bound at once; no frame unbinds.
        QWidget plain;
        // Gives the widget a native window of its own, so that it has a window id to compare.
        plain.setAttribute(Qt::WA_NativeWindow);
        player->setVideoFrame(&plain);
        QCOMPARE(ZegoStandIn::playView(0), reinterpret_cast<void *>(plain.winId()));
        player->setVideoFrame(nullptr);
        QVERIFY(!ZegoStandIn::playView(0));

        // The camera preview follows the same rule, and a real paint sets it.
        auto *camera = dynamic_cast<ZegoCameraCaptureAdapter *>(StreamContext::createCameraCaptureAdapter());
        QVERIFY(camera);
        VideoCanvas preview;
        preview.resize(64, 48);
        camera->setPreviewFrame(&preview);
        QVERIFY(!ZegoStandIn::previewView(0));
        preview.show();
        QTRY_VERIFY(preview.property("painted").toBool());
        QCOMPARE(ZegoStandIn::previewView(0), reinterpret_cast<void *>(preview.winId()));
        // The widgets are locals and go before cleanup() ends the service, so the SDK has to drop
        // their windows first.
        camera->setPreviewFrame(nullptr);
        QVERIFY(!ZegoStandIn::previewView(0));
    }

    void screenStreamStopsItsAudioPlayer()
    {
        ZegoStreamContext *context = start();
        QVERIFY(context);
        QVERIFY(login(context, QStringLiteral("r1")));
        ZegoStandIn::addCloudStream("t1_4");
        ZegoStandIn::addCloudStream("audio_t1_4");
        std::unique_ptr<PlayerAdapter> screen(StreamContext::createPlayerAdapter());
        screen->setStreamUrl(QStringLiteral("t1_4"), 4);
        screen->playStream();
        // No player was given this id. Because it is the audio of a screen stream, the context
        // makes a player of its own for it, while other unknown ids are ignored.
        StreamSession::current()->onMessage(
            ZegoStreamSession::publishMessage(QStringLiteral("r1"), QStringLiteral("audio_t1_4")));
        QVERIFY(context->screenAudioPlayer());
        QVERIFY(context->screenAudioPlayer()->isPlaying());
        // The two streams belong together by id: stopping "t1_4" stops "audio_t1_4". The audio
        // player is only stopped here and still exists.
        screen->stopStream();
        QVERIFY(!context->screenAudioPlayer()->isPlaying());
        // Logging out deletes it.
        context->leaveRoom(QStringLiteral("r1"));
        QVERIFY(!context->screenAudioPlayer());
    }

    void mixing_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("result");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("150") << 150 << 1;
        QTest::newRow("155") << 155 << 2;
        QTest::newRow("151") << 151 << 3;
        // Any code without a row of its own ends up as 4.
        QTest::newRow("other") << 7 << 4;
    }

    void mixing()
    {
        QFETCH(int, code);
        QFETCH(int, result);
        QVERIFY(start());
        ZegoStandIn::addCloudStream("u1_1");
        // A failure also brings a list of stream ids; the checks below look at the result number
        // alone.
        ZegoStandIn::setMixResult(unsigned(code),
                                  code ? std::vector<std::string>{"a_1", "b&c_1"} : std::vector<std::string>{});
        MixStreamConfig mix;
        mix.mixStreamUrl = QStringLiteral("rtmp://mix.example/live/u1_7");
        mix.width = 1280;
        mix.height = 720;
        mix.sequence = 9;
        mix.regions << MixStreamRegion{QStringLiteral("u1_1"), 0, 0, 360, 640, 0};
        QSignalSpy results(StreamContextSignal::instance(), &StreamContextSignal::signal_mixStreamResult);
        ZegoStandIn::takeCalls();
        QVERIFY(StreamContext::mixStream(mix));
        QVERIFY(results.wait(5000));
        QCOMPARE(results.constFirst().at(0).toInt(), result);
        // The last figure is the sequence. The one before it is 1 for the single region here and 0
        // once the regions are cleared.
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "MixStream rtmp://mix.example/live/u1_7 1 9"), 1);
        // The same table can be asked directly, without a running mix.
        QCOMPARE(ZegoStreamContext::mixResult(code), result);

        // No regions stops the mix of that output.
        mix.regions.clear();
        QVERIFY(StreamContext::mixStream(mix));
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "MixStream rtmp://mix.example/live/u1_7 0 9"), 1);
    }

    void volumeLevels_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("expected");
        QTest::newRow("0") << 0.0f << 0;
        // A level of 1 still counts as silence, so the lowest step does not start right above 0.
        QTest::newRow("1") << 1.0f << 0;
        QTest::newRow("2") << 2.0f << 1;
        // The steps are not even: 2 already gives 1, while 100 gives no more than 4.
        QTest::newRow("100") << 100.0f << 4;
    }

    void volumeLevels()
    {
        QFETCH(float, level);
        QFETCH(int, expected);
        QCOMPARE(ZegoStreamContext::volumeLevel(level), expected);
    }

    void deviceEvents()
    {
        ZegoStreamContext *context = start();
        QVERIFY(context);
        QSignalSpy changed(StreamContextSignal::instance(), &StreamContextSignal::signal_deviceChanged);
        QSignalSpy errors(StreamContextSignal::instance(), &StreamContextSignal::signal_deviceError);
        // Dropped while not logged in; errors are always signalled.
        ZegoStandIn::raiseVideoDeviceState("cam2", 0);
        ZegoStandIn::raiseDeviceError("d3d", 17);
        // The error was raised after the device event. Once it has arrived, the check for zero
        // device changes is no longer made too early.
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.constFirst().at(0).toInt(), 1);
        // The text joins the device name and the SDK's own code. The number before it is the kind
        // of error: 1 here, and 2 for the camera below.
        QCOMPARE(errors.constFirst().at(1).toString(), QStringLiteral("device:d3d, raw error code:17"));
        QCOMPARE(changed.count(), 0);

        QVERIFY(login(context, QStringLiteral("r1")));
        ZegoStandIn::raiseVideoDeviceState("cam2", 0);
        ZegoStandIn::raiseVideoDeviceState("cam2", 1);
        ZegoStandIn::raiseAudioDeviceState(0, "mic2", 0);
        QTRY_COMPARE(changed.count(), 3);
        // The first value is 1 for a video and 2 for an audio device. The SDK's states are shifted
        // by one: its 0 is signalled as 1 and its 1 as 2.
        QCOMPARE(changed.at(0), (QList<QVariant>{1, QStringLiteral("cam2"), 1}));
        QCOMPARE(changed.at(1), (QList<QVariant>{1, QStringLiteral("cam2"), 2}));
        QCOMPARE(changed.at(2), (QList<QVariant>{2, QStringLiteral("mic2"), 1}));

        // A camera error makes the next camera test re-open the camera, once.
        auto *camera = dynamic_cast<ZegoCameraCaptureAdapter *>(StreamContext::createCameraCaptureAdapter());
        // The camera test below names the same device, so without an error there would be no
        // reason to open it again.
        camera->setDeviceId(QStringLiteral("cam1"), QString());
        camera->start();
        ZegoStandIn::raiseDeviceError("camera", 3);
        // The error has to be handled before the test begins, since it is what asks for the
        // re-opening.
        QTRY_COMPARE(errors.count(), 2);
        QCOMPARE(errors.constLast().at(0).toInt(), 2);
        QWidget testView;
        ZegoStandIn::takeCalls();
        StreamContext::testInputDevices(QString(), QStringLiteral("cam1"), &testView);
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "StartPreview"), 1);
        StreamContext::testInputDevices(QString(), QStringLiteral("cam1"), &testView);
        // The first test used up the request, so the same camera is left as it is.
        QCOMPARE(countCalls(ZegoStandIn::takeCalls(), "StartPreview"), 0);
    }

    void speakers()
    {
        ZegoStandIn::setAudioDevices(1, {{"spk1", "Speaker 1"}, {"spk2", "Speaker 2"}}, "spk1");
        ZegoStreamContext *context = start();
        QVERIFY(context);
        QCOMPARE(StreamContext::getAudioPlayerDevices().keys(), (QStringList{"spk1", "spk2"}));
        // The speaker test needs the login; before it the answer is no.
        QVERIFY(!StreamContext::canTestSpeaker());
        QVERIFY(login(context, QStringLiteral("r1")));
        QCOMPARE(StreamContext::getCurrentSpeaker(), QStringLiteral("spk1"));
        QSignalSpy muted(StreamContextSignal::instance(), &StreamContextSignal::signal_speakerMuteChanged);
        // 1 is the answer for success even when the speaker is already the current one. The mute
        // signal comes only with a real change, as the next call shows.
        QCOMPARE(StreamContext::setCurrentSpeaker(QStringLiteral("spk1")), 1);
        QCOMPARE(muted.count(), 0);
        QCOMPARE(StreamContext::setCurrentSpeaker(QStringLiteral("spk2")), 1);
        QCOMPARE(muted.count(), 1);

        // The speaker test plays its file on channel 29, the default speaker
        // when none is named; an empty file only stops it.
        StreamContext::testSpeaker(QString(), QStringLiteral("/tmp/ring.wav"));
        // The current speaker was "spk2", so this also shows that the test switched back to the
        // default one.
        QCOMPARE(StreamContext::getCurrentSpeaker(), QStringLiteral("spk1"));
        // The local path is handed to the SDK as a file URL.
        QCOMPARE(ZegoStandIn::playingStream(29), std::string("file:///tmp/ring.wav"));
        StreamContext::testSpeaker(QString(), QString());
        QCOMPARE(ZegoStandIn::playingStream(29), std::string());
    }
};

// The canvases and preview widgets need a QApplication.
QTEST_MAIN(TestZegoStreamContext)
#include "tst_zegostreamcontext.moc"
