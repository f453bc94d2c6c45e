/*
 * Checks frame capture of a live widget, the overlay drawn on top and the clipping in drawImage().
 * The capture tests show a Scene, point a provider at its child area, start it and wait for a
 * signal before calling image(). What image() does depends on the pointer passed in: null asks for
 * a pointer to a frame the provider holds, non-null offers a buffer whose size is given by width
 * and height. Frames are recognised by the widget's flat colour. The drawImage() test needs
 * neither a window nor a started provider.
 */
#include "stream/sdkbase/windowsnapshotprovider.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Paints itself in one colour that changes at each repaint, so a frame read
// while it is being overwritten shows two colours.
class ColourWidget : public QWidget
{
public:
    using QWidget::QWidget;
    QRgb colour = qRgb(10, 20, 30);

    // The field changes at once but the pixels only at the next paint event, so a frame read in
    // between still shows the former colour. Red wraps from 255 to 0.
    void nextColour()
    {
        colour = qRgb((qRed(colour) + 1) & 0xff, 20, 30);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(colour));
    }
};

// Rows are taken as packed without padding, so (x, y) lies at y * width + x. Alpha is forced to
// 0xff so the result can be compared with an opaque qRgb() colour whatever alpha the frame
// carries.
quint32 pixelOf(const void *data, int width, int x, int y)
{
    return static_cast<const quint32 *>(data)[y * width + x] | 0xff000000u;
}
} // namespace

class TestWindowSnapShotProvider : public QObject
{
    Q_OBJECT

private:
    // A shown top-level window holding a child area at (offset) of size.
    struct Scene
    {
        explicit Scene(QSize size, QPoint offset = QPoint(7, 5))
        {
            // The 40 spare pixels keep the area wholly inside the window for offsets up to 40 in
            // each direction.
            window.resize(size + QSize(40, 40));
            // The window is the parent and deletes the area, so the raw pointer is valid as long
            // as the Scene lives.
            area = new ColourWidget(&window);
            area->setGeometry(QRect(offset, size));
            window.show();
        }
        QWidget window;
        ColourWidget *area = nullptr;
    };

    // Only signals raised after the spy exists count, so call this straight after start(), before
    // the event loop runs again. wait() runs that loop and gives up after 5 seconds.
    static bool waitForFrame(WindowSnapShotProvider &provider)
    {
        QSignalSpy spy(&provider, &WindowSnapShotProvider::signal_imageAvailable);
        return spy.wait(5000);
    }

private slots:
    void capturesTheAreaRoundedToFour()
    {
        Scene scene(QSize(1023, 577));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        WindowSnapShotProvider provider;
        provider.setSourceWidget(scene.area);
        provider.start();
        QVERIFY(waitForFrame(provider));

        void *data = nullptr;
        int width = 0;
        int height = 0;
        QVERIFY(provider.image(&data, &width, &height));
        // Both sides round down to a multiple of 4: 1023 becomes 4 * 255 = 1020 and 577 becomes 4
        // * 144 = 576.
        QCOMPARE(QSize(width, height), QSize(1020, 576));
        QCOMPARE(provider.frameSize(), QSize(1020, 576));
        QCOMPARE(pixelOf(data, width, 0, 0), scene.area->colour);
        // The far corner proves that the picture fills the reduced size to its last row and
        // column.
        QCOMPARE(pixelOf(data, width, width - 1, height - 1), scene.area->colour);
    }

    void zeroCopyFollowsNewFramesAndRepeatsTheLast()
    {
        Scene scene(QSize(320, 240));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        WindowSnapShotProvider provider;
        provider.setSourceWidget(scene.area);
        provider.start();
        QVERIFY(waitForFrame(provider));

        void *first = nullptr;
        int width = 0;
        int height = 0;
        QVERIFY(provider.image(&first, &width, &height));
        // With no event loop run since the first call, the same frame must come back at the same
        // address.
        void *again = nullptr;
        QVERIFY(provider.image(&again, &width, &height));
        QCOMPARE(again, first);

        scene.area->nextColour();
        void *next = nullptr;
        // The pointer is cleared inside the condition because the macro evaluates it repeatedly: a
        // pointer left from an earlier poll would be taken as a caller's buffer and switch image()
        // to copying. Polling is needed since frames of the old colour may still arrive first.
        QTRY_VERIFY_WITH_TIMEOUT(provider.image(&(next = nullptr), &width, &height) &&
                                     pixelOf(next, width, 0, 0) == scene.area->colour,
                                 5000);
        QVERIFY(next != first);
    }

