// Sixteen video tiles of 320x180 under a translucent top-level window, fed
// by sixteen stand-in publishers at 15 frames a second: the process's CPU
// time per frame drawn into the native canvases, beside the floor of the
// same frames converted with libyuv and drawn with QPainter into sixteen
// plain native tile windows of the same size and place, each frame shown as
// it comes. The two sides run in turn, rounds of 2 s each, and each reports
// its median round: the machine's load then weighs on both alike. The
// counter "coverPaints" counts the paint events of the translucent window
// while only video changes (goal 0). The run fails when, at its end, a tile
// does not show the stand-in's bars on screen.
//
// Needs an X display (scripts/bench provides an Xvfb screen when there is
// none); the program runs on it unless QT_QPA_PLATFORM names another platform.
#include "benchtools.h"
#include "nativewindowpainter.h"
#include "platform/vedramedia/vedramediasdk.h"
#include "platform/vedramedia/vedramediatest.h"

#include <benchmark/benchmark.h>

#include <libyuv/convert_argb.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchtools::median;
using benchtools::runEventLoopFor;

// The canvases are native X windows: with a display, the program runs on it
// rather than on the offscreen platform the benchmarks' entry chooses. Set
// before that entry makes the application.
const bool runsOnDisplay = benchtools::preferDisplay();

constexpr int Tiles = 16;
constexpr int TileWidth = 320;
constexpr int TileHeight = 180;
constexpr int Fps = 15;
// Rounds of each side, and each round's length after its warm-up.
constexpr int Rounds = 7;
constexpr int RoundMs = 2000;
constexpr int WarmUpMs = 300;

class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

QPoint tileOrigin(int i)
{
    return QPoint((i % 4) * TileWidth, (i / 4) * TileHeight);
}

// Whether the canvas shows the stand-in's moving bars on screen: two grey
// levels along its middle row.
bool showsBars(const QWidget &canvas)
{
    const QPoint origin = canvas.mapToGlobal(QPoint(0, 0));
    const QImage grab = QGuiApplication::primaryScreen()
                            ->grabWindow(0, origin.x(), origin.y(), canvas.width(), canvas.height())
                            .toImage();
    QSet<int> levels;
    for (int x = 0; x < grab.width(); ++x) {
        levels.insert(qGreen(grab.pixel(x, grab.height() / 2)) / 32);
    }
    return levels.size() >= 2;
}

std::string streamUrl(int tile)
{
    return "rtmp://127.0.0.1/live/bench_" + std::to_string(tile);
}

// The floor's per-frame rounds of the interleaved run, which the floor case
// reports.
std::vector<double> &floorRounds()
{
    static std::vector<double> rounds;
    return rounds;
}

bool onX11(benchmark::State &state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display: run with QT_QPA_PLATFORM=xcb");
        return false;
    }
    return true;
}

// The floor: each tick, every tile's frame converted to ARGB with libyuv and
// drawn with QPainter into its own native tile window, one after another as
// sixteen streams' frames come.
class PlainTile : public QWidget
{
public:
    explicit PlainTile(QWidget *parent)
        : QWidget(parent)
        , m_image(TileWidth, TileHeight, QImage::Format_RGB32)
    {
        setAttribute(Qt::WA_NativeWindow);
        // libyuv's pixels are opaque: as RGB32 QPainter copies them rather
        // than blending, the cheapest way it has.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void showFrame(const std::vector<uint8_t> &frame)
    {
        const uint8_t *y = frame.data();
        const int luma = TileWidth * TileHeight;
        const int chroma = (TileWidth / 2) * (TileHeight / 2);
        libyuv::I420ToARGB(y, TileWidth, y + luma, TileWidth / 2, y + luma + chroma, TileWidth / 2, m_image.bits(),
                           m_image.bytesPerLine(), TileWidth, TileHeight);
        repaint();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
    }

private:
    QImage m_image;
};

class PlainWall : public QWidget
{
public:
    PlainWall()
    {
        for (int i = 0; i < Tiles; ++i) {
            auto *tile = new PlainTile(this);
            tile->setGeometry(QRect(tileOrigin(i), QSize(TileWidth, TileHeight)));
            m_tiles.push_back(tile);
        }
    }
    void nextFrame()
    {
        for (PlainTile *tile : m_tiles) {
            platform::video::fillSyntheticFrame(m_frame, TileWidth, TileHeight, m_number++);
            tile->showFrame(m_frame);
            ++drawn;
        }
    }
    long long drawn = 0;

private:
    std::vector<PlainTile *> m_tiles;
    std::vector<uint8_t> m_frame;
    uint64_t m_number = 0;
};

void BM_VideoTiles(benchmark::State &state)
{
    if (!onX11(state) || !VedraMediaSdk::InitMediaSdk()) {
        return;
    }
    // The video layer: one window holding a native canvas per tile.
    QWidget layer;
    layer.setGeometry(0, 0, 4 * TileWidth, 4 * TileHeight);
    std::vector<std::unique_ptr<QWidget>> canvases;
    for (int i = 0; i < Tiles; ++i) {
        auto canvas = std::make_unique<QWidget>(&layer);
        canvas->setAttribute(Qt::WA_NativeWindow);
        canvas->setAttribute(Qt::WA_PaintOnScreen);
        canvas->setAttribute(Qt::WA_NoSystemBackground);
        canvas->setGeometry(QRect(tileOrigin(i), QSize(TileWidth, TileHeight)));
        canvases.push_back(std::move(canvas));
    }
    layer.show();
    // The translucent window over it, as the main window lies over the layer.
    QWidget cover;
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    cover.setAttribute(Qt::WA_TranslucentBackground);
    cover.setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 2);"));
    cover.setGeometry(layer.geometry());
    PaintCounter counter;
    cover.installEventFilter(&counter);
    cover.show();
    runEventLoopFor(500);

