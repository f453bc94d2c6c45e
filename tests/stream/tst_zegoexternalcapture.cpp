#include "platform/zego/zegoavkit.h"
#include "platform/zego/zegostandin.h"
#include "stream/zego/zegoexternalcapturefactory.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// The SDK's side of the device, recording what reaches it.
class Client final : public AVE::VideoCaptureClient
{
public:
    // Only counts: the client lives on the test's stack, so it can be handed to the device again
    // after the device has let it go.
    void Destroy() override { ++destroyed; }
    void OnError(const char *) override {}
    void OnIncomingCapturedData(const char *, int length, const AVE::VideoCaptureFormat &format, unsigned long long,
                                unsigned int timeScale) override
    {
        ++frames;
        lastLength = length;
        lastFormat = format;
        lastTimeScale = timeScale;
    }
    void OnTakeSnapshot(void *) override {}
    void SetFillMode(int mode) override { fillMode = mode; }

    int frames = 0;
    int destroyed = 0;
    // Starts at a value no check expects, so a 0 read later proves that the device called
    // SetFillMode().
    int fillMode = -1;
    int lastLength = 0;
    unsigned int lastTimeScale = 0;
    AVE::VideoCaptureFormat lastFormat;
};

const unsigned char kSignature[32] = {};

} // namespace

class TestZegoExternalCapture : public QObject
{
    Q_OBJECT

private slots:
    void pushesReachTheClientOnlyWhileCapturing()
    {
        ZegoExternalCaptureFactory factory;
        Client client;
        // 8 x 2 pixels of 4 bytes are 64 bytes, and one row is 8 x 4 = 32; the length and stride
        // checks below rest on this.
        const QByteArray image(8 * 2 * 4, '\x7f');
        const auto push = [&] { return factory.pushWindowImage(reinterpret_cast<const uchar *>(image.data()), 8, 2); };

        QVERIFY(!push()); // no device yet
        QSignalSpy created(&factory, &ZegoExternalCaptureFactory::sigDeviceCreated);
        AVE::VideoCaptureDevice *device = factory.Create("aux");
        QCOMPARE(created.count(), 1);
        QCOMPARE(device->SupportBufferType(), 1);
        device->AllocateAndStart(&client);
        QCOMPARE(client.fillMode, 0);
        QVERIFY(!push()); // allocated, not yet capturing

        QCOMPARE(device->StartCapture(), 0);
        QVERIFY(push());
        QCOMPARE(client.lastFormat.width, 8);
        QCOMPARE(client.lastFormat.height, 2);
        QCOMPARE(client.lastFormat.strides[0], 32);
        QCOMPARE(client.lastFormat.strides[1], 0);
        QCOMPARE(client.lastFormat.pixel_format, 4);
        QCOMPARE(client.lastLength, 64);
        QCOMPARE(client.lastTimeScale, 1000u);
        // An empty size or a null image is refused even while the device captures.
        QVERIFY(!factory.pushWindowImage(reinterpret_cast<const uchar *>(image.data()), 0, 2));
        QVERIFY(!factory.pushWindowImage(nullptr, 8, 2));

        device->StopCapture();
        QVERIFY(!push()); // client still stored, capture stopped
        device->StartCapture();
        // Called on a running capture, this must both end the capture and release the client
        // through Destroy().
        device->StopAndDeAllocate();
        QCOMPARE(client.destroyed, 1);
        QVERIFY(!push());
        device->AllocateAndStart(&client);
        device->StartCapture();
        QVERIFY(push());
        // Two pushes were accepted, one in each capture; the refused ones must not show up as
        // frames.
        QCOMPARE(client.frames, 2);

        QSignalSpy destroyed(&factory, &ZegoExternalCaptureFactory::sigDeviceDestroyed);
        factory.Destroy(nullptr); // the stored device goes, whatever is named
        QCOMPARE(destroyed.count(), 1);
        QVERIFY(!factory.hasDevice());
        QVERIFY(!push());
    }

    // Frames pushed from another thread while the SDK starts and ends the
    // screen channel's capture over and over never reach a destroyed device
    // (shown by AddressSanitizer and ThreadSanitizer builds).
    void pushesRaceTheSdkSafely()
    {
        ZegoStandIn::reset();
        ZegoExternalCaptureFactory factory;
        ZEGO::VCAP::SetVideoCaptureFactory(&factory, ZEGO::AV::PUBLISH_CHN_AUX);
        QVERIFY(ZEGO::AV::InitSDK(1, kSignature, 32));
        QVERIFY(ZEGO::AV::LoginChannel("u1", "u1", "room", 1));

        std::atomic<bool> running{true};
        std::atomic<int> delivered{0};
        std::thread pusher([&] {
            const QByteArray image(16 * 16 * 4, '\x20');
            while (running)
                if (factory.pushWindowImage(reinterpret_cast<const uchar *>(image.data()), 16, 16))
                    ++delivered;
        });
        // Each round takes the device from creation to release, so the pusher meets it in all
        // these states.
        for (int round = 0; round < 200; ++round) {
            QVERIFY(ZEGO::AV::StartPublish2("u1_4", "u1_4", 0, nullptr, ZEGO::AV::PUBLISH_CHN_AUX));
            ZegoStandIn::flush();
            QVERIFY(factory.hasDevice());
            QVERIFY(ZEGO::AV::StopPublish(0, nullptr, ZEGO::AV::PUBLISH_CHN_AUX));
            ZegoStandIn::flush();
            QVERIFY(!factory.hasDevice());
        }
        running = false;
        pusher.join();
        // Compared after the join, when no push can still raise the counter: a push that returned
        // true must have arrived, and a refused one must not have.
        QCOMPARE(ZegoStandIn::externalFramesReceived(), delivered.load());
        ZEGO::AV::UninitSDK();
        ZegoStandIn::reset();
    }
};

// No widget or window is used here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestZegoExternalCapture)
#include "tst_zegoexternalcapture.moc"
