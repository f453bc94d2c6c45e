/*
 * Checks the free helpers that place windows, make buttons and shorten label texts, each against
 * exact results. The expected positions hold only for a single 800 x 600 screen at the origin, so
 * initTestCase checks that before the other tests run. Halves in the centring sums are rounded
 * down, and null widgets are passed on purpose.
 */
#include "widgets/uihelpers.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolButton>

// The offscreen platform has one 800 x 600 screen at (0, 0).
class TestUiHelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 600)); }

    void keepOnScreen_data()
    {
        QTest::addColumn<QRect>("current");
        QTest::addColumn<QPoint>("proposed");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QPoint>("result");
        const QRect onScreen(100, 100, 200, 100);
        QTest::newRow("inside") << onScreen << QPoint(300, 200) << true << QPoint(300, 200);
        QTest::newRow("over the top edge") << onScreen << QPoint(150, -30) << true << QPoint(150, 1);
        // The top row itself is not allowed either: -30 and 0 both become 1.
        QTest::newRow("onto the top row") << onScreen << QPoint(150, 0) << true << QPoint(150, 1);
        QTest::newRow("past the left") << onScreen << QPoint(-50, 200) << true << QPoint(0, 200);
        // The limits come from the last pixel less the window's size: 799 - 200 = 599 and 599 -
        // 100 = 499.
        QTest::newRow("past the right and bottom") << onScreen << QPoint(700, 560) << true << QPoint(599, 499);
        // The present window lies on no screen, so the answer is false and the proposed point
        // stays as it was.
        QTest::newRow("window off every screen")
            << QRect(900, 700, 200, 100) << QPoint(-50, -50) << false << QPoint(-50, -50);
    }

    void keepOnScreen()
    {
        QFETCH(QRect, current);
        QFETCH(QPoint, proposed);
        int x = proposed.x();
        int y = proposed.y();
        // The scope operator picks the helper instead of this slot of the same name. The helper
        // corrects x and y in place.
        QTEST(::keepOnScreen(x, y, current), "allowed");
        QTEST(QPoint(x, y), "result");
    }

    void centring()
    {
        QWidget window;
        window.resize(301, 201);
        centerOnScreen(&window);
        // (800 - 301) / 2 = 249.5 and (600 - 201) / 2 = 199.5, both rounded down.
        QCOMPARE(window.pos(), QPoint(249, 199));
        centerOnParent(&window, nullptr);
        QCOMPARE(window.pos(), QPoint(249, 199));
        centerOnScreen(nullptr);

        QWidget parent;
        parent.setGeometry(10, 20, 400, 300);
        QWidget child(&parent);
        child.resize(100, 51);
        centerOnParent(&child, &parent);
        // Relative to the parent, whose own place at (10, 20) plays no part: (400 - 100) / 2 = 150
        // and (300 - 51) / 2 = 124.
        QCOMPARE(child.pos(), QPoint(150, 124));
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // The flag makes it a window in spite of its parent, so its position is in screen
        // coordinates and the parent's origin is added.
        QWidget dialog(&parent, Qt::Window);
        dialog.resize(100, 51);
        centerOnParent(&dialog, &parent);
        QCOMPARE(dialog.pos(), parent.mapToGlobal(QPoint(0, 0)) + QPoint(150, 124));
    }

    void buttonsAndLabels()
    {
        QWidget parent;
        QToolButton *button = createToolButton(&parent, QStringLiteral("tool"), QStringLiteral("noSuchKey"), 30, 20);
        QCOMPARE(button->parent(), &parent);
        QCOMPARE(button->objectName(), QStringLiteral("tool"));
        QCOMPARE(button->size(), QSize(30, 20));
        // Equal limits mean that a layout cannot stretch or squeeze the button.
        QCOMPARE(button->minimumSize(), button->maximumSize());

        QCOMPARE(imageButtonStyle(QStringLiteral(":/a.png"), QStringLiteral(":/b.png")),
                 QStringLiteral("QPushButton {image: url(':/a.png'); border: none; background-color:transparent;} "
                                "QPushButton:hover{image: url(':/b.png')} "
                                "QToolTip{background-color:white;color:black;}"));

        QLabel label;
        label.resize(40, 20);
        const QString text = QStringLiteral("a rather long text that cannot fit");
        setElidedText(&label, text);
        // The label is 40 pixels wide, so the text is cut and ends in an ellipsis. With 1000 given
        // as the width it comes back whole.
        QVERIFY(label.text().endsWith(QChar(0x2026)));
        setElidedText(&label, text, 1000);
        QCOMPARE(label.text(), text);
        setElidedText(nullptr, text);
    }
};

QTEST_MAIN(TestUiHelpers)
#include "tst_uihelpers.moc"
