/*
 * Checks pixel by pixel how VmMixStreamProvider puts a main picture, a side picture and a
 * background into one 32-bit output buffer. A test creates its own provider, sets it up with a
 * background image, pushed frames or a layout, and then builds a Picture, whose constructor makes
 * the image() call and keeps the buffer, the returned size and the result. Flat colours that
 * differ by source and by quadrant let a single pixel tell what was drawn there. The background
 * files share one temporary directory, so a reused name replaces the earlier file.
 */
#include "stream/sdkbase/vmmixstreamprovider.h"

#include "logcapture.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace {
constexpr quint32 White = 0xffffffffu;
constexpr quint32 Background = 0xff203040u;
constexpr quint32 Overlay = 0xff00c000u;
// The main source's four quadrants.
constexpr quint32 TopLeft = 0xffff0000u;
constexpr quint32 TopRight = 0xff0000ffu;
constexpr quint32 BottomLeft = 0xffffff00u;
constexpr quint32 BottomRight = 0xff00ffffu;

// Rows lie top down without padding, as pushScreenFrame is given them. The middle column and row
// belong to the right and bottom halves: for 1920x1080, x 960 is the first right column and y 540
// the first bottom row.
std::vector<quint32> quadrants(int width, int height)
{
    std::vector<quint32> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            pixels[size_t(y) * width + x] = bottom ? (right ? BottomRight : BottomLeft) : (right ? TopRight : TopLeft);
        }
    }
    return pixels;
}

QString writeImage(const QTemporaryDir &dir, const QString &name, QSize size, quint32 colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// The composed picture of one call into a buffer of the given size.
struct Picture
{
    // The buffer starts as zeros, so a refused call can be recognised by its untouched pixels. The
    // parameters shadow the members, hence this->: image() must write the size back into the
    // members.
    Picture(VmMixStreamProvider &provider, int width = 1280, int height = 720)
        : pixels(size_t(width) * height, 0)
        , width(width)
        , height(height)
    {
        void *data = pixels.data();
        composed = provider.image(&data, &this->width, &this->height);
    }
    // Rows are found with the width image() wrote back, so this holds while that equals the width
    // the buffer was made for.
    quint32 at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    std::vector<quint32> pixels;
    int width;
    int height;
    bool composed = false;
};
} // namespace

class TestVmMixStreamProvider : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

