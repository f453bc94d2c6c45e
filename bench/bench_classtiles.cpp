// A small class's six-seat row in the client's real windows (background,
// video layer, main window), with 3, 8 and 16 students whose cameras
// (320x180 at 15 frames a second) the rtc service's stand-in plays into
// the seats' native canvases: the process's CPU time per second of class,
// beside the floor of the tiles the row shows (one per shown seat, at most
// six): each stream's frame made, scaled to its tile and converted with
// libyuv and drawn with QPainter into a plain native window of the tile's
// size, as it comes. The seats the row does not show play audio only and
// should cost nothing, so the client's figure should follow the shown tiles
// (the floor), not the students. The two sides run in turn, rounds of 2 s
// each, and each reports its median round; the "time" printed is the CPU
// milliseconds spent per second.
//
// Needs an X display (scripts/bench provides an Xvfb screen when there is
// none); the program runs on it unless QT_QPA_PLATFORM names another platform.
#include "benchtools.h"
#include "clientcontextscope.h"
#include "mainwindowfixture.h"
#include "nativewindowpainter.h"
#include "rtcservicescope.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "platform/vedramedia/vedramediatest.h"
#include "preview/actorssmallclasspreviewframeflexible.h"
#include "preview/videocanvas.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"
#include "widgets/uiresourcemanager.h"

#include <benchmark/benchmark.h>

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchtools::median;
using benchtools::runEventLoopFor;

namespace Test = VedraMediaSdk::Test;

// The canvases are native X windows: with a display, the program runs on it
// rather than on the offscreen platform the benchmarks' entry chooses. Set
// before that entry makes the application.
const bool runsOnDisplay = benchtools::preferDisplay();

constexpr int StreamWidth = 320;
constexpr int StreamHeight = 180;
constexpr int Fps = 15;
constexpr int Rounds = 7;
constexpr int RoundMs = 2000;
constexpr int WarmUpMs = 500;

std::string streamUrl(int student)
{
    return "classtiles_s" + std::to_string(student) + "_3";
}

QString userJson(const QString &id, const QString &role)
{
    const QJsonObject user{{"id", id}, {"name", QString(QStringLiteral("N") + id)}, {"type", role}, {"token", "tok"}};
    return QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
}

// The floor's rounds of each class size, which its floor case reports.
std::map<int, std::vector<double>> &floorRounds()
{
    static std::map<int, std::vector<double>> rounds;
    return rounds;
}

// The floor's tile: each frame scaled to the tile with libyuv when the sizes
// differ, converted to ARGB with libyuv and drawn with QPainter into its own
// native window.
class PlainTile : public QWidget
{
public:
    PlainTile(const QSize &size, QWidget *parent)
        : QWidget(parent)
        , m_image(size, QImage::Format_RGB32)
    {
        setAttribute(Qt::WA_NativeWindow);
        // libyuv's pixels are opaque: as RGB32 QPainter copies them rather
        // than blending, the cheapest way it has.
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(size);
        const int w = size.width();
        const int h = size.height();
        m_y.resize(size_t(w) * h);
        m_u.resize(size_t((w + 1) / 2) * ((h + 1) / 2));
        m_v.resize(m_u.size());
    }

    void showFrame(const std::vector<uint8_t> &frame)
    {
        const uint8_t *y = frame.data();
        const uint8_t *u = y + StreamWidth * StreamHeight;
        const uint8_t *v = u + (StreamWidth / 2) * (StreamHeight / 2);
        int strideY = StreamWidth;
        int strideC = StreamWidth / 2;
        const int w = m_image.width();
        const int h = m_image.height();
        if (w != StreamWidth || h != StreamHeight) {
            const int cw = (w + 1) / 2;
            libyuv::I420Scale(y, strideY, u, strideC, v, strideC, StreamWidth, StreamHeight, m_y.data(), w, m_u.data(),
                              cw, m_v.data(), cw, w, h, libyuv::kFilterBilinear);
            y = m_y.data();
            u = m_u.data();
            v = m_v.data();
            strideY = w;
            strideC = cw;
        }
        libyuv::I420ToARGB(y, strideY, u, strideC, v, strideC, m_image.bits(), m_image.bytesPerLine(), w, h);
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
    std::vector<uint8_t> m_y, m_u, m_v;
};

// The shown tiles as a bare program would draw them: one frame per stream
// per tick, made as the stand-in makes its streams' pictures.
class PlainWall : public QWidget
{
public:
    explicit PlainWall(const std::vector<QRect> &tiles)
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        QRect bounds;
        for (const QRect &tile : tiles) {
            bounds |= tile;
        }
        setGeometry(bounds);
        for (const QRect &tile : tiles) {
            auto *plain = new PlainTile(tile.size(), this);
            plain->move(tile.topLeft() - bounds.topLeft());
            m_tiles.push_back(plain);
        }
    }

    void nextFrame()
    {
        for (PlainTile *tile : m_tiles) {
            platform::video::fillSyntheticFrame(m_frame, StreamWidth, StreamHeight, m_number++);
            tile->showFrame(m_frame);
        }
    }

private:
    std::vector<PlainTile *> m_tiles;
    std::vector<uint8_t> m_frame;
    uint64_t m_number = 0;
};

