// Web courseware: a loaded slide-player page polled as the page bar polls it
// (index and step) with 500 next-step navigations through the adapter,
// beside the same scripts evaluated bare on the same page; and the unpacking
// step of a cache task on a 50 MB package beside raw QuaZIP extraction of the
// same archive.
#include "clientcontextscope.h"
#include "httpfake.h"

#include "model/clientcontext.h"
#include "documents/web/webpptadapter.h"
#include "documents/web/webpptcachetask.h"
#include "documents/web/webslidejsapi.h"

#include <JlCompress.h>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {

constexpr int Steps = 500;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// A student's client with the player page loaded in a courseware adapter;
// made once for the program.
class LoadedCourseware
{
public:
    // Never destroyed: its widgets must not outlive the application object,
    // which main destroys before the statics (the program crashed at exit
    // and lost the ratio table).
    static LoadedCourseware &instance()
    {
        static LoadedCourseware *page = new LoadedCourseware;
        return *page;
    }

    bool ready = false;
    QWidget board;
    std::unique_ptr<WebPPTAdapter> adapter;
    QWebFrame *frame() const { return qobject_cast<QWebView *>(adapter->view())->page()->mainFrame(); }

private:
    LoadedCourseware()
    {
        qInstallMessageHandler(quiet);
        if (!m_server.start()) {
            return;
        }
        QFile page(QStringLiteral(COURSEWARE_PAGE));
        if (!page.open(QIODevice::ReadOnly)) {
            return;
        }
        m_server.setReply(QStringLiteral("GET"), QStringLiteral("/course/unit/doc.html"),
                          HttpFakeReply{200, page.readAll(), "text/html; charset=utf-8", {}, 0, false});
        const HttpFakeReply config =
            HttpFakeReply::json(QByteArray(R"({"status":1,"data":{"streamService":"agora","businessServerUrl":")") +
                                m_server.baseUrl().toUtf8() + "\"}}");
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"), config);
        const QJsonObject ini{{QStringLiteral("businessServerUrl"), m_server.baseUrl()},
                              {QStringLiteral("appId"), QStringLiteral("7")}};
        m_context = std::make_unique<ClientContextScope>(QJsonDocument(ini).toJson());
        if (!m_context->isReady()) {
            return;
        }
        ClientContext::instance()->setCurrentUser(
            QStringLiteral(R"({"id":"s1","type":"student","name":"S","token":"t"})"));
        board.resize(1000, 600);
        board.show();
        adapter = std::make_unique<WebPPTAdapter>(QStringLiteral("d1"), &board, 5);
        QSignalSpy loaded(adapter.get(), &SlideAdapter::signal_subTypeUpdate);
        adapter->openPresentation(m_server.baseUrl() + QStringLiteral("/course/unit/doc.html?kind=player"));
        ready = loaded.wait(20000) && adapter->hasSlideApi();
        // The page's script engine compiles a hot script anew as it warms
        // up: the first rounds of either side cost ten times the later ones.
        // Both sides are measured warm.
        for (int round = 0; ready && round < 5; ++round) {
            frame()->evaluateJavaScript(
                QStringLiteral("window.record = []; window.playbackController.gotoFirstSlide();"));
            for (int i = 0; i < 500; ++i) {
                adapter->currentSlideIndex();
                adapter->currentSlideStep();
                adapter->gotoNext();
            }
        }
    }

    HttpFake m_server;
    std::unique_ptr<ClientContextScope> m_context;
};

void resetPage(QWebFrame *frame)
{
    frame->evaluateJavaScript(QStringLiteral("window.record = []; window.playbackController.gotoFirstSlide();"));
}

void throughAdapter(benchmark::State &state)
{
    LoadedCourseware &page = LoadedCourseware::instance();
    if (!page.ready) {
        state.SkipWithError("courseware not ready");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        resetPage(page.frame());
        state.ResumeTiming();
        for (int i = 0; i < Steps; ++i) {
            benchmark::DoNotOptimize(page.adapter->currentSlideIndex());
            benchmark::DoNotOptimize(page.adapter->currentSlideStep());
            page.adapter->gotoNext();
        }
    }
}

