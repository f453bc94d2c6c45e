// The client's three stacked windows keep their order on an X11 desktop, with
// and without a window manager: the start page the main window shows is what
// a screen grab of the whole display finds, not the background window or the
// video layer window under it; again after a minimise and restore, and after
// the full-screen switch of a class join. Another program's window over the
// client does not show through the class page once the main window is
// brought forward from outside (raised or activated; with a window manager,
// which raises only the main window and what it knows belongs to it, or
// without, by a program acting as one).
#include "lumorafixture.h"
#include "xwindows.h"

#include "platform/os/windowbus.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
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
bool classRoomShown(const QImage &screen)
{
    if (screen.isNull() || pixelsOf(screen, kBlockColour) != 0) {
        return false;
    }
    const QColor middle = screen.pixelColor(screen.width() / 2, screen.height() / 2);
    const bool backgroundFrame = middle == QColor(Qt::white);
    const bool videoLayerBackdrop = middle.red() >= 210 && middle.red() <= 240 && middle.green() >= 216 &&
                                    middle.green() <= 244 && middle.blue() >= 222 && middle.blue() <= 247;
    return !backgroundFrame && !videoLayerBackdrop;
}

bool classRoomShown()
{
    return classRoomShown(xwindows::grabScreen());
}

// The screen has the right and bottom edges of a drawing of the main
// window's start size (1080 x 650, its content inset by 10) at the top
// left: the colour changes between just inside and just outside them along
// nearly all of the right edge and much of the bottom one.
bool oldSizeEdges(const QImage &screen)
{
    if (screen.isNull()) {
        return false;
    }
    int rows = 0;
    for (int y = 50; y < 600; ++y) {
        rows += screen.pixel(1050, y) != screen.pixel(1090, y) ? 1 : 0;
    }
    int columns = 0;
    for (int x = 50; x < 1000; ++x) {
        columns += screen.pixel(x, 620) != screen.pixel(x, 660) ? 1 : 0;
    }
    return rows * 10 >= 550 * 9 && columns * 10 >= 950 * 3;
}

// A screen grab kept for a look after a failing run: its place among the
// grabs, the time since the join and whether it shows the old size.
struct Frame {
    int index;
    qint64 ms;
    QImage image;
    bool stale;
};

// Saves the frames as PNG files named by their place and time (the stale
// ones marked) in a folder left after the run; the folder.
QString saveFrames(const QList<Frame> &frames, int entry)
{
    const QString folder = QDir::temp().filePath(
        QStringLiteral("tst_windowstack-%1-entry%2").arg(QCoreApplication::applicationPid()).arg(entry));
    QDir().mkpath(folder);
    for (const Frame &frame : frames) {
        frame.image.save(QStringLiteral("%1/%2-%3ms%4.png")
                             .arg(folder)
                             .arg(frame.index, 4, 10, QLatin1Char('0'))
                             .arg(frame.ms)
                             .arg(frame.stale ? QStringLiteral("-stale") : QString()));
    }
    return folder;
}

quint64 mainWindow()
{
    return platform::os::findWindow(QStringLiteral("MainWindow"), QString());
}

// A colour of the other program's window that nothing of the client has.
const QRgb kCoverColour = qRgb(0xff, 0x00, 0xcc);

// The top one of the process's full-screen windows in class is its main
// window, above the background and video layer windows.
quint64 topFullScreenWindowOf(qint64 pid)
{
    QList<quint64> own;
    for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(pid)) {
        own << window.id;
    }
    quint64 top = 0;
    for (const quint64 window : xwindows::clientStackingOrder()) {
        if (own.contains(window) && xwindows::frameGeometry(window) == QRect(0, 0, 1920, 1080)) {
            top = window;
        }
    }
    return top;
}

// Every shown window of the process lies above the other program's window
// (of those a window manager manages, when one runs: it stacks no other).
bool allAbove(qint64 pid, quint64 other)
{
    const QList<quint64> order = xwindows::clientStackingOrder();
    const int otherAt = order.indexOf(other);
    const bool managed = xwindows::windowManagerRunning();
    const QList<xwindows::TopLevel> windows = xwindows::shownWindowsOf(pid);
    return otherAt >= 0 && !windows.isEmpty() &&
           std::all_of(windows.begin(), windows.end(), [&](const xwindows::TopLevel &window) {
               const int at = order.indexOf(window.id);
               return at > otherAt || (managed && at < 0);
           });
}

