// The big-file downloader against a raw network-manager-to-file loop, both
// fetching the same generated body from a local server. Besides the time, each
// run reports the process's peak resident memory during the transfer, which
// must stay flat whatever the file size.
#include "httpfake.h"

#include "business/bigfiledownloader.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr qint64 MB = 1024 * 1024;

// Kilobytes of a "Vm..." line of /proc/self/status.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

// Resets the peak resident size to the current one (Linux: "5" to clear_refs).
void resetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
    }
}

struct Server
{
    Server(qint64 size)
    {
        fake.start();
        fake.setDefaultReply(HttpFakeReply::streamed(size));
    }
    HttpFake fake;
};

template<typename Fetch> void measure(benchmark::State &state, qint64 sizeMb, Fetch fetch)
{
    // The downloader's debug lines are not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const qint64 size = sizeMb * MB;
    Server server(size);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("media.mp4"));
    const QString url = server.fake.baseUrl() + QStringLiteral("/media.mp4");
    qint64 peakGrowthKb = 0;
    for (auto _ : state) {
        const qint64 before = statusKb("VmRSS");
        resetPeakRss();
        if (!fetch(url, target) || QFileInfo(target).size() != size) {
            state.SkipWithError("download failed");
            return;
        }
        peakGrowthKb = qMax(peakGrowthKb, statusKb("VmHWM") - before);
        QFile::remove(target);
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peakRssGrowthMB"] = static_cast<double>(peakGrowthKb) / 1024.0;
    state.counters["peakRssMB"] = static_cast<double>(statusKb("VmHWM")) / 1024.0;
}

bool viaDownloader(const QString &url, const QString &target)
{
    BigFileDownloader downloader(url, target);
    QEventLoop loop;
    bool ok = false;
    QObject::connect(
        &downloader, &BigFileDownloader::signal_downloaded, &loop,
        [&](const QString &) {
            ok = true;
            loop.quit();
        },
        Qt::QueuedConnection);
    QObject::connect(&downloader, &BigFileDownloader::signal_downloadError, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    downloader.start();
    loop.exec();
    return ok;
}

// The floor: the same GET streamed into a file on this thread, no worker,
// with the same cap on what the reply buffers (without one, a server faster
// than the reader fills memory and the loop slows down).
bool rawLoop(const QString &url, const QString &target)
{
    QNetworkAccessManager manager;
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    reply->setReadBufferSize(1024 * 1024);
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { file.write(reply->readAll()); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    file.write(reply->readAll());
    file.close();
    const bool ok = reply->error() == QNetworkReply::NoError;
    delete reply;
    return ok;
}

void downloader(benchmark::State &state, qint64 sizeMb)
{
    measure(state, sizeMb, viaDownloader);
}

void floor(benchmark::State &state, qint64 sizeMb)
{
    measure(state, sizeMb, rawLoop);
}

} // namespace

BENCHMARK_CAPTURE(downloader, 50MB, 50)->Name("BigFileDownload/50MB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(floor, 50MB, 50)->Name("BigFileDownload/50MB/floor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(downloader, 200MB, 200)->Name("BigFileDownload/200MB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(floor, 200MB, 200)->Name("BigFileDownload/200MB/floor")->Unit(benchmark::kMillisecond)->UseRealTime();
