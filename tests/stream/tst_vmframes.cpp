// The vm service's two frame paths: decoded local frames turned into ARGB
// for the mix, and external ARGB frames turned into I420 for the library.
#include "platform/vedramedia/vedramediatest.h"
#include "stream/sdkbase/icapureimage.h"
#include "stream/vm/vmexternalframepump.h"
#include "stream/vm/vmmediacallback.h"

#include "logcapture.h"

#include <QSignalSpy>
#include <QtTest>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <cstring>
#include <vector>

namespace {

// A 32-bit picture whose every channel varies, so that a shifted or
// mis-strided plane shows.
std::vector<uint8_t> pattern(int width, int height, int seed)
{
    // Four bytes per pixel, rows packed without padding. The channel sums wrap at 256 in the cast,
    // and the seed gives pictures of equal size different content.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 7 + y * 3 + seed);
            p[1] = uint8_t(x * 5 + y * 11 + seed * 3);
            p[2] = uint8_t(x * 13 + y * 2 + seed * 5);
            p[3] = 255;
        }
    }
    return pixels;
}

// Planes are packed: the luma stride equals the width, and both chroma planes share one stride.
struct I420
{
    int width = 0;
    int height = 0;
    int chromaStride = 0;
    std::vector<uint8_t> y, u, v;
};

// Converts with libyuv directly, giving the tests an expected result that does not pass through
// the classes under test.
I420 referenceI420(const std::vector<uint8_t> &argb, int width, int height)
{
    I420 out;
    out.width = width;
    out.height = height;
    // Odd sizes round up, so the last column and row keep their chroma: 641 x 361 gives planes of
    // 321 x 181, and 3 x 1 gives 2 x 1.
    out.chromaStride = (width + 1) / 2;
    const int chromaRows = (height + 1) / 2;
    out.y.assign(size_t(width) * height, 0);
    out.u.assign(size_t(out.chromaStride) * chromaRows, 0);
    out.v.assign(size_t(out.chromaStride) * chromaRows, 0);
    libyuv::ARGBToI420(argb.data(), width * 4, out.y.data(), width, out.u.data(), out.chromaStride, out.v.data(),
                       out.chromaStride, width, height);
    return out;
}

// An external source that hands out one fixed picture in copy mode.
class PictureSource : public ICapureImage
{
public:
    PictureSource(int width, int height, int seed = 0)
        : m_width(width)
        , m_height(height)
        , m_pixels(pattern(width, height, seed))
    {}

    // Width and height carry the caller's buffer size in and the picture's size out. A false
    // result still reports the real size, so the caller can learn what it would need.
    bool image(void **data, int *width, int *height) override
    {
        // Has to be worked out before the next two lines overwrite the caller's sizes.
        const bool fits = *data && *width >= m_width && *height >= m_height;
        *width = m_width;
        *height = m_height;
        if (fits) {
            // Copies the whole picture with rows packed at its own width, even into a larger
            // buffer.
            std::memcpy(*data, m_pixels.data(), m_pixels.size());
        }
        return fits;
    }

    const std::vector<uint8_t> &pixels() const { return m_pixels; }

private:
    int m_width;
    int m_height;
    std::vector<uint8_t> m_pixels;
};

// A started capture that takes external frames.
struct ExternalCapture
{
    ExternalCapture()
        : capture(VedraMediaSdk::CreateLiveCapture())
    {
        capture->setScreenCaptureOption(1);
        capture->start();
    }
    // Releasing in the destructor also covers a test that returns early from a failed QVERIFY. The
    // tests declare this before the pump, so the capture outlives it.
    ~ExternalCapture() { capture->release(); }
    VedraMediaSdk::ILiveCapture *capture;
};

} // namespace

class TestVmFrames : public QObject
{
    Q_OBJECT

private slots:
    // Also clears the last external frame, which the test for a picture that does not fit expects
    // to be absent.
    void init() { VedraMediaSdk::Test::reset(); }

    void mediaCallbackDropsFramesUntilEnabled();
    void mediaCallbackConvertsItsOwnMediaType();
    void mediaCallbackFollowsTheFrameSize();
    void mediaCallbackKeepsThePictureOnAnUnknownFormat();

    void pumpPushesTheReferenceConversion_data();
    void pumpPushesTheReferenceConversion();
    void pumpRemakesBuffersOnlyWhenTheSizeChanges();
    void pumpPushesNothingForAPictureThatDoesNotFit();
};

void TestVmFrames::mediaCallbackDropsFramesUntilEnabled()
{
    VmMediaCallback callback(VedraMediaSdk::MediaCamera);
    QSignalSpy output(&callback, &VmMediaCallback::signal_dataOutput);
    const I420 frame = referenceI420(pattern(64, 36, 1), 64, 36);
    callback.OnMediaCallBack(VedraMediaSdk::MediaCamera, VedraMediaSdk::VideoI420, 64, 36, 0, frame.y.data(),
                             frame.u.data(), frame.v.data(), 64, 32, 32, 0, nullptr);
    QCOMPARE(output.count(), 0);
    const unsigned char *picture = nullptr;
    // With no frame taken, the pointer must stay null. The unlock follows regardless, so the pair
    // stays balanced.
    callback.lockFrame(&picture, 64, 36);
    callback.unlockFrame();
    QVERIFY(!picture);
}