// The display's stacking order, for a failure's message: the process's
// windows by title, the others by id.
QByteArray describeOrder(qint64 pid)
{
    QStringList described;
    const QList<xwindows::TopLevel> windows = xwindows::shownWindowsOf(pid);
    for (const quint64 id : xwindows::clientStackingOrder()) {
        QString name = QString::number(id, 16);
        for (const xwindows::TopLevel &window : windows) {
            if (window.id == id) {
                const QRect frame = xwindows::frameGeometry(id);
                name = QStringLiteral("%1 \"%2\" %3x%4").arg(name, window.title).arg(frame.width()).arg(frame.height());
            }
        }
        described << name;
    }
    return described.join(QStringLiteral(", ")).toUtf8();
}

bool xdotool(const QString &command, quint64 window)
{
    return QProcess::execute(QStringLiteral("xdotool"), {command, QString::number(window)}) == 0;
}

void stopHelper(std::unique_ptr<QProcess> &helper)
{
    if (!helper) {
        return;
    }
    helper->terminate();
    if (!helper->waitForFinished(5000)) {
        helper->kill();
        helper->waitForFinished(5000);
    }
    helper.reset();
}

} // namespace

class TestWindowStack : public LumoraFixture
{
    Q_OBJECT

private:
    xwindows::WindowManager m_windowManager;
    std::unique_ptr<QProcess> m_compositor;

    // A compositing manager for the display, which runs until cleanup.
    static std::unique_ptr<QProcess> startHelper(const QString &program)
    {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            return {};
        }
        auto helper = std::make_unique<QProcess>();
        helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper->setStandardOutputFile(QProcess::nullDevice());
        helper->start(program, QStringList());
        if (!helper->waitForStarted(kProgramWaitMs)) {
            return {};
        }
        return helper;
    }

    void startWindowManager()
    {
        QVERIFY2(m_windowManager.start(kProgramWaitMs), "openbox is missing: scripts/ensure-deps installs it");
    }

    // Whether the test page tells the client to enter the class now.
    void letEnter(bool now)
    {
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/go"),
                           HttpFakeReply{200, now ? "1" : "0", "text/plain", {}, 0, false});
    }

    // The client signs in from the test page, and enters the class at once
    // or once letEnter(true) says so.
    QProcess *startClient(bool enterAtOnce)
    {
        serveClassSettings();
        letEnter(enterAtOnce);
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/start"),
                           HttpFakeReply{200, page(), "text/html", {}, 0, false});
        return start();
    }

    QProcess *enterClass() { return startClient(true); }

