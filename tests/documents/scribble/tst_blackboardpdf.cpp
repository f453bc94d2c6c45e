// The saved blackboard's PDF as a reader sees it, read back with poppler's
// pdfinfo and pdftoppm: pages, their order and the size images are drawn
// at; and the save pop-up's hover and click rules.
#include "model/notificationcenter.h"
#include "documents/scribble/pdfimagewriter.h"
#include "documents/scribble/saveblackboradpopview.h"
#include "widgets/clickablewidgets.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The page width in the writer's device pixels: a PDF writer with the same
// defaults (A4, its resolution and margins).
int pageWidth()
{
    // Locals are destroyed in reverse order, which matters here: the painter ends before its
    // writer goes, and the writer goes before the buffer it writes to.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    return painter.viewport().width();
}

int pdfResolution()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return QPdfWriter(&buffer).resolution();
}

// The fill covers the whole image, whose pixels are uninitialised until then, so drawnArea can
// find the image on a page by its colour.
QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The count comes from pdfinfo's "Pages:" line: mid(6) drops the label and trimmed() the padding
// before the number. A timeout, a program that does not start or output without that line gives
// -1, which no expected count equals.
int pdfPages(const QString &path)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    if (!info.waitForFinished(30000)) {
        return -1;
    }
    for (const QByteArray &line : info.readAllStandardOutput().split('\n')) {
        if (line.startsWith("Pages:")) {
            return line.mid(6).trimmed().toInt();
        }
    }
    return -1;
}

// The page rendered at dpi dots per inch.
QImage renderPage(const QString &path, int page, int dpi)
{
    // With -singlefile the output is the prefix plus ".png" without a page number, so a second
    // page of the same PDF overwrites the first one's file. That does no harm, as the QImage is
    // loaded before the function returns. A failed run gives a null image, in which drawnArea
    // finds nothing.
    const QString prefix = path + QStringLiteral("-page");
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                              QString::number(page), QStringLiteral("-l"), QString::number(page),
                                              QStringLiteral("-png"), QStringLiteral("-singlefile"), path, prefix});
    if (!render.waitForFinished(30000) || render.exitCode() != 0) {
        return QImage();
    }
    return QImage(prefix + QStringLiteral(".png"));
}