void bareEvaluate(benchmark::State &state)
{
    LoadedCourseware &page = LoadedCourseware::instance();
    if (!page.ready) {
        state.SkipWithError("courseware not ready");
        return;
    }
    // The scripts the adapter runs for a poll and a next step: the poll's
    // index and step, the step itself, and the page state read after it.
    WebPPTJsApi api;
    const QString index = api.currentSlideIndexScript();
    const QString step = api.currentSlideStepScript();
    const QString next = api.gotoNextScript();
    QWebFrame *frame = page.frame();
    for (auto _ : state) {
        state.PauseTiming();
        resetPage(frame);
        state.ResumeTiming();
        for (int i = 0; i < Steps; ++i) {
            benchmark::DoNotOptimize(frame->evaluateJavaScript(index));
            benchmark::DoNotOptimize(frame->evaluateJavaScript(step));
            frame->evaluateJavaScript(next);
            benchmark::DoNotOptimize(frame->evaluateJavaScript(index));
            benchmark::DoNotOptimize(frame->evaluateJavaScript(step));
        }
    }
}

// A 50 MB package of 50 files of random bytes (stored, so that unpacking
// is bound by the disk and the checks, as a package of media is).
class Package
{
public:
    static Package &instance()
    {
        static Package package;
        return package;
    }
    QTemporaryDir dir;
    QString path;

private:
    Package()
    {
        path = dir.filePath(QStringLiteral("package.zip"));
        QuaZip zip(path);
        zip.open(QuaZip::mdCreate);
        QByteArray data(1024 * 1024, Qt::Uninitialized);
        for (int f = 0; f < 50; ++f) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
            QuaZipFile file(&zip);
            file.open(QIODevice::WriteOnly,
                      QuaZipNewInfo(f == 0 ? QStringLiteral("doc.html") : QStringLiteral("media/%1.bin").arg(f)),
                      nullptr, 0, 0, 0);
            file.write(data);
            file.close();
        }
        zip.close();
    }
};

void unpackThroughTask(benchmark::State &state)
{
    Package &package = Package::instance();
    QTemporaryDir cache;
    const QString root = cache.filePath(QStringLiteral("key"));
    const QString archive = root + QStringLiteral("/all.zip");
    WebPPTCacheTaskBackend backend(30000);
    for (auto _ : state) {
        state.PauseTiming();
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        QFile::copy(package.path, archive);
        QSignalSpy done(&backend, &WebPPTCacheTaskBackend::signal_ui_unzipPackageDone);
        state.ResumeTiming();
        backend.slot_io_unzipPackage(archive, root);
        state.PauseTiming();
        if (done.count() != 1 || done.at(0).at(0).value<eWebPPTCacheError>() != eWebPPTCacheError_None) {
            state.SkipWithError("the package did not unpack");
        }
        state.ResumeTiming();
    }
}

void unpackRaw(benchmark::State &state)
{
    Package &package = Package::instance();
    QTemporaryDir cache;
    const QString root = cache.filePath(QStringLiteral("key"));
    const QString archive = root + QStringLiteral("/all.zip");
    for (auto _ : state) {
        state.PauseTiming();
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        QFile::copy(package.path, archive);
        state.ResumeTiming();
        benchmark::DoNotOptimize(JlCompress::extractDir(archive, root));
    }
}

} // namespace

// Enough rounds of each side that a busy disk or a late timer is one round
// among many rather than the figure.
BENCHMARK(throughAdapter)->Name("WebPPT/poll+next")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(bareEvaluate)->Name("WebPPT/poll+next/floor")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(unpackThroughTask)->Name("WebPPT/unpack50MB")->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(unpackRaw)->Name("WebPPT/unpack50MB/floor")->Unit(benchmark::kMillisecond)->MinTime(3.0);