private slots:
    void init() { QVERIFY(setUpRun(QStringLiteral(LUMORA_PROGRAM))); }

    void cleanup()
    {
        const QStringList outside = tearDownRun();
        m_windowManager.stop();
        stopHelper(m_compositor);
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
            startWindowManager();
        }
        QProcess *client = startClient(false);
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
        letEnter(true);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::classRoomJoined")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(classRoomShown(), 20000);
        QCOMPARE(client->state(), QProcess::Running);
    }

    // The join switches the main window from the start page's size to the
    // full screen; a window manager applies that size when it will, and a
    // compositing manager shows whatever the window held then. No frame
    // from the request until the class page shows may show the window's
    // drawing at the old size in the resized window: the straight edges of
    // a 1080 x 650 drawing at the top left of the screen, which the
    // settled class page does not have. Several entries, since the
    // window manager's timing varies from start to start.
    void noFrameShowsTheOldSize()
    {
        startWindowManager();
        m_compositor = startHelper(QStringLiteral("xcompmgr"));
        QVERIFY2(m_compositor, "xcompmgr is missing: scripts/ensure-deps installs it");
        for (int entry = 0; entry < 3; ++entry) {
            QProcess *client = startClient(false);
            QTRY_VERIFY_WITH_TIMEOUT(blockShown(), 20000);
            letEnter(true);
            // The stale frames and the two grabs before and after each.
            QList<Frame> kept;
            QList<Frame> recent;
            int grabs = 0;
            int after = 0;
            int stale = 0;
            QElapsedTimer sinceJoin;
            sinceJoin.start();
            QVERIFY(QTest::qWaitFor(
                [&] {
                    Frame frame{grabs++, sinceJoin.elapsed(), xwindows::grabScreen(), false};
                    frame.stale = oldSizeEdges(frame.image);
                    const bool shown = classRoomShown(frame.image);
                    if (frame.stale) {
                        ++stale;
                        kept << recent << frame;
                        recent.clear();
                        after = 2;
                    } else if (after > 0) {
                        --after;
                        kept << frame;
                    } else {
                        recent << frame;
                        if (recent.size() > 2) {
                            recent.removeFirst();
                        }
                    }
                    return shown;
                },
                20000));
            // Edges the class page keeps are its own, not a stale drawing's.
            const bool pageHasTheEdges =
                !QTest::qWaitFor([] { return !oldSizeEdges(xwindows::grabScreen()); }, 20000);
            if (!pageHasTheEdges && stale > 0) {
                QFAIL(qPrintable(QStringLiteral("entry %1: %2 frames showed the window's drawing at the old size; "
                                                "they and the grabs around them are in %3")
                                     .arg(entry)
                                     .arg(stale)
                                     .arg(saveFrames(kept, entry))));
            }
            QCOMPARE(client->state(), QProcess::Running);
            const QStringList outside = tearDownRun();
            QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
            QVERIFY(setUpRun(QStringLiteral(LUMORA_PROGRAM)));
        }
    }

    void ownedWindowsComeForwardWithTheMainWindow_data()
    {
        QTest::addColumn<bool>("withWindowManager");
        QTest::addColumn<QString>("bringForward");
        QTest::newRow("no window manager, raised") << false << "windowraise";
        QTest::newRow("openbox, raised as by a pager") << true << "restack";
        QTest::newRow("openbox, activated as at a taskbar click") << true << "windowactivate";
    }

    // Another program's window comes over the class; the main window alone is
    // then brought forward from outside: raised, as a window manager raises a
    // window, or a program asks the window manager to, with no activation
    // the client would hear; or activated, as at a click on the taskbar.
    // The client's own windows come along above the other program's (so
    // that the class page's see-through parts show the client's, never the
    // other program's), and nothing of the other program's window is left
    // on the screen.
    void ownedWindowsComeForwardWithTheMainWindow()
    {
        QFETCH(bool, withWindowManager);
        QFETCH(QString, bringForward);
        if (withWindowManager) {
            startWindowManager();
        }
        // Without a compositing manager nothing of a window is see-through.
        m_compositor = startHelper(QStringLiteral("xcompmgr"));
        QVERIFY2(m_compositor, "xcompmgr is missing: scripts/ensure-deps installs it");
        QProcess *client = enterClass();
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::classRoomJoined")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(classRoomShown(), 20000);

        xwindows::Cover cover(kCoverColour);
        QVERIFY(cover.id() != 0);
        // The cover is the top window (a window the class shows late may come
        // above it again; what counts is the order after the main window is
        // brought forward).
        QTRY_VERIFY_WITH_TIMEOUT(
            xwindows::clientStackingOrder().value(xwindows::clientStackingOrder().size() - 1) == cover.id(), 20000);

        const quint64 main = topFullScreenWindowOf(programPid(client));
        QVERIFY(main != 0);
        QVERIFY(bringForward == QLatin1String("restack") ? xwindows::raiseThroughWindowManager(main)
                                                         : xdotool(bringForward, main));
        QTRY_VERIFY_WITH_TIMEOUT(classRoomShown(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(allAbove(programPid(client), cover.id()), describeOrder(programPid(client)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(pixelsOf(xwindows::grabScreen(), kCoverColour), 0, 20000);
        QCOMPARE(client->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestWindowStack)
#include "tst_windowstack.moc"