    std::vector<VedraMediaSdk::IRtcPlayer *> players;
    for (int i = 0; i < Tiles; ++i) {
        VedraMediaSdk::IRtcPlayer *player = VedraMediaSdk::CreateRtcPlayer(0, 0, 0, 0, 0);
        player->setView(uintptr_t(canvases[size_t(i)]->winId()), 0, 0, TileWidth, TileHeight);
        player->setUrl(streamUrl(i).c_str());
        player->play(); // waits for its stream, which each client round publishes
        players.push_back(player);
    }
    // The floor's wall in the same place, shown only in its own rounds.
    PlainWall wall;
    wall.setGeometry(layer.geometry());
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &wall, &PlainWall::nextFrame);

    std::vector<double> clientRounds;
    std::vector<double> floorTimes;
    long long framesDrawn = 0;
    int coverPaints = 0;
    const auto clientRound = [&] {
        for (int i = 0; i < Tiles; ++i) {
            VedraMediaSdk::Test::publishRemote(streamUrl(i), TileWidth, TileHeight, Fps, 300);
        }
        runEventLoopFor(WarmUpMs); // players attached and drawing
        counter.paints = 0;
        uint64_t sent = 0;
        for (int i = 0; i < Tiles; ++i) {
            sent += VedraMediaSdk::Test::framesSent(streamUrl(i));
        }
        const double cpu = benchtools::processCpuSeconds();
        runEventLoopFor(RoundMs);
        const double used = benchtools::processCpuSeconds() - cpu;
        uint64_t frames = 0;
        for (int i = 0; i < Tiles; ++i) {
            frames += VedraMediaSdk::Test::framesSent(streamUrl(i));
        }
        frames -= sent;
        coverPaints += counter.paints;
        framesDrawn += (long long)frames;
        clientRounds.push_back(used / double(std::max<uint64_t>(1, frames)));
        for (int i = 0; i < Tiles; ++i) {
            VedraMediaSdk::Test::stopRemote(streamUrl(i));
        }
    };
    const auto floorRound = [&] {
        wall.show();
        wall.raise();
        tick.start(1000 / Fps);
        runEventLoopFor(WarmUpMs);
        wall.drawn = 0;
        const double cpu = benchtools::processCpuSeconds();
        runEventLoopFor(RoundMs);
        const double used = benchtools::processCpuSeconds() - cpu;
        floorTimes.push_back(used / double(qMax(1LL, wall.drawn)));
        tick.stop();
        wall.hide();
    };
    for (auto _ : state) {
        benchtools::interleavedRounds(Rounds, clientRound, floorRound);
        state.SetIterationTime(median(clientRounds));
    }
    state.counters["framesDrawn"] = double(framesDrawn);
    state.counters["coverPaints"] = coverPaints;
    floorRounds() = floorTimes;

    // The figure counts only if the frames really reached the canvases: with
    // the cover gone, a tile shows the stand-in's bars.
    cover.hide();
    for (int i = 0; i < Tiles; ++i) {
        VedraMediaSdk::Test::publishRemote(streamUrl(i), TileWidth, TileHeight, Fps, 300);
    }
    runEventLoopFor(500);
    if (!showsBars(*canvases[5])) {
        floorRounds().clear();
        state.SkipWithError("the canvases show no video");
    }

    for (int i = 0; i < Tiles; ++i) {
        players[size_t(i)]->release();
        VedraMediaSdk::Test::stopRemote(streamUrl(i));
    }
}
BENCHMARK(BM_VideoTiles)
    ->Name("VideoTiles/16x320x180@15")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

// Reports the floor rounds run beside the tiles'.
void BM_VideoTilesFloor(benchmark::State &state)
{
    if (floorRounds().empty()) {
        state.SkipWithError("the tiles' run measured no floor");
        return;
    }
    for (auto _ : state) {
        state.SetIterationTime(median(floorRounds()));
    }
}
BENCHMARK(BM_VideoTilesFloor)
    ->Name("VideoTiles/16x320x180@15/floor")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
