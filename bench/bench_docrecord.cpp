// The document recorder's frame path for a 1280 x 720 area of a 1920 x 1080
// window: one grab of the area out of the window's back buffer into a pooled
// frame, the publisher's tick (the frame handed over by image(), converted
// from ARGB to I420 and pushed into the media library stand-in's live
// capture, which keeps and publishes it). Beside it, the floor: the work the
// media library requires of any recorder, done bare: the same 720 rows copied
// out of the same back buffer with memcpy, the copy converted with
// libyuv::ARGBToI420, and the picture pushed into a live capture of the same
// library, set up to publish pushed frames as the recorder's is (the push
// keeps the picture and publishes it: work the library does for either).
// Both are timed in their steady state: the floor's buffers are made before
// its timing, and the recorder's pool holds the frames its hand-over keeps
// before the recorder's.
#include "platform/vedramedia/vedramediasdk.h"
#include "recording/docrecord/vedradocrecorder.h"
#include "recording/docrecord/vmwindowcapture.h"
#include "stream/sdkbase/vedramediasdkholder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <libyuv/convert.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {
constexpr int WindowWidth = 1920;
constexpr int WindowHeight = 1080;
constexpr int Width = 1280;
constexpr int Height = 720;
const QPoint AreaPosition(320, 180);

// The document area: a picture that changes every pixel's value.
class PictureArea : public QWidget
{
public:
    explicit PictureArea(QWidget *parent)
        : QWidget(parent)
        , m_picture(Width, Height, QImage::Format_RGB32)
    {
        auto *pixels = reinterpret_cast<quint32 *>(m_picture.bits());
        for (int i = 0; i < Width * Height; ++i) {
            pixels[i] = 0xff000000u | (quint32(i) * 2654435761u >> 8);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, m_picture); }

private:
    QImage m_picture;
};

// The class board's window with its document area painted once.
struct Board
{
    Board()
    {
        window.resize(WindowWidth, WindowHeight);
        area = new PictureArea(&window);
        area->setGeometry(QRect(AreaPosition, QSize(Width, Height)));
        window.show();
        window.repaint();
        QApplication::processEvents();
    }

    // The window's back buffer, or null when it is not the picture asked for.
    const QImage *backBuffer() const
    {
        QBackingStore *store = window.backingStore();
        const auto *image = store ? dynamic_cast<const QImage *>(store->paintDevice()) : nullptr;
        if (!image || image->width() != WindowWidth || image->height() != WindowHeight || image->depth() != 32) {
            return nullptr;
        }
        return image;
    }

    QWidget window;
    PictureArea *area;
};

void framePath(benchmark::State &state)
{
    Board board;
    if (!board.backBuffer()) {
        state.SkipWithError("the window has no 1920 x 1080 back buffer");
        return;
    }
    VedraDocRecorder recorder;
    recorder.setRecordServers(QStringLiteral("vm://bench"), QString());
    recorder.setCaptureWidget(&board.window, board.area);
    recorder.start(QStringLiteral("doc"));
    auto *publisher = recorder.findChild<VmWindowCapture *>();
    // The first tick learns the picture's size; the next ones fill the pool
    // with the frames the hand-over keeps between a grab and a tick.
    QPaintEvent paint(QRect(0, 0, 1, 1));
    for (int warm = 0; warm < 4; ++warm) {
        QCoreApplication::sendEvent(&board.window, &paint);
        recorder.grabFrame();
        publisher->publishFrame();
    }
    for (auto _ : state) {
        // What a repaint of the window tells the recorder (the window itself draws nothing).
        QCoreApplication::sendEvent(&board.window, &paint);
        recorder.grabFrame();
        publisher->publishFrame();
        benchmark::ClobberMemory();
    }
    recorder.stop();
}

// A live capture of the bare media library that publishes pushed pictures,
// set up as the recorder's publisher sets up its own.
class BareCapture
{
public:
    BareCapture()
        : m_held(VedraMediaSdkHolder::acquire())
        , m_capture(m_held ? VedraMediaSdk::CreateLiveCapture() : nullptr)
    {
        if (!m_capture) {
            return;
        }
        m_capture->setCamera("FakeCamera-RV32");
        m_capture->setCaptureResolution(Width, Height, 10);
        m_capture->setEncodeResolution(Width, Height, 10);
        m_capture->setPublishUrl("vm://bench/floor");
        m_capture->setScreenCaptureOption(1);
        m_capture->start();
        m_capture->beginPublish();
    }

    ~BareCapture()
    {
        if (m_capture) {
            m_capture->setScreenCaptureOption(0);
            m_capture->endPublish();
            m_capture->stop();
            m_capture->release();
        }
        if (m_held) {
            VedraMediaSdkHolder::release();
        }
    }

    VedraMediaSdk::ILiveCapture *capture() const { return m_capture; }

private:
    bool m_held;
    VedraMediaSdk::ILiveCapture *m_capture;
};

void framePathFloor(benchmark::State &state)
{
    Board board;
    const QImage *image = board.backBuffer();
    if (!image) {
        state.SkipWithError("the window has no 1920 x 1080 back buffer");
        return;
    }
    BareCapture bare;
    if (!bare.capture()) {
        state.SkipWithError("the media library did not start");
        return;
    }
    std::vector<uint8_t> argb(size_t(Width) * Height * 4);
    std::vector<uint8_t> i420(size_t(Width) * Height * 3 / 2);
    const size_t row = size_t(Width) * 4;
    uint8_t *planeY = i420.data();
    uint8_t *planeU = planeY + Width * Height;
    uint8_t *planeV = planeU + Width / 2 * (Height / 2);
    VedraMediaSdk::ExternalFrame frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.mediaType = VedraMediaSdk::MediaCamera;
    frame.pixelFormat = VedraMediaSdk::VideoI420;
    frame.width = Width;
    frame.height = Height;
    frame.planeY = planeY;
    frame.planeU = planeU;
    frame.planeV = planeV;
    frame.strideY = Width;
    frame.strideU = Width / 2;
    frame.strideV = Width / 2;
    for (auto _ : state) {
        for (int y = 0; y < Height; ++y) {
            std::memcpy(argb.data() + y * row, image->constScanLine(AreaPosition.y() + y) + AreaPosition.x() * 4, row);
        }
        libyuv::ARGBToI420(argb.data(), Width * 4, planeY, Width, planeU, Width / 2, planeV, Width / 2, Width, Height);
        bare.capture()->pushExternalFrame(&frame);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(framePath)->Name("DocRecorder/area1280x720")->Unit(benchmark::kMicrosecond);
BENCHMARK(framePathFloor)->Name("DocRecorder/area1280x720/floor")->Unit(benchmark::kMicrosecond);
