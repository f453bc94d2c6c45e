// The video layer window under the client's real stacked windows on an X
// display with a compositing manager: canvases kept under their tiles, the
// stand-in publisher's frames seen through the translucent main window in a
// screen grab, and the system's messages from another process.
#include "clientcontextscope.h"
#include "logcapture.h"
#include "mainwindowfixture.h"

#include "model/notificationcenter.h"
#include "platform/os/windowbus.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videocanvas.h"
#include "preview/videolayerwindow.h"
#include "vedramediasdk.h"
#include "vedramediatest.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#ifndef WINDOW_BUS_SENDER
#error "WINDOW_BUS_SENDER must name the sender program"
#endif

namespace {

const QByteArray OfflineAppIni = "{\"startMode\":\"testisolated\",\"appId\":\"app1\"}";

QImage grabScreen(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

// The distinct grey levels of a grab's middle row: the stand-in's bars are
// two levels side by side.
int greyLevels(const QImage &image)
{
    QSet<int> levels;
    for (int x = 0; x < image.width(); ++x) {
        levels.insert(qGreen(image.pixel(x, image.height() / 2)) / 32);
    }
    return levels.size();
}

// Runs the sender while this process's event loop keeps running: copy data
// waits until the receiving window has handled it.
int runSender(const QStringList &args)
{
    QProcess sender;
    QSignalSpy finished(&sender, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    sender.start(QStringLiteral(WINDOW_BUS_SENDER), args);
    return finished.wait(30000) ? sender.exitCode() : -1;
}

// Counts the paint events of a window and of every widget in it.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    int count = 0;
    // What painted, for a failure to show: class, object name and the
    // region's bounding rectangle of each paint.
    QStringList painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window) {
            ++count;
            const QRect rect = static_cast<QPaintEvent *>(event)->rect();
            painted << QStringLiteral("%1 \"%2\" %3,%4 %5x%6")
                           .arg(QString::fromLatin1(watched->metaObject()->className()), watched->objectName())
                           .arg(rect.x())
                           .arg(rect.y())
                           .arg(rect.width())
                           .arg(rect.height());
        }
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

class TestVideoLayer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_context;
    std::unique_ptr<MainWindowFixture> m_windows;
    QProcess m_compositor;
    QProcess m_systemBus;
    QString m_systemBusAddress;

    // Sends a login manager's signal on the private system bus, as another
    // program does.
    bool sendLoginSignal(const QString &path, const QString &member, const QStringList &args = {})
    {
        QProcess send;
        send.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--bus=") + m_systemBusAddress,
                                                            QStringLiteral("--type=signal"), path, member} +
                                                    args);
        return send.waitForFinished(30000) && send.exitCode() == 0;
    }

    VideoLayerWindow *layer() const { return m_windows->videoLayer; }

    // A tile in the main window's client area.
    MainWindowPreviewFrame *addTile(const QRect &geometry)
    {
        auto *tile = new MainWindowPreviewFrame(m_windows->mainWindow->centralWidget());
        tile->setGeometry(geometry);
        tile->show();
        return tile;
    }

    QRect expectedCanvas(MainWindowPreviewFrame *tile) const
    {
        const QPoint p = layer()->mapFromGlobal(tile->mapToGlobal(QPoint(0, 0)));
        const int ix = tile->canvasInsetX();
        const int iy = tile->canvasInsetY();
        return QRect(p.x() + ix, p.y() + iy, tile->width() - 2 * ix, tile->height() - iy);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<platform::os::NativeMessage>();
        // A private bus stands in for the system bus of the login manager;
        // the process reads the address once, on its first use of that bus.
        m_systemBus.start(QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY(m_systemBus.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(m_systemBus.canReadLine(), 30000);
        m_systemBusAddress = QString::fromUtf8(m_systemBus.readLine()).trimmed();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemBusAddress.toUtf8());
        m_context = std::make_unique<ClientContextScope>(OfflineAppIni);
        QVERIFY(m_context->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        // Without a compositing manager every translucent window reads black.
        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(m_compositor.waitForStarted(30000));
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));
    }

    void cleanupTestCase()
    {
        m_windows.reset();
        m_compositor.terminate();
        m_compositor.waitForFinished(30000);
        m_systemBus.terminate();
        m_systemBus.waitForFinished(30000);
    }

    void canvasGeometry()
    {
        // Insets 4 and 20 over a 200 x 150 tile: the horizontal inset on
        // both sides, the vertical one only at the top.
        MainWindowPreviewFrame *tile = addTile(QRect(100, 50, 200, 150));
        tile->setCanvasInsetX(4);
        tile->setCanvasInsetY(20);
        auto *canvas = qobject_cast<VideoCanvas *>(tile->renderWidget());
        QVERIFY(canvas);
        QCOMPARE(tile->renderWidget(), canvas);
        tile->updateLayout();
        const QRect expected = expectedCanvas(tile);
        QCOMPARE(canvas->geometry(), expected);
        QCOMPARE(canvas->size(), QSize(192, 130));
        const QPoint layerOrigin = layer()->mapToGlobal(QPoint(0, 0));
        QCOMPARE(tile->mapToGlobal(QPoint(0, 0)) + QPoint(4, 20), layerOrigin + expected.topLeft());

        // The strip re-lays out: the canvas follows on the next reposition.
        tile->move(300, 80);
        layer()->repositionVideoCanvases();
        QCOMPARE(canvas->geometry(), expectedCanvas(tile));

        // The main window moves: the layer moves with it and the canvas
        // stays under its tile on screen.
        MainWindow *mainWindow = m_windows->mainWindow;
        const QPoint mainWas = mainWindow->pos();
        mainWindow->move(mainWas + QPoint(37, 23));
        QTRY_COMPARE(canvas->mapToGlobal(QPoint(0, 0)), tile->mapToGlobal(QPoint(4, 20)));
        QCOMPARE(canvas->geometry(), expectedCanvas(tile));
        mainWindow->move(mainWas);
        QTRY_COMPARE(canvas->mapToGlobal(QPoint(0, 0)), tile->mapToGlobal(QPoint(4, 20)));

        // A hidden tile's canvas hides and stays where it was.
        const QRect before = canvas->geometry();
        tile->hide();
        QVERIFY(!canvas->isVisible());
        tile->move(10, 10);
        layer()->repositionVideoCanvases();
        QCOMPARE(canvas->geometry(), before);
        tile->show();
        QVERIFY(canvas->isVisible());
        QCOMPARE(canvas->geometry(), expectedCanvas(tile));

        // A released canvas is deleted; the next request gets a new one.
        QPointer<VideoCanvas> released = canvas;
        tile->releaseRenderWidget();
        QTRY_VERIFY(released.isNull());
        QVERIFY(tile->renderWidget());
        QVERIFY(tile->renderWidget() != nullptr && layer()->canvasOf(tile) == tile->renderWidget());
        delete tile;
    }

    void doubleClickOnCanvas()
    {
        MainWindowPreviewFrame *tile = addTile(QRect(20, 20, 160, 90));
        QPointer<VideoCanvas> canvas = qobject_cast<VideoCanvas *>(tile->renderWidget());
        QVERIFY(canvas);
        QSignalSpy clicked(tile, &PreviewFrame::signal_doubleClicked);
        QTest::mouseDClick(canvas, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // The tile goes first; its canvas lives until the deferred deletion.
        delete tile;
        QVERIFY(!canvas.isNull());
        QTest::mouseDClick(canvas, Qt::LeftButton);
        QTRY_VERIFY(canvas.isNull());
    }

    // A stand-in publisher's frames under their tile, seen through the
    // translucent main window.
    void framesAppearUnderTheTile()
    {
        MainWindowPreviewFrame *tile = addTile(QRect(200, 200, 320, 180));
        auto *canvas = qobject_cast<VideoCanvas *>(tile->renderWidget());
        QVERIFY(canvas);
        tile->updateLayout();
        QVERIFY(QTest::qWaitForWindowExposed(canvas));
        QVERIFY(VedraMediaSdk::InitMediaSdk());
        VedraMediaSdk::IRtcPlayer *player = VedraMediaSdk::CreateRtcPlayer(0, 0, 0, 0, 0);
        player->setView(uintptr_t(canvas->winId()), 0, 0, canvas->width(), canvas->height());
        player->setUrl("rtmp://127.0.0.1/live/s1_3");
        VedraMediaSdk::Test::publishRemote("rtmp://127.0.0.1/live/s1_3", 320, 180, 15, 500);
        player->play();

        const QRect onScreen(tile->mapToGlobal(QPoint(0, 0)), tile->size());
        QImage first;
        QVERIFY(QTest::qWaitFor([&] { return (first = grabScreen(onScreen), greyLevels(first) >= 2); }, 20000));
        // While only the video changes, the translucent main window paints
        // nothing: two grabs a user would compare, 300 ms apart, differ with
        // no paint of the main window between them. What the tile's own
        // arrival asked of it (its show, the exposure the display server
        // sends for it) may reach a busy machine's main window late, in any
        // such window: another is taken then. A main window that paints with
        // the video paints in every one.
        PaintCounter paints(m_windows->mainWindow);
        QImage second;
        const bool quiet = QTest::qWaitFor(
            [&] {
                first = grabScreen(onScreen);
                paints.count = 0;
                paints.painted.clear();
                QTest::qWait(300);
                second = grabScreen(onScreen);
                return paints.count == 0 && greyLevels(second) >= 2 && first != second;
            },
            30000);
        QVERIFY2(quiet, qPrintable(QStringLiteral("the main window painted while the video changed: ") +
                                   paints.painted.mid(paints.painted.size() - 20).join(QStringLiteral("; "))));

        // The main window moves: the video follows the tile.
        MainWindow *mainWindow = m_windows->mainWindow;
        const QPoint mainWas = mainWindow->pos();
        mainWindow->move(mainWas + QPoint(60, 40));
        const QRect moved(onScreen.topLeft() + QPoint(60, 40), onScreen.size());
        QTRY_VERIFY_WITH_TIMEOUT(tile->mapToGlobal(QPoint(0, 0)) == moved.topLeft(), 10000);
        QImage afterMove;
        QVERIFY(QTest::qWaitFor([&] { return (afterMove = grabScreen(moved), greyLevels(afterMove) >= 2); }, 10000));
        // A hidden tile's video leaves the screen while the stream goes on.
        tile->hide();
        QTRY_VERIFY_WITH_TIMEOUT(greyLevels(grabScreen(moved)) < 2, 10000);
        mainWindow->move(mainWas);

        player->release();
        VedraMediaSdk::Test::stopRemote("rtmp://127.0.0.1/live/s1_3");
        delete tile;
    }

    // Copy data and messages above 1024 from another process leave once
    // each, with their payload; 1024 does not.
    void nativeMessagesFromAnotherProcess()
    {
        const quintptr handle = platform::os::findWindow(QString(), QStringLiteral("HuxWindow"));
        QVERIFY(handle != 0);
        QSignalSpy native(NotificationCenter::instance(), &NotificationCenter::signal_nativeMessage);
        const QString h = QString::number(handle);
        QCOMPARE(runSender({"post", h, "1024", "1", "2"}), 0);
        QCOMPARE(runSender({"post", h, "1025", "7", "9"}), 0);
        QCOMPARE(runSender({"copy", h, "42", "gateway says hi", "77"}), 0);
        QTRY_COMPARE(native.count(), 2);
        QTest::qWait(200); // nothing further may follow
        QCOMPARE(native.count(), 2);
        const auto posted = native.at(0).first().value<platform::os::NativeMessage>();
        QCOMPARE(posted.message, 1025u);
        QCOMPARE(posted.wParam, 7u);
        QCOMPARE(posted.lParam, 9);
        const auto copy = native.at(1).first().value<platform::os::NativeMessage>();
        QCOMPARE(copy.message, uint(platform::os::wm::CopyData));
        QCOMPARE(copy.dwData, 42u);
        QCOMPARE(copy.sender, 77u);
        QCOMPARE(copy.data, QByteArray("gateway says hi"));
    }

    void powerAndSessionMessages_data()
    {
        QTest::addColumn<uint>("message");
        QTest::addColumn<int>("wParam");
        QTest::addColumn<QString>("signalName");
        QTest::newRow("suspend") << 536u << 4 << "signal_systemSuspend";
        QTest::newRow("resume") << 536u << 18 << "signal_systemResumed";
        QTest::newRow("power 7 only logs") << 536u << 7 << "";
        QTest::newRow("lock") << 689u << 7 << "signal_lockDesktop";
        QTest::newRow("unlock") << 689u << 8 << "signal_unlockDesktop";
    }

    void powerAndSessionMessages()
    {
        QFETCH(uint, message);
        QFETCH(int, wParam);
        QFETCH(QString, signalName);
        NotificationCenter *hub = NotificationCenter::instance();
        QSignalSpy suspend(hub, &NotificationCenter::signal_systemSuspend);
        QSignalSpy resumed(hub, &NotificationCenter::signal_systemResumed);
        QSignalSpy lock(hub, &NotificationCenter::signal_lockDesktop);
        QSignalSpy unlock(hub, &NotificationCenter::signal_unlockDesktop);
        QSignalSpy native(hub, &NotificationCenter::signal_nativeMessage);
        const quintptr handle = platform::os::findWindow(QString(), QStringLiteral("HuxWindow"));
        QVERIFY(platform::os::postMessage(handle, message, quintptr(wParam), 0));
        const QMap<QString, QSignalSpy *> spies{{"signal_systemSuspend", &suspend},
                                                {"signal_systemResumed", &resumed},
                                                {"signal_lockDesktop", &lock},
                                                {"signal_unlockDesktop", &unlock}};
        if (!signalName.isEmpty()) {
            QTRY_COMPARE(spies.value(signalName)->count(), 1);
        } else {
            QTest::qWait(200);
        }
        int total = 0;
        for (QSignalSpy *spy : spies) {
            total += spy->count();
        }
        QCOMPARE(total, signalName.isEmpty() ? 0 : 1);
        QCOMPARE(native.count(), 0);
    }

    // Suspend, resume, lock and unlock from the login manager.
    void loginManagerSignals()
    {
        NotificationCenter *hub = NotificationCenter::instance();
        QSignalSpy suspend(hub, &NotificationCenter::signal_systemSuspend);
        QSignalSpy resumed(hub, &NotificationCenter::signal_systemResumed);
        QSignalSpy lock(hub, &NotificationCenter::signal_lockDesktop);
        QSignalSpy unlock(hub, &NotificationCenter::signal_unlockDesktop);
        const QString manager = QStringLiteral("/org/freedesktop/login1");
        const QString session = QStringLiteral("/org/freedesktop/login1/session/_31");
        QVERIFY(sendLoginSignal(manager, QStringLiteral("org.freedesktop.login1.Manager.PrepareForSleep"),
                                {QStringLiteral("boolean:true")}));
        QTRY_COMPARE(suspend.count(), 1);
        QVERIFY(sendLoginSignal(manager, QStringLiteral("org.freedesktop.login1.Manager.PrepareForSleep"),
                                {QStringLiteral("boolean:false")}));
        QTRY_COMPARE(resumed.count(), 1);
        QVERIFY(sendLoginSignal(session, QStringLiteral("org.freedesktop.login1.Session.Lock")));
        QTRY_COMPARE(lock.count(), 1);
        QVERIFY(sendLoginSignal(session, QStringLiteral("org.freedesktop.login1.Session.Unlock")));
        QTRY_COMPARE(unlock.count(), 1);
        QCOMPARE(suspend.count(), 1);
        QCOMPARE(lock.count(), 1);
    }

    // A window that no screen holds keeps the sizes the message gave, and
    // the class hears of them.
    void displayChangeOffScreen()
    {
        LogCapture log;
        QSignalSpy changed(NotificationCenter::instance(), &NotificationCenter::signal_displayChanged);
        const QPoint was = layer()->pos();
        layer()->move(8000, 8000);
        layer()->handleNativeMessage(
            platform::os::NativeMessage::posted(platform::os::wm::DisplayChange, 24, (900 << 16) | 1600));
        QVERIFY(
            log.contains(QStringLiteral("VideoLayerWindow::nativeEvent: event=monitor display change:w=1600, h=900")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toInt(), 1600);
        QCOMPARE(changed.first().at(1).toInt(), 900);
        layer()->move(was);
    }
};

QTEST_MAIN(TestVideoLayer)
#include "tst_videolayer.moc"
