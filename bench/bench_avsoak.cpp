// The soak of audio and video documents on the real player (Qt Multimedia
// over GStreamer): rounds of opening an audio and a video document, playing
// each until its position moves, and closing it, with media made at the start
// and served over HTTP. After every round the resident memory and the count of
// live core players are compared with their values after the first round (the
// warm-up): a leak shows as a growth that keeps rising with the rounds. Beside
// the resident memory the heap in use (the allocator's live bytes) tells live
// objects from freed memory the allocator keeps for later. The floor is the
// same round on a bare QMediaPlayer with the same files.
#include "benchtools.h"
#include "mediafixtures.h"
#include "reportserverfixture.h"

#include "documents/media/avdocitem.h"
#include "documents/media/avplayerbaseview.h"
#include "stream/mediaplayer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QPixmapCache>
#include <QVideoWidget>

#include <cstdio>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace {

long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

long heapInUseKb()
{
    const struct mallinfo2 heap = mallinfo2();
    return long((heap.uordblks + heap.hblkhd) / 1024);
}

template<typename Condition> bool waitFor(Condition condition, int timeoutMs = 20000)
{
    return benchtools::waitFor(condition, timeoutMs);
}

// Lets deferred deletions and the pipelines' last messages run, then empties
// Qt's pixmap cache: every style sheet image of a new window is rendered
// from a new icon, under a new key, and the cache keeps each one until it
// holds its limit (10 MiB): some 30 to 50 KiB a window, which the heap in use
// would otherwise count as the documents' growth.
void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 50) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QPixmapCache::clear();
}

struct Media
{
    std::unique_ptr<ReportServerFixture> reports;
    MediaFixtures files;

    // The fakes record every request they answer; the soak measures the
    // client, so their records go after each round.
    void forgetRequests()
    {
        reports->mainLine().clearRequests();
        reports->backupLine().clearRequests();
        files.server.clearRequests();
    }

    bool start()
    {
        // The documents play through the audio output the client itself
        // gets (GStreamer's automatic choice): on a machine without a sound
        // server or device that is a stand-in output that still keeps time
        // with the clock. An output that does not keep time (a bare
        // fakesink) runs a media to its end at the first report, while the
        // documents' player still re-applies its seek to the start, and
        // Qt Multimedia then loses the end: every audio opening stood
        // "playing" at 0 s until the player's stall watch gave up, and the
        // soak timed those waits instead of the documents. A sink named in
        // the environment is used as it is.
        reports = std::make_unique<ReportServerFixture>(QJsonObject{{"mediaPlayer", "Qt"}});
        return reports->isReady() && files.make();
    }
};

enum class Played { Yes, Stuck, Failed };

// Opens, plays until the position passes one second (or the end), and closes
// the item. A player that reports playing but neither moves nor ends within
// the wait counts as stuck; the item is closed all the same.
template<typename Item> Played playOnce(const QString &id, const QString &url)
{
    Item item(id, nullptr, url);
    if (!item.open() || !waitFor([&] { return item.playerView() && item.playerView()->isLoaded(); })) {
        return Played::Failed;
    }
    AVPlayerBaseView *view = item.playerView();
    // Played: the player reported playing and then a second went by or the
    // media ran to its end.
    bool sawPlaying = false;
    QObject::connect(view, &AVPlayerBaseView::signal_controlUpdated, view,
                     [&](int playState, int) { sawPlaying = sawPlaying || playState == 1; });
    view->play(true, 0);
    const bool moved = waitFor([&] { return sawPlaying && (view->positionSeconds() >= 1 || !view->isPlaying()); });
    if (!moved) {
        std::fprintf(stderr, "%s: stuck at %d s while playing\n", qPrintable(url), view->positionSeconds());
    }
    item.closeView();
    return moved ? Played::Yes : Played::Stuck;
}

