// A blocking class-status request through the business service's request
// frame, against a bare network manager post of the same form waited in an
// event loop, both answered by the same local server. And the CPU that an
// unanswered two-second blocking wait costs: it sleeps in the event loop.
#include "benchtools.h"
#include "clientcontextscope.h"
#include "httpfake.h"

#include "model/clientcontext.h"
#include "business/businessservice.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>
#include <ctime>
#include <memory>

namespace {

// The client context with its business line on a local server that answers
// every request with a short success.
struct Server
{
    HttpFake fake;
    std::unique_ptr<ClientContextScope> context;

    bool start()
    {
        if (!fake.start()) {
            return false;
        }
        fake.setDefaultReply(HttpFakeReply::json("{\"status\":\"ok\",\"data\":{\"status\":1}}"));
        fake.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/user/login"), HttpFakeReply::never());
        context = std::make_unique<ClientContextScope>(
            QStringLiteral("{\"businessServerUrl\":\"%1\"}").arg(fake.baseUrl()).toUtf8());
        if (!context->isReady()) {
            return false;
        }
        ClientContext::instance()->setVersion(QStringLiteral("1.6.4.0"));
        return true;
    }

    ~Server()
    {
        fake.stop();
        context.reset();
    }
};

void addField(QHttpMultiPart *multipart, const char *name, const QByteArray &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray(QByteArray("form-data; name=\"") + name + QByteArray("\"")));
    part.setBody(value);
    multipart->append(part);
}

void frame(benchmark::State &state)
{
    Server server;
    if (!server.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    BusinessService *service = ClientContext::instance()->businessService();
    for (auto _ : state) {
        const ClassStatusResult result =
            service->getClassStatus(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("tk"));
        if (result.status != 1) {
            state.SkipWithError("request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void barePost(benchmark::State &state)
{
    Server server;
    if (!server.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    QNetworkAccessManager manager;
    const QUrl url(server.fake.baseUrl() + QStringLiteral("/tovanli/class/info"));
    for (auto _ : state) {
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer tk");
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        addField(multipart, "app_id", "a1");
        addField(multipart, "room_id", "r1");
        addField(multipart, "version", "1.6.4.0");
        addField(multipart, "trace_id", "win_1.6.4.0_1234567890123456");
        QNetworkReply *reply = manager.post(request, multipart);
        multipart->setParent(reply);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        benchmark::DoNotOptimize(body);
        if (reply->error() != QNetworkReply::NoError) {
            state.SkipWithError("request failed");
            return;
        }
        delete reply;
    }
    state.SetItemsProcessed(state.iterations());
}

// One unanswered login with a two-second limit; reports the CPU share of one
// core that the whole process used during the wait.
void unansweredWait(benchmark::State &state)
{
    Server server;
    if (!server.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    BusinessService *service = ClientContext::instance()->businessService();
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = benchtools::processCpuSeconds();
        const ResultStatus result = service->login(LoginParams(), 2);
        cpu += benchtools::processCpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        if (result.status != 4) {
            state.SkipWithError("the wait did not time out");
            return;
        }
    }
    state.counters["cpu_percent_of_one_core"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
}

} // namespace

BENCHMARK(frame)->Name("Business/blockingStatus")->Unit(benchmark::kMicrosecond);
BENCHMARK(barePost)->Name("Business/blockingStatus/floor")->Unit(benchmark::kMicrosecond);
BENCHMARK(unansweredWait)
    ->Name("Business/unansweredWait2s")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