void classTiles(benchmark::State &state, int students)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display: run with QT_QPA_PLATFORM=xcb");
        return;
    }
    ClientContextScope scope;
    if (!scope.isReady()) {
        state.SkipWithError("no client context");
        return;
    }
    UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    // The windows first: a main window made while a class is current would
    // enter it.
    MainWindowFixture windows;
    windows.show();
    if (!benchtools::waitFor([&] { return windows.mainWindow->windowHandle()->isExposed(); }, 20000)) {
        state.SkipWithError("the main window did not show");
        return;
    }
    ClientContext *context = ClientContext::instance();
    context->setCurrentUser(userJson(QStringLiteral("t1"), QStringLiteral("teacher")));
    context->setConfigParam(QStringLiteral("smallClassMode"), QStringLiteral("all"));
    context->setCurrentClass(QStringLiteral(R"({"id":"S1","category":"smallClass","status":2})"));
    context->setLocalData(QStringLiteral("smallClassLayout"), QStringLiteral("1"));
    RtcServiceScope service;
    auto frame = std::make_unique<ActorsSmallClassPreviewFrameFlexible>();
    frame->setParent(windows.mainWindow);
    frame->setupLayout();
    QList<User *> users;
    for (int i = 1; i <= students; ++i) {
        users.append(UserManager::instance()->addUser(userJson(QString::number(i), QStringLiteral("student"))));
    }
    frame->setStudents(users);
    for (int i = 1; i <= students; ++i) {
        PlayerAdapter *player = StreamContext::createPlayerAdapter();
        player->setParent(frame.get());
        player->setStreamUrl(QString::fromStdString(streamUrl(i)), 3);
        frame->addStream(users.at(i - 1), player, VideoHolder::PlayerSource, 3);
    }
    frame->setGeometry(0, 80, windows.mainWindow->width(), 300);
    frame->show();
    const auto publishAll = [&] {
        for (int i = 1; i <= students; ++i) {
            Test::publishRemote(streamUrl(i), StreamWidth, StreamHeight, Fps, 300);
        }
    };
    const auto stopAll = [&] {
        for (int i = 1; i <= students; ++i) {
            Test::stopRemote(streamUrl(i));
        }
    };
    // The row settles with its streams playing: then the canvases on screen
    // are the tiles the floor draws.
    publishAll();
    runEventLoopFor(1500);
    std::vector<QRect> shown;
    for (VideoCanvas *canvas : windows.videoLayer->findChildren<VideoCanvas *>()) {
        if (canvas->isVisible()) {
            shown.emplace_back(canvas->mapToGlobal(QPoint(0, 0)), canvas->size());
        }
    }
    stopAll();
    if (shown.empty() || int(shown.size()) > std::min(students, 6)) {
        state.SkipWithError("the row does not show the seats it should");
        return;
    }
    PlainWall wall(shown);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &wall, &PlainWall::nextFrame);

    std::vector<double> clientRounds;
    std::vector<double> floorTimes;
    uint64_t framesSent = 0;
    const auto sentSoFar = [&] {
        uint64_t sent = 0;
        for (int i = 1; i <= students; ++i) {
            sent += Test::framesSent(streamUrl(i));
        }
        return sent;
    };
    const auto clientRound = [&] {
        publishAll();
        runEventLoopFor(WarmUpMs);
        const uint64_t sent = sentSoFar();
        const double cpu = benchtools::processCpuSeconds();
        runEventLoopFor(RoundMs);
        clientRounds.push_back((benchtools::processCpuSeconds() - cpu) / (RoundMs / 1000.0));
        framesSent += sentSoFar() - sent;
        stopAll();
    };
    const auto floorRound = [&] {
        wall.show();
        wall.raise();
        tick.start(1000 / Fps);
        runEventLoopFor(WarmUpMs);
        const double cpu = benchtools::processCpuSeconds();
        runEventLoopFor(RoundMs);
        floorTimes.push_back((benchtools::processCpuSeconds() - cpu) / (RoundMs / 1000.0));
        tick.stop();
        wall.hide();
    };
    for (auto _ : state) {
        benchtools::interleavedRounds(Rounds, clientRound, floorRound);
        // Seconds of CPU per second, reported as the iteration's time.
        state.SetIterationTime(median(clientRounds));
    }
    state.counters["tilesShown"] = double(shown.size());
    state.counters["framesSent"] = double(framesSent);
    floorRounds()[students] = floorTimes;
    frame.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    UserManager::instance()->clear();
    context->clearCurrentClass();
}

void classTilesFloor(benchmark::State &state, int students)
{
    const std::vector<double> &rounds = floorRounds()[students];
    if (rounds.empty()) {
        state.SkipWithError("the class's run measured no floor");
        return;
    }
    for (auto _ : state) {
        state.SetIterationTime(median(rounds));
    }
}

const bool registered = [] {
    for (int students : {3, 8, 16}) {
        const std::string name = "ClassTiles/" + std::to_string(students) + "students";
        benchmark::RegisterBenchmark(name.c_str(), classTiles, students)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/floor").c_str(), classTilesFloor, students)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
