/*
 * Checks how NinePatch reads the stretch and content markers in an image's border, which images
 * and sizes it refuses, and what it renders and draws, then how NinePatchFrame uses it as a widget
 * background. The tests paint a small image or load a compiled-in one, pass its pointer to a
 * NinePatch, set a size and compare the rendering, the drawn pixels or the opaque region. Errors
 * are thrown as pointers, so tests that expect one run the code through thrownBy, which takes
 * ownership. UiResourceManager::instance() has to run before a compiled-in image is loaded.
 */
#include "logcapture.h"
#include "preview/ninepatchframe.h"
#include "widgets/ninepatch.h"
#include "widgets/uiresourcemanager.h"

#include <QBitmap>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The four colours are fully opaque, so they come back unchanged from a premultiplied rendering
// and can be compared with ==.
const QRgb Fixed = qRgb(255, 0, 0);
const QRgb Column = qRgb(0, 255, 0);
const QRgb Row = qRgb(0, 0, 255);
const QRgb Centre = qRgb(255, 255, 255);

// A 12 x 12 nine-patch whose top row marks x = 5 and 6 and whose left column
// marks y = 4 and 5: inner stretch column 4..5, stretch rows 3..4. Inner
// pixels are coloured by what they are: fixed red, stretch column green,
// stretch row blue, both white.
QImage makeNinePatch(bool horizontalMarker = true, bool verticalMarker = true)
{
    // The border starts clear, so it holds no marker except those set below. With both flags false
    // the result is a plain image.
    QImage image(12, 12, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 1; y <= 10; ++y) {
        for (int x = 1; x <= 10; ++x) {
            const bool column = x == 5 || x == 6;
            const bool row = y == 4 || y == 5;
            // The crossing is tested first, because a pixel in both stretch bands would otherwise
            // count as a column and turn green.
            image.setPixel(x, y, column && row ? Centre : column ? Column : row ? Row : Fixed);
        }
    }
    // One loop sets both markers: i is the column in the top row, and i - 1 gives rows 4 and 5 in
    // the left column.
    for (int i : {5, 6}) {
        if (horizontalMarker) {
            image.setPixel(i, 0, qRgb(0, 0, 0));
        }
        if (verticalMarker) {
            image.setPixel(0, i - 1, qRgb(0, 0, 0));
        }
    }
    return image;
}

// Runs the body and hands back what it threw by pointer, owned.
template<typename Body> std::unique_ptr<NinePatchException> thrownBy(Body body)
{
    // Only a NinePatchException pointer is caught; another exception type passes through and fails
    // the test. Null means the body finished without throwing, so callers test the pointer before
    // they read what().
    try {
        body();
    } catch (NinePatchException *error) {
        return std::unique_ptr<NinePatchException>(error);
    }
    return nullptr;
}

