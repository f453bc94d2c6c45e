// The vm stream service end to end over the VedraMedia stand-in: stream
// addresses, publishing and playing, retries, the player table, the
// play-only context, screen capture from an external source, the mix stream
// and the quality grades.
#include "platform/vedramedia/vedramediatest.h"
#include "stream/sdkbase/vmmixstreamprovider.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "stream/streamcontextsignal.h"
#include "stream/vm/vmcameracaptureadapter.h"
#include "stream/vm/vmmediacallback.h"
#include "stream/vm/vmplayeradapter.h"
#include "stream/vm/vmscreencaptureadapter.h"
#include "stream/vm/vmstreamcontext.h"
#include "stream/vm/vmstreamsession.h"

#include "logcapture.h"
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <libyuv/convert.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Given to the client as streamServerUrl by initTestCase. Stream addresses are this text, a slash
// and the stream id, as in /42_1, so it has no slash at its end.
const QString Server = QStringLiteral("rtmp://127.0.0.1/live");

VmStreamContext *vm()
{
    // Null if there is no current context or if it is of another kind, since qobject_cast passes
    // null through.
    return qobject_cast<VmStreamContext *>(StreamContext::current());
}

// The operations captures received, gathered from the library's journal.
std::vector<std::string> &captureCalls()
{
    // Taking the journal empties it, so the calls are collected in a list that outlives this
    // function; several hasCall checks can then search the same calls. To start afresh, use
    // captureCalls().clear(): it first drains the journal and then drops everything, so that older
    // calls cannot turn up later.
    static std::vector<std::string> calls;
    const std::vector<std::string> fresh = VedraMediaSdk::Test::takeCaptureCalls();
    calls.insert(calls.end(), fresh.begin(), fresh.end());
    return calls;
}

// Compares name and arguments as one text, anywhere since the last clear; order and repetition do
// not matter.
bool hasCall(const std::string &call)
{
    const std::vector<std::string> &calls = captureCalls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// A window snapshot source with a fixed picture of any size (a real window
// gives multiples of 4 only).
class PictureProvider : public WindowSnapShotProvider
{
public:
    // Each colour channel rises by its own steps along x and y, so swapped channels, a shifted row
    // or a wrong stride change the converted frame. The sums wrap at 256: at x 100, y 10 the first
    // byte is 300 + 70 = 370, stored as 114.
    PictureProvider(int width, int height)
        : m_size(width, height)
        , m_pixels(size_t(width) * height * 4)
    {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t *p = &m_pixels[(size_t(y) * width + x) * 4];
                p[0] = uint8_t(x * 3 + y * 7);
                p[1] = uint8_t(x * 11 + y * 5);
                p[2] = uint8_t(x * 2 + y * 13);
                p[3] = 255;
            }
        }
    }

    QSize frameSize() const override { return m_size; }

    bool image(void **data, int *width, int *height) override
    {
        // Must be worked out before the next two lines overwrite the caller's size with the real
        // one. A call that does not fit still learns the size it needs, and a null buffer is
        // treated like one that is too small.
        const bool fits = *data && *width >= m_size.width() && *height >= m_size.height();
        *width = m_size.width();
        *height = m_size.height();
        // Copies the rows packed at the picture's own width, even if the caller's buffer is wider.
        if (fits) {
            std::memcpy(*data, m_pixels.data(), m_pixels.size());
        }
        return fits;
    }

    const std::vector<uint8_t> &pixels() const { return m_pixels; }

private:
    QSize m_size;
    std::vector<uint8_t> m_pixels;
};

// Mean luma of a rectangle of a received frame.
int meanLuma(const VedraMediaSdk::Test::FrameCopy &frame, const QRect &rect)
{
    // QRect's bottom() and right() are the last row and column inside: QRect(100, 100, 700, 500)
    // runs to x 799 and y 599, so the inclusive loops visit as many pixels as the divisor counts.
    // Rows are stepped by strideY, as they may be longer than the picture is wide. The rectangle
    // must not be empty, or the division is by zero, and it must lie inside the frame.
    qint64 sum = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            sum += frame.y[size_t(y) * frame.strideY + x];
        }
    }
    return int(sum / (qint64(rect.width()) * rect.height()));
}

} // namespace

