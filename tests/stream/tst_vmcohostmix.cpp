// The vm service's mixed stream on a real X display: the co-host's picture,
// as this client plays it, fills the co-host's region of the composed frame.

#include "platform/vedramedia/vedramediatest.h"
#include "stream/sdkbase/vmmixstreamprovider.h"
#include "stream/streamcontextsignal.h"
#include "stream/vm/vmcameracaptureadapter.h"
#include "stream/vm/vmplayeradapter.h"
#include "stream/vm/vmscreencaptureadapter.h"
#include "stream/vm/vmstreamcontext.h"

#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"

#include <QJsonObject>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

// Given to the fixture as the configured stream server and used again to build the mix URL, so
// both have the same prefix.
const QString Server = QStringLiteral("rtmp://127.0.0.1/live");

// Averages the Y plane over a rectangle. QRect's bottom() and right() are the last row and column
// inside it, hence the <=. The rectangle must not be empty and must lie within the frame, as
// neither is checked here.
int meanLuma(const VedraMediaSdk::Test::FrameCopy &frame, const QRect &rect)
{
    qint64 sum = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            sum += frame.y[size_t(y) * frame.strideY + x];
        }
    }
    return int(sum / (qint64(rect.width()) * rect.height()));
}

// Right and bottom are edges just past the region: 480, 240, 720, 420 describes the same area as
// QRect(480, 240, 240, 180).
MixStreamRegion regionOf(const QString &streamId, int left, int top, int right, int bottom)
{
    MixStreamRegion region;
    region.streamId = streamId;
    region.left = left;
    region.top = top;
    region.right = right;
    region.bottom = bottom;
    return region;
}

} // namespace

class TestVmCoHostMix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        StreamContextSignal::registerMetaTypes();
        m_fixture = std::make_unique<ReportServerFixture>(
            QJsonObject{{QStringLiteral("streamServerUrl"), Server}, {QStringLiteral("appId"), QStringLiteral("app")}});
        QVERIFY(m_fixture->isReady());
        VedraMediaSdk::Test::reset();
    }

    void cleanupTestCase()
    {
        // Cleanup also runs when the test stopped early, possibly before a context was
        // initialized.
        if (StreamContext::isInitialized() && StreamContext::current()) {
            StreamContext::current()->_uninitialize();
        }
        StreamContext::destroyAll();
        // No event loop runs after this point, so objects waiting for deferred deletion are
        // deleted here by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void coHostPictureFillsItsRegion();

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
};