int countInRow(const QImage &image, int y, QRgb colour)
{
    int count = 0;
    for (int x = 0; x < image.width(); ++x) {
        // The comparison adds 1 or 0. QImage::pixel() returns unpremultiplied values whatever the
        // image format, so the constants above can be passed as they are.
        count += image.pixel(x, y) == colour;
    }
    return count;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data exists. A NinePatch is given a pointer to its image, so the image is declared first here
// and outlives the patch.
class TestNinePatch : public QObject
{
    Q_OBJECT

private slots:
    void readsTheMarkers()
    {
        QImage image = makeNinePatch();
        NinePatch patch(&image);
        // Ranges are offset and length in inner coordinates, without the one-pixel border: markers
        // at x = 5 and 6 become offset 4, length 2.
        QCOMPARE(patch.horizontalRanges(), (QVector<NinePatch::Range>{{4, 2}}));
        QCOMPARE(patch.verticalRanges(), (QVector<NinePatch::Range>{{3, 2}}));
        // The inner image is 10 wide and 2 of that stretches, which leaves 8 fixed pixels. The
        // height works out the same way.
        QCOMPARE(patch.fixedWidth(), 8);
        QCOMPARE(patch.fixedHeight(), 8);
        // With no marker in the bottom row or right column, this rectangle stands for "no content
        // area given".
        QCOMPARE(patch.contentRect(), QRect(-1, -1, 1, 1));
    }

    void markerIsAnyOpaqueDarkPixel_data()
    {
        QTest::addColumn<QRgb>("marker");
        QTest::addColumn<bool>("isMarker");
        QTest::newRow("black") << qRgba(0, 0, 0, 255) << true;
        // This row and the three after it pin the limits: alpha 128 with channels at 127 still
        // marks, while alpha 127 or a single channel at 128 does not.
        QTest::newRow("dark grey, half opaque") << qRgba(127, 127, 127, 128) << true;
        QTest::newRow("too transparent") << qRgba(0, 0, 0, 127) << false;
        QTest::newRow("red too bright") << qRgba(128, 0, 0, 255) << false;
        QTest::newRow("blue too bright") << qRgba(0, 0, 128, 255) << false;
    }

    void markerIsAnyOpaqueDarkPixel()
    {
        QFETCH(QRgb, marker);
        QFETCH(bool, isMarker);
        // The row markers stay, so the one pixel set in the top row alone decides whether the
        // image is a nine-patch.
        QImage image = makeNinePatch(false, true);
        image.setPixel(3, 0, marker);
        if (!isMarker) {
            // The temporary owner lives until the end of the full expression, so the raw pointer
            // is still valid during the cast. A null result, from no exception or another type,
            // fails the check.
            QVERIFY(dynamic_cast<ExceptionNot9Patch *>(thrownBy([&] { NinePatch patch(&image); }).get()));
            return;
        }
        NinePatch patch(&image);
        // A single marker at x = 3 gives offset 2 and length 1.
        QCOMPARE(patch.horizontalRanges(), (QVector<NinePatch::Range>{{2, 1}}));
    }

    void cornerMarkerOpensNoRange()
    {
        QImage image = makeNinePatch(false, true);
        // Pixel (0, 0) belongs to both the top row and the left column. The row markers are
        // present, so the exception shows that the corner did not count as a column marker.
        image.setPixel(0, 0, qRgb(0, 0, 0));
        const auto thrown = thrownBy([&] { NinePatch patch(&image); });
        QVERIFY(dynamic_cast<ExceptionNot9Patch *>(thrown.get()));

        // Next to the corner, the corner still stays out of the run.
        image.setPixel(1, 0, qRgb(0, 0, 0));
        NinePatch patch(&image);
        // The black run covers x = 0 and 1, but only x = 1 counts: offset 0, length 1. Counting
        // the corner would give offset -1 or length 2.
        QCOMPARE(patch.horizontalRanges(), (QVector<NinePatch::Range>{{0, 1}}));
    }

    void notANinePatch_data()
    {
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("vertical");
        // Markers in one direction are not enough: each of the three rows lacks at least one
        // direction and is refused with the same exception and text.
        QTest::newRow("plain") << false << false;
        QTest::newRow("only columns") << true << false;
        QTest::newRow("only rows") << false << true;
    }

    void notANinePatch()
    {
        QFETCH(bool, horizontal);
        QFETCH(bool, vertical);
        QImage image = makeNinePatch(horizontal, vertical);
        const auto thrown = thrownBy([&] { NinePatch patch(&image); });
        QVERIFY(dynamic_cast<ExceptionNot9Patch *>(thrown.get()));
        QCOMPARE(thrown->what(), "It is not nine patch image");
    }

    void contentAreaFromBottomAndRight()
    {
        QImage image = makeNinePatch();
        // The bottom row marks x = 3 to 7, which is inner 2 to 6: left 2, width 5.
        for (int x : {3, 4, 5, 6, 7}) {
            image.setPixel(x, 11, qRgb(0, 0, 0));
        }
        // The right column has two separate marks, at y = 2 and 8. The area spans from the first
        // to the last, inner 1 to 7, so the gap is included: top 1, height 7.
        image.setPixel(11, 2, qRgb(0, 0, 0));
        image.setPixel(11, 8, qRgb(0, 0, 0));
        NinePatch patch(&image);
        QCOMPARE(patch.contentRect(), QRect(2, 1, 5, 7));
        // The content area grows by what the requested size adds to the 10 x 10 inner image: 30 in
        // width and 20 in height. Its top left corner stays where it was.
        QCOMPARE(patch.contentRect(40, 30), QRect(2, 1, 5 + 30, 7 + 20));
    }

    void sizeErrors_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("text");
        // The texts are compared character by character with what the exception returns, so both
        // places have to change together.
        QTest::newRow("width") << 7 << 20 << "Input incorrect width. Mimimum width = 10";
        QTest::newRow("height") << 20 << 7 << "Input incorrect heigh. Minimum height = 10";
        QTest::newRow("both") << 7 << 7
                              << "Input incorrect width width and height. Minimum width = 10. Minimum height = 10";
        // An empty text marks the accepted case. 8 x 8 is exactly the fixed parts, with no pixels
        // left for the stretch bands.
        QTest::newRow("fixed parts only") << 8 << 8 << QString();
    }

    void sizeErrors()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, text);
        QImage image = makeNinePatch();
        NinePatch patch(&image);
        patch.setImageSize(20, 20);
        // cacheKey() identifies the contents of a QImage: copies share it, and a new or modified
        // image gets another. An equal key later shows that the rendering was neither replaced nor
        // painted over.
        const qint64 before = patch.renderedImage().cacheKey();
        const auto thrown = thrownBy([&] { patch.setImageSize(width, height); });
        if (text.isEmpty()) {
            QVERIFY(!thrown);
            QCOMPARE(patch.renderedImage().size(), QSize(width, height));
            return;
        }
        QVERIFY(thrown);
        QCOMPARE(QString::fromLatin1(thrown->what()), text);
        // The case where both sides are too small is tested first, because width < 8 alone is also
        // true for it and would ask for the wrong type.
        const bool rightType = (width < 8 && height < 8)
                                   ? dynamic_cast<ExceptionIncorrectWidthAndHeight *>(thrown.get()) != nullptr
                               : width < 8 ? dynamic_cast<ExceptionIncorrectWidth *>(thrown.get()) != nullptr
                                           : dynamic_cast<ExceptionIncorrectHeight *>(thrown.get()) != nullptr;
        QVERIFY(rightType);
        // A refused size leaves the last rendering in place.
        QCOMPARE(patch.renderedImage().cacheKey(), before);
        QCOMPARE(patch.renderedImage().size(), QSize(20, 20));
    }

    void stretchColumnTakesTheExtraWidth()
    {
        QImage image = makeNinePatch();
        NinePatch patch(&image);
        // Width 30 leaves 30 - 8 = 22 pixels for the stretch column. Height 8 leaves nothing for
        // the stretch rows, so blue and white must not appear.
        patch.setImageSize(30, 8);
        const QImage rendered = patch.renderedImage();
        QCOMPARE(rendered.size(), QSize(30, 8));
        QCOMPARE(rendered.format(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 8; ++y) {
            // 22 pixels of stretch column, no stretch row at all.
            QCOMPARE(countInRow(rendered, y, Column), 22);
            QCOMPARE(countInRow(rendered, y, Row), 0);
            QCOMPARE(countInRow(rendered, y, Centre), 0);
            QCOMPARE(countInRow(rendered, y, Fixed), 8);
            // Four fixed columns lie on each side, so green runs from 4 to 25 and red starts again
            // at 26. The four probes sit on both sides of each edge.
            QCOMPARE(rendered.pixel(3, y), Fixed);
            QCOMPARE(rendered.pixel(4, y), Column);
            QCOMPARE(rendered.pixel(25, y), Column);
            QCOMPARE(rendered.pixel(26, y), Fixed);
        }

        QImage canvas(40, 20, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        patch.draw(painter, 10, 10);
        painter.end();
        // Drawn at x = 10, canvas column 14 is rendered column 4, the first green one. Pixel (9,
        // 9) lies just outside the patch and has to stay clear.
        QCOMPARE(canvas.pixel(14, 10), Column);
        QCOMPARE(qAlpha(canvas.pixel(9, 9)), 0);
    }

    void sameSizeRendersOnce()
    {
        QImage image = makeNinePatch();
        NinePatch patch(&image);
        patch.setImageSize(50, 40);
        const qint64 first = patch.renderedImage().cacheKey();
        patch.setImageSize(50, 40);
        // An unchanged key means that setting the same size did not render again. One pixel more
        // in width has to give a new rendering.
        QCOMPARE(patch.renderedImage().cacheKey(), first);
        patch.setImageSize(51, 40);
        QVERIFY(patch.renderedImage().cacheKey() != first);
    }

    // The first draw at a size lays the pieces straight onto the painter,
    // later ones draw the kept rendering: a window shows the same pixels
    // either way, off the origin and on a background too.
    void firstDrawEqualsKeptRendering_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("fixed parts") << QSize(32, 32);
        QTest::newRow("odd stretch") << QSize(487, 301);
        QTest::newRow("window") << QSize(1080, 650);
    }

    void firstDrawEqualsKeptRendering()
    {
        QFETCH(QSize, size);
        UiResourceManager::instance();
        QImage image(QStringLiteral(":/bkg/images/round_corner_background.9.png"));
        NinePatch patch(&image);
        patch.setImageSize(size.width(), size.height());
        // Each call draws on a fresh canvas. The extra 10 x 6 pixels, with the patch at (7, 3),
        // leave a margin on all four sides, so paint outside the patch would show up in the
        // comparison.
        const auto drawn = [&] {
            QImage canvas(size + QSize(10, 6), QImage::Format_ARGB32_Premultiplied);
            canvas.fill(qRgb(20, 90, 160));
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            patch.draw(painter, 7, 3);
            return canvas;
        };
        // This has to be the first use after setImageSize. Reading renderedImage() earlier could
        // create the kept rendering and leave the direct path untested.
        const QImage first = drawn();
        const QImage second = drawn();
        QCOMPARE(first, second);
        QCOMPARE(drawn(), second);
        // What was drawn is the rendering, nothing outside it.
        QImage expected(size + QSize(10, 6), QImage::Format_ARGB32_Premultiplied);
        expected.fill(qRgb(20, 90, 160));
        QPainter painter(&expected);
        // The rendering already has the target size, so it is copied without scaling.
        painter.drawImage(7, 3, patch.renderedImage());
        painter.end();
        QCOMPARE(first, expected);
    }

    // The shape the window takes from a nine-patch is the rendering's threshold
    // alpha mask, found without the rendering: the shipped background, and a
    // patch with every alpha value in its pieces (some wholly clear, some
    // opaque, some mixed around the threshold) stretched by odd factors.
    void opaqueRegionIsTheRenderingsMask_data()
    {
        QTest::addColumn<bool>("shipped");
        QTest::addColumn<QSize>("size");
        QTest::newRow("shipped fixed parts") << true << QSize(32, 32);
        QTest::newRow("shipped odd stretch") << true << QSize(487, 301);
        QTest::newRow("shipped window") << true << QSize(1080, 650);
        QTest::newRow("mixed fixed parts") << false << QSize(10, 10);
        // Sizes with an odd remainder: 53 - 8 = 45 and 37 - 8 = 29 pixels come from 2 source
        // pixels each, a factor of 22.5 across and 14.5 down. Pixel edges then do not fall on
        // whole source pixels.
        QTest::newRow("mixed odd stretch") << false << QSize(53, 37);
        QTest::newRow("mixed wide") << false << QSize(311, 12);
    }

    void opaqueRegionIsTheRenderingsMask()
    {
        QFETCH(bool, shipped);
        QFETCH(QSize, size);
        UiResourceManager::instance();
        QImage image = shipped ? QImage(QStringLiteral(":/bkg/images/round_corner_background.9.png")) : makeNinePatch();
        if (!shipped) {
            // Inner alpha: a clear fixed corner, an opaque stretch row, and a
            // spread of values (128 and 127 among them) elsewhere.
            for (int y = 1; y <= 10; ++y) {
                for (int x = 1; x <= 10; ++x) {
                    // The clear block is the whole top left fixed corner, and rows 4 and 5 are the
                    // stretch rows. Elsewhere the formula mixes alphas: x = 5, y = 1 gives 365 %
                    // 256 = 109.
                    const int alpha = x <= 4 && y <= 3 ? 0 : (y == 4 || y == 5) ? 255 : (x * 37 + y * 53 + 127) % 256;
                    image.setPixel(x, y, qRgba(200, 120, 40, alpha));
                }
            }
        }
        NinePatch patch(&image);
        // Before a size is set there is no shape yet, and the region is empty.
        QCOMPARE(patch.opaqueRegion(), QRegion());
        patch.setImageSize(size.width(), size.height());
        const QRegion expected(QBitmap::fromImage(patch.renderedImage().createAlphaMask(Qt::ThresholdAlphaDither)));
        // Guards the comparison below, which would also pass if both regions were empty.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(patch.opaqueRegion(), expected);
    }

    // The compiled-in rounded background: fixed corners, stretched edges and
    // centre, at three sizes.
    void shippedBackgroundGoldenPixels_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("fixed parts") << QSize(32, 32);
        QTest::newRow("dialog") << QSize(480, 300);
        QTest::newRow("window") << QSize(1080, 650);
    }

    void shippedBackgroundGoldenPixels()
    {
        QFETCH(QSize, size);
        UiResourceManager::instance(); // registers the compiled images
        QImage image(QStringLiteral(":/bkg/images/round_corner_background.9.png"));
        QVERIFY(!image.isNull());
        NinePatch patch(&image);
        patch.setImageSize(size.width(), size.height());
        const QImage rendered = patch.renderedImage();
        QCOMPARE(rendered.size(), size);
        // A repaint at the same size draws the same rendering.
        patch.setImageSize(size.width(), size.height());
        QCOMPARE(patch.renderedImage().cacheKey(), rendered.cacheKey());
        // The source is brought to the format of the rendering, so premultiplying rounds the
        // colours of translucent pixels alike on both sides.
        const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const int w = size.width();
        const int h = size.height();
        const int sw = source.width();
        const int sh = source.height();
        // Corners are copied 1:1 from the inner image.
        for (int i = 0; i < 4; ++i) {
            // The + 1 skips the border. On the far side, sw - 1 is the border and sw - 2 the last
            // inner column, hence sw - 2 - i.
            QCOMPARE(rendered.pixel(i, i), source.pixel(i + 1, i + 1));
            QCOMPARE(rendered.pixel(w - 1 - i, h - 1 - i), source.pixel(sw - 2 - i, sh - 2 - i));
            QCOMPARE(rendered.pixel(w - 1 - i, i), source.pixel(sw - 2 - i, i + 1));
            QCOMPARE(rendered.pixel(i, h - 1 - i), source.pixel(i + 1, sh - 2 - i));
        }
        // The middle comes from the middle.
        QCOMPARE(rendered.pixel(w / 2, h / 2), source.pixel(sw / 2, sh / 2));
        QCOMPARE(qAlpha(rendered.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(rendered.pixel(w / 2, h / 2)), 255);
    }

    void shippedBackgroundsAreNinePatches()
    {
        UiResourceManager::instance();
        for (const char *path :
             {":/bkg/images/round_corner_background.9.png", ":/bkg/images/round_corner_bg_confirm_dlg.png",
              ":/bkg/images/main_background.9.png", ":/bkg/images/backup_smallclass_chat.9.png",
              ":/bkg/images/device_backgroud.9.png", ":/bkg/images/bg_network_pop_left.9.png",
              ":/bkg/images/bg_network_pop_right.9.png", ":/bkg/images/bg_scribbleframe_pop.9.png"}) {
            QImage image(QString::fromLatin1(path));
            QVERIFY2(!image.isNull(), path);
            // QVERIFY returns from the lambda only, so a failure inside is recorded while the loop
            // goes on. Pixel (200, 150) is the middle of the 400 x 300 rendering.
            const auto thrown = thrownBy([&] {
                NinePatch patch(&image);
                patch.setImageSize(400, 300);
                QVERIFY(qAlpha(patch.renderedImage().pixel(200, 150)) > 200);
            });
            QVERIFY2(!thrown, path);
        }
    }

    void frameDrawsItsImageAtItsSize()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frame.9.png"));
        // PNG is lossless, so the markers and the pure colours survive the round trip through the
        // file.
        QVERIFY(makeNinePatch().save(path));
        NinePatchFrame frame;
        frame.setImage(path);
        QVERIFY(frame.hasBackground());
        frame.resize(30, 8);
        const QImage shown = frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.pixel(0, 0), Fixed);
        // At 30 x 8 the green band covers x = 4 to 25, and there is no stretch row, so the pixel
        // near the middle is green and not white.
        QCOMPARE(shown.pixel(15, 4), Column);

        // An empty path removes the background without an exception; this call is not wrapped in
        // thrownBy.
        frame.setImage(QString());
        QVERIFY(!frame.hasBackground());
    }

    // A caller gets the error for a plain image and deletes it; the frame
    // then paints nothing of it.
    void frameWithoutNinePatchShowsNoBackground()
    {
        UiResourceManager::instance();
        NinePatchFrame frame;
        // The path names no image, so loading gives a null image. It is refused with the same
        // exception type as an image without markers.
        const auto thrown = thrownBy([&] { frame.setImage(QStringLiteral(":/bkg/images/no_such_image.png")); });
        QVERIFY(dynamic_cast<ExceptionNot9Patch *>(thrown.get()));
        QVERIFY(!frame.hasBackground());
        frame.resize(30, 30);
        // Nothing is compared here: painting without a background just has to finish without
        // throwing.
        frame.grab();
    }

    void frameTooSmallLogsAndDrawsNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("small.9.png"));
        QVERIFY(makeNinePatch().save(path));
        NinePatchFrame frame;
        frame.setAttribute(Qt::WA_TranslucentBackground);
        frame.setImage(path);
        // Only the width is below the 8 fixed pixels, so the width message is the one expected in
        // the log.
        frame.resize(7, 20);
        // The capture has to exist before grab(), because the size error arises while the frame
        // paints. There it is logged instead of leaving the paint event as an exception.
        LogCapture log;
        const QImage shown = frame.grab().toImage();
        QVERIFY(log.contains(QStringLiteral("Input incorrect width. Mimimum width = 10")));
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                QVERIFY(shown.pixel(x, y) != Fixed && shown.pixel(x, y) != Column);
            }
        }
    }
};

// Supplies main() with the application object that widgets and pixmaps need. The .moc include
// below is required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestNinePatch)
#include "tst_ninepatch.moc"
