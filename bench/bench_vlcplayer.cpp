// The CPU the VLC core player spends playing the H.264 film (made at the
// start, served over HTTP) into a native canvas: five seconds of the film
// through VLCMediaPlayer, beside the same five seconds on bare libvlc drawing
// into a plain window. The time is the whole process's CPU time (libvlc's
// decoder and output threads included), so the ratio shows what the player's
// own watching and signalling add.
#include "benchtools.h"
#include "mediafixtures.h"

#include "recording/players/vlcmediaplayer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>

#include <vlc/vlc.h>

#include <ctime>

namespace {

constexpr qint64 playedMs = 5000;

// libvlc draws into the canvas's X window: on the offscreen platform the
// canvas has no window, and libvlc falls back to drawing text art on the
// terminal (and crashed doing so), which is not the work measured.
const bool runsOnDisplay = benchtools::preferDisplay();

bool hasDisplay(benchmark::State &state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display: run with QT_QPA_PLATFORM=xcb");
        return false;
    }
    return true;
}

template<typename Condition> bool waitFor(Condition condition, int timeoutMs = 30000)
{
    return benchtools::waitFor(condition, timeoutMs);
}

MediaFixtures &media()
{
    static MediaFixtures fixtures;
    static const bool made = fixtures.make() && fixtures.makeFilm();
    Q_UNUSED(made)
    return fixtures;
}

struct Canvas
{
    Canvas()
    {
        widget.setAttribute(Qt::WA_NativeWindow);
        widget.resize(320, 240);
        widget.show();
        QCoreApplication::processEvents();
    }
    QWidget widget;
};

void VlcPlayer_film(benchmark::State &state)
{
    if (!hasDisplay(state)) {
        return;
    }
    Canvas canvas;
    const QString url = media().url(QStringLiteral("film.mp4"));
    for (auto _ : state) {
        VLCMediaPlayer player;
        player.setCanvas(&canvas.widget);
        player.addToPlaylist({url});
        const double start = benchtools::processCpuSeconds();
        player.play();
        if (!waitFor([&player] { return player.position() >= playedMs; })) {
            state.SkipWithError("the film did not play");
            return;
        }
        state.SetIterationTime(benchtools::processCpuSeconds() - start);
        player.stop();
    }
}
BENCHMARK(VlcPlayer_film)->Name("VlcPlayer/film")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void VlcPlayer_film_floor(benchmark::State &state)
{
    if (!hasDisplay(state)) {
        return;
    }
    Canvas canvas;
    const QByteArray url = media().url(QStringLiteral("film.mp4")).toUtf8();
    libvlc_instance_t *vlc = libvlc_new(0, nullptr);
    if (!vlc) {
        state.SkipWithError("libvlc did not start");
        return;
    }
    for (auto _ : state) {
        libvlc_media_t *film = libvlc_media_new_location(vlc, url.constData());
        libvlc_media_player_t *player = libvlc_media_player_new_from_media(film);
        libvlc_media_release(film);
        libvlc_media_player_set_xwindow(player, uint32_t(canvas.widget.winId()));
        const double start = benchtools::processCpuSeconds();
        libvlc_media_player_play(player);
        if (!waitFor([player] { return libvlc_media_player_get_time(player) >= playedMs; })) {
            state.SkipWithError("the film did not play");
            libvlc_media_player_release(player);
            break;
        }
        state.SetIterationTime(benchtools::processCpuSeconds() - start);
        libvlc_media_player_stop(player);
        libvlc_media_player_release(player);
    }
    libvlc_release(vlc);
}
BENCHMARK(VlcPlayer_film_floor)
    ->Name("VlcPlayer/film/floor")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
