/*
 * Checks that a window-capture publisher drives the media SDK's capture object in the right order
 * and pushes converted pictures to its publish address. A synthetic two-colour picture source
 * feeds the publisher, and the fake SDK records calls and frames under the Test namespace, which
 * the tests then read back. Some tests drive ticks by hand through publishFrame; the one on
 * publishing announcements lets the publisher tick by itself while the event loop runs. The fake's
 * state is shared by the whole process, so it is reset before each test and checked for leftover
 * captures after it.
 */
#include "flatcolour.h"
#include "platform/vedramedia/vedramediasdk.h"
#include "platform/vedramedia/vedramediatest.h"
#include "recording/docrecord/vmwindowcapture.h"
#include "stream/sdkbase/icapureimage.h"

#include <QtTest>

#include <cstring>
#include <string>
#include <vector>

using namespace VedraMediaSdk;

namespace {

const QString Url = QStringLiteral("vm://record/doc_1");

// Two vertical bands of flat colour, split at an even column so that every
// chroma sample lies in one band. Hands out its own pixels, or copies them
// into a caller's buffer of its size.
class BandSource : public ICapureImage
{
public:
    // Left is bluish and Right is orange, so they lie far apart in luma, and U and V lean in
    // opposite directions. A sample taken from the wrong band, or swapped chroma planes, therefore
    // shows up in the comparison.
    static constexpr quint32 Left = 0xff2060c0;
    static constexpr quint32 Right = 0xffe0a040;

    BandSource(int width, int height)
        : m_width(width)
        , m_height(height)
        , m_pixels(size_t(width) * height)
    {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                m_pixels[size_t(y) * width + x] = x < split(width) ? Left : Right;
            }
        }
    }

    // The integer division rounds down to an even column: 641 gives 320 and 5 gives 2. A width of
    // 3 gives 0, so that picture is entirely Right.
    static int split(int width) { return width / 4 * 2; }

    // With a null data pointer the caller receives a pointer into m_pixels, which stays owned by
    // this object and is valid only while it lives. With a buffer of another size nothing is
    // copied and the answer is false, but the true size is still reported, so the caller can
    // allocate and ask again.
    bool image(void **data, int *width, int *height) override
    {
        ++calls;
        // Must be worked out before the next two lines overwrite the caller's size; afterwards the
        // comparison would always succeed and the copy could overrun a smaller buffer.
        const bool fits = *width == m_width && *height == m_height;
        *width = m_width;
        *height = m_height;
        if (!*data) {
            *data = m_pixels.data();
            return true;
        }
        if (fits) {
            std::memcpy(*data, m_pixels.data(), m_pixels.size() * 4);
        }
        return fits;
    }

    int calls = 0;

private:
    const int m_width;
    const int m_height;
    std::vector<quint32> m_pixels;
};

using flatcolour::near;
using flatcolour::yuvOf;

// The publisher's signals in the order the GUI thread received them.
class SignalLog : public QObject
{
public:
    explicit SignalLog(VmWindowCapture *capture)
    {
        // The outer lambda builds one slot per signal. The inner one keeps only the name pointer,
        // which is fine because string literals outlive the connection. Passing this as the
        // context delivers signals raised on another thread through this object's event loop, so a
        // test has to spin the loop to see them.
        const auto log = [this](const char *name) { return [this, name] { names << QString::fromLatin1(name); }; };
        connect(capture, &VmWindowCapture::signal_recordStarted, this, log("started"));
        connect(capture, &VmWindowCapture::signal_recordStopped, this, log("stopped"));
        connect(capture, &VmWindowCapture::signal_networkError, this, log("networkError"));
        connect(capture, &VmWindowCapture::signal_networkResumed, this, log("networkResumed"));
        connect(capture, &VmWindowCapture::signal_microphoneFailed, this, log("microphoneFailed"));
    }
    QStringList names;
};

std::vector<std::string> calls(std::initializer_list<const char *> list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

} // namespace

class TestVmWindowCapture : public QObject
{
    Q_OBJECT

private slots:
    void init() { Test::reset(); }

    // Runs after the test's local publisher is destroyed, so tests that never call uninit also
    // prove that destruction gives up the capture.
    void cleanup() { QCOMPARE(Test::liveCaptures(), 0); }