// The columns that hold the colour, as a rectangle; empty when none does.
QRect drawnArea(const QImage &page, QColor colour)
{
    QRect area;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor pixel = page.pixelColor(x, y);
            // Each channel may be off by up to 39, so slightly altered pixels still count, while
            // white paper and the other test colours do not: for red, (230, 20, 20) matches and
            // (255, 255, 255) does not.
            if (qAbs(pixel.red() - colour.red()) < 40 && qAbs(pixel.green() - colour.green()) < 40 &&
                qAbs(pixel.blue() - colour.blue()) < 40) {
                // Uniting with a null rectangle gives the other one, so the first match starts the
                // area and later ones grow it to their bounding box.
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

} // namespace

class TestBlackboardPdf : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests and removed with the test object. Tests use file names of their own; the
    // rows of drawnSize overwrite the same scaled.pdf.
    QTemporaryDir m_dir;

private slots:
    void threeImagesMakeThreePagesInOrder()
    {
        const QString path = m_dir.filePath(QStringLiteral("three.pdf"));
        const int width = pageWidth() / 4;
        PDFImageWriter writer;
        writer.open(path);
        writer.addImage(solid(width, width, Qt::red));
        writer.addImage(solid(width, width, Qt::green));
        writer.addImage(solid(width, width, Qt::blue));
        writer.close();

        QCOMPARE(pdfPages(path), 3);
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        for (int page = 1; page <= 3; ++page) {
            // Each page is searched for its own colour, so swapped pages fail even though the
            // count is right.
            QVERIFY2(!drawnArea(renderPage(path, page, 20), colours.at(page - 1)).isEmpty(),
                     qPrintable(QStringLiteral("page %1").arg(page)));
        }
    }

    void unreadableFilesAreSkipped()
    {
        const QString image = m_dir.filePath(QStringLiteral("page.png"));
        QVERIFY(solid(100, 100, Qt::red).save(image));
        const QString path = m_dir.filePath(QStringLiteral("skipped.pdf"));
        PDFImageWriter writer;
        writer.open(path);
        // The missing file comes first, to show that it neither leaves an empty page nor stops the
        // image after it.
        writer.addImageFile(m_dir.filePath(QStringLiteral("missing.png")));
        writer.addImageFile(image);
        writer.close();
        QCOMPARE(writer.pageCount(), 1);
        QCOMPARE(pdfPages(path), 1);
    }

    // The first image fixes the scale: whole multiples of its width that
    // fit the page, or the page width for an image wider than the page;
    // later images keep that scale whatever their width.
    void drawnSize_data()
    {
        // The expected widths repeat the integer division on purpose. With a page of 1003 px, page
        // / 4 is 250 and four times that is 1000, not 1003.
        const int page = pageWidth();
        QTest::addColumn<int>("firstWidth");
        QTest::addColumn<int>("secondWidth");
        QTest::addColumn<double>("firstDrawn");
        QTest::addColumn<double>("secondDrawn");
        QTest::newRow("a quarter of the page, four times") << page / 4 << page / 4 << double(page / 4 * 4)
                                                           << double(page / 4 * 4);
        // The first image is halved to fit, so the second, exactly as wide as the page, comes out
        // at half the page.
        QTest::newRow("wider than the page, fitted") << page * 2 << page << double(page) << double(page) / 2;
        // Scaled by itself, an eighth of the page would be drawn eight times as large; half the
        // page width shows that the first image's factor of 4 is kept.
        QTest::newRow("later images keep the first scale") << page / 4 << page / 8 << double(page / 4 * 4)
                                                           << double(page / 8 * 4);
        QTest::newRow("a third, three times") << page / 3 << page / 3 << double(page / 3 * 3) << double(page / 3 * 3);
    }

    void drawnSize()
    {
        QFETCH(int, firstWidth);
        QFETCH(int, secondWidth);
        QFETCH(double, firstDrawn);
        QFETCH(double, secondDrawn);
        const QString path = m_dir.filePath(QStringLiteral("scaled.pdf"));
        PDFImageWriter writer;
        writer.open(path);
        writer.addImage(solid(firstWidth, 40, Qt::red));
        writer.addImage(solid(secondWidth, 40, Qt::blue));
        writer.close();

        const int dpi = 30;
        // Converts the writer's pixels to rendered ones. At a resolution of 1200, for example,
        // 2400 px are 2 inches and so 60 px at 30 dpi. The cast keeps the integer division from
        // giving 0.
        const double toRendered = double(dpi) / pdfResolution();
        const QRect first = drawnArea(renderPage(path, 1, dpi), Qt::red);
        const QRect second = drawnArea(renderPage(path, 2, dpi), Qt::blue);
        QVERIFY(!first.isEmpty());
        QVERIFY(!second.isEmpty());
        // Two pixels allow for rounding at the edges; a wrong scale factor would miss by far more.
        QVERIFY2(qAbs(first.width() - firstDrawn * toRendered) <= 2,
                 qPrintable(QStringLiteral("%1 %2").arg(first.width()).arg(firstDrawn * toRendered)));
        QVERIFY2(qAbs(second.width() - secondDrawn * toRendered) <= 2,
                 qPrintable(QStringLiteral("%1 %2").arg(second.width()).arg(secondDrawn * toRendered)));
    }

    // The export's layout values stay with the writer, through close, and
    // change neither the pages nor the size the first image is drawn at.
    void layoutValuesLeaveThePagesAsTheyAre()
    {
        const int width = pageWidth() / 4;
        QList<QRect> drawn;
        for (const bool withValues : {false, true}) {
            const QString path = m_dir.filePath(QStringLiteral("layout%1.pdf").arg(int(withValues)));
            PDFImageWriter writer;
            if (withValues) {
                writer.setLayoutValues(40, 20);
            }
            writer.open(path);
            writer.addImage(solid(width, 40, Qt::red));
            writer.close();
            // Read after close, with the values set before open, so they have to survive both; a
            // writer that was given none reports (0, 0).
            QCOMPARE(writer.layoutValues(), withValues ? qMakePair(40, 20) : qMakePair(0, 0));
            QCOMPARE(pdfPages(path), 1);
            drawn << drawnArea(renderPage(path, 1, 30), Qt::red);
        }
        // Two failed renderings would both give an empty rectangle and compare equal, so the first
        // must hold something.
        QVERIFY(!drawn.first().isEmpty());
        QCOMPARE(drawn.last(), drawn.first());
    }

    void popupStaysWhileHovered()
    {
        QWidget anchor;
        anchor.setGeometry(600, 300, 40, 40);
        anchor.show();
        auto *view = new SaveBlackboradPopView();
        // The guard turns null if the view is deleted elsewhere, which makes the delete at the end
        // harmless in either case.
        const QPointer<SaveBlackboradPopView> guard(view);
        view->setPopupVisible(true, &anchor);
        QVERIFY(view->isVisible());
        const QPoint p = anchor.mapToGlobal(QPoint(0, 0));
        // The pop-up sits 10 px left of the anchor, centred on its height. A view of 120 x 100
        // beside a 40 px high anchor at (600, 300) goes to x = 600 - 120 - 10 = 470 and y = 300 -
        // (100 - 40) / 2 = 270.
        QCOMPARE(view->pos(), QPoint(p.x() - view->width() - 10, p.y() - (view->height() - anchor.height()) / 2));

        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(view, &enter);
        // A hide request during the hover is held back; the Leave event below then hides the view
        // without another request.
        view->setPopupVisible(false, &anchor);
        QVERIFY(view->isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view, &leave);
        QVERIFY(!view->isVisible());

        // Not hovered: hidden at once.
        view->setPopupVisible(true, &anchor);
        view->setPopupVisible(false, &anchor);
        QVERIFY(!view->isVisible());
        // Without an anchor nothing is shown.
        view->setPopupVisible(true, nullptr);
        // This relies on the view having been hidden just before.
        QVERIFY(!view->isVisible());
        delete guard.data();
    }

    void clicksRaiseTheSavesAndTheSecondCloses()
    {
        QWidget anchor;
        anchor.setGeometry(600, 300, 40, 40);
        anchor.show();
        SaveBlackboradPopView *view = new SaveBlackboradPopView();
        const QPointer<SaveBlackboradPopView> guard(view);
        // The saves are announced by the shared NotificationCenter, not by the view, so both spies
        // listen there.
        QSignalSpy current(NotificationCenter::instance(), &NotificationCenter::signal_saveBlackBoard);
        QSignalSpy all(NotificationCenter::instance(), &NotificationCenter::signal_saveAllBlackBoard);
        view->setPopupVisible(true, &anchor);
        QCOMPARE(view->saveCurrentLabel()->objectName(), QStringLiteral("itemLabelhidechat"));
        QCOMPARE(view->saveAllLabel()->objectName(), QStringLiteral("itemLabel"));

        QTest::mouseClick(view->saveCurrentLabel(), Qt::LeftButton);
        QCOMPARE(current.count(), 1);
        QCOMPARE(all.count(), 0);
        QVERIFY(view->isVisible());

        QTest::mouseClick(view->saveAllLabel(), Qt::LeftButton);
        QCOMPARE(all.count(), 1);
        // Still 1: saving all must not raise the single save as well.
        QCOMPARE(current.count(), 1);
        QVERIFY(!view->isVisible());
        delete guard.data();
    }
};

QTEST_MAIN(TestBlackboardPdf)
#include "tst_blackboardpdf.moc"
