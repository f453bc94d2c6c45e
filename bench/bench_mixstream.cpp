// One composed picture of the mixed stream at 1280x720 against the same steps
// done by hand with libyuv and memcpy: the background copy, the main frame
// (1920x1080) scaled into 960x720 and copied into place, and the player frame
// (640x480) scaled into 320x240 and copied into place.
#include "stream/sdkbase/vmmixstreamprovider.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>

#include <libyuv/scale_argb.h>

#include <cstring>
#include <vector>

namespace {
constexpr int OutWidth = 1280;
constexpr int OutHeight = 720;

struct Sources
{
    Sources()
        : main(size_t(1920) * 1080)
        , video(size_t(640) * 480)
        , background(size_t(OutWidth) * OutHeight, 0xff203040u)
    {
        for (size_t i = 0; i < main.size(); ++i) {
            main[i] = 0xff000000u | quint32(i * 2654435761u >> 8);
        }
        for (size_t i = 0; i < video.size(); ++i) {
            video[i] = 0xff000000u | quint32(i * 40503u);
        }
    }
    std::vector<quint32> main;
    std::vector<quint32> video;
    std::vector<quint32> background;
};

void copyRows(quint32 *dst, int dstWidth, const quint32 *src, int x, int y, int width, int height)
{
    for (int row = 0; row < height; ++row) {
        std::memcpy(dst + size_t(y + row) * dstWidth + x, src + size_t(row) * width, size_t(width) * 4);
    }
}

void mixFrame(benchmark::State &state)
{
    const Sources sources;
    QTemporaryDir dir;
    QImage background(reinterpret_cast<const uchar *>(sources.background.data()), OutWidth, OutHeight,
                      QImage::Format_RGB32);
    const QString path = dir.filePath(QStringLiteral("background.png"));
    background.save(path);

    VmMixStreamProvider provider;
    provider.setBackgroundImage(path);
    provider.setWindowCaptureSuspended(true);
    provider.pushScreenFrame(sources.main.data(), 1920, 1080);
    provider.setOverlayEnabled(true);
    provider.pushVideoFrame(sources.video.data(), 640, 480);

    std::vector<quint32> out(size_t(OutWidth) * OutHeight);
    for (auto _ : state) {
        void *data = out.data();
        int width = OutWidth;
        int height = OutHeight;
        if (!provider.image(&data, &width, &height)) {
            state.SkipWithError("no picture");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void mixFrameFloor(benchmark::State &state)
{
    const Sources sources;
    std::vector<quint32> out(size_t(OutWidth) * OutHeight);
    std::vector<quint32> main(size_t(960) * 720);
    std::vector<quint32> side(size_t(320) * 240);
    for (auto _ : state) {
        std::memcpy(out.data(), sources.background.data(), out.size() * 4);
        libyuv::ARGBScale(reinterpret_cast<const uint8_t *>(sources.main.data()), 1920 * 4, 1920, 1080,
                          reinterpret_cast<uint8_t *>(main.data()), 960 * 4, 960, 720, libyuv::kFilterNone);
        copyRows(out.data(), OutWidth, main.data(), 0, 0, 960, 720);
        libyuv::ARGBScale(reinterpret_cast<const uint8_t *>(sources.video.data()), 640 * 4, 640, 480,
                          reinterpret_cast<uint8_t *>(side.data()), 320 * 4, 320, 240, libyuv::kFilterNone);
        copyRows(out.data(), OutWidth, side.data(), 960, 0, 320, 240);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(mixFrame)->Name("MixStream/frame1280x720")->Unit(benchmark::kMicrosecond);
BENCHMARK(mixFrameFloor)->Name("MixStream/frame1280x720/floor")->Unit(benchmark::kMicrosecond);