    void startAndStopCallTheCaptureInOrder()
    {
        VmWindowCapture capture;
        QVERIFY(capture.init());
        capture.setUrl(Url);
        capture.setFrameRateAndBitrate(15, 400000);
        capture.setCaptureSize(800, 448);
        capture.setMicrophoneDevice(QStringLiteral("microphone-0"));
        capture.setSpeakerDevice(QStringLiteral("speaker-0"));
        // Before start: the stream begins with the microphone muted.
        capture.enableMicRecord(false);
        // Reading the record also empties it. This drops the calls made by init and the setters,
        // so the comparison below begins with setEncodeSize.
        Test::takeCaptureCalls();

        capture.setEncodeSize(960, 540);
        capture.start();
        // The encode resolution appears twice: once from setEncodeSize, which reaches the capture
        // even before start, and once from start itself. The mute state goes in ahead of "start",
        // and beginPublish comes last, once the address is set.
        QCOMPARE(
            Test::takeCaptureCalls(),
            calls({"setEncodeResolution:960,540,15", "setSpeaker:1,speaker-0", "setMicrophone:microphone-0",
                   "setCamera:FakeCamera-RV32", "setCaptureResolution:800,448,15", "setEncodeResolution:960,540,15",
                   "setVideoBitrate:400000", "resetPublish", "endPublish", "setPublishUrl:vm://record/doc_1",
                   "muteAudio:1", "setScreenCaptureOption:1", "start", "beginPublish"}));
        QVERIFY(capture.isStarted());
        QVERIFY(Test::isPublished(Url.toStdString()));

        // While started, device and microphone changes reach the capture at once; repeats do not.
        capture.setMicrophoneDevice(QStringLiteral("microphone-1"));
        capture.setMicrophoneDevice(QStringLiteral("microphone-1"));
        capture.setSpeakerDevice(QString());
        capture.enableMicRecord(true);
        capture.enableMicRecord(true);
        QCOMPARE(Test::takeCaptureCalls(), calls({"setMicrophone:microphone-1", "setSpeaker:1,", "muteAudio:0"}));

        capture.stop();
        // The second stop must add no calls to the record.
        capture.stop();
        QCOMPARE(Test::takeCaptureCalls(), calls({"setScreenCaptureOption:0", "endPublish", "stop"}));
        QVERIFY(!capture.isStarted());
        QVERIFY(!Test::isPublished(Url.toStdString()));

        // Called explicitly, since the release made by the destructor would come too late to be
        // compared here.
        capture.uninit();
        QCOMPARE(Test::takeCaptureCalls(), calls({"release"}));
    }

    void ticksWithoutAPictureOnlyLearnTheSize_data()
    {
        QTest::addColumn<bool>("withSource");
        QTest::newRow("no source") << false;
        QTest::newRow("a source without frames") << true;
    }

    void ticksWithoutAPictureOnlyLearnTheSize()
    {
        QFETCH(bool, withSource);
        // A source that never has a frame and keeps the size it was asked for.
        class EmptySource : public ICapureImage
        {
        public:
            bool image(void **, int *, int *) override { return false; }
        } empty;
        VmWindowCapture capture;
        QVERIFY(capture.init());
        capture.setUrl(Url);
        if (withSource) {
            capture.setImageSource(&empty);
        }
        capture.start();
        for (int tick = 0; tick < 3; ++tick) {
            // Each call covers one message, and the test fails if it never comes. Setting it on
            // every pass therefore demands that all three ticks take the size-learning path.
            QTest::ignoreMessage(QtInfoMsg, "VmWindowCapture::timerEvent:update image size");
            capture.publishFrame();
        }
        Test::FrameCopy frame;
        QVERIFY(!Test::lastExternalFrame(frame));
        QVERIFY(!Test::publishedFrame(Url.toStdString(), frame));
    }

