// The video document's window on a real X display with a window manager: its
// three windows (the shadowed edge, the film 5 px inside, the control
// overlay with its 44 px header and 68 px footer), sizing by the border and
// dragging with the X server's own pointer (xdotool), full screen that
// follows a resized container, the bars' auto-hide in full screen, the
// redraw after the main window is restored, and the play button's icons.
#include "mainwindowstub.h"
#include "scriptedplayer.h"
#include "xwindows.h"

#include "reportserverfixture.h"

#include "documents/media/videoplayerview.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr int WaitMs = 20000;

// Runs xdotool while this process's event loop keeps running, so that the
// windows see the pointer as it moves.
bool xdotool(const QStringList &args)
{
    QProcess tool;
    QSignalSpy finished(&tool, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    tool.start(QStringLiteral("xdotool"), args);
    return finished.wait(WaitMs) && tool.exitCode() == 0;
}

bool pointerTo(const QPoint &global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

// Presses, moves in small steps as a hand does, and releases.
bool drag(const QPoint &from, const QPoint &to)
{
    if (!pointerTo(from) || !xdotool({QStringLiteral("mousedown"), QStringLiteral("1")})) {
        return false;
    }
    constexpr int Steps = 8;
    for (int i = 1; i <= Steps; ++i) {
        if (!pointerTo(from + (to - from) * i / Steps)) {
            return false;
        }
    }
    return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// A frameless board area at the screen's origin and a shown view in it,
// opened on a scripted core.
struct ShownView
{
    ScriptedCores cores;
    QWidget container;
    VideoPlayerView view;

    explicit ShownView(bool floating, const QSize &containerSize = QSize(1280, 720))
        : view(nullptr, floating)
    {
        container.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        container.setGeometry(QRect(QPoint(0, 0), containerSize));
        container.show();
        view.setupView();
        view.installContainerFilter(&container);
        view.open(QStringLiteral("http://127.0.0.1/v.mp4"));
        view.setGeometry(100, 120, 640, 360);
        view.show();
    }
    bool placed()
    {
        return QTest::qWaitForWindowExposed(&container) && QTest::qWaitForWindowExposed(&view)
               && QTest::qWaitForWindowExposed(view.controlOverlay());
    }
    ScriptedPlayer *core() { return cores.last(); }
    void load()
    {
        core()->reportDuration(20000);
        core()->reportLoaded();
    }
    QPushButton *button(const char *name) { return view.findChild<QPushButton *>(QLatin1String(name)); }
    QPoint playButtonCentre()
    {
        QPushButton *play = button("qyTogglePlayButton");
        return play->mapToGlobal(play->rect().center());
    }
};

} // namespace

class TestVideoPlayerWindows : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    // The one main window the view listens to for its window states.
    std::unique_ptr<MainWindowStub> m_mainWindow;
    QProcess m_windowManager;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
        m_fixture = std::make_unique<ReportServerFixture>(QJsonObject{{"mediaPlayer", "Qt"}});
        QVERIFY(m_fixture->isReady());
        NotificationCenter::instance();
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        ClientContext::instance()->setClassMode(QStringLiteral("1vs1"));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(),
                 "openbox is missing: scripts/ensure-deps installs it");
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager.setStandardOutputFile(QProcess::nullDevice());
        m_windowManager.start(QStringLiteral("openbox"), QStringList());
        QVERIFY(m_windowManager.waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(xwindows::windowManagerRunning(), WaitMs);
        m_mainWindow = std::make_unique<MainWindowStub>();
    }

    void cleanupTestCase()
    {
        m_mainWindow.reset();
        m_windowManager.terminate();
        m_windowManager.waitForFinished(WaitMs);
    }

    // The film 5 px inside the edge and the overlay on it, moving and sizing
    // together; the title has the room the header's buttons leave.
    void theThreeWindowsMoveTogether_data()
    {
        QTest::addColumn<bool>("floating");
        QTest::addColumn<int>("titleWidth");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("floating") << true << 630 - 106
                                  << QStringList{"changeCorePlayerButton", "minimizeVideoButton", "fullScreenButton"};
        QTest::newRow("following the class") << false << 630 - 20
                                             << QStringList{"changeCorePlayerButton", "refreshVideoButton"};
    }
    void theThreeWindowsMoveTogether()
    {
        QFETCH(bool, floating);
        QFETCH(int, titleWidth);
        QFETCH(QStringList, buttons);
        ShownView shown(floating);
        QVERIFY(shown.placed());
        VideoPlayerView &view = shown.view;
        QVERIFY(view.isWindow() && view.videoFrame()->isWindow() && view.controlOverlay()->isWindow());
        const auto framesFollow = [&view] {
            const QRect inside = view.geometry().adjusted(5, 5, -5, -5);
            return view.videoFrame()->geometry() == inside && view.controlOverlay()->geometry() == inside;
        };
        QTRY_VERIFY_WITH_TIMEOUT(framesFollow(), WaitMs);
        QCOMPARE(view.headerBar()->height(), 44);
        QCOMPARE(view.headerBar()->mapTo(view.controlOverlay(), QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("titleLabel"))->geometry(), QRect(20, 0, titleWidth, 44));
        for (const QString &name : buttons) {
            QVERIFY2(view.headerBar()->findChild<QPushButton *>(name), qPrintable(name));
        }
        QVERIFY(!view.findChild<QPushButton *>(floating ? "refreshVideoButton" : "fullScreenButton"));

        // The footer waits for the media; then it sits at the bottom, 68 px.
        QVERIFY(view.footerBar()->isHidden());
        shown.load();
        QVERIFY(view.footerBar()->isVisible());
        QCOMPARE(view.footerBar()->height(), 68);
        QTRY_COMPARE_WITH_TIMEOUT(view.footerBar()->mapTo(view.controlOverlay(), QPoint(0, 68)).y(),
                                  view.controlOverlay()->height(), WaitMs);

        view.setGeometry(300, 200, 800, 450);
        QTRY_VERIFY_WITH_TIMEOUT(framesFollow(), WaitMs);
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("titleLabel"))->width(), titleWidth + 800 - 640);

        // Hidden and shown, the three go together.
        view.hide();
        QVERIFY(!view.videoFrame()->isVisible() && !view.controlOverlay()->isVisible());
        view.show();
        QVERIFY(view.videoFrame()->isVisible() && view.controlOverlay()->isVisible());
    }

    // The X server's pointer on the right border drags it to 300 px: the
    // window stops at 368 x 207 and tells its geometry once released; on
    // the film it drags the whole window.
    void theBorderSizesAndTheFilmDrags()
    {
        ShownView shown(true);
        QVERIFY(shown.placed());
        VideoPlayerView &view = shown.view;
        QTRY_COMPARE_WITH_TIMEOUT(view.geometry(), QRect(100, 120, 640, 360), WaitMs);
        QSignalSpy geometry(&view, &AVPlayerBaseView::signal_geometryUpdated);

        QVERIFY(drag(QPoint(100 + 637, 120 + 180), QPoint(100 + 300, 120 + 180)));
        QTRY_COMPARE_WITH_TIMEOUT(geometry.count(), 1, WaitMs);
        QCOMPARE(view.geometry(), QRect(100, 120, 368, 207));
        QCOMPARE(geometry.last().at(0).toBool(), false);
        QCOMPARE(geometry.last().at(1).toRect(), QRect(100, 120, 368, 207));
        QTRY_COMPARE_WITH_TIMEOUT(view.videoFrame()->geometry(), QRect(105, 125, 358, 197), WaitMs);

        // The bottom border past the container's bottom stops there, the
        // width following the 16:9 shape.
        QVERIFY(drag(QPoint(100 + 184, 120 + 205), QPoint(100 + 184, 900)));
        QTRY_COMPARE_WITH_TIMEOUT(geometry.count(), 2, WaitMs);
        QCOMPARE(view.geometry(), QRect(100, 120, 1066, 600));

        // A press on the film and a move carry the window along.
        QVERIFY(drag(QPoint(400, 400), QPoint(450, 430)));
        QTRY_COMPARE_WITH_TIMEOUT(geometry.count(), 3, WaitMs);
        QCOMPARE(view.pos(), QPoint(150, 120));
        QTRY_VERIFY_WITH_TIMEOUT(view.videoFrame()->pos() == QPoint(155, 125), WaitMs);
    }

    // Full screen follows a resized container; leaving it then goes to the
    // place the window had in the container, not the one before.
    void fullScreenFollowsTheContainer()
    {
        ShownView shown(true);
        QVERIFY(shown.placed());
        VideoPlayerView &view = shown.view;
        // The first activation fixes the window's place in the container.
        QTRY_COMPARE_WITH_TIMEOUT(view.geometry(), QRect(100, 120, 640, 360), WaitMs);
        QEvent activation(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&view, &activation);
        const QRect normal = view.geometry();
        view.move(300, 250);
        QTRY_COMPARE_WITH_TIMEOUT(view.pos(), QPoint(300, 250), WaitMs);
        QSignalSpy geometry(&view, &AVPlayerBaseView::signal_geometryUpdated);

        view.setFullScreen(true);
        QCOMPARE(view.geometry(), QRect(0, 0, 1280, 720));
        auto *fullScreen = shown.button("fullScreenButton");
        QVERIFY(fullScreen->styleSheet().contains(QLatin1String("icon_qy_video_restore")));

        shown.container.resize(1920, 1200);
        QTRY_COMPARE_WITH_TIMEOUT(view.geometry(), QRect(0, 60, 1920, 1080), WaitMs);
        QVERIFY(view.isViewFullScreen());
        QCOMPARE(geometry.last().at(0).toBool(), true);
        QCOMPARE(geometry.last().at(1).toRect(), QRect(0, 60, 1920, 1080));

        view.setFullScreen(false);
        QCOMPARE(view.geometry(), normal);
        QVERIFY(fullScreen->styleSheet().contains(QLatin1String("icon_qy_video_fullscreen")));
        QCOMPARE(geometry.last().at(0).toBool(), false);
    }

    // In full screen the bars go on the fourth tick away from the play
    // button, come back with the pointer, and stay while it rests there.
    void theBarsHideOnTheFourthTick()
    {
        ShownView shown(true);
        QVERIFY(shown.placed());
        VideoPlayerView &view = shown.view;
        shown.load();
        view.setFullScreen(true);
        QTimer *hideTimer = view.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(hideTimer && hideTimer->isActive());
        QCOMPARE(hideTimer->interval(), 1000);
        hideTimer->stop(); // the test gives the ticks
        // Outside the window: no move of the pointer reaches it meanwhile.
        QVERIFY(pointerTo(QPoint(1500, 900)));
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(1500, 900), WaitMs);

        for (int tick = 1; tick <= 3; ++tick) {
            view.timeout();
            QVERIFY2(view.headerBar()->isVisible() && view.footerBar()->isVisible(), qPrintable(QString::number(tick)));
        }
        view.timeout();
        QVERIFY(view.headerBar()->isHidden() && view.footerBar()->isHidden());

        QVERIFY(pointerTo(QPoint(700, 320)));
        QTRY_VERIFY_WITH_TIMEOUT(view.headerBar()->isVisible() && view.footerBar()->isVisible(), WaitMs);
        QCOMPARE(view.hideTicks(), 0);

        QVERIFY(pointerTo(shown.playButtonCentre()));
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), shown.playButtonCentre(), WaitMs);
        for (int tick = 1; tick <= 6; ++tick) {
            view.timeout();
        }
        QVERIFY(view.headerBar()->isVisible() && view.footerBar()->isVisible());

        // Out of full screen the bars stay, and hiding the view stops the ticks.
        view.setFullScreen(false);
        QVERIFY(pointerTo(QPoint(1200, 700)));
        for (int tick = 1; tick <= 6; ++tick) {
            view.timeout();
        }
        QVERIFY(view.headerBar()->isVisible() && view.footerBar()->isVisible());
        view.setFullScreen(true);
        QVERIFY(hideTimer->isActive());
        view.hide();
        QVERIFY(!hideTimer->isActive());
    }

    // After the main window comes back from minimized, the overlay is mapped
    // and drawn again; while minimized, nothing happens.
    void theOverlayIsRedrawnAfterARestore()
    {
        ShownView shown(true);
        QVERIFY(shown.placed());
        QFrame *overlay = shown.view.controlOverlay();
        overlay->setAttribute(Qt::WA_Mapped, false);
        emit m_mainWindow->signal_windowStateChanged(Qt::WindowMinimized);
        QVERIFY(!overlay->testAttribute(Qt::WA_Mapped));
        emit m_mainWindow->signal_windowStateChanged(Qt::WindowNoState);
        QVERIFY(overlay->testAttribute(Qt::WA_Mapped));
        shown.view.hide();
        overlay->setAttribute(Qt::WA_Mapped, false);
        emit m_mainWindow->signal_windowStateChanged(Qt::WindowNoState);
        QVERIFY(!overlay->testAttribute(Qt::WA_Mapped));
    }

    void thePlayButtonShowsTheStateAndWhoControls_data()
    {
        QTest::addColumn<bool>("floating");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("hover");
        QTest::newRow("floating, playing") << true << true << "icon_qy_video_pause" << "icon_qy_video_pause_hover";
        QTest::newRow("floating, paused") << true << false << "icon_qy_video_play" << "icon_qy_video_play_hover";
        QTest::newRow("following, playing")
            << false << true << "icon_qy_video_pause_disabled" << "icon_qy_video_pause_disabled";
        QTest::newRow("following, paused")
            << false << false << "icon_qy_video_play_disabled" << "icon_qy_video_play_disabled";
    }
    void thePlayButtonShowsTheStateAndWhoControls()
    {
        QFETCH(bool, floating);
        QFETCH(bool, playing);
        QFETCH(QString, icon);
        QFETCH(QString, hover);
        ShownView shown(floating);
        shown.load();
        shown.core()->reportState(QMediaPlayer::PlayingState);
        if (!playing) {
            shown.core()->reportState(QMediaPlayer::PausedState);
        }
        QPushButton *play = shown.button("qyTogglePlayButton");
        QCOMPARE(play->size(), QSize(22, 22));
        const QString style = play->styleSheet();
        QVERIFY2(style.contains(QStringLiteral("qy_images/%1')").arg(icon))
                     && style.contains(QStringLiteral(":hover {image: url(':/icon/qy_images/%1')").arg(hover)),
                 qPrintable(style));
        // Only the floating window's controls act.
        auto *slider = shown.view.findChild<QSlider *>(QStringLiteral("playerSlider"));
        QCOMPARE(play->isEnabled(), floating);
        QCOMPARE(slider->isEnabled(), floating);
        const QString toggle = playing ? QStringLiteral("pause") : QStringLiteral("play");
        const int before = shown.core()->countOf(toggle);
        play->click();
        QCOMPARE(shown.core()->countOf(toggle), before + (floating ? 1 : 0));
    }
};

QTEST_MAIN(TestVideoPlayerWindows)
#include "tst_videoplayerwindows.moc"
