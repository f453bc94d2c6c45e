// Lumora from its start to the end of the start page's load, beside the floor:
// a bare QtWebKit window of the same size loading the same page from the same
// server. Both run as programs on the display the benchmark runs on (run it
// under xvfb-run). Both are timed the same way, from outside: the page asks
// the server for "/loaded" from its load handler, so the figure ends when
// the page has loaded in the program's web view, whatever the program logs.
// The resident memory of each after the load is reported as the counter
// "rss_mb". Lumora is copied into a temporary application folder with an
// app.ini that points every server at the local page server. Both draw in
// software (the client turns OpenGL off for itself; the floor is started
// so). Both programs share one cache folder, warmed by one untimed load
// before the runs, as a user's is after the first start: caches of the
// libraries below (the media framework's plugin registry among them) would
// otherwise be rebuilt at every timed start of one program and never of the
// other.
#include "httpfake.h"
#include "tempappdir.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const char kPage[] = "<html><head><title>start</title></head>"
                     "<body onload=\"new Image().src='/loaded'\"><h1>Lumora demo</h1>"
                     "<p>One waiting lesson</p><button>Enter the class</button></body></html>";
const QString kLoadedPath = QStringLiteral("/loaded");

HttpFake &pageServer()
{
    static HttpFake *server = [] {
        auto *fake = new HttpFake();
        fake->start();
        fake->setReply(QStringLiteral("GET"), QStringLiteral("/start"),
                       HttpFakeReply{200, kPage, "text/html", {}, 0, false});
        fake->setReply(QStringLiteral("GET"), kLoadedPath, HttpFakeReply{204, {}, "text/plain", {}, 0, false});
        return fake;
    }();
    return *server;
}

// The cache folder both programs use, warmed once.
QString sharedCacheDir()
{
    static const QString dir = [] {
        static QTemporaryDir cache;
        QProcess warmUp;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
        warmUp.setProcessEnvironment(env);
        warmUp.start(QStringLiteral(BARE_WEBVIEW_PROGRAM), {pageServer().baseUrl() + QStringLiteral("/start")});
        warmUp.waitForFinished(60000);
        return cache.path();
    }();
    return dir;
}

// Waits until the page's load handler has asked for kLoadedPath since the
// fake held `from` requests, the process ended or a minute passed.
bool waitForLoadedPage(const QProcess &process, int from)
{
    QElapsedTimer timer;
    timer.start();
    int seen = from;
    while (timer.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
        pageServer().waitForRequests(seen + 1, 100);
        const QList<HttpFakeRequest> requests = pageServer().requests();
        for (; seen < requests.size(); ++seen) {
            if (requests.at(seen).path == kLoadedPath) {
                return true;
            }
        }
    }
    return false;
}

long residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

void lumora(benchmark::State &state)
{
    const QString base = pageServer().baseUrl();
    for (auto _ : state) {
        state.PauseTiming();
        TempAppDir app;
        QTemporaryDir data;
        const QString program = app.copyProgram(QStringLiteral(LUMORA_PROGRAM), QStringLiteral("Lumora"));
        app.writeFile(
            QStringLiteral("app.ini"),
            QStringLiteral(
                "{\"startMode\":\"isolated\",\"appId\":\"1\",\"evniornment\":\"develop\",\"businessServerUrl\":\"%1\","
                "\"startPageUrl\":\"%1/start\",\"reportServerUrl\":\"%1/report\","
                "\"closepingtest\":\"1\"}")
                .arg(base)
                .toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), data.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), sharedCacheDir());
        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        state.ResumeTiming();

        const int from = pageServer().requestCount();
        process.start(program, QStringList());
        const bool loaded = waitForLoadedPage(process, from);

        state.PauseTiming();
        if (!loaded) {
            state.SkipWithError("Lumora did not finish loading its start page");
        } else {
            state.counters["rss_mb"] = double(residentKb(process.processId())) / 1024.0;
        }
        process.kill();
        process.waitForFinished(5000);
        if (!loaded) {
            break;
        }
        state.ResumeTiming();
    }
}

void bareWebView(benchmark::State &state)
{
    const QString url = pageServer().baseUrl() + QStringLiteral("/start");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), sharedCacheDir());
    // Drawn in software as the client draws itself (it sets this for itself).
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    for (auto _ : state) {
        // Timed, like the client, to the moment the page has loaded: the
        // program's own end is not part of either start.
        QProcess process;
        process.setProcessEnvironment(env);
        const int from = pageServer().requestCount();
        process.start(QStringLiteral(BARE_WEBVIEW_PROGRAM), {url});
        const bool beaconed = waitForLoadedPage(process, from);
        state.PauseTiming();
        // The floor prints its resident memory when Qt reports the load.
        QByteArray out;
        QElapsedTimer printed;
        printed.start();
        while (beaconed && !out.contains('\n') && printed.elapsed() < 10000 &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        out += process.readAllStandardOutput();
        const QList<QByteArray> words = out.simplified().split(' ');
        const bool loaded = beaconed && words.value(0) == "loaded" && words.value(1) == "1";
        process.kill();
        process.waitForFinished(5000);
        if (!loaded) {
            state.SkipWithError("the bare web view did not load the page");
            break;
        }
        state.counters["rss_mb"] = words.value(3).toDouble() / 1024.0;
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(lumora)->Name("Startup/startpage")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(bareWebView)->Name("Startup/startpage/floor")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
