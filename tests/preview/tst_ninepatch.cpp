#include "preview/ninepatch.h"
#include "widgets/uiresourcemanager.h"

#include <QPainter>
#include <QTest>

#include <memory>

namespace {

// A 12 x 12 nine-patch: 10 x 10 inside the border, red fixed 3-pixel corners
// and edges, a green centre, stretch markers over inside pixels 3..6 on both
// axes (so 6 fixed pixels each way).
QImage makeNinePatch(bool horizontalMarker = true, bool verticalMarker = true)
{
    QImage image(12, 12, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 1; y <= 10; ++y) {
        for (int x = 1; x <= 10; ++x) {
            const bool centre = x >= 4 && x <= 7 && y >= 4 && y <= 7;
            image.setPixel(x, y, centre ? qRgb(0, 255, 0) : qRgb(255, 0, 0));
        }
    }
    for (int i = 4; i <= 7; ++i) {
        if (horizontalMarker) {
            image.setPixel(i, 0, qRgb(0, 0, 0));
        }
        if (verticalMarker) {
            image.setPixel(0, i, qRgb(0, 0, 0));
        }
    }
    return image;
}

// Runs the body and hands back what it threw by pointer, owned.
template<typename Body> std::unique_ptr<NinePatchException> thrownBy(Body body)
{
    try {
        body();
    } catch (NinePatchException *error) {
        return std::unique_ptr<NinePatchException>(error);
    }
    return nullptr;
}

} // namespace

class TestNinePatch : public QObject
{
    Q_OBJECT

private slots:
    void stretchesOnlyTheMarkedRanges()
    {
        QImage image = makeNinePatch();
        NinePatch patch(&image);
        patch.setImageSize(100, 40);
        const QImage rendered = patch.renderedImage();
        QCOMPARE(rendered.size(), QSize(100, 40));
        // Fixed corners keep their 3 pixels; the centre fills the rest.
        QCOMPARE(QColor(rendered.pixel(2, 2)), QColor(Qt::red));
        QCOMPARE(QColor(rendered.pixel(97, 37)), QColor(Qt::red));
        QCOMPARE(QColor(rendered.pixel(3, 3)), QColor(Qt::green));
        QCOMPARE(QColor(rendered.pixel(96, 36)), QColor(Qt::green));
        QCOMPARE(QColor(rendered.pixel(50, 1)), QColor(Qt::red));

        QImage canvas(110, 50, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        patch.draw(painter, 10, 10);
        painter.end();
        QCOMPARE(QColor(canvas.pixel(13, 13)), QColor(Qt::green));
        QCOMPARE(qAlpha(canvas.pixel(5, 5)), 0);
    }

    void errors_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("error");
        QTest::newRow("both") << 5 << 5 << "ExceptionIncorrectWidthAndHeight";
        QTest::newRow("width") << 5 << 6 << "ExceptionIncorrectWidth";
        QTest::newRow("height") << 6 << 5 << "ExceptionIncorrectHeight";
        QTest::newRow("fixed parts only") << 6 << 6 << QString();
    }

    void errors()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, error);
        QImage image = makeNinePatch();
        NinePatch patch(&image);
        const std::unique_ptr<NinePatchException> thrown = thrownBy([&] { patch.setImageSize(width, height); });
        if (error.isEmpty()) {
            QVERIFY(!thrown);
            QCOMPARE(patch.renderedImage().size(), QSize(width, height));
            return;
        }
        QVERIFY(thrown);
        QVERIFY(qstrlen(thrown->what()) > 0);
        const bool rightType = (error == QLatin1String("ExceptionIncorrectWidthAndHeight") &&
                                dynamic_cast<ExceptionIncorrectWidthAndHeight *>(thrown.get())) ||
                               (error == QLatin1String("ExceptionIncorrectWidth") &&
                                dynamic_cast<ExceptionIncorrectWidth *>(thrown.get())) ||
                               (error == QLatin1String("ExceptionIncorrectHeight") &&
                                dynamic_cast<ExceptionIncorrectHeight *>(thrown.get()));
        QVERIFY(rightType);
    }

    void notANinePatch()
    {
        QImage plain = makeNinePatch(false, false);
        const auto thrown = thrownBy([&] { NinePatch patch(&plain); });
        QVERIFY(dynamic_cast<ExceptionNot9Patch *>(thrown.get()));

        // One marked direction is enough: the other stretches as a whole.
        QImage horizontalOnly = makeNinePatch(true, false);
        NinePatch patch(&horizontalOnly);
        patch.setImageSize(30, 20);
        QCOMPARE(patch.renderedImage().size(), QSize(30, 20));
    }

    void shippedBackgroundsAreNinePatches()
    {
        UiResourceManager::instance(); // registers the compiled images
        for (const char *path :
             {":/bkg/images/round_corner_background.9.png", ":/bkg/images/round_corner_bg_confirm_dlg.png"}) {
            QImage image(QString::fromLatin1(path));
            QVERIFY2(!image.isNull(), path);
            NinePatch patch(&image);
            patch.setImageSize(1080, 650);
            QCOMPARE(qAlpha(patch.renderedImage().pixel(0, 0)), 0);
            QCOMPARE(qAlpha(patch.renderedImage().pixel(540, 325)), 255);
        }
    }
};

QTEST_MAIN(TestNinePatch)
#include "tst_ninepatch.moc"