void round(benchmark::State &state)
{
    Media media;
    if (!media.start()) {
        state.SkipWithError("media or report server not ready (gst-launch-1.0 missing?)");
        return;
    }
    const int startPlayers = MediaPlayer::liveCount();
    long baseRss = 0;
    long maxRssGrowth = 0;
    long lastRssGrowth = 0;
    long baseHeap = 0;
    long lastHeapGrowth = 0;
    int maxPlayersLeft = 0;
    int stuck = 0;
    int rounds = 0;
    for (auto _ : state) {
        ++rounds;
        const Played audio =
            playOnce<AudioDocItem>(QStringLiteral("a%1").arg(rounds), media.files.url(QStringLiteral("a.mp3")));
        const Played video =
            playOnce<VideoDocItem>(QStringLiteral("v%1").arg(rounds), media.files.url(QStringLiteral("v.mp4")));
        if (audio == Played::Failed || video == Played::Failed) {
            state.SkipWithError("a document did not load");
            break;
        }
        stuck += int(audio == Played::Stuck) + int(video == Played::Stuck);
        state.PauseTiming();
        media.forgetRequests();
        settle();
        const int playersLeft = MediaPlayer::liveCount() - startPlayers;
        maxPlayersLeft = qMax(maxPlayersLeft, playersLeft);
        if (rounds == 1) {
            baseRss = residentKb();
            baseHeap = heapInUseKb();
        } else {
            lastRssGrowth = residentKb() - baseRss;
            maxRssGrowth = qMax(maxRssGrowth, lastRssGrowth);
            lastHeapGrowth = heapInUseKb() - baseHeap;
        }
        std::fprintf(stderr, "round %2d: resident %ld KiB (%+ld), heap in use %ld KiB (%+ld), live core players %d\n",
                     rounds, residentKb(), rounds == 1 ? 0L : lastRssGrowth, heapInUseKb(),
                     rounds == 1 ? 0L : lastHeapGrowth, MediaPlayer::liveCount());
        state.ResumeTiming();
    }
    state.counters["rss_growth_kb"] = double(maxRssGrowth);
    state.counters["rss_growth_last_kb"] = double(lastRssGrowth);
    state.counters["heap_growth_last_kb"] = double(lastHeapGrowth);
    state.counters["live_players_left"] = double(maxPlayersLeft);
    state.counters["stuck_openings"] = double(stuck);
}

bool playBare(const QString &url)
{
    // Shown on a video widget as the player view shows it: without an output
    // a video runs unsynchronised to its end at once.
    QVideoWidget output;
    output.resize(640, 360);
    output.show();
    QMediaPlayer player;
    player.setVideoOutput(&output);
    player.setMedia(QUrl(url));
    player.play();
    const bool played = waitFor([&] { return player.state() == QMediaPlayer::PlayingState; }) && waitFor([&] {
                            return player.position() >= 1000 || player.mediaStatus() == QMediaPlayer::EndOfMedia;
                        });
    if (!played) {
        std::fprintf(stderr, "%s did not play: status %d, error %s\n", qPrintable(url), int(player.mediaStatus()),
                     qPrintable(player.errorString()));
    }
    player.stop();
    return played;
}

void roundFloor(benchmark::State &state)
{
    Media media;
    if (!media.start()) {
        state.SkipWithError("media or report server not ready (gst-launch-1.0 missing?)");
        return;
    }
    long baseRss = 0;
    long lastRssGrowth = 0;
    long baseHeap = 0;
    long lastHeapGrowth = 0;
    int rounds = 0;
    for (auto _ : state) {
        if (!playBare(media.files.url(QStringLiteral("a.mp3"))) ||
            !playBare(media.files.url(QStringLiteral("v.mp4")))) {
            state.SkipWithError("a file did not play");
            break;
        }
        state.PauseTiming();
        media.forgetRequests();
        settle();
        if (++rounds == 1) {
            baseRss = residentKb();
            baseHeap = heapInUseKb();
        } else {
            lastRssGrowth = residentKb() - baseRss;
            lastHeapGrowth = heapInUseKb() - baseHeap;
        }
        state.ResumeTiming();
    }
    // The library's own growth over the same rounds, beside the documents'.
    state.counters["rss_growth_last_kb"] = double(lastRssGrowth);
    state.counters["heap_growth_last_kb"] = double(lastHeapGrowth);
}

} // namespace

BENCHMARK(round)->Name("AVSoak/round")->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(roundFloor)->Name("AVSoak/round/floor")->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