// The fixture lasts for the whole run, but a service does not: each test that needs one starts it,
// and cleanup() takes it down. Many steps call the context's update functions directly, so that a
// check does not depend on when a timer fires.
class TestVmStreamService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;

    // Usable in whatever state a test ends, including after it has shut the service down itself. A
    // started main context is ended first, then the play-only one, and the context objects are
    // destroyed last, since both earlier steps still work on them.
    static void endService()
    {
        if (StreamContext::isInitialized() && StreamContext::current()) {
            StreamContext::current()->_uninitialize();
        }
        VmStreamContext::uninitializeRtmpContext();
        StreamContext::destroyAll();
        // Objects given to deleteLater() would otherwise survive until some later event loop
        // deletes them, in the middle of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A non-null result does not prove that the service runs: after a failed start the context
    // object exists as well, with isInitialized() false, as failedStartIsTriedAgain shows.
    static VmStreamContext *startService()
    {
        VmStreamContext::initialize();
        return vm();
    }

    // A camera of the service publishing at url.
    static VmCameraCaptureAdapter *publishCamera(VmStreamContext *context, const QString &url)
    {
        // The adapter stays with the context, which hands out the same one again on a later
        // request; callers must not delete it.
        auto *camera = static_cast<VmCameraCaptureAdapter *>(context->_createCameraCaptureAdapter());
        camera->setDeviceId(QStringLiteral("camera-0"), QStringLiteral("microphone-0"));
        camera->setCaptureSize(QSize(320, 180));
        camera->setVideoEncodeParams(500, 15);
        camera->setPublishStream(url);
        camera->enableSendStream(true);
        // Comes last, since the settings before it are stored while the camera is stopped and take
        // effect here.
        camera->start();
        return camera;
    }

private slots:
    void initTestCase()
    {
        // Signal arguments of the service's own types must be registered with Qt before queued
        // connections and QSignalSpy can carry them.
        StreamContextSignal::registerMetaTypes();
        m_fixture = std::make_unique<ReportServerFixture>(
            QJsonObject{{QStringLiteral("streamServerUrl"), Server}, {QStringLiteral("appId"), QStringLiteral("app")}});
        QVERIFY(m_fixture->isReady());
    }

    void init()
    {
        VedraMediaSdk::Test::reset();
        VedraMediaSdk::Test::setPlayTimeout(500);
        captureCalls().clear();
    }

    // QtTest calls this after a failed test too. The test's locals are gone by then, so players
    // held in a unique_ptr are deleted before their context.
    void cleanup() { endService(); }

    void gradesFromTheirInputs_data();
    void gradesFromTheirInputs();
    void streamIdsAreAddressesBelowTheServer();
    void failedStartIsTriedAgain();
    void sessionTurnsVmMessagesIntoSignals();
    void cameraPublishesAndAPlayerPlaysIt();
    void playerErrorRetriesAfterTwoSecondsWhilePlaying();
    void volumeLevelsOfPlayersAndMicrophone();
    void thirtyThirdPlayerIsRefused();
    void playOnlyContextTicksWhileItHasPlayers();
    void screenCaptureFromExternalProvider_data();
    void screenCaptureFromExternalProvider();
    void cameraSettingsReachTheLibrary();
    void deviceTestPicksTheCaptureSize_data();
    void deviceTestPicksTheCaptureSize();
    void captureEventsReachTheHub();
    void mixPublishesComposedFrames();
};

void TestVmStreamService::gradesFromTheirInputs_data()
{
    // For downstream rows the first number is the count of buffering events and the second is
    // ignored; for upstream rows they are the target and the sent bitrate.
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("grade");
    // Downstream: buffering events since the last tick.
    QTest::newRow("down 0") << true << 0 << 0 << 1;
    QTest::newRow("down 1") << true << 1 << 0 << 2;
    QTest::newRow("down 2") << true << 2 << 0 << 2;
    // A negative count is not taken for a smooth stream: it gets the same grade as one or two
    // events.
    QTest::newRow("down -1") << true << -1 << 0 << 2;
    QTest::newRow("down 3") << true << 3 << 0 << 3;
    QTest::newRow("down 4") << true << 4 << 0 << 3;
    QTest::newRow("down 5") << true << 5 << 0 << 4;
    // Upstream: target, sent.
    QTest::newRow("up no target") << false << 0 << 900 << 0;
    QTest::newRow("up nothing sent") << false << 1000 << 0 << 0;
    QTest::newRow("up 960/1000") << false << 1000 << 960 << 1;
    QTest::newRow("up above target") << false << 1000 << 1200 << 1;
    // A bound belongs to the worse grade: exactly 95 percent is already 2, and exactly 90 percent
    // is already 3.
    QTest::newRow("up 950/1000") << false << 1000 << 950 << 2;
    QTest::newRow("up 900/1000") << false << 1000 << 900 << 3;
    // At the lower end 70 percent still counts as 3, while 65 percent drops to 4.
    QTest::newRow("up 700/1000") << false << 1000 << 700 << 3;
    QTest::newRow("up 650/1000") << false << 1000 << 650 << 4;
}

void TestVmStreamService::gradesFromTheirInputs()
{
    QFETCH(bool, down);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, grade);
    QCOMPARE(down ? VmStreamContext::downGrade(first) : VmStreamContext::upGrade(first, second), grade);
}

