// The client's three stacked windows keep their order on an X11 desktop, with
// and without a window manager: the start page the main window shows is what
// a screen grab of the whole display finds, not the background window or the
// video layer window under it; again after a minimise and restore, and after
// the full-screen switch of a class join.
#include "lumorafixture.h"
#include "xwindows.h"

#include "platform/os/windowbus.h"

#include <QColor>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

constexpr int kProgramWaitMs = LumoraFixture::kProgramWaitMs;

// A block of a colour nothing else on the screen has, at a known place of
// the start page; the page enters the class when its address asks for it.
const QRgb kBlockColour = qRgb(0x1e, 0x90, 0xff);
constexpr int kBlockWidth = 400;
constexpr int kBlockHeight = 300;
// The page signs in, then asks "/go" until the test answers "1" and enters the
// class it carries.
QByteArray page()
{
    return QStringLiteral(
               "<html><body style='margin:0;background:#ffffff'>"
               "<div style='position:absolute;left:200px;top:150px;width:400px;height:300px;background:#1e90ff'>"
               "</div><script>"
               "webAdapter.loginResponse(JSON.stringify({id:'42',type:'student',name:'Z',token:'t'}));"
               "var timer = setInterval(function () {"
               "  var go = new XMLHttpRequest(); go.open('GET', '/go', false); go.send();"
               "  if (go.responseText == '1') {"
               "    clearInterval(timer); webAdapter.joinClassRoomWithCallback(JSON.stringify(%1), '');"
               "  }"
               "}, 200);</script></body></html>")
        .arg(LumoraFixture::compactJson(LumoraFixture::testClass()))
        .toUtf8();
}

int pixelsOf(const QImage &image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            count += (line[x] & 0xffffff) == (colour & 0xffffff) ? 1 : 0;
        }
    }
    return count;
}

// The whole block shows on the screen.
bool blockShown()
{
    return pixelsOf(xwindows::grabScreen(), kBlockColour) >= kBlockWidth * kBlockHeight;
}

// The full-screen classroom page is what the screen shows: none of the
// start page's block is left, and the middle of the screen is neither the
// background window's white frame nor the video layer's class backdrop
// (light grey, 214..236 red) that lie under the main window.
bool classRoomShown()
{
    const QImage screen = xwindows::grabScreen();
    if (screen.isNull() || pixelsOf(screen, kBlockColour) != 0) {
        return false;
    }
    const QColor middle = screen.pixelColor(screen.width() / 2, screen.height() / 2);
    const bool backgroundFrame = middle == QColor(Qt::white);
    const bool videoLayerBackdrop = middle.red() >= 210 && middle.red() <= 240 && middle.green() >= 216 &&
                                    middle.green() <= 244 && middle.blue() >= 222 && middle.blue() <= 247;
    return !backgroundFrame && !videoLayerBackdrop;
}

quint64 mainWindow()
{
    return platform::os::findWindow(QStringLiteral("MainWindow"), QString());
}

} // namespace

class TestWindowStack : public LumoraFixture
{
    Q_OBJECT

private:
    std::unique_ptr<QProcess> m_windowManager;

private slots:
    void init() { QVERIFY(setUpRun(QStringLiteral(LUMORA_PROGRAM))); }

    void cleanup()
    {
        const QStringList outside = tearDownRun();
        if (m_windowManager) {
            m_windowManager->terminate();
            if (!m_windowManager->waitForFinished(5000)) {
                m_windowManager->kill();
                m_windowManager->waitForFinished(5000);
            }
            m_windowManager.reset();
        }
        QTRY_VERIFY(!xwindows::windowManagerRunning());
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    void startPageIsOnTop_data()
    {
        QTest::addColumn<bool>("withWindowManager");
        QTest::newRow("no window manager") << false;
        QTest::newRow("openbox") << true;
    }

    void startPageIsOnTop()
    {
        QFETCH(bool, withWindowManager);
        if (withWindowManager) {
            QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(),
                     "openbox is missing: scripts/ensure-deps installs it");
            m_windowManager = std::make_unique<QProcess>();
            m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_windowManager->setStandardOutputFile(QProcess::nullDevice());
            m_windowManager->start(QStringLiteral("openbox"), QStringList());
            QVERIFY(m_windowManager->waitForStarted(kProgramWaitMs));
            QTRY_VERIFY_WITH_TIMEOUT(xwindows::windowManagerRunning(), kProgramWaitMs);
        }
        serveClassSettings();
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/go"), HttpFakeReply{200, "0", "text/plain", {}, 0, false});
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/start"),
                           HttpFakeReply{200, page(), "text/html", {}, 0, false});
        QProcess *client = start();
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::webViewLoadFinished")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(blockShown(), 20000);

        // Minimised, the page is gone from the screen where a window manager
        // hides it; restored, it is on top again.
        QVERIFY(platform::os::postMessage(mainWindow(), platform::os::wm::SysCommand, 61472));
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("mainwindow minimize")), kProgramWaitMs);
        if (withWindowManager) {
            QTRY_VERIFY_WITH_TIMEOUT(!blockShown(), 20000);
        }
        QVERIFY(platform::os::postMessage(mainWindow(), platform::os::wm::SysCommand, 61728));
        QTRY_VERIFY_WITH_TIMEOUT(blockShown(), 20000);

        // The class join switches to the full-screen classroom page: what
        // the screen shows is the main window's, all over.
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/go"), HttpFakeReply{200, "1", "text/plain", {}, 0, false});
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::classRoomJoined")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(classRoomShown(), 20000);
        QCOMPARE(client->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestWindowStack)
#include "tst_windowstack.moc"