    void copyModeRefusesASmallerBuffer()
    {
        Scene scene(QSize(1280, 720));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        WindowSnapShotProvider provider;
        provider.setSourceWidget(scene.area);
        provider.start();
        QVERIFY(waitForFrame(provider));

        // The fill pattern reveals any write by the refused call, even a partial one.
        std::vector<quint32> buffer(640 * 360, 0x12345678u);
        void *data = buffer.data();
        int width = 640;
        int height = 360;
        QVERIFY(!provider.image(&data, &width, &height));
        // The refusal reports the needed size through width and height, and the second call below
        // reuses those values with a buffer that fits them.
        QCOMPARE(QSize(width, height), QSize(1280, 720));
        QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](quint32 p) { return p == 0x12345678u; }));

        std::vector<quint32> large(1280 * 720);
        data = large.data();
        QVERIFY(provider.image(&data, &width, &height));
        QCOMPARE(large[0] | 0xff000000u, scene.area->colour);
    }

    // A consumer on another thread holds each frame it got while the GUI
    // thread repaints and the provider captures several newer frames: the
    // frame must stay as it was until the consumer's next call, never
    // recycled into a newer capture under it.
    void consumerThreadNeverSeesARecycledFrame()
    {
        Scene scene(QSize(640, 360));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        WindowSnapShotProvider provider;
        provider.setSourceWidget(scene.area);
        std::atomic<int> captures{0};
        // With this as context the lambda runs on the GUI thread; the counter is atomic because
        // the consumer thread reads it.
        connect(&provider, &WindowSnapShotProvider::signal_imageAvailable, this, [&] { ++captures; });
        provider.start();
        QTRY_VERIFY(captures > 0);

        std::atomic<bool> done{false};
        std::atomic<int> torn{0};
        std::atomic<int> rounds{0};
        std::thread consumer([&] {
            while (rounds < 4) {
                void *data = nullptr;
                int width = 0;
                int height = 0;
                if (!provider.image(&data, &width, &height)) {
                    continue;
                }
                const auto *pixels = static_cast<const quint32 *>(data);
                const quint32 first = pixels[0];
                // Holding the frame across six more captures gives the provider repeated chances
                // to reuse its memory.
                const int until = captures + 6;
                // The deadline ends a round even if captures stall. Four rounds wait at most 40
                // seconds here, which stays within the 60 seconds allowed below.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (captures < until && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
                // first was copied before the wait, so a complete overwrite in a later colour is
                // noticed as well as a partial one. A step of 61 does not divide the 640-pixel
                // row, so the sampled columns shift from row to row.
                for (int i = 0; i < width * height; i += 61) {
                    if (pixels[i] != first) {
                        ++torn;
                        break;
                    }
                }
                ++rounds;
            }
            done = true;
        });
        // The repaints run on the GUI thread, driven by the event loop inside the timed wait
        // below.
        QTimer repaint;
        connect(&repaint, &QTimer::timeout, scene.area, [&] { scene.area->nextColour(); });
        repaint.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
        consumer.join();
        QCOMPARE(torn.load(), 0);
    }

    void overlayFitsTheArea_data()
    {
        QTest::addColumn<QSize>("videoSize");
        QTest::addColumn<QRect>("drawn"); // in frame coordinates
        // Area at (40, 20) of 320x240.
        QTest::newRow("4:3 into 4:3") << QSize(640, 480) << QRect(40, 20, 320, 240);
        // The width limits the scale: 320 / 1280 = 0.25 gives a height of 180, and half of the 60
        // rows left over moves the top from 20 to 50.
        QTest::newRow("16:9 into 4:3") << QSize(1280, 720) << QRect(40, 50, 320, 180);
        QTest::newRow("equal size") << QSize(320, 240) << QRect(40, 20, 320, 240);
    }

    void overlayFitsTheArea()
    {
        QFETCH(QSize, videoSize);
        QFETCH(QRect, drawn);
        Scene scene(QSize(640, 360));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        WindowSnapShotProvider provider;
        provider.setSourceWidget(scene.area);
        // The overlay rectangle is given in screen coordinates, while the expected one is relative
        // to the area.
        provider.setOverlayGeometry(QRect(scene.area->mapToGlobal(QPoint(40, 20)), QSize(320, 240)));
        provider.setOverlayEnabled(true);
        provider.setPlayerState(1);
        const std::vector<quint32> video(size_t(videoSize.width()) * videoSize.height(), 0xff00ff00u);
        provider.pushVideoFrame(video.data(), videoSize.width(), videoSize.height());
        provider.start();
        QVERIFY(waitForFrame(provider));

        void *data = nullptr;
        int width = 0;
        int height = 0;
        QVERIFY(provider.image(&data, &width, &height));
        // Probes both sides of each edge. QRect's bottom() and right() are the last rows and
        // columns inside, so for 16:9 the rows are 49, 50, 229 and 230, and the columns 39, 40,
        // 359 and 360.
        for (int y : {drawn.top() - 1, drawn.top(), drawn.bottom(), drawn.bottom() + 1}) {
            for (int x : {drawn.left() - 1, drawn.left(), drawn.right(), drawn.right() + 1}) {
                const bool inside = drawn.contains(x, y);
                QCOMPARE(pixelOf(data, width, x, y), inside ? 0xff00ff00u : scene.area->colour);
            }
        }
        // The overlay goes into a private copy: the captured frame stays clean.
        provider.setOverlayEnabled(false);
        // No new frame is awaited, so switching the overlay off must take effect at the very next
        // call.
        void *plain = nullptr;
        QVERIFY(provider.image(&plain, &width, &height));
        QCOMPARE(pixelOf(plain, width, drawn.left(), drawn.top()), scene.area->colour);
    }

    void drawImageClipsToTheDestination_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("drawnPixels");
        QTest::newRow("inside") << QRect(1, 1, 2, 2) << 4;
        // Of columns 6 to 9 only 6 and 7 exist in the 8-pixel-wide destination; over 2 rows that
        // leaves 4 pixels.
        QTest::newRow("over the right edge") << QRect(6, 0, 4, 2) << 4;
        QTest::newRow("over the top-left") << QRect(-1, -1, 3, 3) << 4;
        QTest::newRow("wholly right") << QRect(8, 0, 2, 2) << 0;
        QTest::newRow("wholly above") << QRect(0, -3, 2, 3) << 0;
    }

    void drawImageClipsToTheDestination()
    {
        QFETCH(QRect, rect);
        QFETCH(int, drawnPixels);
        WindowSnapShotProvider provider;
        std::vector<quint32> dst(8 * 6, 0);
        std::vector<quint32> src(size_t(rect.width()) * rect.height());
        for (int y = 0; y < rect.height(); ++y) {
            for (int x = 0; x < rect.width(); ++x) {
                // Each source pixel encodes the destination position it belongs to, so clipping
                // that skips the wrong source rows or columns is caught. Adding 100 keeps negative
                // positions positive and values nonzero: for the rectangle at (-1, -1), source
                // pixel (1, 1) holds 100 in both halves and must land at (0, 0).
                src[size_t(y) * rect.width() + x] = quint32((rect.y() + y + 100) << 16 | (rect.x() + x + 100));
            }
        }
        provider.drawImage(reinterpret_cast<unsigned char *>(dst.data()), 8, 6,
                           reinterpret_cast<const unsigned char *>(src.data()), rect, 4);
        int drawn = 0;
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                const quint32 p = dst[size_t(y) * 8 + x];
                // Zero marks a destination pixel that was not drawn.
                if (p) {
                    ++drawn;
                    QCOMPARE(p, quint32((y + 100) << 16 | (x + 100)));
                }
            }
        }
        QCOMPARE(drawn, drawnPixels);
    }
};

// Widgets need the full application object that this macro creates.
QTEST_MAIN(TestWindowSnapShotProvider)
#include "tst_windowsnapshotprovider.moc"
