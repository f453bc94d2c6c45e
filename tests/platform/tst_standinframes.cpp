// What a user sees of the Agora and Zego stand-ins: their camera previews
// and the streams they play move in the native windows the client handed
// them.
#include "platform/agora/agorastandin.h"
#include "platform/zego/zegoavkit.h"
#include "platform/zego/zegostandin.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QWidget>
#include <QtTest>

using namespace agora;

namespace {

class SilentHandler final : public rtc::IRtcEngineEventHandler
{};

// A native window Qt never paints into, as the client's video canvas.
std::unique_ptr<QWidget> makeCanvas(int x)
{
    // The engine needs a window of its own to draw into, which winId() then names. The other
    // attributes keep Qt from clearing or repainting it through its own buffer, which could wipe
    // out a frame between two grabs.
    auto canvas = std::make_unique<QWidget>();
    canvas->setAttribute(Qt::WA_NativeWindow);
    canvas->setAttribute(Qt::WA_PaintOnScreen);
    canvas->setAttribute(Qt::WA_NoSystemBackground);
    canvas->setAttribute(Qt::WA_OpaquePaintEvent);
    // The tests pass x = 50 and x = 500; 50 + 320 = 370, so the two canvases are placed apart and
    // a grab of one does not pick up the other.
    canvas->setGeometry(x, 100, 320, 180);
    canvas->show();
    return canvas;
}

QImage grab(const QWidget &canvas)
{
    // The frames do not pass through Qt's painting, so rendering the widget would miss them. The
    // pixels are read from the screen instead, with window 0 as the desktop and global
    // coordinates; a window lying over the canvas would be read too.
    const QRect r(canvas.mapToGlobal(QPoint(0, 0)), canvas.size());
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Distinct grey bands along the middle row: the stand-in's bars give two.
int greyLevels(const QImage &image)
{
    // Green from 0 to 255 divided by 32 gives 8 bands, so small differences do not count: 40 and
    // 60 both give 1, while 70 gives 2. An empty image gives 0.
    QSet<int> levels;
    for (int x = 0; x < image.width(); ++x)
        levels.insert(qGreen(image.pixel(x, image.height() / 2)) / 32);
    return levels.size();
}

} // namespace

class TestStandInFrames : public QObject
{
    Q_OBJECT

private slots:
    void previewAndRemoteVideoMove()
    {
        SilentHandler handler;
        rtc::IRtcEngine *engine = createAgoraRtcEngine();
        QCOMPARE(engine->initialize({&handler, "app"}), 0);
        auto local = makeCanvas(50);
        auto remote = makeCanvas(500);
        // Until the windows are exposed, a grab would read whatever lies beneath them.
        QVERIFY(QTest::qWaitForWindowExposed(local.get()));
        QVERIFY(QTest::qWaitForWindowExposed(remote.get()));

        rtc::VideoCanvas own;
        own.view = reinterpret_cast<void *>(local->winId());
        QCOMPARE(engine->setupLocalVideo(own), 0);
        QCOMPARE(engine->startPreview(), 0);
        QImage first;
        // Each poll stores a new grab in first, so the image that ends the wait is the one
        // compared below.
        QVERIFY(QTest::qWaitFor([&] { return (first = grab(*local), greyLevels(first) >= 2); }, 20000));
        QTest::qWait(300); // two grabs a user would compare, 300 ms apart
        QVERIFY(grab(*local) != first);

        standin::RemoteUser member;
        member.uid = 7;
        standin::currentEngine()->addRemoteUser(member);
        rtc::VideoCanvas theirs;
        theirs.view = reinterpret_cast<void *>(remote->winId());
        theirs.uid = 7;
        QCOMPARE(engine->setupRemoteVideo(theirs), 0);
        QVERIFY(greyLevels(grab(*remote)) < 2); // nothing before the channel is joined
        QCOMPARE(engine->joinChannel("", "room", "", 1), 0);
        QVERIFY(QTest::qWaitFor([&] { return (first = grab(*remote), greyLevels(first) >= 2); }, 20000));
        QTest::qWait(300);
        QVERIFY(grab(*remote) != first);

        // The engine is shut down while the handler and both canvases it was given still exist;
        // they go at the end of the function.
        engine->stopPreview();
        engine->leaveChannel();
        engine->release();
        standin::reset();
    }

    void zegoPreviewAndPlayMove()
    {
        static const unsigned char signature[32] = {};
        QVERIFY(ZEGO::AV::InitSDK(7, signature, 32));
        auto preview = makeCanvas(50);
        auto played = makeCanvas(500);
        QVERIFY(QTest::qWaitForWindowExposed(preview.get()));
        QVERIFY(QTest::qWaitForWindowExposed(played.get()));

        QVERIFY(ZEGO::AV::SetPreviewView(reinterpret_cast<void *>(preview->winId())));
        QVERIFY(ZEGO::AV::StartPreview());
        QImage first;
        QVERIFY(QTest::qWaitFor([&] { return (first = grab(*preview), greyLevels(first) >= 2); }, 20000));
        QTest::qWait(300);
        QVERIFY(grab(*preview) != first);

        // SetView and PlayStream get the same 0, which ties the stream to this window.
        QVERIFY(ZEGO::AV::SetView(reinterpret_cast<void *>(played->winId()), 0));
        QVERIFY(greyLevels(grab(*played)) < 2); // nothing plays there yet
        QVERIFY(ZEGO::AV::PlayStream("file:///lesson.mp4", 0));
        QVERIFY(QTest::qWaitFor([&] { return (first = grab(*played), greyLevels(first) >= 2); }, 20000));
        QTest::qWait(300);
        QVERIFY(grab(*played) != first);
        ZegoStandIn::reset();
    }
};

QTEST_MAIN(TestStandInFrames)
#include "tst_standinframes.moc"