void TestVmFrames::mediaCallbackConvertsItsOwnMediaType()
{
    VmMediaCallback callback(VedraMediaSdk::MediaCamera);
    callback.setOutputEnabled(true);
    QSignalSpy output(&callback, &VmMediaCallback::signal_dataOutput);
    // An odd width and height expose a conversion that rounds the chroma size down.
    const int w = 641;
    const int h = 361;
    const I420 frame = referenceI420(pattern(w, h, 2), w, h);

    // A screen frame offered to the camera receiver is not taken.
    callback.OnMediaCallBack(VedraMediaSdk::MediaScreen, VedraMediaSdk::VideoI420, w, h, 0, frame.y.data(),
                             frame.u.data(), frame.v.data(), w, frame.chromaStride, frame.chromaStride, 0, nullptr);
    QCOMPARE(output.count(), 0);

    LogCapture log;
    callback.OnMediaCallBack(VedraMediaSdk::MediaCamera, VedraMediaSdk::VideoI420, w, h, 0, frame.y.data(),
                             frame.u.data(), frame.v.data(), w, frame.chromaStride, frame.chromaStride, 0, nullptr);
    callback.OnMediaCallBack(VedraMediaSdk::MediaCamera, VedraMediaSdk::VideoI420, w, h, 0, frame.y.data(),
                             frame.u.data(), frame.v.data(), w, frame.chromaStride, frame.chromaStride, 0, nullptr);
    // Both frames are announced, but the format is logged once, not per frame.
    QCOMPARE(output.count(), 2);
    QCOMPARE(output.first(), (QList<QVariant>{w, h}));
    QCOMPARE(log.count(QStringLiteral("VmMediaCallback::OnMediaCallBack: videoFormat=1")), 1);

    std::vector<uint8_t> expected(size_t(w) * h * 4);
    libyuv::I420ToARGB(frame.y.data(), w, frame.u.data(), frame.chromaStride, frame.v.data(), frame.chromaStride,
                       expected.data(), w * 4, w, h);
    const unsigned char *picture = nullptr;
    callback.lockFrame(&picture, w, h);
    // The comparison is stored and checked after the unlock, because a failing QVERIFY returns at
    // once and would leave the frame locked. The null test comes first to keep memcmp off a
    // missing picture.
    const bool same = picture && std::memcmp(picture, expected.data(), expected.size()) == 0;
    callback.unlockFrame();
    QVERIFY(same);
}

void TestVmFrames::mediaCallbackFollowsTheFrameSize()
{
    VmMediaCallback callback(VedraMediaSdk::MediaScreen);
    callback.setOutputEnabled(true);
    const I420 small = referenceI420(pattern(640, 360, 3), 640, 360);
    const I420 large = referenceI420(pattern(1280, 720, 4), 1280, 720);
    callback.OnMediaCallBack(VedraMediaSdk::MediaScreen, VedraMediaSdk::VideoI420, 640, 360, 0, small.y.data(),
                             small.u.data(), small.v.data(), 640, 320, 320, 0, nullptr);
    // Nobody locks a frame between the two calls, so the larger one replaces the smaller and both
    // the buffer and the remembered size must follow.
    callback.OnMediaCallBack(VedraMediaSdk::MediaScreen, VedraMediaSdk::VideoI420, 1280, 720, 0, large.y.data(),
                             large.u.data(), large.v.data(), 1280, 640, 640, 0, nullptr);

    // A signal announcing the old size finds a newer frame: nothing is handed out.
    const unsigned char *picture = nullptr;
    callback.lockFrame(&picture, 640, 360);
    callback.unlockFrame();
    QVERIFY(!picture);
    callback.lockFrame(&picture, 1280, 720);
    callback.unlockFrame();
    QVERIFY(picture);
}

void TestVmFrames::mediaCallbackKeepsThePictureOnAnUnknownFormat()
{
    VmMediaCallback callback(VedraMediaSdk::MediaCamera);
    callback.setOutputEnabled(true);
    QSignalSpy output(&callback, &VmMediaCallback::signal_dataOutput);
    const I420 frame = referenceI420(pattern(64, 36, 5), 64, 36);
    callback.OnMediaCallBack(VedraMediaSdk::MediaCamera, VedraMediaSdk::VideoI420, 64, 36, 0, frame.y.data(),
                             frame.u.data(), frame.v.data(), 64, 32, 32, 0, nullptr);
    std::vector<uint8_t> before(64 * 36 * 4);
    const unsigned char *picture = nullptr;
    callback.lockFrame(&picture, 64, 36);
    // Copied out because the pointer is used just between lock and unlock, and the next callback
    // could change what it points to.
    std::memcpy(before.data(), picture, before.size());
    callback.unlockFrame();

    LogCapture log;
    // 64 * 36 * 2 = 4608 bytes of 9, passed for all three planes. Read as I420 by mistake, it
    // would give a flat picture, which the comparison below would notice.
    const std::vector<uint8_t> other(64 * 36 * 2, 9);
    callback.OnMediaCallBack(VedraMediaSdk::MediaCamera, 7, 64, 36, 0, other.data(), other.data(), other.data(), 64, 32,
                             32, 0, nullptr);
    // The second count comes from the unknown format: it is announced like the first, although the
    // picture behind it stays the old one.
    QCOMPARE(output.count(), 2);
    QVERIFY(log.contains(QStringLiteral("VmMediaCallback::OnMediaCallBack: output video format not support")));
    callback.lockFrame(&picture, 64, 36);
    const bool kept = std::memcmp(picture, before.data(), before.size()) == 0;
    callback.unlockFrame();
    QVERIFY(kept);
}

