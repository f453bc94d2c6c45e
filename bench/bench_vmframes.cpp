// The vm service's two per-frame conversions at 1280x720, each beside the
// same steps done by hand with libyuv, memset and memcpy:
// - the screen capture's pump step: the ARGB buffer zeroed (a source may draw
//   less than the whole frame), the source's picture copied into it, ARGB
//   converted to I420 and handed to the library (a capture that is not
//   started takes it and drops it);
// - the media frame callback: a decoded I420 frame converted to ARGB into
//   the guarded picture and announced.
#include "platform/vedramedia/vedramediasdk.h"
#include "stream/sdkbase/icapureimage.h"
#include "stream/vm/vmexternalframepump.h"
#include "stream/vm/vmmediacallback.h"

#include <benchmark/benchmark.h>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <cstring>
#include <vector>

namespace {
constexpr int Width = 1280;
constexpr int Height = 720;
constexpr size_t ArgbBytes = size_t(Width) * Height * 4;
constexpr size_t I420Bytes = size_t(Width) * Height * 3 / 2;

std::vector<uint8_t> picture()
{
    std::vector<uint8_t> pixels(ArgbBytes);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint8_t(i * 2654435761u >> 13);
    }
    return pixels;
}

// A source that copies its picture into the caller's buffer, as the window
// snapshot provider does in copy mode.
class CopySource : public ICapureImage
{
public:
    bool image(void **data, int *width, int *height) override
    {
        const bool fits = *data && *width >= Width && *height >= Height;
        *width = Width;
        *height = Height;
        if (fits) {
            std::memcpy(*data, m_pixels.data(), m_pixels.size());
        }
        return fits;
    }

private:
    std::vector<uint8_t> m_pixels = picture();
};

void pumpStep(benchmark::State &state)
{
    CopySource source;
    VedraMediaSdk::ILiveCapture *capture = VedraMediaSdk::CreateLiveCapture();
    VmExternalFramePump pump;
    for (auto _ : state) {
        if (!pump.step(&source, QSize(Width, Height), capture)) {
            state.SkipWithError("no frame");
            break;
        }
        benchmark::ClobberMemory();
    }
    capture->release();
}

void pumpStepFloor(benchmark::State &state)
{
    const std::vector<uint8_t> pixels = picture();
    std::vector<uint8_t> argb(ArgbBytes);
    std::vector<uint8_t> i420(I420Bytes);
    for (auto _ : state) {
        std::memset(argb.data(), 0, argb.size());
        std::memcpy(argb.data(), pixels.data(), pixels.size());
        uint8_t *y = i420.data();
        uint8_t *u = y + size_t(Width) * Height;
        uint8_t *v = u + size_t(Width / 2) * (Height / 2);
        libyuv::ARGBToI420(argb.data(), Width * 4, y, Width, u, Width / 2, v, Width / 2, Width, Height);
        benchmark::DoNotOptimize(i420.data());
        benchmark::ClobberMemory();
    }
}

struct DecodedFrame
{
    DecodedFrame()
        : planes(I420Bytes)
    {
        const std::vector<uint8_t> pixels = picture();
        y = planes.data();
        u = y + size_t(Width) * Height;
        v = u + size_t(Width / 2) * (Height / 2);
        libyuv::ARGBToI420(pixels.data(), Width * 4, y, Width, u, Width / 2, v, Width / 2, Width, Height);
    }
    std::vector<uint8_t> planes;
    uint8_t *y;
    uint8_t *u;
    uint8_t *v;
};

void mediaCallback(benchmark::State &state)
{
    const DecodedFrame frame;
    VmMediaCallback callback(VedraMediaSdk::MediaScreen);
    callback.setOutputEnabled(true);
    for (auto _ : state) {
        callback.OnMediaCallBack(VedraMediaSdk::MediaScreen, VedraMediaSdk::VideoI420, Width, Height, 0, frame.y,
                                 frame.u, frame.v, Width, Width / 2, Width / 2, 0, nullptr);
        benchmark::ClobberMemory();
    }
}

void mediaCallbackFloor(benchmark::State &state)
{
    const DecodedFrame frame;
    std::vector<uint8_t> argb(ArgbBytes);
    for (auto _ : state) {
        libyuv::I420ToARGB(frame.y, Width, frame.u, Width / 2, frame.v, Width / 2, argb.data(), Width * 4, Width,
                           Height);
        benchmark::DoNotOptimize(argb.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(pumpStep)->Name("VmScreenCapture/pump1280x720")->Unit(benchmark::kMicrosecond);
BENCHMARK(pumpStepFloor)->Name("VmScreenCapture/pump1280x720/floor")->Unit(benchmark::kMicrosecond);
BENCHMARK(mediaCallback)->Name("VmMediaCallback/frame1280x720")->Unit(benchmark::kMicrosecond);
BENCHMARK(mediaCallbackFloor)->Name("VmMediaCallback/frame1280x720/floor")->Unit(benchmark::kMicrosecond);
