// The floating preview windows on a real X display with a compositing
// manager, moved by the X server's own pointer (xdotool): a teacher lifts a
// playing tile out of the one-to-many strip, the video goes with the window,
// drops are reported in the floating area's coordinates, a drop on the strip
// or a double-click docks; a student's window is placed from the teacher's
// geometry and ignores the mouse. Also the window's own layout rules and a
// soak of lift-and-dock cycles.
#include "clientcontextscope.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "sanitizerslowdown.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "preview/actors1vsnpreviewframe.h"
#include "preview/floatpreviewframe.h"
#include "preview/previewframe.h"
#include "preview/qypreviewcontrolframe.h"
#include "preview/videocanvas.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"
#include "vedramediasdk.h"
#include "vedramediatest.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPixmapCache>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

// A safety net for the stand-in's first picture in a window: a loaded
// machine's display server and compositor may take many seconds over it.
// A picture counts once it has shown: a canvas shows its background for a
// moment whenever its window repaints, until the stream's next frame, so a
// check made again right after (as QTRY does after its loop) may miss it.
constexpr int kPictureWaitMs = 60000;

QString userJson(const QString &id, const QString &role)
{
    const QJsonObject user{{"id", id}, {"name", QString(QStringLiteral("N") + id)}, {"type", role}, {"token", "tok"}};
    return QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
}