void TestVmStreamService::streamIdsAreAddressesBelowTheServer()
{
    // Connected before the start, because the signal is emitted while initialize() runs.
    QSignalSpy succeeded(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed);
    VmStreamContext *context = startService();
    QVERIFY(context);
    QCOMPARE(succeeded.count(), 1);
    QVERIFY(qobject_cast<VmStreamSession *>(StreamSession::current()));
    // While the full service runs, it also takes the place of the play-only context, so there is
    // one context and not two.
    QCOMPARE(StreamContext::secondary(), StreamContext::current());
    // The address is made of the server, the id and the stream type: id 42 with type 1 gives
    // /42_1.
    QCOMPARE(StreamContext::makeStreamId(QStringLiteral("42"), 1), Server + QStringLiteral("/42_1"));
    QCOMPARE(StreamContext::makePlayStreamUrl(QStringLiteral("42"), 6), Server + QStringLiteral("/42_6"));
    QVERIFY(StreamContext::makePlayStreamUrls(QStringLiteral("42"), 1).isEmpty());
    QVERIFY(StreamContext::keepsPreviewOnMicrophoneChange());

    // Again: nothing new, and asking for a play-only context creates nothing.
    VmStreamContext::initialize();
    QCOMPARE(vm(), context);
    QCOMPARE(succeeded.count(), 1);
    QVERIFY(VmStreamContext::initializeAsRtmpContext());
    QCOMPARE(StreamContext::secondary(), context);

    QSignalSpy ended(StreamContextSignal::instance(), &StreamContextSignal::signal_uninitialized);
    context->_uninitialize();
    // Ending the service clears both context pointers and shuts the library down, all before
    // _uninitialize() returns. The cleanup that follows finds no current context and skips that
    // step.
    QCOMPARE(ended.count(), 1);
    QVERIFY(!StreamContext::current());
    QVERIFY(!StreamContext::secondary());
    QVERIFY(!VedraMediaSdk::Test::isInitialised());
}

void TestVmStreamService::failedStartIsTriedAgain()
{
    VedraMediaSdk::Test::setInitialiseFails(true);
    QSignalSpy failed(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeFailed);
    // A play-only start that fails leaves no context behind.
    QVERIFY(!VmStreamContext::initializeAsRtmpContext());
    QVERIFY(!StreamContext::secondary());
    VmStreamContext::initialize();
    // The full start behaves differently on failure: it reports the error once and keeps its
    // context object, uninitialised and without a session.
    QCOMPARE(failed.count(), 1);
    QVERIFY(vm());
    QVERIFY(!StreamContext::isInitialized());
    QVERIFY(!StreamSession::current());

    VedraMediaSdk::Test::setInitialiseFails(false);
    // The second call must not be put off by the context that already exists; it has to try the
    // library again.
    VmStreamContext::initialize();
    QVERIFY(StreamContext::isInitialized());
    QVERIFY(StreamSession::current());
    QCOMPARE(failed.count(), 1);
}

void TestVmStreamService::sessionTurnsVmMessagesIntoSignals()
{
    // The session is used without a service, with the messages handed straight to onMessage().
    VmStreamSession session;
    QSignalSpy published(&session, &VmStreamSession::signal_streamPublished);
    QSignalSpy stopped(&session, &VmStreamSession::signal_streamStopped);
    QSignalSpy added(&session, &StreamSession::signal_streamAdded);
    session.onMessage(QStringLiteral("{\"api\":\"vm_resumePublishStream\", \"streamUrl\": \"rtmp://h/a_1\"}"));
    // This message carries no address, so the signal is still emitted, with an empty string.
    session.onMessage(QStringLiteral("{\"api\":\"vm_stopPublishStream\"}"));
    // Not one of the vm messages: the signal belongs to the base class, so VmStreamSession has to
    // pass on what it does not handle itself.
    session.onMessage(QStringLiteral("{\"api\":\"addStream\",\"streamUrl\":\"rtmp://h/b_1\",\"streamType\":1}"));
    QCOMPARE(published.count(), 1);
    QCOMPARE(published.first().first().toString(), QStringLiteral("rtmp://h/a_1"));
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(stopped.first().first().toString(), QString());
    QCOMPARE(added.count(), 1);
}

