// One composed picture of the mixed stream at 1280x720 against the same steps
// done by hand with libyuv and memcpy: the background copy, the main frame
// (1920x1080) scaled into its 960x720 place and the player frame (640x480)
// scaled into its 320x240 place, each straight into the picture.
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
    // Members initialise in declaration order, and 0xff203040 is already an opaque background
    // pixel, so only the two frames need filling below.
    Sources()
        : main(size_t(1920) * 1080)
        , video(size_t(640) * 480)
        , background(size_t(OutWidth) * OutHeight, 0xff203040u)
    {
        for (size_t i = 0; i < main.size(); ++i) {
            // The product is shifted before the alpha byte is ORed in, so neighbouring pixels
            // differ while every one stays opaque: i = 1 gives 0xff9e3779.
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

void mixFrame(benchmark::State &state)
{
    const Sources sources;
    QTemporaryDir dir;
    // QImage wraps the vector's memory without copying it, so sources has to outlive this image.
    QImage background(reinterpret_cast<const uchar *>(sources.background.data()), OutWidth, OutHeight,
                      QImage::Format_RGB32);
    // The directory is deleted with dir, which is declared before the provider and therefore
    // outlives it.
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
        // The call receives the addresses of these three variables, so each pass sets them afresh
        // instead of relying on what the last one left.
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
    auto *picture = reinterpret_cast<uint8_t *>(out.data());
    for (auto _ : state) {
        // Copies all 1280 * 720 * 4 = 3686400 bytes, including the part that the main frame then
        // covers.
        std::memcpy(out.data(), sources.background.data(), out.size() * 4);
        libyuv::ARGBScale(reinterpret_cast<const uint8_t *>(sources.main.data()), 1920 * 4, 1920, 1080, picture,
                          OutWidth * 4, 960, 720, libyuv::kFilterNone);
        // The offset of 960 * 4 = 3840 bytes starts the player frame at x = 960 in the top row.
        // The stride stays that of the full picture, so its 320 pixels end exactly at the right
        // edge, and the background stays visible below row 239.
        libyuv::ARGBScale(reinterpret_cast<const uint8_t *>(sources.video.data()), 640 * 4, 640, 480, picture + 960 * 4,
                          OutWidth * 4, 320, 240, libyuv::kFilterNone);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(mixFrame)->Name("MixStream/frame1280x720")->Unit(benchmark::kMicrosecond);
BENCHMARK(mixFrameFloor)->Name("MixStream/frame1280x720/floor")->Unit(benchmark::kMicrosecond);