QImage grabScreen(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

// The distinct grey levels of a grab's middle row: the stand-in's bars are
// several levels side by side.
int greyLevels(const QImage &image)
{
    QSet<int> levels;
    for (int x = 0; x < image.width(); ++x) {
        levels.insert(qGreen(image.pixel(x, image.height() / 2)) / 32);
    }
    return levels.size();
}

// Runs xdotool while this process's event loop keeps running, so that the
// windows see the pointer as it moves.
bool xdotool(const QStringList &args)
{
    QProcess tool;
    QSignalSpy finished(&tool, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    tool.start(QStringLiteral("xdotool"), args);
    return finished.wait(30000) && tool.exitCode() == 0;
}

bool pointerTo(const QPoint &global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

// Moves in small steps, as a hand does, so that every window on the way sees it.
bool dragPointer(const QPoint &from, const QPoint &to, int steps = 8)
{
    for (int i = 1; i <= steps; ++i) {
        if (!pointerTo(from + (to - from) * i / steps)) {
            return false;
        }
    }
    return true;
}

// Resident memory with Qt's pixmap cache emptied (it keeps up to 10 MiB of
// the bars' rendered images by design) and freed heap pages returned.
qint64 residentKiB()
{
    QPixmapCache::clear();
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

template<class T> int liveWidgets()
{
    int count = 0;
    for (QWidget *widget : QApplication::allWidgets()) {
        count += qobject_cast<T *>(widget) ? 1 : 0;
    }
    return count;
}

// The stand-in library's player behind the player interface: it draws its
// stream's bars into whatever widget it is handed.
class StandInPlayer : public PlayerAdapter
{
public:
    explicit StandInPlayer(const QString &url)
        : m_player(VedraMediaSdk::CreateRtcPlayer(0, 0, 0, 0, 0))
    {
        streamUrl = url;
        m_player->setUrl(url.toUtf8().constData());
    }
    ~StandInPlayer() override { m_player->release(); }

    void setStreamUrl(const QString &url, int types) override
    {
        streamUrl = url;
        streamTypes = types;
    }
    void setVideoFrame(QWidget *frame) override
    {
        videoFrame = frame;
        updateVideoGeometry();
    }
    void playStream() override
    {
        if (!m_playing) {
            m_player->play();
            m_playing = true;
        }
    }
    void stopStream() override
    {
        m_player->stop();
        m_playing = false;
    }
    void pause(bool) override {}
    bool isPlaying() override { return m_playing; }
    bool isPaused() override { return false; }
    int playStatus() override { return 0; }
    void updateVideoGeometry() override
    {
        QWidget *frame = videoFrame.data();
        if (frame) {
            m_player->setView(uintptr_t(frame->winId()), 0, 0, frame->width(), frame->height());
        } else {
            m_player->setView(0, 0, 0, 0, 0);
        }
    }

private:
    VedraMediaSdk::IRtcPlayer *m_player;
    bool m_playing = false;
};

// The one-to-many frame whose floating area is the test's slide area.
class StripFrame : public Actors1vsNPreviewFrame
{
public:
    explicit StripFrame(QWidget *area)
        : m_area(area)
    {}

protected:
    QWidget *floatArea() const override { return m_area; }

private:
    QWidget *m_area;
};

// A classroom as the board lays it out inside the main window: the slide
// area above, the strip below. The tiles' video is drawn in the video layer
// window under the translucent main window, as in the client.
struct Classroom
{
    explicit Classroom(MainWindow *mainWindow)
        : window(*new QWidget(mainWindow->centralWidget()))
    {
        for (QWidget *page :
             mainWindow->centralWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            page->hide();
        }
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        slide = new QFrame(&window);
        slide->setFixedHeight(600);
        layout->addWidget(slide);
        strip = new StripFrame(slide);
        strip->setupLayout();
        layout->addWidget(strip);
        layout->addStretch(1);
        window.setGeometry(0, 0, 1200, 800);
        window.show();
        window.raise();
    }
    ~Classroom() { delete &window; }

    QWidget &window;
    QFrame *slide = nullptr;
    StripFrame *strip = nullptr;
};

} // namespace

class TestFloatPreview : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_context;
    QProcess m_compositor;
    std::unique_ptr<StandInPlayer> m_player;
    std::unique_ptr<MainWindowFixture> m_windows;

    ClientContext *context() const { return ClientContext::instance(); }

    void enter(const QString &role, const QString &myId)
    {
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        context()->setCurrentUser(userJson(myId, role));
        context()->setCurrentClass(QStringLiteral(R"({"id":"L1","category":"1vsN","status":2})"));
        QVERIFY(context()->currentClass());
        context()->currentClass()->setStatus(ClassEntry::StatusOngoing);
        UserManager::instance()->setStudentList({QVariantMap{{"id", QStringLiteral("s1")}}});
    }

    User *member(const QString &id, const QString &role = QStringLiteral("student"))
    {
        return UserManager::instance()->addUser(userJson(id, role));
    }

    QPoint centreOf(const QWidget *widget) const { return widget->mapToGlobal(widget->rect().center()); }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        // Without a compositing manager every translucent window reads black.
        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(m_compositor.waitForStarted(30000));
        QVERIFY(VedraMediaSdk::InitMediaSdk());
        VedraMediaSdk::Test::publishRemote("rtmp://127.0.0.1/live/s1_3", 320, 180, 15, 500);
        m_player = std::make_unique<StandInPlayer>(QStringLiteral("rtmp://127.0.0.1/live/s1_3"));
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));
        m_windows->mainWindow->setGeometry(0, 0, 1200, 800);
    }

    void cleanupTestCase()
    {
        m_player.reset();
        m_windows.reset();
        VedraMediaSdk::Test::stopRemote("rtmp://127.0.0.1/live/s1_3");
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        m_compositor.terminate();
        m_compositor.waitForFinished(30000);
        m_context.reset();
    }

    // The teacher drags a playing tile out of the strip with the real
    // pointer: the window follows the held button with the video in it, the
    // first drop on the slide area is announced once, moves are reported in
    // the slide area's coordinates, and a drop on the strip docks.
    void teacherLiftsMovesAndDocks()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("t1"));
        Classroom room(m_windows->mainWindow);
        PreviewVideoHolder *holder =
            room.strip->addStream(member(QStringLiteral("s1")), m_player.get(), VideoHolder::PlayerSource, 3);
        QVERIFY(holder);
        holder->onRendered();
        PreviewFrame *tile = holder->previewFrame();
        QTRY_VERIFY(tile->isVisible() && tile->width() == 176);
        QVERIFY(QTest::qWaitFor(
            [&] { return greyLevels(grabScreen(QRect(tile->mapToGlobal(QPoint(0, 0)), tile->size()))) >= 2; },
            kPictureWaitMs));

        QSignalSpy toFloat(room.strip, &ActorsPreviewFrame::signal_changePreviewToFloat);
        QSignalSpy moved(room.strip, &ActorsPreviewFrame::signal_floatPreviewGeometryChanged);
        QSignalSpy toStrip(room.strip, &ActorsPreviewFrame::signal_changeFloatToPreview);

        // Press on the tile and pull it up by more than 5 pixels.
        const QPoint start = centreOf(tile);
        QVERIFY(pointerTo(start));
        // The hover control frame comes over the tile under the pointer.
        QTRY_COMPARE(room.strip->hoverControlFrame()->attachedHolder(), holder);
        QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        QVERIFY(dragPointer(start, start + QPoint(0, -20), 4));
        QTRY_COMPARE(room.strip->floatFrameCount(), 1);
        QPointer<FloatPreviewFrame> window = room.strip->findFloatPreviewFrame(QStringLiteral("s1"));
        QVERIFY(window && window->isDragging());
        QCOMPARE(room.strip->videoHolders().size(), 0);

        // It follows the held button, centred on the pointer.
        const QPoint target = room.slide->mapToGlobal(QPoint(600, 300));
        QVERIFY(dragPointer(start + QPoint(0, -20), target));
        QTRY_VERIFY(window->geometry().contains(target));
        QTRY_VERIFY((window->geometry().center() - target).manhattanLength() <= 4);
        QCOMPARE(toFloat.count(), 0);
        // The video went with it: the stand-in's bars in the window.
        QVERIFY(QTest::qWaitFor([&] { return greyLevels(grabScreen(window->videoWindow()->geometry())) >= 2; },
                                kPictureWaitMs));

        QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        QTRY_COMPARE(toFloat.count(), 1);
        QCOMPARE(toFloat.first().at(0).toString(), QStringLiteral("s1"));
        QVERIFY(!window->isDragging());
        QTRY_VERIFY(!moved.isEmpty());
        const QRect reported = moved.last().at(2).toRect();
        QCOMPARE(reported.topLeft(), room.slide->mapFromGlobal(window->geometry().topLeft()));
        QCOMPARE(reported.size(), window->size());

        // A second drag within the area: reported again, announced no more.
        moved.clear();
        const QPoint grip = window->geometry().center();
        QVERIFY(pointerTo(grip));
        QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        QVERIFY(dragPointer(grip, grip + QPoint(-200, -100)));
        QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        QTRY_VERIFY(!moved.isEmpty());
        QCOMPARE(moved.last().at(2).toRect().topLeft(), room.slide->mapFromGlobal(window->geometry().topLeft()));
        // The press point stays under the pointer (the tile sits 3 pixels in).
        QVERIFY((window->geometry().center() - (grip + QPoint(-200, -100))).manhattanLength() <= 8);
        QCOMPARE(toFloat.count(), 1);

        // Dropped on the strip: docked, the video back in the strip's tile.
        const QPoint from = window->geometry().center();
        const QPoint onStrip = centreOf(room.strip);
        QVERIFY(pointerTo(from));
        QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        QVERIFY(dragPointer(from, onStrip));
        QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        QTRY_COMPARE(toStrip.count(), 1);
        QTRY_VERIFY(!window);
        QCOMPARE(room.strip->videoHolders().size(), 1);
        PreviewFrame *docked = room.strip->videoHolders().first()->previewFrame();
        QTRY_VERIFY(docked->isVisible() && docked->width() == 176);
        QVERIFY(QTest::qWaitFor(
            [&] { return greyLevels(grabScreen(QRect(docked->mapToGlobal(QPoint(0, 0)), docked->size()))) >= 2; },
            kPictureWaitMs));
        QCOMPARE(toFloat.count(), 1);
    }

    // A drop that covers no target by a tenth goes back to where the drag
    // started; a double-click docks.
    void strayDropReturnsAndDoubleClickDocks()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("t1"));
        Classroom room(m_windows->mainWindow);
        PreviewVideoHolder *holder =
            room.strip->addStream(member(QStringLiteral("s1")), m_player.get(), VideoHolder::PlayerSource, 3);
        holder->onRendered();
        QPointer<FloatPreviewFrame> window = room.strip->moveToPlatform(QStringLiteral("s1"), 3);
        QVERIFY(window);
        window->placeOn(room.slide, QRect(100, 100, 240, 135));
        QTRY_COMPARE(window->geometry().topLeft(), room.slide->mapToGlobal(QPoint(100, 100)));
        const QRect before = window->geometry();
        QSignalSpy toStrip(room.strip, &ActorsPreviewFrame::signal_changeFloatToPreview);

        // Right of the classroom, a sliver over the slide area: back it goes.
        const QPoint grip = before.center();
        const QPoint away(room.window.mapToGlobal(QPoint(room.window.width(), 0)).x() + before.width() / 2 - 10,
                          grip.y());
        QVERIFY(pointerTo(grip));
        QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        QVERIFY(dragPointer(grip, away));
        QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        QTRY_COMPARE(window->geometry(), before);
        QCOMPARE(toStrip.count(), 0);

        QVERIFY(pointerTo(window->geometry().center()));
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                         QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));
        QTRY_COMPARE(toStrip.count(), 1);
        QTRY_VERIFY(!window);
        QCOMPARE(room.strip->videoHolders().size(), 1);
    }

    // A student's client replays the teacher: the window opens over the
    // main window's centre, goes where the teacher put it, and does not move
    // for the student's pointer.
    void studentWindowFollowsTheTeacher()
    {
        enter(QStringLiteral("student"), QStringLiteral("s9"));
        Classroom room(m_windows->mainWindow);
        PreviewVideoHolder *holder =
            room.strip->addStream(member(QStringLiteral("s1")), m_player.get(), VideoHolder::PlayerSource, 3);
        holder->onRendered();
        QPointer<FloatPreviewFrame> window = room.strip->moveToPlatform(QStringLiteral("s1"), 3);
        QVERIFY(window);
        QVERIFY(!window->isDragging());
        QVERIFY(!window->resizeHandle());
        room.strip->applyFloatPreviewGeometry(QStringLiteral("s1"), 3, QRect(300, 200, 320, 180));
        QTRY_COMPARE(window->geometry().topLeft(), room.slide->mapToGlobal(QPoint(300, 200)));
        QVERIFY(QTest::qWaitFor([&] { return greyLevels(grabScreen(window->videoWindow()->geometry())) >= 2; },
                                kPictureWaitMs));

        const QRect placed = window->geometry();
        const QPoint grip = placed.center();
        QVERIFY(pointerTo(grip));
        QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        QVERIFY(dragPointer(grip, grip + QPoint(150, 80)));
        QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        QTest::qWait(300); // a moving window would have moved by now
        QCOMPARE(window->geometry(), placed);
        QVERIFY(QWidget::mouseGrabber() == nullptr);
        // Its bars are still there to read (the small tile bar of the classroom's look).
        QWidget *bar = window->foregroundWindow()->findChild<QWidget *>(QStringLiteral("simplePreviewControlBar"));
        QVERIFY(bar && bar->isVisible());
        room.strip->reset();
    }

    // The window's own layout: snapping to the picture, the handle's
    // minimum, a drop partly outside pulled in, and the glue to its target.
    void windowLayout()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("t1"));
        Classroom room(m_windows->mainWindow);
        PreviewVideoHolder *source =
            room.strip->addStream(member(QStringLiteral("s1")), m_player.get(), VideoHolder::PlayerSource, 3);
        FloatPreviewFrame window(nullptr, {room.slide});
        window.setGeometry(50, 50, 206, 300);
        window.attachPreview(source);
        window.dropNow();
        // Border 3, 4:3: 206 x 300 becomes 206 x 156 around 200 x 150.
        window.placeOn(room.slide, QRect(600, 10, 206, 300));
        QTRY_COMPARE(window.size(), QSize(206, 156));
        QCOMPARE(window.videoWindow()->size(), QSize(200, 150));
        window.setGeometry(QRect(window.pos(), QSize(300, 260)));
        QTRY_COMPARE(window.size(), QSize(298, 225));
        QCOMPARE(window.videoWindow()->size(), QSize(292, 219));

        // The handle stops at 162 pixels (a frame without a border, as the
        // one-to-many frame makes them).
        window.setBorderWidth(0);
        QSignalSpy reported(&window, &FloatPreviewFrame::signal_onGeometryChanged);
        QLabel *handle = window.resizeHandle();
        QVERIFY(handle);
        window.show();
        QVERIFY(pointerTo(window.geometry().center()));
        QTRY_VERIFY(handle->isVisible());
        const QPoint grip = handle->mapToGlobal(handle->rect().center());
        QVERIFY(pointerTo(grip));
        QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        QVERIFY(dragPointer(grip, grip - QPoint(400, 0)));
        QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        QTRY_VERIFY(!reported.isEmpty());
        QCOMPARE(window.size(), QSize(162, 121));

        // Dropped partly outside: pulled in, announced; wholly inside: nothing.
        QSignalSpy adjusted(&window, &FloatPreviewFrame::signal_onAutoAjustPos);
        window.placeOn(room.slide, QRect(1100, 500, 240, 180));
        QCOMPARE(adjusted.count(), 1);
        QVERIFY(room.slide->rect().contains(QRect(room.slide->mapFromGlobal(window.pos()), window.size())));
        window.placeOn(room.slide, QRect(200, 200, 160, 120));
        QCOMPARE(adjusted.count(), 1);

        // The glue timer keeps the window on its target when the classroom moves.
        room.window.move(room.window.pos() + QPoint(40, 30));
        QTRY_COMPARE(window.pos(), room.slide->mapToGlobal(QPoint(200, 200)));
        window.detachPreview();
    }

    // Lifting and docking a playing stream again and again leaves nothing
    // behind: memory, holders, tiles, canvases and windows return to their
    // start.
    void liftAndDockSoak()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("t1"));
        Classroom room(m_windows->mainWindow);
        PreviewVideoHolder *holder =
            room.strip->addStream(member(QStringLiteral("s1")), m_player.get(), VideoHolder::PlayerSource, 3);
        holder->onRendered();
        QList<QPointer<PreviewVideoHolder>> windowHolders;
        auto cycle = [&] {
            FloatPreviewFrame *window = room.strip->moveToPlatform(QStringLiteral("s1"), 3);
            if (!window) {
                return false;
            }
            window->placeOn(room.slide, QRect(100, 100, 240, 135));
            windowHolders.append(window->videoHolder().data());
            QCoreApplication::processEvents();
            room.strip->onDoubleClickFloatPreviewFrame(window);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            return room.strip->floatFrameCount() == 0 && room.strip->videoHolders().size() == 1;
        };
        for (int i = 0; i < 10; ++i) {
            QVERIFY(cycle());
        }
        // Each new holder asks the business server for the member's reward;
        // the fake server in this process keeps every request it saw.
        m_context->configServer().clearRequests();
        const int windows = QGuiApplication::allWindows().size();
        const int tiles = liveWidgets<PreviewFrame>();
        const int canvases = liveWidgets<VideoCanvas>();
        const qint64 rssStart = residentKiB();
        for (int i = 0; i < 200; ++i) {
            QVERIFY2(cycle(), qPrintable(QStringLiteral("cycle %1").arg(i)));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_context->configServer().clearRequests();
        const qint64 rssEnd = residentKiB();
        int liveHolders = 0;
        for (const QPointer<PreviewVideoHolder> &p : windowHolders) {
            liveHolders += p ? 1 : 0;
        }
        // The figures go to standard error: the client's log takes qInfo.
        std::fprintf(stderr,
                     "soak: 200 lift-and-dock cycles: resident %lld -> %lld KiB, window holders alive %d, "
                     "tiles %d -> %d, canvases %d -> %d, top-level windows %d -> %d\n",
                     rssStart, rssEnd, liveHolders, tiles, liveWidgets<PreviewFrame>(), canvases,
                     liveWidgets<VideoCanvas>(), windows, int(QGuiApplication::allWindows().size()));
        QCOMPARE(liveHolders, 0);
        QCOMPARE(liveWidgets<PreviewFrame>(), tiles);
        QCOMPARE(liveWidgets<VideoCanvas>(), canvases);
        QCOMPARE(QGuiApplication::allWindows().size(), windows);
        // In KiB; under ThreadSanitizer 22 MiB was measured.
        if (const qint64 bound = soakGrowthBound(4 * 1024, 8)) {
            QVERIFY2(rssEnd - rssStart < bound,
                     qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(rssEnd - rssStart)));
        }
        // The stream still plays in the strip.
        PreviewFrame *tile = room.strip->videoHolders().first()->previewFrame();
        QTRY_VERIFY(tile->isVisible() && tile->width() == 176);
        QVERIFY(QTest::qWaitFor(
            [&] { return greyLevels(grabScreen(QRect(tile->mapToGlobal(QPoint(0, 0)), tile->size()))) >= 2; },
            kPictureWaitMs));
    }
};

QTEST_MAIN(TestFloatPreview)
#include "tst_floatpreview.moc"