private slots:
    // The default layout: background, a 1920x1080 main picture squeezed into
    // the 960x720 main region, a 640x480 player frame in the 320x240 side region.
    void composesTheDefaultLayout()
    {
        VmMixStreamProvider provider;
        QCOMPARE(provider.frameSize(), QSize(1280, 720));
        provider.setBackgroundImage(writeImage(dir, QStringLiteral("bg.png"), QSize(640, 360), Background));
        // With window capture on, image() composes nothing until a window frame exists, as
        // withoutAWindowFrameNothingIsComposed expects.
        provider.setWindowCaptureSuspended(true);
        const auto main = quadrants(1920, 1080);
        provider.pushScreenFrame(main.data(), 1920, 1080);
        provider.setOverlayEnabled(true);
        const std::vector<quint32> video(640 * 480, Overlay);
        provider.pushVideoFrame(video.data(), 640, 480);

        const Picture picture(provider);
        QVERIFY(picture.composed);
        struct Golden
        {
            int x, y;
            quint32 colour;
        };
        // The main picture shrinks by 1/2 across and 2/3 down, so its seams at x 960 and y 540
        // land on 480 and 360. The probes at 470/490 and 350/370 stay 10 pixels clear of them,
        // where scaling may blend colours. The side region is probed at opposite corners and just
        // below its last row, 239.
        const Golden golden[] = {
            {0, 0, TopLeft},      {470, 350, TopLeft},    {490, 350, TopRight},    {959, 0, TopRight},
            {0, 719, BottomLeft}, {470, 370, BottomLeft}, {490, 370, BottomRight}, {959, 719, BottomRight},
            {960, 0, Overlay},    {1279, 239, Overlay},   {960, 240, Background},  {1279, 719, Background},
        };
        for (const Golden &g : golden) {
            QVERIFY2(picture.at(g.x, g.y) == g.colour,
                     qPrintable(QStringLiteral("(%1,%2): %3").arg(g.x).arg(g.y).arg(picture.at(g.x, g.y), 8, 16)));
        }
    }

    void withoutBackgroundTheRestIsWhite()
    {
        LogCapture log;
        VmMixStreamProvider provider;
        provider.setBackgroundImage(dir.filePath(QStringLiteral("missing.png")));
        // The failed load is logged by the setter itself, before any picture is asked for.
        QVERIFY(log.contains(QStringLiteral("VmMixStreamProvider::init: failed to load background image")));
        provider.setWindowCaptureSuspended(true);
        provider.setOverlayEnabled(true);

        // No screen frame yet: only the background, and no overlay either.
        const Picture picture(provider);
        QVERIFY(picture.composed);
        QVERIFY(std::all_of(picture.pixels.begin(), picture.pixels.end(), [](quint32 p) { return p == White; }));
    }

    void refusesABufferSmallerThanTheOutput_data()
    {
        QTest::addColumn<QSize>("buffer");
        // Each row is short in one dimension alone, so a check of just the other dimension would
        // let it through.
        QTest::newRow("one row short") << QSize(1280, 719);
        QTest::newRow("one column short") << QSize(1279, 720);
    }

    void refusesABufferSmallerThanTheOutput()
    {
        QFETCH(QSize, buffer);
        VmMixStreamProvider provider;
        provider.setWindowCaptureSuspended(true);
        const Picture picture(provider, buffer.width(), buffer.height());
        QVERIFY(!picture.composed);
        QCOMPARE(QSize(picture.width, picture.height), buffer);
        QVERIFY(std::all_of(picture.pixels.begin(), picture.pixels.end(), [](quint32 p) { return p == 0; }));

        // The size is sufficient here, so the null buffer is the sole reason to refuse.
        void *none = nullptr;
        int width = 1280;
        int height = 720;
        QVERIFY(!provider.image(&none, &width, &height));
    }

    void withoutAWindowFrameNothingIsComposed()
    {
        VmMixStreamProvider provider;
        const Picture picture(provider);
        QVERIFY(!picture.composed);
    }

    void layoutReloadsTheBackgroundOnlyWhenItChanges()
    {
        VmMixStreamProvider provider;
        const QString path = writeImage(dir, QStringLiteral("layout.png"), QSize(1280, 720), Background);
        provider.setBackgroundImage(path);
        provider.setWindowCaptureSuspended(true);
        // The provider has loaded the first colour already; the file now holds another one, so the
        // probed pixel tells whether the file was read again.
        writeImage(dir, QStringLiteral("layout.png"), QSize(1280, 720), Overlay);

        // These are the default values, so nothing is reloaded. The pixel (1000, 700) lies below
        // the side region and shows bare background.
        provider.setMixLayout(QSize(1280, 720), QRect(0, 0, 960, 720), QRect(960, 0, 320, 240));
        QCOMPARE(Picture(provider).at(1000, 700), Background);

        provider.setMixLayout(QSize(640, 360), QRect(0, 0, 480, 360), QRect(480, 0, 160, 120));
        QCOMPARE(provider.frameSize(), QSize(640, 360));
        const Picture smaller(provider, 640, 360);
        QVERIFY(smaller.composed);
        QCOMPARE(smaller.at(639, 359), Overlay);

        // A different path is loaded at once, without a layout change.
        provider.setBackgroundImage(writeImage(dir, QStringLiteral("other.png"), QSize(640, 360), TopLeft));
        QCOMPARE(Picture(provider, 640, 360).at(639, 359), TopLeft);
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this .cpp and not in
// a header.
QTEST_MAIN(TestVmMixStreamProvider)
#include "tst_vmmixstreamprovider.moc"