    // One tick learns the picture's size, the next converts and pushes it;
    // odd sizes take chroma planes of ((w + 1) / 2) x ((h + 1) / 2) and
    // are handed over with those strides.
    void learnsTheSizeThenPushesI420_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bytes");
        // 960 * 540 luma bytes plus two chroma planes of 480 * 270: 518400 + 259200 = 777600.
        QTest::newRow("960 x 540") << 960 << 540 << 777600;
        QTest::newRow("641 x 481") << 641 << 481 << 641 * 481 + 2 * 321 * 241;
        QTest::newRow("3 x 3") << 3 << 3 << 9 + 2 * 2 * 2;
        // A single row still needs a chroma row: (1 + 1) / 2 = 1, giving 5 + 6 = 11 bytes.
        QTest::newRow("5 x 1") << 5 << 1 << 5 + 2 * 3 * 1;
    }

    void learnsTheSizeThenPushesI420()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bytes);
        BandSource source(width, height);
        VmWindowCapture capture;
        QVERIFY(capture.init());
        capture.setUrl(Url);
        capture.setImageSource(&source);
        capture.start();

        capture.publishFrame();
        Test::FrameCopy frame;
        QVERIFY(!Test::lastExternalFrame(frame));
        capture.publishFrame();
        QVERIFY(Test::lastExternalFrame(frame));

        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        QCOMPARE(frame.width, width);
        QCOMPARE(frame.height, height);
        QCOMPARE(frame.strideY, width);
        QCOMPARE(frame.strideU, chromaWidth);
        QCOMPARE(frame.strideV, chromaWidth);
        QCOMPARE(int(frame.y.size() + frame.u.size() + frame.v.size()), bytes);

        QVERIFY(Test::publishedFrame(Url.toStdString(), frame));
        const std::vector<uint8_t> left = yuvOf(BandSource::Left);
        const std::vector<uint8_t> right = yuvOf(BandSource::Right);
        const int split = BandSource::split(width);
        // Visits only the first and last rows, such as 0 and 539 for a height of 540. The qMax
        // keeps the step from being 0, and the loop from never ending, when the height is 1.
        for (int y = 0; y < height; y += qMax(1, height - 1)) {
            for (int x = 0; x < width; ++x) {
                const std::vector<uint8_t> &expected = x < split ? left : right;
                QVERIFY2(near(frame.y[size_t(y) * width + x], expected[0]), qPrintable(QString::number(x)));
            }
        }
        for (int cy = 0; cy < chromaHeight; cy += qMax(1, chromaHeight - 1)) {
            for (int cx = 0; cx < chromaWidth; ++cx) {
                // Chroma sample cx covers columns 2 * cx and 2 * cx + 1. At width 641 the split is
                // 320, so sample 159 (columns 318 and 319) is Left and sample 160 is Right.
                const std::vector<uint8_t> &expected = 2 * cx < split ? left : right;
                QVERIFY(near(frame.u[size_t(cy) * chromaWidth + cx], expected[1]));
                QVERIFY(near(frame.v[size_t(cy) * chromaWidth + cx], expected[2]));
            }
        }
        // One request per tick: the first learns the size, the second fetches the pixels.
        QCOMPARE(source.calls, 2);
    }

    void captureEventsBecomeSignals_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("1003") << int(CapturePublishStarted) << QStringList{"started"};
        QTest::newRow("1004") << int(CapturePublishStopped) << QStringList{"stopped"};
        QTest::newRow("2001") << int(CaptureNetworkFailed) << QStringList{"networkError"};
        QTest::newRow("2002") << int(CaptureNetworkResumed) << QStringList{"networkResumed"};
        // A codec failure has no signal of its own; listeners see the same one as for an ordinary
        // stop.
        QTest::newRow("2008") << int(CaptureCodecInitFailed) << QStringList{"stopped"};
        QTest::newRow("2013") << int(CaptureMicrophoneOpenFailed) << QStringList{"microphoneFailed"};
        QTest::newRow("2012, only logged") << int(CaptureCameraOpenFailed) << QStringList();
        QTest::newRow("1010, only logged") << int(CaptureOverlayFileCompleted) << QStringList();
    }

    void captureEventsBecomeSignals()
    {
        QFETCH(int, event);
        QFETCH(QStringList, expected);
        VmWindowCapture capture;
        QVERIFY(capture.init());
        SignalLog log(&capture);
        Test::raiseCaptureEvent(event);
        // Events arrive in order: another event after it marks its end.
        const bool resumed = event == CaptureNetworkResumed;
        // The marker has to differ from the signal under test. With networkResumed as the marker
        // for its own event, the wait would end on the event's signal instead of the one after it.
        const QString marker = resumed ? QStringLiteral("networkError") : QStringLiteral("networkResumed");
        Test::raiseCaptureEvent(resumed ? CaptureNetworkFailed : CaptureNetworkResumed);
        QTRY_VERIFY_WITH_TIMEOUT(log.names.contains(marker), 20000);
        // Comparing the whole list also catches surplus signals: for an event that is only logged,
        // the marker must stand alone.
        QCOMPARE(log.names, expected + QStringList{marker});
    }

    // The stand-in announces the first frame that reaches the publish
    // address, and the end of publishing.
    void publishingIsAnnouncedAtTheFirstFrameAndAtStop()
    {
        BandSource source(64, 32);
        VmWindowCapture capture;
        QVERIFY(capture.init());
        SignalLog log(&capture);
        capture.setUrl(Url);
        capture.setImageSource(&source);
        capture.start();
        // No publishFrame call is needed here, because waiting runs the event loop and the
        // publisher's own ticks send the frames.
        QTRY_COMPARE_WITH_TIMEOUT(log.names, QStringList{"started"}, 20000);
        QVERIFY(Test::framesSent(Url.toStdString()) >= 1);
        capture.stop();
        // The extra parentheses keep the preprocessor from splitting the braced list at its comma
        // into two macro arguments.
        QTRY_COMPARE_WITH_TIMEOUT(log.names, (QStringList{"started", "stopped"}), 20000);
    }

    void withoutTheLibraryNothingIsCalled()
    {
        Test::setInitialiseFails(true);
        const int starts = Test::initialiseCount();
        BandSource source(64, 32);
        VmWindowCapture capture;
        QVERIFY(!capture.init());
        capture.setImageSource(&source);
        capture.setEncodeSize(960, 540);
        capture.start();
        capture.publishFrame();
        // Two ticks, because with a working library the first would only learn the size and the
        // second would push a frame.
        capture.publishFrame();
        capture.stop();
        QVERIFY(!capture.isStarted());
        QCOMPARE(source.calls, 0);
        QCOMPARE(Test::takeCaptureCalls(), std::vector<std::string>());
        // Exactly one attempt: neither start nor the ticks try to initialise the library again
        // after init has failed.
        QCOMPARE(Test::initialiseCount(), starts + 1);
        QVERIFY(!Test::isInitialised());
    }
};

// Runs on a QCoreApplication, which supplies the event loop the waits need without requiring a
// display.
QTEST_GUILESS_MAIN(TestVmWindowCapture)
#include "tst_vmwindowcapture.moc"