void TestVmCoHostMix::coHostPictureFillsItsRegion()
{
    ClientContext *client = ClientContext::instance();
    client->setCurrentUser(QStringLiteral("{\"type\":\"teacher\",\"id\":\"t1\",\"name\":\"T\",\"token\":\"tok\"}"));
    client->setCurrentClass(QStringLiteral("{\"id\":\"L9\",\"category\":\"1vsN\",\"status\":2}"));
    QVERIFY(client->classController());
    // The base id for this class. The mix URL appends _7 to it and the shared screen's region
    // appends _4.
    const QString record = client->classController()->makeRecordStreamId();
    VmStreamContext::initialize();
    auto *context = qobject_cast<VmStreamContext *>(StreamContext::current());
    QVERIFY(context);

    // The teacher's shared screen is light grey, the co-host's camera dark grey.
    VedraMediaSdk::Test::setCapturePicture(VedraMediaSdk::MediaScreen, 180, 128, 128);
    // Luma 180 and 60 lie far apart compared with the tolerance of 4 used below, so a mean shows
    // which picture covers an area. Chroma 128 is neutral.
    VedraMediaSdk::Test::setCapturePicture(VedraMediaSdk::MediaCamera, 60, 128, 128);
    // The static casts here and below rely on the current context being a VmStreamContext, which
    // was verified above.
    auto *screen = static_cast<VmScreenCaptureAdapter *>(StreamContext::createScreenCaptureAdapter());
    screen->setCaptureSize(QSize(640, 360));
    screen->setVideoEncodeParams(800, 15);
    screen->start();

    // The co-host publishes; this client plays the stream in the co-host's
    // floating preview, 300 x 225 on screen.
    const QString coHost = StreamContext::makeStreamId(QStringLiteral("s7"), 1);
    auto *student = static_cast<VmCameraCaptureAdapter *>(context->_createCameraCaptureAdapter());
    student->setDeviceId(QStringLiteral("camera-0"), QStringLiteral("microphone-0"));
    student->setCaptureSize(QSize(320, 240));
    student->setVideoEncodeParams(300, 15);
    student->setPublishStream(coHost);
    student->enableSendStream(true);
    student->start();
    // The stream has to be out before the player asks for it.
    QVERIFY(VedraMediaSdk::Test::isPublished(coHost.toStdString()));

    QWidget preview;
    // Gives the widget an X window of its own. Together with the next two attributes this keeps
    // Qt's own painting and background from covering what is drawn into that window.
    preview.setAttribute(Qt::WA_NativeWindow);
    preview.setAttribute(Qt::WA_PaintOnScreen);
    preview.setAttribute(Qt::WA_NoSystemBackground);
    preview.setGeometry(600, 300, 300, 225);
    preview.show();
    // The window must be on screen before anything can be drawn into it.
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    std::unique_ptr<PlayerAdapter> player(StreamContext::createPlayerAdapter());
    QVERIFY(player);
    player->setVideoFrame(&preview);
    player->setStreamUrl(coHost, 3);
    player->playStream();

    // The teacher board's request: the screen over the whole frame, the
    // co-host's floating frame mapped into it, and an input nobody here plays.
    MixStreamConfig config;
    config.mixStreamUrl = Server + QLatin1Char('/') + record + QStringLiteral("_7");
    config.frameRate = 15;
    config.bitrate = 1200;
    config.width = 1280;
    config.height = 720;
    // The co-host stays last in the list: the steps below move it through last() and withdraw it
    // through removeLast().
    config.regions = {regionOf(record + QStringLiteral("_4"), 0, 0, 1280, 720),
                      regionOf(StreamContext::makeStreamId(QStringLiteral("s8"), 1), 0, 0, 16, 16),
                      regionOf(coHost, 480, 240, 720, 420)};
    QVERIFY(StreamContext::mixStream(config));
    // Three regions but one co-host input: the first is the screen, and s8 has no player here.
    QCOMPARE(context->mixStreamProvider()->coHostInputCount(), 1);

    const std::string mixUrl = config.mixStreamUrl.toStdString();
    VedraMediaSdk::Test::FrameCopy frame;
    // Inside the region (a margin for the encoder's chroma blocks), and the
    // screen on all four sides of it.
    auto shows = [&](const QRect &coHostArea) {
        // The mix is polled, so a missing frame or one of another size means not yet, not failure.
        if (!VedraMediaSdk::Test::publishedFrame(mixUrl, frame) || frame.width != 1280 || frame.height != 720) {
            return false;
        }
        // For the first area this is 232 x 172 at 484, 244. The four strips around it are 32
        // pixels thick and keep 8 pixels of distance: the left one covers x 440 to 471, the right
        // one starts at 728.
        const QRect inner = coHostArea.adjusted(4, 4, -4, -4);
        const QList<QRect> around{QRect(coHostArea.left() - 40, coHostArea.top() + 4, 32, inner.height()),
                                  QRect(coHostArea.right() + 9, coHostArea.top() + 4, 32, inner.height()),
                                  QRect(coHostArea.left() + 4, coHostArea.top() - 40, inner.width(), 32),
                                  QRect(coHostArea.left() + 4, coHostArea.bottom() + 9, inner.width(), 32)};
        if (qAbs(meanLuma(frame, inner) - 60) > 4) {
            return false;
        }
        for (const QRect &side : around) {
            if (qAbs(meanLuma(frame, side) - 180) > 4) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shows(QRect(480, 240, 240, 180)), 15000);

    // The co-host's frame dragged: the picture follows the new request.
    config.regions.last() = regionOf(coHost, 120, 400, 360, 580);
    QVERIFY(StreamContext::mixStream(config));
    QTRY_VERIFY_WITH_TIMEOUT(shows(QRect(120, 400, 240, 180)), 15000);
    // The frame still holds the copy from the last successful poll. The old place must show the
    // screen again; it does not overlap the new region.
    QVERIFY(qAbs(meanLuma(frame, QRect(484, 244, 232, 172)) - 180) <= 4);

    // The co-host withdrawn: the screen fills the frame again.
    config.regions.removeLast();
    QVERIFY(StreamContext::mixStream(config));
    QCOMPARE(context->mixStreamProvider()->coHostInputCount(), 0);
    // The inner part of the second region, with the same margin of 4 as in the lambda.
    QTRY_VERIFY_WITH_TIMEOUT(VedraMediaSdk::Test::publishedFrame(mixUrl, frame) &&
                                 qAbs(meanLuma(frame, QRect(124, 404, 232, 172)) - 180) <= 4,
                             15000);

    player->stopStream();
    // Carries nothing but the URL, which ties it to the mix started above; its regions stay empty.
    MixStreamConfig stop;
    stop.mixStreamUrl = config.mixStreamUrl;
    QVERIFY(StreamContext::mixStream(stop));
    student->stop();
    screen->stop();
}

// The preview is a QWidget, so this needs the full application object, unlike the tests that run
// without a GUI.
QTEST_MAIN(TestVmCoHostMix)
#include "tst_vmcohostmix.moc"
