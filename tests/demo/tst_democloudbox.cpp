// The demo cloud drive's page as the client's web engine draws it: each
// document shows a picture of its kind on a ground of the kind's colour (by
// which the whole-program tests find an entry on the screen), not a plain
// coloured square.
#include "drawnpicture.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

class TestDemoCloudBox : public QObject
{
    Q_OBJECT

    QWebView m_view;

private slots:
    void initTestCase()
    {
        m_view.resize(480, 400);
        QSignalSpy loaded(&m_view, &QWebView::loadFinished);
        m_view.load(QUrl::fromLocalFile(QStringLiteral(LUMORA_DEMO_PAGES "/cloudbox.html")));
        QVERIFY(loaded.wait(20000));
        QCOMPARE(loaded.first().first().toBool(), true);
    }

    void iconsShowTheirKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRgb>("ground");
        QTest::newRow("web courseware") << QStringLiteral("Fractions") << QRgb(0xff7b3fe4);
        QTest::newRow("picture") << QStringLiteral("Number line.png") << QRgb(0xff2e9e5b);
        QTest::newRow("PDF") << QStringLiteral("Worksheet.pdf") << QRgb(0xffe0403a);
    }

    void iconsShowTheirKind()
    {
        QFETCH(QString, name);
        QFETCH(QRgb, ground);
        QRect icon;
        const QWebElementCollection entries = m_view.page()->mainFrame()->findAllElements(QStringLiteral("li"));
        for (const QWebElement &entry : entries) {
            if (entry.findFirst(QStringLiteral(".name")).toPlainText() == name) {
                icon = entry.findFirst(QStringLiteral(".icon")).geometry();
            }
        }
        QCOMPARE(icon.size(), QSize(44, 44));
        const QImage shot = m_view.grab().toImage();
        // The kind's colour is still the icon's ground...
        int groundPixels = 0;
        for (int y = icon.top(); y <= icon.bottom(); ++y) {
            for (int x = icon.left(); x <= icon.right(); ++x) {
                groundPixels += shot.pixel(x, y) == ground ? 1 : 0;
            }
        }
        QVERIFY2(groundPixels * 2 > icon.width() * icon.height(), qPrintable(QString::number(groundPixels)));
        // ...with a drawing of several colours over its middle.
        QVERIFY2(drawnpicture::solidColours(shot, icon) >= 3,
                 qPrintable(QString::number(drawnpicture::solidColours(shot, icon))));
        QVERIFY(drawnpicture::drawnInTheMiddle(shot, icon));
    }

    // The three kinds look different, not only in colour.
    void kindsDiffer()
    {
        QList<QImage> shapes;
        const QImage shot = m_view.grab().toImage();
        const QWebElementCollection icons = m_view.page()->mainFrame()->findAllElements(QStringLiteral(".icon"));
        QCOMPARE(icons.count(), 3);
        for (const QWebElement &icon : icons) {
            // Where the drawing leaves the ground: the icon's shape in black and white.
            const QImage picture = shot.copy(icon.geometry());
            const QRgb groundColour = picture.pixel(2, picture.height() / 2);
            QImage shape(picture.size(), QImage::Format_Mono);
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    shape.setPixel(x, y, picture.pixel(x, y) == groundColour ? 0 : 1);
                }
            }
            shapes << shape;
        }
        QVERIFY(shapes[0] != shapes[1]);
        QVERIFY(shapes[1] != shapes[2]);
        QVERIFY(shapes[0] != shapes[2]);
    }
};

QTEST_MAIN(TestDemoCloudBox)
#include "tst_democloudbox.moc"