void TestVmStreamService::cameraPublishesAndAPlayerPlaysIt()
{
    VmStreamContext *context = startService();
    const QString url = StreamContext::makeStreamId(QStringLiteral("t1"), 1);
    VmCameraCaptureAdapter *camera = publishCamera(context, url);
    // start() has put the stream on the server by the time it returns; no waiting is needed.
    QVERIFY(VedraMediaSdk::Test::isPublished(url.toStdString()));

    StreamContextSignal *hub = StreamContextSignal::instance();
    // Emitted on the library's thread: recorded here, on this one.
    QStringList firstFrame;
    // Lives on the test's thread, so the queued connection runs the lambda here and firstFrame
    // needs no lock. It is declared after the list and thus destroyed before it, which cuts the
    // connection while the list still exists.
    QObject receiver;
    connect(
        hub, &StreamContextSignal::signal_firstVideoFrameDecoded, &receiver,
        [&firstFrame](const QString &url) { firstFrame << url; }, Qt::QueuedConnection);
    QSignalSpy largeClass(hub, &StreamContextSignal::signal_playErrorOfLargeClass);
    std::unique_ptr<PlayerAdapter> player(StreamContext::createPlayerAdapter());
    QVERIFY(player);
    QSignalSpy errors(player.get(), &PlayerAdapter::signal_playerError);
    QSignalSpy starts(player.get(), &PlayerAdapter::signal_playerStart);
    player->setStreamUrl(url, 3);
    player->playStream();
    // It may come before a wait begins.
    QTRY_VERIFY_WITH_TIMEOUT(!firstFrame.isEmpty(), 5000);
    QCOMPARE(firstFrame.first(), url);

    // The quality tick gives the downstream and upstream texts once the
    // library has reported statistics.
    auto tick = [&] {
        // Each poll makes a tick of its own, so the texts are rebuilt until the statistics have
        // arrived.
        context->_updateStreamQuality();
        return context->downQosByStream().value(url).contains(QLatin1String("\"downQuality\": 1"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(tick(), 5000);
    const QString down = context->downQosByStream().value(url);
    // 500 is the bitrate publishCamera sets; it comes out the same on the playing and on the
    // publishing side.
    QVERIFY2(down.startsWith(QLatin1String("{\"downBitrate\": 500, \"downFps\": ")), qPrintable(down));
    const QString up = context->upQosByStream().value(url);
    QVERIFY2(up.startsWith(QLatin1String("{\"upBitrate\": 500, \"upFps\": ")) &&
                 up.endsWith(QLatin1String(", \"upQuality\": 1}")),
             qPrintable(up));
    // Code 0 reports a stream that plays well; the code for a stopped publisher is looked for
    // after the list is cleared.
    QVERIFY(largeClass.contains(QList<QVariant>{0}));
    QCOMPARE(errors.count(), 0);

    // The publisher stops: end of stream, large-class code 2, no retry.
    largeClass.clear();
    camera->stop();
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.first().at(1).toInt(), 1006);
    QTRY_VERIFY(largeClass.contains(QList<QVariant>{2}));
    // A later retryable error is retried once, 2 s on; a retry of the end
    // of stream would have come first.
    starts.clear();
    VedraMediaSdk::Test::injectPlayError(url.toStdString(), 1003);
    QVERIFY(starts.wait(5000));
    // One call is from playStream() and one from the retry.
    QCOMPARE(VedraMediaSdk::Test::playCalls(url.toStdString()), 2);
}

void TestVmStreamService::playerErrorRetriesAfterTwoSecondsWhilePlaying()
{
    startService();
    const std::string url = QString(Server + QStringLiteral("/s1_1")).toStdString();
    // Creates a stream on the fake server without any capture adapter, as if somebody else were
    // publishing it.
    VedraMediaSdk::Test::publishRemote(url, 320, 180, 15, 300);
    std::unique_ptr<PlayerAdapter> player(StreamContext::createPlayerAdapter());
    QSignalSpy errors(player.get(), &PlayerAdapter::signal_playerError);
    QSignalSpy starts(player.get(), &PlayerAdapter::signal_playerStart);
    QSignalSpy stops(player.get(), &PlayerAdapter::signal_playerStop);
    player->setStreamUrl(QString::fromStdString(url), 3);
    player->playStream();
    QCOMPARE(starts.count(), 1);
    LogCapture log;

    QElapsedTimer clock;
    // Started before the error is raised, so the measured time cannot come out shorter than the
    // real delay.
    clock.start();
    VedraMediaSdk::Test::injectPlayError(url, 1003);
    QVERIFY(starts.wait(5000));
    // A coarse Qt timer may fire 5 percent early, which is 100 ms in a delay of two seconds.
    QVERIFY(clock.elapsed() >= VmPlayerAdapter::RetryDelayMs - 100);
    QCOMPARE(errors.count(), 1);
    // The retry stops the player before starting it again, so one stop signal appears between the
    // two starts.
    QCOMPARE(stops.count(), 1);
    QCOMPARE(VedraMediaSdk::Test::playCalls(url), 2);

    // An error after stopStream schedules nothing: played again and failing
    // again, the player retries once, on the later error's time.
    player->stopStream();
    VedraMediaSdk::Test::injectPlayError(url, 1003);
    // The error is still reported while the player is stopped; it just does not lead to a retry.
    QVERIFY(errors.wait(5000));
    player->playStream();
    // playStream() has emitted its own start already. It is cleared so that the wait below ends on
    // the retry.
    starts.clear();
    VedraMediaSdk::Test::injectPlayError(url, 1003);
    QVERIFY(starts.wait(5000));
    QCOMPARE(starts.count(), 1);
    // The first play, its retry, the play after the stop and its retry. A retry left over from the
    // error while stopped would make it five.
    QCOMPARE(VedraMediaSdk::Test::playCalls(url), 4);
    QCOMPARE(log.count(QStringLiteral("VmPlayerAdapter::retryPlay")), 2);
}

void TestVmStreamService::volumeLevelsOfPlayersAndMicrophone()
{
    VmStreamContext *context = startService();
    VmCameraCaptureAdapter *camera = publishCamera(context, StreamContext::makeStreamId(QStringLiteral("t1"), 1));
    const std::string remote = QString(Server + QStringLiteral("/s2_1")).toStdString();
    VedraMediaSdk::Test::publishRemote(remote, 320, 180, 15, 300);
    // Two clearly different levels, so a mix-up of player and microphone would show in the results
    // below.
    VedraMediaSdk::Test::setStreamAudioLevel(remote, 90);
    VedraMediaSdk::Test::setMicrophoneLevel(30);
    std::unique_ptr<PlayerAdapter> playing(StreamContext::createPlayerAdapter());
    std::unique_ptr<PlayerAdapter> idle(StreamContext::createPlayerAdapter());
    playing->setStreamUrl(QString::fromStdString(remote), 3);
    playing->playStream();
    // The level reaches the player only with the library's reports, and _updateVolumeLevels() uses
    // what is known at that moment.
    QTRY_VERIFY_WITH_TIMEOUT(static_cast<VmPlayerAdapter *>(playing.get())->getRealTimeVolume() == 90, 5000);

    QSignalSpy levels(StreamContextSignal::instance(), &StreamContextSignal::signal_streamVolumedChanged);
    QSignalSpy microphone(camera, &CaptureAdapter::signal_volumeIndicationChanged);
    context->_updateVolumeLevels();
    QCOMPARE(levels.count(), 1);
    const auto map = levels.first().first().value<QMap<QObject *, StreamVolumeLevel>>();
    // The idle player does not play and is left out of the map, which is keyed by player object.
    QCOMPARE(map.size(), 1);
    // The raw levels are reduced to steps for the signals: 90 becomes 4 and the microphone's 30
    // becomes 2. getCaptureSoundLevel() below still gives the raw 30.
    QCOMPARE(map.value(playing.get()), StreamVolumeLevel(4));
    QCOMPARE(microphone.count(), 1);
    QCOMPARE(microphone.first().first().toInt(), 2);
    QCOMPARE(StreamContext::getCaptureSoundLevel(), 30);
}

void TestVmStreamService::thirtyThirdPlayerIsRefused()
{
    startService();
    std::vector<std::unique_ptr<PlayerAdapter>> players;
    for (int i = 0; i < VmStreamContext::MaxPlayers; ++i) {
        players.emplace_back(StreamContext::createPlayerAdapter());
        QVERIFY(players.back());
    }
    // With the table full the factory returns null, so callers have to check its result.
    QVERIFY(!StreamContext::createPlayerAdapter());
    QCOMPARE(VedraMediaSdk::Test::livePlayers(), 32);
    // Deleting a player frees its place in the table. Index 5 is then the one free place, and the
    // next player must get it.
    players[5].reset();
    std::unique_ptr<PlayerAdapter> again(StreamContext::createPlayerAdapter());
    QVERIFY(again);
    QCOMPARE(static_cast<VmPlayerAdapter *>(again.get())->index(), 5);
    // The service's end takes every player with it.
    vm()->_uninitialize();
    QCOMPARE(VedraMediaSdk::Test::livePlayers(), 0);
    // The service has deleted these players already. The pointers have to let go of them without
    // deleting, or each would be freed twice when the vector goes.
    for (auto &player : players) {
        (void)player.release();
    }
    (void)again.release();
}

void TestVmStreamService::playOnlyContextTicksWhileItHasPlayers()
{
    QVERIFY(VmStreamContext::initializeAsRtmpContext());
    auto *secondary = qobject_cast<VmStreamContext *>(StreamContext::secondary());
    QVERIFY(secondary);
    QVERIFY(secondary->isRtmpOnly());
    QVERIFY(!StreamContext::current());
    QVERIFY(!secondary->isQualityTimerRunning());

    // Created on the secondary context itself, because there is no current context here.
    std::unique_ptr<PlayerAdapter> first(secondary->_createPlayerAdapter());
    // The first player starts the timer.
    QVERIFY(secondary->isQualityTimerRunning());
    std::unique_ptr<PlayerAdapter> second(secondary->_createPlayerAdapter());
    // An address is enough for an entry in the quality texts; the stream does not have to play.
    first->setStreamUrl(Server + QStringLiteral("/x_1"), 3);
    secondary->_updateStreamQuality();
    QVERIFY(!secondary->downQosByStream().isEmpty());
    first.reset();
    // One player is left, so the timer goes on. Removing the last one stops it and clears the
    // texts, so that no old quality is shown for streams that are gone.
    QVERIFY(secondary->isQualityTimerRunning());
    second.reset();
    QVERIFY(!secondary->isQualityTimerRunning());
    QVERIFY(secondary->downQosByStream().isEmpty());

    VmStreamContext::uninitializeRtmpContext();
    QVERIFY(!StreamContext::secondary());
    // No other context is using the library, so ending the play-only one shuts it down.
    QVERIFY(!VedraMediaSdk::Test::isInitialised());
}

void TestVmStreamService::screenCaptureFromExternalProvider_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Odd in both directions, to catch rounding errors in the half-size colour planes: they must
    // be 321x181, where plain halving would give 320x180.
    QTest::newRow("641x361") << 641 << 361;
    QTest::newRow("1280x720") << 1280 << 720;
}

void TestVmStreamService::screenCaptureFromExternalProvider()
{
    QFETCH(int, width);
    QFETCH(int, height);
    VmStreamContext *context = startService();
    auto *screen = static_cast<VmScreenCaptureAdapter *>(StreamContext::createScreenCaptureAdapter());
    QCOMPARE(context->screenCaptureAdapter(), screen);
    PictureProvider provider(width, height);
    // The adapter is handed a plain pointer to a local object, which must stay alive as long as
    // frames are pumped; stop() below ends that.
    screen->setExternalScreenProvider(&provider);
    screen->setVideoEncodeParams(800, 15);
    screen->start();
    QVERIFY(screen->isFramePumpRunning());
    // Frames from an external source are fed in through this special camera name, with the screen
    // capture option set as well.
    QVERIFY(hasCall("setCamera:FakeCamera-RV32"));
    QVERIFY(hasCall("setScreenCaptureOption:1"));
    // The library is asked for exactly the provider's size, odd numbers included; the 15 is the
    // frame rate from setVideoEncodeParams.
    QVERIFY(hasCall(QStringLiteral("setCaptureResolution:%1,%2,15").arg(width).arg(height).toStdString()));

    VedraMediaSdk::Test::FrameCopy received;
    QTRY_VERIFY(VedraMediaSdk::Test::lastExternalFrame(received));
    // Rounds up, so the last odd column and row keep a colour sample: 641 gives 321.
    const int chromaStride = (width + 1) / 2;
    const int chromaRows = (height + 1) / 2;
    std::vector<uint8_t> y(size_t(width) * height), u(size_t(chromaStride) * chromaRows), v(u.size());
    // The expected planes are converted from the same pixels, so the received frame must agree
    // byte for byte, with no tolerance. Comparing whole vectors also requires rows without
    // padding.
    libyuv::ARGBToI420(provider.pixels().data(), width * 4, y.data(), width, u.data(), chromaStride, v.data(),
                       chromaStride, width, height);
    QCOMPARE(received.width, width);
    QCOMPARE(received.strideU, chromaStride);
    QVERIFY(received.y == y);
    QVERIFY(received.u == u);
    QVERIFY(received.v == v);

    screen->stop();
    QVERIFY(!screen->isFramePumpRunning());
    // Stopping frees the library's capture object, while the adapter itself stays with the
    // context.
    QCOMPARE(VedraMediaSdk::Test::liveCaptures(), 0);
}

void TestVmStreamService::cameraSettingsReachTheLibrary()
{
    VmStreamContext *context = startService();
    auto *camera = static_cast<VmCameraCaptureAdapter *>(context->_createCameraCaptureAdapter());
    // The service has one camera adapter; asking for it again returns the same object.
    QCOMPARE(StreamContext::createCameraCaptureAdapter(), camera);
    // Stored while stopped, applied by start.
    camera->setCameraEffect(QStringLiteral("{\"whiteFaceParam\":0}"));
    camera->setDeviceId(QStringLiteral("camera-0"), QStringLiteral("microphone-0"));
    camera->setVideoEncodeParams(400, 15);
    camera->setCaptureSize(QSize(320, 180));
    // Nothing may have reached the library so far: the settings have to be kept until there is a
    // capture to apply them to.
    QVERIFY(captureCalls().empty());
    camera->start();
    // The 320x180 set above arrives as a capture resolution of 640x360.
    QVERIFY(hasCall("setCaptureResolution:640,360,15"));
    QVERIFY(hasCall("enableWhitening:1"));
    // The effect text has no thinFaceParam, and the level is 1; the value 5 further down leads to
    // 1 as well.
    QVERIFY(hasCall("setThinFaceLevel:1"));

    captureCalls().clear();
    // The camera is running now, so the new effect goes to the library at once, without another
    // start.
    camera->setCameraEffect(QStringLiteral("{\"whiteFaceParam\":0.99,\"thinFaceParam\":5}"));
    QVERIFY(!hasCall("enableWhitening:1"));
    QVERIFY(hasCall("setThinFaceLevel:1"));

    // A new bitrate with the old frame rate changes only the bitrate.
    captureCalls().clear();
    camera->setVideoEncodeParams(600, 15);
    // The whole list is compared, so any additional call, such as one that sets the unchanged
    // frame rate, fails the test.
    QCOMPARE(captureCalls(), std::vector<std::string>{"setVideoBitrate:600"});

    // The microphone mute goes through the adapter that has a microphone.
    StreamContext::setMicrophoneMuted(true);
    QVERIFY(StreamContext::isMicrophoneMuted());
    // An address that no player has gives a delay of 0.
    QCOMPARE(StreamContext::getStreamDelay(QStringLiteral("rtmp://elsewhere/a_1")), 0);
}

void TestVmStreamService::deviceTestPicksTheCaptureSize_data()
{
    QTest::addColumn<int>("previewHeight");
    QTest::addColumn<QString>("encode");
    // The preview is 400 wide, so 230 gives 0.575, close to 16:9, and the wide size is chosen.
    // With 240 the ratio is 0.6 and the 4:3 size is chosen; the switch lies between the two.
    QTest::newRow("ratio 0.575") << 230 << "setEncodeResolution:640,360,0";
    QTest::newRow("ratio 0.6") << 240 << "setEncodeResolution:640,480,0";
}

void TestVmStreamService::deviceTestPicksTheCaptureSize()
{
    QFETCH(int, previewHeight);
    QFETCH(QString, encode);
    VmStreamContext *context = startService();
    QWidget preview;
    preview.resize(400, previewHeight);
    // The microphone id comes before the camera id. Both are plain strings, so the compiler would
    // not notice them swapped.
    StreamContext::testInputDevices(QStringLiteral("microphone-0"), QStringLiteral("camera-0"), &preview);
    QVERIFY(context->testCaptureAdapter());
    QVERIFY(!context->testCaptureAdapter()->isStopped());
    QVERIFY(hasCall(encode.toStdString()));
    // Two empty ids end the test capture.
    StreamContext::testInputDevices(QString(), QString(), nullptr);
    // The adapter is kept for the next device test; only its capture object in the library is
    // gone.
    QVERIFY(context->testCaptureAdapter()->isStopped());
    QCOMPARE(VedraMediaSdk::Test::liveCaptures(), 0);
}

void TestVmStreamService::captureEventsReachTheHub()
{
    VmStreamContext *context = startService();
    VmCameraCaptureAdapter *camera = publishCamera(context, StreamContext::makeStreamId(QStringLiteral("t1"), 1));
    StreamContextSignal *hub = StreamContextSignal::instance();
    // Emitted on the library's thread: recorded here, on this one.
    QObject receiver;
    int networkErrors = 0;
    QList<QVariantList> deviceErrors;
    connect(
        hub, &StreamContextSignal::signal_vmCaptureAdapterNetworkError, &receiver,
        [&networkErrors] { ++networkErrors; }, Qt::QueuedConnection);
    connect(
        hub, &StreamContextSignal::signal_deviceError, &receiver,
        [&deviceErrors](int code, const QString &text) {
            deviceErrors << QVariantList{code, text};
        },
        Qt::QueuedConnection);
    VedraMediaSdk::Test::raiseCaptureEvent(VedraMediaSdk::CaptureNetworkFailed);
    QTRY_COMPARE_WITH_TIMEOUT(networkErrors, 1, 5000);
    VedraMediaSdk::Test::raiseCaptureEvent(VedraMediaSdk::CaptureCameraOpenFailed);
    QTRY_COMPARE_WITH_TIMEOUT(deviceErrors.size(), 1, 5000);
    // The library's event arrives as the hub's own code with a readable text.
    QCOMPARE(deviceErrors.first(), (QVariantList{2, QStringLiteral("failed to open camera")}));
    QTRY_VERIFY(context->isDeviceRetestPending());
    // Events still on their way when the capture stops find no receiver
    // freed before the library object.
    VedraMediaSdk::Test::raiseCaptureEvent(VedraMediaSdk::CaptureNetworkResumed);
    camera->stop();
    QCOMPARE(VedraMediaSdk::Test::liveCaptures(), 0);
}

void TestVmStreamService::mixPublishesComposedFrames()
{
    ClientContext *client = ClientContext::instance();
    client->setCurrentUser(QStringLiteral("{\"type\":\"teacher\",\"id\":\"t1\",\"name\":\"T\",\"token\":\"tok\"}"));
    client->setCurrentClass(QStringLiteral("{\"id\":\"L9\",\"category\":\"1vsN\",\"status\":2}"));
    // The class controller exists only once a class is set, and it supplies the record id from
    // which the mix addresses are built.
    QVERIFY(client->classController());
    const QString record = client->classController()->makeRecordStreamId();
    VmStreamContext *context = startService();

    // The first number is the luma the checks below look for: 180 for the screen and 60 for the
    // camera, far enough apart to tell the two regions from each other.
    VedraMediaSdk::Test::setCapturePicture(VedraMediaSdk::MediaScreen, 180, 100, 160);
    VedraMediaSdk::Test::setCapturePicture(VedraMediaSdk::MediaCamera, 60, 150, 110);
    auto *screen = static_cast<VmScreenCaptureAdapter *>(StreamContext::createScreenCaptureAdapter());
    screen->setCaptureSize(QSize(640, 360));
    screen->setVideoEncodeParams(800, 15);
    // Screen and camera have to be running, because the mix takes its pictures from their frames.
    screen->start();
    auto *camera = static_cast<VmCameraCaptureAdapter *>(StreamContext::createCameraCaptureAdapter());
    camera->setCaptureSize(QSize(320, 240));
    camera->setVideoEncodeParams(300, 15);
    camera->start();

    MixStreamConfig config;
    config.mixStreamUrl = Server + QLatin1Char('/') + record + QStringLiteral("_7");
    config.frameRate = 15;
    config.bitrate = 1200;
    config.width = 1280;
    config.height = 720;
    MixStreamRegion main;
    // The region is tied to its source by the stream id: the record id with _4 shows the screen,
    // and with _1 the camera.
    main.streamId = record + QStringLiteral("_4");
    main.right = 960;
    main.bottom = 720;
    MixStreamRegion side;
    side.streamId = record + QStringLiteral("_1");
    side.left = 960;
    side.right = 1280;
    side.bottom = 240;
    config.regions = {main, side};
    // No image can be loaded for this background, so the log entry below is expected and the area
    // outside the regions turns white.
    config.background = QStringLiteral("3");
    LogCapture log;
    QVERIFY(StreamContext::mixStream(config));
    QVERIFY(context->mixCaptureAdapter());
    QVERIFY(context->mixStreamProvider());
    QVERIFY(log.contains(QStringLiteral("VmMixStreamProvider::init: failed to load background image")));

    const std::string mixUrl = config.mixStreamUrl.toStdString();
    // The three areas lie well inside the main region, the side region and the free space below
    // it. They keep at least 20 pixels from the borders, where scaling could mix neighbouring
    // colours into the mean.
    const QRect mainArea(100, 100, 700, 500);
    const QRect sideArea(1000, 20, 240, 200);
    const QRect white(1000, 300, 240, 380);
    VedraMediaSdk::Test::FrameCopy frame;
    // False until a frame of the full mix size has been published, so it can be polled from the
    // start. The tolerance of 3 allows for rounding in the colour conversions. The last frame
    // stays in the outer variable, where the check for white reads it.
    auto follows = [&](int screenY, int cameraY) {
        if (!VedraMediaSdk::Test::publishedFrame(mixUrl, frame) || frame.width != 1280 || frame.height != 720) {
            return false;
        }
        return qAbs(meanLuma(frame, mainArea) - screenY) <= 3 && qAbs(meanLuma(frame, sideArea) - cameraY) <= 3;
    };
    QTRY_VERIFY_WITH_TIMEOUT(follows(180, 60), 10000);
    // White has luma 235 in limited-range YUV, so the bound is set just under that and not near
    // 255.
    QVERIFY(meanLuma(frame, white) >= 230);

    // New source pictures show in the next composed frames.
    VedraMediaSdk::Test::setCapturePicture(VedraMediaSdk::MediaScreen, 90, 128, 128);
    // Now the camera is the brighter of the two, the reverse of before, so neither an old frame
    // nor swapped regions can pass.
    VedraMediaSdk::Test::setCapturePicture(VedraMediaSdk::MediaCamera, 200, 128, 128);
    QTRY_VERIFY_WITH_TIMEOUT(follows(90, 200), 10000);

    // No regions: both go, the address is no longer published.
    MixStreamConfig stop;
    // The address is still needed to name the mix to stop; the region list is left empty.
    stop.mixStreamUrl = config.mixStreamUrl;
    QVERIFY(StreamContext::mixStream(stop));
    QVERIFY(!context->mixCaptureAdapter());
    QVERIFY(!context->mixStreamProvider());
    // The screen and camera captures were not stopped, so their frame receivers must be switched
    // off for the frames no longer to be collected for the mix.
    QVERIFY(!context->cameraFrameReceiver()->isOutputEnabled());
    QVERIFY(!context->screenFrameReceiver()->isOutputEnabled());
    QVERIFY(!VedraMediaSdk::Test::isPublished(mixUrl));

    // Turns each reported av_event into one text of the form subopt:code:sdk_type, so that a
    // single search checks the three values together. Requests of other kinds are passed over, and
    // the joined list is printed if a check fails.
    QStringList suboptions;
    for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
        if (queryValue(request, QStringLiteral("opt")) == QLatin1String("av_event")) {
            suboptions << queryValue(request, QStringLiteral("subopt")) + QLatin1Char(':') +
                              queryValue(request, QStringLiteral("code")) + QLatin1Char(':') +
                              queryValue(request, QStringLiteral("sdk_type"));
        }
    }
    QVERIFY2(suboptions.contains(QStringLiteral("start_mix_stream:1030:vm")), qPrintable(suboptions.join(',')));
    QVERIFY2(suboptions.contains(QStringLiteral("stop_mix_stream:1031:vm")), qPrintable(suboptions.join(',')));
}

// The device test creates a QWidget, which needs the QApplication that this macro sets up when Qt
// Widgets is in use.
QTEST_MAIN(TestVmStreamService)
#include "tst_vmstreamservice.moc"
