// The soak of audio and video documents on the real player (Qt Multimedia
// over GStreamer): rounds of opening an audio and a video document, playing
// each until its position moves, and closing it, with media made at the start
// and served over HTTP. After every round the resident memory and the count of
// live core players are compared with their values after the first round (the
// warm-up): a leak shows as a growth that keeps rising with the rounds. The
// floor is the same round on a bare QMediaPlayer with the same files.
#include "../tests/docs/media/mediafixtures.h"
#include "../tests/report/reportserverfixture.h"

#include "docs/media/avdocitem.h"
#include "docs/media/avplayerbaseview.h"
#include "recording/mediaplayer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QVideoWidget>

#include <cstdio>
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

// Runs the event loop until the condition holds; false after the time-out.
template<typename Condition> bool waitFor(Condition condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets deferred deletions and the pipelines' last messages run.
void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 50) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct Media
{
    std::unique_ptr<ReportServerFixture> reports;
    MediaFixtures files;

    bool start()
    {
        reports = std::make_unique<ReportServerFixture>(QJsonObject{{"mediaPlayer", "Qt"}});
        return reports->isReady() && files.make();
    }
};

// Opens, plays until the position passes one second (or the end), and closes the item.
template<typename Item> bool playOnce(const QString &id, const QString &url)
{
    Item item(id, nullptr, url);
    if (!item.open() || !waitFor([&] { return item.playerView() && item.playerView()->isLoaded(); })) {
        return false;
    }
    AVPlayerBaseView *view = item.playerView();
    view->play(true, 0);
    // Played: a second went by, or the media ran to its end (a video on a
    // display without synchronised output may).
    if (!waitFor([&] { return view->isPlaying(); }) ||
        !waitFor([&] { return view->positionSeconds() >= 1 || !view->isPlaying(); })) {
        std::fprintf(stderr, "%s did not play\n", qPrintable(url));
        return false;
    }
    item.closeView();
    return true;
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
    int maxPlayersLeft = 0;
    int rounds = 0;
    for (auto _ : state) {
        ++rounds;
        if (!playOnce<AudioDocItem>(QStringLiteral("a%1").arg(rounds), media.files.url(QStringLiteral("a.mp3"))) ||
            !playOnce<VideoDocItem>(QStringLiteral("v%1").arg(rounds), media.files.url(QStringLiteral("v.mp4")))) {
            state.SkipWithError("a document did not play");
            break;
        }
        state.PauseTiming();
        settle();
        const int playersLeft = MediaPlayer::liveCount() - startPlayers;
        maxPlayersLeft = qMax(maxPlayersLeft, playersLeft);
        if (rounds == 1) {
            baseRss = residentKb();
        } else {
            lastRssGrowth = residentKb() - baseRss;
            maxRssGrowth = qMax(maxRssGrowth, lastRssGrowth);
        }
        std::fprintf(stderr, "round %2d: resident %ld KiB (%+ld), live core players %d\n", rounds, residentKb(),
                     rounds == 1 ? 0L : lastRssGrowth, MediaPlayer::liveCount());
        state.ResumeTiming();
    }
    state.counters["rss_growth_kb"] = double(maxRssGrowth);
    state.counters["rss_growth_last_kb"] = double(lastRssGrowth);
    state.counters["live_players_left"] = double(maxPlayersLeft);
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
    const bool played = waitFor([&] { return player.state() == QMediaPlayer::PlayingState; }) &&
                        waitFor([&] {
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
    int rounds = 0;
    for (auto _ : state) {
        if (!playBare(media.files.url(QStringLiteral("a.mp3"))) || !playBare(media.files.url(QStringLiteral("v.mp4")))) {
            state.SkipWithError("a file did not play");
            break;
        }
        state.PauseTiming();
        settle();
        if (++rounds == 1) {
            baseRss = residentKb();
        } else {
            lastRssGrowth = residentKb() - baseRss;
        }
        state.ResumeTiming();
    }
    // The library's own growth over the same rounds, beside the documents'.
    state.counters["rss_growth_last_kb"] = double(lastRssGrowth);
}

} // namespace

BENCHMARK(round)->Name("AVSoak/round")->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(roundFloor)->Name("AVSoak/round/floor")->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
