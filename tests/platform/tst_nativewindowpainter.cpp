// The frame painter on a display of its own: the pictures show at the
// window's size, and a window that went away costs nothing. Built twice: for
// a display that offers no shared memory, as one reached over the network
// does (the pictures go through the connection), and with
// LUMORA_SHARED_MEMORY_DISPLAY for a local display that offers it.
#include "nativewindowpainter.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QScreen>
#include <QSet>
#include <QWidget>
#include <QtTest>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

#ifdef LUMORA_SHARED_MEMORY_DISPLAY
constexpr bool kSharedMemory = true;
#else
constexpr bool kSharedMemory = false;
#endif

// An Xvfb of the test's own, with or without the MIT-SHM extension; it ends
// with the object.
class PlainDisplay
{
public:
    PlainDisplay() = default;
    PlainDisplay(const PlainDisplay &) = delete;
    PlainDisplay &operator=(const PlainDisplay &) = delete;
    ~PlainDisplay()
    {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
    }

    // The display's name (":N") once it accepts clients, empty on failure.
    QByteArray start()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return {};
        }
        m_server = fork();
        if (m_server == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            std::vector<const char *> args{"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                                           "800x600x24", "-nolisten",  "tcp",      "-noreset"};
            if (!kSharedMemory) {
                args.insert(args.end(), {"-extension", "MIT-SHM"});
            }
            args.push_back(nullptr);
            execvp("Xvfb", const_cast<char *const *>(args.data()));
            _exit(127);
        }
        close(fds[1]);
        QByteArray number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (m_server > 0 && poll(&ready, 1, 60000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        return number.isEmpty() ? QByteArray() : ':' + number;
    }

private:
    pid_t m_server = -1;
};

// A native window Qt never paints into, as the client's video canvas.
std::unique_ptr<QWidget> makeCanvas(const QSize &size)
{
    auto canvas = std::make_unique<QWidget>();
    canvas->setAttribute(Qt::WA_NativeWindow);
    canvas->setAttribute(Qt::WA_PaintOnScreen);
    canvas->setAttribute(Qt::WA_NoSystemBackground);
    canvas->setAttribute(Qt::WA_OpaquePaintEvent);
    canvas->setGeometry(QRect(QPoint(50, 50), size));
    canvas->show();
    return canvas;
}

QImage grab(const QWidget &canvas)
{
    const QRect r(canvas.mapToGlobal(QPoint(0, 0)), canvas.size());
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// The synthetic frame's bars along the middle row: a light and a dark grey
// (scaling blends their edges), no colour.
bool showsBars(const QImage &image)
{
    QSet<int> levels;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, image.height() / 2);
        levels.insert(qAbs(qRed(pixel) - qBlue(pixel)) > 8 ? -1 : qGreen(pixel) / 64);
    }
    return levels.contains(0) && levels.contains(3) && !levels.contains(-1);
}

bool draw(platform::video::NativeWindowPainter &painter, int width, int height, uint64_t number)
{
    std::vector<uint8_t> frame;
    platform::video::fillSyntheticFrame(frame, width, height, number);
    const uint8_t *y = frame.data();
    const size_t luma = size_t(width) * height;
    const size_t chroma = size_t((width + 1) / 2) * ((height + 1) / 2);
    return painter.drawI420(y, width, y + luma, (width + 1) / 2, y + luma + chroma, (width + 1) / 2, width, height);
}

} // namespace

class TestNativeWindowPainter : public QObject
{
    Q_OBJECT

private slots:
    void displayOffersSharedMemoryOrNot()
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(c));
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_shm_id);
        QVERIFY(extension);
        QCOMPARE(bool(extension->present), kSharedMemory);
        xcb_disconnect(c);
    }

    void picturesShowAtTheWindowsSize_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("window");
        QTest::newRow("same size") << QSize(320, 180) << QSize(320, 180);
        QTest::newRow("scaled down, odd sizes") << QSize(320, 180) << QSize(161, 91);
        QTest::newRow("scaled up") << QSize(160, 90) << QSize(480, 270);
    }

    void picturesShowAtTheWindowsSize()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, window);
        auto canvas = makeCanvas(window);
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
        platform::video::NativeWindowPainter painter;
        painter.setWindow(uintptr_t(canvas->winId()));
        QVERIFY(draw(painter, frame.width(), frame.height(), 0));
        QImage first;
        QVERIFY(QTest::qWaitFor([&] { return (first = grab(*canvas), showsBars(first)); }, 10000));
        // A later frame's bars have moved.
        QVERIFY(draw(painter, frame.width(), frame.height(), 6));
        QVERIFY(QTest::qWaitFor([&] { return grab(*canvas) != first; }, 10000));
        QVERIFY(showsBars(grab(*canvas)));
    }

    // A window that is not on screen (hidden, or inside a minimized window)
    // gets nothing drawn or converted; shown again, it gets the next frame.
    void aWindowNotShownIsSkipped()
    {
        auto canvas = makeCanvas(QSize(320, 180));
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
        platform::video::NativeWindowPainter painter;
        painter.setWindow(uintptr_t(canvas->winId()));
        QVERIFY(draw(painter, 320, 180, 0));
        canvas->hide();
        QTRY_VERIFY(!draw(painter, 320, 180, 1));
        canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
        QTRY_VERIFY(draw(painter, 320, 180, 2));
        QVERIFY(QTest::qWaitFor([&] { return showsBars(grab(*canvas)); }, 10000));
    }

    // A window that went away is skipped, and the painter draws into the next
    // one as before.
    void windowGoneAway()
    {
        platform::video::NativeWindowPainter painter;
        {
            auto gone = makeCanvas(QSize(320, 180));
            QVERIFY(QTest::qWaitForWindowExposed(gone.get()));
            painter.setWindow(uintptr_t(gone->winId()));
            QVERIFY(draw(painter, 320, 180, 0));
        }
        QTRY_VERIFY(!draw(painter, 320, 180, 1));
        painter.setWindow(0);
        QVERIFY(!draw(painter, 320, 180, 2));
        auto canvas = makeCanvas(QSize(320, 180));
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
        painter.setWindow(uintptr_t(canvas->winId()));
        QVERIFY(draw(painter, 320, 180, 3));
        QVERIFY(QTest::qWaitFor([&] { return showsBars(grab(*canvas)); }, 10000));
    }
};

int main(int argc, char **argv)
{
    PlainDisplay display;
    const QByteArray name = display.start();
    if (name.isEmpty()) {
        std::fprintf(stderr, "tst_nativewindowpainter: Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", name);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("XAUTHORITY");
    QApplication app(argc, argv);
    TestNativeWindowPainter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nativewindowpainter.moc"
