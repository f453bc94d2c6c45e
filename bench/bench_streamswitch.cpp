// The soak of the stream services: rounds of switching the class's service
// agora -> zego -> rtc -> vm through the stream context manager, each service
// making a camera capture, a screen capture and three players, against the
// floor of the same round with the SDK stand-ins started and stopped bare and
// the harness's same waits (three settles per service).
// After every round the resident memory and the live QObjects are compared
// with their values after the first round (the warm-up): a leak shows as a
// growth that keeps rising with the rounds.
#include "clientcontextscope.h"

#include "model/clientcontext.h"
#include "platform/agora/agorartc.h"
#include "platform/vedramedia/vedramediasdk.h"
#include "platform/zego/zegoavkit.h"
#include "stream/captureadapter.h"
#include "stream/playeradapter.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextmanager.h"
#include "stream/streamsession.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWidget>

#include <atomic>
#include <memory>
#include <unistd.h>
#include <vector>

extern quintptr Q_CORE_EXPORT qtHookData[];

namespace {

// Qt's hooks for tools: called by every QObject's constructor and destructor.
constexpr int AddQObjectHook = 3;
constexpr int RemoveQObjectHook = 4;
std::atomic<long> s_liveObjects{0};

void addObject(QObject *)
{
    ++s_liveObjects;
}

void removeObject(QObject *)
{
    --s_liveObjects;
}

long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Lets queued SDK events and deferred deletions run.
void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QString zegoKey()
{
    return QString::fromLatin1(QByteArray(32, '\x42').toBase64());
}

struct Client
{
    std::unique_ptr<ClientContextScope> context;

    bool start()
    {
        context = std::make_unique<ClientContextScope>();
        if (!context->isReady()) {
            return false;
        }
        ClientContext *client = ClientContext::instance();
        client->setCurrentUser(QStringLiteral(R"({"id":"u1","type":"teacher","name":"T","token":"t"})"));
        client->setCurrentClass(QStringLiteral(R"({"id":"c1","title":"T","category":"1vsN"})"));
        client->setConfigParam(QStringLiteral("streamSdkAppId"), QStringLiteral("1234"));
        client->setConfigParam(QStringLiteral("streamSdkSignKey"), zegoKey());
        StreamContextManager::instance()->initializeStreamContext();
        return client->currentClass() != nullptr;
    }

    ~Client()
    {
        StreamContextManager::instance()->uninitializeStreamContext();
        settle();
        context.reset();
    }
};

// One service of the round: started by the manager, with its camera, screen
// and three players made, started and ended again.
bool useService(const QString &name, QWidget *canvas)
{
    ClientContext::instance()->setConfigParam(QStringLiteral("streamService"), name);
    StreamContextManager::instance()->updateStreamContext(false);
    settle();
    if (!isStreamContextReady()) {
        return false;
    }
    const QString room = QStringLiteral("soak");
    if (StreamSession *session = StreamSession::current()) {
        session->enterStreamRoom(room);
    }
    CaptureAdapter *camera = StreamContext::createCameraCaptureAdapter();
    CaptureAdapter *screen = StreamContext::createScreenCaptureAdapter();
    for (CaptureAdapter *capture : {camera, screen}) {
        if (capture) {
            capture->setVideoEncodeParams(600, 15);
            capture->setCaptureSize(QSize(640, 360));
            capture->setPublishStream(StreamContext::makeStreamId(QStringLiteral("u1"), capture == camera ? 3 : 6));
            capture->enableSendStream(true);
            capture->start();
        }
    }
    if (auto *screenCapture = dynamic_cast<IScreenCapture *>(screen)) {
        screenCapture->updateCaptureScreen(QPoint(0, 0), QSize(320, 180));
    }
    std::vector<std::unique_ptr<PlayerAdapter>> players;
    for (int i = 0; i < 3; ++i) {
        players.emplace_back(StreamContext::createPlayerAdapter());
        if (PlayerAdapter *player = players.back().get()) {
            player->setVideoFrame(canvas);
            player->setStreamUrl(StreamContext::makeStreamId(QStringLiteral("p%1").arg(i), 3), 3);
            player->playStream();
        }
    }
    settle();
    players.clear();
    for (CaptureAdapter *capture : {camera, screen}) {
        if (capture) {
            capture->stop();
        }
    }
    if (StreamSession *session = StreamSession::current()) {
        session->leaveStreamRoom(room);
    }
    settle();
    return true;
}

const QStringList services{QStringLiteral("agora"), QStringLiteral("zego"), QStringLiteral("rtc"),
                           QStringLiteral("vm")};

void round(benchmark::State &state)
{
    Client client;
    if (!client.start()) {
        state.SkipWithError("client context not ready");
        return;
    }
    QWidget canvas;
    canvas.resize(160, 90);
    qtHookData[AddQObjectHook] = reinterpret_cast<quintptr>(&addObject);
    qtHookData[RemoveQObjectHook] = reinterpret_cast<quintptr>(&removeObject);

    long baseRss = 0;
    long baseObjects = 0;
    long maxRssGrowth = 0;
    long maxObjectGrowth = 0;
    long lastRssGrowth = 0;
    long lastObjectGrowth = 0;
    int rounds = 0;
    for (auto _ : state) {
        for (const QString &name : services) {
            if (!useService(name, &canvas)) {
                state.SkipWithError(qPrintable(QStringLiteral("service did not start: ") + name));
                break;
            }
        }
        ++rounds;
        state.PauseTiming();
        settle();
        if (rounds == 1) {
            baseRss = residentKb();
            baseObjects = s_liveObjects;
        } else {
            lastRssGrowth = residentKb() - baseRss;
            lastObjectGrowth = s_liveObjects - baseObjects;
            maxRssGrowth = qMax(maxRssGrowth, lastRssGrowth);
            maxObjectGrowth = qMax(maxObjectGrowth, lastObjectGrowth);
        }
        state.ResumeTiming();
    }
    qtHookData[AddQObjectHook] = 0;
    qtHookData[RemoveQObjectHook] = 0;
    state.counters["rss_growth_kb"] = double(maxRssGrowth);
    state.counters["live_qobject_growth"] = double(maxObjectGrowth);
    state.counters["rss_growth_last_kb"] = double(lastRssGrowth);
    state.counters["live_qobject_growth_last"] = double(lastObjectGrowth);
}

// The same round with only the SDK stand-ins started and stopped, and the
// same three settles per service that the round's harness waits.
void roundFloor(benchmark::State &state)
{
    const QByteArray key(32, '\x42');
    const auto serviceWaits = [] {
        for (int i = 0; i < 3; ++i) {
            settle();
        }
    };
    for (auto _ : state) {
        agora::rtc::IRtcEngine *engine = createAgoraRtcEngine();
        agora::rtc::RtcEngineContext context;
        context.appId = "1234";
        engine->initialize(context);
        engine->release();
        serviceWaits();

        ZEGO::AV::InitSDK(1234, reinterpret_cast<const unsigned char *>(key.constData()), key.size());
        ZEGO::AV::UninitSDK();
        serviceWaits();

        for (int i = 0; i < 2; ++i) {
            VedraMediaSdk::InitMediaSdk();
            VedraMediaSdk::UnInitMediaSdk();
            serviceWaits();
        }
    }
}

} // namespace

BENCHMARK(round)->Name("StreamSwitch/round")->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(roundFloor)->Name("StreamSwitch/round/floor")->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