void TestVmFrames::pumpPushesTheReferenceConversion_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("641x361") << 641 << 361;
    QTest::newRow("1280x720") << 1280 << 720;
    // One row with an odd width: the chroma planes are 2 x 1, larger than halving downwards would
    // give.
    QTest::newRow("3x1") << 3 << 1;
}

void TestVmFrames::pumpPushesTheReferenceConversion()
{
    QFETCH(int, width);
    QFETCH(int, height);
    PictureSource source(width, height, 6);
    ExternalCapture external;
    VmExternalFramePump pump;
    // The size passed in is the announced one; here it matches what the source draws.
    QVERIFY(pump.step(&source, QSize(width, height), external.capture));

    QCOMPARE(pump.argbBytes(), width * height * 4);
    const int chromaStride = (width + 1) / 2;
    // For 641 x 361 this is 231401 + 2 * 321 * 181 = 347603 bytes, against 925604 for ARGB. For 3
    // x 1 it is 7 against 12.
    QCOMPARE(pump.i420Bytes(), width * height + 2 * chromaStride * ((height + 1) / 2));

    VedraMediaSdk::Test::FrameCopy received;
    QVERIFY(VedraMediaSdk::Test::lastExternalFrame(received));
    QCOMPARE(received.width, width);
    QCOMPARE(received.height, height);
    // The library must receive packed planes; with other strides the byte comparisons below would
    // not line up.
    QCOMPARE(received.strideY, width);
    QCOMPARE(received.strideU, chromaStride);
    QCOMPARE(received.strideV, chromaStride);
    const I420 expected = referenceI420(source.pixels(), width, height);
    QVERIFY(received.y == expected.y);
    QVERIFY(received.u == expected.u);
    QVERIFY(received.v == expected.v);
}

void TestVmFrames::pumpRemakesBuffersOnlyWhenTheSizeChanges()
{
    ExternalCapture external;
    VmExternalFramePump pump;
    PictureSource large(1280, 720);
    PictureSource small(960, 540);
    LogCapture log;
    QVERIFY(pump.step(&large, QSize(1280, 720), external.capture));
    // The same size again must keep the buffers, so the init line is still counted once and no
    // change line comes from this step.
    QVERIFY(pump.step(&large, QSize(1280, 720), external.capture));
    QVERIFY(pump.step(&small, QSize(960, 540), external.capture));
    // 1280 * 720 * 4 = 3686400 for the first size, and 960 * 540 * 4 = 2073600 for the changed
    // one. The count by prefix in between rules out a further change to some other size.
    QCOMPARE(log.count(QStringLiteral("VmScreenCaptureAdapter::timerEvent:init memsize:3686400")), 1);
    QCOMPARE(log.countStartingWith(QStringLiteral("VmScreenCaptureAdapter::timerEvent:change memsize:")), 1);
    QCOMPARE(log.count(QStringLiteral("VmScreenCaptureAdapter::timerEvent:change memsize:2073600")), 1);
    // Both sides are even, so the chroma adds exactly half: 518400 * 3 / 2 = 777600.
    QCOMPARE(pump.i420Bytes(), 960 * 540 * 3 / 2);
}

void TestVmFrames::pumpPushesNothingForAPictureThatDoesNotFit()
{
    ExternalCapture external;
    VmExternalFramePump pump;
    // The source announces less than it draws.
    PictureSource source(1280, 720);
    LogCapture log;
    // One line in every 500 steps that found no picture.
    for (int i = 0; i < 500; ++i) {
        // The offered 640 x 360 is smaller than the picture, so image() copies nothing and returns
        // false, and the step has to report that as failure.
        QVERIFY(!pump.step(&source, QSize(640, 360), external.capture));
    }
    VedraMediaSdk::Test::FrameCopy received;
    // Not one of the 500 steps may have handed a frame to the library, not even an empty or partly
    // filled one.
    QVERIFY(!VedraMediaSdk::Test::lastExternalFrame(received));
    QCOMPARE(log.countContaining(QStringLiteral("mix captrue size not match")), 1);
}

// The frames live in plain memory, so no display is needed.
QTEST_GUILESS_MAIN(TestVmFrames)
#include "tst_vmframes.moc"
