// The Zego player's frame path at 1280x720, 25 frames a second: a format-4
// frame entering the player's frame callback (as the SDK's frame thread
// calls it), passed on as signal_outputVideoData and copied by the board's
// capture (WindowSnapShotProvider), beside a plain memcpy of the frame into
// one buffer under a mutex. Both run on a thread of their own, paced at 25
// frames a second, so that the cost per frame is that of a real stream.
#include "recording/players/zegomediaplayer.h"
#include "stream/sdkbase/windowsnapshotprovider.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr int Width = 1280;
constexpr int Height = 720;
constexpr size_t Bytes = size_t(Width) * Height * 4;
constexpr auto FramePeriod = std::chrono::milliseconds(40);

std::vector<char> picture()
{
    std::vector<char> pixels(Bytes);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = char(i * 2654435761u >> 13);
    }
    return pixels;
}

// Runs frames of one second on a thread of its own at the frame rate and
// returns the CPU time the deliveries took: 25 times the median frame's, so
// that a frame that a busy machine preempted or whose caches another process
// emptied does not decide the figure.
template<typename Deliver> double paced(Deliver deliver)
{
    std::vector<double> cpu;
    std::thread sdk([&] {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < 25; ++i) {
            std::this_thread::sleep_until(next);
            next += FramePeriod;
            timespec a{}, b{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            deliver();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            cpu.push_back(double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9);
        }
    });
    sdk.join();
    std::nth_element(cpu.begin(), cpu.begin() + cpu.size() / 2, cpu.end());
    return cpu[cpu.size() / 2] * double(cpu.size());
}

void ZegoFrames(benchmark::State &state)
{
    const std::vector<char> frame = picture();
    ZegoMediaPlayer player;
    WindowSnapShotProvider provider;
    QObject::connect(
        &player, &MediaPlayer::signal_outputVideoData, &provider,
        [&provider](const char *data, int width, int height, int) { provider.pushVideoFrame(data, width, height); },
        Qt::DirectConnection);
    player.setVideoDataOutput(true, 4);
    // The capture takes frames only while it draws a playing player's overlay.
    provider.setOverlayEnabled(true);
    provider.setPlayerState(1);
    AVE::VideoDataFormat format;
    format.width = Width;
    format.height = Height;
    format.strides[0] = Width * 4;
    format.pixelFormat = 4;
    // The capture's frame buffer is made and first touched by the first
    // frame; the floor's buffer is touched when made. Both start warm.
    player.OnPlayVideoData(frame.data(), int(frame.size()), format);
    for (auto _ : state) {
        state.SetIterationTime(paced([&] { player.OnPlayVideoData(frame.data(), int(frame.size()), format); }));
    }
    state.SetItemsProcessed(state.iterations() * 25);
}
BENCHMARK(ZegoFrames)->Name("ZegoFrames/1280x720")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void MemcpyFrames(benchmark::State &state)
{
    const std::vector<char> frame = picture();
    std::vector<char> buffer(Bytes);
    std::mutex mutex;
    for (auto _ : state) {
        state.SetIterationTime(paced([&] {
            std::lock_guard<std::mutex> lock(mutex);
            std::memcpy(buffer.data(), frame.data(), frame.size());
            benchmark::DoNotOptimize(buffer.data());
        }));
    }
    state.SetItemsProcessed(state.iterations() * 25);
}
BENCHMARK(MemcpyFrames)
    ->Name("ZegoFrames/1280x720/floor")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
